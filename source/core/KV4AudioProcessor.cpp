#include "KV4AudioProcessor.h"
#include "EditorImages.h"
#include "KV4AudioProcessorEditor.h"
#include "Metre.h"
#include "NumberText.h"

#include <cmath>
#include <cstring>

namespace
{
    // C, D, E and F of every octave play clap types 0 to 3.
    constexpr int noteToSound[12] = { 0, -1, 1, -1, 2, 3, -1, -1, -1, -1, -1, -1 };

    bool isFinite (double x) noexcept { return std::isfinite (x); }
}

KV4AudioProcessor::MessageThreadHold::MessageThreadHold()
{
    if (auto* mm = juce::MessageManager::getInstanceWithoutCreating())
        if (! mm->currentThreadHasLockedMessageManager())
            lock.emplace();
}

KV4AudioProcessor::KV4AudioProcessor() : KV4AudioProcessor (nullptr) {}

KV4AudioProcessor::KV4AudioProcessor (SampleManager& storeToUse) : KV4AudioProcessor (&storeToUse) {}

KV4AudioProcessor::KV4AudioProcessor (SampleManager* storeToUse)
    : AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      store (storeToUse != nullptr ? *storeToUse : sampleManager.getObject())
{
    createParameters();
    sequencer.addListener (this);
    volumeGain.setCurrentAndTargetValue (1.0f);
    constructionHold.release();
}

KV4AudioProcessor::~KV4AudioProcessor()
{
    // The members then go in reverse order, the loader thread waiting for a
    // running load to end.
    sequencer.removeListener (this);
}

void KV4AudioProcessor::createParameters()
{
    using P = KV4Parameters;

    // The hub computes its derived values once, so that the parameters can
    // take them as defaults: the engine's starting state and the defaults
    // agree without routing anything.
    settings.updateForBlock();

    registerParameter (P::create (P::closeMicBalance, 0.0f));
    registerParameter (P::create (P::ambienceLevel, settings.getAmbience()));
    registerParameter (P::create (P::slop, settings.slop));
    registerParameter (P::create (P::spread, settings.getSpread()));
    registerParameter (P::create (P::clappers, (float) settings.getClappers()));
    registerParameter (P::create (P::sound, (float) settings.soundType.get()));
    registerParameter (P::create (P::autoRhythm, sequencer.isEnabled() ? 1.0f : 0.0f));
    registerParameter (P::create (P::autoVelocity, settings.strength));
    registerParameter (P::create (P::tilt, settings.tilt));
    registerParameter (P::create (P::echoLevel, settings.getEchoGain()));
    registerParameter (P::create (P::pitch, settings.getPitch()));
    registerParameter (P::create (P::volume, 0.7f));
    registerParameter (P::create (P::midGain, settings.midGain));
    registerParameter (P::create (P::slide, sequencer.getSlide()));
    registerParameter (P::create (P::comp, settings.compression));
    registerParameter (P::create (P::pan, 0.0f));
    registerParameter (P::create (P::pattern, 0.0f));
    registerParameter (P::create (P::accent, 1.0f));
    registerParameter (P::create (P::decay, 1.0f));

    for (int pattern = 0; pattern < P::numPatterns; ++pattern)
        for (int step = 0; step < P::numSteps; ++step)
            registerParameter (P::createStep (pattern, step, (float) Sequencer::defaultPattern[(size_t) step]));

    parameters.state = juce::ValueTree (P::treeType);
}

void KV4AudioProcessor::registerParameter (std::unique_ptr<KV4Parameters::Parameter> parameter)
{
    const auto id = parameter->paramID;
    const auto index = getParameters().size();

    if (juce::isPositiveAndBelow (index, KV4Parameters::numParameters))
        acceptedValues[(size_t) index] = parameter->get();

    parameters.createAndAddParameter (std::move (parameter));
    parameters.addParameterListener (id, this);
}

//==============================================================================
const juce::String KV4AudioProcessor::getName() const   { return "Velmora"; }
double KV4AudioProcessor::getTailLengthSeconds() const  { return 0.0; }
bool KV4AudioProcessor::acceptsMidi() const             { return true; }

