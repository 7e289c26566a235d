#include "RuvoAudioProcessor.h"

void RuvoAudioProcessor::DelayAnalysis::prepare (double fs)
{
    juce::ignoreUnused (fs);
}
