// The estimator's cadence with its real thread: a pass every 2 s of wall-clock
// time, however fast the audio runs, and a change of pair seen at once. Only
// lower bounds and generous upper bounds on time, so that a loaded machine
// cannot make these fail.

#include "ChainPair.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
    using ruvo::test::pumpMessages;

    double now() { return juce::Time::getMillisecondCounterHiRes(); }

    /** Runs the audio at about `speed` times real time (at least one block per
        10 ms step) and watches for the condition; returns the time it was
        first seen, or -1 after limitMs. */
    double whenSeen (ruvo::test::ChainPair& rig, double start, double limitMs, double speed,
                     const std::function<bool()>& condition)
    {
        constexpr int stepMs = 10;

        while (now() - start < limitMs)
        {
            if (condition())
                return now();

            for (int b = 0; b < rig.blocksFor (speed * stepMs / 1000.0); ++b)
                rig.processBlock();

            juce::Thread::sleep (stepMs);
        }

        return condition() ? now() : -1.0;
    }
}

TEST (DelayCadence, ADelayIsAcceptedOnlyAfterTwoFullWaitsHoweverFastTheAudioRuns)
{
    // Taken before the estimator's thread starts, so that the time measured
    // from here is never shorter than the thread's own.
    const auto start = now();
    ruvo::test::ChainPair rig (4, 480, true);
    auto& after = *rig.after;

    // Six seconds of audio at once, then four times faster than real time: a
    // delay found by counting audio would be accepted within the first burst.
    for (int b = 0; b < rig.blocksFor (6.0); ++b)
        rig.processBlock();

    const auto accepted = whenSeen (rig, start, 14000.0, 4.0, [&] { return after.delayCode.load() == 961; });

    // Two passes, each after a full 2 s wait (nothing notified the thread).
    ASSERT_GT (accepted, 0.0) << "not accepted within 14 s, three and a half times the 4 s it should take";
    EXPECT_GE (accepted - start, 3900.0) << "accepted before two 2 s waits could have passed";
    EXPECT_EQ (after.delaySamples.load(), 480);
    EXPECT_TRUE (after.polarityInverted.load());
}

TEST (DelayCadence, APairChangeIsSeenAtOnceAndNotAtTheNextTick)
{
    ruvo::test::ChainPair rig (4, 480, true);
    auto& after = *rig.after;

    for (int b = 0; b < rig.blocksFor (4.0); ++b)
        rig.processBlock();

    // Accept the delay without waiting for the ticks: wake the thread directly.
    for (int i = 0; i < 400 && after.delayCode.load() != 961; ++i)
    {
        after.delayThread.notify();
        pumpMessages (25);
    }

    ASSERT_EQ (after.delayCode.load(), 961);

    // Catch the moment just after a pass: every pass republishes the accepted
    // delay, so a cleared value comes back when one has run. A wake-up left
    // over from above may give one more pass at once; wait until a pass is
    // followed by a quiet spell, so that the thread is in a full 2 s wait.
    bool quiet = false;

    for (int attempt = 0; attempt < 10 && ! quiet; ++attempt)
    {
        after.delaySamples.store (-1);

        if (whenSeen (rig, now(), 10000.0, 0.0, [&] { return after.delaySamples.load() == 480; }) < 0.0)
            break;

        after.delaySamples.store (-1);
        quiet = whenSeen (rig, now(), 150.0, 0.0, [&] { return after.delaySamples.load() == 480; }) < 0.0;
    }

    ASSERT_TRUE (quiet) << "no pass of the running thread was seen";

    // A change of pair: the parameter listener's async update wakes the
    // thread, which publishes delay 0 for the new pair at once, not at its
    // next 2 s tick, about 1.85 s from now.
    const auto changed = now();
    ruvo::test::setParameter (after, kPairId, 5.0f);

    double seen = -1.0;

    while (now() - changed < 5000.0 && seen < 0.0)
    {
        pumpMessages (2);

        if (after.delayCode.load() == 0 && after.delaySamples.load() == 0)
            seen = now();
    }

    ASSERT_GT (seen, 0.0) << "the pair change was never seen";
    EXPECT_LT (seen - changed, 1000.0) << "the pair change waited for the next pass";
    EXPECT_FALSE (after.polarityInverted.load());
}
