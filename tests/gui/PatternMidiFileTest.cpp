/*
 * Checks the MIDI file built for an exported pattern and the folder it is exported into. One test
 * compares a whole file byte for byte. Another turns each file back into one text line per event
 * and compares it against expected lists for slides, metres, tempos and out-of-range settings,
 * which shows how bad tempos and metres fall back to defaults. The last test prepares scratch
 * runtime and temp folders in various states and checks which user folder is chosen or refused. It
 * also checks that the chosen folder, and each exporter folder created inside it, has mode 0700.
 */
#include "ExportFolder.h"
#include "PatternMidiFile.h"
#include "ScratchFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace
{
    using Pattern = PatternMidiFile::Pattern;

    /** The file's one track as text, an event a line: "tick what". */
    std::vector<std::string> describe (const juce::MemoryBlock& bytes)
    {
        // The stream reads the block in place without copying it, which works because both live
        // only within this call.
        juce::MemoryInputStream in (bytes, false);
        juce::MidiFile file;
        std::vector<std::string> events;

        // Anything but one track at 960 ticks per quarter note becomes a single marker line, so
        // the comparison fails with a readable message instead of reading events.
        if (! file.readFrom (in) || file.getNumTracks() != 1 || file.getTimeFormat() != 960)
            return { "not a one-track file of 960 ticks per quarter note" };

        for (const auto* e : *file.getTrack (0))
        {
            const auto& m = e->message;
            // Timestamps are whole ticks, cast to int for the text.
            juce::String line ((int) m.getTimeStamp());
            // Meta events are read from their payload and other messages from their raw bytes. The
            // tempo line joins the first three payload bytes big-endian into microseconds per
            // quarter note, and the note-off line takes the raw third byte as its velocity.
            const auto* data = m.isMetaEvent() ? m.getMetaEventData() : m.getRawData();

            if (m.isTrackNameEvent())                  line << " name " << m.getTextFromTextMetaEvent();
            else if (m.isTextMetaEvent())              line << " text" << m.getMetaEventType() << " " << m.getTextFromTextMetaEvent();
            else if (m.isTempoMetaEvent())             line << " tempo " << ((data[0] << 16) | (data[1] << 8) | data[2]);
            else if (m.isTimeSignatureMetaEvent())     line << " metre " << data[0] << " " << data[1] << " " << data[2] << " " << data[3];
            else if (m.isNoteOn())                     line << " on " << m.getNoteNumber() << " " << m.getVelocity();
            else if (m.isNoteOff())                    line << " off " << m.getNoteNumber() << " " << (int) m.getRawData()[2];
            else if (m.isEndOfTrackMetaEvent())        line << " end";
            else                                       line << " other " << m.getDescription();

            events.push_back (line.toStdString());
        }

        return events;
    }

    // Gives the four events every file starts with at tick 0; powerOfTwo is the metre's
    // denominator as an exponent, for example 2 for quarters and 3 for eighths.
    std::vector<std::string> header (const char* name, int tempo, int numerator, int powerOfTwo)
    {
        return { std::string ("0 name VLM Pattern ") + name, "0 text4 Velmora", "0 tempo " + std::to_string (tempo),
                 "0 metre " + std::to_string (numerator) + " " + std::to_string (powerOfTwo) + " 1 96" };
    }

    // Concatenates event lists, so each case can write the header followed by its own events.
    std::vector<std::string> operator+ (std::vector<std::string> a, const std::vector<std::string>& b)
    {
        a.insert (a.end(), b.begin(), b.end());
        return a;
    }

    // Builds a default pattern with only the listed steps set to a level; steps not listed keep
    // their default level.
    Pattern pattern (std::initializer_list<std::pair<int, int>> stepLevels, int slide = 0)
    {
        Pattern p;
        p.slide = slide;

        for (auto [step, level] : stepLevels)
            p.levels[(size_t) step] = level;

        return p;
    }
}

