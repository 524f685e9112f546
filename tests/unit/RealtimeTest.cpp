/*
 * Checks that the audio stages do no allocating, locking or waiting while they render, and that
 * their filter and compressor states settle without subnormal values once the input falls silent
 * under flush-to-zero. RealtimeGuard is first checked on its own: a guard counts the allocations,
 * frees, locks and waits made by the thread that constructed it, from its construction until it is
 * read. Each StageRig builds one stage on a shared noise source and prepares it. allStages lists
 * factories for the rigs, so each test gets fresh rigs. loudThenSilent drives a rig through loud
 * and then silent blocks and counts subnormal output samples.
 */
#include <gtest/gtest.h>

#include "Envelope.h"
#include "KV4Settings.h"
#include "Panner.h"
#include "ParametricEQ.h"
#include "ProcessTasks.h"
#include "RealtimeGuard.h"
#include "Sample.h"
#include "SimpleComp.h"
#include "StereoSpread.h"
#include "Tilter.h"
#include "TestSignals.h"
#include "Waiting.h"

#include <cmath>
#include <functional>
#include <memory>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <vector>

//==============================================================================
namespace
{
    // Keeps the optimiser from eliding an allocation whose pointer never escapes.
    void escape (const void* p) { asm volatile ("" : : "g" (p) : "memory"); }
}

TEST (RealtimeGuard, CountsAllocationsOfThisThreadOnly)
{
    struct Counts { long allocations, frees; };
    // The guard lives only around the body, so the counts cover the body alone and not the
    // lambda's own setup or the returned struct.
    auto measure = [] (auto&& body)
    {
        RealtimeGuard guard;
        body();
        return Counts { guard.allocations(), guard.frees() };
    };

    auto plain = measure ([]
    {
        auto* p = new int (3);
        auto* a = new double[10];
        escape (p);
        escape (a);
        delete p;
        delete[] a;
    });
    // One allocation each for the int and the array. The next case shows that over-aligned new and
    // nothrow new[] go through counted operators too.
    EXPECT_EQ (plain.allocations, 2);
    EXPECT_EQ (plain.frees, 2);

    auto alignedAndNoThrow = measure ([]
    {
        struct alignas (64) Wide { float x[16]; };
        auto* w = new Wide();
        auto* n = new (std::nothrow) char[5];
        escape (w);
        escape (n);
        delete[] n;
        delete w;
    });
    EXPECT_EQ (alignedAndNoThrow.allocations, 2);
    EXPECT_EQ (alignedAndNoThrow.frees, 2);

    // Deleting a null pointer must not count as a free, even though delete is still called.
    auto nullDelete = measure ([] { int* p = nullptr; escape (&p); delete p; });
    EXPECT_EQ (nullDelete.frees, 0);

    // innerCount starts at -1 so that a read that never happened cannot pass as zero.
    long outerCount = 0, innerCount = -1;
    {
        RealtimeGuard outer;
        std::vector<int> v (100);
        escape (v.data());
        {
            RealtimeGuard inner;
            innerCount = inner.allocations();
        }
        outerCount = outer.allocations();
    }
    // The inner guard is made after the vector allocated and sees nothing. The outer guard sees
    // only the vector's one allocation, so nested guards each count from their own construction.
    EXPECT_EQ (innerCount, 0);
    EXPECT_EQ (outerCount, 1);

    long afterSpawn = 0, afterJoin = 0;
    {
        RealtimeGuard guard;
        std::thread other ([] { std::vector<int> v (1000); escape (v.data()); });
        afterSpawn = guard.allocations(); // the thread object itself allocates here
        other.join();
        afterJoin = guard.allocations();
    }
    // The other thread allocates 1000 ints between the two reads, and the count must not move.
    // Only allocations of the guarding thread are counted.
    EXPECT_EQ (afterJoin, afterSpawn);
}

