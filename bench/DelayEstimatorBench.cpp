// One analysis pass of the delay estimator over a full 3 s window: copy,
// decimation, three FFTs, coarse scan and the full-rate verification.
//
// Three of the programmes the delay tests play: noise through an inverting
// chain of 480 samples (one clear peak); a hi-hat loop through 481 samples,
// whose repetitions on both sides are verified too; and two unrelated
// signals, where nothing correlates and every proposal is looked at.

#include "DelayTestSignals.h"
#include "RuvoAudioProcessor.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
    enum Programme { noiseThroughAChain = 0, brightLoop = 1, unrelated = 2 };

    void delayAnalysisPass (benchmark::State& state)
    {
        const double rate = static_cast<double> (state.range (0));
        const auto programme = static_cast<Programme> (state.range (1));

        auto processor = std::make_unique<RuvoAudioProcessor>();
        processor->prepareToPlay (rate, 512);
        processor->delayThread.stopThread (4000);

        // 4 s of BEFORE's programme and of what AFTER hears.
        using namespace ruvo::test;
        auto& p = *processor;
        const auto length = static_cast<int64_t> (p.analysisBefore.size());
        const auto written = static_cast<int> (4.0 * rate);
        const int delay = programme == brightLoop ? 481 : 480;
        const auto source = programme == brightLoop
                              ? highPassed (burstLoop (written, rate, static_cast<int> (rate / 6.0) + 1, static_cast<int> (0.03 * rate), 0.0, 4), rate, 6000.0)
                              : whiteNoise (written, -20.0, 3);
        const auto other = whiteNoise (written, -20.0, 4);

        for (int t = 0; t < written; ++t)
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

        p.analysisWritePos.store (static_cast<int64_t> (written));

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
