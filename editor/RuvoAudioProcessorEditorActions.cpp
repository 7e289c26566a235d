#include "RuvoAudioProcessorEditor.h"

#include "Settings.h"

namespace
{
    juce::String pick (const char* spanish, const char* english)
    {
        return juce::String (juce::CharPointer_UTF8 (isEnglish() ? english : spanish));
    }

    float rawValue (const RuvoAudioProcessor& processor, const juce::String& parameterID)
    {
        if (auto* value = processor.apvts.getRawParameterValue (parameterID))
            return value->load();

        return 0.0f;
    }

    // Writes one integer key of the settings file and saves it at once.
    void writeSetting (const char* key, int value)
    {
        auto settings = openSettings();
        settings->setValue (key, value);
        settings->saveIfNeeded();
    }
}

//==============================================================================
// Every change the editor makes to a parameter is one complete host gesture.
void RuvoAudioProcessorEditor::setParameterValue (const juce::String& parameterID, float value)
{
    auto* parameter = processorRef.apvts.getParameter (parameterID);

    if (parameter == nullptr)
        return;

    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    parameter->endChangeGesture();
}

//==============================================================================
void RuvoAudioProcessorEditor::onRoleClicked (int index)
{
    setParameterValue (kRoleId, (float) index);
    refresh();
}

void RuvoAudioProcessorEditor::onPairClicked()
{
    showPairMenu();
}

void RuvoAudioProcessorEditor::onTipsClicked()
{
    const int v = tipsEnabled() ? 0 : 1;
    tipsEnabledCache.store (v);
    writeSetting ("tips", v);
    refresh();
}

void RuvoAudioProcessorEditor::onLanguageClicked()
{
    // The cache first, so every text of the process follows at once,
    // whether or not the file can be written.
    const int v = isEnglish() ? 0 : 1;
    languageCache.store (v);
    writeSetting ("lang", v);
    refresh();
}

void RuvoAudioProcessorEditor::onListenClicked (int index)
{
    setParameterValue (kListenId, (float) index);
    refresh();
}

void RuvoAudioProcessorEditor::onContinuousClicked()
{
    // The processor itself ends a running measurement when the mode leaves MEASURE.
    setParameterValue (kModeId, 0.0f);
    refresh();
}

void RuvoAudioProcessorEditor::onMeasureClicked()
{
    auto& p = processorRef;

    if (p.measuring.load())
    {
        // STOP: hold what was measured. The audio thread fixes the compensation
        // from the two measured values when it takes the request.
        setParameterValue (kFreezeId, 1.0f);

        if (p.measuring.exchange (false))
        {
            p.frozen.store (true);
            p.stopMeasureRequest.store (true);
        }

        return;
    }

    // MEASURE: a fresh measurement; the button turns to STOP at the next tick.
    setParameterValue (kModeId, 1.0f);
    refresh();
    setParameterValue (kFreezeId, 0.0f);
    p.resetMeasureRequest.store (true);
    p.measuring.store (true);
}

void RuvoAudioProcessorEditor::onWindowClicked (int index)
{
    setParameterValue (kWindowId, (float) index);
    refresh();
}

void RuvoAudioProcessorEditor::onFreezeClicked()
{
    setParameterValue (kFreezeId, rawValue (processorRef, kFreezeId) > 0.5f ? 0.0f : 1.0f);
    refresh();
}

void RuvoAudioProcessorEditor::onDelayModeClicked (int index)
{
    setParameterValue (kDelayAutoId, index == 0 ? 1.0f : 0.0f);
    refresh();
}

void RuvoAudioProcessorEditor::onResetClicked()
{
    processorRef.resetAllRequest.store (true);
}

void RuvoAudioProcessorEditor::onRenderClicked()
{
    processorRef.setRenderCompensated (! processorRef.getRenderCompensated());
    refresh();
}

void RuvoAudioProcessorEditor::onLogoClicked()
{
    showAbout();
}

void RuvoAudioProcessorEditor::onReadoutClicked()
{
    // The request first: the BEFORE restarts its maximum at its next block,
    // and until then the readout shows no value.
    processorRef.beforePeakResetRequest.store (true);
    processorRef.beforeTruePeakDb.store (-100.0f);
}

//==============================================================================
juce::PopupMenu RuvoAudioProcessorEditor::buildPairMenu()
{
    juce::PopupMenu menu;
    menu.setLookAndFeel (&lookAndFeel);

    const int current = juce::roundToInt (rawValue (processorRef, kPairId));

    for (int n = 1; n <= kv::kNumPairs; ++n)
        menu.addItem (n, pick ("PAREJA ", "PAIR ") + juce::String (n), true, n == current);

    return menu;
}

void RuvoAudioProcessorEditor::showPairMenu()
{
    buildPairMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&pairButton),
                                   [safe = juce::Component::SafePointer<RuvoAudioProcessorEditor> (this)] (int result)
                                   {
                                       if (auto* editor = safe.getComponent())
                                           editor->onPairChosen (result);
                                   });
}

void RuvoAudioProcessorEditor::onPairChosen (int result)
{
    if (result < 1)
        return;

    setParameterValue (kPairId, (float) result);
    refresh();
}

juce::PopupMenu RuvoAudioProcessorEditor::buildAboutMenu()
{
    juce::PopupMenu menu;
    menu.setLookAndFeel (&lookAndFeel);

    menu.addItem (1, pick ("COMPENSAR EN EL RENDER", "COMPENSATE IN RENDER"), true, processorRef.getRenderCompensated());
    menu.addSeparator();
    menu.addItem (2, "RUVO " + juce::String (JucePlugin_VersionString), false, false);

    return menu;
}

void RuvoAudioProcessorEditor::showAbout()
{
    buildAboutMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&logoZone),
                                    [safe = juce::Component::SafePointer<RuvoAudioProcessorEditor> (this)] (int result)
                                    {
                                        if (auto* editor = safe.getComponent())
                                            editor->onAboutItemChosen (result);
                                    });
}

void RuvoAudioProcessorEditor::onAboutItemChosen (int result)
{
    // No refresh: the RENDER button follows at the next tick.
    if (result == 1)
        processorRef.setRenderCompensated (! processorRef.getRenderCompensated());
}
