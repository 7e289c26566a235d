// The delay estimator on programmes that repeat: loops that repeat exactly,
// and held notes, chords and tones. Their correlation repeats with them, so
// the chain's delay and its repetitions one period apart align equally well.
//
// A plug-in's latency is usually shorter than a musical loop's period: there
// the chain's own latency is published, and no order warning shows although a
// repetition lies on AFTER's leading side. A held note's period is often
// shorter than the latency: there the signal alone cannot tell the delay from
// its repetitions, and the shortest lag that aligns what plays is published;
// an accepted delay is kept while it aligns as well, and the chain's own delay
// wins wherever the window holds what tells them apart (an onset, a change).

#include "MaterialPair.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <ostream>
#include <string>
#include <tuple>

namespace
{
    using namespace ruvo::test;

    constexpr double rate = 48000.0;

    int samplesOf (double seconds) { return static_cast<int> (seconds * rate); }
}

//==============================================================================
// Loops, with the chain's latency shorter than the loop's period.
namespace
{
    struct Loop
    {
        const char* name;
        Signal (*make) (int length);
        int period;
    };

    void PrintTo (const Loop& l, std::ostream* os) { *os << l.name; }

    const Loop loops[]
    {
        { "oneBeatDrumLoopAt120Bpm",    [] (int n) { return drumLoop (n, rate, 120.0, 5, 1); }, 24000 },
        { "sixteenthHiHatsAt90Bpm",     [] (int n) { return highPassed (burstLoop (n, rate, 8000, 1400, 0.0, 4), rate, 6000.0); }, 8000 },
        { "sixteenthHiHatsAt120Bpm",    [] (int n) { return highPassed (burstLoop (n, rate, 6000, 1400, 0.0, 4), rate, 6000.0); }, 6000 },
        { "hiHatEvery8001Samples",      [] (int n) { return highPassed (burstLoop (n, rate, 8001, 1400, 0.0, 4), rate, 6000.0); }, 8001 },
        { "brightHitEvery7201Samples",  [] (int n) { return burstLoop (n, rate, 7201, 1400, 0.0, 4); }, 7201 },
        { "clickEveryTenthOfASecond",   [] (int n) { return clickTrain (n, 4800, 0.5f); }, 4800 },
        { "clickEverySecond",           [] (int n) { return clickTrain (n, 48000, 0.5f); }, 48000 },
    };

    class DelayOnLoops : public ::testing::TestWithParam<std::tuple<Loop, int>> {};
}

TEST_P (DelayOnLoops, TheChainsOwnLatencyAndNeverAnOrderWarning)
{
    const auto [loop, latency] = GetParam();
    ASSERT_LT (latency, loop.period);
    const auto x = loop.make (samplesOf (10.0));
    MaterialPair rig (x, delayed (x, latency));

    for (int i = 0; i < 4; ++i)
    {
        SCOPED_TRACE ("pass " + std::to_string (i + 1));
        rig.playAndPass (i == 0 ? 3.0 : 2.0);
        EXPECT_FALSE (rig.orderWarning()) << rig.state();
        EXPECT_EQ (rig.latestEstimate(), latency) << rig.state();
        EXPECT_EQ (rig.published(), i == 0 ? 0 : latency) << rig.state();
    }

    EXPECT_TRUE (rig.stable()) << rig.state();
}

// Latencies on and off the coarse step, up to a few tens of milliseconds.
INSTANTIATE_TEST_SUITE_P (Loops, DelayOnLoops,
                          ::testing::Combine (::testing::ValuesIn (loops), ::testing::Values (3, 481, 1203, 2403)),
                          [] (const auto& testCase)
                          {
                              return std::string (std::get<0> (testCase.param).name) + "_through"
                                   + std::to_string (std::get<1> (testCase.param)) + "samples";
                          });

// Noise in the chain blurs the delay and its repetitions alike, and by chance
// one or the other correlates a little better from pass to pass: the chain's
// own latency or nothing, never a repetition, and never an order warning
// although a repetition on AFTER's leading side correlates about as well.
namespace
{
    class DelayOnLoopsUnderANoiseFloor : public ::testing::TestWithParam<std::tuple<Loop, double>> {};
}

TEST_P (DelayOnLoopsUnderANoiseFloor, TheChainsOwnLatencyOrNothingAndNeverAnOrderWarning)
{
    const auto [loop, signalToNoiseDb] = GetParam();
    const auto x = loop.make (samplesOf (18.0));
    MaterialPair rig (x, withNoise (delayed (x, 481), rmsDb (x) - signalToNoiseDb, 17));

    for (int i = 0; i < 8; ++i)
    {
        SCOPED_TRACE ("pass " + std::to_string (i + 1));
        rig.playAndPass (i == 0 ? 3.0 : 2.0);
        EXPECT_FALSE (rig.orderWarning()) << rig.state();
        EXPECT_TRUE (rig.published() == 0 || rig.published() == 481) << rig.state();
    }
}

