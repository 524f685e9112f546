#pragma once

#include "HiddenButton.h"
#include "QFKnob.h"

#include <array>
#include <memory>

/**
    Selects the number of clappers: an eight-position knob with eight
    invisible targets on an arc above it, one per count. Drag the knob or
    click a count's place on the arc.
*/
class ClappersComponent : public juce::Component
{
public:
    explicit ClappersComponent (juce::RangedAudioParameter* clappersParameter);
    ~ClappersComponent() override;

    static constexpr int numTargets = 8;
    static constexpr int size = 126;

    QFKnob& getKnob() const noexcept                   { return *knob; }
    HiddenButton& getTarget (int index) const noexcept { return *buttons[(size_t) index]; }

private:
    std::array<std::unique_ptr<HiddenButton>, numTargets> buttons;
    std::unique_ptr<QFKnob> knob;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ClappersComponent)
};
