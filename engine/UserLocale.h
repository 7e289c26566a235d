#pragma once

#include <juce_core/juce_core.h>

/** The current user's locale, as far as the interface language needs it. */
struct UserLocale
{
    /** The ISO 639 language code of the user's locale, such as "es" or "en"
        (on macOS possibly with a region, such as "es-419"); empty when the
        platform names no language.

        macOS asks Core Foundation for the current locale's language code. Other
        systems follow the POSIX order of the environment: the first non-empty
        of LC_ALL, LC_MESSAGES and LANG; the language is the part before any
        territory, code set or modifier ("es_ES.UTF-8@euro" gives "es"), and the
        locales "C" and "POSIX" name no language.
    */
    static juce::String getLanguageCode();

    /** The language part of a POSIX locale name, empty for "C" and "POSIX". */
    static juce::String languageOfPosixLocale (const juce::String& localeName);
};
