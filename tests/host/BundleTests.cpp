// The built Ruvo.vst3 as a VST3 host sees it.

#include "HostedPlugin.h"

#include <gtest/gtest.h>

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

TEST (Bundle, PairsAreCreatedRunAndDestroyedInEitherOrder)
{
    for (const bool beforeGoesFirst : { true, false })
    {
        BundlePair pair;
        ASSERT_TRUE (pair.loaded());
        auto& before = pair.before;
        auto& after = pair.after;

        juce::AudioBuffer<float> block (2, 512);
        juce::MidiBuffer midi;

        for (int n = 0; n < 50; ++n)
        {
            for (int i = 0; i < 512; ++i)
            {
                const auto v = 0.25f * std::sin (0.05f * (float) (n * 512 + i));
                block.setSample (0, i, v);
                block.setSample (1, i, v);
            }

            before->processBlock (block, midi);
            after->processBlock (block, midi);
        }

        if (beforeGoesFirst)
        {
            before->releaseResources();
            before.reset();
            after->processBlock (block, midi);   // the AFTER carries on without its BEFORE
            after.reset();
        }
        else
        {
            after->releaseResources();
            after.reset();
            before->processBlock (block, midi);
            before.reset();
        }

        pump();
    }
}
