/*
 * Finds the user's language code: on macOS from the current locale, elsewhere from the first
 * non-empty of LC_ALL, LC_MESSAGES and LANG, cut before its territory, codeset or modifier.
 */
#include "UserLocale.h"

#if JUCE_MAC
 #include <CoreFoundation/CoreFoundation.h>
#endif

#include <cstdlib>

juce::String UserLocale::languageOfPosixLocale (const juce::String& localeName)
{
    const auto language = localeName.trim().initialSectionNotContaining ("_.@");

    // These locales name no language, so they give an empty code; "C.UTF-8" cuts to "C" and lands
    // here.
    if (language == "C" || language == "POSIX")
        return {};

    return language;
}

juce::String UserLocale::getLanguageCode()
{
   #if JUCE_MAC
    juce::String code;

    if (auto locale = CFLocaleCopyCurrent())
    {
        if (auto value = static_cast<CFStringRef> (CFLocaleGetValue (locale, kCFLocaleLanguageCode)))
            code = juce::String::fromCFString (value);

        CFRelease (locale);
    }

    return code;
   #else
    for (const auto* name : { "LC_ALL", "LC_MESSAGES", "LANG" })
        if (const auto* value = std::getenv (name); value != nullptr && *value != 0)
            return languageOfPosixLocale (juce::String::fromUTF8 (value));

    return {};
   #endif
}
