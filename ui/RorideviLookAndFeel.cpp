/*
 * Gives the plug-in's user interface its dark palette and replaces the framework's drawing of text
 * buttons, combo boxes, popup menu text and tooltips. The constructor fills the colour table from
 * the constants in SharedConstants.h, and each drawing method paints with those same constants
 * directly, so a colour is changed in both places. Fonts come only from Fonts.h. Text buttons take
 * one of two looks: toggling or "dot" buttons draw a round lamp beside their text, and the rest
 * draw centred text in an optional "colour" property. Tooltips use the fitsWhole helper to decide
 * whether to grow past four lines.
 */
#include "RorideviLookAndFeel.h"

#include "Fonts.h"
#include "SharedConstants.h"

namespace ui
{

namespace
{
    // Corner radius shared by the button and combo box backgrounds; the other two size the lamp of
    // dot-style buttons and its distance from the text.
    constexpr float cornerSize = 4.0f;
    constexpr float dotSize = 6.0f;
    constexpr float dotGap = 6.0f;

    // The area that buttons and combo boxes fill: their bounds less one pixel all round.
    juce::Rectangle<float> insetArea (int width, int height)
    {
        // Each size is clamped at zero, so a component of 1 or 2 pixels gets an empty area rather
        // than a negative one.
        return { 1.0f, 1.0f,
                 (float) juce::jmax (width - 2, 0),
                 (float) juce::jmax (height - 2, 0) };
    }

    // Whether the text, fitted into the area on at most this many lines, keeps
    // every character: a text that does not fit is cut short with "...".
    bool fitsWhole (const juce::Font& font, const juce::String& text, juce::Rectangle<int> area,
                    juce::Justification justification, int maximumLines)
    {
        // Lays the text out with addFittedText and compares only the characters that are not
        // whitespace, because wrapping changes spaces and line breaks; a text cut short loses
        // characters and gains dots, so the two strings differ.
        juce::GlyphArrangement arrangement;
        arrangement.addFittedText (font, text, (float) area.getX(), (float) area.getY(),
                                   (float) area.getWidth(), (float) area.getHeight(), justification, maximumLines);

        juce::String drawn, wanted;

        for (int i = 0; i < arrangement.getNumGlyphs(); ++i)
            if (const auto c = arrangement.getGlyph (i).getCharacter(); ! juce::CharacterFunctions::isWhitespace (c))
                drawn << juce::String::charToString (c);

        for (const auto c : text)
            if (! juce::CharacterFunctions::isWhitespace (c))
                wanted << juce::String::charToString (c);

        return drawn == wanted;
    }
}

// Only the colour IDs set here change; every other framework colour keeps its default.
RorideviLookAndFeel::RorideviLookAndFeel()
{
    setColour (juce::ResizableWindow::backgroundColourId,           kBg);
    setColour (juce::TextButton::buttonColourId,                    kControl);
    setColour (juce::TextButton::textColourOffId,                   kText);
    setColour (juce::TextButton::textColourOnId,                    kText);
    setColour (juce::ComboBox::backgroundColourId,                  kControl);
    setColour (juce::ComboBox::textColourId,                        kText);
    setColour (juce::ComboBox::outlineColourId,                     juce::Colours::transparentBlack);
    setColour (juce::ComboBox::arrowColourId,                       kDim);
    setColour (juce::PopupMenu::backgroundColourId,                 kPanel);
    setColour (juce::PopupMenu::textColourId,                       kText);
    setColour (juce::PopupMenu::highlightedBackgroundColourId,      kControl);
    setColour (juce::PopupMenu::highlightedTextColourId,            kTurquoise);
    setColour (juce::TextEditor::backgroundColourId,                kControl);
    setColour (juce::TextEditor::textColourId,                      kText);
    setColour (juce::TextEditor::outlineColourId,                   juce::Colours::transparentBlack);
    setColour (juce::TextEditor::focusedOutlineColourId,            kTurquoise);
    setColour (juce::CaretComponent::caretColourId,                 kTurquoise);
    setColour (juce::ScrollBar::thumbColourId,                      kControl.brighter (0.2f));
    setColour (juce::TooltipWindow::backgroundColourId,             kControl);
    setColour (juce::TooltipWindow::textColourId,                   kText);
    setColour (juce::AlertWindow::backgroundColourId,               kPanel);
    setColour (juce::AlertWindow::textColourId,                     kText);
    setColour (juce::AlertWindow::outlineColourId,                  kControl);
    setColour (juce::Label::textColourId,                           kText);
}

//==============================================================================
void RorideviLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button,
                                                const juce::Colour& /*backgroundColour*/,
                                                bool shouldDrawButtonAsHighlighted,
                                                bool shouldDrawButtonAsDown)
{
    // The colour passed in is ignored: every button fills with kControl, lifted slightly while
    // hovered or held down.
    const bool lit = shouldDrawButtonAsHighlighted || shouldDrawButtonAsDown;

    g.setColour (lit ? kControl.brighter (0.12f) : kControl);
    g.fillRoundedRectangle (insetArea (button.getWidth(), button.getHeight()), cornerSize);
}