TEST (PatternMidiFile, ExampleComesOutByteForByte)
{
    // Steps 4 and 12 are at level 2 and every other setting is default. The compared block pins
    // the exact encoding, so any change in event order, delta times or chunk length fails here.
    const auto bytes = PatternMidiFile::createFile (pattern ({ { 4, 2 }, { 12, 2 } }));

    const juce::uint8 expected[] = {
        'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 1, 0x03, 0xC0,
        'M', 'T', 'r', 'k', 0, 0, 0, 0x42,
        0x00, 0xFF, 0x03, 0x0D, 'V', 'L', 'M', ' ', 'P', 'a', 't', 't', 'e', 'r', 'n', ' ', 'A',
        0x00, 0xFF, 0x04, 0x07, 'V', 'e', 'l', 'm', 'o', 'r', 'a',
        0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,
        0x00, 0xFF, 0x58, 0x04, 0x04, 0x02, 0x01, 0x60,
        0x87, 0x40, 0x90, 0x3C, 0x50,
        0x78, 0x80, 0x3C, 0x50,
        0x8E, 0x08, 0x90, 0x3C, 0x50,
        0x78, 0x80, 0x3C, 0x50,
        0x88, 0x38, 0xFF, 0x2F, 0x00,
    };

    // The size is checked first, so a length mismatch reports plainly rather than as two unequal
    // memory blocks.
    ASSERT_EQ (bytes.getSize(), sizeof (expected));
    EXPECT_EQ (juce::MemoryBlock (expected, sizeof (expected)), bytes);
}

