// The processor object as a host meets it: identity, buses, parameters and the
// reaction to parameter changes.

#include "RuvoAudioProcessor.h"

#include "MessagePump.h"

#include <gtest/gtest.h>

namespace
{
    using ruvo::test::pumpMessages;

    // Takes the value in the parameter's own units, maps it into 0..1 with convertTo0to1 and sets
    // it with host notification, so the processor's listeners see the same call a host would make.
    // A null parameter fails the ASSERT, which returns only from this helper while the calling
    // test goes on.
    void setRaw (RuvoAudioProcessor& p, const juce::String& id, float value)
    {
        auto* param = p.apvts.getParameter (id);
        ASSERT_NE (param, nullptr);
        param->setValueNotifyingHost (param->convertTo0to1 (value));
    }
}

TEST (Processor, IdentityAndFixedAnswers)
{
    RuvoAudioProcessor p;
    EXPECT_EQ (p.getName(), "Ruvo");
    EXPECT_EQ (p.getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_TRUE (p.hasEditor());
    EXPECT_EQ (p.getNumPrograms(), 1);
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_TRUE (p.getProgramName (0).isEmpty());
    // There is only one program, so asking for program 3 changes nothing and the current program
    // stays 0.
    p.setCurrentProgram (3);
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_EQ (p.getLatencySamples(), 0);
}

TEST (Processor, BusesAreOneStereoInputAndOutput)
{
    RuvoAudioProcessor p;
    ASSERT_EQ (p.getBusCount (true), 1);
    ASSERT_EQ (p.getBusCount (false), 1);
    EXPECT_EQ (p.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (p.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (p.getBus (true, 0)->getDefaultLayout(), juce::AudioChannelSet::stereo());
    EXPECT_EQ (p.getBus (false, 0)->getDefaultLayout(), juce::AudioChannelSet::stereo());
    EXPECT_TRUE (p.getBus (true, 0)->isEnabledByDefault());
}

// A layout is accepted only when input and output are the same set and that set is mono or stereo;
// a layout with no buses at all is rejected too.
TEST (Processor, AcceptsOnlyEqualMonoOrStereoLayouts)
{
    using Set = juce::AudioChannelSet;
    struct Case { Set in, out; bool accepted; };
    const Case cases[] {
        { Set::mono(),   Set::mono(),   true  },
        { Set::stereo(), Set::stereo(), true  },
        { Set::mono(),   Set::stereo(), false },
        { Set::stereo(), Set::mono(),   false },
        { Set::create5point1(), Set::create5point1(), false },
        { Set::disabled(), Set::disabled(), false },
    };

    RuvoAudioProcessor p;

    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (p.checkBusesLayoutSupported (layout), c.accepted)
            << c.in.getDescription() << " -> " << c.out.getDescription();
    }

    juce::AudioProcessor::BusesLayout none;
    EXPECT_FALSE (p.checkBusesLayoutSupported (none));
}

// Index i of getParameters() must match expected[i], so this also fixes the order in which a host
// lists the parameters. The raw column holds defaults in each parameter's own units; the name and
// text columns are UTF-8 literals, decoded with CharPointer_UTF8 so they compare equal to the
// juce::String the parameter returns.
TEST (Processor, ParametersInHostOrderWithSpanishNamesAndDefaults)
{
    struct Expected { const char* id; const char* name; const char* defaultText; float raw; };
    const Expected expected[] {
        { "role",      "Papel",          "DESPU\xc3\x89S",  1.0f },
        { "pair",      "Pareja",         "1",               1.0f },
        { "listen",    "Escuchar",       "PROCESADO",       0.0f },
        { "mode",      "Modo",           "CONTINUO",        0.0f },
        { "window",    "Ventana",        "10 s",            1.0f },
        { "freeze",    "Congelar",       nullptr,           0.0f },
        { "trim",      "Ajuste",         nullptr,           0.0f },
        { "delayAuto", "Retardo auto",   nullptr,           1.0f },
        { "delayMs",   "Retardo manual", nullptr,           0.0f },
    };

    RuvoAudioProcessor p;
    const auto& params = p.getParameters();
    ASSERT_EQ (params.size(), 9);

    for (int i = 0; i < 9; ++i)
    {
        const auto& e = expected[i];
        auto* param = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
        ASSERT_NE (param, nullptr);
        EXPECT_EQ (param->getParameterID(), e.id);
        EXPECT_EQ (param->getName (64), juce::String (juce::CharPointer_UTF8 (e.name)));
        EXPECT_EQ (param->getVersionHint(), 1);
        // getRawParameterValue gives the value in the parameter's own units rather than 0..1; for
        // example, pair reads 1.0 while its text is "1".
        EXPECT_FLOAT_EQ (p.apvts.getRawParameterValue (e.id)->load(), e.raw) << e.id;

        // Only choice-like parameters have their default text checked; a null defaultText skips
        // the check.
        if (e.defaultText != nullptr)
        {
            EXPECT_EQ (param->getCurrentValueAsText(), juce::String (juce::CharPointer_UTF8 (e.defaultText))) << e.id;
        }
    }
}

TEST (Processor, ParameterRangesAndSteps)
{
    RuvoAudioProcessor p;

    auto* trim = p.apvts.getParameter (kTrimId);
    EXPECT_FLOAT_EQ (trim->getNormalisableRange().start, -12.0f);
    EXPECT_FLOAT_EQ (trim->getNormalisableRange().end, 12.0f);
    EXPECT_FLOAT_EQ (trim->getNormalisableRange().interval, 0.1f);
    EXPECT_FLOAT_EQ (trim->getNormalisableRange().skew, 1.0f);

    auto* delay = p.apvts.getParameter (kDelayMsId);
    EXPECT_FLOAT_EQ (delay->getNormalisableRange().start, 0.0f);
    EXPECT_FLOAT_EQ (delay->getNormalisableRange().end, 1000.0f);
    EXPECT_FLOAT_EQ (delay->getNormalisableRange().interval, 0.01f);

    auto* pair = p.apvts.getParameter (kPairId);
    EXPECT_FLOAT_EQ (pair->getNormalisableRange().start, 1.0f);
    EXPECT_FLOAT_EQ (pair->getNormalisableRange().end, 8.0f);

    // Out-of-range host values are clamped.
    setRaw (p, kTrimId, 40.0f);
    // convertTo0to1 maps 40, which lies past the end of the -12..12 range, to 1.0, and that reads
    // back as the range end, 12.
    EXPECT_FLOAT_EQ (p.trimParam->load(), 12.0f);
}

// Before any preparation nothing is published: the meters sit at the -100 floor, the difference is
// 0 and no slot is held, shown by -1. The rate already reads 48000, the same value that invalid
// rates fall back to.
TEST (Processor, NewInstancePublishesNothing)
{
    RuvoAudioProcessor p;
    EXPECT_EQ (p.linkState.load(), (int) LinkState::noPair);
    EXPECT_EQ (p.historyCount.load(), 0);
    EXPECT_EQ (p.differenceDb.load(), 0.0);
    EXPECT_EQ (p.beforeShortTerm.load(), -100.0f);
    EXPECT_EQ (p.beforeTruePeakDb.load(), -100.0f);

    for (const auto* r : { &p.beforeReadings, &p.afterReadings })
    {
        EXPECT_EQ (r->momentary.load(), -100.0);
        EXPECT_EQ (r->shortTerm.load(), -100.0);
        EXPECT_EQ (r->integrated.load(), -100.0);
        EXPECT_EQ (r->maxTruePeak.load(), -100.0);
        EXPECT_EQ (r->plr.load(), 0.0);
        EXPECT_EQ (r->measuredIntegrated.load(), -100.0);
        EXPECT_EQ (r->measuredTruePeak.load(), -100.0);
    }

    EXPECT_EQ (p.publishedPairIndex.load(), -1);
    EXPECT_FALSE (p.prepared.load());
    EXPECT_EQ (p.sampleRate.load(), 48000.0);
    EXPECT_EQ (p.engineRate, 48000.0);
}

// A BEFORE that has never been prepared claims no slot, even once the role change's async update
// has run: the published index stays -1 and every slot count stays 0.
TEST (Processor, UnpreparedBeforeRegistersNowhere)
{
    RuvoAudioProcessor p;
    setRaw (p, kRoleId, 0.0f);
    pumpMessages();
    EXPECT_EQ (p.publishedPairIndex.load(), -1);

    for (const auto& slot : p.registry->slots)
        EXPECT_EQ (slot.count.load(), 0);
}

TEST (Processor, OnlyRolePairAndModeWakeTheAsyncUpdate)
{
    RuvoAudioProcessor p;

    // "measuring" is cleared by the async update while in the continuous mode,
    // which makes the update observable.
    struct Case { const char* id; float value; bool triggers; };
    // Only role, pair and mode should clear measuring; each of the other six is set to a value
    // that differs from its default, so a wrongly wired listener would show up here.
    const Case cases[] {
        { "listen", 2.0f, false }, { "window", 0.0f, false }, { "freeze", 1.0f, false },
        { "trim", 3.0f, false },   { "delayAuto", 0.0f, false }, { "delayMs", 10.0f, false },
        { "role", 0.0f, true },    { "pair", 4.0f, true },   { "mode", 0.0f, true },
    };

    for (const auto& c : cases)
    {
        // Drains updates left over from the previous case before measuring is armed, so that the
        // check below sees only this case's update.
        pumpMessages (5);
        p.measuring.store (true);

        if (std::string (c.id) == "mode")
        {
            // Mode's default is already 0, so setting it to 0 alone would change nothing; going to
            // 1 first makes the later set to 0 a real change, which leaves the processor in
            // continuous mode, where the update clears measuring.
            setRaw (p, kModeId, 1.0f);   // any change of "mode" triggers; come back to continuous below
        }

        setRaw (p, c.id, c.value);
        pumpMessages();

        // measuring ends up false exactly when an async update ran in continuous mode.
        EXPECT_EQ (! p.measuring.load(), c.triggers) << c.id;
    }
}

// In measure mode (mode 1) the async update that a pair change triggers leaves a running
// measurement alone.
TEST (Processor, MeasureModeKeepsARunningMeasurement)
{
    RuvoAudioProcessor p;
    setRaw (p, kModeId, 1.0f);
    pumpMessages();
    p.measuring.store (true);
    setRaw (p, kPairId, 5.0f);
    pumpMessages();
    EXPECT_TRUE (p.measuring.load());
}

TEST (Processor, AfterPassesAudioThroughBeforeFirstPreparation)
{
    RuvoAudioProcessor p;
    juce::AudioBuffer<float> b (2, 64);
    for (int i = 0; i < 64; ++i)
    {
        b.setSample (0, i, 0.01f * (float) i);
        b.setSample (1, i, -0.01f * (float) i);
    }

    juce::AudioBuffer<float> original (b);
    juce::MidiBuffer midi;
    // Before any preparation, processBlock must pass the audio through untouched; the compare
    // below is exact, so any gain, even unity applied through a smoother, would show.
    p.processBlock (b, midi);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 64; ++i)
            EXPECT_EQ (b.getSample (ch, i), original.getSample (ch, i));
}

TEST (Processor, DestroyingAnUnpreparedInstanceReturnsAtOnce)
{
    // A thread that was never started stops at once and there is no slot to
    // leave, so the destructor has nothing to wait for: it must come nowhere
    // near the 4000 ms it may spend waiting for a running thread. Half of that
    // is the bound: thousands of times what the destruction costs even on a
    // slow, loaded machine, yet any wait for the thread's time-out breaks it.
    constexpr double boundMs = 2000.0;

    // Held here, like another instance would, so that the slots can still be
    // looked at after the instance is gone.
    const auto registry = kv::Registry::acquire();

    struct Case { const char* name; float role; };

    // Both roles are destroyed unprepared: an AFTER, and a BEFORE whose role change has been
    // processed.
    for (const auto& c : { Case { "AFTER", 1.0f }, Case { "BEFORE", 0.0f } })
    {
        auto p = std::make_unique<RuvoAudioProcessor>();
        // Registry::acquire hands out the same shared registry that every instance holds, so this
        // handle keeps it alive after p is destroyed.
        ASSERT_EQ (p->registry, registry);
        setRaw (*p, kRoleId, c.role);
        pumpMessages();   // the role change's asynchronous update has run

        EXPECT_FALSE (p->delayThread.isThreadRunning()) << c.name;
        EXPECT_EQ (p->publishedPairIndex.load(), -1) << c.name;

        // The counts and generations of every slot are captured before destruction; if they are
        // equal afterwards, the destructor neither left a slot nor bumped a generation.
        int32_t counts[kv::kNumPairs], generations[kv::kNumPairs];

        for (int i = 0; i < kv::kNumPairs; ++i)
        {
            counts[i] = registry->slots[(size_t) i].count.load();
            generations[i] = registry->slots[(size_t) i].generation.load();
        }

        // The number of owners is read just before the reset, so exactly one fewer afterwards
        // means the instance released its single reference.
        const auto owners = registry.use_count();
        const auto start = juce::Time::getMillisecondCounterHiRes();
        // reset() runs the destructor, which is the only thing timed.
        p.reset();
        const auto elapsedMs = juce::Time::getMillisecondCounterHiRes() - start;

        EXPECT_LT (elapsedMs, boundMs) << c.name;
        EXPECT_EQ (registry.use_count(), owners - 1) << c.name << ": the instance let go of the registry";

        for (int i = 0; i < kv::kNumPairs; ++i)
        {
            EXPECT_EQ (registry->slots[(size_t) i].count.load(), counts[i]) << c.name << " slot " << i;
            EXPECT_EQ (registry->slots[(size_t) i].generation.load(), generations[i]) << c.name << " slot " << i;
        }
    }
}
