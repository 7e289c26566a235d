#include "ClickZone.h"

ClickZone::~ClickZone() = default;

void ClickZone::mouseUp (const juce::MouseEvent& event)
{
    // A press inside and a release outside is not a click.
    if (onClick != nullptr && contains (juce::Point<int> (event.x, event.y).toFloat()))
        onClick();
}
