#include "KV4AudioProcessorEditor.h"

#include "KV4AudioProcessor.h"

#include <atomic>
#include <cmath>
#include <utility>

namespace
{
    std::atomic<bool> openGLEnabled { true };

    // How often the editor asks whether its window can be seen: a host hides
    // its own window, which the plug-in's window sits in, without telling it.
    constexpr int viewableCheckHz = 30;
}

void KV4AudioProcessorEditor::setOpenGLEnabled (bool enabled) noexcept  { openGLEnabled = enabled; }
bool KV4AudioProcessorEditor::isOpenGLEnabled() noexcept                { return openGLEnabled; }

KV4AudioProcessorEditor::KV4AudioProcessorEditor (KV4AudioProcessor& owner, juce::AudioProcessorValueTreeState& parameters)
    : AudioProcessorEditor (owner),
      mainPanel (owner, parameters),
      useOpenGL (openGLEnabled && NativeDisplay::supportsOpenGL()),
      exposeWatcher ([this] { gate->setOpen (true); })
{
    gate = new RepaintGate (wrapper);
    wrapper.setCachedComponentImage (gate);

    addAndMakeVisible (wrapper);
    wrapper.addAndMakeVisible (mainPanel);
    wrapper.setSize (GUIComponent::panelWidth, GUIComponent::panelHeight);

    updateSize();

    preferences->addListener (this);
    preferencesChanged (*preferences);

    startTimerHz (viewableCheckHz);
}

KV4AudioProcessorEditor::~KV4AudioProcessorEditor()
{
    stopTimer();
    openGLContext.detach();
    preferences->removeListener (this);
}

void KV4AudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff000000));
}

void KV4AudioProcessorEditor::parentHierarchyChanged()
{
    // The context attaches once the editor is on a window, after the expose
    // watcher: shown again, the window first asks for what it missed, then
    // the context draws its frame.
    exposeWatcher.watch (*this);

    if (useOpenGL && getPeer() != nullptr && openGLContext.getTargetComponent() == nullptr)
        openGLContext.attachTo (*this);

    checkViewable();
}

void KV4AudioProcessorEditor::timerCallback()
{
    exposeWatcher.watch (*this);
    checkViewable();

    // Only in a host: its run loop wakes JUCE's event handler only when the
    // connection has more to read. Last: the events may close this editor.
    if (processor.wrapperType != juce::AudioProcessor::wrapperType_Undefined)
        NativeDisplay::dispatchQueuedEvents();
}

void KV4AudioProcessorEditor::checkViewable()
{
    gate->setOpen (NativeDisplay::isViewable (*this));
}

void KV4AudioProcessorEditor::RepaintGate::setOpen (bool shouldBeOpen)
{
    if (open == shouldBeOpen)
        return;

    open = shouldBeOpen;

    if (open && ! missed.isEmpty())
        component.repaint (std::exchange (missed, {}));
}

bool KV4AudioProcessorEditor::RepaintGate::pass (juce::Rectangle<int> area)
{
    if (open)
        return true;

    missed = missed.isEmpty() ? area : missed.getUnion (area);
    return false;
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
