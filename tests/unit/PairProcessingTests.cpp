// A BEFORE and an AFTER processor linked through the registry in one process,
// with a simple chain between them: what the AFTER measures, compensates and
// lets the user hear.

#include "PageTrap.h"
#include "PairRig.h"
#include "RuvoAudioProcessorEditor.h"
#include "Settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#if defined (__SSE__)
 #include <xmmintrin.h>
#endif

using ruvotest::PairRig;
using ruvotest::setParam;

namespace
{
    double decibels (double linear) { return 20.0 * std::log10 (linear); }

    double rms (const std::vector<float>& v, size_t from, size_t to)
    {
        double sum = 0.0;
        for (size_t i = from; i < to; ++i)
            sum += (double) v[i] * v[i];
        return std::sqrt (sum / (double) (to - from));
    }

    // Stops the AFTER's estimator so that a delay code set by the test stays in
    // use, and publishes it for the editor as the estimator does.
    void useDelayCode (RuvoAudioProcessor& after, int32_t code)
    {
        after.delayThread.stopThread (4000);
        setParam (after, kDelayAutoId, 1.0f);
        after.delayCode.store (code);
        after.delaySamples.store (code / 2);
        after.polarityInverted.store ((code & 1) != 0);
    }
}

//==============================================================================
// Compensation

TEST (PairCompensation, TransparentChainStaysAtZeroAndPassesAudioUntouched)
{
    PairRig rig;
    rig.prepare();
    rig.record = true;
    rig.runSeconds (3.0);

    EXPECT_EQ (rig.after.linkState.load(), LinkState::linked);
    EXPECT_EQ (rig.after.monitorDb.load(), 0.0);
    EXPECT_NEAR (rig.after.differenceDb.load(), 0.0, 1.0e-9);
    EXPECT_EQ (rig.recording.afterOut[0], rig.recording.afterIn[0]);
    EXPECT_EQ (rig.recording.afterOut[1], rig.recording.afterIn[1]);
}

TEST (PairCompensation, ChainAtMinusSixConvergesWithTheTimeConstantAndSnaps)
{
    PairRig rig;
    rig.chain.gainDb = -6.0f;
    rig.prepare();

    // The windows give a difference once 400 ms exist; from then on the gap to
    // +6 dB shrinks by e every 0.4 s.
    rig.runSeconds (1.0);
    const double gap1 = 6.0 - rig.after.monitorDb.load();
    rig.runSeconds (0.4);
    const double gap2 = 6.0 - rig.after.monitorDb.load();

    ASSERT_GT (gap1, 0.1);
    EXPECT_NEAR (gap2 / gap1, std::exp (-1.0), 0.01);

    rig.runSeconds (7.0);
    EXPECT_NEAR (rig.after.compensationDb.load(), 6.0, 1.0e-3);
    EXPECT_NEAR (rig.after.differenceDb.load(), 6.0, 1.0e-3);
    EXPECT_EQ (rig.after.monitorDb.load(), rig.after.compensationDb.load()) << "snapped onto the target";

    // What the user hears: the processed signal as loud as BEFORE's.
    rig.record = true;
    rig.runSeconds (1.0);
    const auto n = rig.recorded();
    EXPECT_NEAR (decibels (rms (rig.recording.afterOut[0], 0, n) / rms (rig.recording.beforeIn[0], 0, n)), 0.0, 0.01);
}

TEST (PairCompensation, LargeDifferenceClampsTheGainButShowsTheDifference)
{
    PairRig rig;
    rig.chain.gainDb = -30.0f;
    rig.prepare();
    rig.runSeconds (8.0);

    EXPECT_EQ (rig.after.compensationDb.load(), 24.0);
    EXPECT_NEAR (rig.after.differenceDb.load(), 30.0, 1.0e-3);
    EXPECT_EQ (rig.after.monitorDb.load(), 24.0);
}

TEST (PairCompensation, AfterSilenceHoldsTheCompensation)
{
    PairRig rig;
    rig.chain.gainDb = -6.0f;
    rig.prepare();
    rig.runSeconds (6.0);

    rig.chain.mute = true;   // a gate in the chain closes while BEFORE plays on
    rig.runSeconds (4.0);

    EXPECT_NEAR (rig.after.compensationDb.load(), 6.0, 1.0e-3);
    EXPECT_NEAR (rig.after.monitorDb.load(), 6.0, 1.0e-3);
}

TEST (PairCompensation, FreezeHoldsTheCompensationWhileTrimStillMovesIt)
{
    PairRig rig;
    rig.chain.gainDb = -6.0f;
    rig.prepare();
    rig.runSeconds (6.0);

    setParam (rig.after, kFreezeId, 1.0f);
    rig.chain.gainDb = -12.0f;
    rig.runSeconds (4.0);

    EXPECT_TRUE (rig.after.frozen.load());
    EXPECT_NEAR (rig.after.compensationDb.load(), 6.0, 1.0e-3);
    EXPECT_EQ (rig.after.differenceDb.load(), rig.after.compensationDb.load());

    setParam (rig.after, kTrimId, 1.5f);
    rig.runSeconds (8.0);

    EXPECT_NEAR (rig.after.compensationDb.load(), 6.0, 1.0e-3);
    EXPECT_NEAR (rig.after.monitorDb.load(), 7.5, 1.0e-3);
    EXPECT_EQ (rig.after.monitorDb.load(), rig.after.compensationDb.load() + rig.after.trimDb.load());
}

TEST (PairCompensation, MeasureThenStopHoldsTheMeasuredDifference)
{
    PairRig rig;
    rig.chain.gainDb = -6.0f;
    rig.prepare();

    // What the editor's MEASURE does.
    setParam (rig.after, kModeId, 1.0f);
    setParam (rig.after, kFreezeId, 0.0f);
    rig.after.resetMeasureRequest.store (true);
    rig.after.measuring.store (true);
    rig.runSeconds (8.0);

    EXPECT_NEAR (rig.after.afterReadings.measuredIntegrated.load() + 6.0,
                 rig.after.beforeReadings.measuredIntegrated.load(), 0.15);
    EXPECT_NEAR (rig.after.monitorDb.load(), 6.0, 0.15);

    // STOP.
    setParam (rig.after, kFreezeId, 1.0f);
    rig.after.measuring.store (false);
    rig.after.frozen.store (true);
    rig.after.stopMeasureRequest.store (true);
    rig.cycle();
    const double held = rig.after.compensationDb.load();
    EXPECT_NEAR (held, 6.0, 0.15);

    rig.chain.gainDb = -12.0f;
    rig.runSeconds (4.0);
    EXPECT_EQ (rig.after.compensationDb.load(), held);
    EXPECT_NEAR (rig.after.monitorDb.load(), held, 1.0e-3);
}

