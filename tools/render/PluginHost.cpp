/*
 * Hosts one VST3 plug-in offline and renders its audio with sample-accurate MIDI. HostPlayHead
 * reports a transport to the plug-in and moves it forward after every processed block, wrapping it
 * inside a loop when one is set. PluginHost needs load, then prepare, and only then addMidi or
 * addNote and render. Queued MIDI is kept sorted by absolute sample position. renderBlock hands
 * the events due in each block to processBlock, records the plug-in's output MIDI, and advances
 * both the play head and renderPosition. unload, also run by the destructor, releases the instance
 * and drops all queued and collected MIDI.
 */
#include "PluginHost.h"

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wshadow", "-Wnon-virtual-dtor", "-Wunused-parameter",
                                     "-Wextra", "-Wcast-align", "-Woverloaded-virtual")
#include <pluginterfaces/vst/ivstcomponent.h>
#include <public.sdk/source/common/memorystream.h>
JUCE_END_IGNORE_WARNINGS_GCC_LIKE

#include <algorithm>
#include <cmath>

//==============================================================================
juce::Optional<juce::AudioPlayHead::PositionInfo> HostPlayHead::getPosition() const
{
    // When no transport is available, the plug-in receives no position at all rather than a zeroed
    // one.
    if (! available)
        return {};

    PositionInfo info;
    info.setBpm (transport.bpm);
    info.setTimeSignature (TimeSignature { transport.numerator, transport.denominator });
    info.setPpqPosition (transport.ppq);
    info.setPpqPositionOfLastBarStart (barStartFor (transport.ppq));
    info.setIsPlaying (transport.playing);
    info.setIsRecording (transport.recording);
    info.setIsLooping (transport.looping);
    info.setLoopPoints (LoopPoints { transport.loopStart, transport.loopEnd });
    info.setTimeInSamples (timeInSamples);
    return info;
}

double HostPlayHead::barLengthInQuarters() const
{
    if (transport.numerator < 1 || transport.denominator < 1)
        return 0.0;

    // A bar is measured in quarter notes, so 7/8 gives 4 × 7 / 8 = 3.5.
    return 4.0 * transport.numerator / transport.denominator;
}

double HostPlayHead::barStartFor (double ppq) const
{
    const auto bar = barLengthInQuarters();

    if (bar <= 0.0 || ! std::isfinite (ppq))
        return 0.0;

    // The small offset keeps accumulated rounding from dropping a position back a bar. With bars
    // of 4, ppq 7.9999999999 gives floor(1.99999999998 + 1e-9) = 2 and a bar start of 8.
    return std::floor (ppq / bar + 1.0e-9) * bar;
}

void HostPlayHead::advance (int numSamples, double sampleRate)
{
    if (! transport.playing || numSamples <= 0 || sampleRate <= 0.0)
        return;

    // The sample time moves on even when the tempo is unusable; only the ppq update below is
    // skipped.
    timeInSamples += numSamples;

    if (! std::isfinite (transport.bpm) || transport.bpm <= 0.0)
        return;

    // For example, 48000 samples at 120 bpm and 48 kHz advance 48000 × 120 / 2880000 = 2 quarters.
    transport.ppq += numSamples * transport.bpm / (60.0 * sampleRate);

    // Like a host at the end of its cycle: the next block starts inside the loop.
    const auto loopLength = transport.loopEnd - transport.loopStart;

    if (transport.looping && loopLength > 0.0 && transport.ppq >= transport.loopEnd)
        transport.ppq = transport.loopStart + std::fmod (transport.ppq - transport.loopEnd, loopLength);
}

//==============================================================================
PluginHost::PluginHost() = default;

PluginHost::~PluginHost()
{
    unload();
}

bool PluginHost::load (const juce::File& bundle, juce::String& error)
{
    // Unloading first releases any earlier instance. bundleFile is recorded even when the load
    // then fails.
    unload();
    bundleFile = bundle;

    if (! bundle.exists())
    {
        error = "no bundle at " + bundle.getFullPathName();
        return false;
    }

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, bundle.getFullPathName());

    if (types.isEmpty())
    {
        error = "no VST3 plug-in found in " + bundle.getFullPathName();
        return false;
    }

    // Only the first plug-in type in the bundle is used. It is created with the current sampleRate
    // and blockSize, which prepare later replaces.
    description = *types.getFirst();
    plugin = format.createInstanceFromDescription (description, sampleRate, blockSize, error);

    if (plugin == nullptr)
    {
        if (error.isEmpty())
            error = "the plug-in could not be created";

        return false;
    }

    // The play head is a member, so it stays valid until unload detaches it.
    plugin->setPlayHead (&playHead);
    return true;
}

void PluginHost::unload()
{
    if (plugin != nullptr)
    {
        // Resources are released before the play head is detached and the instance destroyed.
        release();
        plugin->setPlayHead (nullptr);
        plugin.reset();
    }

    pendingMidi.clear();
    midiOutput.clear();
}

juce::AudioPluginInstance& PluginHost::getPlugin() const
{
    jassert (plugin != nullptr);
    return *plugin;
}

void PluginHost::prepare (double newSampleRate, int newBlockSize)
{
    jassert (plugin != nullptr && newBlockSize > 0);

    sampleRate = newSampleRate;
    blockSize = newBlockSize;

    plugin->setRateAndBufferSizeDetails (sampleRate, blockSize);

    // JUCE's VST3 hosting passes this on as the process setup's mode.
    plugin->setNonRealtime (offline);
    plugin->prepareToPlay (sampleRate, blockSize);
    prepared = true;

    // Queued MIDI positions are counted from the start of rendering that follows this call.
    // Reserving MIDI space here avoids reallocating it on every block.
    renderPosition = 0;
    blockMidi.ensureSize (4096);
}

