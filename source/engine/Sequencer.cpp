#include "Sequencer.h"

#include <algorithm>
#include <cmath>

namespace
{
    // The single-precision value of 1e-6: two positions closer than this are the same.
    constexpr double samePositionEpsilon = (double) 1.0e-6f;

    // Positions beyond this many beats (years of music) are not taken from a host:
    // they would overflow the step numbers.
    constexpr double positionLimit = 1.0e8;

    // Bounds the work of one block whatever the host reports (absurd tempos, tiny loops).
    constexpr int maxStepsPerBlock = 4096;
    constexpr int maxWrapsPerBlock = 64;

    bool isUsablePosition (double x) noexcept
    {
        return std::isfinite (x) && std::abs (x) <= positionLimit;
    }
}

/** The bar and loop geometry of one block, in the slid grid's quarter notes. */
struct Sequencer::Grid
{
    double barStart = 0.0;
    double barEnd = 4.0;
    std::int64_t stepsPerBar = 16;

    bool loopUsable = false;   // the host loops over a usable range
    bool inLoop = false;       // ...and has not passed its end, so the grid wraps at loopEnd
    double loopStart = 0.0;
    double loopEnd = 0.0;
    double loopLength = 0.0;

    double beatsPerSample = 0.0;
    int numSamples = 0;

    /** Brings a position into [loopStart, loopEnd). */
    double wrapIntoLoop (double x) const noexcept
    {
        if (x >= loopEnd)
            x -= loopLength;
        else if (x < loopStart)
            x += loopLength;

        if (x < loopStart || x >= loopEnd)
        {
            auto r = std::fmod (x - loopStart, loopLength);

            if (r < 0.0)
                r += loopLength;

            x = loopStart + r;

            if (x >= loopEnd)
                x = loopStart;
        }

        return x;
    }
};

namespace
{
    std::int64_t floorStep (double position) noexcept
    {
        return (std::int64_t) std::floor (position * 4.0);
    }

    std::int64_t ceilStep (double position) noexcept
    {
        return (std::int64_t) std::ceil (position * 4.0);
    }
}

//==============================================================================
Sequencer::Sequencer()
{
    static_assert (stepsPerBeat == 4, "floorStep and ceilStep assume a sixteenth-note grid");

    for (auto& row : patterns)
        for (size_t i = 0; i < row.size(); ++i)
            row[i] = defaultPattern[i];
}

void Sequencer::setEnabled (bool shouldBeEnabled)
{
    enabled = shouldBeEnabled;
    notifyChanged();
}

void Sequencer::setPattern (int pattern)
{
    if (pattern >= 0 && pattern < numPatterns)
        currentPattern = pattern;
}

void Sequencer::setStep (int pattern, int step, int level)
{
    if (pattern >= 0 && pattern < numPatterns && step >= 0 && step < numSteps && level >= 0 && level < numLevels)
        patterns[(size_t) pattern][(size_t) step] = level;
}

int Sequencer::getStep (int pattern, int step) const noexcept
{
    if (pattern >= 0 && pattern < numPatterns && step >= 0 && step < numSteps)
        return patterns[(size_t) pattern][(size_t) step];

    return 0;
}

void Sequencer::notifyChanged()
{
    listeners.call ([this] (Listener& l) { l.sequencerChanged (this); });
}

void Sequencer::notifyStepTriggered (int velocity, int sampleOffset)
{
    listeners.call ([this, velocity, sampleOffset] (Listener& l) { l.sequencerStepTriggered (this, velocity, sampleOffset); });
}

void Sequencer::enterStep (const Grid& grid, std::int64_t step, bool atBoundary, double distance)
{
    const double s = (double) step / stepsPerBeat;

    std::int64_t k = 0;

    if (! (atBoundary && s == grid.barEnd))
    {
        k = (std::int64_t) ((s - grid.barStart) * stepsPerBeat) % grid.stepsPerBar;

        if (k < 0)
            k += grid.stepsPerBar;
    }

    const int stepInPattern = (int) (k % numSteps);
    currentStep = stepInPattern;

    const int pattern = juce::jlimit (0, numPatterns - 1, currentPattern.get());
    const int level = juce::jlimit (0, numLevels - 1, patterns[(size_t) pattern][(size_t) stepInPattern].get());
    const int velocity = stepVelocities[(size_t) level];

    if (velocity > 0)
    {
        int offset = 0;

        if (grid.beatsPerSample > 0.0)
        {
            const double samples = distance / grid.beatsPerSample;

            if (samples >= (double) (grid.numSamples - 1))
                offset = grid.numSamples - 1;
            else if (samples > 0.0)
                offset = (int) samples;
        }

        notifyStepTriggered (velocity, offset);
    }

    notifyChanged();
}

