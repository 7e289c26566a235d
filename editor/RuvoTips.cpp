#include "RuvoTips.h"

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
    const auto tip = juce::TooltipWindow::getTipFor (component);
    const auto separator = tip.indexOfChar (kTipSeparator);

    if (separator < 0)
        return tip;

    return tip.substring (0, separator);
}
