/*  Cost of the meters per stereo sample, each beside libebur128 doing the same
    measurement on the same signal in the same run:
    - LoudnessMeter: momentary, short-term and histogram-gated integrated
      loudness, read every 100 ms (libebur128 in its histogram mode);
    - a WindowedLoudness pair: two signals, gated loudness over a 10 s window
      after every 100 ms block (libebur128: two states whose history holds the
      same 97 gating blocks);
    - a stereo pair of TruePeakDetectors (libebur128's true-peak mode, which
      always runs its momentary filter too; its sample-peak mode is listed to
      show that part of its cost), on the path the processor picks and on the
      portable path that processors without AVX2 and FMA take.
    Arguments: the sample rate. "per_sample" is the time per stereo sample.
*/

#include "LoudnessMeter.h"
#include "TruePeakDetector.h"
#include "WindowedLoudness.h"

#include <benchmark/benchmark.h>
#include <ebur128.h>

#include <memory>
#include <random>
#include <vector>

namespace
{
    // One second of uniform white noise in [−0.3, 0.3) per channel, kept both as separate channel
    // arrays and interleaved. The in-house meters read it sample by sample and libebur128 reads
    // interleaved frames, so both see identical values. The fixed seed gives every benchmark and
    // every run the same samples.
    struct Signal
    {
        std::vector<float> left, right, interleaved;
        // Frames per 100 ms, e.g. 4800 at 48000 Hz. At both registered rates it divides one second
        // evenly, so the block loops below cover the signal in exactly 10 steps.
        size_t block = 0;   // 100 ms

        explicit Signal (double rate)
        {
            const auto n = static_cast<size_t> (rate);   // one second
            block = static_cast<size_t> (rate / 10);
            std::minstd_rand random (42);
            std::uniform_real_distribution<float> white (-0.3f, 0.3f);
            left.resize (n);
            right.resize (n);
            interleaved.resize (2 * n);

            // Left and right draw alternately from the one generator, so the two channels differ.
            // The interleaved copy stores each frame as left then right.
            for (size_t i = 0; i < n; ++i)
            {
                left[i] = white (random);
                right[i] = white (random);
                interleaved[2 * i] = left[i];
                interleaved[2 * i + 1] = right[i];
            }
        }
    };

    // ebur128_destroy takes the address of the state pointer. Passing the address of the local
    // copy lets unique_ptr free each state when the benchmark function returns.
    struct Ebur128Deleter
    {
        void operator() (ebur128_state* state) const { ebur128_destroy (&state); }
    };

    using Ebur128 = std::unique_ptr<ebur128_state, Ebur128Deleter>;

