// Preparation: rate and block-size fallbacks, sizes derived from the rate, and
// what survives a new preparation.

#include "PairRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST (Preparation, InvalidRatesCountAs48k)
{
    const double rates[] { 0.0, -44100.0, std::numeric_limits<double>::infinity(),
                           std::numeric_limits<double>::quiet_NaN() };

    for (const auto rate : rates)
    {
        RuvoAudioProcessor p;
        p.prepareToPlay (rate, 512);
        EXPECT_EQ (p.sampleRate, 48000.0) << rate;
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
