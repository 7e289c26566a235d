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
    alignas (32) float halfFilter[256] {};   // aligned for packed loads
    float phaseFilter[4][16] {};
    float inputHistory[512] {};
    float streamHistory[32] {};
    float last       = 0.0f;
    float beforeLast = 0.0f;

    /*  The fractional filters of both stream writes of one input sample,
        arranged so that all eight oversampled values come out of one packed
        accumulation: column k holds what the k-th of the 17 newest stream
        values (oldest first) contributes to each of the eight values (nothing
        to the two delayed stream values, which are taken as they are).
        Derived from phaseFilter by prepare(); used by the AVX2 path only.
    */
    alignas (32) float phaseColumns[17][8] {};

    /** Whether process() takes the AVX2/FMA path: decided by prepare() from
        the processor that runs it; the half stage only.
    */
    bool widePath = false;

    void prepare (double sampleRate) noexcept;
    void reset() noexcept;
    double process (double sample) noexcept;
};
