// The audio path allocates nothing and takes no lock.
//
// Allocations: every global operator new and delete of this test program is
// replaced by a counting version. Counting happens only on the thread that has
// armed it, so the test framework and JUCE's own threads do not disturb it.
//
// Locks: the only lock a processor owns is its registrationLock. A thread holds
// it while the other processes blocks in both roles; had processBlock tried to
// enter it, it would wait until the holder lets go, and the test would see the
// blocks unfinished.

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

    void* countedAllocate (std::size_t size, std::size_t alignment = 0)
    {
        if (allocationCountingArmed)
            ++allocationCount;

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

    void countedFree (void* p) noexcept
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

TEST (RealtimeSafety, ProcessBlockNeverWaitsForTheRegistrationLock)
{
    PairRig rig;
    rig.prepare();

    std::promise<void> held, release;
    auto releaseSignal = release.get_future().share();

    std::thread holder ([&]
    {
        const juce::ScopedLock a (rig.before.registrationLock);
        const juce::ScopedLock b (rig.after.registrationLock);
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