bool Sequencer::clockTicked (juce::int64 timeInSamples) const noexcept
{
    // Unsigned: a host's clock may be anything, and wraps rather than overflows.
    return (juce::uint64) timeInSamples - (juce::uint64) lastTimeInSamples == (juce::uint64) lastScanSamples;
}

bool Sequencer::hostPlayedOn (const Grid& grid, juce::int64 timeInSamples, double hostPpq, double preroll,
                              double beatsPerSample, double tolerance) const noexcept
{
    if (scanInterrupted)
        return false;

    // Its clock ran on by the previous block, or stands (no clock, or a
    // stalled host); a clock that does not keep pace with the blocks shows nothing.
    if (clockTicked (timeInSamples) || timeInSamples == lastTimeInSamples || ! clockKeepsPace)
        return true;

    // The clock jumps back with a loop the host reports: that is playing on
    // when the previous block reached the loop end and this one starts no
    // further into the loop than one block can go.
    if (! grid.loopUsable || preroll != lastPreroll || hostPpq >= lastHostPpq
        || lastHostPpq >= grid.loopEnd || hostPpq < grid.loopStart)
        return false;

    const double reach = lastScanSamples * std::max (beatsPerSample, lastBeatsPerSample) + tolerance;
    return (grid.loopEnd - lastHostPpq) + (hostPpq - grid.loopStart) <= reach;
}

