#pragma once

#if defined (__SSE2__)
 #include <emmintrin.h>
#endif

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
       #if defined (__SSE2__)
        // Both channels side by side in one register: the same operations in
        // the same order per channel, so the same results, in half the instructions.
        const __m128d y = runStagePair (highPass, state + 2, runStagePair (shelf, state + 0, _mm_setr_pd (left, right)));
        weightedLeft  = _mm_cvtsd_f64 (y);
        weightedRight = _mm_cvtsd_f64 (_mm_unpackhi_pd (y, y));
       #else
        weightedLeft  = runStage (highPass, state + 2, runStage (shelf, state + 0, left));
        weightedRight = runStage (highPass, state + 6, runStage (shelf, state + 4, right));
       #endif
    }

private:
   #if defined (__SSE2__)
    // One stage for both channels: s points at the left channel's (s1, s2);
    // the right channel's lie four doubles further on.
    static inline __m128d runStagePair (const double (&c)[5], double* s, __m128d x) noexcept
    {
        const __m128d y = _mm_add_pd (_mm_mul_pd (_mm_set1_pd (c[0]), x), _mm_setr_pd (s[0], s[4]));
        const __m128d s1 = _mm_add_pd (_mm_sub_pd (_mm_mul_pd (_mm_set1_pd (c[1]), x), _mm_mul_pd (_mm_set1_pd (c[3]), y)),
                                       _mm_setr_pd (s[1], s[5]));
        const __m128d s2 = _mm_sub_pd (_mm_mul_pd (_mm_set1_pd (c[2]), x), _mm_mul_pd (_mm_set1_pd (c[4]), y));
        _mm_storel_pd (s + 0, s1);
        _mm_storeh_pd (s + 4, s1);
        _mm_storel_pd (s + 1, s2);
        _mm_storeh_pd (s + 5, s2);
        return y;
    }
   #endif

    // Transposed direct form II.
    static inline double runStage (const double (&c)[5], double* s, double x) noexcept
    {
        const double y = c[0] * x + s[0];
        s[0] = c[1] * x - c[3] * y + s[1];
        s[1] = c[2] * x - c[4] * y;
        return y;
    }
};
