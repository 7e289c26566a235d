// The audio path allocates nothing and takes no lock.
//
// Allocations: every global operator new and delete of this test program is
// replaced by a counting version. Counting happens only on the thread that has
// armed it, so the test framework and JUCE's own threads do not disturb it.
//
// Locks: a processor owns its registrationLock, and the registry has one
// process-wide lock (creating the registry, a slot's first rings). A thread holds
// all of them while the other processes blocks in both roles; had processBlock
// tried to enter one, it would wait until the holder lets go, and the test would
// see the blocks unfinished.

#include "DelayTestSignals.h"
#include "PairRig.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <new>
#include <thread>

namespace
{
    thread_local bool allocationCountingArmed = false;
    thread_local long allocationCount = 0;

    // Set by a test: this thread's allocations of at least failingSize bytes fail
    // once largeAllocationsToAllow of them have succeeded.
    thread_local std::size_t failingSize = 0;
    thread_local int largeAllocationsToAllow = 0;

    void* countedAllocate (std::size_t size, std::size_t alignment = 0)
    {
        if (allocationCountingArmed)
            ++allocationCount;

        if (failingSize != 0 && size >= failingSize && largeAllocationsToAllow-- <= 0)
            return nullptr;

        if (size == 0)
            size = 1;

        void* p = nullptr;

        if (alignment > alignof (std::max_align_t))
        {
            if (::posix_memalign (&p, alignment, size) != 0)
                p = nullptr;
        }
        else
        {
            p = std::malloc (size);
        }

        return p;
    }

    // Kept out of line: inlined into a replaced operator delete, the compiler
    // would see free() applied to what operator new returned and object.
    [[gnu::noinline]] void countedFree (void* p) noexcept
    {
        if (p != nullptr && allocationCountingArmed)
            ++allocationCount;

        std::free (p);
    }

    struct ScopedAllocationCounter
    {
        ScopedAllocationCounter()  { allocationCount = 0; allocationCountingArmed = true; }
        ~ScopedAllocationCounter() { allocationCountingArmed = false; }
        long count() const         { return allocationCount; }
    };

    struct ScopedFailingAllocations
    {
        ScopedFailingAllocations (std::size_t size, int allowed) { failingSize = size; largeAllocationsToAllow = allowed; }
        ~ScopedFailingAllocations()                               { failingSize = 0; }
    };
}

