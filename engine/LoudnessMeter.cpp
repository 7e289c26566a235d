/*
 * Measures the loudness of a stereo stream one sample at a time. Each sample is K-weighted and its
 * squared energy summed; every blockLength samples the mean energy enters a 30-block ring, from
 * which short-term (up to 30 blocks) and momentary (last 4 blocks) loudness follow. Each momentary
 * value above -70 adds a count to an 800-bin histogram in 0.1 LU steps, from which integrated
 * loudness is recomputed with a relative gate. prepare must run before process.
 */
#include "LoudnessMeter.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace
{
    constexpr int32_t ringSize = 30;
    constexpr int32_t binCount = 800;

    // Loudness of a mean-square energy; -100 stands for no value.
    inline double loudnessOf (double energy) noexcept
    {
        // BS.1770 loudness: 10·log10(energy) − 0.691; energies at or below 1e-12 give the -100 "no
        // value".
        return energy > 1.0e-12 ? std::log10 (energy) * 10.0 + (-0.691) : -100.0;
    }
}

void LoudnessMeter::prepare (double sampleRate) noexcept
{
    for (int32_t i = 0; i < binCount; ++i)
        binEnergy[i] = std::pow (10.0, (((static_cast<double> (i) + 0.5) * 0.1 + -70.0) + 0.691) / 10.0);

    weighting = KWeighting::design (sampleRate);

    const auto length = std::lround (0.1 * sampleRate);
    // 100 ms of samples: 4800 at 48 kHz; a rate this low that it rounds below 2 gives 1.
    blockLength = length < 2 ? 1 : static_cast<int32_t> (length);

    reset();
}

void LoudnessMeter::reset() noexcept
{
    std::fill (std::begin (filterState), std::end (filterState), 0.0);
    std::fill (std::begin (blockEnergy), std::end (blockEnergy), 0.0);
    std::fill (std::begin (histogram), std::end (histogram), int64_t { 0 });
    writeIndex = 0;
    blockCount = 0;
    sampleCount = 0;
    accumulator = 0.0;
    momentary = shortTerm = integrated = -100.0;
}

void LoudnessMeter::process (double left, double right) noexcept
{
    double yL, yR;
    weighting.apply (left, right, filterState, yL, yR);
    accumulator = yR * yR + (yL * yL + accumulator);

    if (++sampleCount < blockLength)
        return;

    blockEnergy[writeIndex] = accumulator / blockLength;
    writeIndex = (writeIndex + 1) % ringSize;
    // Grows by one per block up to 30 and then stays there.
    blockCount = std::min (blockCount, ringSize - 1) + 1;
    accumulator = 0.0;
    sampleCount = 0;

    // Newest block first, walking back through the ring.
    auto recentSum = [this] (int32_t count)
    {
        double sum = 0.0;
        int32_t index = writeIndex;

        for (int32_t i = 0; i < count; ++i)
        {
            // Steps back one slot, wrapping from 0 to 29.
            index = (index == 0 ? ringSize : index) - 1;
            sum += blockEnergy[index];
        }

        return sum;
    };

    // Until the ring fills, short-term averages only the blocks seen so far.
    shortTerm = loudnessOf (recentSum (blockCount) / blockCount);

    if (blockCount < 4)
        return;

    momentary = loudnessOf (recentSum (4) * 0.25);

    // Each block from the fourth on closes one 400 ms gating block (75 % overlap).
    if (momentary > -70.0 && std::isfinite (momentary))
    {
        // For example, -23.04 LUFS gives trunc(469.6) = 469; anything at or above the top bin goes
        // into bin 799.
        const double position = std::trunc ((momentary + 70.0) * 10.0);
        const auto bin = position >= binCount - 1 ? binCount - 1 : static_cast<int32_t> (position);
        ++histogram[bin];
    }

    // Integrated loudness: absolute gate (the histogram starts at -70 LUFS),
    // then a relative gate 10 LU below the mean of everything counted.
    double energySum = 0.0;
    int64_t count = 0;

    for (int32_t i = 0; i < binCount; ++i)
    {
        energySum += static_cast<double> (histogram[i]) * binEnergy[i];
        count += histogram[i];
    }

    const double mean = count >= 1 ? energySum / static_cast<double> (count) : 0.0;
    // Threshold in bin units: a mean of -20 LUFS gives (-20 - 10 + 70)·10 = 400. An empty
    // histogram gives -400, whose gated count is zero.
    const double threshold = mean > 1.0e-12 ? ((std::log10 (mean) * 10.0 + (-0.691)) + (-10.0) + 70.0) * 10.0
                                            : -400.0;
    const double firstBin = std::ceil (threshold);

    // A threshold past the last bin, or NaN, leaves nothing to average.
    if (! (firstBin <= binCount - 1))
    {
        integrated = -100.0;
        return;
    }

    double gatedSum = 0.0;
    int64_t gatedCount = 0;

    for (auto i = std::max (static_cast<int32_t> (firstBin), int32_t { 0 }); i < binCount; ++i)
    {
        gatedSum += static_cast<double> (histogram[i]) * binEnergy[i];
        gatedCount += histogram[i];
    }

    const double gatedMean = gatedCount > 0 ? gatedSum / static_cast<double> (gatedCount) : 0.0;
    integrated = gatedMean > 1.0e-12 ? loudnessOf (gatedMean) : -100.0;
}
