// The delay estimator on the material users play: quiet programmes, chains
// whose delay falls between two samples, bright programmes at any latency,
// tonal music, chains that filter, saturate, add a room, a noise floor or a
// parallel path, and an AFTER placed ahead of its BEFORE. A
// linked BEFORE/AFTER pair hears the programme and the chain's output block
// by block, as in a host; AFTER's estimator passes run when the test asks.

#include "MaterialPair.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

namespace
{
    using namespace ruvo::test;   // the programmes and chain operations

    constexpr double rate = 48000.0;

    int samplesOf (double seconds) { return static_cast<int> (seconds * rate); }

    struct MaterialCase
    {
        const char* name;
        std::function<Chained()> make;
        int expectedDelay;        // -1: nothing may be published
        bool orNothing = false;   // the expected delay, or nothing at all
        bool inverted = false;    // the chain inverts
        double sampleRate = rate;
    };

    void PrintTo (const MaterialCase& c, std::ostream* os) { *os << c.name; }

    std::string nameOf (const ::testing::TestParamInfo<MaterialCase>& info) { return info.param.name; }
}

//==============================================================================
// Level: a quiet programme is aligned like a loud one; only a side whose mean
// square is below 1e-7 (about -70 dBFS) counts as silent.
namespace
{
    struct LevelCase
    {
        const char* name;
        double beforeDb, afterDb;
    };

    void PrintTo (const LevelCase& c, std::ostream* os) { *os << c.name; }

    class DelayOnQuietMaterial : public ::testing::TestWithParam<LevelCase> {};
}

TEST_P (DelayOnQuietMaterial, IsFoundAndAlignedLikeLoudMaterial)
{
    // The chain delays by 480 samples, inverts, and brings the level from
    // BEFORE's to AFTER's.
    const auto c = GetParam();
    const auto programme = whiteNoise (samplesOf (8.0), c.beforeDb, 3);
    MaterialPair rig (programme, delayed (programme, 480, -amplitudeOfDb (c.afterDb - c.beforeDb)));

    rig.playAndPass (3.0);
    EXPECT_EQ (rig.latestEstimate(), 480) << rig.state();

    rig.playAndPass (2.0);
    EXPECT_EQ (rig.published(), 480) << rig.state();
    EXPECT_TRUE (rig.inverted());

    rig.playAndPass (2.0);
    EXPECT_TRUE (rig.stable()) << rig.state();
    EXPECT_EQ (rig.after->delayCode.load(), 961);
}

INSTANTIATE_TEST_SUITE_P (Levels, DelayOnQuietMaterial,
                          ::testing::Values (LevelCase { "quietProgramme_minus55", -55.0, -55.0 },
                                             LevelCase { "chainOutputPulledDown_minus62", -20.0, -62.0 },
                                             LevelCase { "quietSourceMadeLoud_minus62", -62.0, -20.0 },
                                             LevelCase { "bothJustAboveTheFloor_minus66", -66.0, -66.0 }),
                          [] (const auto& testCase) { return std::string (testCase.param.name); });

namespace
{
    class DelayAcrossSilence : public ::testing::TestWithParam<LevelCase> {};
}

TEST_P (DelayAcrossSilence, OnlyTrueSilenceLeavesTheFoundDelayAndItsStabilityAlone)
{
    // Found and stable on loud material; then each side holds unrelated hiss
    // at the case's level (a closed gate's noise floor, a paused source's
    // input). Below the floor the passes change nothing; above it they are
    // passes without an estimate, which the stability shows.
    const auto c = GetParam();
    const bool silent = std::min (c.beforeDb, c.afterDb) < -70.0;
    const int loud = samplesOf (7.0), quiet = samplesOf (6.0);

    auto programme = whiteNoise (loud, -20.0, 3);
    auto chainOutput = delayed (programme, 480);
    const auto hissBefore = whiteNoise (quiet, c.beforeDb, 21);
    const auto hissAfter = whiteNoise (quiet, c.afterDb, 22);
    programme.insert (programme.end(), hissBefore.begin(), hissBefore.end());
    chainOutput.insert (chainOutput.end(), hissAfter.begin(), hissAfter.end());

    MaterialPair rig (programme, chainOutput);
    rig.playAndPass (3.0);
    rig.playAndPass (2.0);
    rig.playAndPass (2.0);
    ASSERT_EQ (rig.published(), 480) << rig.state();
    ASSERT_TRUE (rig.stable());

    for (int i = 0; i < 2; ++i)
    {
        SCOPED_TRACE ("pass " + std::to_string (i + 1) + " over the hiss");
        rig.playAndPass (3.0);
        EXPECT_EQ (rig.published(), 480) << rig.state();
        EXPECT_FALSE (rig.orderWarning());
        EXPECT_EQ (rig.stable(), silent) << rig.state();
        EXPECT_EQ (rig.latestEstimate(), silent ? 480 : -1) << rig.state();
    }
}

