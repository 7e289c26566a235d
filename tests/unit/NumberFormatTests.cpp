/*
 * Tests how displayed numbers are written and read back: formatNumber in English and Spanish,
 * numberFromText on typed input, and the texts of the trim and delay parameters. The language
 * comes from the process-wide languageCache. LanguageScope sets it for one block and puts the
 * earlier value back when the block ends, so each test fixes the language before it formats
 * anything. The expected strings use a decimal point in English, a comma in Spanish, and the
 * U+2212 minus sign rather than the ASCII hyphen.
 */
#include "NumberFormat.h"
#include "RuvoAudioProcessor.h"
#include "Settings.h"

#include <gtest/gtest.h>

#include <locale>

namespace
{
    // The UTF-8 form of U+2212, the minus sign the formatter writes, as the byte check further
    // down confirms.
    const juce::String minus { juce::CharPointer_UTF8 ("\xe2\x88\x92") };

    /** Pins the process-wide language for one test and gives back the one found. */
    class LanguageScope
    {
    public:
        // Stores 1 for English and 0 for Spanish, and keeps the old value so the destructor can
        // put it back; nested scopes therefore unwind in reverse order.
        explicit LanguageScope (bool english) : saved (languageCache.load())  { languageCache.store (english ? 1 : 0); }
        ~LanguageScope()                                                     { languageCache.store (saved); }

    private:
        int saved;
    };

    struct FormatCase
    {
        double value;
        int decimals;
        const char* english;   // ASCII '-' stands for U+2212 here, for readability
        const char* spanish;
    };

    // Turns every ASCII hyphen in a table entry into U+2212, so table strings must not hold a
    // hyphen for any other reason.
    juce::String withMinusSign (const char* text)
    {
        return juce::String (text).replace ("-", minus);
    }

    // Looks a parameter up by ID in the processor's state tree and records a test failure when the
    // ID is not found.
    juce::RangedAudioParameter& parameter (RuvoAudioProcessor& p, const juce::String& id)
    {
        auto* param = p.apvts.getParameter (id);
        EXPECT_NE (param, nullptr);
        return *param;
    }
}

TEST (FormatNumber, TableInBothLanguages)
{
    // Values just under half a unit lose their sign once rounded: -0.04 with one decimal shows as
    // 0.0, while -0.06 rounds to -0.1 and keeps it.
    const FormatCase cases[] = {
        { -0.04,  1, "0.0",    "0,0" },
        { -0.06,  1, "-0.1",   "-0,1" },
        { -0.0,   1, "0.0",    "0,0" },
        { 0.0,    2, "0.00",   "0,00" },
        { 2.0,    1, "2.0",    "2,0" },
        { -12.0,  1, "-12.0",  "-12,0" },
        { -48.0,  0, "-48",    "-48" },
        { -0.4,   0, "0",      "0" },
        { -0.6,   0, "-0.6",   "-0,6" },
        { 12.3,   2, "12.30",  "12,30" },
        { -0.004, 2, "0.00",   "0,00" },
        { -0.005, 2, "-0.01",  "-0,01" },   // just at half a unit: keeps its sign
        { 1000.0, 2, "1000.00", "1000,00" },
        { 48.0,   0, "48",     "48" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.value, 6) + " with " + juce::String (c.decimals) + " decimals");

        {
            // Each language gets its own block, so the first scope has restored the cache before
            // the second one sets it.
            const LanguageScope english (true);
            EXPECT_EQ (formatNumber (c.value, c.decimals), withMinusSign (c.english));
        }
        {
            const LanguageScope spanish (false);
            EXPECT_EQ (formatNumber (c.value, c.decimals), withMinusSign (c.spanish));
        }
    }
}

