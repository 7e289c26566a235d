// Ruvo's parameters as a VST3 host reads them: the built bundle loaded through
// JUCE's VST3 hosting, each parameter asked only what a host can ask: its info
// (name, unit, ID, steps, automation flag, default), its text for a normalised
// value and the normalised value for a typed text.

#include "HostedPlugin.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <iostream>
#include <iterator>

using namespace ruvo::test;

namespace
{
    juce::String utf8 (const char* text)
    {
        return juce::String (juce::CharPointer_UTF8 (text));
    }

    const juce::String minusSign = utf8 ("\xe2\x88\x92");

    /** What a host reads for a parameter without steps of its own: no step count,
        so any normalised value may be sent. */
    const int continuous = juce::AudioProcessor::getDefaultNumParameterSteps();

    /** One instance of the bundle, loaded as a host loads it, with the language
        its number texts come out in. */
    struct HostedParameters
    {
        /** Asks for a language; the settings file can only decide it when this is
            the first load of the plug-in in the process. */
        explicit HostedParameters (bool wantEnglish)
            : languageChosen (chooseLanguageIfFirstToLoad (wantEnglish)),
              instance (loadRuvo())
        {
            if (instance == nullptr)
                return;

            if (auto* delay = parameterNamed (*instance, "Retardo manual"))
                english = ! delay->getText (0.0f, 64).containsChar (',');

            std::cout << "[ number texts in " << (english ? "English" : "Spanish")
                      << (languageChosen ? ", as the settings file says" : ", as this process already had them") << " ]" << std::endl;
        }

        /** Loaded, with every parameter the tests below ask for. */
        bool loaded() const
        {
            if (instance == nullptr)
                return false;

            for (const auto* name : { "Papel", "Pareja", "Escuchar", "Modo", "Ventana", "Congelar",
                                      "Ajuste", "Retardo auto", "Retardo manual", "Bypass" })
                if (parameterNamed (*instance, name) == nullptr)
                    return false;

            return true;
        }

        juce::AudioProcessorParameter& operator[] (const juce::String& name) const
        {
            return *parameterNamed (*instance, name);
        }

        /** A number as the plug-in writes it in the current language, from its
            plain form: "-1.5" becomes "−1.5" or "−1,5". */
        juce::String number (const juce::String& plain) const
        {
            return plain.replace ("-", minusSign).replaceCharacter ('.', english ? '.' : ',');
        }

        const bool languageChosen;
        std::unique_ptr<juce::AudioPluginInstance> instance;
        bool english = false;
    };

    /** The plain text of a count of tenths or hundredths: 2 decimals for -1205 is "-12.05". */
    juce::String fixedText (int units, int decimals)
    {
        const int scale = decimals == 1 ? 10 : 100;
        const auto digits = juce::String (std::abs (units) % scale).paddedLeft ('0', decimals);
        return (units < 0 ? "-" : "") + juce::String (std::abs (units) / scale) + "." + digits;
    }

    /** A parameter on an evenly stepped range: "trim" in 0.1 dB from -12 dB,
        "delayMs" in 0.01 ms from 0 ms. */
    struct SteppedRange
    {
        const char* name;
        int firstUnits, steps, decimals;

        float normalised (double step) const  { return (float) (step / steps); }
        juce::String plainText (int step) const { return fixedText (firstUnits + step, decimals); }
    };

    const SteppedRange trimSteps { "Ajuste", -120, 240, 1 };
    const SteppedRange delaySteps { "Retardo manual", 0, 100000, 2 };
}