INSTANTIATE_TEST_SUITE_P (Levels, DelayAcrossSilence,
                          ::testing::Values (LevelCase { "chainOutputSilent_minus75", -20.0, -75.0 },
                                             LevelCase { "sourceSilent_minus75", -75.0, -20.0 },
                                             LevelCase { "bothSilent_minus75", -75.0, -75.0 },
                                             LevelCase { "chainOutputHissAboveTheFloor_minus66", -20.0, -66.0 },
                                             LevelCase { "sourceHissAboveTheFloor_minus66", -66.0, -20.0 }),
                          [] (const auto& testCase) { return std::string (testCase.param.name); });

//==============================================================================
// A chain whose delay is not a whole number of samples: the estimates may
// land on either neighbour from pass to pass; both count as agreeing.
namespace
{
    /** The programme through a windowed-sinc delay of `delay` samples. */
    Signal fractionallyDelayed (const Signal& x, double delay)
    {
        const auto [taps, offset] = fractionalDelay (delay);
        return convolved (x, taps, offset);
    }

    /** A two-band chain (a crossover at 2 kHz) whose low band comes out
        `delay` - 0.3 samples late and whose high band `delay` + 0.3: dark
        passages line up on the lower neighbour, bright ones on the upper. */
    Signal splitBandDelayed (const Signal& x, double delay)
    {
        constexpr int taps = 63, centre = (taps - 1) / 2;
        const auto low = convolved (x, linearPhaseLowPass (taps, 2000.0, rate), 0);
        auto high = delayed (x, centre);

        for (size_t i = 0; i < x.size(); ++i)
            high[i] -= low[i];

        auto out = fractionallyDelayed (low, delay - 0.3 - centre);
        const auto highOut = fractionallyDelayed (high, delay + 0.3 - centre);

        for (size_t i = 0; i < out.size(); ++i)
            out[i] += highOut[i];

        return out;
    }

    /** Dark and bright noise taking turns every three seconds. */
    Signal darkAndBrightTurns (int length)
    {
        const auto bright = whiteNoise (length, -20.0, 7);
        const auto dark = atLevel (lowPassed (whiteNoise (length, -20.0, 8), rate, 1500.0), -20.0);
        Signal out (static_cast<size_t> (length));

        for (size_t i = 0; i < out.size(); ++i)
            out[i] = (i / static_cast<size_t> (samplesOf (3.0))) % 2 == 0 ? dark[i] : bright[i];

        return out;
    }

    struct FractionalCase
    {
        const char* name;
        std::function<Chained()> make;
        bool alternates;   // the estimates take turns between the two neighbours
    };

    void PrintTo (const FractionalCase& c, std::ostream* os) { *os << c.name; }

    class DelayBetweenTwoSamples : public ::testing::TestWithParam<FractionalCase> {};
}

