#include "LoudnessMeter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <memory>
#include <numeric>

namespace
{
    constexpr double pi = 3.141592653589793238462643383279502884;

    // The meter is several kilobytes: keep it off the test's stack.
    std::unique_ptr<LoudnessMeter> preparedMeter (double sampleRate)
    {
        auto meter = std::make_unique<LoudnessMeter>();
        meter->prepare (sampleRate);
        return meter;
    }

    void feedSine (LoudnessMeter& meter, double sampleRate, double frequency, double leftGain, double rightGain, int samples)
    {
        for (int i = 0; i < samples; ++i)
        {
            const double s = std::sin (2.0 * pi * frequency * i / sampleRate);
            meter.process (static_cast<double> (static_cast<float> (s * leftGain)),
                           static_cast<double> (static_cast<float> (s * rightGain)));
        }
    }

    // Magnitude response of one {b0, b1, b2, a1, a2} stage.
    double stageGain (const double (&c)[5], double frequency, double sampleRate)
    {
        const auto z1 = std::polar (1.0, -2.0 * pi * frequency / sampleRate);
        const auto z2 = z1 * z1;
        return std::abs ((c[0] + c[1] * z1 + c[2] * z2) / (1.0 + c[3] * z1 + c[4] * z2));
    }

    /*  A meter whose blocks are one sample long and whose weighting passes the
        signal through unchanged: a left sample x then makes a block of energy
        exactly x * x, so the gating and histogram rules can be driven with
        exact energies instead of through the filters.
    */
    std::unique_ptr<LoudnessMeter> transparentMeter()
    {
        auto meter = preparedMeter (10.0);   // 0.1 s of 10 Hz is one sample
        EXPECT_EQ (meter->blockLength, 1);
        meter->weighting = {};
        meter->weighting.shelf[0] = 1.0;
        meter->weighting.highPass[0] = 1.0;
        return meter;
    }

    // Left-channel amplitude whose block energy reads `lufs`.
    double amplitudeFor (double lufs)
    {
        return std::sqrt (std::pow (10.0, (lufs + 0.691) / 10.0));
    }

    void feedBlocks (LoudnessMeter& meter, double lufs, int blocks)
    {
        const double x = amplitudeFor (lufs);

        for (int i = 0; i < blocks; ++i)
            meter.process (x, 0.0);
    }

    int64_t histogramTotal (const LoudnessMeter& meter)
    {
        return std::accumulate (std::begin (meter.histogram), std::end (meter.histogram), int64_t { 0 });
    }
}

//==============================================================================
TEST (KWeighting, DesignAt48kHzMatchesTheStandardsTable)
{
    const auto w = KWeighting::design (48000.0);

    struct Case { const char* name; double actual, expected; };
    const Case cases[] = {
        { "shelf b0",    w.shelf[0],     1.53512486 },
        { "shelf b1",    w.shelf[1],    -2.69169619 },
        { "shelf b2",    w.shelf[2],     1.19839281 },
        { "shelf a1",    w.shelf[3],    -1.69065929 },
        { "shelf a2",    w.shelf[4],     0.73248077 },
        { "high-pass b0", w.highPass[0], 1.0 },
        { "high-pass b1", w.highPass[1], -2.0 },
        { "high-pass b2", w.highPass[2], 1.0 },
        { "high-pass a1", w.highPass[3], -1.99004745 },
        { "high-pass a2", w.highPass[4],  0.99007225 },
    };

    for (const auto& c : cases)
        EXPECT_NEAR (c.actual, c.expected, 0.5e-8) << c.name;
}

TEST (KWeighting, GainAt997HzIsTheCalibrationOffset)
{
    // The -0.691 in the loudness formula cancels this gain, so that a 997 Hz
    // full-scale sine reads 0 LUFS on two channels. The high-pass numerator is
    // left unnormalised, so at other rates the gain drifts by a few hundredths
    // of a dB; it must still follow the rate and not be the 48 kHz filter.
    for (const double rate : { 44100.0, 48000.0, 88200.0, 96000.0, 192000.0 })
    {
        const auto w = KWeighting::design (rate);
        const double gainDb = 20.0 * std::log10 (stageGain (w.shelf, 997.0, rate) * stageGain (w.highPass, 997.0, rate));
        EXPECT_NEAR (gainDb, 0.691, rate == 48000.0 ? 0.001 : 0.03) << rate;

        const double highPassAt20Hz = stageGain (w.highPass, 20.0, rate) / stageGain (w.highPass, 1000.0, rate);
        EXPECT_NEAR (20.0 * std::log10 (highPassAt20Hz), -13.31, 0.01) << rate;
    }
}

