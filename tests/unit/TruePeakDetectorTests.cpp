#include "TruePeakDetector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>
#include <vector>

namespace
{
    constexpr double pi = 3.141592653589793238462643383279502884;

    double toDb (double linear) { return 20.0 * std::log10 (linear); }

    // Largest returned value over `samples` samples of `signal(i)`, ignoring
    // the first `settle` samples.
    template <typename Signal>
    double maxPeak (TruePeakDetector& detector, Signal&& signal, int samples, int settle = 0)
    {
        double peak = 0.0;

        for (int i = 0; i < samples; ++i)
        {
            const double value = detector.process (signal (i));
            EXPECT_GE (value, 0.0);

            if (i >= settle)
                peak = std::max (peak, value);
        }

        return peak;
    }

    TruePeakDetector prepared (double rate)
    {
        TruePeakDetector detector;
        detector.prepare (rate);
        return detector;
    }
}

//==============================================================================
TEST (TruePeakDetector, ConfigurationFollowsTheRate)
{
    struct Case { double rate; int32_t taps, factor; bool halfStage; int delay; };
    const Case cases[] = {
        {  44100.0, 256, 4, true,  132 },
        {  48000.0, 256, 4, true,  132 },
        {  50000.0, 256, 4, true,  132 },   // still the long filter
        {  50001.0,  64, 4, true,   36 },
        {  88200.0,  64, 4, true,   36 },
        {  96000.0,  64, 4, true,   36 },
        { 100000.0,  64, 4, true,   36 },   // still the half stage
        { 100001.0,  64, 2, false,   8 },
        { 176400.0,  64, 2, false,   8 },
        { 192000.0,  64, 2, false,   8 },
    };

    for (const auto& c : cases)
    {
        auto detector = prepared (c.rate);
        EXPECT_EQ (detector.taps, c.taps) << c.rate;
        EXPECT_EQ (detector.factor, c.factor) << c.rate;
        EXPECT_EQ (detector.useHalfStage, c.halfStage) << c.rate;

        // Unit gain at 0 Hz for every filter in use, and nothing in the unused taps.
        EXPECT_NEAR (std::accumulate (detector.halfFilter, detector.halfFilter + c.taps, 0.0), 1.0, 1e-6) << c.rate;
        EXPECT_TRUE (std::all_of (detector.halfFilter + c.taps, detector.halfFilter + 256, [] (float h) { return h == 0.0f; }));

        for (int p = 1; p < c.factor; ++p)
            EXPECT_NEAR (std::accumulate (detector.phaseFilter[p], detector.phaseFilter[p] + 16, 0.0), 1.0, 1e-6) << c.rate;

        // A single full-scale sample shows as exactly 1 when its delayed value
        // is examined, and not a sample earlier.
        int firstFull = -1;

        for (int i = 0; i < 300 && firstFull < 0; ++i)
            if (detector.process (i == 0 ? 1.0 : 0.0) >= 0.9999)
                firstFull = i;

        EXPECT_EQ (firstFull, c.delay) << c.rate;
    }
}

TEST (TruePeakDetector, UnpreparedDetectorHasTheConstructedLayout)
{
    TruePeakDetector detector;
    EXPECT_TRUE (detector.useHalfStage);
    EXPECT_EQ (detector.factor, 4);
    EXPECT_EQ (detector.taps, 256);
    EXPECT_EQ (detector.halfFilter[127], 0.0f);
    EXPECT_EQ (detector.process (1.0), 0.0) << "no filter designed yet: the history is still silent";
}

TEST (TruePeakDetector, SingleFullScaleSampleReadsOne)
{
    for (const double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        auto detector = prepared (rate);
        const double peak = maxPeak (detector, [] (int i) { return i == 10 ? 1.0 : 0.0; }, 400);
        EXPECT_NEAR (peak, 1.0, 1e-6) << rate;
    }
}