TEST (PairCompensation, StopAfterAMeasurementOfSilenceKeepsTheEarlierValue)
{
    PairRig rig;
    rig.chain.gainDb = -6.0f;
    rig.prepare();
    rig.runSeconds (6.0);
    const double earlier = rig.after.compensationDb.load();
    ASSERT_NEAR (earlier, 6.0, 1.0e-3);

    setParam (rig.after, kModeId, 1.0f);
    rig.after.resetMeasureRequest.store (true);
    rig.after.measuring.store (true);
    rig.signal = PairRig::silence();
    rig.runSeconds (2.0);

    setParam (rig.after, kFreezeId, 1.0f);
    rig.after.measuring.store (false);
    rig.after.frozen.store (true);
    rig.after.stopMeasureRequest.store (true);
    rig.runSeconds (1.0);

    EXPECT_EQ (rig.after.compensationDb.load(), earlier);
}

TEST (PairCompensation, RestoredCompensationIsHeardAtOnceOnlyBeforeTheFirstStep)
{
    // A state loaded with FREEZE on, before playback starts: the first sample
    // already carries the held gain.
    PairRig rig;
    rig.chain.gainDb = -6.0f;
    setParam (rig.after, kFreezeId, 1.0f);
    rig.prepare();
    rig.after.fixedDb.store (5.0);
    rig.after.applyFixedRequest.store (true);
    rig.record = true;
    rig.cycle();

    EXPECT_EQ (rig.after.monitorDb.load(), 5.0);
    EXPECT_EQ (rig.after.compensationDb.load(), 5.0);
    const auto g = (float) std::pow (10.0, 5.0 / 20.0);
    EXPECT_EQ (rig.recording.afterOut[0][0], rig.recording.afterIn[0][0] * g);

    // Once running, a newly loaded value is reached by the smoothing.
    rig.after.fixedDb.store (-3.0);
    rig.after.applyFixedRequest.store (true);
    rig.cycle();
    EXPECT_GT (rig.after.monitorDb.load(), 4.0);
    rig.runSeconds (8.0);
    EXPECT_EQ (rig.after.monitorDb.load(), -3.0);
    EXPECT_EQ (rig.after.differenceDb.load(), -3.0);
}

TEST (PairCompensation, UnlinkedGainDecaysToZeroAndReturnsWithTheLink)
{
    PairRig rig;
    rig.chain.gainDb = -6.0f;
    rig.prepare();
    rig.runSeconds (6.0);

    rig.runSeconds (8.0, false);   // the host stopped running BEFORE
    EXPECT_EQ (rig.after.linkState.load(), LinkState::noSignalFromBefore);
    EXPECT_EQ (rig.after.monitorDb.load(), 0.0);
    EXPECT_NEAR (rig.after.compensationDb.load(), 6.0, 1.0e-3) << "the compensation itself is kept";

    rig.runSeconds (8.0);
    EXPECT_EQ (rig.after.linkState.load(), LinkState::linked);
    EXPECT_NEAR (rig.after.monitorDb.load(), 6.0, 1.0e-3);
}

struct StopCase
{
    const char* name;
    std::function<void (PairRig&)> duringMeasurement;
    double measuredDifference;   // BEFORE - AFTER; NaN when one side has no value
    double held;                 // NaN: the compensation from before the measurement
};

class PairStop : public ::testing::TestWithParam<StopCase> {};

TEST_P (PairStop, StopHoldsTheMeasuredDifferenceWithinTwentyFourDecibels)
{
    const auto& c = GetParam();
    PairRig rig;
    rig.chain.gainDb = -6.0f;
    rig.prepare();
    rig.runSeconds (6.0);
    const double earlier = rig.after.compensationDb.load();
    ASSERT_NEAR (earlier, 6.0, 1.0e-3);

    c.duringMeasurement (rig);
    rig.startMeasurement();
    rig.runSeconds (6.0);

    const double measured = rig.after.beforeReadings.measuredIntegrated.load() - rig.after.afterReadings.measuredIntegrated.load();
    const double held = std::isnan (c.held) ? earlier : c.held;

    if (std::isnan (c.measuredDifference))
        EXPECT_TRUE (rig.after.beforeReadings.measuredIntegrated.load() <= -99.9
                     || rig.after.afterReadings.measuredIntegrated.load() <= -99.9);
    else
        EXPECT_NEAR (measured, c.measuredDifference, 0.2);

    // While measuring, "MEDIR" follows the measurement, clamped the same way.
    EXPECT_EQ (rig.after.compensationDb.load(), held);

    rig.stopMeasurement();
    rig.cycle();
    EXPECT_EQ (rig.after.compensationDb.load(), held);
    EXPECT_EQ (rig.after.differenceDb.load(), held) << "while frozen the difference shows the held value";

    rig.runSeconds (8.0);
    EXPECT_EQ (rig.after.compensationDb.load(), held);
    EXPECT_EQ (rig.after.monitorDb.load(), held);
}

INSTANTIATE_TEST_SUITE_P (Chains, PairStop,
    ::testing::Values (
        StopCase { "ChainThirtyDecibelsDown", [] (PairRig& r) { r.chain.gainDb = -30.0f; }, 30.0, 24.0 },
        // A quieter programme: the AFTER stays below the meters' top bin (+10 LUFS).
        StopCase { "ChainThirtyDecibelsUp",
                   [] (PairRig& r)
                   {
                       r.signal = PairRig::noise (-40.0f);
                       r.chain.gainDb = 30.0f;
                   },
                   -30.0, -24.0 },
        StopCase { "AfterSilent",             [] (PairRig& r) { r.chain.mute = true; },
                   std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN() },
        StopCase { "BeforeSilentChainPlays",
                   [] (PairRig& r)
                   {
                       r.signal = PairRig::silence();
                       r.chain.added = PairRig::noise (-26.0f, 99);
                   },
                   std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN() }),
    [] (const ::testing::TestParamInfo<StopCase>& caseInfo) { return std::string (caseInfo.param.name); });

