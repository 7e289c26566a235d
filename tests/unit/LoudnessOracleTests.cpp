/*  Our meters against libebur128, an independent BS.1770 implementation, on a
    handful of varied signals at three sample rates. libebur128 only serves as
    the oracle here; the plug-in never links it.

    Tolerances, and why:
    - Momentary, short-term and windowed loudness: both sides use the same
      K-weighting design and the same 100 ms block grid, so they differ only by
      rounding (our filter is two transposed biquads, libebur128's one
      fourth-order direct form; sums are taken in other orders). That is far
      below 0.001 LU, while a block taken from the wrong place or a window one
      block too long shows up on these non-stationary signals as 0.01 LU or
      (much) more.
    - Integrated loudness: ours files every 400 ms gating block into a 0.1 LU
      histogram bin and uses bin-centre energies; each block's energy is off
      by at most 0.05 LU, so the mean is too. The relative threshold comes from
      the same centres and only whole bins pass it, so gating blocks up to
      about 0.15 LU above the threshold can drop out that libebur128 keeps.
      Where few blocks lie near the threshold this is a few hundredths; the
      swelling pink noise keeps many blocks there while it fades and moves the
      result by up to 0.16 LU. 0.2 LU covers both, and a wrong gate (a missing
      relative gate, or blocks of -70 LUFS counted) is off by far more on the
      bursts and the programme.
    - True peak: see TruePeakBounds in Ebur128Oracle.h. (Measured: within
      -0.01..+0.07 dB.)
*/