    // kIsIterationInvariantRate multiplies the value by the iteration count and divides by elapsed
    // time, giving samples per second; kInvert turns that into seconds per sample. Example: 48000
    // samples per iteration at 1 ms per iteration is 48e6 samples/s, shown as about 20.8 ns.
    void perSample (benchmark::State& state, size_t samplesPerIteration)
    {
        state.counters["per_sample"] = benchmark::Counter (static_cast<double> (samplesPerIteration),
                                                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    }

    //==========================================================================
    void loudnessMeter (benchmark::State& state)
    {
        // state.range (0) is the sample rate given by the Arg calls at registration.
        const auto rate = static_cast<double> (state.range (0));
        const Signal signal (rate);
        auto meter = std::make_unique<LoudnessMeter>();
        meter->prepare (rate);

        // The meter is prepared once, so its state carries across iterations and the gating
        // history keeps growing for the whole run.
        for (auto _ : state)
        {
            for (size_t i = 0; i < signal.left.size(); ++i)
                meter->process (signal.left[i], signal.right[i]);

            // Keeps the integrated result observable so the per-sample work cannot be dropped.
            benchmark::DoNotOptimize (meter->integrated);
        }

        perSample (state, signal.left.size());
    }

    void ebur128Loudness (benchmark::State& state)
    {
        const auto rate = static_cast<double> (state.range (0));
        const Signal signal (rate);
        // Short-term and integrated modes include libebur128's momentary mode, so the momentary
        // read below is valid. Histogram mode matches the histogram gating of LoudnessMeter.
        Ebur128 st (ebur128_init (2, static_cast<unsigned long> (rate), EBUR128_MODE_S | EBUR128_MODE_I | EBUR128_MODE_HISTOGRAM));
        double m = 0, s = 0, i = 0;

        for (auto _ : state)
        {
            // Adds 100 ms of frames and then reads all three values, mirroring LoudnessMeter being
            // read every 100 ms: 10 reads per second at either rate.
            for (size_t start = 0; start < signal.left.size(); start += signal.block)
            {
                ebur128_add_frames_float (st.get(), signal.interleaved.data() + 2 * start, signal.block);
                ebur128_loudness_momentary (st.get(), &m);
                ebur128_loudness_shortterm (st.get(), &s);
                ebur128_loudness_global (st.get(), &i);
            }

            // Summing the three readings keeps every one of them observable.
            benchmark::DoNotOptimize (m + s + i);
        }

        perSample (state, signal.left.size());
    }

    //==========================================================================
    void windowedPair (benchmark::State& state)
    {
        const auto rate = static_cast<double> (state.range (0));
        const Signal signal (rate);
        // Two meters fed in lockstep: before gets left then right, after gets the same samples
        // with the channels swapped.
        auto before = std::make_unique<WindowedLoudness>();
        auto after = std::make_unique<WindowedLoudness>();
        before->prepare (rate);
        after->prepare (rate);

        for (auto _ : state)
        {
            for (size_t i = 0; i < signal.left.size(); ++i)
            {
                // Only before's completion flag is checked. Both meters are prepared at the same
                // rate and fed the same number of samples, so the pair is recomputed together.
                const bool completed = before->process (signal.left[i], signal.right[i]);
                after->process (signal.right[i], signal.left[i]);

                if (completed)
                {
                    // One gate value from before goes into both gatedLoudness calls, and each call
                    // is given both meters, so the two results share a single gate.
                    const double gate = before->gateEnergy();
                    before->result = before->gatedLoudness (before.get(), after.get(), gate);
                    after->result = after->gatedLoudness (before.get(), after.get(), gate);
                }
            }

            benchmark::DoNotOptimize (before->result - after->result);
        }

        perSample (state, signal.left.size());
    }

    void ebur128WindowedPair (benchmark::State& state)
    {
        const auto rate = static_cast<double> (state.range (0));
        const Signal signal (rate);
        // Interleaved copy with right and left swapped, matching the channel order fed to the
        // after meter above.
        std::vector<float> swapped (signal.interleaved.size());

        for (size_t i = 0; i < signal.left.size(); ++i)
        {
            swapped[2 * i] = signal.right[i];
            swapped[2 * i + 1] = signal.left[i];
        }

        Ebur128 before (ebur128_init (2, static_cast<unsigned long> (rate), EBUR128_MODE_I));
        Ebur128 after (ebur128_init (2, static_cast<unsigned long> (rate), EBUR128_MODE_I));
        // Sets 9700 ms of history in 100 ms steps, which is 97 gating blocks. That matches a 10 s
        // window of 400 ms blocks: (10000 − 400) / 100 + 1 = 97.
        ebur128_set_max_history (before.get(), 9700);
        ebur128_set_max_history (after.get(), 9700);
        double b = 0, a = 0;

        for (auto _ : state)
        {
            // Global loudness of both states after every 100 ms block, like windowedPair
            // recomputing on each completed block.
            for (size_t start = 0; start < signal.left.size(); start += signal.block)
            {
                ebur128_add_frames_float (before.get(), signal.interleaved.data() + 2 * start, signal.block);
                ebur128_add_frames_float (after.get(), swapped.data() + 2 * start, signal.block);
                ebur128_loudness_global (before.get(), &b);
                ebur128_loudness_global (after.get(), &a);
            }

            benchmark::DoNotOptimize (b - a);
        }

        perSample (state, signal.left.size());
    }

    //==========================================================================
    void truePeakDetectors (benchmark::State& state, bool portable)
    {
        const auto rate = static_cast<double> (state.range (0));
        const Signal signal (rate);
        // One detector per channel, as libebur128 keeps a true peak per channel.
        TruePeakDetector left, right;
        left.prepare (rate);
        right.prepare (rate);

        // Assigned after prepare, so the portable path stands whatever prepare set.
        if (portable)
            left.widePath = right.widePath = false;
        double peak = 0.0;

        for (auto _ : state)
        {
            for (size_t i = 0; i < signal.left.size(); ++i)
            {
                // A running maximum over both channels and all iterations.
                peak = std::max (peak, left.process (signal.left[i]));
                peak = std::max (peak, right.process (signal.right[i]));
            }

            benchmark::DoNotOptimize (peak);
        }

        perSample (state, signal.left.size());
    }

    void truePeakPair (benchmark::State& state)         { truePeakDetectors (state, false); }
    void truePeakPairPortable (benchmark::State& state) { truePeakDetectors (state, true); }

    // mode selects the true-peak or sample-peak variant. The prev_* reads return the peak of the
    // frames added by the last add call.
    void ebur128Peak (benchmark::State& state, int mode)
    {
        const auto rate = static_cast<double> (state.range (0));
        const Signal signal (rate);
        Ebur128 st (ebur128_init (2, static_cast<unsigned long> (rate), mode));
        double left = 0, right = 0;

        for (auto _ : state)
        {
            for (size_t start = 0; start < signal.left.size(); start += signal.block)
            {
                ebur128_add_frames_float (st.get(), signal.interleaved.data() + 2 * start, signal.block);

                // Reads only the peak kind that the state's mode enables.
                if (mode == EBUR128_MODE_TRUE_PEAK)
                {
                    ebur128_prev_true_peak (st.get(), 0, &left);
                    ebur128_prev_true_peak (st.get(), 1, &right);
                }
                else
                {
                    ebur128_prev_sample_peak (st.get(), 0, &left);
                    ebur128_prev_sample_peak (st.get(), 1, &right);
                }
            }

            benchmark::DoNotOptimize (left + right);
        }

        perSample (state, signal.left.size());
    }

    void ebur128TruePeak (benchmark::State& state)   { ebur128Peak (state, EBUR128_MODE_TRUE_PEAK); }
    void ebur128SamplePeak (benchmark::State& state) { ebur128Peak (state, EBUR128_MODE_SAMPLE_PEAK); }
}

// Each in-house benchmark is registered next to its libebur128 counterpart, at 48 and 96 kHz,
// reported in microseconds.
BENCHMARK (loudnessMeter)->Arg (48000)->Arg (96000)->Unit (benchmark::kMicrosecond);
BENCHMARK (ebur128Loudness)->Arg (48000)->Arg (96000)->Unit (benchmark::kMicrosecond);
BENCHMARK (windowedPair)->Arg (48000)->Arg (96000)->Unit (benchmark::kMicrosecond);
BENCHMARK (ebur128WindowedPair)->Arg (48000)->Arg (96000)->Unit (benchmark::kMicrosecond);
BENCHMARK (truePeakPair)->Arg (48000)->Arg (96000)->Unit (benchmark::kMicrosecond);
BENCHMARK (truePeakPairPortable)->Arg (48000)->Arg (96000)->Unit (benchmark::kMicrosecond);
BENCHMARK (ebur128TruePeak)->Arg (48000)->Arg (96000)->Unit (benchmark::kMicrosecond);
BENCHMARK (ebur128SamplePeak)->Arg (48000)->Arg (96000)->Unit (benchmark::kMicrosecond);
