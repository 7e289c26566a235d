// What an AFTER plays and measures through a chain that really changes the
// signal: the difference heard in "DELTA" (its sign, its gain, each channel),
// the 20 ms blends between the listening choices, the first samples of an
// offline render, and the window that the parameter "window" gives the
// continuous compensation.

#include "MessagePump.h"
#include "PairRig.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>

using ruvotest::PairRig;
using ruvotest::setParam;

namespace
{
    constexpr int blendSamples = 960;   // 20 ms at 48 kHz

    double rms (const std::vector<float>& v, size_t from, size_t to)
    {
        double sum = 0.0;
        for (size_t i = from; i < to; ++i)
            sum += (double) v[i] * v[i];
        return std::sqrt (sum / (double) (to - from));
    }

    /** A chain with a held compensation: the gain the AFTER applies is known
        exactly, and what it plays can be worked out from the recorded streams. */
    struct HeldChain
    {
        float chainGainDb;
        int chainDelay;
        bool invert;        // the chain inverts; the AFTER is told so by its delay code
        bool chainAdds;     // the chain adds a signal of its own (a noise floor, a tail)
        double heldDb;      // the frozen compensation
        float trimDb;
        bool monoAfter;
    };

    /** Sets the rig up with the compensation held, runs it until the held gain
        is applied and goes on recording from the start; returns that gain. */
    float settleOnHeldGain (PairRig& rig, const HeldChain& c)
    {
        rig.chain.gainDb = c.chainGainDb;
        rig.chain.delay = c.chainDelay;
        rig.chain.invert = c.invert;

        if (c.chainAdds)
            rig.chain.added = PairRig::noise (-32.0f, 99);

        if (c.monoAfter)
            rig.makeAfterMono();

        setParam (rig.after, kFreezeId, 1.0f);
        setParam (rig.after, kTrimId, c.trimDb);
        setParam (rig.after, kDelayMsId, (float) c.chainDelay * 1000.0f / (float) rig.rate);
        rig.prepare();

        if (c.invert)
        {
            // As the estimator publishes an inverted chain; stopped, so it stays.
            rig.after.delayThread.stopThread (4000);
            setParam (rig.after, kDelayAutoId, 1.0f);
            rig.after.delayCode.store (c.chainDelay * 2 + 1);
        }

        // A saved compensation with FREEZE on: the gain glides onto it and stays.
        rig.after.fixedDb.store (c.heldDb);
        rig.after.applyFixedRequest.store (true);
        rig.record = true;

        const double heardDb = c.heldDb + (double) c.trimDb;
        rig.runSeconds (0.1 + c.chainDelay / rig.rate);   // BEFORE's aligned signal exists

        for (int i = 0; i < 1000 && rig.after.monitorDb.load() != heardDb; ++i)
            rig.cycle();

        rig.cycle();   // one more update: the ramp now starts and ends on the held gain
        EXPECT_EQ (rig.after.monitorDb.load(), heardDb);
        return (float) std::pow (10.0, heardDb / 20.0);
    }

    /** BEFORE's signal as the AFTER aligns it, at recording index i. */
    float alignedBefore (const PairRig& rig, const HeldChain& c, int ch, size_t i)
    {
        const auto& in = rig.recording.beforeIn;
        const auto j = i - (size_t) c.chainDelay;
        const float polarity = c.invert ? -1.0f : 1.0f;

        if (c.monoAfter)
            return (in[0][j] + in[1][j]) * 0.5f * polarity;

        return in[ch][j] * polarity;
    }

    int channelsHeard (const HeldChain& c) { return c.monoAfter ? 1 : 2; }
}

//==============================================================================
// "DELTA": the processed signal minus BEFORE's aligned signal, and the blends

struct DeltaChainCase
{
    const char* name;
    HeldChain chain;
};

class PairDeltaThroughAChain : public ::testing::TestWithParam<DeltaChainCase> {};

TEST_P (PairDeltaThroughAChain, DeltaIsProcessedMinusOriginalAndTheBlendEndsOnIt)
{
    const auto& c = GetParam().chain;
    PairRig rig;
    const float g = settleOnHeldGain (rig, c);

    setParam (rig.after, kListenId, 2.0f);   // from "PROCESADO" to "DELTA"
    const auto change = rig.recorded();
    rig.runSeconds (0.1);

    const auto& afterIn = rig.recording.afterIn;
    const auto& out = rig.recording.afterOut;

    for (int ch = 0; ch < channelsHeard (c); ++ch)
    {
        SCOPED_TRACE ("channel " + std::to_string (ch));

        // The chain leaves a difference that is neither nothing nor its own negation.
        std::vector<float> difference;
        for (size_t i = change; i < rig.recorded(); ++i)
            difference.push_back (afterIn[ch][i] * g - alignedBefore (rig, c, ch, i));
        ASSERT_GT (rms (difference, 0, difference.size()), 0.01);

        // While "PROCESADO" fades out and "DELTA" in, the processed signal stays
        // whole and BEFORE's aligned signal is taken away little by little.
        for (size_t k = 0; k < blendSamples - 1; ++k)
        {
            const auto i = change + k;
            const float processed = afterIn[ch][i] * g;
            const float f = (float) (k + 1) / (float) blendSamples;
            ASSERT_NEAR (out[ch][i], processed - f * alignedBefore (rig, c, ch, i), 1.0e-6f) << "blend sample " << k;
        }

        // Then the difference itself, to the last bit of single precision.
        for (size_t i = change + blendSamples; i < rig.recorded(); ++i)
            ASSERT_EQ (out[ch][i], afterIn[ch][i] * g - alignedBefore (rig, c, ch, i)) << "sample " << i - change;
    }
}

