#pragma once

// What the display tests share: small sample libraries that the store loads
// in milliseconds, blocks run by hand, parameters set as a host sets them,
// and pixel helpers for the display's transparent screens.

#include "GuiTestFixture.h"
#include "KV4AudioProcessorProbe.h"
#include "SampleLibraryLayout.h"
#include "ScratchFolder.h"
#include "TestArchives.h"
#include "VLMDisplay.h"

#include <vector>

namespace display_fixtures
{
    /** A data file with every recording (a few frames each) but those of the skipped slots. */
    inline juce::File writeLibrary (const juce::String& name, std::vector<int> skip = {})
    {
        static const ScratchFolder folder ("velmora-display-test");
        const auto file = folder[name];

        if (! file.existsAsFile())
        {
            test_archives::Entries entries;

            for (int slot = 0; slot < SampleLibraryLayout::numRecordings; ++slot)
                if (std::find (skip.begin(), skip.end(), slot) == skip.end())
                    entries.emplace_back (SampleLibraryLayout::entryName (slot),
                                          test_archives::makeWav (1, 16, [] (int, int i) { return i == 0 ? 0.5f : 0.0f; }));

            const auto bytes = test_archives::dataFileBytes (entries);
            file.replaceWithData (bytes.getData(), bytes.getSize());
        }

        return file;
    }

    inline juce::File missingDataFile()
    {
        return juce::File::getSpecialLocation (juce::File::tempDirectory)
            .getChildFile ("velmora-no-such-folder").getChildFile ("VLMData.bin");
    }

    /** Blocks as a host runs them, without a play head. */
    inline void runBlocks (KV4AudioProcessor& processor, int count = 1, int blockSize = 512)
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;

        for (int i = 0; i < count; ++i)
        {
            buffer.clear();
            midi.clear();
            processor.processBlock (buffer, midi);
        }
    }

    /** Sets a parameter to a value in its own units, as host automation does. */
    inline void setParameter (KV4AudioProcessor& processor, const juce::String& id, float value)
    {
        auto* parameter = KV4AudioProcessorProbe (processor).getParameterState().getParameter (id);
        ASSERT_NE (parameter, nullptr) << id;
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    /** The component as it paints now, on a transparent ground. */
    inline juce::Image grab (juce::Component& c)
    {
        return c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
    }

    inline int alphaAt (const juce::Image& image, int x, int y)
    {
        return image.getPixelAt (x, y).getAlpha();
    }

    /** Runs of drawn pixels along a row: [first, last] columns. */
    inline std::vector<juce::Range<int>> drawnRuns (const juce::Image& image, int row, int minAlpha = 12)
    {
        std::vector<juce::Range<int>> runs;

        for (int x = 0; x < image.getWidth(); ++x)
        {
            if (alphaAt (image, x, row) <= minAlpha)
                continue;

            if (! runs.empty() && runs.back().getEnd() == x)
                runs.back().setEnd (x + 1);
            else
                runs.push_back ({ x, x + 1 });
        }

        return runs;
    }

    inline int countDrawn (const juce::Image& image, int row, juce::Range<int> columns, int minAlpha = 12)
    {
        int n = 0;

        for (int x = columns.getStart(); x < columns.getEnd(); ++x)
            if (alphaAt (image, x, row) > minAlpha)
                ++n;

        return n;
    }

    /** The mode's screen shown alone, fully faded in, with no fade left over. */
    inline bool showsOnly (VLMDisplay& display, DisplayMode mode)
    {
        auto* shown = display.getScreen (mode);
        auto* other = display.getScreen (mode == Loading ? Visualization : Loading);

        return display.getCurrentMode() == mode && shown->isVisible() && shown->getAlpha() == 1.0f
               && ! other->isVisible() && display.getNumChildComponents() == 2;
    }

    /** The display and its glass, at twice the panel's size, as a PNG in build/test/artifacts. */
    inline void writeDisplayGrab (EditorHarness& harness, const juce::String& fileName)
    {
        const auto area = harness.getWindow().getLocalArea (&harness.getPanel(), juce::Rectangle<int> (256, 86, 288, 132));
        const auto image = harness.getWindow().createComponentSnapshot (area, true, 2.0f);

        const auto file = juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                              .getParentDirectory().getParentDirectory()
                              .getChildFile ("artifacts").getChildFile (fileName);
        file.getParentDirectory().createDirectory();
        file.deleteFile();

        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk()) << file.getFullPathName();
        juce::PNGImageFormat().writeImageToStream (image, out);
    }
}