// With malloc counted, resizing the buffer from 16 to 4096 samples adds one allocation and one
// free. The explicit malloc and free add the second of each, giving 2 and 2.
TEST (RealtimeGuard, CountsJuceBufferAllocations)
{
    if (! RealtimeGuard::countsMalloc())
        GTEST_SKIP() << "malloc is not counted in sanitizer builds";

    juce::AudioBuffer<float> buffer (2, 16);
    long allocations = 0, frees = 0;
    {
        RealtimeGuard guard;
        buffer.setSize (2, 4096);
        void* raw = std::malloc (10);
        escape (raw);
        std::free (raw);
        allocations = guard.allocations();
        frees = guard.frees();
    }
    EXPECT_EQ (allocations, 2);
    EXPECT_EQ (frees, 2);
}

//==============================================================================
namespace
{
    // prepared is the block size every rig is prepared for, and the largest block any test
    // renders.
    const double rate = 48000.0;
    const int prepared = 512;

    // Every stage with its input, prepared, and set to do its full per-sample work.
    struct StageRig
    {
        virtual ~StageRig() = default;
        virtual juce::AudioSource& stage() = 0;
        // Most stages are AudioSources and prepare through prepareToPlay with the shared rate and
        // block size. The rigs that need more override this.
        virtual void prepare() { stage().prepareToPlay (prepared, rate); }
        virtual void render (const juce::AudioSourceChannelInfo& info) { stage().getNextAudioBlock (info); }
        // Holds 96000 samples of noise at level 0.9, which feed each rig's stage.
        BufferSource input { makeNoise (96000, 0.9f) };
    };

    struct SampleRig : StageRig
    {
        SampleRig()
        {
            // Only channel 0 gets the sine. Channel 1 and the last four frames keep the zeros from
            // clear().
            recording.setSize (2, 400000);
            recording.clear();
            for (int i = 0; i < 400000 - 4; ++i)
                recording.setSample (0, i, std::sin (0.01f * (float) i));
            player.setBuffer (&recording);
            // A rate of 96000 / 44100, about 2.177, is not a whole number, so the player steps
            // between samples on every output sample.
            player.setPlaybackRate (96000.0f / 44100.0f);
            player.setGain (0.8f);
            player.start (3);
        }
        juce::AudioSource& stage() override { return player; }
        juce::AudioBuffer<float> recording;
        Sample player;
    };

    struct EnvelopeRig : StageRig
    {
        EnvelopeRig()
        {
            hub.setSampleRate (rate);
            hub.setDecay (0.3f);
            envelope.setSource (&input);
            envelope.setSettings (&hub);
        }
        // The envelope is started only after the base prepare has run prepareToPlay.
        void prepare() override { StageRig::prepare(); envelope.start (10); }
        juce::AudioSource& stage() override { return envelope; }
        KV4Settings hub { nullptr };
        Envelope envelope;
    };

    struct EqRig : StageRig
    {
        EqRig()
        {
            eq.setSource (&input);
            eq.setEnabled (true);
            eq.setGain (6.0f);
        }
        void render (const juce::AudioSourceChannelInfo& info) override
        {
            // blocks counts up from 1, so odd blocks get 1.01 and even blocks 1.02. The value
            // changes on every render, which makes each block take the redesign path.
            eq.setFrequencyMultiplier ((++blocks & 1) != 0 ? 1.01f : 1.02f); // a redesign every block
            eq.getNextAudioBlock (info);
        }
        int blocks = 0;
        juce::AudioSource& stage() override { return eq; }
        ParametricEQ eq;
    };

    struct SpreadRig : StageRig
    {
        SpreadRig() { spread.setSource (&input); spread.setWidth (0.4f); }
        juce::AudioSource& stage() override { return spread; }
        StereoSpread spread;
    };

    struct PannerRig : StageRig
    {
        PannerRig() { panner.setSource (&input); panner.setPan (0.3f); }
        juce::AudioSource& stage() override { return panner; }
        Panner panner;
    };

    struct TilterRig : StageRig
    {
        // allStages builds this with -1 and 0.2. The flush-to-zero test also uses -0.2 and 1.
        explicit TilterRig (float t) { tilter.setSource (&input); tilter.setTilt (t); }
        juce::AudioSource& stage() override { return tilter; }
        Tilter tilter;
    };

