/*
 * Tests the settings store and the language and tips lookups built on it. The fixture gives each
 * test a new temporary HOME and an en_US LANG, and empties the two atomic caches, where -1 means
 * not loaded. It restores all of these afterwards. Tests open the store through openSettings or
 * write raw XML properties files with writeSettings, then check isEnglish and tipsEnabled against
 * the file and the LANG and LC_* variables. Any loop that changes the file or locale between cases
 * must call unloadCaches first, because a loaded cache answers without reading either again.
 */
#include "Settings.h"
#include "UserLocale.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

namespace
{
    /** Gives one test its own empty home folder and locale, and unloaded caches;
        puts everything back afterwards. */
    class SettingsTest : public ::testing::Test
    {
    protected:
        // The three locale variables and HOME are recorded before anything changes them, so
        // TearDown can put each one back exactly as it was.
        void SetUp() override
        {
            for (const auto* name : { "HOME", "LC_ALL", "LC_MESSAGES", "LANG" })
                saved.push_back ({ name, readEnvironment (name) });

            // createTempFile only picks an unused name, and createDirectory then makes it a
            // folder, so every test starts with no settings file at all.
            home = juce::File::createTempFile ("home");
            ASSERT_TRUE (home.createDirectory());
            ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);

            setLocale ("en_US.UTF-8");
            // exchange stores -1, marking the cache as not loaded, and returns the value the
            // process had; that value is restored in TearDown.
            savedLanguage = languageCache.exchange (-1);
            savedTips = tipsEnabledCache.exchange (-1);
        }

        // The caches are restored first, then each variable: those that were set get their old
        // text back, and those that were absent are removed again rather than left set.
        void TearDown() override
        {
            languageCache.store (savedLanguage);
            tipsEnabledCache.store (savedTips);

            for (const auto& [name, value] : saved)
            {
                if (value.has_value())
                    ::setenv (name.c_str(), value->c_str(), 1);
                else
                    ::unsetenv (name.c_str());
            }

            home.deleteRecursively();
        }

        // Returns nullopt for an unset variable, so that unset and set-but-empty stay distinct
        // when they are restored.
        static std::optional<std::string> readEnvironment (const char* name)
        {
            if (const auto* value = std::getenv (name))
                return std::string (value);

            return std::nullopt;
        }

        /** Sets LANG and clears the variables that would take precedence over it. */
        static void setLocale (const char* lang)
        {
            ::unsetenv ("LC_ALL");
            ::unsetenv ("LC_MESSAGES");
            ::setenv ("LANG", lang, 1);
        }

        // The path the tests expect the store to use under HOME.
        // FileLivesInTheMakersFolderUnderHome checks that openSettings agrees with it.
        juce::File settingsFile() const
        {
            return home.getChildFile ("Vuzodireziro").getChildFile ("Ruvo.settings");
        }

        /** Writes a settings file in the framework's XML properties format. */
        void writeSettings (std::initializer_list<std::pair<const char*, const char*>> keys) const
        {
            // Each pair becomes a VALUE child with name and val attributes under a PROPERTIES
            // root, which is the layout WrittenKeysArePlainXmlIntegers finds in a saved file.
            juce::XmlElement root ("PROPERTIES");

            for (const auto& [name, value] : keys)
            {
                auto* e = root.createNewChildElement ("VALUE");
                e->setAttribute ("name", name);
                e->setAttribute ("val", value);
            }

            // The parent folder is created first so the write has somewhere to go. An ASSERT in
            // this void helper ends only the helper, but the failure is still recorded against the
            // test.
            ASSERT_TRUE (settingsFile().getParentDirectory().createDirectory());
            ASSERT_TRUE (root.writeTo (settingsFile()));
        }

        // Puts both caches back to -1, so the next isEnglish or tipsEnabled reads the file and the
        // locale again.
        static void unloadCaches()
        {
            languageCache.store (-1);
            tipsEnabledCache.store (-1);
        }

        juce::File home;

    private:
        // One entry per variable: its name, and its previous text or nullopt when it was unset.
        std::vector<std::pair<std::string, std::optional<std::string>>> saved;
        int savedLanguage = -1, savedTips = -1;
    };
}

// A fresh HOME holds no settings, so the opened store has no keys, yet it already names its file.
TEST_F (SettingsTest, FileLivesInTheMakersFolderUnderHome)
{
    const auto settings = openSettings();
    ASSERT_NE (settings, nullptr);
    EXPECT_EQ (settings->getFile(), settingsFile());
    EXPECT_TRUE (settings->getAllProperties().getAllKeys().isEmpty());
}

// The inner block destroys the store before the file is parsed. Integers are expected as decimal
// text, for example 1 as "1".
TEST_F (SettingsTest, WrittenKeysArePlainXmlIntegers)
{
    {
        const auto settings = openSettings();
        settings->setValue ("lang", juce::var (1));
        settings->setValue ("tips", juce::var (0));
        EXPECT_TRUE (settings->saveIfNeeded());
    }

    const auto xml = juce::parseXML (settingsFile());
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("PROPERTIES"));

    std::map<juce::String, juce::String> values;
    for (auto* e : xml->getChildWithTagNameIterator ("VALUE"))
        values[e->getStringAttribute ("name")] = e->getStringAttribute ("val");

    EXPECT_EQ (values["lang"], "1");
    EXPECT_EQ (values["tips"], "0");
}

