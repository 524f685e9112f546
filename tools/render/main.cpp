// velmora-render: a headless VST3 host that plays MIDI notes and/or runs the
// transport through a plug-in bundle and writes the output to a WAV file.

#include "PluginHost.h"
#include "WaveformPicture.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <cmath>
#include <iostream>

namespace
{
    // Printed for --help and appended to the errors for an unknown option or a missing --plugin or
    // --out.
    const char* usageText = R"(usage: velmora-render --plugin BUNDLE.vst3 --out FILE.wav [options]

  --rate HZ             sample rate (48000)
  --block N             block size (512)
  --bpm BPM             tempo (120)
  --sig N/D             time signature (4/4)
  --start PPQ           transport position at the start, in quarter notes (0)
  --play                run the transport
  --bars N              run the transport for N bars (implies --play)
  --beats B             render B quarter notes
  --seconds S           render S seconds
  --loop A:B            loop the transport from quarter note A to B
  --note N[:V]@BEAT     note N at velocity V (100) at quarter note BEAT from the
                        start; repeatable
  --midi FILE.mid       play the events of a MIDI file, its beats at --bpm
  --tail S              seconds rendered after the end, transport stopped (1)
  --realtime            tell the plug-in it plays live rather than renders
                        offline (see below)
  --warmup S            wait S seconds of real time after preparing, as a host
                        does between opening a project and playing it (0)
  --bits 16|24|32       WAV bit depth (24)
  --picture FILE.png    also draw the render's waveform into a PNG, with the
                        notes marked
  --quiet               no progress output

The render is offline, as a host's export is: the plug-in is told so (VST3
processMode kOffline) and waits, before its first block, until its sample
library has been decoded (at most 30 s), so every note sounds even when the
render starts the moment the plug-in is loaded. Should the library fail to
load, the render goes on as soon as that is known and its claps are silent.
With --realtime the plug-in never waits: notes played before its library is
decoded (a few tenths of a second after loading) stay silent, as they would
live; --warmup gives it that time.
)";

    // Defaults match the usage text. A length of 0 means it was not given; the render length is
    // the largest of all given lengths.
    struct Options
    {
        juce::File plugin, out, midiFile, picture;
        double rate = 48000.0;
        int block = 512;
        double bpm = 120.0;
        int numerator = 4, denominator = 4;
        double startPpq = 0.0;
        bool play = false;
        double bars = 0.0, beats = 0.0, seconds = 0.0, tail = 1.0, warmup = 0.0;
        bool looping = false;
        double loopStart = 0.0, loopEnd = 0.0;
        int bits = 24;
        bool quiet = false;
        bool realtime = false;

        // beat is in quarter notes from the render's start, not from --start.
        struct Note { int number; int velocity; double beat; };
        std::vector<Note> notes;
    };

    // Never returns, so parse and the checks in main can call it in the middle of an expression
    // and carry on as if it succeeded.
    [[noreturn]] void fail (const juce::String& message)
    {
        std::cerr << "velmora-render: " << message << std::endl;
        std::exit (1);
    }

    // The character check rejects text such as "abc", which getDoubleValue would read as 0. The
    // finiteness check rejects overflowing input such as 1e999.
    double toNumber (const juce::String& text, const char* what)
    {
        const auto t = text.trim();

        if (t.isEmpty() || ! t.containsOnly ("0123456789.-+eE"))
            fail (juce::String ("not a number for ") + what + ": " + text);

        const auto value = t.getDoubleValue();

        if (! std::isfinite (value))
            fail (juce::String ("not a finite number for ") + what + ": " + text);

        return value;
    }

    // Reads the options in any order and checks their ranges only afterwards, so later options do
    // not depend on earlier ones.
    Options parse (const juce::StringArray& args)
    {
        Options o;

        for (int i = 0; i < args.size(); ++i)
        {
            const auto& arg = args[i];

            // Advances i past the consumed value so the loop does not read it as an option; a
            // value-taking option that is last fails.
            auto value = [&] (const char* what)
            {
                if (i + 1 >= args.size())
                    fail (juce::String ("missing value for ") + what);

                return args[++i];
            };

            // Relative paths are resolved against the current working directory.
            if (arg == "--plugin")        o.plugin = juce::File::getCurrentWorkingDirectory().getChildFile (value ("--plugin"));
            else if (arg == "--out")      o.out = juce::File::getCurrentWorkingDirectory().getChildFile (value ("--out"));
            else if (arg == "--picture")  o.picture = juce::File::getCurrentWorkingDirectory().getChildFile (value ("--picture"));
            else if (arg == "--midi")     o.midiFile = juce::File::getCurrentWorkingDirectory().getChildFile (value ("--midi"));
            else if (arg == "--rate")     o.rate = toNumber (value ("--rate"), "--rate");
            else if (arg == "--block")    o.block = (int) toNumber (value ("--block"), "--block");
            else if (arg == "--bpm")      o.bpm = toNumber (value ("--bpm"), "--bpm");
            else if (arg == "--start")    o.startPpq = toNumber (value ("--start"), "--start");
            else if (arg == "--play")     o.play = true;
            else if (arg == "--bars")     { o.bars = toNumber (value ("--bars"), "--bars"); o.play = true; }
            else if (arg == "--beats")    o.beats = toNumber (value ("--beats"), "--beats");
            else if (arg == "--seconds")  o.seconds = toNumber (value ("--seconds"), "--seconds");
            else if (arg == "--tail")     o.tail = toNumber (value ("--tail"), "--tail");
            else if (arg == "--warmup")   o.warmup = toNumber (value ("--warmup"), "--warmup");
            else if (arg == "--bits")     o.bits = (int) toNumber (value ("--bits"), "--bits");
            else if (arg == "--quiet")    o.quiet = true;
            else if (arg == "--realtime") o.realtime = true;
            else if (arg == "--sig")
            {
                // For "3/4" this gives 3 and 4. Without a "/", the part after it is empty, so
                // toNumber fails.
                const auto sig = value ("--sig");
                o.numerator = (int) toNumber (sig.upToFirstOccurrenceOf ("/", false, false), "--sig");
                o.denominator = (int) toNumber (sig.fromFirstOccurrenceOf ("/", false, false), "--sig");
            }
            else if (arg == "--loop")
            {
                // The same split as --sig, on ":"; an ordering of A and B is checked after the
                // loop.
                const auto loop = value ("--loop");
                o.looping = true;
                o.loopStart = toNumber (loop.upToFirstOccurrenceOf (":", false, false), "--loop");
                o.loopEnd = toNumber (loop.fromFirstOccurrenceOf (":", false, false), "--loop");
            }
            else if (arg == "--note")
            {
                // For example, "60:90@2" gives head "60:90", note 60, velocity 90 and beat 2,
                // while "60@1" gets velocity 100.
                const auto spec = value ("--note");
                const auto head = spec.upToFirstOccurrenceOf ("@", false, false);

                if (! spec.contains ("@"))
                    fail ("a note needs a position: N[:V]@BEAT, got " + spec);

                Options::Note note;
                note.number = (int) toNumber (head.upToFirstOccurrenceOf (":", false, false), "--note");
                note.velocity = head.contains (":") ? (int) toNumber (head.fromFirstOccurrenceOf (":", false, false), "--note") : 100;
                note.beat = toNumber (spec.fromFirstOccurrenceOf ("@", false, false), "--note");
                o.notes.push_back (note);
            }
            else if (arg == "--help" || arg == "-h")
            {
                std::cout << usageText;
                std::exit (0);
            }
            else
            {
                fail ("unknown option " + arg + "\n" + usageText);
            }
        }

        // A default File means the option was never given.
        if (o.plugin == juce::File() || o.out == juce::File())
            fail (juce::String ("--plugin and --out are required\n") + usageText);

        if (o.rate < 8000.0 || o.rate > 768000.0)           fail ("--rate must be 8000 to 768000");
        if (o.block < 1 || o.block > 65536)                 fail ("--block must be 1 to 65536");
        // bpm must be above zero because beatsToSamples divides by it.
        if (o.bpm <= 0.0 || o.bpm > 1000.0)                 fail ("--bpm must be above 0 and at most 1000");
        if (o.numerator < 1 || o.denominator < 1)           fail ("--sig must be N/D with N, D at least 1");
        if (o.bars < 0 || o.beats < 0 || o.seconds < 0 || o.tail < 0) fail ("lengths must not be negative");
        if (o.warmup < 0 || o.warmup > 600)                 fail ("--warmup must be 0 to 600 seconds");
        if (o.looping && o.loopEnd <= o.loopStart)          fail ("--loop needs A < B");
        if (o.bits != 16 && o.bits != 24 && o.bits != 32)   fail ("--bits must be 16, 24 or 32");

        for (const auto& n : o.notes)
            if (n.number < 0 || n.number > 127 || n.velocity < 0 || n.velocity > 127 || n.beat < 0)
                fail ("a note needs 0..127, velocity 0..127 and a position of 0 or more");

        return o;
    }

    // Quarter notes at the tempo, rounded to samples. For example, 1 beat at 120 bpm and 48000 Hz
    // is 0.5 s, or 24000 samples.
    juce::int64 beatsToSamples (double beats, const Options& o)
    {
        return (juce::int64) std::llround (beats * 60.0 / o.bpm * o.rate);
    }

    /** The file's channel events at their sample positions. */
    std::vector<PluginHost::TimedMidi> readMidiFile (const Options& o)
    {
        juce::FileInputStream in (o.midiFile);
        juce::MidiFile file;

        if (! in.openedOk() || ! file.readFrom (in))
            fail ("cannot read MIDI file " + o.midiFile.getFullPathName());

        // A positive format is ticks per quarter note. Any other value is a time-code format,
        // whose timestamps are first converted to seconds.
        const auto format = file.getTimeFormat();

        if (format <= 0)
            file.convertTimestampTicksToSeconds();

        std::vector<PluginHost::TimedMidi> events;

        for (int t = 0; t < file.getNumTracks(); ++t)
        {
            const auto* track = file.getTrack (t);

            for (const auto* holder : *track)
            {
                const auto& message = holder->message;

                // Tempo and other meta events are skipped, so tick-based files play at --bpm
                // whatever tempo they contain.
                if (message.isMetaEvent() || message.isSysEx())
                    continue;

                // For example, at 480 ticks per quarter note a timestamp of 960 is 2 beats, which
                // is 48000 samples at 120 bpm and 48000 Hz.
                const auto position = format > 0 ? beatsToSamples (message.getTimeStamp() / format, o)
                                                 : (juce::int64) std::llround (message.getTimeStamp() * o.rate);
                // Events of every track are appended track by track, not sorted by position here.
                events.push_back ({ message, position });
            }
        }

        if (! o.quiet)
            std::cout << "midi file: " << o.midiFile.getFileName() << ", " << events.size() << " events" << std::endl;

        return events;
    }

    /** The render's destination: each chunk goes to the WAV file as it is
        rendered, so memory does not grow with the length; the summary and the
        picture's overview are gathered on the way. */
    class StreamedRender
    {
    public:
        // The Overview needs the final length up front, so the total is computed before this is
        // built.
        StreamedRender (juce::int64 totalSamples, int pictureColumns)
            : overview (totalSamples, pictureColumns) {}

        // Removes any old file, then creates a stereo WAV writer at the given rate and bit depth.
        // Returns false if the stream or the writer cannot be made.
        bool open (const juce::File& file, double rate, int bits)
        {
            file.getParentDirectory().createDirectory();
            file.deleteFile();

            auto stream = std::make_unique<juce::FileOutputStream> (file);

            if (! stream->openedOk())
                return false;

            juce::WavAudioFormat wav;
            writer.reset (wav.createWriterFor (stream.get(), rate, 2, bits, {}, 0));

            if (writer == nullptr)
                return false;

            // If createWriterFor fails, stream still holds the stream and deletes it on return;
            // ownership passes only on success.
            stream.release();   // the writer owns it now
            return true;
        }

        /** The next numSamples of the render (the first two channels are written). */
        bool write (const juce::AudioBuffer<float>& audio, int numSamples)
        {
            // For mono output, jmin (1, channels - 1) picks channel 0 twice, so both WAV channels
            // carry it.
            const float* chans[2] = { audio.getReadPointer (0), audio.getReadPointer (juce::jmin (1, audio.getNumChannels() - 1)) };

            for (int ch = 0; ch < 2; ++ch)
            {
                double sum = 0.0;

                for (int i = 0; i < numSamples; ++i)
                {
                    const float s = chans[ch][i];
                    // Squares are summed into a double per chunk, then added to the running
                    // totals.
                    sum += s * s;
                    peak = std::max (peak, std::abs (s));
                }

                sumOfSquares[ch] += sum;
            }

            count += numSamples;
            overview.add (chans, 2, numSamples);
            // The statistics and overview take the chunk even when the write fails; a closed or
            // never-opened writer reports failure.
            return writer != nullptr && writer->writeFromFloatArrays (chans, 2, numSamples);
        }

        /** Completes the file's header; false when the file is incomplete. */
        bool close()
        {
            if (writer == nullptr)
                return false;

            // Destroying the writer deletes its stream too; close is meant to be the last call
            // before the statistics are read.
            const bool ok = writer->flush();
            writer.reset();
            return ok;
        }

        float getPeak() const noexcept { return peak; }

        // This is the root mean square over both channels. For example, a left RMS of 0.5 and
        // silence on the right give sqrt (0.125), about 0.354.
        float getRms() const noexcept
        {
            if (count <= 0)
                return 0.0f;

            const auto left = (float) std::sqrt (sumOfSquares[0] / (double) count);
            const auto right = (float) std::sqrt (sumOfSquares[1] / (double) count);
            return std::sqrt ((std::pow (left, 2.0f) + std::pow (right, 2.0f)) / 2.0f);
        }

        const WaveformPicture::Overview& getOverview() const noexcept { return overview; }

    private:
        std::unique_ptr<juce::AudioFormatWriter> writer;
        WaveformPicture::Overview overview;
        float peak = 0.0f;
        double sumOfSquares[2] = {};
        juce::int64 count = 0;
    };
}

