#pragma once

// A linked BEFORE/AFTER pair that hears a whole programme and what a chain
// made of it, block by block as in a host. AFTER's estimator thread is stopped:
// each estimator pass runs exactly when the test asks for it, over what the
// block processing has put into the analysis rings so far.

#include "ChainPair.h"
#include "DelayTestSignals.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace ruvo::test
{
    /** A programme and what a chain makes of it. */
    struct Chained
    {
        Signal programme, chainOutput;
    };

    inline Chained through (Signal x, const std::function<Signal (const Signal&)>& chain)
    {
        auto y = chain (x);
        return { std::move (x), std::move (y) };
    }

    /** The full-rate correlation, at one lag, of the `length` samples of a
        programme that end at `end`, and of the chain's output: as an estimator
        pass sees them. */
    inline double correlationAt (const Chained& material, int64_t end, int length, int lag)
    {
        double xy = 0.0, xx = 0.0, yy = 0.0;

        for (auto i = end - length; i + lag < end; ++i)
        {
            const double x = material.programme[static_cast<size_t> (i)];
            const double y = material.chainOutput[static_cast<size_t> (i + lag)];
            xy += x * y;
            xx += x * x;
            yy += y * y;
        }

        return std::abs (xy) / std::sqrt (xx * yy);
    }

    /** The lag within `reach` of `delay` that aligns those samples best. */
    inline int bestAligningLagNear (const Chained& material, int64_t end, int length, int delay, int reach = 32)
    {
        int best = delay;
        double bestCorrelation = correlationAt (material, end, length, delay);

        for (int lag = delay - reach; lag <= delay + reach; ++lag)
        {
            if (const double c = correlationAt (material, end, length, lag); c > bestCorrelation)
            {
                best = lag;
                bestCorrelation = c;
            }
        }

        return best;
    }

    /** BEFORE hears the programme and AFTER the chain's output, the same signal
        on both channels. */
    struct MaterialPair
    {
        MaterialPair (Signal programmeIn, Signal chainOutputIn, double rateIn = 48000.0)
            : rate (rateIn), programme (std::move (programmeIn)), chainOutput (std::move (chainOutputIn))
        {
            setParameter (*before, kRoleId, 0.0f);
            setParameter (*before, kPairId, 7.0f);
            setParameter (*after, kRoleId, 1.0f);
            setParameter (*after, kPairId, 7.0f);
            before->prepareToPlay (rate, block);
            after->prepareToPlay (rate, block);
            after->delayThread.stopThread (4000);
        }

        /** Plays the next stretch through BEFORE, the chain and AFTER, and
            returns the level of AFTER's output relative to the chain's output
            over that stretch. */
        double play (double seconds)
        {
            const auto sums = run (seconds, nullptr);
            return std::sqrt (sums.out / std::max (sums.in, 1.0e-30));
        }

        /** Plays the next stretch, and returns the level of what AFTER's output
            differs from `expected` (a signal on the programme's time line) by,
            relative to the level of `expected` over that stretch. */
        double playAgainst (const Signal& expected, double seconds)
        {
            const auto sums = run (seconds, &expected);
            return std::sqrt (sums.error / std::max (sums.expected, 1.0e-30));
        }

        void playAndPass (double seconds)
        {
            play (seconds);
            after->delayThread.analyseOnce();
        }

        int published() const        { return after->delaySamples.load(); }
        bool inverted() const        { return after->polarityInverted.load(); }
        bool stable() const          { return after->delayStable.load(); }
        bool orderWarning() const    { return after->orderWarning.load(); }
        int latestEstimate() const   { return after->delayEstimates[2]; }

        std::string state() const
        {
            const auto* e = after->delayEstimates;
            return "estimates " + std::to_string (e[0]) + " " + std::to_string (e[1]) + " " + std::to_string (e[2])
                 + ", published " + std::to_string (published()) + (inverted() ? " inverted" : "")
                 + (stable() ? ", stable" : ", unstable") + (orderWarning() ? ", ORDER WARNING" : "");
        }

        static constexpr int block = 512;
        double rate;
        Signal programme, chainOutput;
        int64_t position = 0;
        std::unique_ptr<RuvoAudioProcessor> before = std::make_unique<RuvoAudioProcessor>(),
                                            after = std::make_unique<RuvoAudioProcessor>();
        juce::AudioBuffer<float> buffer;
        juce::MidiBuffer midi;

    private:
        struct Sums
        {
            double in = 0.0, out = 0.0, error = 0.0, expected = 0.0;
        };

        Sums run (double seconds, const Signal* expected)
        {
            const auto end = position + static_cast<int64_t> (seconds * rate);
            Sums sums;

            while (position < end)
            {
                const auto length = static_cast<int> (std::min<int64_t> (block, end - position));
                buffer.setSize (2, length, false, false, true);
                fill (programme, length);
                before->processBlock (buffer, midi);
                fill (chainOutput, length);
                sums.in += energy();
                after->processBlock (buffer, midi);
                sums.out += energy();

                if (expected != nullptr)
                {
                    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                    {
                        for (int i = 0; i < length; ++i)
                        {
                            const double e = sampleOf (*expected, position + i);
                            sums.error += juce::square (buffer.getSample (ch, i) - e);
                            sums.expected += e * e;
                        }
                    }
                }

                position += length;
            }

            return sums;
        }

        static float sampleOf (const Signal& source, int64_t index)
        {
            return index < static_cast<int64_t> (source.size()) ? source[static_cast<size_t> (index)] : 0.0f;
        }

        void fill (const Signal& source, int length)
        {
            for (int i = 0; i < length; ++i)
            {
                const float x = sampleOf (source, position + i);
                buffer.setSample (0, i, x);
                buffer.setSample (1, i, x);
            }
        }

        double energy() const
        {
            double sum = 0.0;

            for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                    sum += juce::square (static_cast<double> (buffer.getSample (ch, i)));

            return sum;
        }
    };
}