// The audition notes still reach the host through the MIDI output event bus.
bool KV4AudioProcessor::producesMidi() const            { return false; }

juce::AudioProcessorEditor* KV4AudioProcessor::createEditor()
{
    EditorImages::preload();
    return new KV4AudioProcessorEditor (*this, parameters);
}

bool KV4AudioProcessor::hasEditor() const               { return true; }

int KV4AudioProcessor::getNumPrograms()                 { return 1; }
int KV4AudioProcessor::getCurrentProgram()              { return 0; }
void KV4AudioProcessor::setCurrentProgram (int)         {}

// Hosts and validators reject a published program without a name.
const juce::String KV4AudioProcessor::getProgramName (int) { return "Default"; }
void KV4AudioProcessor::changeProgramName (int, const juce::String&) {}

//==============================================================================
namespace
{
    bool startsWith (const char* text, int length, int at, const char* what)
    {
        const auto n = (int) std::strlen (what);
        return at + n <= length && std::memcmp (text + at, what, (size_t) n) == 0;
    }

    /** Index just past the first `what` in text[from, length), or -1. */
    int skipPast (const char* text, int length, int from, const char* what)
    {
        for (int i = from; i < length; ++i)
            if (startsWith (text, length, i, what))
                return i + (int) std::strlen (what);

        return -1;
    }

    /** True when the '&' at that position starts a reference JUCE's writer
        makes: one of the five named ones or a character number, with its ';'. */
    bool isWrittenReference (const char* text, int length, int ampersand)
    {
        for (auto* name : { "amp;", "lt;", "gt;", "quot;", "apos;" })
            if (startsWith (text, length, ampersand + 1, name))
                return true;

        const auto* p = text + ampersand + 1;
        const int rest = length - ampersand - 1;

        if (rest < 3 || p[0] != '#')
            return false;

        const bool hex = p[1] == 'x' || p[1] == 'X';
        const int first = hex ? 2 : 1;
        int end = first;

        while (end < rest && end - first < 8
               && (hex ? juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (juce::uint8) p[end]) >= 0
                       : (p[end] >= '0' && p[end] <= '9')))
            ++end;

        return end > first && end < rest && p[end] == ';';
    }

    /** Length of the XML text in a JUCE binary-XML block, or -1 when the block
        is not one to read.

        JUCE's parser takes a text cut off inside its closing tag, so a block
        shorter than the text it declares, or with a terminator inside it, is
        taken as cut off and ignored whole rather than partly applied. The
        parser recurses once per nested element, so deep nesting is refused
        before it can exhaust the stack. It never returns from an element
        whose content holds a processing instruction followed by text
        (XmlDocument::readChildElements steps back over what it skipped), so
        "<?" is only taken in the prolog, read the way JUCE reads it: each
        instruction ends at the first "?>", quotes or not. It steps past the
        end of a text cut off inside a character number ("&#x"), so only the
        references JUCE's writer makes are taken, each with its ';'; and
        nothing of a DTD ("<!DOCTYPE", "<!ENTITY"), which JUCE would expand.
        JUCE's writer escapes '<' in values and never puts one inside a tag,
        so a '<' there is refused too: the count of levels below can then not
        be led astray by quotes. */
    int readableXmlLength (const void* data, int sizeInBytes)
    {
        constexpr juce::uint32 magicXmlNumber = 0x21324356;   // "VC2!", JUCE's binary-XML header
        constexpr int headerSize = 8;
        constexpr int maxDepth = 16;

        if (data == nullptr || sizeInBytes <= headerSize
            || juce::ByteOrder::littleEndianInt (data) != magicXmlNumber)
            return -1;

        const auto* text = static_cast<const char*> (data) + headerSize;
        const auto length = (int) juce::ByteOrder::littleEndianInt (static_cast<const char*> (data) + 4);

        if (length <= 0 || length > sizeInBytes - headerSize
            || std::memchr (text, 0, (size_t) length) != nullptr)
            return -1;

        // Not UTF-8: not a state this plug-in wrote.
        if (! juce::CharPointer_UTF8::isValidString (text, length))
            return -1;

        // The prolog: white space, instructions and comments before the root.
        int i = 0;

        for (;;)
        {
            while (i < length && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n'))
                ++i;

            if (startsWith (text, length, i, "<?"))
                i = skipPast (text, length, i + 2, "?>");
            else if (startsWith (text, length, i, "<!--"))
                i = skipPast (text, length, i + 4, "-->");
            else
                break;

            if (i < 0)
                return -1;
        }

        // Element nesting, counted generously (a legal state is two levels
        // deep): every tag opens a level unless it is a closing tag or
        // self-closing; text inside quotes is skipped.
        int depth = 0;
        bool inTag = false, opening = false;
        char quote = 0;

        for (; i < length; ++i)
        {
            const char c = text[i];
            const char next = i + 1 < length ? text[i + 1] : 0;

            if (c == '&' && ! isWrittenReference (text, length, i))
                return -1;

            if (c == '<')
            {
                if (inTag || next == '?' || (next == '!' && ! startsWith (text, length, i, "<!--")))
                    return -1;

                if (next == '!')
                {
                    i = skipPast (text, length, i + 4, "-->");

                    if (i < 0)
                        return -1;

                    --i;   // the loop steps past the comment's last character
                    continue;
                }

                inTag = true;
                opening = next != '/';

                if (! opening)
                    --depth;
                else if (++depth > maxDepth)
                    return -1;
            }
            else if (! inTag)
            {
                continue;
            }
            else if (quote != 0)
            {
                if (c == quote)
                    quote = 0;
            }
            else if (c == '"' || c == '\'')
            {
                quote = c;
            }
            else if (c == '/' && next == '>' && opening)
            {
                --depth;
                inTag = false;
                ++i;
            }
            else if (c == '>')
            {
                inTag = false;
            }
        }

        return length;
    }
}