//==============================================================================
void Sequencer::process (int numSamples, const juce::AudioPlayHead::CurrentPositionInfo& position)
{
    if (position.isPlaying != hostPlaying.get())
    {
        hostPlaying = position.isPlaying;
        notifyChanged();
    }

    if (numSamples <= 0)
        return;

    // A tempo or rate that is not a positive number stands the grid still.
    const double rate = sampleRate;
    const double bpm = position.bpm;
    const bool hasTempo = std::isfinite (bpm) && bpm > 0.0 && std::isfinite (rate) && rate > 0.0;
    const double beatsPerSample = hasTempo ? bpm / (60.0 * rate) : 0.0;
    const double blockBeats = beatsPerSample * numSamples;

    if (! (enabled && hostPlaying))
    {
        // Only the step reached survives a pause: the host may relocate or
        // change its tempo before it plays on.
        scanInterrupted = true;
        return;
    }

    auto slide = slideAmount.get();

    if (! std::isfinite (slide))
        slide = 0.0f;

    const double shift = juce::jlimit (-1.0f, 1.0f, slide) / 8.0f;
    const double barLength = Metre::fromHost (position.timeSigNumerator, position.timeSigDenominator).barLength();

    double ppq = position.ppqPosition;

    if (! isUsablePosition (ppq) || ! isUsablePosition (blockBeats))
        return;

    // A count-in is folded into the first bar.
    double preroll = 0.0;

    if (ppq < 0.0)
    {
        preroll = std::ceil (-ppq / barLength) * barLength;
        ppq += preroll;
    }

    const double hostPpq = ppq;

    // A host that repeats its position while it plays is taken to be one
    // block further on each time; after a pause it starts there.
    if (! scanInterrupted)
    {
        if (std::abs (ppq - lastPpq) < samePositionEpsilon)
            ppq += blockBeats;
        else if (hasScanPosition && preroll == lastPreroll && std::abs (ppq - lastHostPpq) < samePositionEpsilon)
            ppq = lastPpq + blockBeats;
    }

    if (! isUsablePosition (ppq) || ! isUsablePosition (ppq + blockBeats))
        return;

    Grid grid;
    grid.beatsPerSample = beatsPerSample;
    grid.numSamples = numSamples;

    double barStart = position.ppqPositionOfLastBarStart;
    barStart = isUsablePosition (barStart) ? barStart + preroll : 0.0;

    if (barStart > ppq)
        barStart = 0.0;

    grid.barStart = barStart;
    grid.barEnd = barStart + barLength;
    grid.stepsPerBar = std::max ((std::int64_t) 1, (std::int64_t) (stepsPerBeat * barLength));

    grid.loopStart = position.ppqLoopStart + preroll;
    grid.loopEnd = position.ppqLoopEnd + preroll;
    grid.loopLength = grid.loopEnd - grid.loopStart;
    grid.loopUsable = position.isLooping && isUsablePosition (grid.loopStart) && isUsablePosition (grid.loopEnd)
                       && grid.loopLength > 0.0;
    grid.inLoop = grid.loopUsable && ppq < grid.loopEnd;

    // The slid grid wraps where the host does: beyond the loop end it continues
    // at the loop start, and before the loop start (host inside the loop) it is
    // still in the end of the previous round.
    double origin = ppq - shift;

    if (grid.inLoop && (origin >= grid.loopEnd || (origin < grid.loopStart && ppq >= grid.loopStart)))
        origin = grid.wrapIntoLoop (origin);

    // A block that starts where the previous one ended (also across a count-in
    // bar or a loop wrap) continues the scan: nothing is entered twice.
    bool continues = false;
    double from = origin;

    if (hasScanPosition)
    {
        double gap = origin - (scanPosition + (preroll - lastPreroll));

        if (grid.loopUsable)
            gap = std::remainder (gap, grid.loopLength);

        const double tolerance = std::max (samePositionEpsilon, beatsPerSample);

        // The previous block's end was extrapolated at its start tempo; under a
        // tempo ramp the host really got somewhere between that and the end at
        // this block's tempo, and the scan may have run ahead of it. That
        // allowance is for a host that played on; one that jumped is exactly
        // where it says, whatever its tempo.
        const bool playedOn = hostPlayedOn (grid, position.timeInSamples, hostPpq, preroll, beatsPerSample, tolerance);
        const double drift = playedOn ? lastScanSamples * (beatsPerSample - lastBeatsPerSample) : 0.0;
        const double lead = playedOn ? scanLead : 0.0;

        if (gap <= std::max (0.0, drift) + tolerance && gap >= std::min (0.0, drift) - (lead + tolerance))
        {
            continues = true;
            from = origin - gap;
        }

        // A steady host that went straight on exactly where it should (no
        // loop wrap), whatever its clock did, has a clock that tells nothing
        // about jumps.
        if (! scanInterrupted && beatsPerSample == lastBeatsPerSample && std::abs (gap) <= tolerance
            && hostPpq > lastHostPpq && position.timeInSamples != lastTimeInSamples)
            clockKeepsPace = clockTicked (position.timeInSamples);
    }

    int stepsReported = 0;

    if (! continues)
    {
        // A new start: the step under the start position sounds at once,
        // unless it is the step reached last.
        const auto startStep = floorStep (origin);

        if (! hasScanPosition || startStep != floorStep (scanPosition + (preroll - lastPreroll)))
        {
            enterStep (grid, startStep, false, 0.0);
            ++stepsReported;
        }
    }

    // Every boundary in the block, in time order. Positions are kept inside
    // the loop; lapOffset is what has to be added to get back to the block's
    // own coordinates, in which the distances are measured.
    double lapOffset = 0.0;
    double pos = from;

    if (grid.inLoop)
    {
        if (pos < grid.loopStart && origin >= grid.loopStart)
        {
            pos += grid.loopLength;
            lapOffset = -grid.loopLength;
        }
        else if (pos >= grid.loopEnd)
        {
            pos -= grid.loopLength;
            lapOffset = grid.loopLength;
        }
    }

    const double target = origin + blockBeats;

    for (int wraps = 0;; ++wraps)
    {
        const double pieceEnd = target - lapOffset;
        const bool wrapping = grid.inLoop && pieceEnd >= grid.loopEnd && wraps < maxWrapsPerBlock;
        const auto firstStep = floorStep (pos) + 1;
        const auto lastStepOfPiece = wrapping ? ceilStep (grid.loopEnd) - 1 : floorStep (pieceEnd);

        for (auto j = firstStep; j <= lastStepOfPiece && stepsReported < maxStepsPerBlock; ++j, ++stepsReported)
            enterStep (grid, j, true, ((double) j / stepsPerBeat + lapOffset) - origin);

        if (! wrapping)
        {
            pos = std::max (pos, pieceEnd);

            if (grid.inLoop && pos >= grid.loopEnd)
                pos = grid.wrapIntoLoop (pos);

            break;
        }

        // The loop end continues at the loop start's step.
        const auto stepBeforeEnd = ceilStep (grid.loopEnd) - 1;
        const auto stepAtStart = floorStep (grid.loopStart);

        if (stepAtStart != stepBeforeEnd && stepsReported < maxStepsPerBlock)
        {
            enterStep (grid, stepAtStart, true, (grid.loopEnd + lapOffset) - origin);
            ++stepsReported;
        }

        pos = grid.loopStart;
        lapOffset += grid.loopLength;
    }

    scanLead = std::max (0.0, (from - origin) - blockBeats) + (ppq - hostPpq);
    scanPosition = pos;
    lastBeatsPerSample = beatsPerSample;
    lastScanSamples = numSamples;
    lastTimeInSamples = position.timeInSamples;
    scanInterrupted = false;
    hasScanPosition = true;
    lastPpq = ppq;
    lastHostPpq = hostPpq;
    lastPreroll = preroll;
}
