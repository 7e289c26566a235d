#pragma once

#include "KWeighting.h"

#include <cstdint>

/** BS.1770 loudness of a stereo signal: momentary (400 ms), short-term (3 s)
    and gated integrated loudness, in LUFS; -100 means no value.
    A plain fixed-size structure: nothing here allocates.
*/
struct LoudnessMeter
{
    double momentary  = -100.0;
    double shortTerm  = -100.0;
    double integrated = -100.0;
    KWeighting weighting {};
    double binEnergy[800] {};
    double filterState[8] {};
    double blockEnergy[30] {};
    int64_t histogram[800] {};
    int32_t blockLength = 4800;
    int32_t writeIndex  = 0;
    int32_t blockCount  = 0;
    int32_t sampleCount = 0;
    double accumulator  = 0.0;

    void prepare (double sampleRate) noexcept;
    void reset() noexcept;
    void process (double left, double right) noexcept;
};
