#pragma once

/** The two biquads of the BS.1770 K-weighting for one sample rate:
    a high-frequency shelf, then a high-pass. a0 is normalised to 1.
    Each stage is {b0, b1, b2, a1, a2}.
*/
struct KWeighting
{
    double shelf[5] {};
    double highPass[5] {};

    static KWeighting design (double sampleRate) noexcept;
};