TEST (TruePeakDetector, SilenceReadsZero)
{
    auto detector = prepared (48000.0);
    EXPECT_EQ (maxPeak (detector, [] (int) { return 0.0; }, 1000), 0.0);
}

TEST (TruePeakDetector, ConstantLevelReadsItselfAfterTheDelay)
{
    for (const double rate : { 48000.0, 96000.0, 192000.0 })
    {
        for (const double level : { 0.5, -0.25 })
        {
            auto detector = prepared (rate);
            double last = 0.0;

            for (int i = 0; i < 600; ++i)
                last = detector.process (level);

            EXPECT_NEAR (last, std::abs (level), 1e-6) << rate << " " << level;
        }
    }
}

//==============================================================================
TEST (TruePeakDetector, SteadySinesReadTheirAmplitude)
{
    // Every frequency from 1 to 20 kHz at 48 kHz, with a phase that keeps the
    // samples off the crests.
    for (double frequency = 1000.0; frequency <= 20000.0; frequency += 500.0)
    {
        auto detector = prepared (48000.0);
        const double peak = maxPeak (detector, [&] (int i) { return std::sin (2.0 * pi * frequency * i / 48000.0 + 0.3); },
                                     4800, 600);
        EXPECT_NEAR (toDb (peak), 0.0, 0.02) << frequency;
    }
}

TEST (TruePeakDetector, SteadySinesReadTheirAmplitudeAtOtherRates)
{
    struct Case { double rate, highest; };
    const Case cases[] = { { 44100.0, 20000.0 }, { 96000.0, 20000.0 }, { 192000.0, 20000.0 } };

    for (const auto& c : cases)
    {
        for (double frequency = 1000.0; frequency <= c.highest; frequency += 1000.0)
        {
            auto detector = prepared (c.rate);
            const double peak = maxPeak (detector, [&] (int i) { return 0.5 * std::sin (2.0 * pi * frequency * i / c.rate + 0.7); },
                                         static_cast<int> (c.rate / 10), 600);
            EXPECT_NEAR (toDb (peak / 0.5), 0.0, 0.02) << c.rate << " " << frequency;
        }
    }
}

TEST (TruePeakDetector, QuarterRateSineBetweenItsSamples)
{
    // 12 kHz at 48 kHz with every sample at +-0.7071: the sample peak is
    // -3.01 dBFS, the waveform's peak 0 dBTP.
    auto detector = prepared (48000.0);
    double samplePeak = 0.0, truePeak = 0.0;

    for (int i = 0; i < 2000; ++i)
    {
        const double x = std::sin (pi / 2.0 * i + pi / 4.0);
        const double value = detector.process (x);

        if (i > 300)
        {
            samplePeak = std::max (samplePeak, std::abs (x));
            truePeak = std::max (truePeak, value);
        }
    }

    EXPECT_NEAR (toDb (samplePeak), -3.01, 0.01);
    EXPECT_NEAR (toDb (truePeak), 0.0, 0.02);
}

TEST (TruePeakDetector, AbruptOnsetOvershoots)
{
    // A 1 kHz sine that starts at its crest: the band-limited waveform of the
    // step rings above full scale.
    auto detector = prepared (48000.0);
    const double peak = maxPeak (detector, [] (int i) { return std::cos (2.0 * pi * 1000.0 * i / 48000.0); }, 4800);

    EXPECT_NEAR (toDb (peak), 1.1, 0.1);
}

TEST (TruePeakDetector, ResetForgetsThePast)
{
    auto detector = prepared (48000.0);
    maxPeak (detector, [] (int i) { return 0.9 * std::sin (0.1 * i); }, 1000);

    auto notReset = detector;
    detector.reset();

    EXPECT_EQ (detector.inputIndex, 0);
    EXPECT_EQ (detector.streamIndex, 0);
    EXPECT_EQ (detector.last, 0.0f);
    EXPECT_EQ (detector.beforeLast, 0.0f);
    EXPECT_EQ (detector.taps, 256) << "the design stays";

    EXPECT_EQ (maxPeak (detector, [] (int) { return 0.0; }, 300), 0.0);
    EXPECT_GT (maxPeak (notReset, [] (int) { return 0.0; }, 300), 0.5) << "the history would still come out";
}

