// Automatic delay and polarity, through the built bundle: a host runs
// BEFORE → chain → AFTER in real time, as a user's session does, and the
// AFTER's "DELTA" output tells whether the chain's delay and polarity were found.

#include "HostedPlugin.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

TEST (DelayThroughTheBundle, ADelayedInvertedChainIsFoundWithinTwoPassesAndTheDeltaFallsSilent)
{
    constexpr double rate = 48000.0;
    constexpr int block = 480;   // 10 ms
    constexpr int chainDelay = 480;

    auto before = ruvo::test::loadRuvo (rate, block);
    auto after = ruvo::test::loadRuvo (rate, block);
    ASSERT_NE (before, nullptr);
    ASSERT_NE (after, nullptr);

    ruvo::test::prepareStereo (*before, rate, block);
    ruvo::test::prepareStereo (*after, rate, block);

    auto* role = ruvo::test::parameterNamed (*before, "Papel");
    auto* listen = ruvo::test::parameterNamed (*after, "Escuchar");
    ASSERT_NE (role, nullptr);
    ASSERT_NE (listen, nullptr);

    // The values reach the instances with a block; a new activation then
    // registers the BEFORE at once and starts AFTER's estimator afresh, with
    // its passes about 2 s and 4 s later.
    ruvo::test::setAndDeliver (*before, "Papel", 0.0f, block);      // "ANTES"
    ruvo::test::setAndDeliver (*after, "Escuchar", 1.0f, block);    // "DELTA"

    for (auto* p : { before.get(), after.get() })
    {
        p->releaseResources();
        p->prepareToPlay (rate, block);
    }

    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    juce::Random random (21);
    std::vector<float> line[2] { std::vector<float> (chainDelay, 0.0f), std::vector<float> (chainDelay, 0.0f) };
    size_t linePos = 0;
    double deltaEnergy = 0.0, chainEnergy = 0.0;

    // About 5 s of audio, paced to the wall clock so that the estimator's 2 s
    // waits see real-time amounts of audio; the last 0.5 s are measured.
    const int cycles = 500;
    const double start = juce::Time::getMillisecondCounterHiRes();

    for (int c = 0; c < cycles; ++c)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < block; ++i)
                buffer.setSample (ch, i, 0.3f * (2.0f * random.nextFloat() - 1.0f));

        before->processBlock (buffer, midi);

        // The chain: 480 samples late, polarity inverted.
        for (int i = 0; i < block; ++i)
        {
            for (int ch = 0; ch < 2; ++ch)
            {
                auto& l = line[ch];
                const float delayed = l[linePos];
                l[linePos] = buffer.getSample (ch, i);
                buffer.setSample (ch, i, -delayed);
            }

            linePos = (linePos + 1) % (size_t) chainDelay;
        }

        double chainBlock = 0.0;

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < block; ++i)
                chainBlock += juce::square ((double) buffer.getSample (ch, i));

        after->processBlock (buffer, midi);

        if (c >= cycles - 50)
        {
            chainEnergy += chainBlock;

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < block; ++i)
                    deltaEnergy += juce::square ((double) buffer.getSample (ch, i));
        }

        const double due = start + (c + 1) * 1000.0 * block / rate;
        const double now = juce::Time::getMillisecondCounterHiRes();

        if (due > now)
            juce::Thread::sleep ((int) (due - now));
    }

    before->releaseResources();
    after->releaseResources();

    ASSERT_GT (chainEnergy, 0.0);
    EXPECT_LT (std::sqrt (deltaEnergy / chainEnergy), 1.0e-3)
        << "AFTER's DELTA output is not silent: the chain's delay or polarity was not found";
}
