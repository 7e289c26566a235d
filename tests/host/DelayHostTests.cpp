// Automatic delay and polarity, through the built bundle: a host runs
// BEFORE → chain → AFTER in real time, as a user's session does, and the
// AFTER's "DELTA" output tells whether the chain's delay and polarity were found.

#include <juce_audio_processors/juce_audio_processors.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{
    std::unique_ptr<juce::AudioPluginInstance> loadInstance (double rate, int block)
    {
        juce::AudioPluginFormatManager formats;
        formats.addFormat (new juce::VST3PluginFormat());

        juce::OwnedArray<juce::PluginDescription> types;
        juce::VST3PluginFormat().findAllTypesForFile (types, RUVO_VST3_BUNDLE);

        if (types.isEmpty())
            return {};

        juce::String error;
        return formats.createPluginInstance (*types[0], rate, block, error);
    }

    bool setByName (juce::AudioPluginInstance& instance, const juce::String& name, float normalised)
    {
        for (auto* p : instance.getParameters())
        {
            if (p->getName (100) == name)
            {
                p->setValue (normalised);
                return true;
            }
        }

        return false;
    }
}

TEST (DelayThroughTheBundle, ADelayedInvertedChainIsFoundWithinTwoPassesAndTheDeltaFallsSilent)
{
    constexpr double rate = 48000.0;
    constexpr int block = 480;   // 10 ms
    constexpr int chainDelay = 480;

    auto before = loadInstance (rate, block);
    auto after = loadInstance (rate, block);
    ASSERT_NE (before, nullptr);
    ASSERT_NE (after, nullptr);

    before->prepareToPlay (rate, block);
    after->prepareToPlay (rate, block);   // starts AFTER's estimator: passes at about 2 s and 4 s

    ASSERT_TRUE (setByName (*before, "Papel", 0.0f));      // "ANTES"
    ASSERT_TRUE (setByName (*after, "Escuchar", 1.0f));    // "DELTA"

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

        // Parameter changes take effect inside the next block; their
        // listener work runs on this, the message thread.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);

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
