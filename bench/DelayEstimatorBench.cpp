// One analysis pass of the delay estimator over a full 3 s window: copy,
// decimation, three FFTs, coarse scan and the full-rate fine search.

#include "RuvoAudioProcessor.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
    void delayAnalysisPass (benchmark::State& state)
    {
        const double rate = static_cast<double> (state.range (0));

        auto processor = std::make_unique<RuvoAudioProcessor>();
        processor->prepareToPlay (rate, 512);
        processor->delayThread.stopThread (4000);

        // 4 s of noise, delayed by 480 samples and inverted on the AFTER side.
        auto& p = *processor;
        const auto length = static_cast<int64_t> (p.analysisBefore.size());
        const auto written = static_cast<int64_t> (4.0 * rate);
        juce::Random random (3);
        std::vector<float> source (static_cast<size_t> (written));

        for (auto& x : source)
            x = random.nextFloat() - 0.5f;

        for (int64_t t = 0; t < written; ++t)
        {
            p.analysisBefore[static_cast<size_t> (t & (length - 1))] = source[static_cast<size_t> (t)];
            p.analysisAfter[static_cast<size_t> (t & (length - 1))] = t >= 480 ? -source[static_cast<size_t> (t - 480)] : 0.0f;
        }

        p.analysisWritePos.store (written);

        for (auto _ : state)
            p.delayThread.analyseOnce();

        if (p.delayEstimates[2] != 480)
            state.SkipWithError ("the pass did not find the delay");
    }
}

BENCHMARK (delayAnalysisPass)->Arg (44100)->Arg (48000)->Arg (96000)->Unit (benchmark::kMillisecond);