// setValue alone must not create the file. Resetting the pointer destroys the store, and a new
// store must then read 0 rather than the fallback 7.
TEST_F (SettingsTest, ChangesReachTheDiskOnlyWhenSavedOrDestroyed)
{
    auto settings = openSettings();
    settings->setValue ("lang", juce::var (0));
    EXPECT_FALSE (settingsFile().exists());

    settings.reset();
    EXPECT_EQ (openSettings()->getIntValue ("lang", 7), 0);
}

TEST_F (SettingsTest, LanguageDefaultFollowsTheLocale)
{
    // Only Spanish locales read as not English, in any letter case and with a region, codeset or
    // modifier. Other languages, C, POSIX and the empty locale give English, and the cache then
    // holds 1 for English and 0 otherwise.
    const struct { const char* locale; bool english; } cases[] = {
        { "es", false }, { "ES", false }, { "es-419", false }, { "es_AR.UTF-8", false }, { "es_ES@euro", false },
        { "en", true }, { "en_GB.UTF-8", true }, { "pt", true }, { "pt_BR", true }, { "ca", true }, { "gl", true },
        { "C", true }, { "POSIX", true }, { "C.UTF-8", true }, { "", true },
    };

    for (const auto& c : cases)
    {
        unloadCaches();
        setLocale (c.locale);
        EXPECT_EQ (isEnglish(), c.english) << "LANG=" << c.locale;
        EXPECT_EQ (languageCache.load(), c.english ? 1 : 0);
    }

    EXPECT_FALSE (settingsFile().exists());   // reading writes nothing
}

TEST_F (SettingsTest, LocaleVariablesFollowPosixPrecedence)
{
    // LC_ALL beats LC_MESSAGES, which beats LANG, and an empty value counts as unset. In the third
    // row LC_ALL is empty, so es_MX from LC_MESSAGES decides and the result is not English. With
    // all three unset the result is English.
    const struct { const char* all; const char* messages; const char* lang; bool english; } cases[] = {
        { "en_US.UTF-8", "es_ES.UTF-8", "es_ES.UTF-8", true },
        { "es_ES.UTF-8", "en_US.UTF-8", "en_US.UTF-8", false },
        { "",            "es_MX.UTF-8", "en_US.UTF-8", false },
        { "",            "",            "es_CL",       false },
        { nullptr,       nullptr,       nullptr,       true },
    };

    for (const auto& c : cases)
    {
        unloadCaches();

        // A nullptr unsets the variable instead of setting it empty, so both the absent and the
        // empty case are covered.
        for (const auto& [name, value] : { std::pair { "LC_ALL", c.all }, std::pair { "LC_MESSAGES", c.messages }, std::pair { "LANG", c.lang } })
        {
            if (value != nullptr)
                ::setenv (name, value, 1);
            else
                ::unsetenv (name);
        }

        EXPECT_EQ (isEnglish(), c.english) << (c.all ? c.all : "-") << " " << (c.messages ? c.messages : "-") << " " << (c.lang ? c.lang : "-");
    }
}

// The region after '_', the codeset after '.' and the modifier after '@' are cut off, but a
// hyphenated tag such as "es-419" is kept whole. C, C.UTF-8 and POSIX name no language.
TEST (UserLocale, LanguageOfPosixLocaleNames)
{
    EXPECT_EQ (UserLocale::languageOfPosixLocale ("es_ES.UTF-8"), "es");
    EXPECT_EQ (UserLocale::languageOfPosixLocale ("de_DE@euro"), "de");
    EXPECT_EQ (UserLocale::languageOfPosixLocale ("fr.ISO-8859-1"), "fr");
    EXPECT_EQ (UserLocale::languageOfPosixLocale ("es-419"), "es-419");
    EXPECT_EQ (UserLocale::languageOfPosixLocale ("C"), "");
    EXPECT_EQ (UserLocale::languageOfPosixLocale ("C.UTF-8"), "");
    EXPECT_EQ (UserLocale::languageOfPosixLocale ("POSIX"), "");
}

