/*
 * Scans the built VST3 bundle with JUCE's VST3 format and expects exactly one plug-in type, named
 * Ruvo.
 */
#include <juce_audio_processors/juce_audio_processors.h>
#include <gtest/gtest.h>

TEST (Bundle, Loads)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, RUVO_VST3_BUNDLE);
    ASSERT_EQ (types.size(), 1);
    EXPECT_EQ (types[0]->name, "Ruvo");
}