//==============================================================================
TEST (TruePeakDetector, FilterTapsFollowTheirDesignFormulas)
{
    // The taps computed here from the design formulas, in double precision and
    // stored as floats: the half-sample filter, a Hann-windowed sinc centred
    // between the two middle taps, and the fractional filters, sincs at p/L
    // under a Hann window of half-width 9, taps stored newest offset first.
    // Both are normalised to a sum of 1. A float keeps about 7 digits; 2e-7
    // allows for the last of them and nothing more.
    constexpr double tolerance = 2.0e-7;

    for (const double rate : { 44100.0, 48000.0, 50000.0, 50001.0, 96000.0, 100000.0, 100001.0, 192000.0 })
    {
        const auto detector = prepared (rate);
        const int n = rate <= 50000.0 ? 256 : 64;
        const int factor = rate <= 100000.0 ? 4 : 2;
        ASSERT_EQ (detector.taps, n) << rate;
        ASSERT_EQ (detector.factor, factor) << rate;

        std::vector<double> h (static_cast<size_t> (n));
        double sum = 0.0;

        for (int i = 0; i < n; ++i)
        {
            const double c = n / 2;
            const double x = ((i - c) + 0.5) * pi;
            h[(size_t) i] = (std::sin (x) / x) * (std::cos (x / c) * 0.5 + 0.5);
            sum += h[(size_t) i];
        }

        for (int i = 0; i < n; ++i)
            EXPECT_NEAR (detector.halfFilter[i], static_cast<float> (h[(size_t) i] / sum), tolerance) << rate << " half tap " << i;

        for (int p = 1; p < factor; ++p)
        {
            const double f = static_cast<double> (p) / factor;
            double g[16];
            double rowSum = 0.0;

            for (int o = -8; o <= 7; ++o)
            {
                const double x = (f + o) * pi;
                g[o + 8] = (std::sin (x) / x) * (std::cos (x / 9.0) * 0.5 + 0.5);
                rowSum += g[o + 8];
            }

            for (int j = 0; j < 16; ++j)
                EXPECT_NEAR (detector.phaseFilter[p][j], static_cast<float> (g[(7 - j) + 8] / rowSum), tolerance)
                    << rate << " row " << p << " tap " << j;
        }

        for (int p = 0; p < 4; ++p)
        {
            if (p == 0 || p >= factor)
            {
                for (int j = 0; j < 16; ++j)
                    EXPECT_EQ (detector.phaseFilter[p][j], 0.0f) << rate << " unused row " << p;
            }
        }
    }
}

TEST (TruePeakDetector, FiltersInterpolateAtTheirPositions)
{
    // What the taps are for, on a slow sine (0.05 cycles per sample): the half
    // filter, over the N newest inputs oldest first, gives the value halfway
    // between the input N/2 back and the one after it; row p, over the 16
    // newest stream values oldest first, the value at p/L after the one 8
    // places behind the newest. A windowed sinc of 16 taps interpolates such a
    // sine to within about 1e-3; a row at the wrong fraction misses by 0.1.
    const double w = 2.0 * pi * 0.05, phase = 0.3;
    const auto wave = [&] (double position) { return std::sin (w * position + phase); };

    for (const double rate : { 48000.0, 96000.0, 192000.0 })
    {
        const auto detector = prepared (rate);

        double half = 0.0;

        for (int i = 0; i < detector.taps; ++i)
            half += detector.halfFilter[i] * wave (i);

        EXPECT_NEAR (half, wave (detector.taps / 2 - 0.5), 2.0e-4) << rate;

        for (int p = 1; p < detector.factor; ++p)
        {
            double value = 0.0;

            for (int j = 0; j < 16; ++j)
                value += detector.phaseFilter[p][j] * wave (j);

            EXPECT_NEAR (value, wave (7.0 + static_cast<double> (p) / detector.factor), 2.0e-3) << rate << " row " << p;
        }
    }
}

