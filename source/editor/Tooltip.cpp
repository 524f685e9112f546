/*
 * A speech-bubble component that shows one line of text next to its owner, with an arrow pointing
 * at it, in the owner's look and feel. show puts a new bubble in the caller's holder, adds it to
 * the enclosing editor when there is one, and sets its text. setText measures the text, picks the
 * allowed side of the target with the most room and places the bubble so the arrow tip lands on
 * that side's middle. A started timer fires once and asks the owner to hide the bubble.
 */
#include "Tooltip.h"

#include "PopupLookAndFeel.h"

#include <juce_audio_processors/juce_audio_processors.h>

Tooltip::Tooltip (TooltipOwner* o, int p)
    : owner (o), placement (p)
{
    // The bubble stays above its siblings and lets clicks and hover pass through to the control
    // beneath.
    setAlwaysOnTop (true);
    setInterceptsMouseClicks (false, false);
    setLookAndFeel (&owner->getLookAndFeel());
    font = PopupLookAndFeel::resolve (getLookAndFeel(), juce::Font ("Helvetica", 13.0f, juce::Font::plain));
}

Tooltip::~Tooltip()
{
    setLookAndFeel (nullptr);
}

juce::Component* Tooltip::findBubbleParent (juce::Component& ownerComponent)
{
    // Inside a host's window the editor is what the top-level component's
    // first child would be; elsewhere that child can be anything, or none.
    return ownerComponent.findParentComponentOfClass<juce::AudioProcessorEditor>();
}

void Tooltip::show (std::unique_ptr<Tooltip>& holder, TooltipOwner& owner, int placement, const juce::String& text)
{
    // Assigning replaces, and so destroys, any bubble the holder already had.
    holder = std::make_unique<Tooltip> (&owner, placement);

    if (auto* parent = findBubbleParent (owner))
        parent->addAndMakeVisible (*holder);

    // The text is set after the bubble has a parent, because positioning uses the parent's
    // coordinates when there is one and screen bounds when there is not.
    holder->setText (text);
    holder->setVisible (true);
}

void Tooltip::setText (const juce::String& newText)
{
    text = newText;
    positionNextTo (owner, distance, arrowLength);
    repaint();
}

void Tooltip::positionNextTo (juce::Component* target, int d, int a)
{
    juce::Rectangle<int> area;

    if (auto* parent = getParentComponent())
        area = parent->getLocalArea (target, target->getLocalBounds());
    else
        area = target->getScreenBounds().transformedBy (getTransform().inverted());

    setPosition (area, d, a);
}

void Tooltip::getContentSize (int& width, int& height) const
{
    // Width is the text width plus 18 units of padding; height is twice the font height, e.g. 26
    // for a 13-unit font.
    width = font.getStringWidth (text) + 18;
    height = (int) (font.getHeight() * 2.0f);
}

