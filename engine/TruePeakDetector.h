#pragma once

#include <cstdint>

/** Inter-sample peak of one channel by oversampling (half-sample stage, then
    fractional interpolation) with parabolic refinement. Returns, per input
    sample, the largest magnitude found, as a linear value.
*/
struct TruePeakDetector
{
    bool useHalfStage   = true;
    int32_t factor      = 4;
    int32_t taps        = 256;
    int32_t inputIndex  = 0;
    int32_t streamIndex = 0;
    float halfFilter[256] {};
    float phaseFilter[4][16] {};
    float inputHistory[512] {};
    float streamHistory[32] {};
    float last       = 0.0f;
    float beforeLast = 0.0f;

    void prepare (double sampleRate) noexcept;
    void reset() noexcept;
    double process (double sample) noexcept;
};