TEST_P (DelayBetweenTwoSamples, IsAcceptedOnTheSecondPassAndStaysStable)
{
    const auto material = GetParam().make();
    MaterialPair rig (material.programme, material.chainOutput);
    std::vector<int> estimates;

    for (int i = 0; i < 8; ++i)
    {
        SCOPED_TRACE ("pass " + std::to_string (i + 1));
        rig.playAndPass (3.0);
        estimates.push_back (rig.latestEstimate());

        EXPECT_TRUE (rig.latestEstimate() == 480 || rig.latestEstimate() == 481) << rig.state();
        EXPECT_FALSE (rig.orderWarning());

        if (i == 0)
        {
            EXPECT_EQ (rig.published(), 0) << rig.state();
        }
        else
        {
            EXPECT_TRUE (rig.published() == 480 || rig.published() == 481) << rig.state();
        }

        if (i > 1)
        {
            EXPECT_TRUE (rig.stable()) << rig.state();
            EXPECT_EQ (rig.published(), estimates[1]) << "the accepted delay moved: " << rig.state();
        }
    }

    if (GetParam().alternates)
    {
        for (size_t i = 1; i < estimates.size(); ++i)
            ASSERT_NE (estimates[i], estimates[i - 1]) << "this chain and programme are meant to give turns, pass " << i + 1;
    }
}

INSTANTIATE_TEST_SUITE_P (Chains, DelayBetweenTwoSamples, ::testing::Values (
    FractionalCase { "noiseThroughAHalfSampleDelay", []
    {
        auto x = whiteNoise (samplesOf (25.0), -20.0, 1);
        return Chained { x, fractionallyDelayed (x, 480.5) };
    }, false },
    FractionalCase { "chordsThroughAHalfSampleDelay", []
    {
        auto x = chordProgression (samplesOf (25.0), rate, -20.0, 5);
        return Chained { x, fractionallyDelayed (x, 480.5) };
    }, false },
    FractionalCase { "drumsThroughAHalfSampleDelay", []
    {
        auto x = drumLoop (samplesOf (25.0), rate, 120.0, 5);
        return Chained { x, fractionallyDelayed (x, 480.5) };
    }, false },
    FractionalCase { "darkAndBrightThroughTwoBandsBetweenTwoSamples", []
    {
        auto x = darkAndBrightTurns (samplesOf (25.0));
        return Chained { x, splitBandDelayed (x, 480.5) };
    }, true }),
    [] (const auto& testCase) { return std::string (testCase.param.name); });

TEST (DelayBetweenTwoSamplesChanges, ToANewLatencyAfterThreePassesThatTakeTurns)
{
    // The chain's latency grows by 480 samples (a plug-in with look-ahead is
    // inserted); the estimates then take turns between 960 and 961.
    const auto programme = darkAndBrightTurns (samplesOf (31.0));
    const auto first = splitBandDelayed (programme, 480.5);
    const auto second = splitBandDelayed (programme, 960.5);
    auto chainOutput = first;
    std::copy (second.begin() + samplesOf (12.0), second.end(), chainOutput.begin() + samplesOf (12.0));

    MaterialPair rig (programme, chainOutput);

    for (int i = 0; i < 4; ++i)
        rig.playAndPass (3.0);

    ASSERT_TRUE (rig.stable()) << rig.state();
    const int accepted = rig.published();
    ASSERT_TRUE (accepted == 480 || accepted == 481) << rig.state();

    for (int i = 0; i < 2; ++i)
    {
        SCOPED_TRACE ("pass " + std::to_string (i + 1) + " after the change");
        rig.playAndPass (3.0);
        EXPECT_EQ (rig.published(), accepted) << rig.state();
        EXPECT_FALSE (rig.stable()) << rig.state();
    }

    rig.playAndPass (3.0);
    const auto* e = rig.after->delayEstimates;
    ASSERT_TRUE (e[0] != e[1] && e[1] != e[2]) << "the new estimates are meant to take turns: " << rig.state();
    EXPECT_EQ (rig.published(), e[2]) << rig.state();
    EXPECT_TRUE (rig.published() == 960 || rig.published() == 961) << rig.state();
    EXPECT_TRUE (rig.stable()) << rig.state();
    const int moved = rig.published();

    for (int i = 0; i < 3; ++i)
    {
        rig.playAndPass (3.0);
        EXPECT_EQ (rig.published(), moved) << rig.state();
        EXPECT_TRUE (rig.stable()) << rig.state();
    }
}

