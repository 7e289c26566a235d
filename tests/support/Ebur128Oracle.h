#pragma once

// libebur128, an independent BS.1770 implementation, as the oracle of the
// loudness and true-peak tests, and the band-limited noise those tests feed
// it. The plug-in never links it.

#include <ebur128.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace ruvotest
{

inline constexpr double pi = 3.141592653589793238462643383279502884;

struct Ebur128Deleter
{
    void operator() (ebur128_state* state) const { ebur128_destroy (&state); }
};

using Ebur128 = std::unique_ptr<ebur128_state, Ebur128Deleter>;

/** A stereo libebur128 meter at the given rate with the given EBUR128_MODE_ flags. */
inline Ebur128 makeEbur128 (double rate, int mode)
{
    Ebur128 state (ebur128_init (2, static_cast<unsigned long> (rate), mode));
    EXPECT_NE (state, nullptr);
    return state;
}

/** Uniform white noise low-passed at 15 kHz, as programme material practically
    is: libebur128's true-peak interpolator is not made for content close to
    the Nyquist frequency. Peak amplitude about 1. */
inline std::vector<double> lowPassedNoise (double rate, size_t n, unsigned seed)
{
    constexpr int half = 31;
    double taps[2 * half + 1];
    double sum = 0.0;

    for (int i = -half; i <= half; ++i)
    {
        const double x = 2.0 * pi * 15000.0 / rate * i;
        taps[i + half] = (i == 0 ? 1.0 : std::sin (x) / x) * (0.5 + 0.5 * std::cos (pi * i / (half + 1)));
        sum += taps[i + half];
    }

    std::minstd_rand random (seed);
    std::uniform_real_distribution<double> white (-1.0, 1.0);
    std::vector<double> noise (n + 2 * half), out (n);

    for (auto& v : noise)
        v = white (random);

    for (size_t i = 0; i < n; ++i)
    {
        double acc = 0.0;

        for (int k = 0; k <= 2 * half; ++k)
            acc += taps[k] * noise[i + static_cast<size_t> (k)];

        out[i] = acc / sum;
    }

    return out;
}

/** How far our true peak (ours / theirs, in dB) may lie from libebur128's on
    content up to 16 kHz. libebur128 uses another interpolator (a short
    polyphase filter at 4x below 96 kHz, 2x from 96 kHz) and takes the largest
    oversampled value without refining between points, so it can read lower
    than the waveform's peak by a factor cos(pi f / (fs L)) for content at f:
    at most 0.41 dB at 44.1 kHz and 0.35 dB at 48 and 96 kHz. Ours may read up
    to that much higher, plus 0.05 dB for the two filters' passband ripple,
    and at most those 0.05 dB lower. */
struct TruePeakBounds
{
    double above, below;

    explicit TruePeakBounds (double rate)
    {
        const double oversampling = rate < 96000.0 ? 4.0 : 2.0;
        const double theirUnderRead = -20.0 * std::log10 (std::cos (pi * 16000.0 / (rate * oversampling)));
        above = theirUnderRead + 0.05;
        below = 0.05;
    }

    /** Whether our reading in dBTP agrees with libebur128's linear one. */
    ::testing::AssertionResult agree (double oursDb, double theirsLinear) const
    {
        const double differenceDb = oursDb - 20.0 * std::log10 (theirsLinear);

        if (differenceDb < above && differenceDb > -below)
            return ::testing::AssertionSuccess();

        return ::testing::AssertionFailure() << "ours " << oursDb << " dBTP is " << differenceDb
                                             << " dB from libebur128's, allowed +" << above << " / -" << below;
    }
};

} // namespace ruvotest