TEST (FormatNumber, SignsAndSeparatorsOverARange)
{
    for (const bool english : { true, false })
    {
        const LanguageScope language (english);

        for (int decimals = 0; decimals <= 2; ++decimals)
        {
            // Steps of 0.037 give uneven values across ±30, so many of them fall on different
            // rounding positions.
            for (double v = -30.0; v <= 30.0; v += 0.037)
            {
                const auto text = formatNumber (v, decimals);
                const auto utf8 = std::string (text.toRawUTF8());

                EXPECT_FALSE (text.startsWithChar ('+')) << utf8;
                EXPECT_FALSE (text.containsChar ('-')) << utf8;          // never the ASCII hyphen
                // A minus sign appears exactly when the value is negative and the shown text does
                // not read back as zero.
                EXPECT_EQ (text.startsWith (minus), v < 0.0 && numberFromText (text) != 0.0f) << utf8;

                if (text.startsWith (minus))
                {
                    EXPECT_EQ (utf8.substr (0, 3), "\xe2\x88\x92");
                }

                if (! english)
                {
                    EXPECT_FALSE (text.containsChar ('.')) << utf8;
                }

                if (decimals > 0)
                {
                    // The separator stands right before exactly `decimals` digits.
                    const auto separator = english ? '.' : ',';
                    // For example "12.30": length 5, separator at index 2, and 5 - 1 - 2 = 2
                    // decimals.
                    EXPECT_EQ (text.length() - 1 - text.lastIndexOfChar (separator), decimals) << utf8;
                }
            }
        }
    }
}

TEST (FormatNumber, FollowsTheLanguageAtEveryCall)
{
    const LanguageScope english (true);
    EXPECT_EQ (formatNumber (1.5, 1), "1.5");

    // Changing the cache directly shows that formatNumber reads it on each call; the scope still
    // puts back the original value at the end.
    languageCache.store (0);   // as the language switch does
    EXPECT_EQ (formatNumber (1.5, 1), "1,5");
}

TEST (FormatNumber, IgnoresTheHostsGlobalLocale)
{
    // A host may install a global C++ locale with another decimal point and
    // digit grouping; our numbers must not change.
    struct Grouping : std::numpunct<char>
    {
        char do_decimal_point() const override      { return '#'; }
        char do_thousands_sep() const override      { return '\''; }
        std::string do_grouping() const override    { return "\3"; }
    };

    // std::locale::global returns the locale it replaces, and the new locale owns the facet. No
    // check before the restore returns early, so the restore always runs.
    const auto previous = std::locale::global (std::locale (std::locale::classic(), new Grouping));
    const LanguageScope english (true);

    EXPECT_EQ (formatNumber (1234.5, 1), "1234.5");
    EXPECT_EQ (formatNumber (-98765.0, 0), minus + "98765");

    std::locale::global (previous);
}

TEST (NumberFromText, AcceptsBothSeparatorsAndBothMinusSigns)
{
    // Trailing units are ignored, text in front of the number gives 0, and text that spells NaN
    // also reads as 0.
    const struct { juce::String text; float expected; } cases[] = {
        { minus + "1,5",    -1.5f },
        { "-1.5",           -1.5f },
        { "2,5 ms",          2.5f },
        { "  12.30",        12.3f },
        { minus + "12.0 dB", -12.0f },
        { "dB 3",            0.0f },
        { "",                0.0f },
        { "nan",             0.0f },   // never a NaN
        { minus + "nan",     0.0f },
    };

    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (numberFromText (c.text), c.expected) << c.text;
}

TEST (NumberFromText, ReadsBackEveryFormattedNumber)
{
    for (const bool english : { true, false })
    {
        const LanguageScope language (english);

        for (int decimals = 1; decimals <= 2; ++decimals)
        {
            const double unit = decimals == 1 ? 0.1 : 0.01;

            for (int i = -1200; i <= 1200; i += 7)
            {
                // The tolerance allows for numberFromText returning a float.
                const double shown = i * unit;
                const auto text = formatNumber (shown, decimals);
                EXPECT_NEAR (numberFromText (text), shown, 1e-4) << text;
            }
        }
    }
}

