#pragma once

#include "TipZone.h"

#include <functional>

/** A tip area that also reacts to a click: onClick is called when the mouse
    button is released inside the zone. */
class ClickZone : public TipZone
{
public:
    ClickZone() = default;
    ~ClickZone() override;

    void mouseUp (const juce::MouseEvent&) override;

    std::function<void()> onClick;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ClickZone)
};
