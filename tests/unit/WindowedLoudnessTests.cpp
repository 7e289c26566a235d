#include "WindowedLoudness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <vector>

namespace
{
    constexpr double pi = 3.141592653589793238462643383279502884;
    constexpr double infinity = std::numeric_limits<double>::infinity();

    double energyOf (double lufs) { return std::pow (10.0, (lufs + 0.691) / 10.0); }
    double lufsOf (double energy) { return -0.691 + 10.0 * std::log10 (energy); }

    /*  A meter with one-sample blocks and a weighting that passes the signal
        unchanged: a left sample x makes a block of energy exactly x * x. The
        window and gating rules can then be driven block by block with known
        energies. The processor always uses the real filters and 100 ms blocks;
        those are covered by the tests further down.
    */
    std::unique_ptr<WindowedLoudness> transparentMeter (int32_t windowSeconds)
    {
        auto meter = std::make_unique<WindowedLoudness>();
        meter->prepare (10.0);
        EXPECT_EQ (meter->blockLength, 1);
        meter->weighting = {};
        meter->weighting.shelf[0] = 1.0;
        meter->weighting.highPass[0] = 1.0;
        meter->windowSeconds = windowSeconds;
        return meter;
    }

    // Sample whose one-sample block reads `lufs` (or is silent for -inf).
    float blockAt (double lufs)
    {
        return std::isinf (lufs) ? 0.0f : static_cast<float> (std::sqrt (energyOf (lufs)));
    }

    // The samples arrive as floats, so a block's energy, and with it the
    // loudness, carries the float rounding of its amplitude (below 1e-6 LU).
    constexpr double floatRounding = 1e-6;

    void feed (WindowedLoudness& meter, double lufs, int blocks)
    {
        for (int i = 0; i < blocks; ++i)
            EXPECT_TRUE (meter.process (blockAt (lufs), 0.0f));
    }

    /*  The processor's calling order for the pair: both meters take the sample,
        and when a block completes the BEFORE meter's gate is asked first, then
        both results are computed against BEFORE as the reference.
    */
    struct Pair
    {
        WindowedLoudness before, after;

        void prepare (double rate, int32_t windowSeconds)
        {
            before.prepare (rate);
            after.prepare (rate);
            before.windowSeconds = after.windowSeconds = windowSeconds;
        }

        void process (float beforeLeft, float beforeRight, float afterLeft, float afterRight)
        {
            const bool completed = before.process (beforeLeft, beforeRight);
            after.process (afterLeft, afterRight);

            if (completed)
            {
                const double gate = before.gateEnergy();
                before.result = before.gatedLoudness (&before, &after, gate);
                after.result  = after.gatedLoudness (&before, &after, gate);
            }
        }

        double difference() const { return before.result - after.result; }
    };
}

//==============================================================================
TEST (WindowedLoudness, PrepareSetsBlockLengthAndGate)
{
    auto meter = std::make_unique<WindowedLoudness>();
    EXPECT_EQ (meter->windowSeconds, 10);
    EXPECT_EQ (meter->result, -100.0);

    meter->windowSeconds = 30;
    meter->prepare (44100.0);

    EXPECT_EQ (meter->blockLength, 4410);
    EXPECT_EQ (meter->absGate, 1.1724653045822981e-07);
    EXPECT_NEAR (lufsOf (meter->absGate), -70.0, 1e-12);
    EXPECT_EQ (meter->windowSeconds, 30) << "the window length survives a preparation";

    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (meter->weighting.shelf[i], KWeighting::design (44100.0).shelf[i]);
}

TEST (WindowedLoudness, FewerThanFourBlocksGiveNoValue)
{
    auto meter = transparentMeter (10);
    feed (*meter, -20.0, 3);

    EXPECT_EQ (meter->result, -100.0);
    EXPECT_EQ (meter->gateEnergy(), infinity);
    EXPECT_EQ (meter->gatedLoudness (nullptr, nullptr, 0.0), -100.0);

    feed (*meter, -20.0, 1);
    EXPECT_NEAR (meter->result, -20.0, floatRounding);
}

TEST (WindowedLoudness, ProcessReportsCompletedBlocks)
{
    WindowedLoudness meter;
    meter.prepare (48000.0);

    int completed = 0;

    for (int i = 0; i < 3 * 4800 - 1; ++i)
        completed += meter.process (0.1f, 0.1f) ? 1 : 0;

    EXPECT_EQ (completed, 2);
    EXPECT_TRUE (meter.process (0.1f, 0.1f));
    EXPECT_EQ (meter.blockCount, 3);
    EXPECT_EQ (meter.lastBlockEnergy(), meter.blockEnergy[2]);
}