#include "Ebur128Oracle.h"
#include "LoudnessMeter.h"
#include "TruePeakDetector.h"
#include "WindowedLoudness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{
    using ruvotest::lowPassedNoise;
    using ruvotest::makeEbur128;
    using ruvotest::pi;

    struct Stereo
    {
        std::vector<float> left, right;
        std::vector<float> interleaved() const
        {
            std::vector<float> out (2 * left.size());

            for (size_t i = 0; i < left.size(); ++i)
            {
                out[2 * i] = left[i];
                out[2 * i + 1] = right[i];
            }

            return out;
        }
    };

    //==========================================================================
    // Test signals, generated for each rate. The noises are low-passed at
    // 15 kHz (see FullBandNoiseReadsNearItsBandLimitedPeak).

    Stereo tones (double rate)
    {
        const auto n = static_cast<size_t> (12.0 * rate);
        Stereo s { std::vector<float> (n), std::vector<float> (n) };

        for (size_t i = 0; i < n; ++i)
        {
            const double t = static_cast<double> (i) / rate;
            s.left[i]  = static_cast<float> (0.5 * std::sin (2.0 * pi * 997.0 * t));
            s.right[i] = static_cast<float> (0.2 * std::sin (2.0 * pi * 3000.0 * t + 1.0) + 0.3 * std::sin (2.0 * pi * 100.0 * t));
        }

        return s;
    }

    // Pink-ish noise (a few first-order sections over noise), with a slow
    // level swell so the readings move.
    Stereo pinkNoise (double rate)
    {
        const auto n = static_cast<size_t> (12.0 * rate);
        Stereo s { std::vector<float> (n), std::vector<float> (n) };
        unsigned seed = 1234;

        for (auto* channel : { &s.left, &s.right })
        {
            const auto noise = lowPassedNoise (rate, n, seed++);
            double b0 = 0, b1 = 0, b2 = 0;

            for (size_t i = 0; i < n; ++i)
            {
                const double w = noise[i];
                b0 = 0.99765 * b0 + w * 0.0990460;
                b1 = 0.96300 * b1 + w * 0.2965164;
                b2 = 0.57000 * b2 + w * 1.0526913;
                const double swell = 0.6 + 0.4 * std::sin (2.0 * pi * 0.15 * static_cast<double> (i) / rate);
                (*channel)[i] = static_cast<float> (0.08 * swell * (b0 + b1 + b2 + w * 0.1848));
            }
        }

        return s;
    }

    // Noise bursts of 300 ms every second over a floor 50 dB lower, which the
    // relative gate drops.
    Stereo bursts (double rate)
    {
        const auto n = static_cast<size_t> (15.0 * rate);
        Stereo s { std::vector<float> (n), std::vector<float> (n) };
        const auto left = lowPassedNoise (rate, n, 99), right = lowPassedNoise (rate, n, 100);

        for (size_t i = 0; i < n; ++i)
        {
            const double t = static_cast<double> (i) / rate;
            const double gain = std::fmod (t + 0.05, 1.0) < 0.3 ? 0.7 : 0.7 * 0.00316;
            s.left[i]  = static_cast<float> (gain * left[i]);
            s.right[i] = static_cast<float> (gain * right[i]);
        }

        return s;
    }

    // A programme whose sections lie at very different levels, so that the
    // relative gate drops some of them: loud, quiet, silence, a fade, medium.
    Stereo programme (double rate)
    {
        const auto n = static_cast<size_t> (20.0 * rate);
        Stereo s { std::vector<float> (n), std::vector<float> (n) };
        const auto left = lowPassedNoise (rate, n, 5), right = lowPassedNoise (rate, n, 6);

        for (size_t i = 0; i < n; ++i)
        {
            const double t = static_cast<double> (i) / rate;
            double gainDb;

            if (t < 4.0)        gainDb = -12.0;
            else if (t < 8.0)   gainDb = -38.0;
            else if (t < 10.0)  gainDb = -200.0;
            else if (t < 15.0)  gainDb = -12.0 - 6.0 * (t - 10.0);   // fade down to -42
            else                gainDb = -22.0;

            const double gain = gainDb < -150.0 ? 0.0 : std::pow (10.0, gainDb / 20.0);
            const double tone = std::sin (2.0 * pi * 440.0 * t) + 0.5 * std::sin (2.0 * pi * 5000.0 * t);
            s.left[i]  = static_cast<float> (gain * (0.6 * tone + 0.4 * left[i]));
            s.right[i] = static_cast<float> (gain * (0.4 * tone + 0.6 * right[i]));
        }

        return s;
    }

    struct Case
    {
        const char* name;
        Stereo (*make) (double);
    };

    const Case signals[] = {
        { "tones", tones },
        { "pink noise", pinkNoise },
        { "bursts", bursts },
        { "programme", programme },
    };

    const double rates[] = { 44100.0, 48000.0, 96000.0 };

    const Stereo& signalAt (const Case& signal, double rate)
    {
        static std::map<std::pair<const Case*, double>, Stereo> cache;
        auto& entry = cache[{ &signal, rate }];

        if (entry.left.empty())
            entry = signal.make (rate);

        return entry;
    }

    // libebur128 reports silence as -inf and very quiet blocks as very low
    // values, where ours says -100: compare only where both have a value.
    bool bothHaveValues (double ours, double theirs)
    {
        return ours > -70.0 && theirs > -70.0;
    }
}

//==============================================================================
TEST (LoudnessOracle, MeterAgreesWithLibebur128)
{
    for (const double rate : rates)
    {
        for (const auto& signal : signals)
        {
            SCOPED_TRACE (std::string (signal.name) + " at " + std::to_string (static_cast<int> (rate)));

            const auto& stereo = signalAt (signal, rate);
            const auto interleaved = stereo.interleaved();

            auto meter = std::make_unique<LoudnessMeter>();
            meter->prepare (rate);
            auto oracle = makeEbur128 (rate, EBUR128_MODE_S | EBUR128_MODE_I);

            const auto block = static_cast<size_t> (meter->blockLength);
            int compared = 0;
            double worstMomentary = 0.0, worstShortTerm = 0.0;

            for (size_t start = 0; start + block <= stereo.left.size(); start += block)
            {
                for (size_t i = start; i < start + block; ++i)
                    meter->process (stereo.left[i], stereo.right[i]);

                ASSERT_EQ (ebur128_add_frames_float (oracle.get(), interleaved.data() + 2 * start, block), EBUR128_SUCCESS);

                const auto blocksSoFar = (start + block) / block;
                double momentary, shortTerm;
                ebur128_loudness_momentary (oracle.get(), &momentary);
                ebur128_loudness_shortterm (oracle.get(), &shortTerm);

                if (blocksSoFar >= 4 && bothHaveValues (meter->momentary, momentary))
                    worstMomentary = std::max (worstMomentary, std::abs (meter->momentary - momentary));

                // libebur128 counts a short history as silence; compare once 3 s exist.
                if (blocksSoFar >= 30 && bothHaveValues (meter->shortTerm, shortTerm))
                {
                    worstShortTerm = std::max (worstShortTerm, std::abs (meter->shortTerm - shortTerm));
                    ++compared;
                }

                if (blocksSoFar % 10 == 0)
                {
                    double integrated;
                    ebur128_loudness_global (oracle.get(), &integrated);

                    if (bothHaveValues (meter->integrated, integrated))
                        EXPECT_NEAR (meter->integrated, integrated, 0.2) << "after " << blocksSoFar << " blocks";
                    else
                        EXPECT_EQ (meter->integrated > -100.0, std::isfinite (integrated) && integrated > -70.0);
                }
            }

            EXPECT_GT (compared, 50);
            EXPECT_LT (worstMomentary, 0.001);
            EXPECT_LT (worstShortTerm, 0.001);
        }
    }
}

