#include "KV4AudioProcessor.h"

#include <cmath>

namespace
{
    // C, D, E and F of every octave play clap types 0 to 3.
    constexpr int noteToSound[12] = { 0, -1, 1, -1, 2, 3, -1, -1, -1, -1, -1, -1 };

    bool isFinite (double x) noexcept { return std::isfinite (x); }
}

KV4AudioProcessor::KV4AudioProcessor()
    : AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true))
{
    createParameters();
    sequencer.addListener (this);
    volumeGain.setCurrentAndTargetValue (1.0f);
}

KV4AudioProcessor::~KV4AudioProcessor()
{
    // The members then go in reverse order, the loader thread waiting for a
    // running load to end.
    sequencer.removeListener (this);
}

void KV4AudioProcessor::createParameters()
{
    // The hub computes its derived values once, so that the parameters can
    // take them as defaults.
    settings.updateForBlock();

    // the 51 parameters are created here, each with this processor as listener

    parameters.state = juce::ValueTree ("KV-4");
}

//==============================================================================
const juce::String KV4AudioProcessor::getName() const   { return "Velmora"; }
double KV4AudioProcessor::getTailLengthSeconds() const  { return 0.0; }
bool KV4AudioProcessor::acceptsMidi() const             { return true; }

// The audition notes still reach the host through the MIDI output event bus.
bool KV4AudioProcessor::producesMidi() const            { return false; }

// No editor until the plug-in's window exists.
juce::AudioProcessorEditor* KV4AudioProcessor::createEditor() { return nullptr; }
bool KV4AudioProcessor::hasEditor() const               { return false; }

int KV4AudioProcessor::getNumPrograms()                 { return 1; }
int KV4AudioProcessor::getCurrentProgram()              { return 0; }
void KV4AudioProcessor::setCurrentProgram (int)         {}

// Hosts and validators reject a published program without a name.
const juce::String KV4AudioProcessor::getProgramName (int) { return "Default"; }
void KV4AudioProcessor::changeProgramName (int, const juce::String&) {}

void KV4AudioProcessor::getStateInformation (juce::MemoryBlock&)
{
    // the parameter tree is saved here
}

void KV4AudioProcessor::setStateInformation (const void*, int)
{
    // the parameter tree is restored here
}

int KV4AudioProcessor::getSoundForNote (int note) noexcept
{
    return noteToSound[((note % 12) + 12) % 12];
}

//==============================================================================
void KV4AudioProcessor::parameterChanged (const juce::String& parameterID, float newValue)
{
    if (parameterID == "sound")
    {
        const int type = (int) newValue;
        settings.soundType = type;

        // The loader decodes the selected type first, but only once it exists.
        if (initThread != nullptr)
            initThread->setFirstType (type);
    }
    else if (parameterID == "volume")
    {
        // 0.7 is unity gain. The smoother belongs to the audio thread: it
        // picks the target up at its next gain step.
        const float g = newValue / 0.7f;
        volumeTarget.store (g * g * g);
    }
}

//==============================================================================
void KV4AudioProcessor::prepareToPlay (double newSampleRate, int maximumExpectedSamplesPerBlock)
{
    // Only while nothing has begun loading: once any loader in the process
    // has started, the store has left Idle.
    if (sampleManager->getState() == SampleManager::Idle)
    {
        if (initThread == nullptr)
            initThread = std::make_unique<InitThread> (&sampleManager.getObject());

        initThread->startThread();
    }

    voicePool.prepareToPlay (maximumExpectedSamplesPerBlock, newSampleRate);
    sequencer.setSampleRate (newSampleRate);

    settings.setSampleRate (newSampleRate);
    sampleRate = (float) newSampleRate;

    // A target set before the first preparation takes effect at once, then
    // the reset puts the current value on the target.
    volumeGain.setTargetValue (volumeTarget.load());
    volumeGain.reset (newSampleRate, volumeRampSeconds);

    generated.ensureSize (midiOutputBytes);
}

void KV4AudioProcessor::releaseResources()
{
    // The loader does not consult the request: a load that has begun, or
    // begins after the wait, runs to its end.
    if (initThread != nullptr)
        initThread->signalThreadShouldExit();
}