struct HoldCase
{
    const char* name;
    std::function<void (PairRig&)> silence;   // makes one side's newest blocks silent, the other's not
    bool beforeSilent;
};

class PairHold : public ::testing::TestWithParam<HoldCase> {};

TEST_P (PairHold, SilentNewestBlockOfOneSideHoldsTheCompensation)
{
    // The chain's gain changed a moment ago, so the 3 s windows hold material
    // of two gains: as older windows leave, the windowed difference still moves
    // while one side is silent. Joint gating does not catch these stretches:
    // the side that still plays is either the AFTER (never muted) or a BEFORE
    // below its own gate. Only the test on the newest block holds the value.
    const auto& c = GetParam();
    PairRig rig;
    setParam (rig.after, kWindowId, 0.0f);   // 3 s
    rig.chain.gainDb = -6.0f;
    rig.prepare();
    rig.runSeconds (4.0);
    rig.chain.gainDb = -12.0f;
    rig.runSeconds (1.5);

    c.silence (rig);
    rig.runSeconds (0.2);   // the meters' filters ring out

    const double held = rig.after.compensationDb.load();
    const double heldDifference = rig.after.differenceDb.load();
    ASSERT_GT (held, 6.5);
    ASSERT_LT (held, 11.5);

    for (int i = 0; i < 130; ++i)
    {
        rig.cycle();
        ASSERT_EQ (rig.after.compensationDb.load(), held) << "cycle " << i;
        ASSERT_EQ (rig.after.differenceDb.load(), heldDifference) << "cycle " << i;
    }

    // Both windows still give a value, and it is not the held one: without the
    // hold the compensation would have moved.
    const auto& wb = rig.after.windowedBefore;
    const auto& wa = rig.after.windowedAfter;
    ASSERT_GT (wb.result, -99.9);
    ASSERT_GT (wa.result, -99.9);
    EXPECT_GT (std::abs ((wb.result - wa.result) - held), 1.0);

    // One side's newest block is below -70 LUFS, the other's above.
    EXPECT_EQ (wb.lastBlockEnergy() < wb.absGate, c.beforeSilent);
    EXPECT_EQ (wa.lastBlockEnergy() < wa.absGate, ! c.beforeSilent);

    // The gain settles on the held compensation.
    EXPECT_NEAR (rig.after.monitorDb.load(), held, 0.1);
}

INSTANTIATE_TEST_SUITE_P (Sides, PairHold,
    ::testing::Values (
        // BEFORE drops to a level far under its gate while the chain's gate
        // closes: the AFTER's newest block is silent.
        HoldCase { "AfterSilentBeforeQuiet",
                   [] (PairRig& r)
                   {
                       r.signal = PairRig::noise (-50.0f, 77);
                       r.chain.mute = true;
                   },
                   false },
        // BEFORE stops while the chain plays on (a tail, a noise floor).
        HoldCase { "BeforeSilentChainPlays",
                   [] (PairRig& r)
                   {
                       r.signal = PairRig::silence();
                       r.chain.added = PairRig::noise (-50.0f, 77);
                   },
                   true }),
    [] (const ::testing::TestParamInfo<HoldCase>& caseInfo) { return std::string (caseInfo.param.name); });

//==============================================================================
// Listening

TEST (PairListening, OriginalPlaysBeforeAlignedByTheManualDelay)
{
    PairRig rig;
    rig.chain.gainDb = -6.0f;
    rig.chain.delay = 480;
    setParam (rig.after, kDelayMsId, 10.0f);
    setParam (rig.after, kListenId, 1.0f);
    rig.prepare();
    rig.record = true;
    rig.runSeconds (1.0);

    EXPECT_EQ (rig.after.delaySamples.load(), 480);
    EXPECT_EQ (rig.after.delayCode.load(), 960);
    EXPECT_TRUE (rig.after.delayStable.load());

    const auto& out = rig.recording.afterOut;
    const auto& in = rig.recording.beforeIn;
    for (size_t i = 2000; i < rig.recorded(); ++i)
        for (int ch = 0; ch < 2; ++ch)
            ASSERT_EQ (out[ch][i], in[ch][i - 480]) << "sample " << i << " channel " << ch;
}

struct DeltaCase
{
    const char* name;
    int chainDelay;
    bool invert;
    bool viaDelayCode;
    double rate = 48000.0;
};

void PrintTo (const DeltaCase& c, std::ostream* os) { *os << c.name << " at " << c.rate << " Hz"; }

class PairDelta : public ::testing::TestWithParam<DeltaCase>
{
protected:
    /** A pair at the case's rate, in 10 ms host blocks, whose chain delays (and
        may invert) by the case's delay, which the AFTER is given as a manual
        delay in ms or, for a chain that inverts, as the estimator's code. */
    void setUpAlignedChain (PairRig& rig, float listen) const
    {
        const auto c = GetParam();
        rig.chain.delay = c.chainDelay;
        rig.chain.invert = c.invert;
        setParam (rig.after, kListenId, listen);
        setParam (rig.after, kDelayMsId, (float) (c.chainDelay * 1000.0 / c.rate));
        rig.prepare();

        if (c.viaDelayCode)
            useDelayCode (rig.after, c.chainDelay * 2 + (c.invert ? 1 : 0));

        rig.record = true;
        rig.runSeconds (c.chainDelay / c.rate + 1.0);
    }

    /** The first sample at which the aligned signal is heard alone: once the
        chain's delay has passed, the listening choice fades in over 20 ms. */
    size_t firstAlignedSample() const
    {
        return (size_t) GetParam().chainDelay + (size_t) (0.02 * GetParam().rate) + 40;
    }

    static int hostBlock (double rate) { return (int) std::lround (rate / 100.0); }
};