juce::Font RorideviLookAndFeel::getTextButtonFont (juce::TextButton& button, int /*buttonHeight*/)
{
    // A lone symbol or digit ("?", "1") is drawn larger than words and letters.
    const auto text = button.getButtonText();
    // Example: "?" and "1" are single non-letters and get 15 px; "A" is a letter and "OK" has two
    // characters, so both get 11 px.
    const bool loneSymbol = text.length() == 1 && ! juce::CharacterFunctions::isLetter (text[0]);

    return boldFont (loneSymbol ? 15.0f : 11.0f);
}

void RorideviLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button,
                                          bool shouldDrawButtonAsHighlighted,
                                          bool /*shouldDrawButtonAsDown*/)
{
    const int w = button.getWidth();
    const int h = button.getHeight();
    const auto text = button.getButtonText();

    g.setFont (getTextButtonFont (button, h));

    // A button takes the lamp style either because clicking toggles it or because its "dot"
    // property is true.
    const bool dotStyle = button.getClickingTogglesState()
                       || static_cast<bool> (button.getProperties()["dot"]);

    if (dotStyle)
    {
        // The dot, a gap and the text are centred together as one group.
        const bool on = button.getToggleState();
        // The text width is capped at w - 20 so the group never outgrows the button. Example: w =
        // 100 and text 40 px wide give a group of 52 px, so groupX = 50 - 26 = 24; the lamp spans
        // 24..30 and the text starts at 36.
        const float textWidth = juce::jmin (stringWidth (g.getCurrentFont(), text), (float) (w - 20));
        const float groupX = (float) (w / 2) - (textWidth + dotSize + dotGap) * 0.5f;

        g.setColour (on ? kTurquoise : kControl.brighter (0.35f));
        g.fillEllipse (groupX, (float) (h / 2) - dotSize * 0.5f, dotSize, dotSize);

        // Clamped to the width so a very narrow button cannot push the text box past its right
        // edge.
        const int textX = juce::jmin (static_cast<int> (groupX + dotSize + dotGap), w);

        // Text is dimmed to alpha 0xCC only when the button is neither hovered nor on.
        g.setColour (shouldDrawButtonAsHighlighted || on ? kText : kText.withAlpha ((juce::uint8) 0xCC));
        // One line, which the framework may squeeze horizontally to 70 % before shortening it.
        g.drawFittedText (text, juce::Rectangle<int> (textX, 0, juce::jmax (w - textX - 4, 0), h),
                          juce::Justification::centredLeft, 1, 0.7f);
    }
    else
    {
        const auto& properties = button.getProperties();
        // A "colour" property holds a colour in the string form that Colour::fromString reads;
        // without it the text uses kText, and when not hovered the alpha is lowered to 0xD9.
        auto colour = properties.contains ("colour") ? juce::Colour::fromString (properties["colour"].toString())
                                                     : kText;

        if (! shouldDrawButtonAsHighlighted)
            colour = colour.withAlpha ((juce::uint8) 0xD9);

        g.setColour (colour);
        g.drawText (text, juce::Rectangle<float> (0.0f, 0.0f, (float) w, (float) h),
                    juce::Justification::centred, false);
    }
}

//==============================================================================
juce::Font RorideviLookAndFeel::getPopupMenuFont()
{
    return boldFont (13.0f);
}

//==============================================================================
void RorideviLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool /*isButtonDown*/,
                                        int /*buttonX*/, int /*buttonY*/, int /*buttonW*/, int /*buttonH*/,
                                        juce::ComboBox& /*box*/)
{
    // The box's state is not drawn: pressed and idle look the same.
    g.setColour (kControl);
    g.fillRoundedRectangle (insetArea (width, height), cornerSize);

    // A small downward triangle whose tip lies 12 pixels left of the right edge.
    const float w = (float) width;
    const float middle = (float) height * 0.5f;

    juce::Path arrow;
    // The triangle is 8 px wide and 5 px tall, from x = w - 16 to w - 8, centred vertically around
    // the middle.
    arrow.addTriangle (w - 16.0f, middle - 2.0f,
                       w - 8.0f,  middle - 2.0f,
                       w - 12.0f, middle + 3.0f);

    g.setColour (kDim);
    g.fillPath (arrow);
}

juce::Font RorideviLookAndFeel::getComboBoxFont (juce::ComboBox& /*box*/)
{
    return boldFont (12.0f);
}

void RorideviLookAndFeel::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    // The label starts 6 px in and stops 24 px short of the right edge, clear of the arrow drawn
    // between w - 16 and w - 8.
    label.setBounds (6, 0, box.getWidth() - 24, box.getHeight());
    label.setFont (getComboBoxFont (box));
}

//==============================================================================
void RorideviLookAndFeel::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    g.fillAll (kControl);

    g.setColour (kText);
    g.setFont (plainFont (13.0f));

    // Up to four lines. A tip too long for four takes as many lines as the
    // window that the framework sized for it holds, so that it is read whole
    // instead of being cut short.
    const auto area = juce::Rectangle<int> (8, 4, juce::jmax (width - 16, 0), juce::jmax (height - 8, 0));
    const auto justification = juce::Justification::centredLeft;
    auto lines = 4;

    if (! fitsWhole (g.getCurrentFont(), text, area, justification, lines))
        lines = juce::jmax (lines, (int) ((float) area.getHeight() / g.getCurrentFont().getHeight()));

    g.drawFittedText (text, area, justification, lines);
}

} // namespace ui
