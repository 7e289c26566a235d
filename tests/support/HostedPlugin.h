#pragma once

// Loads the built Ruvo.vst3 through JUCE's VST3 hosting, as a host does, and
// offers the few things the hosting tests need: parameters by name and blocks.

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

#if JUCE_LINUX
 #include <dlfcn.h>
#endif

namespace ruvo::test
{
    inline const juce::PluginDescription& ruvoDescription()
    {
        static const auto description = []
        {
            juce::OwnedArray<juce::PluginDescription> types;
            juce::VST3PluginFormat().findAllTypesForFile (types, RUVO_VST3_BUNDLE);
            return types.isEmpty() ? juce::PluginDescription() : *types.getFirst();
        }();

        return description;
    }

    inline std::unique_ptr<juce::AudioPluginInstance> loadRuvo (double rate = 48000.0, int block = 512)
    {
        juce::AudioPluginFormatManager formats;
        formats.addFormat (new juce::VST3PluginFormat());
        juce::String error;
        return formats.createPluginInstance (ruvoDescription(), rate, block, error);
    }

    inline juce::AudioProcessorParameter* parameterNamed (juce::AudioPluginInstance& p, const juce::String& name)
    {
        for (auto* param : p.getParameters())
            if (param->getName (64) == name)
                return param;

        return nullptr;
    }

    inline void pump (int ms = 50)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
    }

    /** Sets a parameter by its host name and delivers it with one silent block. */
    inline void setAndDeliver (juce::AudioPluginInstance& p, const juce::String& name, float normalised, int block = 512)
    {
        if (auto* param = parameterNamed (p, name))
            param->setValueNotifyingHost (normalised);

        juce::AudioBuffer<float> silence (p.getTotalNumOutputChannels(), block);
        silence.clear();
        juce::MidiBuffer midi;
        p.processBlock (silence, midi);
        pump();
    }

    /** True once this process has loaded the plug-in's module. */
    inline bool isRuvoModuleLoaded()
    {
       #if JUCE_LINUX
        const auto path = juce::File (RUVO_VST3_BUNDLE).getChildFile ("Contents/x86_64-linux/Ruvo.so");

        if (auto* handle = ::dlopen (path.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_NOLOAD))
        {
            ::dlclose (handle);
            return true;
        }

        return false;
       #else
        return true;
       #endif
    }

    /** The plug-in's settings file, opened with the plug-in's own options. */
    inline std::unique_ptr<juce::PropertiesFile> ruvoSettingsFile()
    {
        juce::PropertiesFile::Options options;
        options.applicationName = "Ruvo";
        options.filenameSuffix = ".settings";
        options.folderName = "Vuzodireziro";
        options.osxLibrarySubFolder = "Application Support";
        options.millisecondsBeforeSaving = -1;
        options.storageFormat = juce::PropertiesFile::storeAsXML;
        return std::make_unique<juce::PropertiesFile> (options);
    }

    /** The plug-in reads its interface language once per process, the first time
        it needs it. When no test of this process has loaded the module yet, this
        writes the wanted language into the settings file, so that the file decides,
        and returns true. Otherwise it changes nothing and returns false: the process
        keeps the language it already has (an editor test may even have switched it). */
    inline bool chooseLanguageIfFirstToLoad (bool english)
    {
        if (isRuvoModuleLoaded())
            return false;

        auto settings = ruvoSettingsFile();
        settings->setValue ("lang", juce::var (english ? 1 : 0));
        return settings->saveIfNeeded();
    }

    /** Sets a stereo layout and prepares the instance as a host does, also again
        at another rate or block size. The rate and block size go only through
        prepareToPlay: the framework's hosting skips the plug-in's set-up when
        an active instance is prepared with the rate and block size it already
        holds, and would then hand it blocks larger than it was set up for. */
    inline void prepareStereo (juce::AudioPluginInstance& p, double rate = 48000.0, int block = 512)
    {
        p.enableAllBuses();
        p.setPlayConfigDetails (2, 2, p.getSampleRate(), p.getBlockSize());
        p.prepareToPlay (rate, block);
    }
}
