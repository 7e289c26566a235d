// The delay and polarity estimator, driven one analysis pass at a time on
// analysis rings that the tests fill themselves.

#include "RuvoAudioProcessor.h"
#include "DelayTestSignals.h"
#include "PageTrap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <memory>
#include <string>
#include <vector>

namespace
{
    using ruvo::test::Material;
    using ruvo::test::makeMaterial;

    // Sets a parameter by its real value. convertTo0to1 maps the value through the parameter's own
    // range, and setValueNotifyingHost passes the result to the parameter's listeners, as host
    // automation would, so the processor reacts as it would in use.
    void setParameter (RuvoAudioProcessor& p, const juce::String& id, float value)
    {
        // The id must name one of the processor's parameters, because the returned pointer is used
        // without a check.
        auto* parameter = p.apvts.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    /** A prepared AFTER processor whose estimator thread is stopped, so that
        each pass runs exactly when the test asks for it. The "chain" is
        simulated: AFTER's ring holds BEFORE's programme delayed and possibly
        inverted, as set for each stretch that is fed. */
    struct EstimatorRig
    {
        // The defaults are 48 kHz, white material, 30 s of programme and blocks of at most 512
        // samples. The block size goes to prepareToPlay and sets how far the writer may run ahead
        // of a copy in the overtake test below.
        explicit EstimatorRig (double rate = 48000.0, Material material = Material::white, double seconds = 30.0,
                               int maxBlock = 512)
            : sampleRate (rate)
        {
            processor = std::make_unique<RuvoAudioProcessor>();
            // Preparation comes first, and the thread is stopped only after it.
            processor->prepareToPlay (rate, maxBlock);
            // The stop waits at most 4 s.
            processor->delayThread.stopThread (4000);
            // Fixed seeds make the material repeatable: 1234 for the programme and 99 for the
            // unrelated noise. The noise is 3 s long and is reused cyclically.
            programme = makeMaterial (material, rate, static_cast<int> (seconds * rate), 1234);
            unrelated = makeMaterial (Material::white, rate, static_cast<int> (3.0 * rate), 99);
        }

        // chain: AFTER is the programme delay samples late, times the sign. silentBefore: the
        // same, but BEFORE is all zeros. unrelatedAfter: AFTER is the unrelated noise, and delay
        // and polarity are ignored. afterLeads: AFTER hears the programme delay samples before
        // BEFORE does, never inverted.
        enum class Feed { chain, silentBefore, unrelatedAfter, afterLeads };

        /** Writes the next stretch of seconds into both rings and advances the
            write position, as the audio thread does. */
        void feed (double seconds, int delay, bool inverted, Feed kind = Feed::chain)
        {
            auto& p = *processor;
            // Truncated to whole samples, so 2 s at 48 kHz is 96000.
            const auto count = static_cast<int64_t> (seconds * sampleRate);
            // The ring size must be a power of two for t & mask to wrap like a modulo; at 262144
            // samples the mask is 262143. AFTER's ring is indexed with BEFORE's mask, so both
            // rings must be the same size.
            const auto mask = static_cast<int64_t> (p.analysisBefore.size()) - 1;
            // Each feed continues where the last one stopped. Successive stretches therefore form
            // one unbroken stream, and source's absolute index keeps the programme continuous
            // across them.
            const auto start = p.analysisWritePos.load();
            const float sign = inverted ? -1.0f : 1.0f;

            for (int64_t t = start; t < start + count; ++t)
            {
                const float before = kind == Feed::silentBefore ? 0.0f : source (t);
                float after = 0.0f;

                if (kind == Feed::unrelatedAfter)
                    after = unrelated[static_cast<size_t> (t) % unrelated.size()];
                else if (kind == Feed::afterLeads)
                    after = source (t + delay);
                else
                    after = sign * source (t - delay);

                p.analysisBefore[static_cast<size_t> (t & mask)] = before;
                p.analysisAfter[static_cast<size_t> (t & mask)] = after;
            }

            // The position is stored with release ordering only after both rings are written. A
            // reader that loads it with acquire then sees every sample up to it.
            p.analysisWritePos.store (start + count, std::memory_order_release);
        }

        // Before the stream starts (t < 0) the programme is silent, so a delayed AFTER begins with
        // zeros; past its end the programme repeats. Example: with delay 480, t = 100 reads
        // source(-380), which is 0.
        float source (int64_t t) const
        {
            return t < 0 ? 0.0f : programme[static_cast<size_t> (t) % programme.size()];
        }

        // Runs exactly one analysis pass, on the calling thread.
        void pass() { processor->delayThread.analyseOnce(); }

        int code() const          { return processor->delayCode.load(); }
        bool stable() const       { return processor->delayStable.load(); }
        // The newest of the three estimates kept in delayEstimates. The tests below expect -1 for
        // a pass that found none.
        int latestEstimate() const { return processor->delayEstimates[2]; }

        double sampleRate;
        std::unique_ptr<RuvoAudioProcessor> processor;
        std::vector<float> programme, unrelated;
    };
}

//==============================================================================
TEST (DelayAnalysisPreparation, SizesFollowTheSampleRate)
{
    // Expected sizes per rate. The decimation matches rate / 6000 rounded: 44100 gives 7.35 → 7,
    // 88200 gives 14.7 → 15, 8000 gives 1.33 → 1. maxSamples is 3 s of audio. The energy length is
    // maxSamples / decimation + 2, for example 132300 / 7 = 18900, giving 18902.
    struct Case { double rate; int decimation, maxSamples, fftSize, energyLength; };

    for (const auto& c : { Case { 44100.0,  7, 132300, 65536, 18902 },
                           Case { 48000.0,  8, 144000, 65536, 18002 },
                           Case { 88200.0, 15, 264600, 65536, 17642 },
                           Case { 96000.0, 16, 288000, 65536, 18002 },
                           Case { 192000.0, 32, 576000, 65536, 18002 },
                           Case { 8000.0,   1,  24000, 65536, 24002 } })
    {
        // Labels each failure with the rate being checked.
        SCOPED_TRACE (c.rate);
        RuvoAudioProcessor::DelayAnalysis analysis;
        analysis.prepare (c.rate);

        EXPECT_EQ (analysis.decimation, c.decimation);
        EXPECT_EQ (analysis.maxSamples, c.maxSamples);
        EXPECT_EQ (analysis.oneSecond, static_cast<int> (c.rate));
        // A fifth of a second, for example 9600 samples at 48 kHz.
        EXPECT_EQ (analysis.orderSpan, static_cast<int> (0.2 * c.rate));
        EXPECT_EQ (analysis.fftSize, c.fftSize);
        EXPECT_EQ (1 << analysis.fftOrder, analysis.fftSize);
        EXPECT_EQ ((int) analysis.workBefore.size(), c.fftSize);
        EXPECT_EQ ((int) analysis.twiddles.size(), c.fftSize / 2);
        EXPECT_EQ ((int) analysis.energyBefore.size(), c.energyLength);
        // The transform must hold twice the decimated window plus two, so that an FFT correlation
        // of two windows does not wrap round. At 48 kHz that is 2 × 18000 + 2 = 36002, and at 8
        // kHz 2 × 24000 + 2 = 48002; both fit in 65536.
        EXPECT_GE (analysis.fftSize, 2 * (analysis.maxSamples / analysis.decimation) + 2);
    }
}

TEST (DelayAnalysisTransform, MatchesADirectFourierTransformAndInvertsIt)
{
    // 100 Hz gives a short transform (1024 points) that a direct DFT can check.
    RuvoAudioProcessor::DelayAnalysis analysis;
    analysis.prepare (100.0);
    const int m = analysis.fftSize;
    ASSERT_EQ (m, 1024);

    // The fixed seed keeps the random complex input the same on every run, with both parts in
    // -0.5..0.5.
    juce::Random random (7);
    std::vector<std::complex<double>> input ((size_t) m);

    for (auto& x : input)
        x = { random.nextDouble() - 0.5, random.nextDouble() - 0.5 };

    auto spectrum = input;
    // Works in place; false asks for the forward transform and true for the inverse.
    analysis.transform (spectrum.data(), false);

    double worst = 0.0;

    // The direct sum costs m operations per bin, so only every 37th bin is checked: 28 bins from 0
    // to 999.
    for (int k = 0; k < m; k += 37)
    {
        std::complex<double> expected;

        // The reference is the unnormalised forward DFT, using the e^(-2πikn/m) sign.
        for (int n = 0; n < m; ++n)
            expected += input[(size_t) n] * std::polar (1.0, -2.0 * juce::MathConstants<double>::pi * k * n / m);

        worst = std::max (worst, std::abs (expected - spectrum[(size_t) k]));
    }

    EXPECT_LT (worst, 1.0e-9);

    auto roundTrip = spectrum;
    analysis.transform (roundTrip.data(), true);

    worst = 0.0;

    for (int n = 0; n < m; ++n)
        worst = std::max (worst, std::abs (roundTrip[(size_t) n] / (double) m - input[(size_t) n]));

    EXPECT_LT (worst, 1.0e-12);
}

//==============================================================================
TEST (DelayEstimator, NormalChainIsAcceptedOnTheSecondPassAndStableOnTheThird)
{
    EstimatorRig rig;
    auto& p = *rig.processor;

    rig.feed (2.0, 480, false);
    rig.pass();
    EXPECT_EQ (rig.latestEstimate(), 480);
    // A first estimate alone is not trusted: nothing is published until a second pass agrees with
    // it.
    EXPECT_EQ (rig.code(), 0);
    EXPECT_FALSE (rig.stable());

    rig.feed (2.0, 480, false);
    rig.pass();
    // The code packs delay and polarity as delay × 2 + inverted, so 480 × 2 + 0 = 960.
    EXPECT_EQ (rig.code(), 960);
    EXPECT_EQ (p.delaySamples.load(), 480);
    EXPECT_FALSE (p.polarityInverted.load());
    EXPECT_FALSE (rig.stable());

    rig.feed (2.0, 480, false);
    rig.pass();
    EXPECT_EQ (rig.code(), 960);
    // The third agreeing estimate sets the stable flag.
    EXPECT_TRUE (rig.stable());
    EXPECT_FALSE (p.orderWarning.load());
}

TEST (DelayEstimator, InvertedChainIsPublishedWithThePolarityBit)
{
    EstimatorRig rig;
    auto& p = *rig.processor;

    for (int i = 0; i < 2; ++i)
    {
        rig.feed (2.0, 480, true);
        rig.pass();
    }

    // 480 × 2 + 1, where the low bit carries the inversion.
    EXPECT_EQ (rig.code(), 961);
    EXPECT_EQ (p.delaySamples.load(), 480);
    EXPECT_TRUE (p.polarityInverted.load());
}

//==============================================================================
// Sequences of passes, each over a fresh 3 s of audio, with what must be
// published after each one.
namespace
{
    // One pass of a sequence: what is fed (delay, polarity, feed kind), then the code and stable
    // flag that must be published after it.
    struct Pass
    {
        int delay;
        bool inverted;
        EstimatorRig::Feed kind;
        int expectedCode;
        bool expectedStable;
    };