TEST_P (PairDelta, ChainThatOnlyDelaysNullsOnceAligned)
{
    PairRig rig (GetParam().rate, hostBlock (GetParam().rate));
    setUpAlignedChain (rig, 2.0f);

    for (size_t i = firstAlignedSample(); i < rig.recorded(); ++i)
        for (int ch = 0; ch < 2; ++ch)
            ASSERT_EQ (rig.recording.afterOut[ch][i], 0.0f) << "sample " << i;
}

TEST_P (PairDelta, OriginalIsTheChainOutputAndTheDelayBoxShowsTheCountInUse)
{
    PairRig rig (GetParam().rate, hostBlock (GetParam().rate));
    setUpAlignedChain (rig, 1.0f);

    for (size_t i = firstAlignedSample(); i < rig.recorded(); ++i)
        for (int ch = 0; ch < 2; ++ch)
            ASSERT_EQ (rig.recording.afterOut[ch][i], rig.recording.afterIn[ch][i]) << "sample " << i;

    // The delay box tells the user the delay that does the aligning.
    ASSERT_EQ (rig.after.currentDelay, GetParam().chainDelay);
    languageCache.store (1);
    RuvoAudioProcessorEditor editor (rig.after);
    editor.refresh();

    EXPECT_EQ (editor.delaySamples, rig.after.currentDelay);
    EXPECT_TRUE (editor.delaySlider.getProperties()["box"].toString().endsWith (" " + juce::String (rig.after.currentDelay) + " SAMPLES"))
        << editor.delaySlider.getProperties()["box"].toString();

    rig.after.editorBeingDeleted (&editor);
}

// The manual delay in ms becomes samples at the rate the pair runs at.
INSTANTIATE_TEST_SUITE_P (Chains, PairDelta,
    ::testing::Values (DeltaCase { "none", 0, false, false },
                       DeltaCase { "delay10ms", 480, false, false },
                       DeltaCase { "delay100ms", 4800, false, false },
                       DeltaCase { "delayInverted", 480, true, true },
                       DeltaCase { "delayOneSecondInverted", 48000, true, true },
                       DeltaCase { "delay10msAt44k", 441, false, false, 44100.0 },
                       DeltaCase { "delayOfAHundredSamplesAt44k", 100, false, false, 44100.0 },
                       DeltaCase { "delay10msAt96k", 960, false, false, 96000.0 },
                       DeltaCase { "delayHalfASecondAt96k", 48000, false, false, 96000.0 }),
    [] (const ::testing::TestParamInfo<DeltaCase>& caseInfo) { return std::string (caseInfo.param.name); });

TEST (PairListening, SwitchingListenBlendsOverTwentyMilliseconds)
{
    // A steady 0.5 through a transparent chain: the processed signal is 0.5 and
    // the difference 0, so the output traces the weight of "PROCESADO".
    PairRig rig;
    rig.signal = [] (int64_t, int) { return 0.5f; };
    rig.prepare();
    rig.runSeconds (0.5);

    setParam (rig.after, kListenId, 2.0f);
    rig.record = true;
    rig.runSeconds (0.1);

    const auto& out = rig.recording.afterOut[0];
    EXPECT_LT (out[0], 0.5f);
    EXPECT_GT (out[0], 0.49f);
    EXPECT_NEAR (out[479], 0.25f, 0.005f);
    for (size_t i = 1; i < 960; ++i)
        ASSERT_LT (out[i], out[i - 1]) << "sample " << i;
    for (size_t i = 960; i < out.size(); ++i)
        ASSERT_EQ (out[i], 0.0f) << "sample " << i;
}

TEST (PairListening, UnlinkingFadesToTheProcessedSignalWithinTwentyMilliseconds)
{
    // An inverting chain: "ORIGINAL" then differs from the input, at the same loudness.
    PairRig rig;
    rig.chain.delay = 100;
    rig.chain.invert = true;
    setParam (rig.after, kDelayMsId, 2.08f);   // 99.84 samples, rounded to 100
    setParam (rig.after, kListenId, 1.0f);
    rig.prepare();
    rig.runSeconds (1.0);

    rig.record = true;
    rig.runSeconds (0.1, false);   // BEFORE stops

    const auto& out = rig.recording.afterOut[0];
    const auto& in = rig.recording.afterIn[0];
    EXPECT_NE (out[10], in[10]);
    for (size_t i = 960; i < out.size(); ++i)
        ASSERT_EQ (out[i], in[i]) << "sample " << i;
}

TEST (PairListening, DelayChangeCrossfadesBetweenTheTwoReads)
{
    // A rising ramp makes the blend of two delays visible as a moving delay.
    PairRig rig;
    rig.signal = [] (int64_t n, int) { return (float) (n % 100000) * 1.0e-5f; };
    setParam (rig.after, kListenId, 1.0f);
    rig.prepare();
    useDelayCode (rig.after, 200);
    rig.runSeconds (0.5);

    rig.after.delayCode.store (400);
    rig.record = true;
    rig.runSeconds (0.05);

    const auto& out = rig.recording.afterOut[0];
    const auto& in = rig.recording.beforeIn[0];
    const auto start = rig.samples - (int64_t) out.size();
    const auto delayAt = [&] (size_t i) { return (double) (start + (int64_t) i) - out[i] * 1.0e5; };

    EXPECT_NEAR (delayAt (0), 100.0, 0.5);
    EXPECT_NEAR (delayAt (479), 150.0, 0.5);
    EXPECT_NEAR (delayAt (959), 200.0, 0.5);
    for (size_t i = 960; i < out.size(); ++i)
        ASSERT_EQ (out[i], in[i - 200]);
}

TEST (PairListening, OfflineRenderIgnoresListenAndAppliesGainOnlyWhenAsked)
{
    for (const bool compensate : { false, true })
    {
        SCOPED_TRACE (compensate ? "renderComp on" : "renderComp off");
        PairRig rig;
        rig.chain.gainDb = -6.0f;
        setParam (rig.after, kListenId, 1.0f);
        rig.before.setNonRealtime (true);
        rig.after.setNonRealtime (true);
        rig.after.setRenderCompensated (compensate);
        rig.prepare();
        rig.record = true;
        rig.runSeconds (8.0);

        const auto& out = rig.recording.afterOut;
        const auto& in = rig.recording.afterIn;

        if (! compensate)
        {
            EXPECT_EQ (out[0], in[0]);
            EXPECT_EQ (out[1], in[1]);
        }
        else
        {
            ASSERT_NEAR (rig.after.monitorDb.load(), 6.0, 1.0e-3);
            const auto g = (float) std::pow (10.0, rig.after.monitorDb.load() / 20.0);
            for (size_t i = out[0].size() - 48000; i < out[0].size(); ++i)
                ASSERT_NEAR (out[0][i], in[0][i] * g, 1.0e-6f) << "sample " << i;
        }
    }
}

