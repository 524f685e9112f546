#pragma once

#include <juce_core/juce_core.h>

/**
    Numbers as text that read and write the same whatever locale the host set
    for its process. Hosts take the user's locale (GTK hosts call
    setlocale (LC_ALL, "")); the C library's conversions follow it, and
    JUCE's own double-to-text follows the C++ global locale when a host sets
    that too. What the plug-in writes always has a decimal point.
*/
class NumberText
{
public:
    /** The stream's default form (up to six significant digits, as
        juce::String (double) writes it), or a fixed number of decimals (as
        printf's "%.Nf" writes it), in the classic locale. */
    static juce::String write (double x, int decimals = -1);

    /** JUCE's text for a stored value (a var holding it as a double), or,
        when a process locale has made that text something the classic
        locale reads differently, the value with enough digits to read back
        exactly (whole numbers with ".0", as JUCE writes them). */
    static juce::String forStorage (float x);

    /** The whole text, without ASCII blanks around it, as one number in the
        classic locale; false for anything else. */
    static bool readWhole (const juce::String& t, double& result);

private:
    NumberText() = delete;
};