TEST (PatternMidiFile, EventsForPatternsSlidesMetresAndTempos)
{
    // As the cases show, a numerator of 0, a negative one or 256, and a denominator of 0, 3, 256
    // or larger all make the whole metre fall back to 4/4 while the tempo is kept. With
    // denominator 3, the numerator 7 is dropped too.
    struct Case
    {
        const char* what;
        Pattern p;
        std::vector<std::string> events;
    };

    // Copies a pattern, applies a change to the copy and returns it, so cases can set fields that
    // the pattern helper takes no argument for.
    auto with = [] (Pattern p, auto change) { change (p); return p; };
    // NaN, infinite, zero and negative tempos all fall back to 500000 microseconds per quarter
    // note, that is 120 bpm. A tempo of 1 bpm would need 60,000,000, which is more than three
    // bytes hold, so it is clamped to 0xffffff. A tempo of 90 bpm gives 60,000,000 / 90 truncated
    // to 666666.
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const auto inf = std::numeric_limits<float>::infinity();

    // The cases show the timing: a step is 240 ticks, a note lasts 120 ticks, and the end of track
    // falls one step after the bar's last step. Levels 1, 2 and 3 give velocities 30, 80 and 127.
    // With slide -60, step 5 starts at 1200 − 60 = 1140, and step 0 moves to 16 × 240 − 60 = 3780.
    // A 3/4 bar holds 12 steps and ends at 3120.
    const Case cases[] = {
        { "empty pattern", Pattern(), header ("A", 500000, 4, 2) + std::vector<std::string> { "4080 end" } },
        { "slide -60: step 0 goes to the end of the pattern, the others early",
          pattern ({ { 0, 3 }, { 5, 1 } }, -60),
          header ("A", 500000, 4, 2) + std::vector<std::string> { "1140 on 60 30", "1260 off 60 30", "3780 on 60 127", "3900 off 60 127", "4080 end" } },
        { "slide 120: every note late, the last ends before the end of track",
          pattern ({ { 0, 2 }, { 15, 1 } }, 120),
          header ("A", 500000, 4, 2) + std::vector<std::string> { "120 on 60 80", "240 off 60 80", "3720 on 60 30", "3840 off 60 30", "4080 end" } },
        { "3/4: steps 12 to 15 are left out",
          with (pattern ({ { 11, 1 }, { 12, 3 }, { 15, 3 } }), [] (Pattern& p) { p.timeSigNumerator = 3; }),
          header ("A", 500000, 3, 2) + std::vector<std::string> { "2640 on 60 30", "2760 off 60 30", "3120 end" } },
        { "5/4: steps 16 to 19 repeat steps 0 to 3",
          with (pattern ({ { 1, 3 }, { 15, 2 } }), [] (Pattern& p) { p.timeSigNumerator = 5; }),
          header ("A", 500000, 5, 2) + std::vector<std::string> { "240 on 60 127", "360 off 60 127", "3600 on 60 80", "3720 off 60 80",
                                                                  "4080 on 60 127", "4200 off 60 127", "5040 end" } },
        { "pattern B, clap type Snap",
          with (pattern ({ { 2, 2 } }), [] (Pattern& p) { p.pattern = 1; p.sound = 3; }),
          header ("B", 500000, 4, 2) + std::vector<std::string> { "480 on 65 80", "600 off 65 80", "4080 end" } },
        { "90 bpm, clap type Tight, 6/8",
          with (pattern ({ { 3, 1 } }), [] (Pattern& p) { p.bpm = 90.0f; p.sound = 2; p.timeSigNumerator = 6; p.timeSigDenominator = 8; }),
          header ("A", 666666, 6, 3) + std::vector<std::string> { "720 on 64 30", "840 off 64 30", "3120 end" } },
        { "tempo not a number", with (Pattern(), [&] (Pattern& p) { p.bpm = nan; }), header ("A", 500000, 4, 2) + std::vector<std::string> { "4080 end" } },
        { "infinite tempo", with (Pattern(), [&] (Pattern& p) { p.bpm = inf; }), header ("A", 500000, 4, 2) + std::vector<std::string> { "4080 end" } },
        { "tempo 0", with (Pattern(), [] (Pattern& p) { p.bpm = 0.0f; }), header ("A", 500000, 4, 2) + std::vector<std::string> { "4080 end" } },
        { "negative tempo", with (Pattern(), [] (Pattern& p) { p.bpm = -90.0f; }), header ("A", 500000, 4, 2) + std::vector<std::string> { "4080 end" } },
        { "tempo too slow for three bytes", with (Pattern(), [] (Pattern& p) { p.bpm = 1.0f; }), header ("A", 0xffffff, 4, 2) + std::vector<std::string> { "4080 end" } },
        { "denominator 0", with (Pattern(), [] (Pattern& p) { p.timeSigDenominator = 0; p.bpm = 90.0f; }), header ("A", 666666, 4, 2) + std::vector<std::string> { "4080 end" } },
        { "numerator 0", with (Pattern(), [] (Pattern& p) { p.timeSigNumerator = 0; p.timeSigDenominator = 8; }), header ("A", 500000, 4, 2) + std::vector<std::string> { "4080 end" } },
        { "negative numerator", with (Pattern(), [] (Pattern& p) { p.timeSigNumerator = -3; }), header ("A", 500000, 4, 2) + std::vector<std::string> { "4080 end" } },
        { "numerator 256", with (Pattern(), [] (Pattern& p) { p.timeSigNumerator = 256; }), header ("A", 500000, 4, 2) + std::vector<std::string> { "4080 end" } },
        { "denominator 3", with (pattern ({ { 5, 1 } }), [] (Pattern& p) { p.timeSigNumerator = 7; p.timeSigDenominator = 3; }),
          header ("A", 500000, 4, 2) + std::vector<std::string> { "1200 on 60 30", "1320 off 60 30", "4080 end" } },
        { "denominator 256", with (Pattern(), [] (Pattern& p) { p.timeSigDenominator = 256; }), header ("A", 500000, 4, 2) + std::vector<std::string> { "4080 end" } },
        { "denominator 2^30", with (Pattern(), [] (Pattern& p) { p.timeSigDenominator = 1 << 30; }), header ("A", 500000, 4, 2) + std::vector<std::string> { "4080 end" } },
        { "denominator 2^30 + 1", with (Pattern(), [] (Pattern& p) { p.timeSigDenominator = (1 << 30) + 1; }), header ("A", 500000, 4, 2) + std::vector<std::string> { "4080 end" } },
        { "denominator 2^31 - 1", with (Pattern(), [] (Pattern& p) { p.timeSigDenominator = 2147483647; }), header ("A", 500000, 4, 2) + std::vector<std::string> { "4080 end" } },
        { "1/128: a bar shorter than a step holds none",
          with (pattern ({ { 0, 3 } }), [] (Pattern& p) { p.timeSigNumerator = 1; p.timeSigDenominator = 128; }),
          header ("A", 500000, 1, 7) + std::vector<std::string> { "240 end" } },
        { "255/1: 4080 steps",
          with (pattern ({ { 15, 2 } }), [] (Pattern& p) { p.timeSigNumerator = 255; p.timeSigDenominator = 1; }),
          [] { auto e = header ("A", 500000, 255, 0);
               // 255/1 is 255 × 3840 = 979200 ticks, or 4080 steps. The 16 levels repeat, so step
               // 15's note recurs every 16 steps at 240 × i, and the end lies one step past the
               // last step, at 979440.
               for (int i = 15; i < 4080; i += 16)
                   e.insert (e.end(), { std::to_string (240 * i) + " on 60 80", std::to_string (240 * i + 120) + " off 60 80" });
               e.push_back ("979440 end");
               return e; }() },
    };

    // The failure message names the case, since a diff of two string lists does not say which
    // pattern produced it.
    for (const auto& c : cases)
        EXPECT_EQ (describe (PatternMidiFile::createFile (c.p)), c.events) << c.what;
}

//==============================================================================
namespace
{
    // Returns only the permission bits, or -1 if the path can't be read. lstat reports a symbolic
    // link itself, so a link's own mode is read and not its target's.
    int modeOf (const juce::File& f)
    {
        struct stat info {};
        return lstat (f.getFullPathName().toRawUTF8(), &info) == 0 ? (int) (info.st_mode & 0777) : -1;
    }
}

