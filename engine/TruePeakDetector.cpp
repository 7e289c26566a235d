#include "TruePeakDetector.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace
{
    constexpr double pi = 3.141592653589793238462643383279502884;
    constexpr int32_t streamSize = 16;

    /*  Dot product of n floats (n a multiple of 16) in sixteen independent
        lanes. Keeping the lanes apart is what lets the compiler turn the loop
        into packed multiplies and adds (it may not reassociate one running
        float sum on its own), and four packed accumulators keep the adds from
        waiting on each other.
    */
    inline float dot (const float* a, const float* b, int32_t n) noexcept
    {
        float lanes[16] {};

        for (int32_t i = 0; i < n; i += 16)
            for (int32_t k = 0; k < 16; ++k)
                lanes[k] += a[i + k] * b[i + k];

        for (int32_t k = 0; k < 8; ++k)
            lanes[k] += lanes[k + 8];

        for (int32_t k = 0; k < 4; ++k)
            lanes[k] += lanes[k + 4];

        return (lanes[0] + lanes[2]) + (lanes[1] + lanes[3]);
    }

    /*  Dot product of n taps (n a multiple of 16) with the n newest values of
        a doubled ring, the newest of which, `newest`, was stored a moment ago.
        A packed load that overlaps a store still on its way to memory has to
        wait for it, so the packed loads stop four values short of the end and
        the last values are taken one by one, the newest from the register.
    */
    inline float dotWithNewest (const float* taps, const float* recent, int32_t n, float newest) noexcept
    {
        const int32_t last16 = n - 16;
        const float head = last16 > 0 ? dot (taps, recent, last16) : 0.0f;

        taps += last16;
        recent += last16;
        float lanes[4] {};

        for (int32_t i = 0; i < 12; i += 4)
            for (int32_t k = 0; k < 4; ++k)
                lanes[k] += taps[i + k] * recent[i + k];

        const float tail = (taps[12] * recent[12] + taps[13] * recent[13])
                         + (taps[14] * recent[14] + taps[15] * newest);

        return head + (((lanes[0] + lanes[2]) + (lanes[1] + lanes[3])) + tail);
    }

    /*  Peak picking over `count` new oversampled values, w[2..count+1], each
        seen with the two values before it: its magnitude, and where the middle
        one of the three is a local maximum of the magnitude, the vertex of the
        parabola through them (a curvature of 0 gives no vertex). The steps are
        independent of each other, so they are written without branches (the
        conditions become 0/1 factors) and run packed.
    */
    template <size_t count>
    inline float largestPeak (const float* w) noexcept
    {
        float peaks[count];

        for (size_t j = 0; j < count; ++j)
        {
            const float b = w[j], m = w[j + 1], v = w[j + 2];
            const float d = (b - 2.0f * m) + v;
            const float slope = v - b;
            const float flat = static_cast<float> (d == 0.0f);
            const float crest = static_cast<float> ((std::abs (m) >= std::abs (b)) & (std::abs (m) >= std::abs (v))) * (1.0f - flat);
            const float vertex = std::abs (m - slope * slope / (8.0f * (d + flat)));

            // |v| first: a vertex that is not a number never wins.
            peaks[j] = std::max (std::abs (v), vertex * crest);
        }

        float peak = 0.0f;

        for (size_t j = 0; j < count; ++j)
            peak = std::max (peak, peaks[j]);

        return peak;
    }

    // Writes into a doubled ring: afterwards the newest `size` values lie
    // contiguous, oldest first, starting at the returned write position.
    inline void writeDoubled (float* ring, int32_t& index, int32_t size, float value) noexcept
    {
        ring[index] = value;
        ring[index + size] = value;
        index = index + 1 == size ? 0 : index + 1;
    }
}

void TruePeakDetector::prepare (double sampleRate) noexcept
{
    useHalfStage = sampleRate <= 100000.0;
    factor = useHalfStage ? 4 : 2;
    taps = sampleRate <= 50000.0 ? 256 : 64;

    // Half-sample filter: a sinc centred between the two middle taps under a
    // Hann window spanning the filter, normalised to unit gain at 0 Hz.
    {
        double h[256];
        double sum = 0.0;
        const double centre = taps / 2;

        for (int32_t i = 0; i < taps; ++i)
        {
            const double x = ((i - centre) + 0.5) * pi;
            h[i] = (std::sin (x) / x) * (std::cos (x / centre) * 0.5 + 0.5);
            sum += h[i];
        }

        std::fill (std::begin (halfFilter), std::end (halfFilter), 0.0f);

        for (int32_t i = 0; i < taps; ++i)
            halfFilter[i] = static_cast<float> (h[i] / sum);
    }

    // Fractional filters: row p interpolates at p / factor after the stream
    // value 8 places behind the newest; taps stored reversed, oldest value first.
    for (auto& row : phaseFilter)
        std::fill (std::begin (row), std::end (row), 0.0f);

    for (int32_t p = 1; p < factor; ++p)
    {
        const double fraction = static_cast<double> (p) / factor;
        double g[16];
        double sum = 0.0;

        for (int32_t o = -8; o <= 7; ++o)
        {
            const double x = (fraction + o) * pi;
            g[o + 8] = (std::sin (x) / x) * (std::cos (x / 9.0) * 0.5 + 0.5);
            sum += g[o + 8];
        }

        for (int32_t j = 0; j < 16; ++j)
            phaseFilter[p][j] = static_cast<float> (g[(7 - j) + 8] / sum);
    }

    reset();
}

void TruePeakDetector::reset() noexcept
{
    inputIndex = 0;
    streamIndex = 0;
    std::fill (std::begin (inputHistory), std::end (inputHistory), 0.0f);
    std::fill (std::begin (streamHistory), std::end (streamHistory), 0.0f);
    last = 0.0f;
    beforeLast = 0.0f;
}

double TruePeakDetector::process (double sample) noexcept
{
    // The oversampled values of this input sample, after the two that came
    // before them: the peak picker looks at each value with its two predecessors.
    float window[2 + 8];
    window[0] = beforeLast;
    window[1] = last;
    float* values = window + 2;

    // After a stream write: the stream value 8 places behind the newest, then
    // the values interpolated after it.
    auto emit = [this] (float value, float* out) noexcept
    {
        writeDoubled (streamHistory, streamIndex, streamSize, value);
        const float* recent = streamHistory + streamIndex;

        out[0] = recent[7];
        out[1] = dotWithNewest (phaseFilter[1], recent, streamSize, value);

        if (factor == 4)   // the only factors are 2 and 4
        {
            out[2] = dotWithNewest (phaseFilter[2], recent, streamSize, value);
            out[3] = dotWithNewest (phaseFilter[3], recent, streamSize, value);
        }
    };

    const auto x = static_cast<float> (sample);
    float peak;

    if (useHalfStage)
    {
        writeDoubled (inputHistory, inputIndex, taps, x);
        const float* recent = inputHistory + inputIndex;

        const float half = dotWithNewest (halfFilter, recent, taps, x);
        emit (recent[taps / 2 - 1], values);
        emit (half, values + factor);
        peak = factor == 4 ? largestPeak<8> (window) : largestPeak<4> (window);
    }
    else
    {
        emit (x, values);
        peak = factor == 4 ? largestPeak<4> (window) : largestPeak<2> (window);
    }

    const int32_t count = (useHalfStage ? 2 : 1) * factor;
    beforeLast = window[count];
    last = window[count + 1];

    return static_cast<double> (peak);
}