void PluginHost::release()
{
    // releaseResources is only paired with an earlier prepareToPlay.
    if (plugin != nullptr && prepared)
        plugin->releaseResources();

    prepared = false;
}

//==============================================================================
void PluginHost::addMidi (const juce::MidiMessage& message, juce::int64 samplePosition)
{
    // upper_bound places the new event after any already queued at the same position, so events at
    // one time keep the order they were added.
    const auto later = std::upper_bound (pendingMidi.begin(), pendingMidi.end(), samplePosition,
                                         [] (juce::int64 pos, const TimedMidi& e) { return pos < e.samplePosition; });
    pendingMidi.insert (later, { message, samplePosition });
}

void PluginHost::addNote (int note, int velocity, juce::int64 samplePosition, juce::int64 lengthInSamples)
{
    addMidi (juce::MidiMessage::noteOn (1, note, (juce::uint8) juce::jlimit (0, 127, velocity)), samplePosition);
    // The note-off lands at least one sample after the note-on, so a zero or negative length still
    // gives a note-on followed by a note-off.
    addMidi (juce::MidiMessage::noteOff (1, note), samplePosition + juce::jmax ((juce::int64) 1, lengthInSamples));
}

void PluginHost::renderBlock (juce::AudioBuffer<float>& dest, int startSample, int n)
{
    jassert (plugin != nullptr && prepared);
    jassert (dest.getNumChannels() >= 2 && startSample + n <= dest.getNumSamples());

    // block aliases dest's channels from startSample without copying, so the plug-in writes
    // straight into dest. It is cleared because processBlock also reads it as input.
    juce::AudioBuffer<float> block (dest.getArrayOfWritePointers(), dest.getNumChannels(), startSample, n);
    block.clear();

    blockMidi.clear();
    const auto blockEnd = renderPosition + n;
    auto due = pendingMidi.begin();

    // Events due before this block, which are late, are placed at offset 0. Events at blockEnd or
    // later stay queued for the next block.
    for (; due != pendingMidi.end() && due->samplePosition < blockEnd; ++due)
        blockMidi.addEvent (due->message, (int) juce::jmax ((juce::int64) 0, due->samplePosition - renderPosition));

    pendingMidi.erase (pendingMidi.begin(), due);

    if (blockObserver != nullptr)
        blockObserver->blockStarting();

    plugin->processBlock (block, blockMidi);

    if (blockObserver != nullptr)
        blockObserver->blockFinished (n);

    // After processBlock, blockMidi holds the plug-in's output MIDI. Its offsets are turned back
    // into absolute positions.
    for (const auto event : blockMidi)
        midiOutput.push_back ({ event.getMessage(), renderPosition + event.samplePosition });

    playHead.advance (n, sampleRate);
    renderPosition = blockEnd;
}

juce::AudioBuffer<float> PluginHost::render (juce::int64 numSamples, const ProgressCallback& progress)
{
    jassert (numSamples >= 0 && numSamples < std::numeric_limits<int>::max());

    // The buffer has at least two channels and covers both inputs and outputs, because the plug-in
    // processes in place.
    const int channels = juce::jmax (2, plugin->getTotalNumOutputChannels(), plugin->getTotalNumInputChannels());
    juce::AudioBuffer<float> out (channels, (int) numSamples);
    out.clear();

    for (juce::int64 done = 0; done < numSamples;)
    {
        // The last block may be shorter; 1000 samples with blocks of 512 render as 512 and then
        // 488.
        const int n = (int) juce::jmin ((juce::int64) blockSize, numSamples - done);
        renderBlock (out, (int) done, n);
        done += n;

        if (progress)
            progress (done, numSamples);
    }

    return out;
}

//==============================================================================
juce::MemoryBlock PluginHost::getState() const
{
    juce::MemoryBlock state;

    // With no plug-in loaded, the state is an empty block.
    if (plugin != nullptr)
        plugin->getStateInformation (state);

    return state;
}

void PluginHost::setState (const juce::MemoryBlock& state)
{
    if (plugin != nullptr)
        plugin->setStateInformation (state.getData(), (int) state.getSize());
}

void* PluginHost::getComponentPointer() const
{
    struct Visitor : juce::ExtensionsVisitor
    {
        // Only a VST3 instance visits this, so any other kind of instance, or no instance, leaves
        // the pointer null.
        void visitVST3Client (const VST3Client& client) override { component = client.getIComponentPtr(); }
        void* component = nullptr;
    };

    Visitor visitor;

    if (plugin != nullptr)
        plugin->getExtensions (visitor);

    return visitor.component;
}

juce::MemoryBlock PluginHost::getComponentState() const
{
    auto* component = static_cast<Steinberg::Vst::IComponent*> (getComponentPointer());

    if (component == nullptr)
        return {};

    Steinberg::MemoryStream stream;

    // This is the VST3 component's own state, read without JUCE's state wrapping. Any failure
    // yields an empty block.
    if (component->getState (&stream) != Steinberg::kResultOk)
        return {};

    return juce::MemoryBlock (stream.getData(), (size_t) stream.getSize());
}

bool PluginHost::setComponentState (const juce::MemoryBlock& chunk)
{
    auto* component = static_cast<Steinberg::Vst::IComponent*> (getComponentPointer());

    if (component == nullptr)
        return false;

    // The chunk is copied so the stream can be built over writable memory owned by this call.
    juce::MemoryBlock copy (chunk);
    Steinberg::MemoryStream stream (copy.getData(), (Steinberg::TSize) copy.getSize());
    return component->setState (&stream) == Steinberg::kResultOk;
}