TEST (ParameterTexts, TrimAndDelayUseTheNumberFormat)
{
    RuvoAudioProcessor p;
    auto& trim = parameter (p, kTrimId);
    auto& delay = parameter (p, kDelayMsId);

    EXPECT_EQ (trim.getLabel(), "");
    EXPECT_EQ (delay.getLabel(), "");

    {
        const LanguageScope english (true);
        // The trim range runs from -12 to 12 dB, so normalised 0 gives -12.
        EXPECT_EQ (trim.getText (0.0f, 1024), minus + "12.0");
        EXPECT_EQ (trim.getText (trim.convertTo0to1 (-1.5f), 1024), minus + "1.5");
        EXPECT_EQ (trim.getText (trim.convertTo0to1 (3.0f), 1024), "3.0");
        // Normalised 0.5 is 0 dB, and it still prints three characters even though only 2 were
        // requested.
        EXPECT_EQ (trim.getText (0.5f, 2), "0.0");   // never shortened, never signed
        EXPECT_EQ (delay.getText (delay.convertTo0to1 (12.3f), 1024), "12.30");
        EXPECT_EQ (delay.getText (0.0f, 1024), "0.00");
    }
    {
        const LanguageScope spanish (false);
        EXPECT_EQ (trim.getText (0.0f, 1024), minus + "12,0");
        EXPECT_EQ (trim.getText (trim.convertTo0to1 (-1.5f), 1024), minus + "1,5");
        EXPECT_EQ (delay.getText (delay.convertTo0to1 (12.3f), 1024), "12,30");
        EXPECT_EQ (delay.getText (0.0f, 1024), "0,00");
    }
}

TEST (ParameterTexts, TypedTextBecomesAValueInRange)
{
    RuvoAudioProcessor p;
    auto& trim = parameter (p, kTrimId);
    auto& delay = parameter (p, kDelayMsId);

    // Both lambdas turn typed text into a normalised value and then back into the parameter's own
    // units.
    const auto trimValue  = [&] (const juce::String& t) { return trim.convertFrom0to1 (trim.getValueForText (t)); };
    const auto delayValue = [&] (const juce::String& t) { return delay.convertFrom0to1 (delay.getValueForText (t)); };

    EXPECT_NEAR (trimValue (minus + "1,5"), -1.5f, 1e-5f);
    EXPECT_NEAR (trimValue ("-1.5 dB"), -1.5f, 1e-5f);
    EXPECT_NEAR (trimValue ("1.04"), 1.0f, 1e-5f);        // snaps to the 0.1 step
    EXPECT_NEAR (trimValue ("-40"), -12.0f, 1e-5f);       // ends at the nearest limit
    EXPECT_NEAR (trimValue ("inf"), 12.0f, 1e-5f);
    EXPECT_NEAR (trimValue ("abc"), 0.0f, 1e-5f);
    EXPECT_NEAR (trimValue ("nan"), 0.0f, 1e-5f);

    EXPECT_NEAR (delayValue ("2,5 ms"), 2.5f, 1e-4f);
    // The expected value is 12.35, not the typed 12.345.
    EXPECT_NEAR (delayValue ("12,345"), 12.35f, 1e-3f);
    // The delay tops out at 1000 ms, and a negative entry ends at 0.
    EXPECT_NEAR (delayValue ("5000"), 1000.0f, 1e-3f);
    EXPECT_NEAR (delayValue (minus + "3"), 0.0f, 1e-5f);

    // Checks the normalised value itself, which must never be NaN for any text that spells NaN.
    for (const auto* text : { "nan", "-nan", "NaN dB" })
        EXPECT_FALSE (std::isnan (trim.getValueForText (text))) << text;
}

TEST (ParameterTexts, OtherParametersKeepTheFrameworkTexts)
{
    // Spanish is set, yet these parameters keep the framework texts, which have no decimal
    // separator to localise.
    const LanguageScope spanish (false);
    RuvoAudioProcessor p;

    EXPECT_EQ (parameter (p, kWindowId).getText (0.5f, 1024), "10 s");
    EXPECT_EQ (parameter (p, kPairId).getText (0.0f, 1024), "1");
    EXPECT_EQ (parameter (p, kListenId).getText (1.0f, 1024), "DELTA");
}
