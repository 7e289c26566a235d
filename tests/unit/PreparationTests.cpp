// Preparation: rate and block-size fallbacks, sizes derived from the rate, and
// what survives a new preparation.

#include "PairRig.h"
#include "RuvoAudioProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using ruvotest::PairRig;
using ruvotest::setParam;

TEST (Preparation, InvalidRatesCountAs48k)
{
    const double rates[] { 0.0, -44100.0, std::numeric_limits<double>::infinity(),
                           std::numeric_limits<double>::quiet_NaN() };

    for (const auto rate : rates)
    {
        RuvoAudioProcessor p;
        p.prepareToPlay (rate, 512);
        EXPECT_EQ (p.sampleRate.load(), 48000.0) << rate;
        EXPECT_EQ (p.engineRate, 48000.0);
        EXPECT_EQ (p.analysisBefore.size(), 262144u);
        EXPECT_EQ (p.publishInterval, 4800);
    }
}

TEST (Preparation, SizesFollowTheRate)
{
    struct Case { double rate; size_t ring; int publish; double fadeStep; };
    const Case cases[] {
        { 44100.0,  262144,  4410,  1.0 / 882.0 },
        { 48000.0,  262144,  4800,  1.0 / 960.0 },
        { 96000.0,  524288,  9600,  1.0 / 1920.0 },
        { 192000.0, 1048576, 19200, 1.0 / 3840.0 },
    };

    for (const auto& c : cases)
    {
        RuvoAudioProcessor p;
        p.prepareToPlay (c.rate, 256);
        EXPECT_EQ (p.analysisBefore.size(), c.ring) << c.rate;
        EXPECT_EQ (p.analysisAfter.size(), c.ring);
        EXPECT_EQ (p.publishInterval, c.publish);
        EXPECT_FLOAT_EQ (p.fadeStep, (float) c.fadeStep);
        EXPECT_NEAR (p.smoothingCoef, std::exp (-32.0 / (0.4 * c.rate)), 1e-15);
        EXPECT_EQ (p.scratchBefore.size(), (size_t) (3.0 * c.rate));
        EXPECT_EQ (p.alignedLeft.size(), 256u);
        EXPECT_TRUE (p.delayThread.isThreadRunning());
    }
}

TEST (Preparation, SmallBlockSizesCountAsOne)
{
    struct Case { int requested, maxBlock; };
    const Case cases[] { { 0, 1 }, { -5, 1 }, { 1, 1 }, { 2, 2 }, { 4096, 4096 } };

    for (const auto& c : cases)
    {
        RuvoAudioProcessor p;
        p.prepareToPlay (48000.0, c.requested);
        EXPECT_EQ (p.maxBlock, c.maxBlock) << c.requested;
        EXPECT_EQ (p.alignedLeft.size(), (size_t) c.maxBlock);
    }
}

TEST (Preparation, DelayKeepsItsDurationAcrossARateChange)
{
    RuvoAudioProcessor p;
    p.prepareToPlay (44100.0, 512);
    p.delaySamples = 441;
    p.polarityInverted = true;
    p.delayCode = 883;

    p.prepareToPlay (48000.0, 512);
    EXPECT_EQ (p.delaySamples.load(), 480);
    EXPECT_EQ (p.delayCode.load(), 961);

    p.prepareToPlay (48000.0, 512);
    EXPECT_EQ (p.delaySamples.load(), 480);
    EXPECT_EQ (p.delayCode.load(), 961);
}

TEST (Preparation, ResetsReadingsButKeepsTheHeldCompensation)
{
    RuvoAudioProcessor p;
    p.prepareToPlay (48000.0, 512);

    p.fixedDb = -7.5;
    p.applyFixedRequest = true;
    p.frozen = true;
    p.historyCount = 17;
    p.linkState = LinkState::linked;
    p.delayStable = true;
    p.orderWarning = true;
    p.resetAllRequest = true;
    p.beforeShortTerm = -20.0f;
    p.afterReadings.momentary = -14.0;

    p.prepareToPlay (48000.0, 512);

    EXPECT_EQ (p.fixedDb.load(), -7.5);
    EXPECT_TRUE (p.applyFixedRequest.load());
    EXPECT_TRUE (p.frozen.load());
    EXPECT_EQ (p.historyCount.load(), 0);
    EXPECT_EQ (p.linkState.load(), (int) LinkState::noPair);
    EXPECT_FALSE (p.delayStable.load());
    EXPECT_FALSE (p.orderWarning.load());
    EXPECT_FALSE (p.resetAllRequest.load());
    EXPECT_EQ (p.beforeShortTerm.load(), -100.0f);
    EXPECT_EQ (p.afterReadings.momentary.load(), -100.0);
    EXPECT_TRUE (std::isnan (p.differenceDb.load()));
}