    // The compressor as the pool runs it: over the frames of a stereo block.
    struct CompressorRig : StageRig
    {
        // These settings stay fixed for every test that uses the rig.
        CompressorRig()
        {
            comp.setAttack (10.0);
            comp.setRelease (40.0);
            comp.setThreshold (-36.0);
            comp.setRatio (1.0 / 15.8);
        }
        // SimpleComp is not an AudioSource, so it gets the sample rate and a reset envelope here
        // instead of prepareToPlay.
        void prepare() override { comp.setSampleRate (rate); comp.resetEnvelope(); }
        void render (const juce::AudioSourceChannelInfo& info) override
        {
            // The noise is written into the block first. The compressor then works in place on
            // each stereo frame, widening each sample to double for process and narrowing it back.
            input.getNextAudioBlock (info);
            float* l = info.buffer->getWritePointer (0, info.startSample);
            float* r = info.buffer->getWritePointer (1, info.startSample);
            for (int i = 0; i < info.numSamples; ++i)
            {
                double left = l[i], right = r[i];
                comp.process (left, right);
                l[i] = (float) left;
                r[i] = (float) right;
            }
        }
        // This only satisfies the interface: prepare and render are both overridden, so the
        // compressor never goes through stage().
        juce::AudioSource& stage() override { return input; }
        chunkware_simple::SimpleComp comp;
    };

    struct NamedRig
    {
        const char* name;
        std::function<std::unique_ptr<StageRig>()> make;
    };

    // Each call returns new factories. Each test calls make() itself, so rigs never carry state
    // from one test into another.
    std::vector<NamedRig> allStages()
    {
        return {
            { "Sample",        [] { return std::make_unique<SampleRig>(); } },
            { "Envelope",      [] { return std::make_unique<EnvelopeRig>(); } },
            { "ParametricEQ",  [] { return std::make_unique<EqRig>(); } },
            { "StereoSpread",  [] { return std::make_unique<SpreadRig>(); } },
            { "Panner",        [] { return std::make_unique<PannerRig>(); } },
            { "Tilter dark",   [] { return std::make_unique<TilterRig> (-1.0f); } },
            { "Tilter thin",   [] { return std::make_unique<TilterRig> (0.2f); } },
            { "SimpleComp",    [] { return std::make_unique<CompressorRig>(); } },
        };
    }
}

// Each stage renders blocks of many lengths at start offsets 0 and 5, and no render may allocate
// or free. The buffer holds 2 × 512 samples, so offset 5 with length 512 still fits (517 ≤ 1024).
TEST (Realtime, NoStageAllocatesForAnyBlockLengthUpToThePreparedOne)
{
    for (const auto& named : allStages())
    {
        SCOPED_TRACE (named.name);
        auto rig = named.make();
        rig->prepare();

        juce::AudioBuffer<float> buffer (2, 2 * prepared);
        buffer.clear();

        for (const int length : { 1, 7, 64, 511, 512, 3, 512, 100 })
        {
            for (const int start : { 0, 5 })
            {
                juce::AudioSourceChannelInfo info (&buffer, start, length);
                // The guard is made after the channel info, so only the render itself is measured.
                RealtimeGuard guard;
                rig->render (info);
                const long allocations = guard.allocations(), frees = guard.frees();
                EXPECT_EQ (allocations, 0) << "block of " << length;
                EXPECT_EQ (frees, 0) << "block of " << length;
            }
        }
    }
}

//==============================================================================
namespace
{
    // There are two overloads because the Biquad states read below are doubles while the Tilter
    // filter values and the outputs are floats.
    bool isSubnormal (float x) { return std::fpclassify (x) == FP_SUBNORMAL; }
    bool isSubnormal (double x) { return std::fpclassify (x) == FP_SUBNORMAL; }

