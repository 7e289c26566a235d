#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A transparent area that only carries a tip. It draws nothing and takes the
    framework's default mouse behaviour, so the tip window finds it under the
    mouse; laid over painted regions of the display. */
class TipZone : public juce::Component,
                public juce::SettableTooltipClient
{
public:
    TipZone() = default;
    ~TipZone() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TipZone)
};
