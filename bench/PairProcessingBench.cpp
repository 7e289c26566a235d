// Cost of one host cycle of a linked pair: BEFORE's block, then AFTER's.

#include "RuvoAudioProcessor.h"

#include <benchmark/benchmark.h>

namespace
{
    void setParam (RuvoAudioProcessor& p, const juce::String& id, float plainValue)
    {
        auto* param = p.apvts.getParameter (id);
        param->setValueNotifyingHost (param->convertTo0to1 (plainValue));
    }

    void pairCycle (benchmark::State& state)
    {
        const int block = (int) state.range (0);
        const bool measuring = state.range (1) != 0;

        RuvoAudioProcessor before, after;
        setParam (before, kRoleId, 0.0f);
        setParam (after, kDelayAutoId, 0.0f);
        setParam (after, kDelayMsId, 10.0f);
        before.prepareToPlay (48000.0, block);
        after.prepareToPlay (48000.0, block);
        after.measuring.store (measuring);

        juce::AudioBuffer<float> a (2, block), b (2, block);
        juce::MidiBuffer midi;
        juce::Random random (3);

        for (auto _ : state)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < block; ++i)
                    a.setSample (ch, i, random.nextFloat() * 0.2f - 0.1f);

            b.makeCopyOf (a, true);
            before.processBlock (a, midi);
            after.processBlock (b, midi);
            benchmark::DoNotOptimize (b.getReadPointer (0));
        }

        state.SetItemsProcessed (state.iterations() * block);
        state.counters["realtime_x"] = benchmark::Counter ((double) state.iterations() * block / 48000.0,
                                                           benchmark::Counter::kIsRate);
    }
}

BENCHMARK (pairCycle)->ArgsProduct ({ { 64, 512, 4096 }, { 0, 1 } })->ArgNames ({ "block", "measuring" });