//==============================================================================
TEST (LoudnessMeter, BlockLengthIsAHundredMillisecondsRounded)
{
    struct Case { double rate; int32_t length; };
    const Case cases[] = {
        { 48000.0, 4800 }, { 44100.0, 4410 }, { 88200.0, 8820 }, { 96000.0, 9600 },
        { 22050.0, 2205 }, { 15.0, 2 },  // 1.5 rounds away from zero
        { 14.0, 1 }, { 5.0, 1 }, { 1.0, 1 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (preparedMeter (c.rate)->blockLength, c.length) << c.rate;
}

TEST (LoudnessMeter, UnpreparedMeterStaysSilent)
{
    auto meter = std::make_unique<LoudnessMeter>();
    EXPECT_EQ (meter->blockLength, 4800);
    feedSine (*meter, 48000.0, 997.0, 1.0, 1.0, 48000);

    EXPECT_EQ (meter->momentary, -100.0);
    EXPECT_EQ (meter->shortTerm, -100.0);
    EXPECT_EQ (meter->integrated, -100.0);
}

TEST (LoudnessMeter, FullScaleSineReadsCalibratedLoudness)
{
    struct Case { double left, right, lufs; };
    const Case cases[] = {
        { 1.0, 0.0, -3.01 },   // one channel
        { 0.0, 1.0, -3.01 },
        { 1.0, 1.0,  0.00 },   // both channels
        { 0.1, 0.1, -20.00 },
    };

    for (const auto& c : cases)
    {
        auto meter = preparedMeter (48000.0);
        feedSine (*meter, 48000.0, 997.0, c.left, c.right, 31 * 4800);

        EXPECT_NEAR (meter->momentary,  c.lufs, 0.02) << c.left << " " << c.right;
        EXPECT_NEAR (meter->shortTerm,  c.lufs, 0.02) << c.left << " " << c.right;
        EXPECT_NEAR (meter->integrated, c.lufs, 0.06) << c.left << " " << c.right;   // bin centre, 0.1 LU bins
    }
}

TEST (LoudnessMeter, DigitalSilenceHasNoReadingAndAnEmptyHistogram)
{
    auto meter = preparedMeter (48000.0);

    for (int i = 0; i < 40 * 4800; ++i)
        meter->process (0.0, 0.0);

    EXPECT_EQ (meter->momentary, -100.0);
    EXPECT_EQ (meter->shortTerm, -100.0);
    EXPECT_EQ (meter->integrated, -100.0);
    EXPECT_EQ (histogramTotal (*meter), 0);
    EXPECT_EQ (meter->blockCount, 30);
}

TEST (LoudnessMeter, ReadingsAppearAfterOneAndFourBlocks)
{
    auto meter = preparedMeter (48000.0);

    feedSine (*meter, 48000.0, 997.0, 1.0, 1.0, 4799);
    EXPECT_EQ (meter->shortTerm, -100.0) << "no block is complete yet";

    feedSine (*meter, 48000.0, 997.0, 1.0, 1.0, 1);
    EXPECT_GT (meter->shortTerm, -1.0);
    EXPECT_EQ (meter->momentary, -100.0);
    EXPECT_EQ (meter->integrated, -100.0);

    feedSine (*meter, 48000.0, 997.0, 1.0, 1.0, 2 * 4800);
    EXPECT_EQ (meter->momentary, -100.0) << "three blocks";
    EXPECT_EQ (histogramTotal (*meter), 0);

    feedSine (*meter, 48000.0, 997.0, 1.0, 1.0, 4800);
    EXPECT_GT (meter->momentary, -1.0);
    EXPECT_GT (meter->integrated, -1.0);
    EXPECT_EQ (histogramTotal (*meter), 1);
}

TEST (LoudnessMeter, ResetClearsReadingsAndRestartsTheBlockCounts)
{
    auto meter = preparedMeter (48000.0);
    feedSine (*meter, 48000.0, 997.0, 1.0, 1.0, 35 * 4800 + 100);

    const auto weighting = meter->weighting;
    meter->reset();

    EXPECT_EQ (meter->momentary, -100.0);
    EXPECT_EQ (meter->shortTerm, -100.0);
    EXPECT_EQ (meter->integrated, -100.0);
    EXPECT_EQ (histogramTotal (*meter), 0);
    EXPECT_EQ (meter->blockCount, 0);
    EXPECT_EQ (meter->sampleCount, 0);
    EXPECT_EQ (meter->blockLength, 4800);
    EXPECT_EQ (meter->weighting.shelf[0], weighting.shelf[0]);
    EXPECT_GT (meter->binEnergy[799], 0.0);

    // A quieter signal afterwards: its first block alone makes the short-term
    // reading (nothing of the loud past is averaged in) and the momentary
    // reading waits for four blocks again.
    feedSine (*meter, 48000.0, 997.0, 0.1, 0.1, 4800);
    EXPECT_NEAR (meter->shortTerm, -20.0, 0.1);
    EXPECT_EQ (meter->momentary, -100.0);

    feedSine (*meter, 48000.0, 997.0, 0.1, 0.1, 3 * 4800);
    EXPECT_NEAR (meter->momentary, -20.0, 0.05);
    EXPECT_NEAR (meter->integrated, -20.0, 0.1);
}

//==============================================================================
TEST (LoudnessMeter, BinEnergiesAreTheBinCentres)
{
    auto meter = preparedMeter (48000.0);
    EXPECT_NEAR (-0.691 + 10.0 * std::log10 (meter->binEnergy[0]), -69.95, 1e-9);
    EXPECT_NEAR (-0.691 + 10.0 * std::log10 (meter->binEnergy[700]), 0.05, 1e-9);
    EXPECT_NEAR (-0.691 + 10.0 * std::log10 (meter->binEnergy[799]), 9.95, 1e-9);
}

TEST (LoudnessMeter, HistogramBinEdges)
{
    struct Case { double lufs; int bin; };   // bin -1: not counted
    const Case cases[] = {
        { -75.0,  -1 },
        { -69.95,  0 },
        { -69.85,  1 },
        { -20.0 + 0.04, 500 },
        { -20.0 - 0.04, 499 },
        { 9.85,  798 },
        { 9.95,  799 },
        { 15.0,  799 },   // everything above +9.9 goes to the last bin
        { 60.0,  799 },
    };

    for (const auto& c : cases)
    {
        auto meter = transparentMeter();
        feedBlocks (*meter, c.lufs, 4);

        EXPECT_NEAR (meter->momentary, c.lufs, 1e-9) << c.lufs;

        if (c.bin < 0)
        {
            EXPECT_EQ (histogramTotal (*meter), 0) << c.lufs;
        }
        else
        {
            EXPECT_EQ (meter->histogram[c.bin], 1) << c.lufs;
            EXPECT_EQ (histogramTotal (*meter), 1) << c.lufs;
        }
    }
}

TEST (LoudnessMeter, MomentaryOfExactlyMinusSeventyIsNotCounted)
{
    auto momentaryOf = [] (double x)
    {
        auto meter = transparentMeter();

        for (int i = 0; i < 4; ++i)
            meter->process (x, 0.0);

        return meter;
    };

    // Walk the amplitudes near -70 LUFS one unit in the last place at a time
    // until the momentary value comes out as exactly -70.
    double x = amplitudeFor (-70.0) - 2000 * (std::nextafter (amplitudeFor (-70.0), 1.0) - amplitudeFor (-70.0));
    int steps = 0;

    while (momentaryOf (x)->momentary != -70.0 && steps++ < 4000)
        x = std::nextafter (x, 1.0);

    const auto atEdge = momentaryOf (x);
    ASSERT_EQ (atEdge->momentary, -70.0);
    EXPECT_EQ (histogramTotal (*atEdge), 0);
    EXPECT_EQ (atEdge->integrated, -100.0);

    // The first amplitude above it is counted, in the first bin.
    while (momentaryOf (x)->momentary == -70.0)
        x = std::nextafter (x, 1.0);

    const auto justAbove = momentaryOf (x);
    EXPECT_GT (justAbove->momentary, -70.0);
    EXPECT_EQ (justAbove->histogram[0], 1);
    EXPECT_NEAR (justAbove->integrated, -69.95, 1e-9);
}

TEST (LoudnessMeter, InfiniteEnergyIsReadButNotCounted)
{
    auto meter = transparentMeter();
    feedBlocks (*meter, -20.0, 3);
    meter->process (std::numeric_limits<double>::infinity(), 0.0);

    EXPECT_TRUE (std::isinf (meter->momentary));
    EXPECT_EQ (histogramTotal (*meter), 0);
}

//==============================================================================
TEST (LoudnessMeter, ShortTermCoversTheLastThirtyBlocks)
{
    auto meter = transparentMeter();
    feedBlocks (*meter, -20.0, 40);
    feedBlocks (*meter, -200.0, 29);   // practically silent (energy 1e-20)

    // One loud block out of thirty.
    EXPECT_NEAR (meter->shortTerm, -20.0 - 10.0 * std::log10 (30.0), 1e-9);

    feedBlocks (*meter, -200.0, 1);
    EXPECT_EQ (meter->shortTerm, -100.0);
}

TEST (LoudnessMeter, ShortTermBeforeThirtyBlocksAveragesWhatThereIs)
{
    auto meter = transparentMeter();
    feedBlocks (*meter, -20.0, 1);
    feedBlocks (*meter, -200.0, 1);

    EXPECT_NEAR (meter->shortTerm, -20.0 - 10.0 * std::log10 (2.0), 1e-9);
}

TEST (LoudnessMeter, IntegratedUsesBinCentres)
{
    auto meter = transparentMeter();
    feedBlocks (*meter, -20.0, 50);   // momentary exactly -20 lies in bin 500, centre -19.95

    EXPECT_NEAR (meter->momentary, -20.0, 1e-9);
    EXPECT_NEAR (meter->integrated, -19.95, 1e-9);
    EXPECT_EQ (meter->histogram[500], 47);
}

TEST (LoudnessMeter, RelativeGateDropsQuietBlocksYetTheyLowerTheThreshold)
{
    // 100 blocks at -20, then 100 at -34, then 10000 at -60.
    // Without the quiet part the threshold lies near -33 and the -34 blocks are
    // dropped. The -60 blocks sit below the threshold themselves, but as they
    // count toward the first mean they pull it down to about -49, so the -34
    // blocks pass and the result falls well below -20.
    auto withoutQuiet = transparentMeter();
    feedBlocks (*withoutQuiet, -20.0, 100);
    feedBlocks (*withoutQuiet, -34.0, 100);

    auto withQuiet = transparentMeter();
    feedBlocks (*withQuiet, -20.0, 100);
    feedBlocks (*withQuiet, -34.0, 100);
    feedBlocks (*withQuiet, -60.0, 10000);

    // -20 and -34 blocks (bin centres -19.95 and -33.95) in equal numbers, plus
    // three transition windows at each of the two steps.
    const double bothLevels = -0.691 + 10.0 * std::log10 ((std::pow (10.0, (-19.95 + 0.691) / 10.0)
                                                          + std::pow (10.0, (-33.95 + 0.691) / 10.0)) / 2.0);

    EXPECT_NEAR (withoutQuiet->integrated, -19.95, 0.1);
    EXPECT_NEAR (withQuiet->integrated, bothLevels, 0.1);
    EXPECT_LT (withQuiet->integrated, -22.5);

    // All counted blocks enter the histogram, whichever gate they fail.
    EXPECT_EQ (histogramTotal (*withQuiet), 100 + 100 + 10000 - 3);
}

TEST (LoudnessMeter, BlocksBelowTheAbsoluteGateAreIgnored)
{
    auto meter = transparentMeter();
    feedBlocks (*meter, -20.0, 100);
    feedBlocks (*meter, -75.0, 3);   // the three windows across the step still count
    const double beforeTheQuietPart = meter->integrated;
    const auto counted = histogramTotal (*meter);

    feedBlocks (*meter, -75.0, 10000);
    EXPECT_EQ (meter->integrated, beforeTheQuietPart);
    EXPECT_EQ (histogramTotal (*meter), counted);
}

TEST (LoudnessMeter, RelativeGateStartsAtTheBinWhoseLowerEdgeMeetsTheThreshold)
{
    /*  Bin 400 covers -30.0 to -29.9 LUFS. With the loudness of all counted
        blocks at -20, the relative threshold lies exactly on that bin's lower
        edge, and the bin passes; a threshold one step higher leaves it out.
        Only a contrived histogram puts the threshold exactly on an edge: ten
        blocks in bin 400 and a hundred in bin 503, whose energy is nudged one
        unit in the last place at a time until the threshold, computed in the
        meter's order of operations, is exactly bin index 400.0 (or just above). */
    constexpr int edgeBin = 400, loudBin = 503;
    constexpr int64_t edgeCount = 10, loudCount = 100;

    const auto reference = transparentMeter();
    const double edgeEnergy = reference->binEnergy[edgeBin];

    const auto meanFor = [&] (double loudEnergy)
    {
        return (static_cast<double> (edgeCount) * edgeEnergy + static_cast<double> (loudCount) * loudEnergy)
             / static_cast<double> (edgeCount + loudCount);
    };

    const auto thresholdFor = [&] (double loudEnergy)
    {
        return ((std::log10 (meanFor (loudEnergy)) * 10.0 + (-0.691)) + (-10.0) + 70.0) * 10.0;
    };

    // Start where the mean reads -20 LUFS and walk onto the edge, then past it.
    const double minusTwenty = std::pow (10.0, (-20.0 + 0.691) / 10.0);
    double onEdge = (static_cast<double> (edgeCount + loudCount) * minusTwenty - static_cast<double> (edgeCount) * edgeEnergy)
                  / static_cast<double> (loudCount);

    for (int steps = 0; steps < 100000 && thresholdFor (onEdge) < edgeBin; ++steps)
        onEdge = std::nextafter (onEdge, 1.0);

    for (int steps = 0; steps < 100000 && thresholdFor (onEdge) > edgeBin; ++steps)
        onEdge = std::nextafter (onEdge, 0.0);

    ASSERT_EQ (thresholdFor (onEdge), static_cast<double> (edgeBin));

    double aboveEdge = onEdge;

    while (thresholdFor (aboveEdge) == edgeBin)
        aboveEdge = std::nextafter (aboveEdge, 1.0);

    struct Case { const char* name; double loudEnergy; bool edgeBinPasses; };
    const Case cases[] {
        { "threshold exactly on the lower edge", onEdge,    true },
        { "threshold just above the lower edge", aboveEdge, false },
    };

    for (const auto& c : cases)
    {
        // Four blocks at -19.62 LUFS count once in bin 503; the histogram is
        // then filled in, and a fifth block recomputes the integrated value.
        auto meter = transparentMeter();
        feedBlocks (*meter, -19.62, 4);
        ASSERT_EQ (meter->histogram[loudBin], 1) << c.name;

        meter->histogram[edgeBin] = edgeCount;
        meter->histogram[loudBin] = loudCount - 1;
        meter->binEnergy[loudBin] = c.loudEnergy;
        feedBlocks (*meter, -19.62, 1);
        ASSERT_EQ (meter->histogram[loudBin], loudCount) << c.name;

        const double expected = c.edgeBinPasses ? -0.691 + 10.0 * std::log10 (meanFor (c.loudEnergy))
                                                : -0.691 + 10.0 * std::log10 (c.loudEnergy);
        EXPECT_NEAR (meter->integrated, expected, 1e-9) << c.name;
    }

    EXPECT_NEAR (-0.691 + 10.0 * std::log10 (meanFor (onEdge)), -20.0, 1e-9);
    EXPECT_GT (-0.691 + 10.0 * std::log10 (onEdge) - (-20.0), 0.3) << "the two outcomes lie well apart";
}
