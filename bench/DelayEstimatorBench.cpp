// One analysis pass of the delay estimator over a full 3 s window: copy,
// decimation, three FFTs, coarse scan and the full-rate verification.
//
// Three programmes: noise through an inverting chain of 480 samples (one
// clear peak); a bright loop through 481 samples, whose repetitions on both
// sides are verified too; and two unrelated signals, where nothing correlates
// and every proposal is looked at.

#include "RuvoAudioProcessor.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{
    enum Programme { noiseThroughAChain = 0, brightLoop = 1, unrelated = 2 };

    std::vector<float> noise (size_t length, int64_t seed)
    {
        juce::Random random (seed);
        std::vector<float> x (length);

        for (auto& v : x)
            v = random.nextFloat() - 0.5f;

        return x;
    }

    /** The same decaying burst every period, with its lows cut by a first difference. */
    std::vector<float> burstLoop (size_t length, int period)
    {
        const auto burst = noise (static_cast<size_t> (period / 6), 5);
        std::vector<float> x (length, 0.0f);

        for (size_t t = 0; t < length; ++t)
        {
            const auto k = static_cast<size_t> (t % static_cast<size_t> (period));

            if (k > 0 && k < burst.size())
                x[t] = (burst[k] - burst[k - 1]) * std::exp (-5.0f * static_cast<float> (k) / static_cast<float> (burst.size()));
        }

        return x;
    }

    void delayAnalysisPass (benchmark::State& state)
    {
        const double rate = static_cast<double> (state.range (0));
        const auto programme = static_cast<Programme> (state.range (1));

        auto processor = std::make_unique<RuvoAudioProcessor>();
        processor->prepareToPlay (rate, 512);
        processor->delayThread.stopThread (4000);

        // 4 s of BEFORE's programme and of what AFTER hears.
        auto& p = *processor;
        const auto length = static_cast<int64_t> (p.analysisBefore.size());
        const auto written = static_cast<int64_t> (4.0 * rate);
        const int delay = programme == brightLoop ? 481 : 480;
        const auto source = programme == brightLoop ? burstLoop (static_cast<size_t> (written), static_cast<int> (rate / 6.0) + 1)
                                                    : noise (static_cast<size_t> (written), 3);
        const auto other = noise (static_cast<size_t> (written), 4);

        for (int64_t t = 0; t < written; ++t)
        {
            const auto index = static_cast<size_t> (t & (length - 1));
            p.analysisBefore[index] = source[static_cast<size_t> (t)];

            if (programme == unrelated)
                p.analysisAfter[index] = other[static_cast<size_t> (t)];
            else if (t < delay)
                p.analysisAfter[index] = 0.0f;
            else
                p.analysisAfter[index] = (programme == noiseThroughAChain ? -1.0f : 1.0f) * source[static_cast<size_t> (t - delay)];
        }

        p.analysisWritePos.store (written);

        for (auto _ : state)
            p.delayThread.analyseOnce();

        if (programme == noiseThroughAChain && p.delayEstimates[2] != delay)
            state.SkipWithError ("the pass did not find the delay");
    }
}

BENCHMARK (delayAnalysisPass)
    ->ArgsProduct ({ { 44100, 48000, 96000 }, { noiseThroughAChain, brightLoop, unrelated } })
    ->ArgNames ({ "rate", "programme" })
    ->Unit (benchmark::kMillisecond);