TEST (LoudnessOracle, WindowedLoudnessAgreesWithLibebur128History)
{
    // libebur128 with a limited history gates the newest gating blocks only:
    // a history of (10 x seconds - 3) x 100 ms holds exactly the 400 ms
    // windows that our window of that many seconds holds.
    for (const double rate : rates)
    {
        for (const auto& signal : signals)
        {
            for (const int32_t seconds : { 3, 10 })
            {
                SCOPED_TRACE (std::string (signal.name) + " at " + std::to_string (static_cast<int> (rate))
                              + ", " + std::to_string (seconds) + " s");

                const auto& stereo = signalAt (signal, rate);
                const auto interleaved = stereo.interleaved();

                auto meter = std::make_unique<WindowedLoudness>();
                meter->windowSeconds = seconds;
                meter->prepare (rate);

                auto oracle = makeEbur128 (rate, EBUR128_MODE_I);
                ebur128_set_max_history (oracle.get(), static_cast<unsigned long> ((seconds * 10 - 3) * 100));

                const auto block = static_cast<size_t> (meter->blockLength);
                double worst = 0.0;
                int compared = 0;

                // libebur128 leaves gating blocks under the absolute gate out of
                // its history, so while silence lies in the window its history
                // reaches further back in time than our window does. A 400 ms
                // window can only fail the absolute gate when one of its blocks
                // is below four times the gate; compare once no such block is
                // left in the window.
                int blocksSinceNearSilence = std::numeric_limits<int>::max() / 2;

                for (size_t start = 0; start + block <= stereo.left.size(); start += block)
                {
                    int completed = 0;

                    for (size_t i = start; i < start + block; ++i)
                        completed += meter->process (stereo.left[i], stereo.right[i]) ? 1 : 0;

                    ASSERT_EQ (completed, 1);
                    ASSERT_EQ (ebur128_add_frames_float (oracle.get(), interleaved.data() + 2 * start, block), EBUR128_SUCCESS);

                    double theirs;
                    ebur128_loudness_global (oracle.get(), &theirs);

                    blocksSinceNearSilence = meter->lastBlockEnergy() <= 4.0 * meter->absGate ? 0 : blocksSinceNearSilence + 1;

                    if (blocksSinceNearSilence < seconds * 10)
                        continue;

                    if (bothHaveValues (meter->result, theirs))
                    {
                        worst = std::max (worst, std::abs (meter->result - theirs));
                        ++compared;
                    }
                    else
                    {
                        EXPECT_EQ (meter->result > -100.0, std::isfinite (theirs) && theirs > -70.0)
                            << "after " << (start + block) / block << " blocks: " << meter->result << " vs " << theirs;
                    }
                }

                EXPECT_GT (compared, 50);
                EXPECT_LT (worst, 0.001);
            }
        }
    }
}