void KV4AudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // Built from the parameter objects rather than the parameter state's
    // tree: JUCE copies values into that tree on a timer, on its own thread
    // here, so the tree can be stale and is not safe to read from the host's.
    juce::ValueTree tree (KV4Parameters::treeType);

    for (auto* p : getParameters())
    {
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (p);

        if (parameter == nullptr || parameters.getParameter (parameter->paramID) != parameter)
            continue;

        float value = parameter->convertFrom0to1 (parameter->getValue());

        // A host may have set a value the engine ignored; save what it plays.
        if (! std::isfinite (value))
        {
            const int index = parameter->getParameterIndex();
            value = juce::isPositiveAndBelow (index, KV4Parameters::numParameters)
                        ? acceptedValues[(size_t) index].get()
                        : parameter->convertFrom0to1 (parameter->getDefaultValue());
        }

        juce::ValueTree child ("PARAM");
        child.setProperty ("id", parameter->paramID, nullptr);
        // JUCE's own number text follows the C++ global locale a host may set.
        child.setProperty ("value", NumberText::forStorage (value), nullptr);
        tree.appendChild (child, nullptr);
    }

    if (auto xml = tree.createXml())
        copyXmlToBinary (*xml, destData);
}

void KV4AudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    restoreState (data, sizeInBytes);
}

bool KV4AudioProcessor::restoreState (const void* data, int sizeInBytes)
{
    const int length = readableXmlLength (data, sizeInBytes);

    if (length < 0)
        return false;

    // Tags compare exactly: JUCE's hasTagName would also take "kv-4".
    auto xml = getXmlFromBinary (data, 8 + length);

    if (xml == nullptr || xml->getTagName() != KV4Parameters::treeType)
        return false;

    restoreParameters (*xml);
    return true;
}

void KV4AudioProcessor::restoreParameters (const juce::XmlElement& tree)
{
    // Each parameter named in the tree takes its stored value, as JUCE's
    // parameter state would, and reaches parameterChanged only when the value
    // differs. A parameter without a child keeps its value (JUCE's
    // replaceState would reset it to its default: the child it adds for it
    // has no value), and a stored value that is not finite is ignored.
    for (auto* child : tree.getChildIterator())
    {
        if (child->getTagName() != "PARAM")
            continue;

        auto* parameter = parameters.getParameter (child->getStringAttribute ("id"));

        if (parameter == nullptr)
            continue;

        const float value = child->hasAttribute ("value")
                                ? (float) child->getDoubleAttribute ("value")
                                : parameter->convertFrom0to1 (parameter->getDefaultValue());

        if (! std::isfinite (value) || value == parameter->convertFrom0to1 (parameter->getValue()))
            continue;

        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }
}

