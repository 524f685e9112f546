/*
 * Builds the clapper-count selector: a film-strip knob, plus eight hidden buttons placed on an arc
 * above its centre. Each button is given a normalised parameter value, from 0 for the first target
 * to 1 for the last, evenly spaced.
 */
#include "ClappersComponent.h"

#include "BinaryData.h"

#include <cmath>

namespace
{
    // Float arithmetic throughout, so that the targets land on the same
    // pixels as the artwork's numbers.
    int roundHalfAway (float x) { return (int) std::round (x); }
}

ClappersComponent::ClappersComponent (juce::RangedAudioParameter* parameter)
{
    setSize (size, size);

    knob = std::make_unique<QFKnob> (FilmStrip (FilmStrip::load (BinaryData::clappersKnobImage_png,
                                                                 BinaryData::clappersKnobImage_pngSize), 8),
                                     parameter);
    knob->setCentrePosition (63, 67);
    addAndMakeVisible (*knob);

    const float pi = 3.14159f;
    // The arc runs from pi - 2pi/13 down to 2pi/13 in 7 equal steps. With y flipped, target 0 sits
    // at the upper left and target 7 at the upper right, 60 units from (63, 63).
    const float margin = 2.0f * pi / 13.0f;
    const float step = -(pi - 2.0f * margin) / 7.0f;
    const float radius = 60.0f;
    float angle = pi - margin;

    for (int i = 0; i < numTargets; ++i)
    {
        auto& target = buttons[(size_t) i];
        // Target i sets i/7, so target 3 sets about 0.43.
        target = std::make_unique<HiddenButton> (parameter, (float) i / 7.0f);
        target->setSize (16, 16);
        target->setCentrePosition (roundHalfAway (63.0f + std::cos (angle) * radius),
                                   roundHalfAway (63.0f - std::sin (angle) * radius));
        angle += step;
        addAndMakeVisible (*target);
    }
}

// The knob goes first, then the targets.
ClappersComponent::~ClappersComponent() = default;