INSTANTIATE_TEST_SUITE_P (Loops, DelayOnLoopsUnderANoiseFloor,
                          ::testing::Combine (::testing::ValuesIn (loops), ::testing::Values (0.0, 6.0)),
                          [] (const auto& testCase)
                          {
                              return std::string (std::get<0> (testCase.param).name) + "_signalToNoise"
                                   + std::to_string (static_cast<int> (std::get<1> (testCase.param))) + "dB";
                          });

TEST (DelayOnALoop, ARepetitionOnTheLeadingSideThatCorrelatesALittleBetterRaisesNoWarning)
{
    // A hi-hat loop through 481 samples; the chain adds a short burst of noise
    // just before each pass looks. Every lag on BEFORE's side overlaps the
    // burst; the repetition one period ahead does not, and correlates a few
    // hundredths better: not by the margin.
    const auto x = highPassed (burstLoop (samplesOf (12.0), rate, 8001, 1400, 0.0, 4), rate, 6000.0);
    auto y = delayed (x, 481);
    const auto burst = whiteNoise (samplesOf (0.1), rmsDb (x) + 6.0, 23);

    for (const double passAt : { 3.0, 5.0, 7.0, 9.0, 11.0 })
        for (size_t i = 0; i < burst.size(); ++i)
            y[static_cast<size_t> (samplesOf (passAt - 0.12)) + i] += burst[i];

    MaterialPair rig (x, y);

    for (int i = 0; i < 5; ++i)
    {
        SCOPED_TRACE ("pass " + std::to_string (i + 1));
        rig.playAndPass (i == 0 ? 3.0 : 2.0);
        EXPECT_FALSE (rig.orderWarning()) << rig.state();
        EXPECT_EQ (rig.published(), i == 0 ? 0 : 481) << rig.state();
    }
}

TEST (DelayOnALoop, DeltaNullsOnTheLoopAndStaysNulledWhenOtherMusicFollows)
{
    // A one-beat loop for 9 s, then chords and hi-hats played by hand; the
    // chain is 25 ms late, off the coarse step.
    constexpr int latency = 1203;
    auto programme = drumLoop (samplesOf (9.0), rate, 120.0, 5, 1);
    auto rest = chordProgression (samplesOf (4.0), rate, -20.0, 8);
    const auto hats = hiHatBursts (samplesOf (4.0), rate, 6000.0, 9);

    for (size_t i = 0; i < rest.size(); ++i)
        rest[i] += hats[i];

    programme.insert (programme.end(), rest.begin(), rest.end());
    MaterialPair rig (programme, delayed (programme, latency));

    // DELTA, with the compensation held at 0 dB: what is left is what the
    // alignment leaves.
    setParameter (*rig.after, kListenId, 2.0f);
    setParameter (*rig.after, kFreezeId, 1.0f);
    rig.after->fixedDb.store (0.0);
    rig.after->applyFixedRequest.store (true);

    EXPECT_GT (rig.play (3.0), 0.5) << "not yet aligned";
    rig.after->delayThread.analyseOnce();
    rig.playAndPass (2.0);
    ASSERT_EQ (rig.published(), latency) << rig.state();

    rig.play (0.1);   // the 20 ms crossfade to the new delay
    EXPECT_LT (rig.play (3.9), 1.0e-4) << "on the loop";
    EXPECT_LT (rig.play (0.5), 1.0e-4) << "as the other music starts";
    rig.after->delayThread.analyseOnce();
    EXPECT_LT (rig.play (2.0), 1.0e-4) << "on the other music";
    EXPECT_EQ (rig.published(), latency) << rig.state();
}

//==============================================================================
// Held notes, chords and tones, and a click train through a filter: the
// shortest lag that aligns what plays. The chain's own delay is found at the
// first pass, whose window holds the onset; without it, a period shorter than
// the delay leaves the shortest repetition, which the second and third passes
// agree on. A room changes a held chord's phases, and with them the lag that
// aligns it best.
namespace
{
    struct HeldCase
    {
        const char* name;
        std::function<Chained()> make;
        int chainDelay;
        double period;   // samples between exact repetitions; 0: none within the search
    };

    void PrintTo (const HeldCase& c, std::ostream* os) { *os << c.name; }

    const int heldLength = samplesOf (12.0);

    class DelayOnHeldNotes : public ::testing::TestWithParam<HeldCase> {};
}