//==============================================================================
namespace
{
    /*  The detector written the plain way: the filters of a prepared detector,
        histories as ordinary arrays shifted by one at every write, every sum
        taken in order and every peak-picking step taken one value at a time.
        The detector must agree with it on any signal.
    */
    struct PlainDetector
    {
        explicit PlainDetector (const TruePeakDetector& designed)
            : design (designed), input (static_cast<size_t> (designed.taps), 0.0f), stream (16, 0.0f)
        {
        }

        double process (double sample)
        {
            const auto x = static_cast<float> (sample);
            peak = 0.0f;

            if (design.useHalfStage)
            {
                push (input, x);
                float half = 0.0f;

                for (size_t i = 0; i < input.size(); ++i)
                    half += design.halfFilter[i] * input[i];

                const float centre = input[input.size() / 2 - 1];
                emit (centre);
                emit (half);
            }
            else
            {
                emit (x);
            }

            return peak;
        }

    private:
        static void push (std::vector<float>& history, float value)
        {
            history.erase (history.begin());
            history.push_back (value);
        }

        void emit (float value)
        {
            push (stream, value);
            step (stream[7]);

            for (int p = 1; p < design.factor; ++p)
            {
                float sum = 0.0f;

                for (size_t j = 0; j < 16; ++j)
                    sum += design.phaseFilter[p][j] * stream[j];

                step (sum);
            }
        }

        void step (float v)
        {
            const float m = last, b = beforeLast;

            if (std::abs (m) >= std::abs (b) && std::abs (m) >= std::abs (v))
                if (const float d = (b - 2.0f * m) + v; d != 0.0f)
                    peak = std::max (peak, std::abs (m - (v - b) * (v - b) / (8.0f * d)));

            peak = std::max (peak, std::abs (v));
            beforeLast = m;
            last = v;
        }

        const TruePeakDetector& design;
        std::vector<float> input, stream;
        float last = 0.0f, beforeLast = 0.0f, peak = 0.0f;
    };
}

TEST (TruePeakDetector, EveryPathAgreesWithThePlainAlgorithm)
{
    // Loud noise, then a burst of a high sine, then silence: both paths (the
    // packed path is taken where the processor has AVX2 and FMA) give what the
    // plain algorithm gives, up to the rounding of the dot products: sums of
    // up to 256 products of values below 1 in single precision, which differ
    // by a few units of 1e-7 with the order of additions or a fused
    // multiply-add; 1e-5 leaves room for the parabola step, whose vertex moves
    // by at most a few times the change in its three values.
    std::minstd_rand random (7);
    std::uniform_real_distribution<double> noise (-0.95, 0.95);
    std::vector<double> signal;

    for (int i = 0; i < 3000; ++i)
        signal.push_back (noise (random));

    for (int i = 0; i < 2000; ++i)
        signal.push_back (0.99 * std::sin (2.0 * pi * 0.41 * i + 1.0));

    signal.resize (signal.size() + 400, 0.0);

    for (const double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        auto designed = prepared (rate);
        const bool packedAvailable = designed.widePath;

        // The packed path adds the two samples that share a tap: the design
        // must be exactly symmetric.
        for (int32_t i = 0; i < designed.taps; ++i)
            ASSERT_EQ (designed.halfFilter[i], designed.halfFilter[designed.taps - 1 - i]) << rate << " tap " << i;

        for (const bool packed : { false, true })
        {
            if (packed && ! packedAvailable)
                continue;

            auto detector = designed;
            detector.widePath = packed;
            PlainDetector plain (designed);
            double largestDifference = 0.0;

            for (const double x : signal)
                largestDifference = std::max (largestDifference, std::abs (detector.process (x) - plain.process (x)));

            EXPECT_LT (largestDifference, 1.0e-5) << largestDifference << " " << rate << (packed ? " packed" : " portable");
        }
    }
}
