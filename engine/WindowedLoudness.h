#pragma once

#include "KWeighting.h"

#include <cstdint>

/** Gated loudness over the last 3, 10 or 30 s of a stereo signal, with optional
    joint gating against a reference meter fed with the same blocks.
*/
struct WindowedLoudness
{
    KWeighting weighting {};
    double filterState[8] {};
    double blockEnergy[300] {};
    int32_t blockLength   = 4800;
    int32_t writeIndex    = 0;
    int32_t blockCount    = 0;
    int32_t sampleCount   = 0;
    int32_t windowSeconds = 10;
    double accumulator = 0.0;
    double absGate     = 0.0;
    double result      = -100.0;

    void prepare (double sampleRate) noexcept;
    void reset() noexcept;
    bool process (float left, float right) noexcept;
    double gateEnergy() const noexcept;
    double gatedLoudness (const WindowedLoudness* reference, const WindowedLoudness* other, double gate) const noexcept;
    double lastBlockEnergy() const noexcept;
};
