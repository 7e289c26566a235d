#include "RuvoAudioProcessorEditor.h"

RuvoAudioProcessorEditor::Body::Body (RuvoAudioProcessorEditor& ownerIn)
    : owner (ownerIn)
{
}

RuvoAudioProcessorEditor::Body::~Body() = default;

void RuvoAudioProcessorEditor::Body::paint (juce::Graphics& g)
{
    owner.drawBody (g);
}

void RuvoAudioProcessorEditor::drawBody (juce::Graphics& g)
{
    g.fillAll (kBg);
}
