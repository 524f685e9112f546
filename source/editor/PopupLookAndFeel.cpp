#include "PopupLookAndFeel.h"

#include "VelmoraFonts.h"

PopupLookAndFeel::PopupLookAndFeel()
    : sans (juce::Typeface::createSystemTypefaceFor (VelmoraFonts::LiberationSansRegular_ttf,
                                                     (size_t) VelmoraFonts::LiberationSansRegular_ttfSize))
{
    setColour (juce::PopupMenu::backgroundColourId,            juce::Colour (0xff222222));
    setColour (juce::PopupMenu::highlightedBackgroundColourId, juce::Colour (0xff111111));
    setColour (juce::PopupMenu::textColourId,                  juce::Colour (0xffb7b7b7));
    setColour (juce::PopupMenu::highlightedTextColourId,       juce::Colour (0xffdcdcdc));
    setColour (juce::BubbleComponent::backgroundColourId,      juce::Colours::lightyellow);
    setColour (juce::BubbleComponent::outlineColourId,         juce::Colours::black);
    setColour (juce::TooltipWindow::textColourId,              juce::Colours::darkgrey);
}

juce::Font PopupLookAndFeel::getPopupMenuFont()
{
    return resolve (juce::Font ("Arial", 15.0f, juce::Font::plain));
}

juce::Typeface::Ptr PopupLookAndFeel::getTypefaceForFont (const juce::Font& font)
{
    const auto& name = font.getTypefaceName();

    if (sans != nullptr && (name == "Helvetica" || name == "Arial"))
        return sans;

    return LookAndFeel_V4::getTypefaceForFont (font);
}

juce::Font PopupLookAndFeel::resolve (const juce::Font& font)
{
    return resolve (*this, font);
}

juce::Font PopupLookAndFeel::resolve (juce::LookAndFeel& lookAndFeel, const juce::Font& font)
{
    // JUCE resolves a font's name through the default look-and-feel only;
    // a font built on the typeface itself keeps it wherever it is drawn.
    // A system fallback for a missing name comes without one: leave those to JUCE.
    if (auto typeface = lookAndFeel.getTypefaceForFont (font))
        if (typeface->getName().isNotEmpty())
            return juce::Font (typeface).withHeight (font.getHeight());

    return font;
}
