// The built Ruvo.vst3 as a VST3 host sees it.

#include "HostedPlugin.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace ruvo::test;

TEST (Bundle, DescribesItselfToTheHost)
{
    const auto& d = ruvoDescription();
    EXPECT_EQ (d.name, "Ruvo");
    EXPECT_EQ (d.manufacturerName, "Vuzodireziro");
    EXPECT_EQ (d.version, "1.0.0");
    EXPECT_EQ (d.pluginFormatName, "VST3");
    EXPECT_EQ (d.category, "Fx");
    EXPECT_FALSE (d.isInstrument);
    EXPECT_EQ (d.numInputChannels, 2);
    EXPECT_EQ (d.numOutputChannels, 2);
}

TEST (Bundle, ExposesNineParametersAndTheBypass)
{
    auto p = loadRuvo();
    ASSERT_NE (p, nullptr);

    const char* expected[] { "Papel", "Pareja", "Escuchar", "Modo", "Ventana", "Congelar",
                             "Ajuste", "Retardo auto", "Retardo manual" };
    const char* defaults[] { "DESPU\xc3\x89S", "1", "PROCESADO", "CONTINUO", "10 s" };

    const auto& params = p->getParameters();
    ASSERT_EQ (params.size(), 10);

    for (int i = 0; i < 9; ++i)
        EXPECT_EQ (params[i]->getName (64), juce::String (juce::CharPointer_UTF8 (expected[i])));

    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (params[i]->getCurrentValueAsText(), juce::String (juce::CharPointer_UTF8 (defaults[i])));

    EXPECT_EQ (params[9]->getName (64), "Bypass");
    EXPECT_EQ (p->getBypassParameter(), params[9]);
    EXPECT_EQ (p->getLatencySamples(), 0);
    EXPECT_EQ (p->getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (p->acceptsMidi());
    EXPECT_FALSE (p->producesMidi());
    EXPECT_TRUE (p->hasEditor());
}

TEST (Bundle, ReportsNoLatencyAndNoTailAfterEveryPreparation)
{
    // A host moves the track by the latency it reads after each set-up and keeps
    // processing for the tail: both stay 0 at every preparation, whatever the
    // rate and block size, and also when the host prepares again after a release.
    auto p = loadRuvo();
    ASSERT_NE (p, nullptr);

    struct Preparation { const char* name; double rate; int block; bool releasedFirst; };
    const Preparation preparations[] {
        { "first preparation", 48000.0, 512, false },
        { "another rate and block size", 96000.0, 1024, false },
        { "after a release", 96000.0, 1024, true },
    };

    juce::AudioBuffer<float> block;
    juce::MidiBuffer midi;

    for (const auto& preparation : preparations)
    {
        if (preparation.releasedFirst)
            p->releaseResources();

        prepareStereo (*p, preparation.rate, preparation.block);
        block.setSize (2, preparation.block);
        block.clear();
        p->processBlock (block, midi);
        pump();   // a latency change reaches the host through the message loop

        EXPECT_EQ (p->getLatencySamples(), 0) << preparation.name;
        EXPECT_EQ (p->getTailLengthSeconds(), 0.0) << preparation.name;
    }

    p->releaseResources();
}

TEST (Bundle, OffersOnlyEqualMonoOrStereo)
{
    auto p = loadRuvo();
    ASSERT_NE (p, nullptr);

    using Set = juce::AudioChannelSet;
    struct Case { Set in, out; bool ok; };
    const Case cases[] { { Set::stereo(), Set::stereo(), true }, { Set::mono(), Set::mono(), true },
                         { Set::mono(), Set::stereo(), false }, { Set::create5point1(), Set::create5point1(), false } };

    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (p->checkBusesLayoutSupported (layout), c.ok) << c.in.getDescription() << " -> " << c.out.getDescription();
    }
}

namespace
{
    /** Two prepared instances of the bundle in this process, the first made a BEFORE. */
    struct BundlePair
    {
        BundlePair()
        {
            if (before == nullptr || after == nullptr)
                return;

            prepareStereo (*before);
            prepareStereo (*after);
            setAndDeliver (*before, "Papel", 0.0f);

            // The role change registers the BEFORE later, on the plug-in's own
            // message thread; a new preparation registers it at once, as when a
            // host activates a plug-in whose state it has set.
            before->releaseResources();
            prepareStereo (*before);
            pump();
        }

        bool loaded() const { return before != nullptr && after != nullptr; }

        std::unique_ptr<juce::AudioPluginInstance> before = loadRuvo(), after = loadRuvo();
    };
}

