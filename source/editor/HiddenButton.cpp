#include "HiddenButton.h"

#include "ProjectChange.h"

HiddenButton::HiddenButton (juce::RangedAudioParameter* p, float v)
    : parameter (p), value (v)
{
    jassert (parameter != nullptr);
}

void HiddenButton::mouseDown (const juce::MouseEvent&)
{
    // Also when the parameter holds the value already: the host hears it again.
    parameter->setValueNotifyingHost (value);

    // Without a gesture some hosts would not notice the edit.
    ProjectChange::markFrom (*this);
}
