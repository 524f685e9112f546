#include "KV4AudioProcessorEditor.h"

#include "KV4AudioProcessor.h"

#include <atomic>
#include <cmath>

namespace
{
    std::atomic<bool> openGLEnabled { true };
}

void KV4AudioProcessorEditor::setOpenGLEnabled (bool enabled) noexcept  { openGLEnabled = enabled; }
bool KV4AudioProcessorEditor::isOpenGLEnabled() noexcept                { return openGLEnabled; }

KV4AudioProcessorEditor::KV4AudioProcessorEditor (KV4AudioProcessor& owner, juce::AudioProcessorValueTreeState& parameters)
    : AudioProcessorEditor (owner),
      mainPanel (owner, parameters)
{
    if (openGLEnabled)
        openGLContext.attachTo (*getTopLevelComponent());

    addAndMakeVisible (wrapper);
    wrapper.addAndMakeVisible (mainPanel);
    wrapper.setSize (GUIComponent::panelWidth, GUIComponent::panelHeight);

    updateSize();

    preferences->addListener (this);
    preferencesChanged (*preferences);
}

KV4AudioProcessorEditor::~KV4AudioProcessorEditor()
{
    openGLContext.detach();
    preferences->removeListener (this);
}

void KV4AudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff000000));
}

void KV4AudioProcessorEditor::preferencesChanged (Preferences& prefs)
{
    const float current = std::sqrt (std::abs (wrapper.getTransform().getDeterminant()));
    const float target = prefs.getScale();

    if (std::abs (current - target) > 0.01f)
    {
        wrapper.setTransform (juce::AffineTransform::scale (target, target));
        updateSize();
    }
}

void KV4AudioProcessorEditor::updateSize()
{
    const auto area = getLocalArea (&wrapper, wrapper.getLocalBounds());
    setSize (area.getRight(), area.getBottom());
}