TEST (WindowedLoudness, WindowReachesBackExactlyItsLength)
{
    // A loud block just outside the window must not count; one just inside must.
    struct Case { int32_t seconds; int blocks; };
    const Case cases[] = { { 3, 30 }, { 10, 100 }, { 30, 300 } };

    for (const auto& c : cases)
    {
        auto outside = transparentMeter (c.seconds);
        feed (*outside, 0.0, 100);            // also runs the ring past its end for 30 s
        feed (*outside, -20.0, c.blocks);
        EXPECT_NEAR (outside->result, -20.0, floatRounding) << c.seconds;

        auto inside = transparentMeter (c.seconds);
        feed (*inside, 0.0, 100);
        feed (*inside, -20.0, c.blocks - 1);
        EXPECT_GT (inside->result, -19.9) << c.seconds;

        // Window count: the loud block enters one window out of blocks - 3.
        const double windows = c.blocks - 3;
        const double expected = lufsOf ((energyOf (-20.0) * (windows - 1.0) + (energyOf (0.0) + 3.0 * energyOf (-20.0)) * 0.25) / windows);
        EXPECT_NEAR (inside->result, expected, floatRounding) << c.seconds;
    }
}

TEST (WindowedLoudness, ChangingTheWindowUsesTheHistoryAtTheNextBlock)
{
    auto meter = transparentMeter (3);
    feed (*meter, -10.0, 100);
    feed (*meter, -30.0, 30);
    EXPECT_NEAR (meter->result, -30.0, floatRounding);

    meter->windowSeconds = 30;
    EXPECT_NEAR (meter->result, -30.0, floatRounding) << "unchanged until a block completes";

    feed (*meter, -30.0, 1);
    EXPECT_GT (meter->result, -15.0);   // the louder past is back in the window
}

TEST (WindowedLoudness, GatesAreStrict)
{
    // A power of two makes every window sum exact: a window of four blocks at
    // exactly the gate energy has exactly the gate energy.
    auto meter = transparentMeter (3);
    meter->absGate = std::ldexp (1.0, -20);

    for (int i = 0; i < 10; ++i)
        meter->process (static_cast<float> (std::ldexp (1.0, -10)), 0.0f);

    EXPECT_EQ (meter->result, -100.0);
    EXPECT_EQ (meter->gateEnergy(), infinity);

    meter->process (static_cast<float> (std::nextafter (std::ldexp (1.0f, -10), 1.0f)), 0.0f);
    EXPECT_GT (meter->result, -100.0) << "windows holding the louder block pass";
}

TEST (WindowedLoudness, GateEnergyIsTheRelativeGateOrTheAbsoluteGate)
{
    auto loud = transparentMeter (10);
    feed (*loud, -20.0, 50);
    EXPECT_NEAR (lufsOf (loud->gateEnergy()), -30.0, floatRounding);

    auto faint = transparentMeter (10);
    feed (*faint, -65.0, 50);   // 10 LU below is under -70: the absolute gate holds
    EXPECT_EQ (faint->gateEnergy(), faint->absGate);

    auto silent = transparentMeter (10);
    feed (*silent, -75.0, 50);
    EXPECT_EQ (silent->gateEnergy(), infinity);
    EXPECT_EQ (silent->result, -100.0);
}

TEST (WindowedLoudness, RelativeGateDropsQuietWindows)
{
    auto meter = transparentMeter (10);
    feed (*meter, -20.0, 60);
    feed (*meter, -40.0, 40);

    // 57 windows at -20 and the three across the step (-21.2, -23.0, -26.0)
    // pass; the 37 quiet windows lie 20 LU down and fail the relative gate.
    const double e = energyOf (-20.0), q = energyOf (-40.0);
    const double acrossTheStep = ((3.0 * e + q) + (2.0 * e + 2.0 * q) + (e + 3.0 * q)) * 0.25;
    EXPECT_NEAR (meter->result, lufsOf ((57.0 * e + acrossTheStep) / 60.0), floatRounding);
}

TEST (WindowedLoudness, ResetClearsBothMetersButKeepsTheWindow)
{
    Pair pair;
    pair.prepare (48000.0, 30);

    for (int i = 0; i < 10 * 4800; ++i)
        pair.process (0.1f, 0.1f, 0.05f, 0.05f);

    ASSERT_GT (pair.before.result, -100.0);
    ASSERT_GT (pair.after.lastBlockEnergy(), 0.0);

    pair.before.reset();
    pair.after.reset();

    for (const auto* m : { &pair.before, &pair.after })
    {
        EXPECT_EQ (m->result, -100.0);
        EXPECT_EQ (m->blockCount, 0);
        EXPECT_EQ (m->writeIndex, 0);
        EXPECT_EQ (m->sampleCount, 0);
        EXPECT_EQ (m->accumulator, 0.0);
        EXPECT_EQ (m->lastBlockEnergy(), 0.0);
        EXPECT_EQ (m->windowSeconds, 30);
        EXPECT_EQ (m->blockLength, 4800);
        EXPECT_GT (m->absGate, 0.0);
    }

    for (int i = 0; i < 3 * 4800; ++i)
        pair.process (0.1f, 0.1f, 0.05f, 0.05f);

    EXPECT_EQ (pair.before.result, -100.0) << "four blocks are needed again";
}