    // Loud input for a while, then silence; returns the number of subnormal output samples.
    int loudThenSilent (StageRig& rig, int loudBlocks, int silentBlocks)
    {
        // The content lasts exactly loudBlocks blocks: for 94 blocks that is 94 × 512 = 48128
        // samples. The remaining blocks render the silence that follows it.
        rig.input.setContent (makeNoise (loudBlocks * prepared, 1.0f));
        juce::AudioBuffer<float> buffer (2, prepared);
        int subnormals = 0;

        // Both channels of every block are scanned, so a single subnormal sample anywhere makes
        // the result nonzero.
        for (int b = 0; b < loudBlocks + silentBlocks; ++b)
        {
            juce::AudioSourceChannelInfo info (&buffer, 0, prepared);
            rig.render (info);

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < prepared; ++i)
                    subnormals += isSubnormal (buffer.getSample (ch, i)) ? 1 : 0;
        }

        return subnormals;
    }
}

TEST (Realtime, FilterStatesComeToRestUnderFlushToZero)
{
    // Flush-to-zero applies for this scope on this thread. The assertion confirms that the mode
    // took effect before any result depends on it.
    juce::ScopedNoDenormals noDenormals;
    ASSERT_TRUE (juce::FloatVectorOperations::areDenormalsDisabled());

    // 10 s of silence after 1 s of full-scale noise.
    const int loud = 94, silent = 940;

    // The presets the engine runs: presence at full, the echo chamber's tone stages.
    struct Preset { float frequency, bandwidth, gainDb; double rate; };
    // Each preset has its own sample rate, so the EQ is prepared directly at that rate below
    // rather than through the rig's prepare.
    const Preset presets[] = {
        { 3150.0f, 5.0f, 12.0f, 48000.0 },
        { 5000.0f, 1.5f, -9.0f, 44100.0 },
        { 640.0f,  1.5f, -6.0f, 44100.0 },
        { 1800.0f, 1.5f,  6.0f, 96000.0 },
    };

    for (const auto& p : presets)
    {
        SCOPED_TRACE (p.frequency);
        EqRig eq;
        eq.eq.setFrequency (p.frequency);
        eq.eq.setBandwidth (p.bandwidth);
        eq.eq.setGain (p.gainDb);
        // prepareToPlay comes after the parameters are set, at the preset's rate.
        eq.eq.prepareToPlay (prepared, p.rate);
        EXPECT_EQ (loudThenSilent (eq, loud, silent), 0);

        // Inputs are exactly 0; the outputs die out to 0 or, where a flushed product leaves a
        // low-order loop, circle just above the smallest normal double: never subnormal.
        for (const Biquad* b : { &eq.eq.getLeft(), &eq.eq.getRight() })
        {
            EXPECT_EQ (b->getX1(), 0.0);
            EXPECT_EQ (b->getX2(), 0.0);

            for (const double state : { b->getY1(), b->getY2() })
            {
                EXPECT_FALSE (isSubnormal (state));
                // 1e-300 bounds the resting value from above. The subnormal check bounds it from
                // below, just over the smallest normal double, about 2.2e-308.
                EXPECT_LT (std::abs (state), 1e-300);
            }
        }
    }

    // The TPT integrators stop moving once their increments flush to zero: the states rest
    // at tiny normal values (about -740 dB), never subnormal.
    for (const float tilt : { -1.0f, -0.2f, 0.2f, 1.0f })
    {
        SCOPED_TRACE (tilt);
        TilterRig t (tilt);
        // The rig's prepare runs at 48000 Hz, unlike the EQ presets above.
        t.prepare();
        EXPECT_EQ (loudThenSilent (t, loud, silent), 0);

        for (const TptFilter* f : { &t.tilter.getLeftFilter(), &t.tilter.getRightFilter() })
        {
            for (const float state : { f->s1, f->s2 })
            {
                EXPECT_FALSE (isSubnormal (state));
                // 1e-30f is the upper bound. The non-subnormal check keeps the value at or above
                // the smallest normal float, about 1.18e-38, unless it is exactly zero.
                EXPECT_LT (std::abs (state), 1e-30f);
            }
        }
    }

    // The remaining stages get only 100 silent blocks, and only their outputs are checked, not
    // their internal states.
    for (const auto& named : allStages())
    {
        SCOPED_TRACE (named.name);
        auto rig = named.make();
        rig->prepare();
        EXPECT_EQ (loudThenSilent (*rig, loud, 100), 0);
    }
}

