// The estimator in its setting: a linked BEFORE/AFTER pair around a chain,
// with AFTER's block processing filling the analysis rings.

#include "ChainPair.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
    double rms (const juce::AudioBuffer<float>& buffer)
    {
        double sum = 0.0;

        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                sum += juce::square ((double) buffer.getSample (ch, i));

        return std::sqrt (sum / (buffer.getNumChannels() * buffer.getNumSamples()));
    }

    /** Mean of AFTER's output level relative to the chain's output over some blocks. */
    double relativeOutputLevel (ruvo::test::ChainPair& rig, int blocks)
    {
        double out = 0.0, in = 0.0;

        for (int b = 0; b < blocks; ++b)
        {
            rig.processBlock();
            out += juce::square (rms (rig.output));
            in += juce::square (rms (rig.chainOutput));
        }

        return std::sqrt (out / std::max (in, 1.0e-30));
    }
}

TEST (DelayThroughThePair, DelayedInvertedChainIsFoundAndTheDeltaFallsSilent)
{
    ruvo::test::ChainPair rig (5, 480, true);
    auto& after = *rig.after;
    after.delayThread.stopThread (4000);
    ruvo::test::setParameter (after, kListenId, 2.0f);   // "DELTA"

    // Unaligned, the difference is as loud as the programme itself.
    double unaligned = 0.0;

    for (int pass = 0; pass < 2; ++pass)
    {
        const int blocks = rig.blocksFor (2.0);
        const double level = relativeOutputLevel (rig, blocks);

        if (pass == 0)
            unaligned = level;

        after.delayThread.analyseOnce();
    }

    EXPECT_GT (unaligned, 0.5);
    EXPECT_EQ (after.delayCode.load(), 961);
    EXPECT_EQ (after.delaySamples.load(), 480);
    EXPECT_TRUE (after.polarityInverted.load());

    // Past the 20 ms crossfade, the aligned difference is silent.
    relativeOutputLevel (rig, rig.blocksFor (0.1));
    EXPECT_LT (relativeOutputLevel (rig, rig.blocksFor (0.5)), 1.0e-3);
}