TEST_F (SettingsTest, LangKeyOverridesTheLocale)
{
    // lang value, locale, expected English
    const struct { const char* lang; const char* locale; bool english; } cases[] = {
        { "1",     "es_ES.UTF-8", true },
        { "0",     "en_US.UTF-8", false },
        { "2",     "en_US.UTF-8", false },   // only 1 means English
        { "2",     "es_ES.UTF-8", false },
        { "1",     "pt_PT.UTF-8", true },
        { "0",     "pt_PT.UTF-8", false },
        { nullptr, "es_ES.UTF-8", false },
        { nullptr, "es-419",      false },
        { nullptr, "ES",          false },
        { nullptr, "en",          true },
        { nullptr, "pt",          true },
    };

    // Each case deletes the file and empties the caches, so neither the previous file nor the
    // previous answer carries over. With no lang key, the locale decides.
    for (const auto& c : cases)
    {
        unloadCaches();
        setLocale (c.locale);
        settingsFile().deleteFile();

        if (c.lang != nullptr)
            writeSettings ({ { "lang", c.lang } });

        EXPECT_EQ (isEnglish(), c.english) << "lang=" << (c.lang ? c.lang : "absent") << " LANG=" << c.locale;
    }
}

// "LANG" and "TIPS" match neither lang nor tips, so the Spanish locale and the default of showing
// tips apply.
TEST_F (SettingsTest, KeyNamesAreCaseSensitive)
{
    setLocale ("es_ES.UTF-8");
    writeSettings ({ { "LANG", "1" }, { "TIPS", "0" } });

    EXPECT_FALSE (isEnglish());
    EXPECT_TRUE (tipsEnabled());
}

// An unparsable file, a file with another root, or a folder at the file's path all fall back to
// the defaults: the language comes from the locale and tips are shown.
TEST_F (SettingsTest, UnreadableOrGarbledFilesReadAsDefaults)
{
    const auto garbled = [this] (const std::string& bytes)
    {
        settingsFile().getParentDirectory().createDirectory();
        settingsFile().replaceWithData (bytes.data(), bytes.size());
    };

    const auto check = [this] (const char* what)
    {
        for (const auto* locale : { "es_ES.UTF-8", "en_US.UTF-8" })
        {
            unloadCaches();
            setLocale (locale);
            EXPECT_EQ (isEnglish(), juce::String (locale).startsWith ("en")) << what << " " << locale;
            EXPECT_TRUE (tipsEnabled()) << what;
        }
    };

    // The embedded NUL is added as a separate one-character string, because a string literal
    // passed to std::string would end at it.
    garbled (std::string ("\x01\xff garbage <PROPERTIES><VALUE name=\"lang\" val=\"1\"") + std::string (1, '\0') + "\x7f");
    check ("garbled bytes");

    // The root element is never closed.
    garbled ("<PROPERTIES><VALUE name=\"lang\" val=\"1\"/><VALUE name=\"tips\" val=\"0\"/>");
    check ("truncated XML");

    garbled ("<OTHER><VALUE name=\"lang\" val=\"1\"/><VALUE name=\"tips\" val=\"0\"/></OTHER>");
    check ("another root element");

    // A folder where the file should be cannot be read at all.
    settingsFile().deleteFile();
    // A directory stands where the file should be, so the path exists but cannot be read as a
    // file.
    ASSERT_TRUE (settingsFile().createDirectory());
    check ("a folder in its place");
    settingsFile().deleteRecursively();
}

// The value is read as an integer and only 0 hides tips. "abc" parses as 0 and hides them, while 5
// and -1 show them.
TEST_F (SettingsTest, TipsDefaultToShown)
{
    const struct { const char* tips; bool shown; } cases[] = {
        { nullptr, true }, { "0", false }, { "1", true }, { "5", true }, { "-1", true }, { "abc", false },
    };

    for (const auto& c : cases)
    {
        unloadCaches();
        settingsFile().deleteFile();

        if (c.tips != nullptr)
            writeSettings ({ { "tips", c.tips } });

        EXPECT_EQ (tipsEnabled(), c.shown) << (c.tips ? c.tips : "absent");
        EXPECT_EQ (tipsEnabledCache.load(), c.shown ? 1 : 0);
    }
}

// Once loaded, the caches answer without consulting the file or the locale again; only storing
// into a cache changes what is returned.
TEST_F (SettingsTest, CachesHoldAfterTheFileChanges)
{
    writeSettings ({ { "lang", "1" }, { "tips", "0" } });
    EXPECT_TRUE (isEnglish());
    EXPECT_FALSE (tipsEnabled());

    writeSettings ({ { "lang", "0" }, { "tips", "1" } });
    setLocale ("es_ES.UTF-8");
    EXPECT_TRUE (isEnglish());
    EXPECT_FALSE (tipsEnabled());

    settingsFile().deleteFile();
    EXPECT_TRUE (isEnglish());

    // The language switch sets the cache first, and everything follows at once.
    languageCache.store (0);
    EXPECT_FALSE (isEnglish());
}

// A negative lang value gives not English, but it leaves the cache negative, that is, not loaded.
// The next call therefore reads the file again and picks up the 1.
TEST_F (SettingsTest, NegativeLangIsReadAgainNextTime)
{
    setLocale ("en_US.UTF-8");
    writeSettings ({ { "lang", "-1" } });

    EXPECT_FALSE (isEnglish());
    EXPECT_LT (languageCache.load(), 0);

    writeSettings ({ { "lang", "1" } });
    EXPECT_TRUE (isEnglish());
    EXPECT_EQ (languageCache.load(), 1);
}