    struct Sequence
    {
        const char* name;
        std::vector<Pass> passes;
    };

    using F = EstimatorRig::Feed;

    // How to read the rows. Two agreeing passes accept a delay, and estimates one sample apart
    // count as agreeing (480 and 481). Stability needs the three kept estimates to agree, so an
    // outlier of 490 holds it off until three passes of 480 have pushed it out. Moving to a new
    // delay needs three agreeing passes and takes the third pass's polarity: 490 inverted gives
    // 981. A pass without an estimate clears stability and forgets a pending flip. A silent pass
    // changes nothing.
    const Sequence sequences[] =
    {
        { "PolarityFlipNeedsTwoPasses",
          { { 480, false, F::chain, 0, false }, { 480, false, F::chain, 960, false },
            { 480, true, F::chain, 960, true }, { 480, true, F::chain, 961, true },
            { 480, true, F::chain, 961, true } } },

        { "FlipFollowedByOldPolarityIsForgotten",
          { { 480, false, F::chain, 0, false }, { 480, false, F::chain, 960, false },
            { 480, true, F::chain, 960, true }, { 480, false, F::chain, 960, true },
            { 480, true, F::chain, 960, true }, { 480, true, F::chain, 961, true } } },

        { "FlipFollowedByAPassWithoutEstimateIsForgotten",
          { { 480, false, F::chain, 0, false }, { 480, false, F::chain, 960, false },
            { 480, true, F::chain, 960, true }, { 0, false, F::unrelatedAfter, 960, false },
            { 480, true, F::chain, 960, false }, { 480, true, F::chain, 961, false },
            { 480, true, F::chain, 961, true } } },

        { "SilenceBetweenTwoFlippedPassesDoesNotCount",
          { { 480, false, F::chain, 0, false }, { 480, false, F::chain, 960, false },
            { 480, true, F::chain, 960, true }, { 480, true, F::silentBefore, 960, true },
            { 480, true, F::chain, 961, true } } },

        { "OneSampleJitterKeepsTheAcceptedDelay",
          { { 480, false, F::chain, 0, false }, { 480, false, F::chain, 960, false },
            { 481, false, F::chain, 960, true }, { 480, false, F::chain, 960, true },
            { 481, false, F::chain, 960, true }, { 481, false, F::chain, 960, true },
            { 480, false, F::chain, 960, true } } },

        { "AnOutlierClearsStabilityWithoutMovingTheDelay",
          { { 480, false, F::chain, 0, false }, { 480, false, F::chain, 960, false },
            { 480, false, F::chain, 960, true }, { 490, false, F::chain, 960, false },
            { 480, false, F::chain, 960, false }, { 480, false, F::chain, 960, false },
            { 480, false, F::chain, 960, true } } },

        { "ThreeAgreeingPassesMoveTheDelay",
          { { 480, false, F::chain, 0, false }, { 480, false, F::chain, 960, false },
            { 490, false, F::chain, 960, false }, { 490, false, F::chain, 960, false },
            { 490, true, F::chain, 981, true } } },

        { "AMoveOfTwoSamplesIsFollowed",
          { { 480, false, F::chain, 0, false }, { 480, false, F::chain, 960, false },
            { 482, false, F::chain, 960, false }, { 482, false, F::chain, 960, false },
            { 482, false, F::chain, 964, true }, { 482, false, F::chain, 964, true } } },

        { "NoAcceptanceWithoutTwoAgreeingPasses",
          { { 480, false, F::chain, 0, false }, { 482, false, F::chain, 0, false },
            { 0, false, F::unrelatedAfter, 0, false }, { 704, false, F::chain, 0, false },
            { 704, false, F::chain, 1408, false } } },
    };