//==============================================================================
juce::AudioPlayHead::CurrentPositionInfo KV4AudioProcessor::readPosition (juce::AudioPlayHead* playHead)
{
    juce::AudioPlayHead::CurrentPositionInfo position;

    if (playHead != nullptr)
    {
        JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")
        playHead->getCurrentPosition (position);
        JUCE_END_IGNORE_WARNINGS_GCC_LIKE
    }

    // Host transport is untrusted: the hub and the sequencer divide by these.
    if (! isFinite (position.bpm) || position.bpm <= 0.0)
        position.bpm = 120.0;

    if (position.timeSigNumerator < 1 || position.timeSigDenominator < 1)
    {
        position.timeSigNumerator = 4;
        position.timeSigDenominator = 4;
    }

    for (auto* ppq : { &position.ppqPosition, &position.ppqPositionOfLastBarStart,
                       &position.ppqLoopStart, &position.ppqLoopEnd })
        if (! isFinite (*ppq))
            *ppq = 0.0;

    return position;
}

void KV4AudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages)
{
    const juce::ScopedNoDenormals noDenormals;
    const int numSamples = buffer.getNumSamples();

    const auto position = readPosition (getPlayHead());

    settings.bpm = (float) position.bpm;
    settings.timeSigNumerator = position.timeSigNumerator;
    settings.timeSigDenominator = position.timeSigDenominator;
    settings.updateForBlock();

    hostIsPlaying = position.isPlaying;

    generated.clear();

    // The sequencer's steps clap before the MIDI notes.
    sequencer.process (numSamples, position);

    handleMidiInput (midiMessages, numSamples);
    processAudition (generated, numSamples);

    // No input event passes through: the output holds the audition notes only.
    midiMessages.swapWith (generated);

    renderVoices (buffer);
    applyOutputGain (buffer, numSamples);
}

void KV4AudioProcessor::handleMidiInput (const juce::MidiBuffer& midiMessages, int numSamples)
{
    // Raw bytes rather than juce::MidiMessage: a long SysEx would make one
    // allocate, and a short event must not be read past its end.
    for (const auto event : midiMessages)
    {
        if (event.numBytes < 3)
            continue;

        const auto* data = event.data;
        const int status = data[0] & 0xf0;

        if (status == 0x90 && data[2] != 0)
        {
            const int sound = getSoundForNote (data[1]);

            if (sound >= 0)
            {
                // Hosts pass event offsets through unchecked: keep the clap inside the block.
                const int offset = juce::jlimit (0, juce::jmax (0, numSamples - 1), event.samplePosition);
                const int velocity = juce::jmin (127, (int) data[2]);
                voicePool.clap (sound, velocity, offset);
            }
        }
        else if (status == 0xe0)
        {
            const int value = (data[1] & 0x7f) | ((data[2] & 0x7f) << 7);
            settings.setPitchBend ((float) (value - 8192) / 8192.0f);
        }
    }
}

void KV4AudioProcessor::sequencerStepTriggered (Sequencer*, int velocity, int sampleOffset)
{
    // A fired step plays the clap type selected at that moment.
    voicePool.clap (settings.soundType.get(), velocity, sampleOffset);
}

void KV4AudioProcessor::sequencerChanged (Sequencer*)
{
}

void KV4AudioProcessor::processAudition (juce::MidiBuffer& out, int numSamples)
{
    // a pending audition clap and its MIDI notes are added to out here
    juce::ignoreUnused (out, numSamples);
}

void KV4AudioProcessor::triggerAudition (int velocity)
{
    // the trigger pad's request is recorded here
    juce::ignoreUnused (velocity);
}

void KV4AudioProcessor::renderVoices (juce::AudioBuffer<float>& buffer)
{
    voicePool.getNextAudioBlock (juce::AudioSourceChannelInfo (buffer));
}

void KV4AudioProcessor::applyOutputGain (juce::AudioBuffer<float>& buffer, int numSamples)
{
    volumeGain.setTargetValue (volumeTarget.load());

    buffer.applyGain (0, numSamples, fixedOutputGain);
    volumeGain.applyGain (buffer, numSamples);
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new KV4AudioProcessor();
}