//==============================================================================
TEST (HostParameters, ListedAsTheHostSeesThem)
{
    HostedParameters host (false);
    ASSERT_TRUE (host.loaded()) << "the bundle did not load, or a parameter is missing";

    if (host.languageChosen)
    {
        EXPECT_FALSE (host.english) << "the settings file asked for Spanish";
    }

    // The IDs are what a host stores in its projects and automation: JUCE's
    // hash of each parameter's ID string, and the fixed ID of the framework's
    // own bypass.
    struct Row
    {
        const char* name;
        juce::uint32 vst3Id;
        int steps;
        float defaultValue;
        juce::String defaultText;
    };

    const Row rows[] {
        { "Papel",          3506294u,    2,          1.0f, utf8 ("DESPU\xc3\x89S") },
        { "Pareja",         3433178u,    continuous, 0.0f, "1" },
        { "Escuchar",       1044975047u, 3,          0.0f, "PROCESADO" },
        { "Modo",           3357091u,    2,          0.0f, "CONTINUO" },
        { "Ventana",        1359731696u, 3,          0.5f, "10 s" },
        { "Congelar",       881080983u,  2,          0.0f, "Off" },
        { "Ajuste",         3568674u,    continuous, 0.5f, host.number ("0.0") },
        { "Retardo auto",   1677824466u, 2,          1.0f, "On" },
        { "Retardo manual", 1550347913u, continuous, 0.0f, host.number ("0.00") },
        { "Bypass",         0x62797073u, 2,          0.0f, "Off" },
    };

    const auto& params = host.instance->getParameters();
    ASSERT_EQ (params.size(), (int) std::size (rows));

    for (size_t i = 0; i < std::size (rows); ++i)
    {
        const auto& row = rows[i];
        auto& param = *params[(int) i];
        SCOPED_TRACE (row.name);

        EXPECT_EQ (param.getName (128), utf8 (row.name));
        EXPECT_EQ (param.getLabel(), "") << "no unit beside the value";
        auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (&param);
        ASSERT_NE (hosted, nullptr);
        EXPECT_EQ (hosted->getParameterID(), juce::String (row.vst3Id));

        // Choices and switches come in whole steps. The framework's integer
        // parameter does not call itself discrete, so its VST3 client gives the
        // pair no step count: a host sees it continuous, like the trim and the
        // manual delay, and only its texts come in whole numbers.
        EXPECT_EQ (param.getNumSteps(), row.steps);
        EXPECT_EQ (param.isDiscrete(), row.steps != continuous);

        // VST3 has no boolean flag: a host tells a switch only by its two steps.
        EXPECT_FALSE (param.isBoolean());

        EXPECT_TRUE (param.isAutomatable()) << "a host cannot write automation for it";

        EXPECT_FLOAT_EQ (param.getDefaultValue(), row.defaultValue);
        EXPECT_FLOAT_EQ (param.getValue(), row.defaultValue) << "a new instance starts at its default";
        EXPECT_EQ (param.getText (param.getDefaultValue(), 1024), row.defaultText);
        EXPECT_EQ (param.getCurrentValueAsText(), row.defaultText);
    }

    EXPECT_EQ (host.instance->getBypassParameter(), params.getLast());
}