void Tooltip::setPosition (juce::Rectangle<int> t, int d, int a)
{
    int w = 0, h = 0;
    getContentSize (w, h);
    content = { d, d, w, h };
    const int W = w + 2 * d;
    const int H = h + 2 * d;

    auto* parent = getParentComponent();
    const auto A = parent != nullptr ? parent->getLocalBounds()
                                     : getParentMonitorArea().transformedBy (getTransform().inverted());

    // A side that placement does not allow gets -1, so any allowed side, even one with no room,
    // beats it; an allowed side gets its free space, never below 0.
    int roomAbove = (placement & above) != 0 ? juce::jmax (0, t.getY() - A.getY()) : -1;
    int roomBelow = (placement & below) != 0 ? juce::jmax (0, A.getBottom() - t.getBottom()) : -1;
    int roomLeft  = (placement & left)  != 0 ? juce::jmax (0, t.getX() - A.getX()) : -1;
    int roomRight = (placement & right) != 0 ? juce::jmax (0, A.getRight() - t.getRight()) : -1;

    // A target more than twice as wide as tall takes the bubble above or below when either has
    // more than H + 20 free; a target less than half as wide as tall prefers the left or right
    // side in the same way.
    if (t.getWidth() > 2 * t.getHeight() && (roomAbove > H + 20 || roomBelow > H + 20))
        roomLeft = roomRight = 0;
    else if (t.getWidth() < t.getHeight() / 2 && (roomLeft > W + 20 || roomRight > W + 20))
        roomAbove = roomBelow = 0;

    juce::Point<int> anchor;

    // A tie goes vertical, above beats below, and left needs strictly more room than right. With
    // left|right placement, a target 100 from the left edge and 250 from the right gets the bubble
    // on its right.
    if (juce::jmax (roomAbove, roomBelow) >= juce::jmax (roomLeft, roomRight))
    {
        anchor.x = t.getCentreX();
        arrowTip.x = W / 2;

        if (roomAbove >= roomBelow)
        {
            anchor.y = t.getY();
            arrowTip.y = content.getBottom() + a;
        }
        else
        {
            anchor.y = t.getBottom();
            arrowTip.y = content.getY() - a;
        }
    }
    else
    {
        anchor.y = t.getCentreY();
        arrowTip.y = H / 2;

        if (roomLeft > roomRight)
        {
            anchor.x = t.getX();
            arrowTip.x = content.getRight() + a;
        }
        else
        {
            anchor.x = t.getRight();
            arrowTip.x = content.getX() - a;
        }
    }

    // Offsets the bubble so its arrow tip lands on the anchor.
    setBounds (anchor.x - arrowTip.x, anchor.y - arrowTip.y, W, H);

    // Keep the text inside the editor; the arrow keeps pointing at the same spot.
    if (parent != nullptr)
    {
        int shift = 0;

        // Content ending at 420 in a 400-wide parent shifts the bubble 20 to the left; the test
        // uses the content edges, so the margin may still overhang.
        if (getRight() - d > parent->getWidth())
            shift = (getRight() - d) - parent->getWidth();
        else if (getX() + d < 0)
            shift = getX() + d;

        if (shift != 0)
        {
            setTopLeftPosition (getX() - shift, getY());
            arrowTip.x += shift;
        }
    }
}

void Tooltip::paint (juce::Graphics& g)
{
    drawBubble (g, arrowTip.toFloat(), content.toFloat(), getLookAndFeel());

    // The content is clipped and given its own origin, so paintContent draws within 0..w by 0..h.
    g.reduceClipRegion (content);
    g.setOrigin (content.getPosition());
    paintContent (g, content.getWidth(), content.getHeight());
}

void Tooltip::drawBubble (juce::Graphics& g, juce::Point<float> tip, juce::Rectangle<float> body, juce::LookAndFeel& lf)
{
    juce::Path bubble;
    // The arrow base is the smallest of 15 and a fifth of the body's width and height, e.g. 5.2
    // for an 80 × 26 body.
    const float arrowBase = juce::jmin (15.0f, body.getWidth() * 0.2f, body.getHeight() * 0.2f);
    bubble.addBubble (body.reduced (0.5f),
                      body.getUnion (juce::Rectangle<float> (tip.x, tip.y, 1.0f, 1.0f)),
                      tip, 0.0f, arrowBase);

    g.setColour (lf.findColour (juce::BubbleComponent::backgroundColourId));
    g.fillPath (bubble);
    g.setColour (lf.findColour (juce::BubbleComponent::outlineColourId));
    g.strokePath (bubble, juce::PathStrokeType (1.0f));
}

void Tooltip::paintContent (juce::Graphics& g, int w, int h)
{
    g.setFont (font);
    g.setColour (findColour (juce::TooltipWindow::textColourId, true));
    g.drawFittedText (text, juce::Rectangle<int> (0, 2, w, h - 2), juce::Justification::centred, 1, 0.0f);
}

void Tooltip::timerCallback()
{
    // Stopped first because hidePopupDisplay can delete this bubble, so nothing here may touch it
    // after that call.
    stopTimer();
    owner->hidePopupDisplay();
}