TEST_P (DelayOnHeldNotes, TheShortestLagThatAlignsWhatPlaysAndNeverAnOrderWarning)
{
    const auto c = GetParam();
    const auto material = c.make();
    MaterialPair rig (material.programme, material.chainOutput);

    rig.playAndPass (3.0);
    const int aligned = bestAligningLagNear (material, rig.position, samplesOf (3.0), c.chainDelay);
    EXPECT_NEAR (rig.latestEstimate(), aligned, 1) << "the window holds the onset: " << rig.state();

    const double shortest = c.period > 0.0 ? std::fmod (aligned, c.period) : aligned;
    int published = 0;

    for (int i = 1; i < 5; ++i)
    {
        SCOPED_TRACE ("pass " + std::to_string (i + 1));
        rig.playAndPass (2.0);
        EXPECT_FALSE (rig.orderWarning()) << rig.state();

        if (published != 0)
        {
            EXPECT_EQ (rig.published(), published) << "an accepted delay moved to a repetition: " << rig.state();
        }
        else if (rig.published() != 0)
        {
            EXPECT_LE (std::abs (rig.published() - shortest), 1.0) << "the shortest aligning lag is "
                                                                     << shortest << ": " << rig.state();
        }

        published = rig.published();
    }

    EXPECT_NE (published, 0) << rig.state();
    EXPECT_TRUE (rig.stable()) << rig.state();
}

INSTANTIATE_TEST_SUITE_P (Held, DelayOnHeldNotes, ::testing::Values (
    // 110 Hz repeats every 436.4 samples: the chain's 511 leave 74.6.
    HeldCase { "steadyToneThroughALinearPhaseLowPass", []
    {
        return through (harmonicTone (heldLength, rate, 110.0, 10, -20.0),
                        [] (const Signal& x) { return convolved (x, linearPhaseLowPass (63, 3000.0, rate), 480); });
    }, 511, rate / 110.0 },
    HeldCase { "steadyToneSaturated", []
    {
        return through (harmonicTone (heldLength, rate, 110.0, 10, -20.0),
                        [] (const Signal& x) { return saturated (delayed (x, 480), 4.0f); });
    }, 480, rate / 110.0 },
    // A low E repeats every 1165 samples; 100 ms of latency leave 140.
    HeldCase { "heldBassNoteThroughALongLatency", []
    {
        return through (harmonicTone (heldLength, rate, 41.2, 3, -20.0),
                        [] (const Signal& x) { return delayed (x, 4800); });
    }, 4800, rate / 41.2 },
    HeldCase { "bassNoteWithSlowTremolo", []
    {
        auto x = harmonicTone (heldLength, rate, 41.2, 3, -20.0);

        for (size_t i = 0; i < x.size(); ++i)
            x[i] *= static_cast<float> (0.6 + 0.4 * std::sin (juce::MathConstants<double>::twoPi * 0.37 * static_cast<double> (i) / rate));

        return through (std::move (x), [] (const Signal& y) { return delayed (y, 484); });
    }, 484, rate / 41.2 },
    HeldCase { "heldChordInASmallRoom", []
    {
        return through (heldChord (heldLength, rate, { 220.0, 261.63, 329.63 }, -20.0),
                        [] (const Signal& x) { return withReverb (delayed (x, 480), rate, -12.0); });
    }, 480, 0.0 },
    HeldCase { "clickTrainThroughALinearPhaseLowPass", []
    {
        return through (clickTrain (heldLength, 6000, 0.5f),
                        [] (const Signal& x) { return convolved (x, linearPhaseLowPass (63, 3000.0, rate), 480); });
    }, 511, 6000.0 }),
    [] (const auto& testCase) { return std::string (testCase.param.name); });

namespace
{
    /** A held note between chords, and the chain it plays through. */
    struct HeldNote
    {
        const char* name;
        double rate;
        double fundamental;   // Hz; the note has its first ten partials
        int chainDelay;
        double hissDb;        // the chain's hiss at its output, under the note's -20 dBFS; 0: none
    };

    void PrintTo (const HeldNote& n, std::ostream* os) { *os << n.name; }

    /** Chords through the chain, with the note held from `noteStart` to
        `noteEnd` seconds in their place. */
    Chained chordsAndAHeldNote (const HeldNote& note, double seconds, double noteStart, double noteEnd)
    {
        const auto at = [&] (double t) { return static_cast<size_t> (t * note.rate); };
        auto x = chordProgression (static_cast<int> (at (seconds)), note.rate, -20.0, 12);
        const auto tone = harmonicTone (static_cast<int> (x.size()), note.rate, note.fundamental, 10, -20.0);

        for (auto i = at (noteStart); i < at (noteEnd); ++i)
            x[i] = tone[i];

        return through (std::move (x), [&] (const Signal& y)
        {
            const auto out = delayed (y, note.chainDelay);
            return note.hissDb < 0.0 ? withNoise (out, -20.0 + note.hissDb, 19) : out;
        });
    }