//==============================================================================
// Link states and the reading of BEFORE's stream

TEST (PairLink, NoBeforeMeansNoPair)
{
    PairRig rig;
    setParam (rig.before, kPairId, 2.0f);   // BEFORE sends on another pair
    rig.prepare();
    rig.record = true;
    rig.runSeconds (0.5);

    EXPECT_EQ (rig.after.linkState.load(), LinkState::noPair);
    EXPECT_EQ (rig.recording.afterOut[0], rig.recording.afterIn[0]);
}

TEST (PairLink, TwoBeforesOnOnePairAreADuplicate)
{
    PairRig rig;
    RuvoAudioProcessor second;
    setParam (second, kRoleId, 0.0f);
    second.prepareToPlay (44100.0, 480);   // another rate too: the duplicate wins
    rig.prepare();
    rig.runSeconds (0.2);

    EXPECT_EQ (rig.after.linkState.load(), LinkState::duplicatePair);
}

TEST (PairLink, BeforeAtAnotherRateIsAMismatch)
{
    PairRig rig;
    rig.before.prepareToPlay (44100.0, 480);
    rig.after.prepareToPlay (48000.0, 480);
    rig.runSeconds (0.2);

    EXPECT_EQ (rig.after.linkState.load(), LinkState::sampleRateMismatch);
}

TEST (PairLink, StoppedBeforeIsNoSignalAfterHalfASecond)
{
    PairRig rig;
    rig.prepare();
    rig.runSeconds (0.5);

    for (int i = 0; i < 49; ++i)
        rig.cycle (false);
    EXPECT_EQ (rig.after.linkState.load(), LinkState::linked) << "49 blocks of 480 are still under 0.5 s";

    rig.cycle (false);
    EXPECT_EQ (rig.after.linkState.load(), LinkState::noSignalFromBefore);

    rig.cycle();
    EXPECT_EQ (rig.after.linkState.load(), LinkState::linked);
}

TEST (PairLink, SilentButRunningBeforeStaysLinked)
{
    PairRig rig;
    rig.signal = PairRig::silence();
    rig.prepare();
    rig.runSeconds (2.0);

    EXPECT_EQ (rig.after.linkState.load(), LinkState::linked);
}

TEST (PairLink, AfterRunTwiceInARowRealignsAtTheNextFreshBlock)
{
    PairRig rig;
    rig.chain.delay = 480;
    setParam (rig.after, kDelayMsId, 10.0f);
    setParam (rig.after, kListenId, 2.0f);
    rig.prepare();
    rig.runSeconds (1.0);

    // The host runs AFTER once more without BEFORE having run; that block is not
    // metered and leans toward the processed signal, and the next cycle is
    // aligned with BEFORE's newest samples again.
    juce::AudioBuffer<float> extra (2, 480);
    extra.clear();
    juce::MidiBuffer midi;
    rig.after.processBlock (extra, midi);
    EXPECT_EQ (rig.after.linkState.load(), LinkState::linked);

    rig.record = true;
    for (int i = 0; i < 10; ++i)
        rig.cycle();

    const auto& out = rig.recording.afterOut[0];
    for (size_t i = 3 * 480; i < out.size(); ++i)
        ASSERT_EQ (out[i], 0.0f) << "sample " << i;
    EXPECT_NEAR (rig.after.differenceDb.load(), 0.0, 1.0e-9);
}

TEST (PairLink, BlocksLongerThanTheMaximumAreProcessedInPieces)
{
    PairRig rig (48000.0, 1024);
    rig.chain.delay = 300;
    setParam (rig.after, kDelayMsId, 6.25f);
    setParam (rig.after, kListenId, 1.0f);
    rig.prepare (256);
    rig.record = true;
    rig.runSeconds (1.0);

    const auto& out = rig.recording.afterOut;
    const auto& in = rig.recording.beforeIn;
    for (size_t i = 2048; i < rig.recorded(); ++i)
        for (int ch = 0; ch < 2; ++ch)
            ASSERT_EQ (out[ch][i], in[ch][i - 300]) << "sample " << i;
}

TEST (PairLink, MonoPairAlignsAndNulls)
{
    PairRig rig (48000.0, 480, 1);
    rig.chain.delay = 480;
    setParam (rig.after, kDelayMsId, 10.0f);
    setParam (rig.after, kListenId, 1.0f);
    rig.prepare();
    rig.record = true;
    rig.runSeconds (1.0);

    // A mono BEFORE sends its one channel on both rings.
    const auto& slot = rig.after.registry->slots[0];
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ (slot.left[(size_t) i], slot.right[(size_t) i]);

    for (size_t i = 2000; i < rig.recorded(); ++i)
        ASSERT_EQ (rig.recording.afterOut[0][i], rig.recording.beforeIn[0][i - 480]);

    setParam (rig.after, kListenId, 2.0f);
    rig.recording.clear();
    rig.runSeconds (0.5);
    for (size_t i = 1000; i < rig.recorded(); ++i)
        ASSERT_EQ (rig.recording.afterOut[0][i], 0.0f);
}