int KV4AudioProcessor::getSoundForNote (int note) noexcept
{
    return noteToSound[((note % 12) + 12) % 12];
}

//==============================================================================
void KV4AudioProcessor::parameterChanged (const juce::String& parameterID, float newValue)
{
    using P = KV4Parameters;

    // A host can send NaN or infinity; the engine keeps its last value.
    if (! std::isfinite (newValue))
        return;

    if (auto* parameter = parameters.getParameter (parameterID))
    {
        const int index = parameter->getParameterIndex();

        if (juce::isPositiveAndBelow (index, P::numParameters))
            acceptedValues[(size_t) index] = newValue;
    }

    const float v = newValue;
    int pattern = 0, step = 0;

    if (parameterID == "close_mic_balance")
    {
        // 0 is the condenser (type 1), 1 the ribbon (type 0).
        settings.setCloseMicType (1.0f - v);
    }
    else if (parameterID == "ambience_level")
    {
        settings.setAmbience (v);
    }
    else if (parameterID == "slop")
    {
        settings.slop = v;
    }
    else if (parameterID == "spread")
    {
        settings.setSpread (v);
    }
    else if (parameterID == "clappers")
    {
        settings.setClappers (P::truncatedIn (v, 1, KV4Settings::numClapperSlots));
    }
    else if (parameterID == "sound")
    {
        const int type = P::truncatedIn (v, 0, P::numSounds - 1);
        settings.soundType = type;

        // The loader decodes the selected type first, but only once it exists.
        if (initThread != nullptr)
            initThread->setFirstType (type);
    }
    else if (parameterID == "auto_rhythm")
    {
        sequencer.setEnabled (v > 0.5f);
    }
    else if (parameterID == "auto_velocity")
    {
        settings.strength = v;
    }
    else if (parameterID == "tilt")
    {
        settings.tilt = v;
    }
    else if (parameterID == "echo_level")
    {
        settings.setEchoLevel (v);
    }
    else if (parameterID == "pitch")
    {
        settings.setPitch (v);
    }
    else if (parameterID == "volume")
    {
        // 0.7 is unity gain. The smoother belongs to the audio thread: it
        // picks the target up at its next gain step.
        const float g = v / 0.7f;
        volumeTarget.store (g * g * g);
    }
    else if (parameterID == "mid_gain")
    {
        settings.midGain = v;
    }
    else if (parameterID == "slide")
    {
        sequencer.setSlide (v / 120.0f);
    }
    else if (parameterID == "comp")
    {
        settings.compression = v;
    }
    else if (parameterID == "pan")
    {
        settings.setPan (v);
    }
    else if (parameterID == "pattern")
    {
        sequencer.setPattern (P::roundedIn (v, 0, P::numPatterns - 1));
    }
    else if (parameterID == "decay")
    {
        settings.setDecay (0.1f + 4.9f * v * v);
    }
    else if (P::parseStepParameterID (parameterID, pattern, step))
    {
        sequencer.setStep (pattern, step, P::truncatedIn (v, 0, P::numStepLevels - 1));
    }

    // "accent" routes nothing: the step editor reads it itself.
}

