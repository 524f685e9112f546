/*
 * Writes and reads numbers as text in the classic locale, so text written under any process locale
 * reads back the same; forStorage relies on readWhole to test whether JUCE's own text reads back.
 */
#include "NumberText.h"

#include <cmath>
#include <iomanip>
#include <limits>
#include <locale>
#include <sstream>

juce::String NumberText::write (double x, int decimals)
{
    std::ostringstream out;
    out.imbue (std::locale::classic());

    if (decimals >= 0)
        out << std::fixed << std::setprecision (decimals);

    out << x;
    return juce::String (out.str());
}

juce::String NumberText::forStorage (float x)
{
    const auto text = juce::var ((double) x).toString();
    double back = 0.0;

    // JUCE's text is kept when it reads back to the very same float; infinities and NaN keep it
    // too, as no digit form would read back.
    if (! std::isfinite (x) || (readWhole (text, back) && (float) back == x))
        return text;

    std::ostringstream out;
    out.imbue (std::locale::classic());
    // max_digits10 significant digits let any finite float read back exactly; 3.0f prints as "3",
    // which becomes "3.0".
    out << std::setprecision (std::numeric_limits<float>::max_digits10) << x;
    const juce::String digits (out.str());

    // A whole number keeps JUCE's ".0".
    return digits.containsAnyOf (".e") ? digits : digits + ".0";
}

bool NumberText::readWhole (const juce::String& t, double& result)
{
    const auto text = t.trimCharactersAtStart (" \t\r\n").trimCharactersAtEnd (" \t\r\n");
    const auto start = text.getCharPointer();

    // The reading skips blanks by the locale's character classes: the
    // classic locale knows no blanks beyond ASCII.
    if (text.isEmpty() || *start >= 0x80)
        return false;

    auto end = start;
    result = juce::CharacterFunctions::readDoubleValue (end);
    // Succeeds only if some characters were read and none are left: "1.5x" fails.
    return end != start && end.isEmpty();
}