//==============================================================================
namespace
{
    /** The host's text for values across each parameter's range. */
    void expectTextsAcrossTheRanges (const HostedParameters& host)
    {
        struct Row { const char* name; float value; juce::String text; };

        const auto after = utf8 ("DESPU\xc3\x89S");
        const auto number = [&] (const char* plain) { return host.number (plain); };

        const Row rows[] {
            { "Papel",    0.0f,  "ANTES" },     { "Papel",    0.4f,  "ANTES" },
            { "Papel",    0.6f,  after },       { "Papel",    1.0f,  after },

            { "Escuchar", 0.0f,  "PROCESADO" }, { "Escuchar", 0.24f, "PROCESADO" },
            { "Escuchar", 0.26f, "ORIGINAL" },  { "Escuchar", 0.5f,  "ORIGINAL" },
            { "Escuchar", 0.74f, "ORIGINAL" },  { "Escuchar", 0.76f, "DELTA" },
            { "Escuchar", 1.0f,  "DELTA" },

            { "Modo",     0.0f,  "CONTINUO" },  { "Modo",     0.4f,  "CONTINUO" },
            { "Modo",     0.6f,  "MEDIR" },     { "Modo",     1.0f,  "MEDIR" },

            { "Ventana",  0.0f,  "3 s" },       { "Ventana",  0.24f, "3 s" },
            { "Ventana",  0.26f, "10 s" },      { "Ventana",  0.5f,  "10 s" },
            { "Ventana",  0.74f, "10 s" },      { "Ventana",  0.76f, "30 s" },
            { "Ventana",  1.0f,  "30 s" },

            { "Congelar",     0.0f, "Off" },    { "Congelar",     0.49f, "Off" },
            { "Congelar",     0.5f, "On" },     { "Congelar",     1.0f,  "On" },
            { "Retardo auto", 0.0f, "Off" },    { "Retardo auto", 0.49f, "Off" },
            { "Retardo auto", 0.5f, "On" },     { "Retardo auto", 1.0f,  "On" },
            { "Bypass",       0.0f, "Off" },    { "Bypass",       1.0f,  "On" },

            // Ends, middle and a few values in between; the sign is the
            // typographic minus, never a hyphen, and zero is never signed.
            { "Ajuste", 0.0f,          number ("-12.0") },
            { "Ajuste", 1.0f,          number ("12.0") },
            { "Ajuste", 0.5f,          number ("0.0") },
            { "Ajuste", 10.5f / 24.0f, number ("-1.5") },
            { "Ajuste", 15.0f / 24.0f, number ("3.0") },
            { "Ajuste", 0.25f,         number ("-6.0") },
            { "Retardo manual", 0.0f,     number ("0.00") },
            { "Retardo manual", 1.0f,     number ("1000.00") },
            { "Retardo manual", 0.5f,     number ("500.00") },
            { "Retardo manual", 0.0123f,  number ("12.30") },
            { "Retardo manual", 0.01234f, number ("12.34") },
        };

        for (const auto& row : rows)
            EXPECT_EQ (host[row.name].getText (row.value, 1024), row.text) << row.name << " at " << row.value;

        for (int pair = 1; pair <= 8; ++pair)
            EXPECT_EQ (host["Pareja"].getText ((float) (pair - 1) / 7.0f, 1024), juce::String (pair));

        EXPECT_EQ (host["Pareja"].getText (0.5f / 7.0f - 0.01f, 1024), "1");
        EXPECT_EQ (host["Pareja"].getText (0.5f / 7.0f + 0.01f, 1024), "2");
        EXPECT_EQ (host["Pareja"].getText (6.5f / 7.0f + 0.01f, 1024), "8");
    }

    /** Every step of a stepped range shows its own number; a normalised value
        up to nearly half a step off shows the nearest step's number (values
        beyond the ends show the end's). Each step's text, typed back, gives
        the step. */
    void expectEveryStep (const HostedParameters& host, const SteppedRange& range, int stride)
    {
        auto& param = host[range.name];
        int failures = 0;

        for (int step = 0; step <= range.steps && failures < 10; step += (step < 300 || step >= range.steps - 300) ? 1 : stride)
        {
            const auto expected = host.number (range.plainText (step));
            const auto before = param.getText (range.normalised (step - 0.45), 1024);
            const auto exact = param.getText (range.normalised (step), 1024);
            const auto beyond = param.getText (range.normalised (step + 0.45), 1024);
            const auto typedBack = param.getValueForText (exact);

            const bool ok = before == expected && exact == expected && beyond == expected
                             && std::abs (typedBack - range.normalised (step)) < 0.25f / (float) range.steps;

            EXPECT_TRUE (ok) << range.name << " step " << step << " should show " << expected
                             << ", shows " << before << " / " << exact << " / " << beyond
                             << " a little below / at / a little above it; its text typed back gives "
                             << typedBack << " for " << range.normalised (step);
            failures += ok ? 0 : 1;
        }
    }