//==============================================================================
TEST (WindowedLoudness, JointGatingOfIdenticalSignalsEqualsPlainGating)
{
    Pair pair;
    pair.prepare (48000.0, 3);
    std::minstd_rand random (7);
    std::uniform_real_distribution<float> noise (-0.3f, 0.3f);

    for (int i = 0; i < 6 * 48000; ++i)
    {
        // Bursts with gaps, so that both gates have something to do.
        const float gain = (i / 24000) % 3 == 0 ? 0.0f : ((i / 24000) % 3 == 1 ? 1.0f : 0.05f);
        const float l = noise (random) * gain, r = noise (random) * gain;
        pair.process (l, r, l, r);
    }

    const double plain = pair.before.gatedLoudness (nullptr, nullptr, 0.0);
    EXPECT_GT (plain, -40.0);
    EXPECT_EQ (pair.before.result, plain);
    EXPECT_EQ (pair.after.result, plain);
}

TEST (WindowedLoudness, OneMutedBlockOnTheAfterSideLeavesTheDifferenceAtZero)
{
    // BEFORE steady at -20, AFTER the same with one digitally silent block
    // (exact block energies; through the real weighting a muted block also
    // holds the filters' tail of what came before, see the next test).
    Pair pair;
    pair.before = *transparentMeter (10);
    pair.after = *transparentMeter (10);

    for (int i = 0; i < 100; ++i)
    {
        const float x = blockAt (-20.0);
        pair.process (x, 0.0f, i == 60 ? 0.0f : x, 0.0f);
    }

    EXPECT_NEAR (pair.difference(), 0.0, 1e-12);
    EXPECT_NEAR (pair.after.result, -20.0, floatRounding);

    const double plainDifference = pair.before.gatedLoudness (nullptr, nullptr, 0.0)
                                 - pair.after.gatedLoudness (nullptr, nullptr, 0.0);
    EXPECT_GT (plainDifference, 0.04) << "plain gating shows the dip on the AFTER side";
}

TEST (WindowedLoudness, JointGatingDropsMutedLoudMaterialFromBothSides)
{
    // A chain that mutes the loudest second of the material: plain gating
    // would compare BEFORE's loud part with nothing and report a large
    // difference; joint gating leaves only the material both sides share.
    // Through the real weighting a muted block also holds the filters' tail of
    // what came before; the quiet part is quiet enough (about -40 LUFS) for
    // that tail to stay under -70 LUFS, so the muted blocks count as silent.
    Pair pair;
    pair.prepare (48000.0, 10);

    for (int i = 0; i < 10 * 48000; ++i)
    {
        const bool loudPart = i >= 4 * 48000 && i < 5 * 48000;
        const double gain = loudPart ? 0.5 : 0.01;
        const auto x = static_cast<float> (gain * std::sin (2.0 * pi * 440.0 * i / 48000.0));
        pair.process (x, x, loudPart ? 0.0f : x, loudPart ? 0.0f : x);
    }

    EXPECT_NEAR (pair.difference(), 0.0, 0.05);
    EXPECT_GT (pair.before.gatedLoudness (nullptr, nullptr, 0.0) - pair.after.gatedLoudness (nullptr, nullptr, 0.0), 5.0);
}

TEST (WindowedLoudness, SilenceBelowTheGateOnBothSidesIsNotExcluded)
{
    // 3 s window (30 blocks): 15 blocks at -20 LUFS, then 15 at -33, which lies
    // below BEFORE's own gate (about -32.1). AFTER is silent during those.
    // Such windows are not excluded: BEFORE keeps counting them in its first
    // mean, which keeps its relative gate low enough for the three windows
    // across the step to pass. Excluding them would give exactly -20.
    Pair pair;
    pair.before = *transparentMeter (3);
    pair.after = *transparentMeter (3);

    for (int i = 0; i < 30; ++i)
    {
        const bool quiet = i >= 15;
        pair.process (blockAt (quiet ? -33.0 : -20.0), 0.0f, quiet ? 0.0f : blockAt (-20.0), 0.0f);
    }

    const double gate = pair.before.gateEnergy();
    ASSERT_LT (energyOf (-33.0), gate);

    EXPECT_EQ (pair.before.result, pair.before.gatedLoudness (nullptr, nullptr, 0.0));
    EXPECT_EQ (pair.after.result, pair.after.gatedLoudness (nullptr, nullptr, 0.0));
    const double e = energyOf (-20.0), q = energyOf (-33.0);
    EXPECT_NEAR (pair.before.result, lufsOf ((12.0 * e + 1.5 * e + 1.5 * q) / 15.0), floatRounding);
    EXPECT_LT (pair.before.result, -20.3);

    // AFTER drops its silent windows by its own absolute gate.
    EXPECT_NEAR (pair.after.result, lufsOf ((12.0 * e + 1.5 * e) / 15.0), floatRounding);
}