TEST (Preparation, ReleaseKeepsTheInstanceWorking)
{
    // A host that releases and then plays again without a new preparation: the
    // BEFORE keeps its slot and goes on sending, the AFTER keeps its sizes, its
    // link and its compensation, and both delay threads keep running.
    ruvotest::PairRig rig (48000.0, 256);
    rig.chain.gainDb = -6.0f;
    rig.prepare();

    rig.before.releaseResources();
    rig.after.releaseResources();

    for (auto* p : { &rig.before, &rig.after })
    {
        EXPECT_TRUE (p->prepared.load());
        EXPECT_TRUE (p->delayThread.isThreadRunning());
        EXPECT_EQ (p->alignedLeft.size(), 256u);
        EXPECT_EQ (p->analysisBefore.size(), 262144u);
    }

    EXPECT_EQ (rig.before.publishedPairIndex.load(), 0);
    EXPECT_EQ (rig.before.registry->slots[0].count.load(), 1);

    rig.runSeconds (8.0);

    EXPECT_EQ (rig.after.linkState.load(), (int) LinkState::linked);
    EXPECT_NEAR (rig.after.compensationDb.load(), 6.0, 1.0e-3);
    EXPECT_GT (rig.before.beforeShortTerm.load(), -30.0f) << "the BEFORE meters its input";

    // What comes out of the AFTER: the chain's -6 dB made up again.
    rig.record = true;
    rig.runSeconds (1.0);
    const auto n = rig.recorded();
    double in = 0.0, out = 0.0;

    for (size_t i = 0; i < n; ++i)
    {
        in += (double) rig.recording.beforeIn[0][i] * rig.recording.beforeIn[0][i];
        out += (double) rig.recording.afterOut[0][i] * rig.recording.afterOut[0][i];
    }

    EXPECT_NEAR (10.0 * std::log10 (out / in), 0.0, 0.01);

    for (auto* p : { &rig.before, &rig.after })
        EXPECT_TRUE (p->delayThread.isThreadRunning());
}

//==============================================================================
// A preparation in the middle of a session (the host changes its buffer, or
// re-activates the plug-ins): what the user hears and has measured goes on.

namespace
{
    double peakDb (double linear)
    {
        return linear > 1.0e-5 ? 20.0 * std::log10 (linear) : -100.0;
    }

    /** The largest true peak of a recorded stretch, found by fresh detectors. */
    double freshTruePeakDb (const std::vector<float> (&streams)[2], size_t from, size_t to, double rate)
    {
        TruePeakDetector left, right;
        left.prepare (rate);
        right.prepare (rate);
        double peak = 0.0;

        for (size_t i = from; i < to; ++i)
            peak = std::max ({ peak, left.process (streams[0][i]), right.process (streams[1][i]) });

        return peakDb (peak);
    }
}

struct RepreparationCase
{
    const char* name;
    bool before, after;
};

class PreparationContinuity : public ::testing::TestWithParam<RepreparationCase> {};

