#pragma once

// Loads the built Ruvo.vst3 through JUCE's VST3 hosting, as a host does, and
// offers the few things the hosting tests need: parameters by name and blocks.

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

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

    inline void prepareStereo (juce::AudioPluginInstance& p, double rate = 48000.0, int block = 512)
    {
        p.enableAllBuses();
        p.setPlayConfigDetails (2, 2, rate, block);
        p.prepareToPlay (rate, block);
    }
}
