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

    inline float dot16 (const float* a, const float* b) noexcept
    {
        float lanes[4] {};

        for (int32_t i = 0; i < 16; i += 4)
            for (int32_t k = 0; k < 4; ++k)
                lanes[k] += a[i + k] * b[i + k];

        return (lanes[0] + lanes[2]) + (lanes[1] + lanes[3]);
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
    float peak = 0.0f;

    // One oversampled value through the peak picker: a local maximum of the
    // magnitude is refined by the vertex of the parabola through its neighbours.
    auto pick = [this, &peak] (float v) noexcept
    {
        const float m = last, b = beforeLast;

        if (std::abs (m) >= std::abs (b) && std::abs (m) >= std::abs (v))
        {
            const float d = (b - 2.0f * m) + v;

            if (d != 0.0f)
            {
                const float slope = v - b;
                peak = std::max (peak, std::abs (m - slope * slope / (8.0f * d)));
            }
        }

        peak = std::max (peak, std::abs (v));
        beforeLast = m;
        last = v;
    };

    // After a stream write: the stream value 8 places behind the newest, then
    // the values interpolated after it.
    auto emit = [this, &pick] (float value) noexcept
    {
        writeDoubled (streamHistory, streamIndex, streamSize, value);
        const float* recent = streamHistory + streamIndex;

        // All interpolations first, then the picking, which depends on the
        // previous value: this keeps the dot products free to run packed.
        float values[4];
        values[0] = recent[7];

        values[1] = dot16 (phaseFilter[1], recent);

        if (factor == 4)   // the only factors are 2 and 4
        {
            values[2] = dot16 (phaseFilter[2], recent);
            values[3] = dot16 (phaseFilter[3], recent);
        }

        for (int32_t p = 0; p < factor; ++p)
            pick (values[p]);
    };

    const auto x = static_cast<float> (sample);

    if (useHalfStage)
    {
        writeDoubled (inputHistory, inputIndex, taps, x);
        const float* recent = inputHistory + inputIndex;

        const float half = dot (halfFilter, recent, taps);
        emit (recent[taps / 2 - 1]);
        emit (half);
    }
    else
    {
        emit (x);
    }

    return static_cast<double> (peak);
}
