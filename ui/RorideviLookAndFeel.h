#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace ui
{

/** The house style: the palette's colours for the framework's own controls,
    text buttons in a dot style or a plain style (steered per button by the
    component properties "dot" and "colour"), flat combo boxes, and tooltips.

    Everything it does not override is drawn as juce::LookAndFeel_V4 draws it.
*/
class RorideviLookAndFeel : public juce::LookAndFeel_V4
{
public:
    RorideviLookAndFeel();
    ~RorideviLookAndFeel() override = default;

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&,
                         bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    juce::Font getPopupMenuFont() override;

    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown,
                       int buttonX, int buttonY, int buttonW, int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    void positionComboBoxText (juce::ComboBox&, juce::Label&) override;

    void drawTooltip (juce::Graphics&, const juce::String& text, int width, int height) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RorideviLookAndFeel)
};

} // namespace ui