TEST_P (PreparationContinuity, GainCompensationAndMeasurementCarryOnWhilePeaksAndRequestsStartAfresh)
{
    const auto& c = GetParam();
    PairRig rig;
    rig.chain.gainDb = -6.0f;
    setParam (rig.after, kTrimId, 1.5f);
    rig.prepare();
    rig.runSeconds (8.0);
    rig.startMeasurement();
    rig.runSeconds (2.0);

    // A click on the very last sample before the preparation: the true-peak
    // filters report it only some samples later, after the preparation.
    const auto programme = rig.signal;
    const auto clickAt = rig.samples + rig.block - 1;
    rig.signal = [programme, clickAt] (int64_t n, int ch) { return n == clickAt && ch == 0 ? 0.95f : programme (n, ch); };
    rig.cycle();
    rig.signal = programme;

    auto& after = rig.after;
    const double compensation = after.compensationDb.load();
    const double monitor = after.monitorDb.load();
    ASSERT_NEAR (compensation, 6.0, 0.05);
    ASSERT_NEAR (monitor, compensation + 1.5, 1.0e-3) << "settled";
    ASSERT_GT (after.afterReadings.measuredIntegrated.load(), -99.9);

    if (c.after)
    {
        after.resetAllRequest.store (true);
        after.resetMeasureRequest.store (true);
        after.stopMeasureRequest.store (true);
    }

    if (c.before)
        rig.before.prepareToPlay (rig.rate, rig.block);

    if (c.after)
        after.prepareToPlay (rig.rate, rig.block);

    // Kept: the compensation, the gain and the running measurement.
    EXPECT_EQ (after.compensationDb.load(), compensation);
    EXPECT_EQ (after.monitorDb.load(), monitor);
    EXPECT_EQ (after.compDb, compensation);
    EXPECT_EQ (after.currentDb, monitor);
    EXPECT_TRUE (after.measuring.load());

    // Cleared: the pending requests, and BEFORE's true peak.
    if (c.after)
    {
        EXPECT_FALSE (after.resetAllRequest.load());
        EXPECT_FALSE (after.resetMeasureRequest.load());
        EXPECT_FALSE (after.stopMeasureRequest.load());
    }

    if (c.before)
    {
        EXPECT_EQ (rig.before.beforeTruePeakDb.load(), -100.0f);
        EXPECT_EQ (rig.before.beforeShortTerm.load(), -100.0f);
    }

    // The first samples after the preparation carry the gain heard before it,
    // with no dip toward 0 dB; it holds until the restarted measurement gives
    // a difference again, after 400 ms.
    rig.record = true;
    rig.runSeconds (1.0);

    const auto gain = (float) std::pow (10.0, monitor / 20.0);
    const auto& in = rig.recording.afterIn;
    const auto& out = rig.recording.afterOut;

    for (size_t i = 0; i < 14400; ++i)
        for (int ch = 0; ch < 2; ++ch)
            ASSERT_EQ (out[ch][i], in[ch][i] * gain) << "sample " << i << " channel " << ch;

    // The peaks start afresh: only what came after the preparation counts.
    const auto n = rig.recorded();
    EXPECT_DOUBLE_EQ (after.beforeReadings.maxTruePeak.load(), freshTruePeakDb (rig.recording.beforeIn, 0, n, rig.rate));
    EXPECT_DOUBLE_EQ (after.afterReadings.maxTruePeak.load(), freshTruePeakDb (in, 0, n, rig.rate));
    EXPECT_DOUBLE_EQ (after.beforeReadings.measuredTruePeak.load(), after.beforeReadings.maxTruePeak.load());

    if (c.before)
        EXPECT_EQ (rig.before.beforeTruePeakDb.load(), (float) freshTruePeakDb (rig.recording.beforeIn, 0, n, rig.rate));
    else
        EXPECT_GT (rig.before.beforeTruePeakDb.load(), -1.0f) << "a BEFORE that was not prepared keeps its maximum";

    // The measurement goes on and finds the chain's difference again.
    rig.runSeconds (2.0);
    EXPECT_TRUE (after.measuring.load());
    EXPECT_NEAR (after.beforeReadings.measuredIntegrated.load() - after.afterReadings.measuredIntegrated.load(), 6.0, 0.1);
    EXPECT_NEAR (after.monitorDb.load(), monitor, 0.1);
}

INSTANTIATE_TEST_SUITE_P (Instances, PreparationContinuity,
    ::testing::Values (RepreparationCase { "After", false, true },
                       RepreparationCase { "Before", true, false },
                       RepreparationCase { "Both", true, true }),
    [] (const ::testing::TestParamInfo<RepreparationCase>& caseInfo) { return std::string (caseInfo.param.name); });

TEST (Preparation, StateLoadedBeforeARepreparationIsHeardAtOnce)
{
    // A project saved with FREEZE on at +3 dB is loaded into a running AFTER
    // that compensates +9 dB, then the host prepares it again: playback starts
    // at the saved +3 dB, not with a glide from +9.
    PairRig rig;
    rig.chain.gainDb = -3.0f;
    setParam (rig.after, kWindowId, 0.0f);   // 3 s: the change of chain settles quickly
    rig.prepare();
    rig.runSeconds (8.0);
    setParam (rig.after, kFreezeId, 1.0f);
    rig.cycle();

    juce::MemoryBlock saved;
    rig.after.getStateInformation (saved);
    const double savedDb = rig.after.compensationDb.load();
    ASSERT_NEAR (savedDb, 3.0, 1.0e-3);

    setParam (rig.after, kFreezeId, 0.0f);
    rig.chain.gainDb = -9.0f;
    rig.runSeconds (8.0);
    ASSERT_NEAR (rig.after.monitorDb.load(), 9.0, 1.0e-3);

    rig.after.setStateInformation (saved.getData(), (int) saved.getSize());
    rig.after.prepareToPlay (rig.rate, rig.block);
    EXPECT_TRUE (rig.after.applyFixedRequest.load());

    rig.record = true;
    rig.cycle();

    const auto gain = (float) std::pow (10.0, savedDb / 20.0);
    for (size_t i = 0; i < rig.recorded(); ++i)
        ASSERT_EQ (rig.recording.afterOut[0][i], rig.recording.afterIn[0][i] * gain) << "sample " << i;

    EXPECT_EQ (rig.after.compensationDb.load(), savedDb);
    EXPECT_EQ (rig.after.monitorDb.load(), savedDb);
}