int main (int argc, char** argv)
{
    // Initialises JUCE, including its message manager, for the whole run, because plug-in hosting
    // needs it.
    juce::ScopedJuceInitialiser_GUI juceInit;

    juce::StringArray args;

    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    const auto o = parse (args);

    // Neither --play nor --loop alone sets a length, so one of these must be given.
    if (o.bars <= 0 && o.beats <= 0 && o.seconds <= 0 && o.notes.empty() && o.midiFile == juce::File())
        fail ("nothing to render: give --bars, --beats, --seconds, --note or --midi");

    std::vector<PluginHost::TimedMidi> fileEvents;

    // The MIDI file is read before the plug-in loads, so a bad file fails without loading it.
    if (o.midiFile != juce::File())
        fileEvents = readMidiFile (o);

    PluginHost host;
    juce::String error;

    if (! host.load (o.plugin, error))
        fail (error);

    const auto& d = host.getDescription();

    if (! o.quiet)
        std::cout << "plug-in:   " << d.name << " " << d.version << " by " << d.manufacturerName
                  << " (" << d.category << ")" << std::endl;

    // The transport is set before prepare, so the first block already sees the tempo, position and
    // loop.
    auto& transport = host.getPlayHead().transport;
    transport.bpm = o.bpm;
    transport.numerator = o.numerator;
    transport.denominator = o.denominator;
    transport.ppq = o.startPpq;
    transport.playing = o.play;
    transport.looping = o.looping;
    transport.loopStart = o.loopStart;
    transport.loopEnd = o.loopEnd;

    // Offline unless --realtime; set before prepare, as the usage text describes for the first
    // block.
    host.setOffline (! o.realtime);
    host.prepare (o.rate, o.block);

    if (o.warmup > 0)
    {
        // A live host's plug-in has had time for its background work (such as
        // loading its samples) before it plays; offline, it waits for that itself.
        if (! o.quiet)
            std::cout << "warm-up:   " << o.warmup << " s" << std::endl;

        juce::Thread::sleep ((int) std::lround (o.warmup * 1000.0));
    }

    juce::int64 length = 0;
    // A bar in quarter notes is 4 N / D. For example, 2 bars of 6/8 are 6 beats, or 144000 samples
    // at 120 bpm and 48000 Hz.
    const double barBeats = 4.0 * o.numerator / o.denominator;
    length = juce::jmax (length, beatsToSamples (o.bars * barBeats, o));
    length = juce::jmax (length, beatsToSamples (o.beats, o));
    length = juce::jmax (length, (juce::int64) std::llround (o.seconds * o.rate));

    for (const auto& n : o.notes)
    {
        const auto at = beatsToSamples (n.beat, o);
        // Each note lasts a quarter of a beat. The length only reaches the note-on's sample, so
        // the note-off may fall in the tail.
        host.addNote (n.number, n.velocity, at, beatsToSamples (0.25, o));
        length = juce::jmax (length, at + 1);
    }

    for (const auto& e : fileEvents)
    {
        host.addMidi (e.message, e.samplePosition);
        length = juce::jmax (length, e.samplePosition + 1);
    }

    // The tail is rendered after the length with the transport stopped, as the usage text
    // describes.
    const auto tail = (juce::int64) std::llround (o.tail * o.rate);
    const auto total = length + tail;

    // Checked in samples at the chosen rate, before the output file is created.
    if ((double) total > 3600.0 * o.rate)
    {
        std::cerr << "velmora-render: renders are limited to one hour" << std::endl;
        return 1;
    }

    if (! o.quiet)
        std::cout << "rendering: " << juce::String ((double) total / o.rate, 2) << " s at " << o.rate << " Hz, "
                  << o.block << "-sample blocks, " << o.bpm << " bpm " << o.numerator << "/" << o.denominator
                  << (o.play ? ", transport running" : ", transport stopped")
                  << (o.looping ? ", looping" : "") << ", " << o.notes.size() << " notes"
                  << (o.realtime ? ", real-time" : ", offline") << std::endl;

    // Progress is printed only for renders longer than 10 s, once per tenth.
    const bool longRender = (double) total > 10.0 * o.rate;
    int lastTenth = -1;

    auto progress = [&] (juce::int64 done, juce::int64)
    {
        // Gives 0 to 10; renderSpan only calls this with total above zero.
        const auto tenth = (int) (done * 10 / total);

        if (! o.quiet && longRender && tenth != lastTenth)
        {
            lastTenth = tenth;
            std::cerr << "  " << tenth * 10 << " %" << std::endl;
        }
    };

    // The picture's columns use the default width, which matches the default width later passed to
    // draw.
    StreamedRender output (total, WaveformPicture::waveColumns());

    if (! output.open (o.out, o.rate, o.bits))
    {
        std::cerr << "velmora-render: cannot write " << o.out.getFullPathName() << std::endl;
        return 1;
    }

    // Rendered in chunks of whole blocks; each span's blocks start at its own
    // beginning, as with one render call per span.
    const int chunkBlocks = juce::jmax (1, 16384 / o.block);
    // At least two channels so the writer always has a left and right, and enough for every
    // plug-in input and output.
    juce::AudioBuffer<float> chunk (juce::jmax (2, host.getPlugin().getTotalNumOutputChannels(),
                                                host.getPlugin().getTotalNumInputChannels()),
                                    chunkBlocks * o.block);
    juce::int64 rendered = 0;

    auto renderSpan = [&] (juce::int64 spanLength)
    {
        for (juce::int64 done = 0; done < spanLength;)
        {
            int filled = 0;

            for (int b = 0; b < chunkBlocks && done < spanLength; ++b)
            {
                // The last block of a span may be shorter than --block.
                const int n = (int) juce::jmin ((juce::int64) o.block, spanLength - done);
                // Renders n samples into the chunk starting at offset filled.
                host.renderBlock (chunk, filled, n);
                filled += n;
                done += n;
                rendered += n;
                progress (rendered, total);
            }

            // Only the filled part is written; a write failure stops the span at once.
            if (! output.write (chunk, filled))
                return false;
        }

        return true;
    };

    // The first span runs with the transport as set from the options; the tail then runs with it
    // stopped. Each span refills the chunk from its start.
    bool written = renderSpan (length);

    if (written && tail > 0)
    {
        transport.playing = false;
        written = renderSpan (tail);
    }

    // The plug-in is released before the file is closed, and close runs even after a failed write,
    // so the writer is always finished.
    host.release();
    written = output.close() && written;

    if (! written)
    {
        // A partial or failed file is removed so nothing truncated is left at --out.
        o.out.deleteFile();
        std::cerr << "velmora-render: cannot write " << o.out.getFullPathName() << std::endl;
        return 1;
    }

    const auto peak = output.getPeak();
    const auto rms = output.getRms();

    if (! o.quiet)
    {
        std::cout << "peak:      " << juce::String (juce::Decibels::gainToDecibels (peak, -200.0f), 1) << " dBFS" << std::endl;
        std::cout << "rms:       " << juce::String (juce::Decibels::gainToDecibels (rms, -200.0f), 1) << " dBFS" << std::endl;
        // The number of events the plug-in sent out during the render, from the host's collected
        // MIDI output.
        std::cout << "midi out:  " << host.getMidiOutput().size() << " events" << std::endl;
        std::cout << "wrote:     " << o.out.getFullPathName() << std::endl;
    }

    if (o.picture != juce::File())
    {
        // Octave numbering puts note 60 at C4: 60 % 12 is 0, giving "C", and 60 / 12 - 1 is 4.
        static const char* const noteNames[] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
        std::vector<WaveformPicture::Marker> markers;

        for (const auto& n : o.notes)
            markers.push_back ({ (double) beatsToSamples (n.beat, o) / o.rate,
                                 juce::String (noteNames[n.number % 12]) + juce::String (n.number / 12 - 1) });

        const auto caption = d.name + " " + d.version + ": " + o.out.getFileName() + ", "
                             + juce::String ((double) total / o.rate, 2) + " s at " + juce::String ((int) o.rate) + " Hz, "
                             + juce::String (o.bpm, 0) + " bpm" + (o.play ? ", transport running" : "")
                             + ", peak " + juce::String (juce::Decibels::gainToDecibels (peak, -200.0f), 1) + " dBFS";

        // Uses draw's default size, whose width matches the column count chosen when output was
        // built.
        if (! WaveformPicture::writePng (WaveformPicture::draw (output.getOverview(), o.rate, caption, markers), o.picture))
        {
            std::cerr << "velmora-render: cannot write " << o.picture.getFullPathName() << std::endl;
            return 1;
        }

        if (! o.quiet)
            std::cout << "picture:   " << o.picture.getFullPathName() << std::endl;
    }

    return 0;
}