INSTANTIATE_TEST_SUITE_P (Chains, PairDeltaThroughAChain,
    ::testing::Values (
        // A chain 6 dB down, heard 3 dB up: half of the gap stays in the difference.
        DeltaChainCase { "QuieterChainHeldBelowItsDifference",       { -6.0f, 0,   false, false, 3.0,  0.0f,  false } },
        // No gain applied: the difference is the chain's own change.
        DeltaChainCase { "QuieterChainHeldAtZeroDelayed",            { -6.0f, 480, false, false, 0.0,  0.0f,  false } },
        // A louder chain with a noise floor of its own, heard with the trim on top.
        DeltaChainCase { "LouderChainAddingNoiseWithTrim",           { 4.0f,  240, false, true,  -1.0, -1.5f, false } },
        // An inverted chain: BEFORE is aligned inverted before it is subtracted.
        DeltaChainCase { "InvertedChainAddingNoise",                 { -3.0f, 480, true,  true,  5.0,  0.0f,  false } },
        // A mono AFTER subtracts the mean of BEFORE's two channels.
        DeltaChainCase { "MonoAfterQuieterChain",                    { -6.0f, 100, false, true,  2.0,  1.0f,  true } }),
    [] (const ::testing::TestParamInfo<DeltaChainCase>& caseInfo) { return std::string (caseInfo.param.name); });

TEST (PairListeningThroughAChain, SwitchingAgainMidBlendKeepsTheWeightsSummingToOne)
{
    // "ORIGINAL" is chosen, and half-way through that blend "DELTA": all three
    // signals are heard at once, their weights still adding up to one, each
    // moving by one step per sample toward the newest choice.
    const HeldChain c { -6.0f, 480, false, true, 3.0, 0.0f, false };
    PairRig rig;
    const float g = settleOnHeldGain (rig, c);

    const auto start = rig.recorded();
    setParam (rig.after, kListenId, 1.0f);
    rig.cycle();   // 480 samples: half of the blend
    setParam (rig.after, kListenId, 2.0f);
    rig.runSeconds (0.1);

    const double step = 1.0 / blendSamples;
    std::array<double, 3> w { 1.0, 0.0, 0.0 };

    const auto& afterIn = rig.recording.afterIn;
    const auto& out = rig.recording.afterOut;

    for (size_t i = start; i < rig.recorded(); ++i)
    {
        const size_t target = i - start < 480 ? 1 : 2;

        if (w[target] < 1.0)
        {
            for (size_t t = 0; t < 3; ++t)
                w[t] = t == target ? std::min (w[t] + step, 1.0) : std::max (w[t] - step, 0.0);

            const double sum = w[0] + w[1] + w[2];
            for (auto& weight : w)
                weight /= sum;
        }

        for (int ch = 0; ch < 2; ++ch)
        {
            const double processed = afterIn[ch][i] * g;
            const double original = alignedBefore (rig, c, ch, i);
            const double expected = w[0] * processed + w[1] * original + w[2] * (processed - original);
            ASSERT_NEAR (out[ch][i], expected, 1.0e-5) << "sample " << i - start << " channel " << ch;
        }
    }

    EXPECT_EQ (w[2], 1.0) << "the blend into \"DELTA\" has ended within the recording";
}

