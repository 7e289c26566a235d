/*
 * Joins a Spanish and an English text around kTipSeparator into one tip. When the tip window asks,
 * it returns the half for the current language, or nothing while tips are off.
 */
#include "RuvoTips.h"

#include "Settings.h"

juce::String makeTip (const char* spanish, const char* english)
{
    return juce::String (juce::CharPointer_UTF8 (spanish != nullptr ? spanish : ""))
         + juce::String::charToString (kTipSeparator)
         + juce::String (juce::CharPointer_UTF8 (english != nullptr ? english : ""));
}

RuvoTips::RuvoTips (juce::Component* parent, int delayMs)
    : juce::TooltipWindow (parent, delayMs)
{
}

RuvoTips::~RuvoTips() = default;

juce::String RuvoTips::getTipFor (juce::Component& component)
{
    // While the cached switch is negative, it is read from the stored settings, on by default, and
    // kept as 1 or 0.
    if (tipsEnabledCache.load() < 0)
    {
        const auto stored = openSettings()->getIntValue ("tips", 1);
        tipsEnabledCache.exchange (stored != 0 ? 1 : 0);
    }

    // With tips off, the tips button keeps its own tip so the switch stays findable.
    if (tipsEnabledCache.load() != 1 && component.getComponentID() != "ruvo.tips")
        return {};

    const auto tip = juce::TooltipWindow::getTipFor (component);
    const auto separator = tip.indexOfChar (kTipSeparator);

    // A tip without the separator shows whole in either language.
    if (separator < 0)
        return tip;

    return isEnglish() ? tip.substring (separator + 1)
                       : tip.substring (0, separator);
}