TEST (DelayBetweenTwoSamplesChanges, ToTheOtherPolarityOnTheSecondPassThatSeesIt)
{
    // The chain starts to invert (a polarity switch in one of its plug-ins)
    // while the estimates take turns between the accepted delay and its
    // neighbour: both count as the same delay, so the second pass that sees
    // the inversion publishes it.
    const auto programme = darkAndBrightTurns (samplesOf (25.0));
    auto chainOutput = splitBandDelayed (programme, 480.5);

    for (auto i = static_cast<size_t> (samplesOf (9.0)); i < chainOutput.size(); ++i)
        chainOutput[i] = -chainOutput[i];

    MaterialPair rig (programme, chainOutput);

    for (int i = 0; i < 3; ++i)
        rig.playAndPass (3.0);

    const int accepted = rig.published();
    ASSERT_TRUE (accepted == 480 || accepted == 481) << rig.state();
    ASSERT_FALSE (rig.inverted());

    rig.playAndPass (3.0);
    EXPECT_FALSE (rig.inverted()) << "a single pass changed the polarity: " << rig.state();

    rig.playAndPass (3.0);
    const auto* e = rig.after->delayEstimates;
    ASSERT_NE (e[1], e[2]) << "the estimates are meant to take turns: " << rig.state();
    EXPECT_TRUE (rig.inverted()) << rig.state();
    EXPECT_EQ (rig.published(), accepted) << rig.state();
    EXPECT_EQ (rig.after->delayCode.load(), accepted * 2 + 1);
}

//==============================================================================
// Tonal, periodic and processed material through chains that are more than a
// delay: never an order warning, and never a wrong delay. Either the delay
// found is within one sample of the chain's, or nothing is published. Where a
// delay is found, "ORIGINAL" plays BEFORE's input at it, with the chain's
// polarity.
namespace
{
    class DelayOnProcessedMaterial : public ::testing::TestWithParam<MaterialCase> {};

    const int materialLength = samplesOf (12.0);

    /** White noise through a chain that inverts and keeps only the lows (a
        one-pole low-pass at 760 Hz, as an amp or a console emulation that
        flips the polarity), 2003 samples late: off the coarse step at 44.1,
        48 and 96 kHz. The full-rate correlation is under the threshold at the
        delay; the coarse band's is well above it, and negative. */
    MaterialCase noiseInvertedThroughAOnePoleLowPass (const char* name, double sampleRate)
    {
        return { name, [sampleRate]
        {
            return through (whiteNoise (static_cast<int> (12.0 * sampleRate), -20.0, 15), [sampleRate] (const Signal& x)
            {
                return delayed (firstOrderLowPassed (x, sampleRate, 760.0), 2003, -1.0f);
            });
        }, 2003, false, true, sampleRate };
    }
}

TEST_P (DelayOnProcessedMaterial, NeverAWrongDelayNorAFalseOrderWarning)
{
    const auto c = GetParam();
    const auto material = c.make();
    MaterialPair rig (material.programme, material.chainOutput, c.sampleRate);

    for (int i = 0; i < 5; ++i)
    {
        SCOPED_TRACE ("pass " + std::to_string (i + 1));
        rig.playAndPass (i == 0 ? 3.0 : 2.0);

        EXPECT_FALSE (rig.orderWarning()) << rig.state();

        if (c.expectedDelay < 0)
        {
            EXPECT_EQ (rig.published(), 0) << "a delay was published: " << rig.state();
        }
        else if (c.orNothing)
        {
            EXPECT_TRUE (rig.published() == 0 || std::abs (rig.published() - c.expectedDelay) <= 1) << rig.state();
        }
        else if (i > 0)
        {
            EXPECT_NEAR (rig.published(), c.expectedDelay, 1) << rig.state();
            EXPECT_EQ (rig.inverted(), c.inverted) << rig.state();
        }
    }

    if (c.expectedDelay >= 0 && ! c.orNothing)
    {
        EXPECT_TRUE (rig.stable()) << rig.state();

        // What the user hears: BEFORE's input at the delay found, with the
        // chain's polarity, once the 20 ms switch is over.
        setParameter (*rig.after, kListenId, 1.0f);   // "ORIGINAL"
        rig.play (0.1);
        const auto expected = delayed (material.programme, rig.published(), c.inverted ? -1.0f : 1.0f);
        EXPECT_LT (rig.playAgainst (expected, 0.5), 1.0e-6) << "ORIGINAL is not BEFORE's input at " << rig.state();
    }
}