TEST (PairListeningThroughAChain, BeforeLeavingFadesTheDifferenceOutWithItsRealSamples)
{
    // The chain delays by 100 ms, so when the BEFORE leaves its pair the AFTER
    // still has 100 ms of BEFORE's signal to align. The 20 ms fade from "DELTA"
    // to the processed signal takes that signal away little by little, not a
    // held sample (which would be heard as a step).
    const HeldChain c { -6.0f, 4800, false, true, 0.0, 0.0f, false };
    PairRig rig;
    setParam (rig.after, kListenId, 2.0f);
    const float g = settleOnHeldGain (rig, c);
    ASSERT_EQ (g, 1.0f) << "no gain, so none to return to 0 dB while unlinked";

    setParam (rig.before, kPairId, 2.0f);
    ruvo::test::pumpMessages();   // the registration follows on the message thread
    ASSERT_EQ (rig.before.registry->slots[0].count.load(), 0);

    const auto change = rig.recorded();
    rig.runSeconds (0.05);
    ASSERT_EQ (rig.after.linkState.load(), LinkState::noPair);

    const auto& afterIn = rig.recording.afterIn;
    const auto& out = rig.recording.afterOut;

    for (int ch = 0; ch < 2; ++ch)
    {
        SCOPED_TRACE ("channel " + std::to_string (ch));
        ASSERT_EQ (out[ch][change - 1], afterIn[ch][change - 1] - alignedBefore (rig, c, ch, change - 1)) << "\"DELTA\" was heard";

        for (size_t k = 0; k < blendSamples - 1; ++k)
        {
            const auto i = change + k;
            const float left = 1.0f - (float) (k + 1) / (float) blendSamples;
            ASSERT_NEAR (out[ch][i], afterIn[ch][i] - left * alignedBefore (rig, c, ch, i), 1.0e-6f) << "fade sample " << k;
        }

        for (size_t i = change + blendSamples; i < rig.recorded(); ++i)
            ASSERT_EQ (out[ch][i], afterIn[ch][i]) << "sample " << i - change;
    }
}

TEST (PairListeningThroughAChain, OfflineRenderStartsOnTheProcessedSignalWhateverWasHeard)
{
    // The user listened to "ORIGINAL", then the host renders offline with the
    // same instance: the render holds the compensated processed signal from its
    // first sample, with nothing of the listening blend.
    const HeldChain c { -6.0f, 480, false, true, 3.0, 0.0f, false };
    PairRig rig;
    const float g = settleOnHeldGain (rig, c);

    setParam (rig.after, kListenId, 1.0f);
    rig.runSeconds (0.1);
    ASSERT_EQ (rig.recording.afterOut[0].back(), alignedBefore (rig, c, 0, rig.recorded() - 1)) << "\"ORIGINAL\" was heard";

    rig.before.setNonRealtime (true);
    rig.after.setNonRealtime (true);
    rig.after.setRenderCompensated (true);

    const auto start = rig.recorded();
    rig.runSeconds (0.05);

    for (int ch = 0; ch < 2; ++ch)
        for (size_t i = start; i < rig.recorded(); ++i)
            ASSERT_EQ (rig.recording.afterOut[ch][i], rig.recording.afterIn[ch][i] * g) << "rendered sample " << i - start << " channel " << ch;
}

//==============================================================================
// The window of the continuous compensation

struct WindowCase
{
    const char* name;
    float choice;    // the parameter's index, as a host sets it
    double seconds;  // the window it gives
};

class PairWindowChoice : public ::testing::TestWithParam<WindowCase> {};

TEST_P (PairWindowChoice, DifferenceKeepsTheOldLevelForExactlyTheWindow)
{
    // The chain drops from -6 to -12 dB at a block boundary. The AFTER's input
    // is BEFORE's scaled exactly, so the windowed difference is the chain's
    // gain to within rounding once the window holds only blocks from after the
    // step, and lies between the two gains for as long as it still holds
    // blocks from before it.
    const auto& c = GetParam();
    PairRig rig (8000.0, 400);
    rig.chain.gainDb = -6.0f;
    setParam (rig.after, kWindowId, c.choice);
    rig.prepare();

    rig.runSeconds (c.seconds + 1.0);   // the window is full of the old level
    ASSERT_NEAR (rig.after.differenceDb.load(), 6.0, 1.0e-4);

    rig.chain.gainDb = -12.0f;
    const auto stepAt = rig.samples;
    ASSERT_EQ (stepAt % 800, 0) << "the step falls on a 100 ms block boundary";

    double lastMixed = -1.0;   // seconds after the step when the difference last held some old level

    while (rig.samples - stepAt < (int64_t) ((c.seconds + 1.5) * rig.rate))
    {
        rig.cycle();
        const double since = (double) (rig.samples - stepAt) / rig.rate;
        const double difference = rig.after.differenceDb.load();

        ASSERT_GT (difference, 6.0 - 1.0e-4) << since << " s after the step";
        ASSERT_LT (difference, 12.0 + 1.0e-4) << since << " s after the step";

        if (difference < 12.0 - 1.0e-3)
            lastMixed = since;
    }

    // The last blocks from before the step leave the window c.seconds after
    // it, to within one host block (50 ms).
    EXPECT_NEAR (lastMixed, c.seconds, 0.06);
    EXPECT_NEAR (rig.after.differenceDb.load(), 12.0, 1.0e-4);
}

INSTANTIATE_TEST_SUITE_P (Choices, PairWindowChoice,
    ::testing::Values (WindowCase { "ThreeSeconds", 0.0f, 3.0 },
                       WindowCase { "TenSeconds", 1.0f, 10.0 },
                       WindowCase { "ThirtySeconds", 2.0f, 30.0 }),
    [] (const ::testing::TestParamInfo<WindowCase>& caseInfo) { return std::string (caseInfo.param.name); });
