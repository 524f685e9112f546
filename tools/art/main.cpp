// velmora-art: draws the editor's images.
//
//   velmora-art OUT_DIR [FONT_DIR]                   writes every image as OUT_DIR/<name>.png
//   velmora-art preview OUT_PNG [SCALE] [FONT_DIR]   the whole panel with its controls, SCALE 1 = 800 x 650
//
// The output is the same byte for byte on every run: resources/images holds
// what it wrote, and a test checks the two still agree.

#include "ArtFonts.h"
#include "EditorArt.h"
#include "PanelPreview.h"
#include "PngFile.h"

#include <juce_events/juce_events.h>

#include <iostream>

namespace
{
    // Exit code 2 means bad arguments, kept apart from 1, which means a failure while drawing or
    // writing.
    int usage()
    {
        std::cerr << "usage: velmora-art OUT_DIR [FONT_DIR]\n"
                     "       velmora-art preview OUT_PNG [SCALE] [FONT_DIR]\n";
        return 2;
    }

    juce::File fileArg (const char* arg)
    {
        // A relative path is taken from the working directory. The argument is decoded as UTF-8.
        return juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (juce::CharPointer_UTF8 (arg)));
    }

    bool loadFonts (ArtFonts& fonts, const juce::File& dir)
    {
        juce::String error;
        if (fonts.load (dir, error))
            return true;

        std::cerr << "velmora-art: " << error << "\n";
        return false;
    }

    int writeAll (const juce::File& dir, const juce::File& fontDir)
    {
        ArtFonts fonts;
        // Fonts are loaded before the directory is created, so a font failure leaves nothing on
        // disk.
        if (! loadFonts (fonts, fontDir))
            return 1;

        if (! dir.createDirectory())
        {
            std::cerr << "velmora-art: cannot create " << dir.getFullPathName() << "\n";
            return 1;
        }

        const EditorArt art (fonts);

        for (auto& spec : EditorArt::specs())
        {
            juce::String error;
            // The first failed image stops the run with 1; files already written stay.
            if (! PngFile::write (art.draw (spec.name), dir.getChildFile (juce::String (spec.name) + ".png"), error))
            {
                std::cerr << "velmora-art: " << error << "\n";
                return 1;
            }
        }

        std::cout << "wrote " << EditorArt::specs().size() << " images to " << dir.getFullPathName() << "\n";
        return 0;
    }

    int preview (const juce::File& out, float scale, const juce::File& fontDir)
    {
        ArtFonts fonts;
        if (! loadFonts (fonts, fontDir))
            return 1;

        // Written as a negated range test, this also rejects NaN. A non-numeric SCALE parses as 0
        // and lands here too.
        if (! (scale > 0.05f && scale <= 8.0f))
            return usage();

        const EditorArt art (fonts);
        // The lambda borrows art, which outlives render. The preview's cache draws each image
        // once.
        const auto image = PanelPreview::render ([&art] (const juce::String& name) { return art.draw (name); }, scale);
        juce::String error;

        if (! PngFile::write (image, out, error))
        {
            std::cerr << "velmora-art: " << error << "\n";
            return 1;
        }

        std::cout << "wrote " << out.getFullPathName() << " (" << image.getWidth() << " x " << image.getHeight() << ")\n";
        return 0;
    }
}

int main (int argc, char** argv)
{
    // JUCE stays initialised for all of main, before any image or font work.
    const juce::ScopedJuceInitialiser_GUI juce;

    // "preview" is checked first, so with two arguments a directory literally named preview is
    // read as preview mode. With one argument, it is still an output directory.
    if (argc >= 3 && juce::String (argv[1]) == "preview" && argc <= 5)
        return preview (fileArg (argv[2]), argc >= 4 ? juce::String (argv[3]).getFloatValue() : 1.0f,
                        argc == 5 ? fileArg (argv[4]) : ArtFonts::defaultDirectory());

    if (argc == 2 || argc == 3)
        return writeAll (fileArg (argv[1]), argc == 3 ? fileArg (argv[2]) : ArtFonts::defaultDirectory());

    return usage();
}