    // 110 Hz repeats every 436.4 samples at 48 kHz: the chain's 511 align a
    // little better than any repetition.
    const HeldNote toneOffTheSampleGrid { "toneEvery436Point4Samples_clean_48000Hz", 48000.0, 110.0, 511, 0.0 };

    class DelayKeptThroughAHeldNote : public ::testing::TestWithParam<HeldNote> {};
}

TEST_P (DelayKeptThroughAHeldNote, NeverMovesAndTheSongReturnsInTime)
{
    // Chords until 7 s, the note until 25 s, then chords again; "ORIGINAL"
    // is heard throughout.
    const auto note = GetParam();
    const auto material = chordsAndAHeldNote (note, 28.0, 7.0, 25.0);
    MaterialPair rig (material.programme, material.chainOutput, note.rate);
    setParameter (*rig.after, kListenId, 1.0f);

    rig.playAndPass (3.0);
    rig.playAndPass (2.0);
    ASSERT_EQ (rig.published(), note.chainDelay) << rig.state();

    // Passes at 7, 9, ... 25 s; from 11 s on, their windows hold only the note.
    for (int i = 0; i < 10; ++i)
    {
        SCOPED_TRACE ("pass " + std::to_string (i + 1) + " from the note's start");
        rig.playAndPass (2.0);
        EXPECT_EQ (rig.published(), note.chainDelay) << rig.state();
        EXPECT_FALSE (rig.orderWarning()) << rig.state();
    }

    // The chords return: "ORIGINAL" is BEFORE's input at the chain's delay
    // from their first sample, and the first pass that hears them agrees.
    EXPECT_LT (rig.playAgainst (delayed (material.programme, note.chainDelay), 2.0), 1.0e-6)
        << "ORIGINAL is out of time as the chords return: " << rig.state();
    rig.after->delayThread.analyseOnce();
    EXPECT_EQ (rig.latestEstimate(), note.chainDelay) << rig.state();
    EXPECT_EQ (rig.published(), note.chainDelay) << rig.state();
    EXPECT_TRUE (rig.stable()) << rig.state();
}

// A note whose period is a whole number of samples (120 Hz: 400 samples at
// 48 kHz, 800 at 96 kHz) aligns exactly as well one period from the chain's
// 1502 samples. The chain's hiss then lets any of them correlate best by a
// hair, from pass to pass: the accepted delay stays while it ties.
INSTANTIATE_TEST_SUITE_P (Notes, DelayKeptThroughAHeldNote, ::testing::Values (
    toneOffTheSampleGrid,
    HeldNote { "toneEvery400Samples_hiss30dBUnder_48000Hz", 48000.0, 120.0, 1502, -30.0 },
    HeldNote { "toneEvery400Samples_hiss20dBUnder_48000Hz", 48000.0, 120.0, 1502, -20.0 },
    HeldNote { "toneEvery800Samples_hiss30dBUnder_96000Hz", 96000.0, 120.0, 1502, -30.0 },
    HeldNote { "toneEvery800Samples_hiss20dBUnder_96000Hz", 96000.0, 120.0, 1502, -20.0 }),
    [] (const auto& testCase) { return std::string (testCase.param.name); });

TEST (DelayOnAHeldNote, TheChainsOwnDelayFollowsWithinTheMoveRuleWhenOtherMusicFollows)
{
    // The tone from the start: its onset shows the delay once, then only its
    // repetitions are left, and the shortest, 511 - 436.4, is accepted.
    const auto material = chordsAndAHeldNote (toneOffTheSampleGrid, 17.0, 0.0, 9.0);
    MaterialPair rig (material.programme, material.chainOutput);

    for (int i = 0; i < 4; ++i)
        rig.playAndPass (i == 0 ? 3.0 : 2.0);

    ASSERT_NEAR (rig.published(), 74.6, 1.0) << rig.state();

    // The chords start at 9 s. The first window that holds them finds the
    // chain's own delay; the third in a row moves to it.
    for (int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE ("pass " + std::to_string (i + 1) + " over the chords");
        rig.playAndPass (2.0);
        EXPECT_EQ (rig.latestEstimate(), 511) << rig.state();
        EXPECT_EQ (rig.published() == 511, i == 2) << rig.state();
    }

    EXPECT_TRUE (rig.stable()) << rig.state();
}
