#include "RuvoAudioProcessorEditor.h"

// Click actions and menus: stubs until the actions land.

void RuvoAudioProcessorEditor::setParameterValue (const juce::String&, float) {}

void RuvoAudioProcessorEditor::onRoleClicked (int)        {}
void RuvoAudioProcessorEditor::onPairClicked()            {}
void RuvoAudioProcessorEditor::onTipsClicked()            {}
void RuvoAudioProcessorEditor::onLanguageClicked()        {}
void RuvoAudioProcessorEditor::onListenClicked (int)      {}
void RuvoAudioProcessorEditor::onContinuousClicked()      {}
void RuvoAudioProcessorEditor::onMeasureClicked()         {}
void RuvoAudioProcessorEditor::onWindowClicked (int)      {}
void RuvoAudioProcessorEditor::onFreezeClicked()          {}
void RuvoAudioProcessorEditor::onDelayModeClicked (int)   {}
void RuvoAudioProcessorEditor::onResetClicked()           {}
void RuvoAudioProcessorEditor::onRenderClicked()          {}
void RuvoAudioProcessorEditor::onLogoClicked()            {}
void RuvoAudioProcessorEditor::onReadoutClicked()         {}

void RuvoAudioProcessorEditor::showPairMenu()             {}
void RuvoAudioProcessorEditor::showAbout()                {}
void RuvoAudioProcessorEditor::onPairChosen (int)         {}
void RuvoAudioProcessorEditor::onAboutItemChosen (int)    {}
