#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <atomic>
#include <memory>

/** Opens the per-user settings file shared by every instance of the plug-in in
    every host ("Ruvo.settings" in the folder "Vuzodireziro", XML, never saved
    by a timer). Keys: "lang" (1 English, 0 Spanish) and "tips" (1 shown, 0
    hidden).

    Open it for one read or one write and destroy it right after: no settings
    object outlives the operation that opened it. A missing, unreadable or
    garbled file gives an empty object, so every key reads as its default.
    Never returns null.
*/
std::unique_ptr<juce::PropertiesFile> openSettings();

/** True when the interface language is English, false for Spanish.

    The first call in the process reads "lang" from the settings file; when the
    key is absent, a user whose locale language starts with "es" gets Spanish
    and every other user English. Only the value 1 means English. From then on
    languageCache answers. Any thread; takes no lock.
*/
bool isEnglish();

/** True when tips are shown. The first call in the process (while
    tipsEnabledCache is negative) reads "tips" from the settings file, default
    shown; any value other than 0 means shown. From then on tipsEnabledCache
    answers. Message thread.
*/
bool tipsEnabled();

/** The process-wide language choice: negative until loaded, otherwise the value
    of "lang" as read or as last set by the language switch (store the new value
    here before writing the file). Only 1 means English. */
extern std::atomic<int> languageCache;

/** The process-wide tips switch: negative until loaded, 1 tips shown, 0 hidden. */
extern std::atomic<int> tipsEnabledCache;