TEST (PairLink, ResetWhileUnlinkedWaitsForTheLink)
{
    PairRig rig;
    rig.prepare();
    rig.runSeconds (2.0);
    ASSERT_GE (rig.after.historyCount.load(), 19);

    rig.runSeconds (1.0, false);
    ASSERT_NE (rig.after.linkState.load(), LinkState::linked);
    const auto countBefore = rig.after.historyCount.load();
    const auto shortTermBefore = rig.after.afterReadings.shortTerm.load();

    rig.after.resetAllRequest.store (true);
    rig.runSeconds (0.5, false);
    EXPECT_TRUE (rig.after.resetAllRequest.load());
    EXPECT_EQ (rig.after.historyCount.load(), countBefore);
    EXPECT_EQ (rig.after.afterReadings.shortTerm.load(), shortTermBefore);

    rig.cycle();
    EXPECT_FALSE (rig.after.resetAllRequest.load());
    EXPECT_EQ (rig.after.historyCount.load(), 0);
    EXPECT_EQ (rig.after.afterReadings.shortTerm.load(), -100.0);
    EXPECT_TRUE (std::isnan (rig.after.differenceDb.load()));
}

TEST (PairLink, PairChangeAndBeforeRepreparationRestartTheReadings)
{
    PairRig rig;
    rig.prepare();
    rig.runSeconds (1.0);
    ASSERT_GT (rig.after.historyCount.load(), 5);

    rig.before.prepareToPlay (rig.rate, rig.block);   // a new claim of the slot
    rig.cycle();
    EXPECT_EQ (rig.after.historyCount.load(), 0);

    rig.runSeconds (1.0);
    setParam (rig.after, kPairId, 2.0f);
    rig.cycle();
    EXPECT_EQ (rig.after.linkState.load(), LinkState::noPair);
    EXPECT_TRUE (rig.after.resetAllRequest.load()) << "waits for the link";
}

TEST (PairLink, SixHundredAndOnePublicationsWrapTheHistory)
{
    // A level that rises over the minute lets the points be told apart.
    PairRig rig (8000.0, 400);
    rig.signal = [] (int64_t n, int ch)
    {
        // 40 whole cycles per 100 ms block, level rising from -40 to -10 dB over 62 s.
        const double levelDb = -40.0 + 30.0 * (double) n / (8000.0 * 62.0);
        return (float) (std::pow (10.0, levelDb / 20.0) * std::sin (juce::MathConstants<double>::pi * 0.1 * (double) n + ch));
    };
    rig.prepare();

    while (rig.after.historyCount.load() < 601)
        rig.cycle();

    ASSERT_EQ (rig.after.historyCount.load(), 601);
    const auto& h = rig.after.history;
    EXPECT_GT (h[0].shortTermBefore, h[599].shortTermBefore) << "the newest point overwrote the oldest";
    EXPECT_LT (h[1].shortTermBefore, h[2].shortTermBefore);
    for (int i = 2; i < 600; ++i)
        ASSERT_LE (h[i - 1].shortTermBefore, h[i].shortTermBefore);
}

//==============================================================================
// Alignment edge cases: what the AFTER reads of BEFORE's stream, and when

TEST (PairAlignment, DelayChangeDuringACrossfadeWaitsForItsEnd)
{
    // Blocks of 400 samples: the 960-sample crossfade that starts with the first
    // recorded block ends inside the third, and a value that arrived meanwhile
    // starts its own crossfade with the fourth. A rising ramp shows the blend of
    // two reads as a moving delay.
    PairRig rig (48000.0, 400);
    rig.signal = [] (int64_t n, int) { return (float) (n % 100000) * 1.0e-5f; };
    setParam (rig.after, kListenId, 1.0f);
    rig.prepare();
    useDelayCode (rig.after, 200);
    rig.runSeconds (0.5);

    rig.record = true;
    rig.after.delayCode.store (400);   // 100 -> 200 samples
    rig.cycle();
    rig.after.delayCode.store (600);   // 300 samples, while the first crossfade runs
    for (int i = 0; i < 5; ++i)
        rig.cycle();

    const auto& out = rig.recording.afterOut[0];
    const auto& in = rig.recording.beforeIn[0];
    const auto start = rig.samples - (int64_t) out.size();
    const auto delayAt = [&] (size_t i) { return (double) (start + (int64_t) i) - out[i] * 1.0e5; };

    // The running crossfade goes its whole way, then the delay it went to is
    // heard alone until the block ends; the next block takes up the newer value.
    for (size_t i = 0; i < 959; ++i)
        ASSERT_NEAR (delayAt (i), 100.0 + 100.0 * (double) (i + 1) / 960.0, 0.05) << "sample " << i;
    for (size_t i = 960; i < 1200; ++i)
        ASSERT_EQ (out[i], in[i - 200]) << "sample " << i;
    for (size_t i = 1200; i < 1200 + 959; ++i)
        ASSERT_NEAR (delayAt (i), 200.0 + 100.0 * (double) (i - 1199) / 960.0, 0.05) << "sample " << i;
    for (size_t i = 1200 + 960; i < out.size(); ++i)
        ASSERT_EQ (out[i], in[i - 300]) << "sample " << i;
}

TEST (PairAlignment, PolarityChangeAloneCrossfadesToo)
{
    // The estimator finds the chain inverted at the same delay: "ORIGINAL"
    // passes from -x to x through silence over 20 ms, then plays x.
    PairRig rig;
    setParam (rig.after, kListenId, 1.0f);
    rig.prepare();
    useDelayCode (rig.after, 961);   // 480 samples, inverted
    rig.record = true;
    rig.runSeconds (0.5);

    const auto change = rig.recorded();
    rig.after.delayCode.store (960);
    rig.runSeconds (0.1);

    const auto& out = rig.recording.afterOut;
    const auto& in = rig.recording.beforeIn;

    for (int ch = 0; ch < 2; ++ch)
    {
        for (size_t k = 0; k < 959; ++k)
        {
            const auto i = change + k;
            const float x = in[ch][i - 480];
            const float f = (float) (k + 1) / 960.0f;
            ASSERT_NEAR (out[ch][i], x * (2.0f * f - 1.0f), 1.0e-5f) << "crossfade sample " << k << " channel " << ch;
        }

        for (size_t i = change + 960; i < rig.recorded(); ++i)
            ASSERT_EQ (out[ch][i], in[ch][i - 480]) << "sample " << i << " channel " << ch;
    }
}