TEST (WindowedLoudness, NoGateOnTheReferenceExcludesNothing)
{
    Pair pair;
    pair.before = *transparentMeter (3);
    pair.after = *transparentMeter (3);

    for (int i = 0; i < 30; ++i)
        pair.process (blockAt (-20.0), 0.0f, i % 7 == 0 ? 0.0f : blockAt (-20.0), 0.0f);

    EXPECT_EQ (pair.after.gatedLoudness (&pair.before, &pair.after, infinity),
               pair.after.gatedLoudness (nullptr, nullptr, 0.0));
    EXPECT_NE (pair.after.gatedLoudness (&pair.before, &pair.after, pair.before.gateEnergy()),
               pair.after.gatedLoudness (nullptr, nullptr, 0.0));
}

TEST (WindowedLoudness, JointGatingComparisonsAreStrictAtEquality)
{
    /*  A window is dropped for a block where AFTER lies strictly below its
        absolute gate while BEFORE lies strictly above the gate energy. Here
        one block (index 15 of 30, inside windows 11 to 14) is quiet on the
        AFTER side, and the two sides of that block are set exactly at, just
        past, or well past their comparison values. Powers of two keep every
        block energy exact: AFTER's gate is 2^-20, so an AFTER sample of 2^-10
        lies exactly on it; BEFORE's block of 2^-4 has the energy 2^-8. */
    const double afterGate = std::ldexp (1.0, -20);
    const double beforeBlock15 = std::ldexp (1.0, -8);
    const double beforeOthers = std::ldexp (1.0, -10);   // samples of 2^-5
    const double afterOthers = std::ldexp (1.0, -6);     // samples of 2^-3
    const float onAfterGate = static_cast<float> (std::ldexp (1.0, -10));

    struct Case { const char* name; float afterSample; double gate; bool excluded; };
    const Case cases[] {
        { "AFTER exactly at its gate, BEFORE above",      onAfterGate,                        beforeBlock15 / 2.0,                 false },
        { "AFTER just below its gate, BEFORE above",      std::nextafter (onAfterGate, 0.0f), beforeBlock15 / 2.0,                 true },
        { "AFTER silent, BEFORE exactly at the gate",     0.0f,                               beforeBlock15,                       false },
        { "AFTER silent, BEFORE just above the gate",     0.0f,                               std::nextafter (beforeBlock15, 0.0), true },
        { "AFTER silent, BEFORE well above the gate",     0.0f,                               beforeBlock15 / 2.0,                 true },
    };

    for (const auto& c : cases)
    {
        Pair pair;
        pair.before = *transparentMeter (3);
        pair.after = *transparentMeter (3);
        pair.after.absGate = afterGate;

        for (int i = 0; i < 30; ++i)
        {
            const bool quiet = i == 15;
            pair.process (static_cast<float> (std::sqrt (quiet ? beforeBlock15 : beforeOthers)), 0.0f,
                          quiet ? c.afterSample : static_cast<float> (std::sqrt (afterOthers)), 0.0f);
        }

        const double quietAfterEnergy = static_cast<double> (c.afterSample) * static_cast<double> (c.afterSample);

        // 27 windows: 23 hold only the steady blocks, 4 hold block 15 too. All
        // of them pass both gates when they are kept.
        const double beforeKept = lufsOf ((26.0 * beforeOthers + beforeBlock15) / 27.0);
        const double afterKept  = lufsOf ((26.0 * afterOthers + quietAfterEnergy) / 27.0);

        EXPECT_NEAR (pair.before.gatedLoudness (&pair.before, &pair.after, c.gate),
                     c.excluded ? lufsOf (beforeOthers) : beforeKept, 1e-9) << c.name;
        EXPECT_NEAR (pair.after.gatedLoudness (&pair.before, &pair.after, c.gate),
                     c.excluded ? lufsOf (afterOthers) : afterKept, 1e-9) << c.name;
    }
}