TEST (Realtime, CompressorReturnsToRestAfterLoudInput)
{
    juce::ScopedNoDenormals noDenormals;
    ASSERT_TRUE (juce::FloatVectorOperations::areDenormalsDisabled());

    CompressorRig rig;
    rig.prepare();
    EXPECT_EQ (loudThenSilent (rig, 94, 940), 0);

    // Rest within rounding of its floor: no gain reduction left, nothing subnormal in the state.
    EXPECT_FALSE (isSubnormal (rig.comp.getEnvelope()));
    // This bounds the envelope only from above, at no more than 1e-35 over 1e-25. A lower value
    // passes too.
    EXPECT_LT (rig.comp.getEnvelope() - 1e-25, 1e-35);

    // 1e-3 is -60 dB, well below the -36 threshold. The frame must therefore come back bit for bit
    // unchanged, showing that no gain reduction is left.
    double l = 1e-3, r = -1e-3; // below the threshold
    rig.comp.process (l, r);
    EXPECT_EQ (l, 1e-3);
    EXPECT_EQ (r, -1e-3);
}

//==============================================================================
TEST (RealtimeGuard, CountsLocksAndWaitsOfThisThreadOnly)
{
    // With locks uncounted in this build, every expectation below would read zero, so the test is
    // skipped.
    if (! RealtimeGuard::countsLocks())
        GTEST_SKIP() << "locks are not counted in sanitizer builds";

    struct Counts { long locks, waits; };
    auto measure = [] (auto&& body)
    {
        RealtimeGuard guard;
        body();
        return Counts { guard.locks(), guard.waits() };
    };

    std::mutex mutex;
    juce::CriticalSection section;
    juce::SpinLock spin;

    // Only the std::mutex and the CriticalSection add to the count of 2. Neither the spin lock nor
    // the successful try_lock is counted as a lock.
    const auto uncontended = measure ([&]
    {
        { std::lock_guard<std::mutex> l (mutex); }
        { const juce::ScopedLock l (section); }
        { const juce::SpinLock::ScopedLockType l (spin); }   // atomic, never yields uncontended
        if (mutex.try_lock()) mutex.unlock();                // a try never waits
    });
    EXPECT_EQ (uncontended.locks, 2);
    EXPECT_EQ (uncontended.waits, 0);

    std::atomic<bool> held { false }, trying { false };
    // This is the test thread's kernel id as text. The holder uses it to look up whether this
    // thread has gone to sleep.
    const juce::String thisThread ((int) gettid());
    // The holder keeps the critical section until the test thread is seen sleeping on it. This
    // makes the measured lock contend instead of depending on timing.
    std::thread holder ([&]
    {
        const juce::ScopedLock l (section);
        held = true;

        // Held until this thread sleeps on it: a loaded machine may not let
        // it try the lock within any fixed time.
        waitUntil ([&] { return trying.load() && taskState (thisThread) == 'S'; });
    });
    // The test spins until the holder owns the lock, and only then sets trying, so the lock
    // measured next must wait.
    while (! held) {}
    trying = true;
    const auto contended = measure ([&] { const juce::ScopedLock l (section); });
    holder.join();
    // A contended lock counts once as a lock and once as a wait.
    EXPECT_EQ (contended.locks, 1);
    EXPECT_EQ (contended.waits, 1);

    std::condition_variable condition;
    // The unique_lock is the one counted lock. wait_for, yield and sleep each count as at least
    // one wait, and wait_for may add more through relocking, hence the lower bound of 3.
    const auto waiting = measure ([&]
    {
        std::unique_lock<std::mutex> l (mutex);
        condition.wait_for (l, std::chrono::milliseconds (1));
        l.unlock();
        std::this_thread::yield();
        juce::Thread::sleep (1);
    });
    EXPECT_EQ (waiting.locks, 1);
    EXPECT_GE (waiting.waits, 3);

    // Another thread's locks are its own.
    const auto other = measure ([&] { std::thread t ([&] { const juce::ScopedLock l (section); }); t.join(); });
    // The new thread's ScopedLock must not show here. At most one lock may come from starting the
    // thread itself.
    EXPECT_LE (other.locks, 1) << "only the thread start's own synchronisation, if any";
}