void* operator new (std::size_t n)                                               { if (auto* p = countedAllocate (n)) return p; throw std::bad_alloc(); }
void* operator new[] (std::size_t n)                                             { if (auto* p = countedAllocate (n)) return p; throw std::bad_alloc(); }
void* operator new (std::size_t n, const std::nothrow_t&) noexcept               { return countedAllocate (n); }
void* operator new[] (std::size_t n, const std::nothrow_t&) noexcept             { return countedAllocate (n); }
void* operator new (std::size_t n, std::align_val_t a)                           { if (auto* p = countedAllocate (n, (std::size_t) a)) return p; throw std::bad_alloc(); }
void* operator new[] (std::size_t n, std::align_val_t a)                         { if (auto* p = countedAllocate (n, (std::size_t) a)) return p; throw std::bad_alloc(); }
void* operator new (std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept   { return countedAllocate (n, (std::size_t) a); }
void* operator new[] (std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept { return countedAllocate (n, (std::size_t) a); }

void operator delete (void* p) noexcept                                          { countedFree (p); }
void operator delete[] (void* p) noexcept                                        { countedFree (p); }
void operator delete (void* p, std::size_t) noexcept                             { countedFree (p); }
void operator delete[] (void* p, std::size_t) noexcept                           { countedFree (p); }
void operator delete (void* p, const std::nothrow_t&) noexcept                   { countedFree (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept                 { countedFree (p); }
void operator delete (void* p, std::align_val_t) noexcept                        { countedFree (p); }
void operator delete[] (void* p, std::align_val_t) noexcept                      { countedFree (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept           { countedFree (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept         { countedFree (p); }
void operator delete (void* p, std::align_val_t, const std::nothrow_t&) noexcept   { countedFree (p); }
void operator delete[] (void* p, std::align_val_t, const std::nothrow_t&) noexcept { countedFree (p); }

using ruvotest::PairRig;
using ruvotest::setParam;

namespace
{
    // Buffers are made before counting starts: only the processors' work is counted.
    struct Blocks
    {
        explicit Blocks (int channels, int length) : before (channels, length), after (channels, length)
        {
            juce::Random random (7);
            for (auto* b : { &before, &after })
                for (int ch = 0; ch < channels; ++ch)
                    for (int i = 0; i < length; ++i)
                        b->setSample (ch, i, random.nextFloat() * 0.2f - 0.1f);
        }

        juce::AudioBuffer<float> before, after;
        juce::MidiBuffer midi;
    };
}

TEST (RealtimeSafety, CountingOperatorNewSeesAllocations)
{
    ScopedAllocationCounter counter;
    auto* p = new int (3);
    delete p;
    std::vector<float> v (100);
    EXPECT_GE (counter.count(), 3);
}

TEST (RealtimeSafety, ProcessBlockAllocatesNothingInEitherRoleOrAnyListening)
{
    PairRig rig;
    rig.chain.delay = 480;
    setParam (rig.after, kDelayMsId, 10.0f);
    rig.prepare (256);   // host blocks of 480 are cut into sub-blocks
    rig.runSeconds (1.0);

    // A running measurement, and every request the editor can raise.
    setParam (rig.after, kModeId, 1.0f);
    rig.after.measuring.store (true);

    for (const bool offline : { false, true })
    {
        rig.after.setNonRealtime (offline);

        for (const float listen : { 0.0f, 1.0f, 2.0f, 0.0f })
        {
            setParam (rig.after, kListenId, listen);
            rig.after.resetMeasureRequest.store (true);
            rig.after.resetAllRequest.store (true);
            rig.after.stopMeasureRequest.store (true);
            rig.after.applyFixedRequest.store (true);
            rig.before.beforePeakResetRequest.store (true);
            rig.after.delayCode.store (rig.after.delayCode.load() == 960 ? 962 : 960);   // a delay crossfade

            Blocks blocks (2, 480);
            long allocations = 0;

            {
                ScopedAllocationCounter counter;

                for (int i = 0; i < 150; ++i)   // 1.5 s: publications and history points included
                {
                    rig.before.processBlock (blocks.before, blocks.midi);
                    rig.after.processBlock (blocks.after, blocks.midi);
                }

                // Stalled BEFORE: unlinked blocks.
                for (int i = 0; i < 60; ++i)
                    rig.after.processBlock (blocks.after, blocks.midi);

                allocations = counter.count();
            }

            EXPECT_EQ (allocations, 0) << "listen " << listen << (offline ? " offline" : "");
        }
    }

    EXPECT_GT (rig.after.historyCount.load(), 0);
}

TEST (RealtimeSafety, DelayAnalysisPassesAllocateNothing)
{
    // What AFTER's rings may hold: a bright loop through 481 samples (its
    // repetitions on both sides are verified, then the accepted delay), noise
    // with AFTER ahead of BEFORE, and two unrelated signals (every proposal is
    // looked at and nothing is found).
    constexpr int64_t length = 4 * 48000;
    const auto loop = ruvo::test::highPassed (ruvo::test::burstLoop ((int) length, 48000.0, 8001, 1400, 0.0, 4), 48000.0, 6000.0);
    const auto noise = ruvo::test::whiteNoise ((int) length, -20.0, 5);
    const auto unrelated = ruvo::test::whiteNoise ((int) length, -20.0, 6);

    auto at = [] (const ruvo::test::Signal& x, int64_t i) { return i >= 0 && i < length ? x[static_cast<size_t> (i)] : 0.0f; };

    for (const int kind : { 0, 1, 2 })
    {
        RuvoAudioProcessor p;
        setParam (p, kRoleId, 1.0f);
        p.prepareToPlay (48000.0, 512);
        p.delayThread.stopThread (4000);

        const auto mask = static_cast<int64_t> (p.analysisBefore.size()) - 1;

        for (int64_t t = 0; t < length; ++t)
        {
            const auto index = static_cast<size_t> (t & mask);
            p.analysisBefore[index] = kind == 0 ? at (loop, t) : at (noise, t);
            p.analysisAfter[index] = kind == 0 ? at (loop, t - 481) : kind == 1 ? at (noise, t + 4801) : at (unrelated, t);
        }

        p.analysisWritePos.store (length);
        p.delayThread.analyseOnce();   // the first pass after the preparation reads the pair
        long allocations = 0;

        {
            ScopedAllocationCounter counter;

            for (int i = 0; i < 3; ++i)
                p.delayThread.analyseOnce();

            allocations = counter.count();
        }

        EXPECT_EQ (allocations, 0) << "programme " << kind;
        EXPECT_EQ (p.delaySamples.load(), kind == 0 ? 481 : 0) << "programme " << kind;
        EXPECT_EQ (p.orderWarning.load(), kind == 1) << "programme " << kind;
    }
}

TEST (RealtimeSafety, MonoBlocksAllocateNothing)
{
    PairRig rig (48000.0, 480, 1);
    rig.prepare();
    rig.runSeconds (0.5);

    Blocks blocks (1, 480);
    ScopedAllocationCounter counter;

    for (int i = 0; i < 50; ++i)
    {
        rig.before.processBlock (blocks.before, blocks.midi);
        rig.after.processBlock (blocks.after, blocks.midi);
    }

    EXPECT_EQ (counter.count(), 0);
}

TEST (RealtimeSafety, ProcessBlockNeverWaitsForARegistrationLock)
{
    PairRig rig;
    rig.prepare();

    std::promise<void> held, release;
    auto releaseSignal = release.get_future().share();

    std::thread holder ([&]
    {
        const juce::ScopedLock a (rig.before.registrationLock);
        const juce::ScopedLock b (rig.after.registrationLock);
        const juce::SpinLock::ScopedLockType c (kv::Registry::processLock());
        held.set_value();
        releaseSignal.wait();
    });

    held.get_future().wait();

    auto processing = std::async (std::launch::async, [&rig]
    {
        for (int i = 0; i < 100; ++i)
            rig.cycle();
    });

    // Generous: this is not a speed check. A processBlock that entered the lock
    // would still be waiting when the holder lets go.
    const auto finishedWhileHeld = processing.wait_for (std::chrono::seconds (60)) == std::future_status::ready;

    release.set_value();
    holder.join();
    processing.wait();

    EXPECT_TRUE (finishedWhileHeld);
    EXPECT_EQ (rig.after.linkState.load(), LinkState::linked);
}

//==============================================================================
// A slot's first claim allocates its two rings (2 MiB each; nothing else in a
// preparation at 48 kHz is that large). When that fails, the failure reaches the
// caller, the slot stays unallocated, the registry's process-wide lock is free
// again and the processor is not registered; the next claim allocates anew.
TEST (RealtimeSafety, FailedRingAllocationLeavesTheSlotUnallocatedAndTheLockFree)
{
    for (const int allowed : { 0, 1 })   // the left ring fails, or the right one once the left exists
    {
        RuvoAudioProcessor p;
        setParam (p, kRoleId, 0.0f);
        setParam (p, kPairId, 8.0f);
        auto& slot = p.registry->slots[7];
        ASSERT_FALSE (slot.allocated.load()) << "the registry is not fresh";

        {
            const ScopedFailingAllocations failing (kv::kRingSize * sizeof (float), allowed);
            EXPECT_THROW (p.prepareToPlay (48000.0, 512), std::bad_alloc) << allowed;
        }

        EXPECT_FALSE (slot.allocated.load()) << allowed;
        EXPECT_EQ (slot.count.load(), 0) << allowed;
        EXPECT_EQ (slot.generation.load(), 0) << allowed;
        EXPECT_EQ (p.publishedPairIndex.load(), -1) << allowed;

        auto& lock = kv::Registry::processLock();
        ASSERT_TRUE (lock.tryEnter()) << allowed;
        lock.exit();

        p.updateRegistration (false);

        EXPECT_TRUE (slot.allocated.load()) << allowed;
        EXPECT_EQ (slot.left.size(), (size_t) kv::kRingSize) << allowed;
        EXPECT_EQ (slot.right.size(), (size_t) kv::kRingSize) << allowed;
        EXPECT_EQ (slot.count.load(), 1) << allowed;
        EXPECT_EQ (p.publishedPairIndex.load(), 7) << allowed;
    }
}