INSTANTIATE_TEST_SUITE_P (Material, DelayOnProcessedMaterial, ::testing::Values (
    // A linear-phase low-pass of 63 taps adds 31 samples to the chain's 480.
    MaterialCase { "chordsThroughALinearPhaseLowPass", []
    {
        return through (chordProgression (materialLength, rate, -20.0, 5),
                        [] (const Signal& x) { return convolved (x, linearPhaseLowPass (63, 3000.0, rate), 480); });
    }, 511 },
    MaterialCase { "chordsSaturatedOverANoiseFloor", []
    {
        return through (chordProgression (materialLength, rate, -20.0, 5),
                        [] (const Signal& x) { return withNoise (saturated (delayed (x, 480), 6.0f), -50.0, 3); });
    }, 480 },
    MaterialCase { "chordsInASmallRoom", []
    {
        return through (chordProgression (materialLength, rate, -20.0, 5),
                        [] (const Signal& x) { return withReverb (delayed (x, 480), rate, -12.0); });
    }, 480 },
    // Broadband material through a chain that keeps only the lows correlates
    // weakly at the full rate, and well in the coarse search's band.
    MaterialCase { "noiseThroughALinearPhaseLowPass", []
    {
        return through (whiteNoise (materialLength, -20.0, 14),
                        [] (const Signal& x) { return convolved (x, linearPhaseLowPass (63, 3000.0, rate), 480); });
    }, 511 },
    // The same chain 0.98 s late under a noise floor as loud as the programme:
    // only the coarse band correlates, over the 2 s that overlap, close to the
    // threshold. Normalised by more than the overlapping stretches, it falls
    // below.
    MaterialCase { "noiseThroughALowPassWithALongLatencyUnderANoiseFloor", []
    {
        return through (whiteNoise (materialLength, -20.0, 16),
                        [] (const Signal& x) { return withNoise (convolved (x, linearPhaseLowPass (63, 3000.0, rate), 47000), -20.0, 17); });
    }, 47031 },
    noiseInvertedThroughAOnePoleLowPass ("noiseInvertedThroughAOnePoleLowPass_44100Hz", 44100.0),
    noiseInvertedThroughAOnePoleLowPass ("noiseInvertedThroughAOnePoleLowPass_96000Hz", 96000.0),
    MaterialCase { "heldChordSaturated", []
    {
        return through (heldChord (materialLength, rate, { 220.0, 261.63, 329.63 }, -20.0),
                        [] (const Signal& x) { return saturated (delayed (x, 480), 4.0f); });
    }, 480 },
    MaterialCase { "heldChordOverANoiseFloor", []
    {
        return through (heldChord (materialLength, rate, { 220.0, 261.63, 329.63 }, -20.0),
                        [] (const Signal& x) { return withNoise (delayed (x, 480), -40.0, 4); });
    }, 480 },
    MaterialCase { "heldChordThroughALinearPhaseLowPass", []
    {
        return through (heldChord (materialLength, rate, { 220.0, 261.63, 329.63 }, -20.0),
                        [] (const Signal& x) { return convolved (x, linearPhaseLowPass (63, 3000.0, rate), 480); });
    }, 511 },
    MaterialCase { "drumLoopSaturated", []
    {
        return through (drumLoop (materialLength, rate, 120.0, 5),
                        [] (const Signal& x) { return saturated (delayed (x, 484), 4.0f); });
    }, 484 },
    MaterialCase { "drumLoopInASmallRoom", []
    {
        return through (drumLoop (materialLength, rate, 120.0, 5),
                        [] (const Signal& x) { return withReverb (delayed (x, 481), rate, -10.0); });
    }, 481 },
    // The same dark hit every 8001 samples (sixteenth notes near 90 BPM): the
    // correlation repeats at that period, and a repetition 0.16 s on the side
    // where AFTER would lead lines up with the analysis grid slightly better
    // than the true delay does.
    MaterialCase { "darkSixteenthNoteLoop", []
    {
        return through (burstLoop (materialLength, rate, 8001, 1400, 3000.0, 4),
                        [] (const Signal& x) { return delayed (x, 481); });
    }, 481 },
    MaterialCase { "darkSixteenthNoteLoopSaturated", []
    {
        return through (burstLoop (materialLength, rate, 8001, 1400, 5000.0, 4),
                        [] (const Signal& x) { return saturated (delayed (x, 481), 3.0f); });
    }, 481 },
    // A parallel path at 0.9 of the main path's level, 12 samples later or
    // earlier: the analysis grid lines up with the weaker path, and the louder
    // one lies 12 samples from where the coarse search points.
    MaterialCase { "noiseWithALaterWeakerParallelPath", []
    {
        return through (whiteNoise (materialLength, -20.0, 11),
                        [] (const Signal& x) { return withParallelPath (delayed (x, 484), 12, 0.9f); });
    }, 484 },
    MaterialCase { "noiseWithAnEarlierWeakerParallelPath", []
    {
        return through (whiteNoise (materialLength, -20.0, 11),
                        [] (const Signal& x) { return withParallelPath (delayed (x, 500), -12, 0.9f); });
    }, 500 },
    // Nine tenths of a second late, under a noise floor louder than the
    // programme: a weaker correlation, over a shorter overlap.
    MaterialCase { "noisyChainWithALongLatency", []
    {
        return through (whiteNoise (materialLength, -20.0, 12),
                        [] (const Signal& x) { return withNoise (delayed (x, 43200), -16.6, 13); });
    }, 43200 },
    // A hi-hat loop under as loud a noise floor: the correlation is weak, and
    // the same at the delay and at its repetitions. The chain's own delay or
    // nothing, never a repetition.
    MaterialCase { "hiHatLoopUnderAsLoudANoiseFloor", []
    {
        return through (highPassed (burstLoop (materialLength, rate, 8001, 1400, 0.0, 4), rate, 6000.0),
                        [] (const Signal& x) { return withNoise (delayed (x, 481), rmsDb (x), 5); });
    }, 481, true },
    // Weakly related: nothing may be published.
    MaterialCase { "clickTrainInALoudRoom", []
    {
        return through (clickTrain (materialLength, 6000, 0.5f),
                        [] (const Signal& x) { return withReverb (delayed (x, 480), rate, 6.0); });
    }, -1 },
    MaterialCase { "anUnrelatedProgramme", []
    {
        return Chained { chordProgression (materialLength, rate, -20.0, 5), whiteNoise (materialLength, -20.0, 99) };
    }, -1 }),
    nameOf);

