#pragma once

#include "RorideviLookAndFeel.h"

/** The product's look: the house style plus the drawing of rotary sliders.

    A rotary slider that carries the component property "box" is drawn as a
    rounded box showing that text (bright when "live" is true, dim otherwise);
    any other rotary slider is drawn as a knob with a 270-degree track and a
    value arc that starts at the top of the knob.
*/
class RuvoLook : public ui::RorideviLookAndFeel
{
public:
    RuvoLook() = default;
    ~RuvoLook() override = default;

    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height,
                           float sliderPosProportional, float rotaryStartAngle,
                           float rotaryEndAngle, juce::Slider&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RuvoLook)
};
