/*  Cost of one host cycle of a linked pair at 48 kHz: BEFORE's block, then
    AFTER's (manual delay of 10 ms, with and without a running measurement),
    beside libebur128 doing the metering job of the AFTER on the same audio in
    the same run: two stereo streams, each with momentary, short-term,
    integrated loudness and true peak, the loudness read every 100 ms as the
    AFTER publishes it. Argument "block": samples per host block.
    "realtime_x" is how many times faster than real time the cycle runs.
*/

#include "RuvoAudioProcessor.h"

#include <benchmark/benchmark.h>
#include <ebur128.h>

#include <memory>
#include <vector>

namespace
{
    constexpr double kRate = 48000.0;

    // One second of white noise at -20 dBFS peak, both channels, made once so
    // that the timed loop holds only the copy a host would make anyway.
    struct Noise
    {
        std::vector<float> left, right, interleaved;

        Noise()
        {
            const auto n = static_cast<size_t> (kRate);
            juce::Random random (3);
            left.resize (n);
            right.resize (n);
            interleaved.resize (2 * n);

            for (size_t i = 0; i < n; ++i)
            {
                left[i] = random.nextFloat() * 0.2f - 0.1f;
                right[i] = random.nextFloat() * 0.2f - 0.1f;
                interleaved[2 * i] = left[i];
                interleaved[2 * i + 1] = right[i];
            }
        }
    };

    const Noise& noise()
    {
        static const Noise n;
        return n;
    }

    void realTimeCounters (benchmark::State& state, int block)
    {
        state.SetItemsProcessed (state.iterations() * block);
        state.counters["realtime_x"] = benchmark::Counter (static_cast<double> (state.iterations()) * block / kRate,
                                                           benchmark::Counter::kIsRate);
    }

    void setParam (RuvoAudioProcessor& p, const juce::String& id, float plainValue)
    {
        auto* param = p.apvts.getParameter (id);
        param->setValueNotifyingHost (param->convertTo0to1 (plainValue));
    }

    void pairCycle (benchmark::State& state)
    {
        const int block = static_cast<int> (state.range (0));
        const bool measuring = state.range (1) != 0;
        const auto& source = noise();
        const int length = static_cast<int> (source.left.size()) / block * block;

        auto before = std::make_unique<RuvoAudioProcessor>();
        auto after = std::make_unique<RuvoAudioProcessor>();
        setParam (*before, kRoleId, 0.0f);
        setParam (*after, kDelayAutoId, 0.0f);
        setParam (*after, kDelayMsId, 10.0f);
        before->prepareToPlay (kRate, block);
        after->prepareToPlay (kRate, block);
        after->measuring.store (measuring);

        juce::AudioBuffer<float> a (2, block), b (2, block);
        juce::MidiBuffer midi;
        int start = 0;

        for (auto _ : state)
        {
            for (int ch = 0; ch < 2; ++ch)
            {
                const float* from = (ch == 0 ? source.left : source.right).data() + start;
                a.copyFrom (ch, 0, from, block);
                b.copyFrom (ch, 0, from, block);
            }

            start = start + block >= length ? 0 : start + block;
            before->processBlock (a, midi);
            after->processBlock (b, midi);
            benchmark::DoNotOptimize (b.getReadPointer (0));
        }

        realTimeCounters (state, block);
    }

    struct Ebur128Deleter
    {
        void operator() (ebur128_state* st) const { ebur128_destroy (&st); }
    };

    using Ebur128 = std::unique_ptr<ebur128_state, Ebur128Deleter>;

    void ebur128TwoStreams (benchmark::State& state)
    {
        const auto block = static_cast<size_t> (state.range (0));
        const auto& source = noise();
        const size_t length = source.left.size() / block * block;
        const size_t publishInterval = static_cast<size_t> (kRate / 10);
        constexpr int mode = EBUR128_MODE_M | EBUR128_MODE_S | EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK;

        Ebur128 streams[] { Ebur128 (ebur128_init (2, static_cast<unsigned long> (kRate), mode)),
                            Ebur128 (ebur128_init (2, static_cast<unsigned long> (kRate), mode)) };
        double readings[2][5] {};
        size_t start = 0, sinceReading = 0;

        for (auto _ : state)
        {
            const float* frames = source.interleaved.data() + 2 * start;
            sinceReading += block;

            for (size_t s = 0; s < 2; ++s)
            {
                auto* st = streams[s].get();
                ebur128_add_frames_float (st, frames, block);
                ebur128_prev_true_peak (st, 0, &readings[s][0]);
                ebur128_prev_true_peak (st, 1, &readings[s][1]);

                if (sinceReading >= publishInterval)
                {
                    ebur128_loudness_momentary (st, &readings[s][2]);
                    ebur128_loudness_shortterm (st, &readings[s][3]);
                    ebur128_loudness_global (st, &readings[s][4]);
                }
            }

            if (sinceReading >= publishInterval)
                sinceReading -= publishInterval;

            start = start + block >= length ? 0 : start + block;
            benchmark::DoNotOptimize (readings);
        }

        realTimeCounters (state, static_cast<int> (block));
    }
}

BENCHMARK (pairCycle)->ArgsProduct ({ { 64, 512, 4096 }, { 0, 1 } })->ArgNames ({ "block", "measuring" });
BENCHMARK (ebur128TwoStreams)->Arg (64)->Arg (512)->Arg (4096)->ArgName ("block");