//==============================================================================
void KV4AudioProcessor::prepareToPlay (double newSampleRate, int maximumExpectedSamplesPerBlock)
{
    // A host may report 0, a negative or a non-finite rate: everything that
    // counts in samples divides by it, so the last usable rate stands.
    if (! KV4Settings::isUsableSampleRate (newSampleRate))
        newSampleRate = sampleRate;

    // Only while nothing has begun loading: once any loader in the process
    // has started, the store has left Idle.
    if (store.getState() == SampleManager::Idle)
    {
        if (initThread == nullptr)
            initThread = std::make_unique<InitThread> (&store);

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
    offlineWaitTimedOut = false;
}

void KV4AudioProcessor::releaseResources()
{
    // The loader does not consult the request: a load that has begun, or
    // begins after the wait, runs to its end.
    if (initThread != nullptr)
        initThread->signalThreadShouldExit();

    // An audition note-off still due goes out at the start of the next block
    // processed, instead of counting on through blocks that may never come.
    if (auditionNoteOffDue.load())
        auditionCountdown = 0;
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

    const auto metre = Metre::fromHost (position.timeSigNumerator, position.timeSigDenominator);
    position.timeSigNumerator = metre.numerator;
    position.timeSigDenominator = metre.denominator;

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

    waitForLibraryWhenOffline();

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

void KV4AudioProcessor::waitForLibraryWhenOffline()
{
    // A real-time thread never waits: claps whose recordings are not decoded
    // yet stay silent. An offline render has no deadline, so it waits until
    // every recording it could need is there, or the load has failed.
    if (! isNonRealtime() || offlineWaitTimedOut || store.hasFinishedLoading())
        return;

    // The host is waiting for this block: the loader need not wait for the
    // activation to settle first.
    if (initThread != nullptr && store.getState() == SampleManager::Idle)
        initThread->notify();

    if (! store.waitUntilFinishedLoading (offlineLoadWaitMilliseconds))
        offlineWaitTimedOut = true;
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

int KV4AudioProcessor::auditionLength (float rate, float bpm) noexcept
{
    if (! (std::isfinite (bpm) && bpm > 0.0f))
        bpm = 120.0f;

    // A tempo near zero would overflow the count: 2^30 samples is hours long.
    constexpr float longest = 1073741824.0f;
    const float samples = 0.125f * rate * 60.0f / bpm;
    return (int) juce::jlimit (0.0f, longest, std::isfinite (samples) ? samples : 0.0f);
}

void KV4AudioProcessor::processAudition (juce::MidiBuffer& out, int numSamples)
{
    // A block without samples (a host flushing parameters) has no sample 0 to
    // put a note on: the request and the count wait for a real block.
    if (numSamples <= 0)
        return;

    if (auditionPending.load())
    {
        // The message thread holds the lock for a few assignments only; if it
        // has it now, the request is taken in the next block instead of
        // waiting here.
        const juce::ScopedTryLock lock (auditionLock);

        if (lock.isLocked() && auditionPending.load())
        {
            const int note = auditionNote;
            const int velocity = auditionVelocity;
            auditionCountdown = auditionLength (sampleRate, settings.bpm);
            auditionNoteOffDue = true;
            auditionPending = false;
            auditionSoundingNote = note;

            voicePool.clap (getSoundForNote (note), velocity, 0);
            out.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) velocity), 0);
        }
    }

    if (auditionNoteOffDue.load())
    {
        const int remaining = auditionCountdown.load();

        if (remaining < numSamples)
        {
            out.addEvent (juce::MidiMessage::noteOff (1, auditionSoundingNote), juce::jmax (0, remaining));
            auditionNoteOffDue = false;
        }
        else
        {
            auditionCountdown = remaining - numSamples;
        }
    }
}

void KV4AudioProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages)
{
    AudioProcessor::processBlockBypassed (buffer, midiMessages);

    if (buffer.getNumSamples() > 0 && auditionNoteOffDue.load())
    {
        midiMessages.addEvent (juce::MidiMessage::noteOff (1, auditionSoundingNote), 0);
        auditionNoteOffDue = false;
    }
}

void KV4AudioProcessor::triggerAudition (int velocity)
{
    const juce::ScopedLock lock (auditionLock);

    // The previous audition's note-off is still due: drop the request.
    if (auditionNoteOffDue.load())
        return;

    auditionNote = auditionNotes[KV4Parameters::truncatedIn ((float) settings.soundType.get(), 0, KV4Parameters::numSounds - 1)];

    // Kept a MIDI velocity: the clap voice indexes its layers by it. At least
    // 1: a note-on with velocity 0 is a note-off to the host, while the voice
    // plays it at 1 anyway.
    auditionVelocity = (std::uint8_t) juce::jlimit (1, 127, velocity);
    auditionPending = true;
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