//==============================================================================
// A loud noise floor in the chain blurs the correlation of dark material: every
// estimate still lands exactly on the lag where the full-rate correlation over
// the pass's window peaks, as it does without the noise.
namespace
{
    class DelayUnderANoiseFloor : public ::testing::TestWithParam<std::tuple<double, int>> {};
}

TEST_P (DelayUnderANoiseFloor, EachEstimateIsWhereTheFullRateCorrelationPeaks)
{
    const auto [noiseDb, seed] = GetParam();
    const auto material = through (chordProgression (materialLength, rate, -20.0, seed),
                                   [&] (const Signal& x) { return withNoise (delayed (x, 480), noiseDb, seed + 10); });
    MaterialPair rig (material.programme, material.chainOutput);

    for (int i = 0; i < 5; ++i)
    {
        SCOPED_TRACE ("pass " + std::to_string (i + 1));
        rig.playAndPass (i == 0 ? 3.0 : 2.0);
        EXPECT_EQ (rig.latestEstimate(), bestAligningLagNear (material, rig.position, samplesOf (3.0), 480, 24)) << rig.state();
        EXPECT_FALSE (rig.orderWarning()) << rig.state();
    }
}

INSTANTIATE_TEST_SUITE_P (Floors, DelayUnderANoiseFloor,
                          ::testing::Combine (::testing::Values (-26.0, -20.0, -17.0), ::testing::Values (5, 9)),
                          [] (const auto& testCase)
                          {
                              return "noiseAt" + std::to_string (static_cast<int> (-std::get<0> (testCase.param)))
                                   + "dBBelowFullScale_programme" + std::to_string (std::get<1> (testCase.param));
                          });

