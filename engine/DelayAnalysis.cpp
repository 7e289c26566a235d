#include "RuvoAudioProcessor.h"

#include <cmath>

void RuvoAudioProcessor::DelayAnalysis::prepare (double fs)
{
    // The coarse search runs near 6 kHz, so the FFT length is the same at every rate.
    const auto d = std::lround (fs / 6000.0);
    decimation = d < 2 ? 1 : static_cast<int32_t> (d);

    maxSamples = static_cast<int32_t> (3.0 * fs);
    oneSecond  = static_cast<int32_t> (fs);
    orderSpan  = static_cast<int32_t> (0.2 * fs);

    const int32_t q = maxSamples / decimation;

    // Twice the decimated length plus two keeps the circular correlation linear.
    int32_t size = 1, order = 0;

    while (size < 2 * q + 2)
    {
        size <<= 1;
        ++order;
    }

    fftSize = size;
    fftOrder = order;

    bitReverse.assign (static_cast<size_t> (fftSize), 0);

    for (int32_t i = 0; i < fftSize; ++i)
    {
        int32_t reversed = 0;

        for (int32_t bit = 0; bit < fftOrder; ++bit)
            if ((i >> bit) & 1)
                reversed |= 1 << (fftOrder - 1 - bit);

        bitReverse[static_cast<size_t> (i)] = reversed;
    }

    twiddles.assign (static_cast<size_t> (fftSize / 2), {});

    for (int32_t k = 0; k < fftSize / 2; ++k)
    {
        const double theta = -2.0 * juce::MathConstants<double>::pi * k / fftSize;
        twiddles[static_cast<size_t> (k)] = { std::cos (theta), std::sin (theta) };
    }

    workBefore.assign (static_cast<size_t> (fftSize), {});
    workAfter.assign (static_cast<size_t> (fftSize), {});
    energyBefore.assign (static_cast<size_t> (q + 2), 0.0);
    energyAfter.assign (static_cast<size_t> (q + 2), 0.0);
    envelopeEnergyBefore.assign (static_cast<size_t> (q + 2), 0.0);
    envelopeEnergyAfter.assign (static_cast<size_t> (q + 2), 0.0);

    // Two energies for every lag of one full-rate verification window.
    windowEnergies.assign (static_cast<size_t> (2 * (2 * (decimation + fineReach) + 1)), 0.0);
}

void RuvoAudioProcessor::DelayAnalysis::transform (std::complex<double>* data, bool inverse) const noexcept
{
    const int32_t m = fftSize;

    if (m < 2 || data == nullptr)
        return;

    for (int32_t i = 0; i < m; ++i)
    {
        const auto j = bitReverse[static_cast<size_t> (i)];

        if (i < j)
            std::swap (data[i], data[j]);
    }

    // The butterflies work on real and imaginary parts directly: std::complex's
    // operator* takes a slow library path for its infinity and NaN rules.
    const double sign = inverse ? -1.0 : 1.0;

    for (int32_t len = 2; len <= m; len <<= 1)
    {
        const int32_t half = len / 2;
        const int32_t step = m / len;

        for (int32_t s = 0; s < m; s += len)
        {
            for (int32_t k = 0; k < half; ++k)
            {
                const auto& w = twiddles[static_cast<size_t> (k * step)];
                const double wr = w.real();
                const double wi = sign * w.imag();

                auto& lower = data[s + k];
                auto& upper = data[s + k + half];

                const double xr = upper.real(), xi = upper.imag();
                const double tr = wr * xr - wi * xi;
                const double ti = wr * xi + wi * xr;

                const double ur = lower.real(), ui = lower.imag();
                upper = { ur - tr, ui - ti };
                lower = { ur + tr, ui + ti };
            }
        }
    }
}
