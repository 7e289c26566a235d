// Automatic delay and polarity, through the built bundle: a host runs
// BEFORE → chain → AFTER in real time, as a user's session does, and the
// AFTER's "DELTA" output tells whether the chain's delay and polarity were found.

#include "DelayTestSignals.h"
#include "HostedPlugin.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace
{
    struct HostedChain
    {
        const char* name;
        ruvo::test::Signal (*programme) (int length, double rate);
        int chainDelay;
        bool inverted;
    };

    void PrintTo (const HostedChain& c, std::ostream* os) { *os << c.name; }

    class DelayThroughTheBundle : public ::testing::TestWithParam<HostedChain> {};
}

TEST_P (DelayThroughTheBundle, IsFoundWithinTwoPassesAndTheDeltaFallsSilent)
{
    constexpr double rate = 48000.0;
    constexpr int block = 480;   // 10 ms
    const auto chain = GetParam();
    const int chainDelay = chain.chainDelay;
    const float sign = chain.inverted ? -1.0f : 1.0f;

    // About 5 s of audio, paced to the wall clock so that the estimator's 2 s
    // waits see real-time amounts of audio; the last 0.5 s are measured.
    const int cycles = 500;
    const auto programme = chain.programme (cycles * block, rate);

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
    std::vector<float> line[2] { std::vector<float> ((size_t) chainDelay, 0.0f), std::vector<float> ((size_t) chainDelay, 0.0f) };
    size_t linePos = 0;
    double deltaEnergy = 0.0, chainEnergy = 0.0;
    const double start = juce::Time::getMillisecondCounterHiRes();

    for (int c = 0; c < cycles; ++c)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < block; ++i)
                buffer.setSample (ch, i, programme[(size_t) (c * block + i)]);

        before->processBlock (buffer, midi);

        // The chain: late by its delay, polarity as the case says.
        for (int i = 0; i < block; ++i)
        {
            for (int ch = 0; ch < 2; ++ch)
            {
                auto& l = line[ch];
                const float delayed = l[linePos];
                l[linePos] = buffer.getSample (ch, i);
                buffer.setSample (ch, i, sign * delayed);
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

INSTANTIATE_TEST_SUITE_P (Chains, DelayThroughTheBundle, ::testing::Values (
    HostedChain { "noiseInvertedThrough480Samples",
                  [] (int n, double) { return ruvo::test::whiteNoise (n, -15.2, 21); }, 480, true },
    // Bright material 3 samples off the coarse step: a low cut at 850 Hz.
    HostedChain { "noiseCutBelow850HzThrough1203Samples",
                  [] (int n, double r) { return ruvo::test::firstOrderHighPassed (ruvo::test::whiteNoise (n, -15.2, 22), r, 850.0); }, 1203, false }),
    [] (const auto& testCase) { return std::string (testCase.param.name); });