    class DelayEstimatorSequence : public ::testing::TestWithParam<Sequence> {};
}

TEST_P (DelayEstimatorSequence, PublishesWhatThePassesAgreeOn)
{
    EstimatorRig rig;
    int index = 0;

    for (const auto& step : GetParam().passes)
    {
        SCOPED_TRACE ("pass " + std::to_string (++index));
        rig.feed (3.0, step.delay, step.inverted, step.kind);
        rig.pass();
        EXPECT_EQ (rig.code(), step.expectedCode);
        EXPECT_EQ (rig.stable(), step.expectedStable);
        // The published polarity flag must match the code's low bit after every pass.
        EXPECT_EQ (rig.processor->polarityInverted.load(), (step.expectedCode & 1) != 0);
    }
}

// Each instance is named after its sequence.
INSTANTIATE_TEST_SUITE_P (Passes, DelayEstimatorSequence, ::testing::ValuesIn (sequences),
                          [] (const auto& testCase) { return std::string (testCase.param.name); });

//==============================================================================
TEST (DelayEstimator, AfterAheadOfBeforeRaisesTheOrderWarningOnTheSecondPass)
{
    EstimatorRig rig;
    auto& p = *rig.processor;

    // 2400 samples is 0.05 s, inside the 0.2 s order span: AFTER hears the programme that far
    // ahead of BEFORE.
    rig.feed (2.0, 2400, false, F::afterLeads);
    rig.pass();
    EXPECT_FALSE (p.orderWarning.load());
    // The first pass counts one lead, raises no warning and gives no estimate. A second lead in a
    // row raises the warning.
    EXPECT_EQ (p.orderCount, 1);
    EXPECT_EQ (rig.latestEstimate(), -1);

    rig.feed (2.0, 2400, false, F::afterLeads);
    rig.pass();
    EXPECT_TRUE (p.orderWarning.load());
    EXPECT_EQ (rig.code(), 0);
    // Nothing was ever accepted, so acceptedDelay stays -1 and the code stays 0.
    EXPECT_EQ (p.acceptedDelay, -1);

    // Put right, the warning clears at the next pass.
    rig.feed (3.0, 480, false);
    rig.pass();
    EXPECT_FALSE (p.orderWarning.load());
}

TEST (DelayEstimator, AnOrderWarningKeepsTheAcceptedDelayPublished)
{
    EstimatorRig rig;

    for (int i = 0; i < 2; ++i)
    {
        rig.feed (3.0, 480, true);
        rig.pass();
    }

    ASSERT_EQ (rig.code(), 961);

    for (int i = 0; i < 2; ++i)
    {
        rig.feed (3.0, 2400, false, F::afterLeads);
        rig.pass();
    }

    EXPECT_TRUE (rig.processor->orderWarning.load());
    // Still 480 × 2 + 1: the warning does not withdraw a delay that was already accepted.
    EXPECT_EQ (rig.code(), 961);
}

TEST (DelayEstimator, SilenceRepublishesAndChangesNothingElse)
{
    EstimatorRig rig;
    auto& p = *rig.processor;

    for (int i = 0; i < 3; ++i)
    {
        rig.feed (3.0, 480, true);
        rig.pass();
    }

    ASSERT_EQ (rig.code(), 961);
    ASSERT_TRUE (rig.stable());

    // Something else overwrote the published values (the manual mode does this).
    p.delayCode.store (0);
    p.delaySamples.store (0);
    p.polarityInverted.store (false);

    // Two silent passes in a row, each one checked.
    for (auto kind : { F::silentBefore, F::silentBefore })
    {
        rig.feed (3.0, 480, true, kind);
        rig.pass();

        // A silent pass republishes the accepted delay and polarity over the overwritten values.
        EXPECT_EQ (rig.code(), 961);
        EXPECT_EQ (p.delaySamples.load(), 480);
        EXPECT_TRUE (p.polarityInverted.load());
        EXPECT_TRUE (rig.stable());
        // It also leaves the estimate history as it was, with 480 at both ends, so stability
        // holds.
        EXPECT_EQ (p.delayEstimates[0], 480);
        EXPECT_EQ (p.delayEstimates[2], 480);
    }
}

TEST (DelayEstimator, SilenceBeforeAnythingIsAcceptedPublishesNothing)
{
    EstimatorRig rig;
    // An arbitrary value that any publish would overwrite.
    rig.processor->delayCode.store (1234);

    rig.feed (3.0, 480, false, F::silentBefore);
    rig.pass();

    EXPECT_EQ (rig.code(), 1234);
    EXPECT_EQ (rig.latestEstimate(), -1);
}

TEST (DelayEstimator, TheSearchReachesOnlyAsFarAsTheDataAllows)
{
    // At 48 kHz, 1.5 s is 72000 samples and leaves 24000 samples of lag. Delays of 19200 (0.4 s)
    // and 23990 are found; 28800 (0.6 s) is out of reach and gives -1.
    struct Case { double seconds; int delay; int expected; };

    // 1.5 s of data leaves 0.5 s of lag to search; below 1 s there is no search.
    for (const auto& c : { Case { 1.5, 19200, 19200 }, Case { 1.5, 23990, 23990 },
                           Case { 1.5, 28800, -1 }, Case { 0.9, 480, -1 } })
    {
        SCOPED_TRACE (std::to_string (c.seconds) + " s, delay " + std::to_string (c.delay));
        EstimatorRig rig;
        rig.feed (c.seconds, c.delay, false);
        rig.pass();
        EXPECT_EQ (rig.latestEstimate(), c.expected);
    }
}

TEST (DelayEstimator, APairChangeInAutoPublishesDelayZeroAtOnce)
{
    EstimatorRig rig;
    auto& p = *rig.processor;

    for (int i = 0; i < 3; ++i)
    {
        rig.feed (2.0, 480, true);
        rig.pass();
    }

    ASSERT_EQ (rig.code(), 961);
    ASSERT_TRUE (rig.stable());

    setParameter (p, kPairId, 2.0f);
    rig.feed (2.0, 480, true);
    rig.pass();

    // The same inverted chain is still fed, yet this pass publishes 0, clears polarity and
    // stability, and forgets the accepted delay.
    EXPECT_EQ (rig.code(), 0);
    EXPECT_EQ (p.delaySamples.load(), 0);
    EXPECT_FALSE (p.polarityInverted.load());
    EXPECT_FALSE (rig.stable());
    EXPECT_EQ (p.acceptedDelay, -1);

    // The new chain needs two agreeing passes of its own.
    rig.feed (2.0, 296, false);
    // 296 samples, so the second pass publishes 296 × 2 = 592.
    rig.pass();
    EXPECT_EQ (rig.code(), 0);

    rig.feed (2.0, 296, false);
    rig.pass();
    EXPECT_EQ (rig.code(), 592);
}

TEST (DelayEstimator, ManualModeOnlyWatchesThePair)
{
    EstimatorRig rig;
    auto& p = *rig.processor;

    for (int i = 0; i < 2; ++i)
    {
        rig.feed (2.0, 480, false);
        rig.pass();
    }

    ASSERT_EQ (rig.code(), 960);

    // Manual: the block processing owns the published delay; passes leave it alone.
    setParameter (p, kDelayAutoId, 0.0f);
    // Stands for the value the block processing would publish in manual mode.
    p.delayCode.store (20);

    for (int i = 0; i < 2; ++i)
    {
        rig.feed (2.0, 700, false);
        rig.pass();
        EXPECT_EQ (rig.code(), 20);
        // The newest estimate stays 480 even though a 700-sample chain is fed: in manual mode
        // passes make no estimate.
        EXPECT_EQ (rig.latestEstimate(), 480);
    }

    // Back to automatic: the accepted delay is republished at the next pass.
    setParameter (p, kDelayAutoId, 1.0f);
    rig.feed (2.0, 480, false);
    rig.pass();
    // One pass is enough because the accepted delay was kept through manual mode and is
    // republished, not estimated again.
    EXPECT_EQ (rig.code(), 960);

    // A pair change in manual mode forgets the estimator's memory and the
    // warnings, without publishing a delay.
    setParameter (p, kDelayAutoId, 0.0f);
    p.delayCode.store (20);
    p.orderWarning.store (true);
    setParameter (p, kPairId, 4.0f);
    // No audio is fed; this pass acts on the pair change alone.
    rig.pass();

    EXPECT_EQ (rig.code(), 20);
    EXPECT_EQ (p.acceptedDelay, -1);
    EXPECT_EQ (p.delayEstimates[2], -1);
    EXPECT_FALSE (p.orderWarning.load());
    EXPECT_FALSE (rig.stable());
}

TEST (DelayEstimator, ABeforeInstanceNeverAnalyses)
{
    EstimatorRig rig;
    auto& p = *rig.processor;
    // Role 0 makes this a BEFORE instance.
    setParameter (p, kRoleId, 0.0f);
    p.delayCode.store (20);

    for (int i = 0; i < 3; ++i)
    {
        rig.feed (2.0, 480, false);
        rig.pass();
    }

    EXPECT_EQ (rig.code(), 20);
    // No estimate was ever made.
    EXPECT_EQ (p.delayEstimates[2], -1);
}

//==============================================================================
#if RUVO_HAS_PAGE_TRAP
TEST (DelayEstimator, ACopyThatTheWriterMayHaveOvertakenIsDiscarded)
{
    // The audio thread writes the rings while the estimator copies them. Here
    // it moves on exactly during the copy (the trap moves the write position
    // when the copy reaches the page 100000 samples back). At 48 kHz the rings
    // hold 262144 samples and a pass copies the latest 3 s (144000), so the
    // writer, which runs up to one maximum block ahead of its position, may
    // move 262144 - 144000 - 512 = 117632 samples before it can reach the
    // copy's oldest sample. With blocks of 131072 the copy itself stops one
    // block short of the writer (131072 samples) and no move is allowed.
    struct Case { const char* name; int maxBlock; int64_t advance; bool kept; };
    const Case cases[] {
        { "writerStill", 512, 0, true },
        { "writerAtTheLimit", 512, 117632, true },
        { "writerOneBeyondTheLimit", 512, 117633, false },
        { "writerLappedTheRing", 512, 262144, false },
        { "bigBlocksWriterStill", 131072, 0, true },
        { "bigBlocksWriterMovedOne", 131072, 1, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EstimatorRig rig (48000.0, Material::white, 30.0, c.maxBlock);
        auto& p = *rig.processor;

        rig.feed (3.0, 480, false);
        rig.pass();
        ASSERT_EQ (rig.latestEstimate(), 480);

        rig.feed (3.0, 480, false);
        // The write position after the second stretch; the trap moves it to w1 + advance during
        // the copy.
        const auto w1 = p.analysisWritePos.load();
        const auto* ring = p.analysisBefore.data();
        const auto mask = static_cast<int64_t> (p.analysisBefore.size()) - 1;

        {
            ruvotest::PageTrap trap (ring + ((w1 - 100000) & mask), ring, ring + p.analysisBefore.size(),
                                     p.analysisWritePos, w1 + c.advance);
            // Both checks are needed for the case to mean anything: the trap must be set, and the
            // pass must really reach the guarded page.
            ASSERT_TRUE (trap.isArmed());
            rig.pass();
            ASSERT_TRUE (trap.hasSprung());
        }

        // The first pass left [1] = -1 and [2] = 480. A kept pass shifts the history to 480, 480
        // and accepts the delay. A discarded pass leaves the history untouched, so [1] is still -1
        // and nothing is accepted.
        if (c.kept)
        {
            // The second agreeing pass accepts the delay.
            EXPECT_EQ (p.delayEstimates[1], 480);
            EXPECT_EQ (rig.latestEstimate(), 480);
            EXPECT_EQ (rig.code(), 960);
        }
        else
        {
            // Discarded: the pass never happened.
            EXPECT_EQ (p.delayEstimates[1], -1);
            EXPECT_EQ (rig.latestEstimate(), 480);
            EXPECT_EQ (p.acceptedDelay, -1);
            EXPECT_EQ (rig.code(), 0);
        }
    }
}
#endif

//==============================================================================
// Varied material, rates and delays: the accepted delay is sample-exact.
namespace
{
    using VariedCase = std::tuple<double, Material, int, bool>;

    class DelayEstimatorMaterial : public ::testing::TestWithParam<VariedCase> {};

    // Index 4 gives one sample under a second at the rate: 44099, 47999 or 95999.
    int delayForCase (double rate, int which)
    {
        // 0, 1, 480, 12345 samples and just under one second.
        const int delays[] { 0, 1, 480, 12345, static_cast<int> (rate) - 1 };
        return delays[which];
    }
}

TEST_P (DelayEstimatorMaterial, AcceptsTheExactDelayAndPolarity)
{
    const auto [rate, material, which, inverted] = GetParam();
    const int delay = delayForCase (rate, which);

    // A 4 s programme exactly covers the two 2 s feeds, so source never wraps in this test.
    EstimatorRig rig (rate, material, 4.0);

    for (int i = 0; i < 2; ++i)
    {
        rig.feed (2.0, delay, inverted);
        rig.pass();
    }

    EXPECT_EQ (rig.processor->delaySamples.load(), delay);
    EXPECT_EQ (rig.processor->polarityInverted.load(), inverted);
    // For example, 12345 inverted gives 24691.
    EXPECT_EQ (rig.code(), delay * 2 + (inverted ? 1 : 0));
}

// 3 rates × 3 materials × 5 delays × 2 polarities, which makes 90 cases.
INSTANTIATE_TEST_SUITE_P (Cases, DelayEstimatorMaterial,
                          ::testing::Combine (::testing::Values (44100.0, 48000.0, 96000.0),
                                              ::testing::Values (Material::white, Material::bandLimited, Material::tonesWithGaps),
                                              ::testing::Values (0, 1, 2, 3, 4),
                                              ::testing::Bool()),
                          [] (const auto& testCase)
                          {
                              // Each name shows the rate, the material, the delay in samples
                              // worked out from its index, and the polarity. The index-4 case at
                              // 48 kHz therefore reads 47999 rather than 4.
                              const auto rate = std::get<0> (testCase.param);
                              return std::to_string ((int) rate) + "Hz_"
                                   + ruvo::test::materialName (std::get<1> (testCase.param)) + "_"
                                   + std::to_string (delayForCase (rate, std::get<2> (testCase.param))) + "_"
                                   + (std::get<3> (testCase.param) ? "inverted" : "normal");
                          });
