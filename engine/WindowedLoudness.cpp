#include "WindowedLoudness.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

namespace
{
    constexpr int32_t ringSize = 300;
    constexpr double minusSeventyLufs = 1.1724653045822981e-07;

    // Ring slot of the block that lies `back` (0..299) blocks before the newest one.
    inline int32_t slotBack (int32_t writeIndex, int32_t back) noexcept
    {
        return (writeIndex + 2 * ringSize - 1 - back) % ringSize;
    }
}

void WindowedLoudness::prepare (double sampleRate) noexcept
{
    weighting = KWeighting::design (sampleRate);

    const auto length = std::lround (0.1 * sampleRate);
    blockLength = length < 2 ? 1 : static_cast<int32_t> (length);

    accumulator = 0.0;
    absGate = minusSeventyLufs;
    reset();
}

void WindowedLoudness::reset() noexcept
{
    std::fill (std::begin (filterState), std::end (filterState), 0.0);
    std::fill (std::begin (blockEnergy), std::end (blockEnergy), 0.0);
    writeIndex = 0;
    blockCount = 0;
    sampleCount = 0;
    accumulator = 0.0;
    result = -100.0;
}

bool WindowedLoudness::process (float left, float right) noexcept
{
    double yL, yR;
    weighting.apply (static_cast<double> (left), static_cast<double> (right), filterState, yL, yR);
    accumulator = yR * yR + (yL * yL + accumulator);

    if (++sampleCount < blockLength)
        return false;

    blockEnergy[writeIndex] = accumulator / blockLength;
    writeIndex = (writeIndex + 1) % ringSize;
    blockCount = std::min (blockCount, ringSize - 1) + 1;
    accumulator = 0.0;
    sampleCount = 0;

    result = gatedLoudness (nullptr, nullptr, 0.0);
    return true;
}

namespace
{
    // Number of 100 ms blocks that the window covers, 0 when it holds no 400 ms window.
    inline int32_t windowBlocks (int32_t windowSeconds, int32_t blockCount) noexcept
    {
        const auto wanted = static_cast<int64_t> (windowSeconds) * 10;
        const auto blocks = static_cast<int32_t> (std::min (wanted, static_cast<int64_t> (blockCount)));
        return blocks < 4 ? 0 : blocks;
    }

    // Energies of the 400 ms windows, newest first: window k ends k blocks
    // before the newest block. Returns the number of windows.
    inline int32_t windowEnergies (const double (&ring)[ringSize], int32_t writeIndex, int32_t blocks,
                                   double (&energies)[ringSize]) noexcept
    {
        if (blocks == 0)
            return 0;

        // Unroll the ring into newest-first order so that the windows are plain sums.
        double recent[ringSize];
        int32_t index = writeIndex;

        for (int32_t i = 0; i < blocks; ++i)
        {
            index = (index == 0 ? ringSize : index) - 1;
            recent[i] = ring[index];
        }

        const int32_t windows = blocks - 3;

        for (int32_t k = 0; k < windows; ++k)
            energies[k] = (((0.0 + recent[k]) + recent[k + 1]) + recent[k + 2] + recent[k + 3]) * 0.25;

        return windows;
    }

    struct GatedSum
    {
        double sum = 0.0;
        int32_t count = 0;
    };

    // Sum and count of the window energies strictly above a gate.
    inline GatedSum sumAbove (const double (&energies)[ringSize], int32_t windows, double gate) noexcept
    {
        GatedSum result;

        for (int32_t k = 0; k < windows; ++k)
        {
            if (energies[k] > gate)
            {
                result.sum += energies[k];
                ++result.count;
            }
        }

        return result;
    }
}

double WindowedLoudness::gateEnergy() const noexcept
{
    constexpr auto none = std::numeric_limits<double>::infinity();

    double energies[ringSize];
    const auto windows = windowEnergies (blockEnergy, writeIndex, windowBlocks (windowSeconds, blockCount), energies);

    const auto [sum, count] = sumAbove (energies, windows, absGate);

    if (count == 0)
        return none;

    return std::max ((sum / count) * 0.1, absGate);
}

double WindowedLoudness::gatedLoudness (const WindowedLoudness* reference, const WindowedLoudness* other, double gate) const noexcept
{
    double energies[ringSize];
    const auto windows = windowEnergies (blockEnergy, writeIndex, windowBlocks (windowSeconds, blockCount), energies);

    if (windows == 0)
        return -100.0;

    if (reference != nullptr && other != nullptr)   // a reference without a second meter gates plainly
    {
        // Joint gating: a window holding a block where the reference was above
        // its gate while the other side was below -70 LUFS (a chain that muted
        // the material) is dropped, so both sides compare the same material.
        bool mutedBlock[ringSize];
        const int32_t blocks = windows + 3;

        for (int32_t back = 0; back < blocks; ++back)
        {
            const auto slot = slotBack (reference->writeIndex, back);
            mutedBlock[back] = other->blockEnergy[slot] < other->absGate
                            && reference->blockEnergy[slot] > gate;
        }

        for (int32_t k = 0; k < windows; ++k)
            if (mutedBlock[k] || mutedBlock[k + 1] || mutedBlock[k + 2] || mutedBlock[k + 3])
                energies[k] = 0.0;
    }

    const auto [sum, count] = sumAbove (energies, windows, absGate);

    if (count == 0)
        return -100.0;

    const double relativeGate = std::max ((sum / count) * 0.1, absGate);

    const auto [gatedSum, gatedCount] = sumAbove (energies, windows, relativeGate);

    if (gatedCount == 0)
        return -100.0;

    return std::log10 (gatedSum / gatedCount) * 10.0 + (-0.691);
}

double WindowedLoudness::lastBlockEnergy() const noexcept
{
    return blockEnergy[(writeIndex + ringSize - 1) % ringSize];
}