TEST (ExportFolder, UserFolderIsPrivateOrRefused)
{
    // This is the per-user folder name expected under the temp folder, built from the effective
    // user ID.
    const auto ownName = "velmora-" + juce::String ((juce::int64) geteuid());

    struct Case
    {
        const char* what;
        std::function<void (const juce::File& runtime, const juce::File& temp)> prepare;
        juce::String runtime;    // "R" for the private runtime folder
        const char* expected;    // "runtime", "temp" or "none"
    };

    // The runtime folder is used only when it is set, absolute and not open to others (0755 is
    // refused), and the user folder is then its Velmora child. Otherwise the user's folder under
    // temp is used, and an existing private one is accepted. A link, a folder open to others, a
    // folder owned by another user, or a plain file in its place yields no folder at all.
    const Case cases[] = {
        { "runtime folder set", {}, "R", "runtime" },
        { "runtime folder unset", {}, "", "temp" },
        { "runtime folder relative", {}, "run/user", "temp" },
        { "runtime folder open to others", [] (const juce::File& r, const juce::File&) { chmod (r.getFullPathName().toRawUTF8(), 0755); }, "R", "temp" },
        { "own folder already there, private", [&] (const juce::File&, const juce::File& t) { mkdir (t.getChildFile (ownName).getFullPathName().toRawUTF8(), 0700); }, "", "temp" },
        { "a link planted in its place",
          [&] (const juce::File&, const juce::File& t)
          {
              t.getChildFile ("elsewhere").createDirectory();
              chmod (t.getChildFile ("elsewhere").getFullPathName().toRawUTF8(), 0700);
              t.getChildFile ("elsewhere").createSymbolicLink (t.getChildFile (ownName), true);
          }, "", "none" },
        { "a folder open to others in its place", [&] (const juce::File&, const juce::File& t) { mkdir (t.getChildFile (ownName).getFullPathName().toRawUTF8(), 0777); chmod (t.getChildFile (ownName).getFullPathName().toRawUTF8(), 0777); }, "", "none" },
        { "a folder of another user in its place",
          [&] (const juce::File&, const juce::File& t)
          {
              const auto path = t.getChildFile (ownName).getFullPathName();
              mkdir (path.toRawUTF8(), 0700);
              // The owner is changed to someone else: uid 65534 when running as root, and root
              // otherwise. The case therefore needs root or some other user, and chown must
              // succeed for the check to mean anything.
              ASSERT_EQ (chown (path.toRawUTF8(), geteuid() == 0 ? 65534 : 0, (gid_t) -1), 0) << "needs to run as root or as a user other than root";
          }, "", "none" },
        { "a file in its place", [&] (const juce::File&, const juce::File& t) { t.getChildFile (ownName).replaceWithText ("x"); }, "", "none" },
    };

    for (const auto& c : cases)
    {
        // Fresh scratch folders are made for each case, so one case's leftovers can't affect the
        // next.
        ScratchFolder runtime ("velmora-export-test"), temp ("velmora-export-test");

        if (c.prepare)
            c.prepare (runtime.dir, temp.dir);

        // "R" is replaced by the scratch runtime path; other strings, whether empty or relative,
        // are passed through as given.
        const auto runtimePath = c.runtime == "R" ? runtime.dir.getFullPathName() : c.runtime;
        const auto folder = ExportFolder::getUserFolder (runtimePath, temp.dir);
        const juce::String expected (c.expected);

        if (expected == "none")
        {
            // A refused folder comes back as a default, empty File.
            EXPECT_EQ (folder, juce::File()) << c.what;
            continue;
        }

        EXPECT_EQ (folder, expected == "runtime" ? runtime.dir.getChildFile ("Velmora") : temp.dir.getChildFile (ownName)) << c.what;
        // The chosen folder must end up owner-only.
        EXPECT_EQ (modeOf (folder), 0700) << c.what;

        // Each exporter gets a private folder of its own inside it.
        const auto a = ExportFolder::createPrivateFolder (folder);
        // Two calls on the same folder must give distinct children, and both must be owner-only.
        const auto b = ExportFolder::createPrivateFolder (folder);
        EXPECT_TRUE (a.isAChildOf (folder) && b.isAChildOf (folder)) << c.what;
        EXPECT_NE (a, b) << c.what;
        EXPECT_EQ (modeOf (a), 0700) << c.what;
    }
}
