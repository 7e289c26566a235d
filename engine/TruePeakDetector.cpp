#include "TruePeakDetector.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#if (defined (__x86_64__) || defined (__i386__)) && (defined (__GNUC__) || defined (__clang__))
 #define RUVO_TRUE_PEAK_WIDE 1
 #include <immintrin.h>
#else
 #define RUVO_TRUE_PEAK_WIDE 0
#endif

namespace
{
    constexpr double pi = 3.141592653589793238462643383279502884;
    constexpr int32_t streamSize = 16;

    /*  Dot product of n floats (n a multiple of 16) in sixteen independent
        lanes. Keeping the lanes apart is what lets the compiler turn the loop
        into packed multiplies and adds (it may not reassociate one running
        float sum on its own), and four packed accumulators keep the adds from
        waiting on each other.
    */
    inline float dot (const float* a, const float* b, int32_t n) noexcept
    {
        float lanes[16] {};

        for (int32_t i = 0; i < n; i += 16)
            for (int32_t k = 0; k < 16; ++k)
                lanes[k] += a[i + k] * b[i + k];

        for (int32_t k = 0; k < 8; ++k)
            lanes[k] += lanes[k + 8];

        for (int32_t k = 0; k < 4; ++k)
            lanes[k] += lanes[k + 4];

        return (lanes[0] + lanes[2]) + (lanes[1] + lanes[3]);
    }

    /*  Dot product of n taps (n a multiple of 16) with the n newest values of
        a doubled ring, the newest of which, `newest`, was stored a moment ago.
        A packed load that overlaps a store still on its way to memory has to
        wait for it, so the packed loads stop four values short of the end and
        the last values are taken one by one, the newest from the register.
    */
    inline float dotWithNewest (const float* taps, const float* recent, int32_t n, float newest) noexcept
    {
        const int32_t last16 = n - 16;
        const float head = last16 > 0 ? dot (taps, recent, last16) : 0.0f;

        taps += last16;
        recent += last16;
        float lanes[4] {};

        for (int32_t i = 0; i < 12; i += 4)
            for (int32_t k = 0; k < 4; ++k)
                lanes[k] += taps[i + k] * recent[i + k];

        const float tail = (taps[12] * recent[12] + taps[13] * recent[13])
                         + (taps[14] * recent[14] + taps[15] * newest);

        return head + (((lanes[0] + lanes[2]) + (lanes[1] + lanes[3])) + tail);
    }

    /*  Peak picking over `count` new oversampled values, w[2..count+1], each
        seen with the two values before it: its magnitude, and where the middle
        one of the three is a local maximum of the magnitude, the vertex of the
        parabola through them (a curvature of 0 gives no vertex). The steps are
        independent of each other, so they are written without branches (the
        conditions become 0/1 factors) and run packed.
    */
    template <size_t count>
    inline float largestPeak (const float* w) noexcept
    {
        float peaks[count];

        for (size_t j = 0; j < count; ++j)
        {
            const float b = w[j], m = w[j + 1], v = w[j + 2];
            const float d = (b - 2.0f * m) + v;
            const float slope = v - b;
            const float flat = static_cast<float> (d == 0.0f);
            const int isLocalMax = static_cast<int> (std::abs (m) >= std::abs (b)) & static_cast<int> (std::abs (m) >= std::abs (v));
            const float crest = static_cast<float> (isLocalMax) * (1.0f - flat);
            const float vertex = std::abs (m - slope * slope / (8.0f * (d + flat)));

            // |v| first: a vertex that is not a number never wins.
            peaks[j] = std::max (std::abs (v), vertex * crest);
        }

        float peak = 0.0f;

        for (size_t j = 0; j < count; ++j)
            peak = std::max (peak, peaks[j]);

        return peak;
    }

    // Writes into a doubled ring: afterwards the newest `size` values lie
    // contiguous, oldest first, starting at the returned write position.
    inline void writeDoubled (float* ring, int32_t& index, int32_t size, float value) noexcept
    {
        ring[index] = value;
        ring[index + size] = value;
        index = index + 1 == size ? 0 : index + 1;
    }
}

#if RUVO_TRUE_PEAK_WIDE
namespace
{
    // r[n-1-k-7 .. n-1-k] = previous[n-k-7 .. n-k], newest of them first.
    __attribute__ ((target ("avx2,fma"))) inline __m256 backwardChunk (const float* previous, int32_t n, int32_t k) noexcept
    {
        return _mm256_permutevar8x32_ps (_mm256_loadu_ps (previous + n - k - 7), _mm256_setr_epi32 (7, 6, 5, 4, 3, 2, 1, 0));
    }