    /** The normalised value a host gets back for typed text. */
    void expectTypedValues (const HostedParameters& host)
    {
        struct Row { const char* name; juce::String typed; double value; };

        const auto trim = [] (double dB) { return (dB + 12.0) / 24.0; };
        const auto delay = [] (double ms) { return ms / 1000.0; };
        const auto withMinus = [] (const char* plain) { return juce::String (plain).replace ("-", minusSign); };

        const Row rows[] {
            { "Papel", "ANTES", 0.0 },              { "Papel", utf8 ("DESPU\xc3\x89S"), 1.0 },
            { "Escuchar", "PROCESADO", 0.0 },       { "Escuchar", "ORIGINAL", 0.5 },
            { "Escuchar", "DELTA", 1.0 },
            { "Modo", "CONTINUO", 0.0 },            { "Modo", "MEDIR", 1.0 },
            { "Ventana", "3 s", 0.0 },              { "Ventana", "10 s", 0.5 },
            { "Ventana", "30 s", 1.0 },
            { "Pareja", "1", 0.0 },                 { "Pareja", "4", 3.0 / 7.0 },
            { "Pareja", "8", 1.0 },                 { "Pareja", "12", 1.0 },
            { "Pareja", "0", 0.0 },
            { "Congelar", "On", 1.0 },              { "Congelar", "Off", 0.0 },
            { "Retardo auto", "On", 1.0 },          { "Retardo auto", "Off", 0.0 },
            { "Bypass", "On", 1.0 },                { "Bypass", "Off", 0.0 },

            // Both minus signs and both decimal separators, whatever the language.
            { "Ajuste", withMinus ("-1,5"), trim (-1.5) },
            { "Ajuste", withMinus ("-1.5"), trim (-1.5) },
            { "Ajuste", "-1,5", trim (-1.5) },
            { "Ajuste", "-1.5", trim (-1.5) },
            { "Ajuste", "2,5", trim (2.5) },
            { "Ajuste", withMinus ("-7,3 dB"), trim (-7.3) },
            { "Ajuste", "-1.5 dB", trim (-1.5) },
            { "Ajuste", " 3,0", trim (3.0) },
            { "Ajuste", withMinus ("-12,0"), 0.0 },
            { "Ajuste", "12", 1.0 },
            // 0.1 dB steps: typed values land on the nearest one.
            { "Ajuste", "1.23", trim (1.2) },
            { "Ajuste", "1,27", trim (1.3) },
            { "Ajuste", withMinus ("-0,04"), trim (0.0) },
            // Beyond the range: the nearest end.
            { "Ajuste", "99", 1.0 },
            { "Ajuste", withMinus ("-40"), 0.0 },
            { "Ajuste", "inf", 1.0 },
            // No number: 0 dB.
            { "Ajuste", "abc", trim (0.0) },
            { "Ajuste", "", trim (0.0) },
            { "Ajuste", "dB", trim (0.0) },
            { "Ajuste", "nan", trim (0.0) },

            { "Retardo manual", "2,5 ms", delay (2.5) },
            { "Retardo manual", "2.5ms", delay (2.5) },
            { "Retardo manual", "0,01", delay (0.01) },
            { "Retardo manual", "999,99", delay (999.99) },
            { "Retardo manual", "1000", 1.0 },
            // 0.01 ms steps.
            { "Retardo manual", "1.234", delay (1.23) },
            { "Retardo manual", "1,236", delay (1.24) },
            { "Retardo manual", "0.004", 0.0 },
            { "Retardo manual", "5000", 1.0 },
            { "Retardo manual", withMinus ("-3"), 0.0 },
            { "Retardo manual", "-3", 0.0 },
            { "Retardo manual", "abc", 0.0 },
            { "Retardo manual", "", 0.0 },
        };

        for (const auto& row : rows)
        {
            // A quarter of the finest step a host can tell apart for each parameter.
            const double tolerance = juce::String (row.name) == "Retardo manual" ? 0.25e-5 : 1.0e-5;
            EXPECT_NEAR (host[row.name].getValueForText (row.typed), row.value, tolerance)
                << row.name << ": \"" << row.typed << "\"";
        }
    }

    void expectTextsAndTypedValues (bool english)
    {
        HostedParameters host (english);
        ASSERT_TRUE (host.loaded()) << "the bundle did not load, or a parameter is missing";

        if (host.languageChosen)
        {
            EXPECT_EQ (host.english, english) << "the settings file chose the language";
        }

        expectTextsAcrossTheRanges (host);
        expectEveryStep (host, trimSteps, 1);
        expectEveryStep (host, delaySteps, 97);
        expectTypedValues (host);
    }
}

TEST (HostParameters, TextsAndTypedValuesInSpanish)
{
    expectTextsAndTypedValues (false);
}

TEST (HostParameters, TextsAndTypedValuesInEnglish)
{
    expectTextsAndTypedValues (true);
}
