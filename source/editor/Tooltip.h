#pragma once

#include "TooltipOwner.h"

/**
    A one-line value or help bubble with an arrow at the control that owns
    it. It lives in the plug-in editor, above the scaled panel, so its text
    keeps its size at every window scale. Message thread only.
*/
class Tooltip : public juce::Component,
                public juce::Timer
{
public:
    enum Placement { above = 1, below = 2, left = 4, right = 8 };

    Tooltip (TooltipOwner* owner, int placement);
    ~Tooltip() override;

    /** Where an owner adds its bubble: its enclosing plug-in editor. */
    static juce::Component* findBubbleParent (juce::Component& owner);

    /** What an owner does to show a bubble: a new one replaces the one in
        the holder, goes on top of the editor, takes the text and shows. */
    static void show (std::unique_ptr<Tooltip>& holder, TooltipOwner& owner, int placement, const juce::String& text);

    void setText (const juce::String& newText);
    const juce::String& getText() const noexcept   { return text; }

    void positionNextTo (juce::Component* target, int distance, int arrowLength);
    void setPosition (juce::Rectangle<int> target, int distance, int arrowLength);
    void getContentSize (int& width, int& height) const;

    juce::Rectangle<int> getContentArea() const noexcept  { return content; }
    juce::Point<int> getArrowTip() const noexcept          { return arrowTip; }
    const juce::Font& getFont() const noexcept             { return font; }

    void paint (juce::Graphics& g) override;
    void resized() override {}
    void timerCallback() override;

    static constexpr int distance = 15;
    static constexpr int arrowLength = 10;

private:
    void drawBubble (juce::Graphics& g, juce::Point<float> tip, juce::Rectangle<float> body, juce::LookAndFeel& lf);
    void paintContent (juce::Graphics& g, int w, int h);

    TooltipOwner* owner;
    juce::Rectangle<int> content;
    juce::Point<int> arrowTip;
    int placement;
    juce::Font font;
    juce::String text;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Tooltip)
};