TEST (PairAlignment, DelayCodesClampToOneSecondAndTheLowBitInverts)
{
    // What "ORIGINAL" plays for a delay code: BEFORE read that many samples
    // back, inverted when the code is odd. At 48 kHz one second is 48000 samples.
    struct Case { int32_t code; int delay; bool inverted; };

    for (const auto& c : { Case { 2001, 1000, true }, Case { 96000, 48000, false }, Case { 96001, 48000, true },
                           Case { 96002, 48000, false }, Case { 200000, 48000, false }, Case { 200001, 48000, true },
                           Case { -1, 0, true }, Case { -2, 0, false }, Case { -7, 0, true } })
    {
        SCOPED_TRACE ("delayCode " + std::to_string (c.code));
        PairRig rig;
        setParam (rig.after, kListenId, 1.0f);
        rig.prepare();
        useDelayCode (rig.after, c.code);
        rig.record = true;
        rig.runSeconds (1.1);

        EXPECT_EQ (rig.after.currentDelay, c.delay);

        const float sign = c.inverted ? -1.0f : 1.0f;
        const auto& out = rig.recording.afterOut;
        const auto& in = rig.recording.beforeIn;

        for (size_t i = (size_t) c.delay + 1000; i < rig.recorded(); ++i)
            for (int ch = 0; ch < 2; ++ch)
                ASSERT_EQ (out[ch][i], sign * in[ch][i - (size_t) c.delay]) << "sample " << i << " channel " << ch;
    }
}

TEST (PairAlignment, UndelayedCopyIsAllOrNothing)
{
    // One AFTER block longer than BEFORE's ring: its oldest pieces lie wholly or
    // partly before the oldest sample the ring still holds (75712). The piece
    // 75000..75999 is partly overwritten, so the analysis starts at 76000, and
    // from there holds BEFORE's and AFTER's mean channels sample for sample.
    constexpr int block = 600000, maxBlock = 1000;
    PairRig rig (48000.0, block);
    rig.prepare (maxBlock);
    rig.record = true;
    rig.cycle();
    ASSERT_EQ (rig.after.linkState.load(), LinkState::linked);

    constexpr int64_t firstWhole = 76000;
    static_assert (block - kv::kRingSize > firstWhole - maxBlock && block - kv::kRingSize < firstWhole);

    const auto written = rig.after.analysisWritePos.load();
    ASSERT_EQ (written, block - firstWhole);

    const auto& in = rig.recording.beforeIn;
    const auto& afterIn = rig.recording.afterIn;
    const auto& ringBefore = rig.after.analysisBefore;
    const auto& ringAfter = rig.after.analysisAfter;
    const auto length = (int64_t) ringBefore.size();

    for (int64_t p = std::max<int64_t> (0, written - length); p < written; ++p)
    {
        const auto index = (size_t) (p & (length - 1));
        const auto source = (size_t) (firstWhole + p);
        ASSERT_EQ (ringBefore[index], (in[0][source] + in[1][source]) * 0.5f) << "position " << p;
        ASSERT_EQ (ringAfter[index], (afterIn[0][source] + afterIn[1][source]) * 0.5f) << "position " << p;
    }
}

#if RUVO_HAS_PAGE_TRAP
TEST (PairAlignment, WriterRestartingDuringTheUndelayedCopyLeavesTheAnalysisAlone)
{
    // BEFORE's slot is claimed anew (its position back to 0, as a preparation
    // on another thread does) while the AFTER copies BEFORE's newest samples
    // for the analysis: nothing of that block may enter the analysis rings.
    PairRig rig;
    rig.chain.delay = 4800;   // the aligned read lies far from the undelayed one
    setParam (rig.after, kDelayMsId, 100.0f);
    rig.prepare();
    rig.runSeconds (0.5);

    const auto written = rig.after.analysisWritePos.load();
    const auto analysisBefore = rig.after.analysisBefore;
    const auto analysisAfter = rig.after.analysisAfter;
    ASSERT_GT (written, 0);

    // One host cycle by hand, with the trap set between BEFORE and AFTER.
    juce::AudioBuffer<float> buffer (2, rig.block);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < rig.block; ++i)
            buffer.setSample (ch, i, rig.signal (rig.samples + i, ch));

    juce::MidiBuffer midi;
    rig.before.processBlock (buffer, midi);
    rig.chain.process (buffer);

    auto& slot = rig.before.registry->slots[0];
    const auto newest = slot.writePos.load() - 1;
    {
        ruvotest::PageTrap trap (&slot.left[(size_t) (newest & kv::kRingMask)], slot.left.data(),
                                 slot.left.data() + slot.left.size(), slot.writePos, 0);
        ASSERT_TRUE (trap.isArmed());
        rig.after.processBlock (buffer, midi);
        EXPECT_TRUE (trap.hasSprung());
    }

    EXPECT_EQ (rig.after.analysisWritePos.load(), written);
    EXPECT_TRUE (rig.after.analysisBefore == analysisBefore);
    EXPECT_TRUE (rig.after.analysisAfter == analysisAfter);
}
#endif

TEST (PairAlignment, AnalysisTakesOnlyFreshLinkedBlocks)
{
    // A BEFORE at another rate, or two BEFOREs on the pair: their samples are
    // there to read, but they are not this chain's signal.
    for (const bool duplicate : { false, true })
    {
        SCOPED_TRACE (duplicate ? "duplicate pair" : "rate mismatch");
        PairRig rig;
        RuvoAudioProcessor second;
        setParam (second, kRoleId, 0.0f);

        if (duplicate)
        {
            second.prepareToPlay (48000.0, 480);
            rig.prepare();
        }
        else
        {
            rig.before.prepareToPlay (44100.0, 480);
            rig.after.prepareToPlay (48000.0, 480);
        }

        rig.runSeconds (0.5);

        EXPECT_EQ (rig.after.linkState.load(), duplicate ? LinkState::duplicatePair : LinkState::sampleRateMismatch);
        EXPECT_EQ (rig.after.analysisWritePos.load(), 0);
        EXPECT_TRUE (std::all_of (rig.after.analysisBefore.begin(), rig.after.analysisBefore.end(), [] (float x) { return x == 0.0f; }));
    }
}

