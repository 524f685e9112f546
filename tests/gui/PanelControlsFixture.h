#pragma once

#include "GuiTestFixture.h"

#include <atomic>
#include <string>

/** Counts what the real parameters report: values, gesture begins and ends,
    in order. */
struct ParameterLog : juce::AudioProcessorParameter::Listener
{
    explicit ParameterLog (std::vector<juce::RangedAudioParameter*> toWatch) : watched (std::move (toWatch))
    {
        for (auto* p : watched)
            p->addListener (this);
    }

    ~ParameterLog() override
    {
        for (auto* p : watched)
            p->removeListener (this);
    }

    void parameterValueChanged (int, float) override      { ++values; events += 'v'; }
    void parameterGestureChanged (int, bool starting) override
    {
        ++(starting ? begins : ends);
        events += starting ? 'b' : 'e';
    }

    void reset()
    {
        values = begins = ends = 0;
        events.clear();
    }

    std::vector<juce::RangedAudioParameter*> watched;
    std::atomic<int> values { 0 }, begins { 0 }, ends { 0 };
    std::string events;
};

/** Counts the host's "project changed" notices (edits made without a gesture). */
struct HostChanges : juce::AudioProcessorListener
{
    explicit HostChanges (juce::AudioProcessor& p) : processor (p)  { processor.addListener (this); }
    ~HostChanges() override                                           { processor.removeListener (this); }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        if (details.nonParameterStateChanged)
            ++count;
    }

    juce::AudioProcessor& processor;
    int count = 0;
};

/** The panel open at 100 %, with ways to reach its controls by parameter. */
class PanelTest : public GuiTest
{
protected:
    void SetUp() override
    {
        GuiTest::SetUp();

        // The real pointer waits off the window: the knobs put it back where
        // it was after a drag, and it should not wander over the controls.
        juce::Desktop::setMousePosition ({ 1590, 1190 });
        harness.open();
    }

    GUIComponent& panel() const   { return harness.getPanel(); }

    juce::RangedAudioParameter* param (const juce::String& id)
    {
        for (auto* p : processor.getParameters())
            if (auto* r = dynamic_cast<juce::RangedAudioParameter*> (p); r != nullptr && r->paramID == id)
                return r;

        ADD_FAILURE() << "no parameter " << id;
        return nullptr;
    }

    float valueOf (const juce::String& id)   { auto* p = param (id); return p->convertFrom0to1 (p->getValue()); }
    void setNormalised (const juce::String& id, float v)   { param (id)->setValueNotifyingHost (v); }

    template <typename Control>
    static void collect (juce::Component& c, std::vector<Control*>& out)
    {
        for (auto* child : c.getChildren())
        {
            if (auto* control = dynamic_cast<Control*> (child))
                out.push_back (control);

            collect (*child, out);
        }
    }

    template <typename Control>
    std::vector<Control*> all() const
    {
        std::vector<Control*> out;
        collect (panel(), out);
        return out;
    }

    /** The panel's knob on this parameter (the clapper knob for "clappers"). */
    QFKnob& knob (const juce::String& id) const
    {
        for (auto* k : all<QFKnob>())
            if (k->getParameter()->paramID == id)
                return *k;

        throw std::runtime_error ("no knob for " + id.toStdString());
    }

    template <typename Switch>
    Switch& switchOn (const juce::String& id) const
    {
        for (auto* s : all<Switch>())
            if (s->getParamID() == id)
                return *s;

        throw std::runtime_error ("no switch for " + id.toStdString());
    }

    ClappersComponent& clappers() const   { return *all<ClappersComponent>().at (0); }

    /** A control's bounds in panel coordinates. */
    juce::Rectangle<int> inPanel (juce::Component& c) const   { return panel().getLocalArea (&c, c.getLocalBounds()); }
    juce::Point<int> centreOf (juce::Component& c) const      { return inPanel (c).getCentre(); }

    /** Press at a point, drag by each offset in turn (upwards positive),
        checking what the check says after each drag, then release. */
    template <typename Check>
    void dragThrough (juce::Point<int> start, std::initializer_list<int> ups, Check&& check, juce::ModifierKeys mods = {})
    {
        harness.press (start, mods);

        for (const int up : ups)
        {
            harness.drag (start.translated (0, -up), mods);
            check (up);
        }

        harness.release (start.translated (0, -*(ups.end() - 1)), mods);
    }
};