TEST (LoudnessOracle, TruePeakAgreesWithLibebur128)
{
    for (const double rate : rates)
    {
        const ruvotest::TruePeakBounds bounds (rate);

        for (const auto& signal : signals)
        {
            SCOPED_TRACE (std::string (signal.name) + " at " + std::to_string (static_cast<int> (rate)));

            auto stereo = signalAt (signal, rate);

            // Trailing silence lets both detectors' delays run out.
            stereo.left.resize (stereo.left.size() + 1000, 0.0f);
            stereo.right.resize (stereo.right.size() + 1000, 0.0f);
            const auto interleaved = stereo.interleaved();

            TruePeakDetector left, right;
            left.prepare (rate);
            right.prepare (rate);
            double ours[2] {};

            for (size_t i = 0; i < stereo.left.size(); ++i)
            {
                ours[0] = std::max (ours[0], left.process (stereo.left[i]));
                ours[1] = std::max (ours[1], right.process (stereo.right[i]));
            }

            auto oracle = makeEbur128 (rate, EBUR128_MODE_TRUE_PEAK);
            ASSERT_EQ (ebur128_add_frames_float (oracle.get(), interleaved.data(), stereo.left.size()), EBUR128_SUCCESS);

            for (unsigned int channel = 0; channel < 2; ++channel)
            {
                double theirs;
                ebur128_true_peak (oracle.get(), channel, &theirs);
                EXPECT_TRUE (bounds.agree (20.0 * std::log10 (ours[channel]), theirs)) << "channel " << channel;
            }
        }
    }
}

TEST (LoudnessOracle, FullBandNoiseReadsNearItsBandLimitedPeak)
{
    // White noise reaches up to the Nyquist frequency, where interpolators
    // differ most. The reference is the band-limited waveform itself, rebuilt
    // with a long windowed sinc at 32 points between the samples around the
    // largest samples (where its peak lies).
    const double rate = 48000.0;
    std::vector<float> x (14400 + 2000, 0.0f);
    std::minstd_rand random (99);
    std::uniform_real_distribution<double> white (-0.5, 0.5);

    for (size_t i = 0; i < 14400; ++i)
        x[i] = static_cast<float> (white (random));

    float samplePeak = 0.0f;

    for (const auto v : x)
        samplePeak = std::max (samplePeak, std::abs (v));

    double reference = 0.0;
    constexpr long reach = 600;
    const auto size = static_cast<long> (x.size());

    for (long i = 0; i + 1 < size; ++i)
    {
        if (std::max (std::abs (x[static_cast<size_t> (i)]), std::abs (x[static_cast<size_t> (i + 1)])) < 0.9f * samplePeak)
            continue;

        for (int k = 0; k < 32; ++k)
        {
            const double position = static_cast<double> (i) + k / 32.0;
            double value = 0.0;

            for (long j = std::max (0L, i - reach + 1); j <= std::min (size - 1, i + reach); ++j)
            {
                const double u = position - static_cast<double> (j);
                const double sinc = u == 0.0 ? 1.0 : std::sin (pi * u) / (pi * u);
                value += x[static_cast<size_t> (j)] * sinc * (0.5 + 0.5 * std::cos (pi * u / (reach + 1)));
            }

            reference = std::max (reference, std::abs (value));
        }
    }

    TruePeakDetector detector;
    detector.prepare (rate);
    double ours = 0.0;

    for (const auto v : x)
        ours = std::max (ours, detector.process (v));

    auto oracle = makeEbur128 (rate, EBUR128_MODE_TRUE_PEAK);
    std::vector<float> interleaved (2 * x.size());

    for (size_t i = 0; i < x.size(); ++i)
        interleaved[2 * i] = interleaved[2 * i + 1] = x[i];

    ebur128_add_frames_float (oracle.get(), interleaved.data(), x.size());
    double theirs;
    ebur128_true_peak (oracle.get(), 0, &theirs);

    EXPECT_GT (20.0 * std::log10 (reference / samplePeak), 1.0) << "the peaks lie between the samples";
    EXPECT_NEAR (20.0 * std::log10 (ours / reference), 0.0, 0.1);
    EXPECT_LE (theirs, ours) << "libebur128 is not made for content this close to the Nyquist frequency";
}
