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

    /** Weighs one stereo sample. `state` holds (s1, s2) of the left shelf, the
        left high-pass, the right shelf and the right high-pass, in that order.
    */
    inline void apply (double left, double right, double (&state)[8], double& weightedLeft, double& weightedRight) const noexcept
    {
        weightedLeft  = runStage (highPass, state + 2, runStage (shelf, state + 0, left));
        weightedRight = runStage (highPass, state + 6, runStage (shelf, state + 4, right));
    }

private:
    // Transposed direct form II.
    static inline double runStage (const double (&c)[5], double* s, double x) noexcept
    {
        const double y = c[0] * x + s[0];
        s[0] = c[1] * x - c[3] * y + s[1];
        s[1] = c[2] * x - c[4] * y;
        return y;
    }
};
