/*
 * Plays one clapper's echo-set recording through a fixed chain: sample, stereo spread, panner,
 * envelope, then three tone stages (soft cut, bright cut, bright boost), with output pulled from
 * the last stage. trigger loads the take, starts the sample and envelope with the same delay, and
 * enables tone stages by clap type. renderBeforeToneStages pulls only up to the envelope and hands
 * the enabled stages back to the caller. setSettings must come first: without a hub nothing loads
 * and the echo gain reads 0.
 */
#include "EchoChamber.h"
#include "KV4Settings.h"
#include "SampleManager.h"

#include <cmath>

float roomPosition (float x, float spread, float pan)
{
    float d = 0.5f;

    if (spread > 0.75f)
    {
        // Example: spread 1.0 gives d = 0.825, so x = 1 maps to 0.9125; with pan 0.5 the factor
        // 0.625 cuts d to about 0.516.
        d = (spread - 0.75f) * 1.3f + 0.5f;

        // Panned away from the centre, a wide room sound is pulled back in.
        if (pan != 0.0f)
            d = d * (1.0f - std::abs (pan) * 4.0f * 0.75f * (spread - 0.75f));
    }
    else if (spread < 0.25f)
    {
        // Spread 0.1 gives d = 0.8, so x = 1 sits at 0.9; between 0.25 and 0.75, d = 0.5 puts x =
        // 1 at 0.75.
        d = 1.0f - 2.0f * spread;
    }

    return (x - 0.5f) * d + 0.5f;
}

float roomWidth (float spread)
{
    return spread < 0.25f ? 4.0f * spread : 1.0f;
}

EchoChamber::EchoChamber()
{
    // Source links run backwards, so audio flows sample, spread, panner, envelope, softCut,
    // brightCut, brightBoost.
    panner.setSource (&stereoSpread);
    softCut.setSource (&envelope);
    brightCut.setSource (&softCut);
    brightBoost.setSource (&brightCut);
    stereoSpread.setSource (&sample);
    envelope.setSource (&panner);

    softCut.setFrequency (5000.0f);
    softCut.setGain (-9.0f);
    softCut.setBandwidth (1.5f);

    brightCut.setFrequency (640.0f);
    brightCut.setGain (-6.0f);
    brightCut.setBandwidth (1.5f);

    brightBoost.setFrequency (1800.0f);
    brightBoost.setGain (6.0f);
    brightBoost.setBandwidth (1.5f);

    softCut.setEnabled (false);
    brightCut.setEnabled (false);
    brightBoost.setEnabled (false);
}

void EchoChamber::setSettings (KV4Settings* hub)
{
    settings = hub;
    envelope.setSettings (hub);
}

void EchoChamber::load (int layer, int variation)
{
    const SampleManager* store = settings != nullptr ? settings->sampleManager : nullptr;
    // Without a hub or store the buffer is set to null.
    sample.setBuffer (store != nullptr ? store->getSample (4, layer, 3, variation) : nullptr);
}

void EchoChamber::trigger (int sound, int layer, int variation, int delaySamples, float newGain)
{
    load (layer, variation);
    sample.start (delaySamples);
    gain = newGain;

    // Sound 2 enables only the soft cut, sound 1 both bright stages, and any other sound none.
    softCut.setEnabled (sound == 2);
    brightCut.setEnabled (sound == 1);
    brightBoost.setEnabled (sound == 1);

    stereoSpread.setWidth (roomWidth (settings != nullptr ? settings->getSpread() : 0.75f));
    envelope.start (delaySamples);
}

void EchoChamber::setPosition (float x)
{
    const float spread = settings != nullptr ? settings->getSpread() : 0.75f;
    const float pan = settings != nullptr ? settings->getPan() : 0.0f;
    panner.setPan (roomPosition (x, spread, pan));
}

void EchoChamber::setPlaybackRate (float rate)
{
    sample.setPlaybackRate (rate);

    // The voice passes 96000 / host rate x pitch ratio, so m is the pitch ratio.
    const float m = rate * sampleRate / sampleMaterialRate;
    softCut.setFrequencyMultiplier (m);
    brightCut.setFrequencyMultiplier (m);
    brightBoost.setFrequencyMultiplier (m);
}

void EchoChamber::prepareToPlay (int samplesPerBlockExpected, double newSampleRate)
{
    brightBoost.prepareToPlay (samplesPerBlockExpected, newSampleRate);
    sampleRate = (float) newSampleRate;
}

void EchoChamber::releaseResources()
{
    brightBoost.releaseResources();
}

void EchoChamber::getNextAudioBlock (const juce::AudioSourceChannelInfo& info)
{
    if (! sample.isPlaying())
    {
        info.clearActiveBufferRegion();
        return;
    }

    // Echo gain is read per block, so hub changes apply mid-clap.
    sample.setGain ((settings != nullptr ? settings->getEchoGain() : 0.0f) * gain);
    brightBoost.getNextAudioBlock (info);
}

bool EchoChamber::renderBeforeToneStages (const juce::AudioSourceChannelInfo& info, ParametricEQ** stages, int& numStages)
{
    numStages = 0;

    if (! sample.isPlaying())
    {
        info.clearActiveBufferRegion();
        return false;
    }

    sample.setGain ((settings != nullptr ? settings->getEchoGain() : 0.0f) * gain);
    envelope.getNextAudioBlock (info);

    // Stages are offered only for a non-empty region.
    if (info.numSamples > 0)
        for (auto* stage : { &softCut, &brightCut, &brightBoost })
            if (stage->readyToFilter())
                stages[numStages++] = stage;

    return true;
}
