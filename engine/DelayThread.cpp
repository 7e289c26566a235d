#include "RuvoAudioProcessor.h"

RuvoAudioProcessor::DelayThread::DelayThread (RuvoAudioProcessor& ownerIn)
    : juce::Thread ("RuvoDelay"), owner (ownerIn)
{
}

RuvoAudioProcessor::DelayThread::~DelayThread() = default;

void RuvoAudioProcessor::DelayThread::run()
{
    while (! threadShouldExit())
        wait (2000);
}