//==============================================================================
// Bright programmes, whose energy lies mostly above the coarse search's band
// (a hi-hat or cymbal track, an overhead bus, noise with its lows cut): found
// within one sample at any latency from 0 to 1 s, on or off the coarse step,
// on the same cadence as full-band material. The coarse step differs with the
// rate (7, 8 and 16 samples at these three).
namespace
{
    struct BrightProgramme
    {
        const char* name;
        Signal (*make) (int length, double rate);
    };

    void PrintTo (const BrightProgramme& p, std::ostream* os) { *os << p.name; }

    const BrightProgramme brightProgrammes[]
    {
        { "noiseCutGentlyBelow850Hz", [] (int n, double r) { return firstOrderHighPassed (whiteNoise (n, -20.0, 31), r, 850.0); } },
        { "noiseAbove2kHz",           [] (int n, double r) { return highPassed (whiteNoise (n, -20.0, 32), r, 2000.0); } },
        { "noiseAbove5kHz",           [] (int n, double r) { return highPassed (whiteNoise (n, -20.0, 33), r, 5000.0); } },
        { "hiHatsAbove6kHz",          [] (int n, double r) { return hiHatBursts (n, r, 6000.0, 34); } },
        { "cymbalAbove9kHz",          [] (int n, double r) { return hiHatBursts (n, r, 9000.0, 35); } },
    };

    /** A latency of `seconds` at the rate, plus a few samples. */
    struct Latency
    {
        double seconds;
        int samples;

        int at (double sampleRate) const { return static_cast<int> (seconds * sampleRate) + samples; }
    };

    void PrintTo (const Latency& l, std::ostream* os) { *os << l.seconds << " s + " << l.samples; }

    const Latency latencies[] { { 0.0, 0 }, { 0.0, 3 }, { 0.0, 485 }, { 0.0, 1203 }, { 0.37, 5 }, { 1.0, -1 } };

    using BrightCase = std::tuple<double, BrightProgramme, Latency>;

    class DelayOnBrightMaterial : public ::testing::TestWithParam<BrightCase> {};
}

TEST_P (DelayOnBrightMaterial, IsFoundOnTheSecondPassAndStableOnTheThird)
{
    const auto [sampleRate, programme, latency] = GetParam();
    const int delay = latency.at (sampleRate);
    const auto x = programme.make (static_cast<int> (8.0 * sampleRate), sampleRate);
    MaterialPair rig (x, delayed (x, delay), sampleRate);

    rig.playAndPass (3.0);
    EXPECT_EQ (rig.latestEstimate(), delay) << rig.state();

    rig.playAndPass (2.0);
    EXPECT_EQ (rig.published(), delay) << rig.state();
    EXPECT_FALSE (rig.stable()) << rig.state();

    rig.playAndPass (2.0);
    EXPECT_EQ (rig.published(), delay) << rig.state();
    EXPECT_TRUE (rig.stable()) << rig.state();
    EXPECT_FALSE (rig.inverted());
    EXPECT_FALSE (rig.orderWarning());
}

INSTANTIATE_TEST_SUITE_P (Programmes, DelayOnBrightMaterial,
                          ::testing::Combine (::testing::Values (44100.0, 48000.0, 96000.0),
                                              ::testing::ValuesIn (brightProgrammes),
                                              ::testing::ValuesIn (latencies)),
                          [] (const auto& testCase)
                          {
                              const double sampleRate = std::get<0> (testCase.param);
                              return std::to_string (static_cast<int> (sampleRate)) + "Hz_" + std::get<1> (testCase.param).name + "_"
                                   + std::to_string (std::get<2> (testCase.param).at (sampleRate)) + "samples";
                          });

