#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Separates the Spanish half of a bilingual tip from the English half. */
inline constexpr juce::juce_wchar kTipSeparator = 0x1f;

/** Builds a bilingual tip: the Spanish text, kTipSeparator, the English text.
    A null pointer counts as an empty text. */
juce::String makeTip (const char* spanish, const char* english);

/** The editor's tip window. It shows the half of a bilingual tip that matches
    the interface language and, while tips are switched off, shows nothing but
    the tip of the tips button itself. */
class RuvoTips : public juce::TooltipWindow
{
public:
    RuvoTips (juce::Component* parent, int delayMs);
    ~RuvoTips() override;

    juce::String getTipFor (juce::Component&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RuvoTips)
};