TEST (Bundle, TwoInstancesInOneProcessBeforePassesItsInputThrough)
{
    BundlePair pair;
    ASSERT_TRUE (pair.loaded());
    auto& before = pair.before;
    auto& after = pair.after;
    EXPECT_EQ (parameterNamed (*before, "Papel")->getCurrentValueAsText(), "ANTES");

    juce::Random random (7);
    juce::AudioBuffer<float> block (2, 512);
    juce::MidiBuffer midi;

    for (int n = 0; n < 20; ++n)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                block.setSample (ch, i, random.nextFloat() - 0.5f);

        const juce::AudioBuffer<float> input (block);
        before->processBlock (block, midi);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                ASSERT_EQ (block.getSample (ch, i), input.getSample (ch, i));

        after->processBlock (block, midi);
    }

    after->releaseResources();
    before->releaseResources();
}

namespace
{
    /** Level of a stereo block's output over its input, in dB. */
    double gainDb (const juce::AudioBuffer<float>& in, const juce::AudioBuffer<float>& out)
    {
        double a = 0.0, b = 0.0;

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < in.getNumSamples(); ++i)
            {
                a += (double) in.getSample (ch, i) * in.getSample (ch, i);
                b += (double) out.getSample (ch, i) * out.getSample (ch, i);
            }

        return 10.0 * std::log10 (b / a);
    }
}

TEST (Bundle, PairsAreCreatedRunAndDestroyedInEitherOrder)
{
    // A chain of -6 dB between the two halves, so that the AFTER has something
    // to make up. Whichever half goes first, the other one carries on: the
    // AFTER, left without its BEFORE, lets its gain return smoothly to 0 dB and
    // then passes its input as it came; the BEFORE passes its input untouched.
    constexpr int blockSize = 512;
    const auto blocksIn = [] (double seconds) { return (int) std::ceil (seconds * 48000.0 / blockSize); };

    for (const bool beforeGoesFirst : { true, false })
    {
        const auto order = beforeGoesFirst ? "BEFORE destroyed first" : "AFTER destroyed first";
        BundlePair pair;
        ASSERT_TRUE (pair.loaded());
        auto& before = pair.before;
        auto& after = pair.after;

        juce::AudioBuffer<float> block (2, blockSize);
        juce::MidiBuffer midi;
        int64_t position = 0;

        const auto nextInput = [&]
        {
            for (int i = 0; i < blockSize; ++i, ++position)
            {
                const auto t = (float) position;
                block.setSample (0, i, 0.25f * std::sin (0.05f * t));
                block.setSample (1, i, 0.2f * std::sin (0.031f * t + 1.0f));
            }
        };

        const auto runChain = [&]
        {
            nextInput();
            before->processBlock (block, midi);
            block.applyGain (0.5f);
            const juce::AudioBuffer<float> afterInput (block);
            after->processBlock (block, midi);
            return gainDb (afterInput, block);
        };

        double compensation = 0.0;

        for (int n = 0; n < blocksIn (4.0); ++n)
            compensation = runChain();

        ASSERT_NEAR (compensation, 6.02, 0.05) << order << ": the linked AFTER makes up the chain's loss";

        if (beforeGoesFirst)
        {
            before->releaseResources();
            before.reset();

            std::vector<double> gains;

            for (int n = 0; n < blocksIn (5.0); ++n)
            {
                nextInput();
                const juce::AudioBuffer<float> input (block);
                after->processBlock (block, midi);
                gains.push_back (gainDb (input, block));
            }

            // A ramp with the 0.4 s smoothing, not a jump: one block (about
            // 11 ms) later the gain has hardly moved.
            EXPECT_GT (gains.front(), 5.0) << order;
            EXPECT_LT (gains[(size_t) blocksIn (1.0)], gains.front()) << order;

            // Five seconds on, the gain is back at 0 dB: the input comes out as it went in.
            nextInput();
            const juce::AudioBuffer<float> input (block);
            after->processBlock (block, midi);

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < blockSize; ++i)
                    ASSERT_EQ (block.getSample (ch, i), input.getSample (ch, i)) << order << " channel " << ch << " sample " << i;

            after.reset();
        }
        else
        {
            after->releaseResources();
            after.reset();

            for (int n = 0; n < blocksIn (1.0); ++n)
            {
                nextInput();
                const juce::AudioBuffer<float> input (block);
                before->processBlock (block, midi);

                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < blockSize; ++i)
                        ASSERT_EQ (block.getSample (ch, i), input.getSample (ch, i)) << order << " channel " << ch << " sample " << i;
            }

            before.reset();
        }

        pump();
    }
}
