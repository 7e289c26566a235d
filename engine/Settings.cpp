/*
 * Opens the per-user settings file and answers two questions from it, the interface language and
 * whether tips are shown; each is read from disk on first use, then kept in a process-wide atomic
 * so later calls need no file access.
 */
#include "Settings.h"

#include "UserLocale.h"

std::atomic<int> languageCache { -1 };
std::atomic<int> tipsEnabledCache { -1 };

std::unique_ptr<juce::PropertiesFile> openSettings()
{
    juce::PropertiesFile::Options options;
    options.applicationName          = "Ruvo";
    options.filenameSuffix           = ".settings";
    options.folderName               = "Vuzodireziro";
    options.osxLibrarySubFolder      = "Application Support";
    options.commonToAllUsers         = false;
    options.ignoreCaseOfKeyNames     = false;
    options.doNotSave                = false;
    options.millisecondsBeforeSaving = -1;   // changes reach the disk only by an explicit save or on destruction
    options.storageFormat            = juce::PropertiesFile::storeAsXML;
    options.processLock              = nullptr;

    return std::make_unique<juce::PropertiesFile> (options);
}

bool isEnglish()
{
    if (const auto cached = languageCache.load(); cached >= 0)
        return cached == 1;

    // The locale only picks the default for an absent key: a stored value, even one other than 0
    // or 1, overrides it.
    const auto fallback = UserLocale::getLanguageCode().startsWithIgnoreCase ("es") ? 0 : 1;
    const auto value = openSettings()->getIntValue ("lang", fallback);

    // A negative value leaves the cache unloaded: the file is asked again next time.
    languageCache.exchange (value);
    return value == 1;
}

bool tipsEnabled()
{
    if (tipsEnabledCache.load() < 0)
        tipsEnabledCache.exchange (openSettings()->getIntValue ("tips", 1) != 0 ? 1 : 0);

    return tipsEnabledCache.load() == 1;
}