TEST (PairAlignment, MonoAfterUsesTheMeanOfBeforesTwoChannels)
{
    // BEFORE is stereo with independent channels; the AFTER is a mono instance.
    PairRig rig;
    rig.makeAfterMono();
    setParam (rig.after, kListenId, 1.0f);
    rig.prepare();
    useDelayCode (rig.after, 201);   // 100 samples, inverted
    rig.record = true;
    rig.runSeconds (0.5);

    const auto& in = rig.recording.beforeIn;
    const auto& out = rig.recording.afterOut[0];
    const auto mean = [&] (int64_t i) { return (in[0][(size_t) i] + in[1][(size_t) i]) * 0.5f; };

    ASSERT_TRUE (rig.recording.afterOut[1].empty());
    // Until the first 100 samples of BEFORE exist the output leans to the
    // processed signal; 20 ms after them it is "ORIGINAL" alone.
    for (size_t i = 100 + 1000; i < rig.recorded(); ++i)
        ASSERT_EQ (out[i], -mean ((int64_t) i - 100)) << "sample " << i;

    // The analysis rings: BEFORE's mean, undelayed, and the AFTER's one channel.
    const auto written = rig.after.analysisWritePos.load();
    ASSERT_EQ (written, rig.samples);
    for (int64_t p = 0; p < written; ++p)
    {
        ASSERT_EQ (rig.after.analysisBefore[(size_t) p], mean (p)) << "position " << p;
        ASSERT_EQ (rig.after.analysisAfter[(size_t) p], rig.recording.afterIn[0][(size_t) p]) << "position " << p;
    }

    // A change of delay and polarity blends the two reads' means, each with its own polarity.
    const auto change = (int64_t) rig.recorded();
    rig.after.delayCode.store (400);   // 200 samples, normal
    for (int i = 0; i < 3; ++i)
        rig.cycle();

    for (int64_t k = 0; k < 959; ++k)
    {
        const auto i = change + k;
        const float f = (float) (k + 1) / 960.0f;
        const float previous = -mean (i - 100);
        const float expected = previous + f * (mean (i - 200) - previous);
        ASSERT_NEAR (out[(size_t) i], expected, 1.0e-5f) << "crossfade sample " << k;
    }

    for (auto i = change + 960; i < (int64_t) rig.recorded(); ++i)
        ASSERT_EQ (out[(size_t) i], mean (i - 200)) << "sample " << i;
}

//==============================================================================
// BEFORE's own path

TEST (PairBefore, PassesAudioUnchangedAndMetersItself)
{
    PairRig rig;
    rig.prepare();
    rig.record = true;
    rig.cycle();

    juce::AudioBuffer<float> buffer (2, 480);
    for (int i = 0; i < 480; ++i)
        buffer.setSample (0, i, 0.25f * (float) std::sin (0.1 * i)), buffer.setSample (1, i, -0.1f);
    juce::AudioBuffer<float> copy (buffer);
    juce::MidiBuffer midi;
    rig.before.processBlock (buffer, midi);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 480; ++i)
            ASSERT_EQ (buffer.getSample (ch, i), copy.getSample (ch, i));

    rig.runSeconds (4.0);
    EXPECT_NEAR (rig.before.beforeShortTerm.load(), rig.after.beforeReadings.shortTerm.load(), 0.05);
    EXPECT_GT (rig.before.beforeTruePeakDb.load(), -20.0f);

    // Once the detectors hold only silence, the editor's reset clears the maximum.
    rig.signal = PairRig::silence();
    rig.runSeconds (0.2);
    EXPECT_GT (rig.before.beforeTruePeakDb.load(), -20.0f) << "kept until reset";
    rig.before.beforePeakResetRequest.store (true);
    rig.cycle();
    EXPECT_FALSE (rig.before.beforePeakResetRequest.load());
    EXPECT_EQ (rig.before.beforeTruePeakDb.load(), -100.0f);
}

//==============================================================================
// Bad input

TEST (PairBadInput, NonFiniteSamplesDoNotPoisonMetersOrGain)
{
    PairRig rig;
    rig.chain.gainDb = -6.0f;
    rig.prepare();
    rig.runSeconds (2.0);

    const auto base = rig.signal;
    for (const float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() })
    {
        rig.signal = [base, bad] (int64_t n, int ch) { return (n / 480) % 7 == 0 ? bad : base (n, ch); };
        rig.runSeconds (0.05);
        rig.signal = base;
    }

    rig.runSeconds (10.0);
    EXPECT_NEAR (rig.after.compensationDb.load(), 6.0, 1.0e-3);
    EXPECT_NEAR (rig.after.monitorDb.load(), 6.0, 1.0e-3);
    EXPECT_TRUE (std::isfinite (rig.after.afterReadings.shortTerm.load()));
    EXPECT_GT (rig.after.afterReadings.shortTerm.load(), -99.0);
    EXPECT_GT (rig.before.beforeShortTerm.load(), -99.0f);

    // A saved compensation that is not a number is not taken.
    rig.after.fixedDb.store (std::numeric_limits<double>::quiet_NaN());
    rig.after.applyFixedRequest.store (true);
    rig.runSeconds (1.0);
    EXPECT_TRUE (std::isfinite (rig.after.monitorDb.load()));
    EXPECT_NEAR (rig.after.compensationDb.load(), 6.0, 1.0e-3);
}

//==============================================================================
// The frame of every call

TEST (PairFrame, EmptyBuffersChangeNothing)
{
    PairRig rig;
    rig.prepare();
    juce::MidiBuffer midi;

    for (auto* p : { &rig.before, &rig.after })
        for (const auto& [channels, samples] : { std::pair { 0, 480 }, std::pair { 2, 0 } })
        {
            juce::AudioBuffer<float> empty (channels, samples);
            p->processBlock (empty, midi);
        }

    EXPECT_EQ (rig.before.registry->slots[0].writePos.load(), 0);
    EXPECT_EQ (rig.after.linkState.load(), LinkState::noPair) << "no link check ran";
}

#if defined (__SSE__)
TEST (PairFrame, CallersFloatingPointModeIsRestored)
{
    PairRig rig;
    rig.prepare();

    const auto callerMode = _mm_getcsr() & ~0x8040u;   // flush-to-zero and denormals-are-zero off
    _mm_setcsr (callerMode);
    rig.runSeconds (0.1);
    EXPECT_EQ (_mm_getcsr(), callerMode);
}
#endif