//==============================================================================
// AFTER placed before BEFORE: AFTER hears the programme `lead` samples before
// BEFORE does, anywhere up to 0.2 s. On full-band and on bright material the
// warning shows at the second pass, and nothing is published; on bright
// material also when the lead is shorter than half a coarse step (4 samples
// at 48 kHz, 8 at 96 kHz), which the coarse grid cannot tell from no lead.
namespace
{
    struct AheadProgramme
    {
        const char* name;
        Signal (*make) (int length, double rate);
        bool chainKeepsTheLows = false;   // a low-pass of 31 samples' latency in AFTER's path
    };

    void PrintTo (const AheadProgramme& p, std::ostream* os) { *os << p.name; }

    const AheadProgramme brightAhead[]
    {
        { "noiseAbove5kHz",  [] (int n, double r) { return highPassed (whiteNoise (n, -20.0, 36), r, 5000.0); } },
        { "hiHatsAbove6kHz", [] (int n, double r) { return hiHatBursts (n, r, 6000.0, 37); } },
    };

    const AheadProgramme otherAhead[]
    {
        { "chords",               [] (int n, double r) { return chordProgression (n, r, -20.0, 6); } },
        { "noiseThroughALowPass", [] (int n, double) { return whiteNoise (n, -20.0, 38); }, true },
    };

    using AheadCase = std::tuple<AheadProgramme, int, double>;

    class DelayWithAfterAhead : public ::testing::TestWithParam<AheadCase> {};

    std::string aheadName (const ::testing::TestParamInfo<AheadCase>& info)
    {
        return std::string (std::get<0> (info.param).name) + "_by" + std::to_string (std::get<1> (info.param))
             + "samples_at" + std::to_string (static_cast<int> (std::get<2> (info.param))) + "Hz";
    }
}

TEST_P (DelayWithAfterAhead, RaisesTheOrderWarningOnTheSecondPassAndPublishesNothing)
{
    const auto [material, lead, sampleRate] = GetParam();
    const auto programme = material.make (static_cast<int> (8.0 * sampleRate), sampleRate);
    Signal early (programme.size(), 0.0f);
    std::copy (programme.begin() + lead, programme.end(), early.begin());

    if (material.chainKeepsTheLows)
        early = convolved (early, linearPhaseLowPass (63, 3000.0, sampleRate), 0);

    MaterialPair rig (programme, early, sampleRate);
    rig.playAndPass (3.0);
    EXPECT_FALSE (rig.orderWarning()) << rig.state();

    rig.playAndPass (2.0);
    EXPECT_TRUE (rig.orderWarning()) << rig.state();
    EXPECT_EQ (rig.published(), 0) << rig.state();
    EXPECT_EQ (rig.latestEstimate(), -1) << rig.state();
}

INSTANTIATE_TEST_SUITE_P (Leads, DelayWithAfterAhead,
                          ::testing::Combine (::testing::Values (brightAhead[0], brightAhead[1], otherAhead[0], otherAhead[1]),
                                              ::testing::Values (960, 963, 9120, 9599), ::testing::Values (rate)),
                          aheadName);

INSTANTIATE_TEST_SUITE_P (LeadsWithinACoarseStep, DelayWithAfterAhead,
                          ::testing::Combine (::testing::ValuesIn (brightAhead), ::testing::Values (3),
                                              ::testing::Values (48000.0, 96000.0)),
                          aheadName);

TEST (DelayWithAfterAheadUnderALouderNoiseFloor, IsTooWeakToTellAndRaisesNoWarning)
{
    // AFTER ahead by 960 samples, under chain noise 7 dB louder than the
    // programme: the lead correlates at about 0.4, under the threshold.
    const auto programme = whiteNoise (samplesOf (12.0), -20.0, 39);
    Signal early (programme.size(), 0.0f);
    std::copy (programme.begin() + 960, programme.end(), early.begin());
    MaterialPair rig (programme, withNoise (early, -13.0, 40));

    for (int i = 0; i < 5; ++i)
    {
        SCOPED_TRACE ("pass " + std::to_string (i + 1));
        rig.playAndPass (i == 0 ? 3.0 : 2.0);
        EXPECT_FALSE (rig.orderWarning()) << rig.state();
        EXPECT_EQ (rig.published(), 0) << rig.state();
    }
}