    // sum + h[k..k+7] * (r[k..k+7] + back), with r[i] = previous[i+1].
    __attribute__ ((target ("avx2,fma"))) inline __m256 pairChunk (const float* taps, const float* previous, int32_t k,
                                                                 __m256 back, __m256 sum) noexcept
    {
        return _mm256_fmadd_ps (_mm256_loadu_ps (taps + k), _mm256_add_ps (_mm256_loadu_ps (previous + 1 + k), back), sum);
    }

    /*  The path with the half stage, for processors with AVX2 and FMA (nearly
        every x86-64 machine of the last decade). It computes what the portable
        path computes, with three changes that make it well over twice as fast:
        - the half-sample filter is symmetric (h[i] == h[N-1-i] exactly), so the
          samples that share a tap are added first, halving the multiplies;
        - all eight oversampled values come out of one packed accumulation over
          the 17 newest stream values (phaseColumns), with no horizontal sums;
        - the peak picking runs on the eight values at once.
        Nothing is read back from memory that this call has written: a packed
        load over a value still on its way to memory waits for the store. The
        newest input and the two new stream values come from registers, and the
        rings are written at the end.
        FMA rounds once where the portable path rounds twice, so the values may
        differ in the last bits.
    */
    __attribute__ ((target ("avx2,fma")))
    float processHalfStageWide (TruePeakDetector& d, float x) noexcept
    {
        const int32_t n = d.taps;

        // The window before this sample: previous[0] is the value about to drop
        // out, previous[1..n-1] the older part of the new window; previous[n]
        // is the doubled copy of previous[0].
        const float* previous = d.inputHistory + d.inputIndex;

        // Half-sample value: sum over i < n/2 of h[i] * (r[i] + r[n-1-i]), where
        // r is the new window: r[i] = previous[i+1], r[n-1] = x.
        // The first eight pairs hold the new sample, r[n-1], which is not in
        // the ring yet; n/2 is 128 or 32, so the chunks come in fours.
        const float* taps = d.halfFilter;
        const __m256 newestBack = _mm256_blend_ps (backwardChunk (previous, n, 0), _mm256_set1_ps (x), 1);
        __m256 acc0 = pairChunk (taps, previous, 0, newestBack, _mm256_setzero_ps());
        __m256 acc1 = pairChunk (taps, previous, 8, backwardChunk (previous, n, 8), _mm256_setzero_ps());
        __m256 acc2 = pairChunk (taps, previous, 16, backwardChunk (previous, n, 16), _mm256_setzero_ps());
        __m256 acc3 = pairChunk (taps, previous, 24, backwardChunk (previous, n, 24), _mm256_setzero_ps());

        for (int32_t k = 32; k < n / 2; k += 32)
        {
            acc0 = pairChunk (taps, previous, k, backwardChunk (previous, n, k), acc0);
            acc1 = pairChunk (taps, previous, k + 8, backwardChunk (previous, n, k + 8), acc1);
            acc2 = pairChunk (taps, previous, k + 16, backwardChunk (previous, n, k + 16), acc2);
            acc3 = pairChunk (taps, previous, k + 24, backwardChunk (previous, n, k + 24), acc3);
        }

        // The sum of all lanes, in every lane: the stream stage wants it broadcast.
        __m256 halfs = _mm256_add_ps (_mm256_add_ps (acc0, acc2), _mm256_add_ps (acc1, acc3));
        halfs = _mm256_add_ps (halfs, _mm256_permute2f128_ps (halfs, halfs, 1));
        halfs = _mm256_add_ps (halfs, _mm256_permute_ps (halfs, _MM_SHUFFLE (1, 0, 3, 2)));
        halfs = _mm256_add_ps (halfs, _mm256_permute_ps (halfs, _MM_SHUFFLE (2, 3, 0, 1)));
        const float half = _mm256_cvtss_f32 (halfs);
        const float centre = previous[n / 2];   // r[n/2 - 1]: the input the half value follows

        // The eight oversampled values: the stream gets `centre`, then `half`;
        // the 17 newest stream values are then the old stream[1..15], centre, half.
        const float* stream = d.streamHistory + d.streamIndex;
        __m256 v[4] { _mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps() };

        for (int32_t k = 0; k < 15; ++k)
            v[k & 3] = _mm256_fmadd_ps (_mm256_loadu_ps (d.phaseColumns[k]), _mm256_broadcast_ss (stream + k + 1), v[k & 3]);

        v[3] = _mm256_fmadd_ps (_mm256_loadu_ps (d.phaseColumns[15]), _mm256_set1_ps (centre), v[3]);
        // Lanes 0 and 4 hold the delayed stream values (8 places behind the
        // newest after each write), which their columns leave at zero.
        const __m256 delayed = _mm256_setr_ps (stream[8], 0.0f, 0.0f, 0.0f, stream[9], 0.0f, 0.0f, 0.0f);
        // The half value, the last to be ready, comes in last.
        const __m256 older = _mm256_add_ps (_mm256_add_ps (v[0], v[2]), _mm256_add_ps (v[1], v[3]));
        const __m256 values = _mm256_blend_ps (_mm256_fmadd_ps (_mm256_loadu_ps (d.phaseColumns[16]), halfs, older),
                                               delayed, 0x11);

        // Peak picking, each value seen with the two before it (b, m, v).
        const __m256 carried = _mm256_setr_ps (d.beforeLast, d.last, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
        const __m256 middle = _mm256_blend_ps (_mm256_permutevar8x32_ps (values, _mm256_setr_epi32 (0, 0, 1, 2, 3, 4, 5, 6)),
                                               _mm256_set1_ps (d.last), 0x01);
        const __m256 before = _mm256_blend_ps (_mm256_permutevar8x32_ps (values, _mm256_setr_epi32 (0, 0, 0, 1, 2, 3, 4, 5)),
                                               carried, 0x03);

        const __m256 signBit = _mm256_set1_ps (-0.0f);
        const __m256 absV = _mm256_andnot_ps (signBit, values);
        const __m256 absM = _mm256_andnot_ps (signBit, middle);
        const __m256 absB = _mm256_andnot_ps (signBit, before);

        const __m256 curvature = _mm256_add_ps (_mm256_sub_ps (before, _mm256_add_ps (middle, middle)), values);
        const __m256 slope = _mm256_sub_ps (values, before);
        const __m256 crest = _mm256_and_ps (_mm256_and_ps (_mm256_cmp_ps (absM, absB, _CMP_GE_OQ), _mm256_cmp_ps (absM, absV, _CMP_GE_OQ)),
                                            _mm256_cmp_ps (curvature, _mm256_setzero_ps(), _CMP_NEQ_OQ));
        const __m256 vertex = _mm256_sub_ps (middle, _mm256_div_ps (_mm256_mul_ps (slope, slope),
                                                                    _mm256_mul_ps (_mm256_set1_ps (8.0f), curvature)));
        // max takes its second operand when either is not a number: a vertex
        // that is not a number never wins over |v|.
        const __m256 peaks = _mm256_max_ps (_mm256_and_ps (crest, _mm256_andnot_ps (signBit, vertex)), absV);

        __m128 peak4 = _mm_max_ps (_mm256_castps256_ps128 (peaks), _mm256_extractf128_ps (peaks, 1));
        peak4 = _mm_max_ps (peak4, _mm_movehl_ps (peak4, peak4));
        peak4 = _mm_max_ss (peak4, _mm_shuffle_ps (peak4, peak4, 1));

        alignas (32) float out[8];
        _mm256_store_ps (out, values);
        d.beforeLast = out[6];
        d.last = out[7];

        writeDoubled (d.inputHistory, d.inputIndex, n, x);
        writeDoubled (d.streamHistory, d.streamIndex, streamSize, centre);
        writeDoubled (d.streamHistory, d.streamIndex, streamSize, half);

        // The running peak starts at 0; a value that is not a number is skipped.
        return _mm_cvtss_f32 (_mm_max_ss (peak4, _mm_setzero_ps()));
    }

    bool cpuHasAvx2AndFma() noexcept
    {
        __builtin_cpu_init();
        return __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");
    }
}
#endif

//==============================================================================
void TruePeakDetector::prepare (double sampleRate) noexcept
{
    useHalfStage = sampleRate <= 100000.0;
    factor = useHalfStage ? 4 : 2;
    taps = sampleRate <= 50000.0 ? 256 : 64;

    // Half-sample filter: a sinc centred between the two middle taps under a
    // Hann window spanning the filter, normalised to unit gain at 0 Hz.
    {
        double h[256];
        double sum = 0.0;
        const double centre = taps / 2;

        for (int32_t i = 0; i < taps; ++i)
        {
            const double x = ((i - centre) + 0.5) * pi;
            h[i] = (std::sin (x) / x) * (std::cos (x / centre) * 0.5 + 0.5);
            sum += h[i];
        }

        std::fill (std::begin (halfFilter), std::end (halfFilter), 0.0f);

        for (int32_t i = 0; i < taps; ++i)
            halfFilter[i] = static_cast<float> (h[i] / sum);
    }

    // Fractional filters: row p interpolates at p / factor after the stream
    // value 8 places behind the newest; taps stored reversed, oldest value first.
    for (auto& row : phaseFilter)
        std::fill (std::begin (row), std::end (row), 0.0f);

    for (int32_t p = 1; p < factor; ++p)
    {
        const double fraction = static_cast<double> (p) / factor;
        double g[16];
        double sum = 0.0;

        for (int32_t o = -8; o <= 7; ++o)
        {
            const double x = (fraction + o) * pi;
            g[o + 8] = (std::sin (x) / x) * (std::cos (x / 9.0) * 0.5 + 0.5);
            sum += g[o + 8];
        }

        for (int32_t j = 0; j < 16; ++j)
            phaseFilter[p][j] = static_cast<float> (g[(7 - j) + 8] / sum);
    }

    // The same fractional filters by column, for both stream writes of a
    // sample at once (half stage only, where the factor is always 4): lanes 1-3
    // are the three fractional values after the first write, lanes 5-7 the
    // same after the second, one column per stream value; lanes 0 and 4, the
    // delayed stream values, stay zero.
    for (auto& column : phaseColumns)
        std::fill (std::begin (column), std::end (column), 0.0f);

    if (factor == 4)
    {
        for (int32_t p = 1; p < 4; ++p)
        {
            for (int32_t j = 0; j < 16; ++j)
            {
                phaseColumns[j][p] = phaseFilter[p][j];
                phaseColumns[j + 1][4 + p] = phaseFilter[p][j];
            }
        }
    }

   #if RUVO_TRUE_PEAK_WIDE
    widePath = useHalfStage && cpuHasAvx2AndFma();
   #else
    widePath = false;
   #endif

    reset();
}

void TruePeakDetector::reset() noexcept
{
    inputIndex = 0;
    streamIndex = 0;
    std::fill (std::begin (inputHistory), std::end (inputHistory), 0.0f);
    std::fill (std::begin (streamHistory), std::end (streamHistory), 0.0f);
    last = 0.0f;
    beforeLast = 0.0f;
}

namespace
{
    /*  The path for every processor: plain C++ whose dot products the compiler
        packs for the instruction set it targets. Kept out of line so that the
        packed path does not pay for setting up its frame.
    */
    [[gnu::noinline]] float processPortable (TruePeakDetector& d, float x) noexcept
    {
        // The oversampled values of this input sample, after the two that came
        // before them: the peak picker looks at each value with its two predecessors.
        float window[2 + 8];
        window[0] = d.beforeLast;
        window[1] = d.last;
        float* values = window + 2;

        // After a stream write: the stream value 8 places behind the newest, then
        // the values interpolated after it.
        auto emit = [&d] (float value, float* out) noexcept
        {
            writeDoubled (d.streamHistory, d.streamIndex, streamSize, value);
            const float* recent = d.streamHistory + d.streamIndex;

            out[0] = recent[7];
            out[1] = dotWithNewest (d.phaseFilter[1], recent, streamSize, value);

            if (d.factor == 4)   // the only factors are 2 and 4
            {
                out[2] = dotWithNewest (d.phaseFilter[2], recent, streamSize, value);
                out[3] = dotWithNewest (d.phaseFilter[3], recent, streamSize, value);
            }
        };

        float peak;

        if (d.useHalfStage)
        {
            writeDoubled (d.inputHistory, d.inputIndex, d.taps, x);
            const float* recent = d.inputHistory + d.inputIndex;

            const float half = dotWithNewest (d.halfFilter, recent, d.taps, x);
            emit (recent[d.taps / 2 - 1], values);
            emit (half, values + d.factor);
            peak = d.factor == 4 ? largestPeak<8> (window) : largestPeak<4> (window);
        }
        else
        {
            emit (x, values);
            peak = d.factor == 4 ? largestPeak<4> (window) : largestPeak<2> (window);
        }

        const int32_t count = (d.useHalfStage ? 2 : 1) * d.factor;
        d.beforeLast = window[count];
        d.last = window[count + 1];

        return peak;
    }
}

double TruePeakDetector::process (double sample) noexcept
{
    const auto x = static_cast<float> (sample);

   #if RUVO_TRUE_PEAK_WIDE
    if (widePath)
        return static_cast<double> (processHalfStageWide (*this, x));
   #endif

    return static_cast<double> (processPortable (*this, x));
}
