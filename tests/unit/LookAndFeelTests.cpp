// The house look-and-feel, seen the way a user sees it: real framework
// controls painted offscreen with ui::RorideviLookAndFeel, then their pixels
// checked at chosen points and regions.

#include "Fonts.h"
#include "RorideviLookAndFeel.h"
#include "SharedConstants.h"

#include <gtest/gtest.h>

#include "LookTestSupport.h"

using namespace looktest;

namespace
{
    // Expected button fill under buttonOver and buttonDown, and the background that hovered text
    // is composited over in the colour tests; it equals the "hovered" and "down" entries in
    // BackgroundLightsUpWhenHoveredOrDown.
    const juce::Colour litControl { 0xff374041 };   // kControl brightened by 0.12
    // Expected colour of the dot in dot style while the button is toggled off, whether hovered or
    // not.
    const juce::Colour offDot     { 0xff596161 };   // kControl brightened by 0.35

    // A text button painted with the house look. The look is declared first so
    // that it outlives the button.
    struct ButtonRig
    {
        ui::RorideviLookAndFeel look;
        juce::TextButton button;

        // The button must be sized and visible before render paints it; the look is attached first
        // so every later paint uses the house look unless a test swaps it.
        ButtonRig (int w, int h, const juce::String& text)
        {
            button.setLookAndFeel (&look);
            button.setButtonText (text);
            button.setSize (w, h);
            button.setVisible (true);
        }

        // Clears the button's pointer to the look before either member is destroyed, and also
        // undoes any look a test left attached, such as BigLook.
        ~ButtonRig() { button.setLookAndFeel (nullptr); }

        // The state stays set on the button after the call, so a later paint() with no argument
        // puts it back to buttonNormal.
        juce::Image paint (juce::Button::ButtonState state = juce::Button::buttonNormal)
        {
            button.setState (state);
            return render (button);
        }

        // The background alone: the same button without text, dot or colour.
        juce::Image bare (juce::Button::ButtonState state = juce::Button::buttonNormal) const
        {
            // A fresh rig with empty text carries no "dot" or "colour" property, no toggle state
            // and its own house look, so findMarks against this image leaves only the text and dot
            // as marks, even when the real button uses another look.
            ButtonRig empty (button.getWidth(), button.getHeight(), {});
            return empty.paint (state);
        }
    };
}

//==============================================================================
TEST (HouseLook, ColourTableMapsFrameworkColoursToThePalette)
{
    // A const look is enough because only isColourSpecified and findColour are called on it.
    const ui::RorideviLookAndFeel look;

    // Each row pairs a framework colour id with the exact ARGB the look must store for it; the
    // name only labels failures. Rows with alpha 0 require that outline to be transparent, not
    // merely absent.
    const struct { int id; juce::uint32 argb; const char* name; } cases[] =
    {
        { juce::ResizableWindow::backgroundColourId,          0xff0c1112, "window background" },
        { juce::TextButton::buttonColourId,                   0xff1f2a2b, "button" },
        { juce::TextButton::textColourOffId,                  0xffe9e4d8, "button text off" },
        { juce::TextButton::textColourOnId,                   0xffe9e4d8, "button text on" },
        { juce::ComboBox::backgroundColourId,                 0xff1f2a2b, "combo background" },
        { juce::ComboBox::textColourId,                       0xffe9e4d8, "combo text" },
        { juce::ComboBox::outlineColourId,                    0x00000000, "combo outline" },
        { juce::ComboBox::arrowColourId,                      0xff82908f, "combo arrow" },
        { juce::PopupMenu::backgroundColourId,                0xff131a1b, "menu background" },
        { juce::PopupMenu::textColourId,                      0xffe9e4d8, "menu text" },
        { juce::PopupMenu::highlightedBackgroundColourId,     0xff1f2a2b, "menu highlight" },
        { juce::PopupMenu::highlightedTextColourId,           0xff3cc8b4, "menu highlighted text" },
        { juce::TextEditor::backgroundColourId,               0xff1f2a2b, "editor background" },
        { juce::TextEditor::textColourId,                     0xffe9e4d8, "editor text" },
        { juce::TextEditor::outlineColourId,                  0x00000000, "editor outline" },
        { juce::TextEditor::focusedOutlineColourId,           0xff3cc8b4, "editor focused outline" },
        { juce::CaretComponent::caretColourId,                0xff3cc8b4, "caret" },
        { juce::ScrollBar::thumbColourId,                     0xff444d4e, "scroll-bar thumb" },
        { juce::TooltipWindow::backgroundColourId,            0xff1f2a2b, "tooltip background" },
        { juce::TooltipWindow::textColourId,                  0xffe9e4d8, "tooltip text" },
        { juce::AlertWindow::backgroundColourId,              0xff131a1b, "alert background" },
        { juce::AlertWindow::textColourId,                    0xffe9e4d8, "alert text" },
        { juce::AlertWindow::outlineColourId,                 0xff1f2a2b, "alert outline" },
        { juce::Label::textColourId,                          0xffe9e4d8, "label text" },
    };

    // isColourSpecified must be true, so every id has to be set on the look itself; an equal
    // colour that only falls back from a default would fail.
    for (const auto& c : cases)
    {
        // Both checks run for every row, so one failure names the id without stopping the rest.
        EXPECT_TRUE (look.isColourSpecified (c.id)) << c.name;
        EXPECT_EQ (look.findColour (c.id).getARGB(), c.argb) << c.name;
    }
}

TEST (HouseLook, LabelsAndWindowsPaintWithThePalette)
{
    ui::RorideviLookAndFeel look;

    juce::Label label ("label", "HOLD");
    label.setLookAndFeel (&look);
    label.setSize (80, 20);
    label.setVisible (true);

    // Comparing against transparent black makes every painted pixel a mark; the strongest is then
    // the one farthest from transparent, which must be the text colour.
    const auto image = render (label);
    const auto marks = findMarks (image, image.getBounds(), juce::Colours::transparentBlack);
    EXPECT_GT (marks.count, 0);
    EXPECT_TRUE (nearColour (marks.strongest, kText)) << marks.strongest.toString();

    label.setLookAndFeel (nullptr);
}

//==============================================================================
TEST (HouseFonts, BoldAndPlainAreTheDefaultSansSerifAtTheGivenHeight)
{
    // The 28 point height lies outside the sizes the look uses itself, so the helpers cannot rely
    // on a fixed table of heights.
    for (const float height : { 9.0f, 11.0f, 13.0f, 15.0f, 28.0f })
    {
        const auto bold = boldFont (height);
        const auto plain = plainFont (height);

        EXPECT_FLOAT_EQ (bold.getHeight(), height);
        EXPECT_FLOAT_EQ (plain.getHeight(), height);
        EXPECT_TRUE (bold.isBold());
        EXPECT_FALSE (bold.isItalic());
        EXPECT_FALSE (plain.isBold());
        EXPECT_FALSE (plain.isItalic());
        EXPECT_EQ (bold.getTypefaceStyle(), "Bold");
        EXPECT_EQ (plain.getTypefaceStyle(), "Regular");
        // Both helpers must resolve to the platform's default sans-serif name, whatever that is on
        // the machine running the test.
        EXPECT_EQ (bold.getTypefaceName(), juce::Font::getDefaultSansSerifFontName());
        EXPECT_EQ (plain.getTypefaceName(), juce::Font::getDefaultSansSerifFontName());
    }
}

TEST (HouseFonts, StringWidthIsTheWidthOfTheLaidOutLine)
{
    const auto font = boldFont (11.0f);

    // An empty string measures exactly zero rather than a small layout margin.
    EXPECT_FLOAT_EQ (stringWidth (font, {}), 0.0f);
    // stringWidth may differ from Font::getStringWidthFloat by rounding, but by no more than half
    // a pixel.
    EXPECT_NEAR (stringWidth (font, "AUTO"), font.getStringWidthFloat ("AUTO"), 0.5f);
    EXPECT_GT (stringWidth (font, "AUTO "), stringWidth (font, "AUTO"));       // trailing space counts
    EXPECT_GT (stringWidth (boldFont (15.0f), "AUTO"), stringWidth (font, "AUTO"));
}

// The combo box exists only to be passed to getComboBoxFont; the expected font does not depend on
// its contents.
TEST (HouseFonts, EachOverrideUsesItsFont)
{
    ui::RorideviLookAndFeel look;
    juce::ComboBox combo;

    const struct { juce::Font font; float height; bool bold; const char* name; } cases[] =
    {
        { look.getPopupMenuFont(),       13.0f, true, "popup menu" },
        { look.getComboBoxFont (combo),  12.0f, true, "combo box" },
    };

    for (const auto& c : cases)
    {
        EXPECT_FLOAT_EQ (c.font.getHeight(), c.height) << c.name;
        EXPECT_EQ (c.font.isBold(), c.bold) << c.name;
    }
}

TEST (HouseFonts, ButtonFontIsLargeOnlyForALoneNonLetter)
{
    // Exactly one character that is not a letter gets 15; the empty string and "?!" show that zero
    // characters or two characters fall back to 11, as do letters.
    const struct { const char* text; float height; } cases[] =
    {
        { "?",    15.0f },
        { "1",    15.0f },
        { "+",    15.0f },
        { "A",    11.0f },
        { "EN",   11.0f },
        { "AUTO", 11.0f },
        { "",     11.0f },
        { "?!",   11.0f },
    };

    for (const auto& c : cases)
    {
        // fromUTF8 builds the text the same way for every case, including the empty one.
        ButtonRig rig (30, 24, juce::String::fromUTF8 (c.text));

        // The button height plays no part.
        for (const int buttonHeight : { 10, 24, 60 })
        {
            // Passing heights of 10, 24 and 60 for a 24-pixel-tall button checks that the font
            // comes only from the text.
            const auto font = rig.look.getTextButtonFont (rig.button, buttonHeight);
            EXPECT_FLOAT_EQ (font.getHeight(), c.height) << '"' << c.text << '"';
            EXPECT_TRUE (font.isBold()) << '"' << c.text << '"';
        }
    }
}

TEST (HouseFonts, ButtonTextIsDrawnInTheFontOfTheVirtualFontFunction)
{
    // A derived look that changes getTextButtonFont changes the drawn text.
    struct BigLook : ui::RorideviLookAndFeel
    {
        // Twice the normal 11-point height, so the text's marks should grow by well over the 4
        // pixels allowed for rounding.
        juce::Font getTextButtonFont (juce::TextButton&, int) override { return boldFont (22.0f); }
    };

    BigLook big;
    ButtonRig rig (80, 30, "HOLD");

    const auto normal = findMarks (rig.paint(), { 0, 0, 80, 30 }, rig.bare());
    // Swapping looks on the same button keeps the size, text and state fixed; bare() still paints
    // with the house look, whose background matches BigLook's because BigLook only changes the
    // font.
    rig.button.setLookAndFeel (&big);
    const auto large = findMarks (rig.paint(), { 0, 0, 80, 30 }, rig.bare());
    rig.button.setLookAndFeel (&rig.look);

    ASSERT_GT (normal.count, 0);
    // Only the normal count is asserted; with zero marks both heights would be zero and the
    // comparison would mean nothing.
    EXPECT_GT (large.bounds.getHeight(), normal.bounds.getHeight() + 4);
}

//==============================================================================
TEST (HouseButtons, BackgroundLightsUpWhenHoveredOrDown)
{
    // Hover and press share the lit fill; the toggled loop below shows that the toggle state never
    // colours the background.
    const struct { juce::Button::ButtonState state; juce::uint32 argb; const char* name; } cases[] =
    {
        { juce::Button::buttonNormal, 0xff1f2a2b, "normal" },
        { juce::Button::buttonOver,   0xff374041, "hovered" },
        { juce::Button::buttonDown,   0xff374041, "down" },
    };

    for (const auto& c : cases)
    {
        for (const bool toggled : { false, true })
        {
            ButtonRig rig (74, 24, {});
            // dontSendNotification changes only the state used for painting, with no listeners
            // involved.
            rig.button.setToggleState (toggled, juce::dontSendNotification);
            const auto image = rig.paint (c.state);

            // Filled one pixel in from every edge, rounded, no outline, no toggle colour.
            for (const auto& p : { juce::Point<int> { 1, 12 }, { 2, 12 }, { 37, 1 }, { 37, 22 }, { 72, 12 }, { 37, 12 } })
                EXPECT_TRUE (pixelIs (image, p.x, p.y, juce::Colour (c.argb), 1)) << c.name;

            // The outermost ring stays fully transparent, so the fill is inset by exactly one
            // pixel: columns 0 and 73, rows 0 and 23 of a 74 by 24 button.
            for (const auto& p : { juce::Point<int> { 0, 12 }, { 73, 12 }, { 37, 0 }, { 37, 23 } })
                EXPECT_EQ (image.getPixelAt (p.x, p.y).getAlpha(), 0) << c.name;

            // (1,1) lies inside the inset but on the corner curve, so anti-aliasing leaves it
            // partly transparent.
            EXPECT_LT (image.getPixelAt (1, 1).getAlpha(), 255) << c.name << ": corners are rounded";
        }
    }
}

TEST (HouseButtons, DisabledButtonLooksLikeAnEnabledOne)
{
    ButtonRig rig (74, 24, "AUTO");
    // Clicking-toggles with the toggle on selects the dot style with a lit dot, the case most
    // likely to show a disabled tint.
    rig.button.setClickingTogglesState (true);
    rig.button.setToggleState (true, juce::dontSendNotification);

    const auto enabled = rig.paint();
    rig.button.setEnabled (false);
    const auto disabled = rig.paint();

    // A pixel-for-pixel match, so not even a slight dimming is allowed.
    EXPECT_TRUE (sameImage (enabled, disabled));
}

//==============================================================================
// Dot style: a 6-pixel dot, a 6-pixel gap and the text, centred together.
TEST (HouseButtons, DotStyleGeometry)
{
    // textLimited records whether the bold text is wider than w - 20; for w = 30 that leaves 10
    // pixels for "HOLD".
    const struct { int w, h; const char* text; bool textLimited; } cases[] =
    {
        { 74, 24, "AUTO",     false },
        { 74, 24, "MEDIR",    false },
        { 30, 24, "A",        false },
        { 30, 24, "HOLD",     true },     // wider than w - 20: limited to 10
        { 75, 24, "AUTO",     false },    // odd width: the centre is 37
        { 74, 25, "AUTO",     false },    // odd height: the dot's top is 9
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.w) + "x" + juce::String (c.h) + " \"" + c.text + "\"");

        ButtonRig rig (c.w, c.h, c.text);
        // The "dot" property alone selects the dot style here, without clicking-toggles.
        rig.button.getProperties().set ("dot", true);

        const auto font = rig.look.getTextButtonFont (rig.button, c.h);
        const float measured = stringWidth (font, c.text);
        // Checks the table against the real font, so a font change that alters which case is
        // limited fails here instead of in the geometry checks below.
        ASSERT_EQ (measured > (float) (c.w - 20), c.textLimited);

        const float textWidth = juce::jmin (measured, (float) (c.w - 20));
        // The group is the text plus 12 pixels (6 for the dot, 6 for the gap), centred on the
        // integer centre w / 2. For w = 30 and a limited text of 10: 15 - (10 + 12) * 0.5 = 4.
        const float groupX = (float) (c.w / 2) - (textWidth + 12.0f) * 0.5f;
        // Integer division makes h = 24 and h = 25 both give 12 - 3 = 9.
        const int dotTop = c.h / 2 - 3;
        // The cast truncates, so the text is expected to start at or just right of the unrounded
        // position.
        const int textX = (int) (groupX + 12.0f);

        if (c.textLimited)
        {
            EXPECT_FLOAT_EQ (groupX, 4.0f);
        }

        const auto image = rig.paint();
        const auto bare = rig.bare();

        // The dot: solid in its middle, and nothing else left of the text area.
        const int cx = (int) std::floor (groupX + 3.0f);
        // The dot's centre pixel is 3 right of groupX and 3 below its top; a second pixel one up
        // and one left shows it is filled, not a ring.
        EXPECT_TRUE (pixelIs (image, cx, dotTop + 3, offDot));
        EXPECT_TRUE (pixelIs (image, cx - 1, dotTop + 2, offDot));

        // The region stops 2 pixels before the text's expected start, so only the dot can be found
        // in it.
        const auto dot = findMarks (image, { 0, 0, textX - 2, c.h }, bare);
        EXPECT_EQ (dot.bounds.getY(), dotTop);
        EXPECT_EQ (dot.bounds.getBottom(), dotTop + 6);
        // A pixel of slack on each side, since groupX is fractional and the dot's edges are
        // anti-aliased.
        EXPECT_NEAR ((float) dot.bounds.getX(), groupX, 1.0f);
        EXPECT_NEAR ((float) dot.bounds.getRight(), groupX + 6.0f, 1.0f);

        // The text: inside (textX, 0, w - textX - 4, h), starting at its left edge.
        const auto text = findMarks (image, { textX - 2, 0, c.w - textX + 2, c.h }, bare);
        // The text may start up to 2 pixels right of textX (glyph side bearing), must end by the
        // right margin of 4 with one pixel of slack, and is vertically centred within 2 pixels.
        ASSERT_GT (text.count, 0);
        EXPECT_GE (text.bounds.getX(), textX);
        EXPECT_LE (text.bounds.getX(), textX + 2);
        EXPECT_LE (text.bounds.getRight(), c.w - 4 + 1);
        EXPECT_NEAR ((text.bounds.getY() + text.bounds.getBottom()) * 0.5f, c.h * 0.5f, 2.0f);

        // Dot and text centred together on the button's integer centre.
        if (! c.textLimited)
        {
            // The check is skipped when the text is limited, since its drawn width then differs
            // from the measured width used by the formula above.
            EXPECT_NEAR ((dot.bounds.getX() + text.bounds.getRight()) * 0.5f, (float) (c.w / 2), 1.5f);
        }
    }
}

TEST (HouseButtons, DotStyleColours)
{
    // Dimming to alpha 0xcc applies only when the button is both off and at rest; the dot turns
    // turquoise whenever the button is toggled, hovered or not.
    const struct { bool toggled; bool hovered; juce::Colour dot; juce::Colour text; } cases[] =
    {
        { false, false, offDot,     kText.withAlpha ((juce::uint8) 0xcc) },
        { false, true,  offDot,     kText },
        { true,  false, kTurquoise, kText },
        { true,  true,  kTurquoise, kText },
    };

    // The style is chosen by a click-toggling button or by the "dot" property.
    for (const bool byProperty : { false, true })
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String ("toggled ") + (c.toggled ? "on" : "off") + (c.hovered ? ", hovered" : ", at rest")
                          + (byProperty ? ", \"dot\" property" : ", clicking toggles"));

            ButtonRig rig (74, 24, "HOLD");

            if (byProperty)
                rig.button.getProperties().set ("dot", true);
            else
                rig.button.setClickingTogglesState (true);

            // The dot style ignores "colour".
            rig.button.getProperties().set ("colour", kRed.toString());
            // The toggle state decides only the colours here, not which style is used.
            rig.button.setToggleState (c.toggled, juce::dontSendNotification);

            // Expected colours are the text blended over the fill actually behind it, lit under
            // the mouse.
            const auto background = c.hovered ? litControl : kControl;
            const auto state = c.hovered ? juce::Button::buttonOver : juce::Button::buttonNormal;
            const auto image = rig.paint (state);

            // The same group formula as the geometry test on a 74-pixel button, whose centre is
            // 37; the dot's centre row is 9 + 3 = 12.
            const float groupX = 37.0f - (stringWidth (boldFont (11.0f), "HOLD") + 12.0f) * 0.5f;
            EXPECT_TRUE (pixelIs (image, (int) std::floor (groupX + 3.0f), 12, c.dot));

            // Starting 9 pixels right of groupX skips the 6-pixel dot and most of the gap; the
            // 74-pixel width overruns the image, but findMarks clips the region.
            const auto text = findMarks (image, { (int) groupX + 9, 0, 74, 24 }, rig.bare (state));
            ASSERT_GT (text.count, 0);
            EXPECT_TRUE (nearColour (text.strongest, background.overlaidWith (c.text)))
                << text.strongest.toString() << " vs " << background.overlaidWith (c.text).toString();
        }
    }
}

//==============================================================================
// Plain style: centred text in the colour of the "colour" property.
TEST (HouseButtons, PlainStyleTextColour)
{
    // The property string is read as hex ARGB. At rest its alpha is always replaced by 0xd9, even
    // 0x80; under the mouse the stored alpha is kept. Without the property the default text colour
    // is used in the same way.
    const struct { const char* property; bool hovered; juce::uint32 argb; } cases[] =
    {
        { "ff3cc8b4", false, 0xd93cc8b4 },
        { "ff3cc8b4", true,  0xff3cc8b4 },
        { "ff82908f", false, 0xd982908f },
        { "ff82908f", true,  0xff82908f },
        { "80ff6a4d", false, 0xd9ff6a4d },    // the stored alpha is replaced at rest...
        { "80ff6a4d", true,  0x80ff6a4d },    // ...and kept under the mouse
        { nullptr,    false, 0xd9e9e4d8 },
        { nullptr,    true,  0xffe9e4d8 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.property != nullptr ? c.property : "no colour") + (c.hovered ? ", hovered" : ", at rest"));

        ButtonRig rig (74, 24, "HOLD");

        if (c.property != nullptr)
            rig.button.getProperties().set ("colour", juce::String (c.property));

        // In dot style a toggled-on button would change the text colour, so setting it here shows
        // the plain style ignores it.
        rig.button.setToggleState (true, juce::dontSendNotification);   // ignored by the plain style

        const auto background = c.hovered ? litControl : kControl;
        // Text pixels are the colour composited over the fill; for 0x80ff6a4d under the mouse that
        // is half coral over litControl.
        const auto expected = background.overlaidWith (juce::Colour (c.argb));
        const auto state = c.hovered ? juce::Button::buttonOver : juce::Button::buttonNormal;
        const auto image = rig.paint (state);

        // Comparing with bare() in the same state cancels the fill, so the whole image can be
        // searched.
        const auto text = findMarks (image, image.getBounds(), rig.bare (state));
        ASSERT_GT (text.count, 0);
        EXPECT_TRUE (nearColour (text.strongest, expected)) << text.strongest.toString() << " vs " << expected.toString();

        // No dot, and the text centred on the button.
        EXPECT_NEAR (text.bounds.getCentreX(), 37, 2);
        // Centred within 2 pixels of (37, 12); a dot in front of the text would push the centre to
        // the right.
        EXPECT_NEAR (text.bounds.getCentreY(), 12, 2);
    }
}

TEST (HouseButtons, PlainStyleColourWithoutHexDigitsIsTransparentBlack)
{
    ButtonRig rig (74, 24, "HOLD");
    // "zz" contains no hex digits, so the colour parses to transparent black.
    rig.button.getProperties().set ("colour", "zz");

    // At rest: black at alpha 0xD9. Under the mouse: invisible.
    const auto rest = findMarks (rig.paint(), { 0, 0, 74, 24 }, rig.bare());
    ASSERT_GT (rest.count, 0);
    // At rest the alpha is forced to 0xd9, so black text becomes visible.
    EXPECT_TRUE (nearColour (rest.strongest, kControl.overlaidWith (juce::Colour (0xd9000000))));

    // Under the mouse the parsed alpha of 0 is kept, so the text draws nothing and the image
    // equals the bare button.
    EXPECT_TRUE (sameImage (rig.paint (juce::Button::buttonOver), rig.bare (juce::Button::buttonOver)));
}

//==============================================================================
TEST (HouseComboBox, ArrowAndTextPlaceFollowTheRightEdge)
{
    for (const int width : { 60, 120, 200 })
    {
        SCOPED_TRACE ("width " + juce::String (width));

        // A fresh look on each pass, declared before the combo box so it outlives it.
        ui::RorideviLookAndFeel look;
        juce::ComboBox combo;
        combo.setLookAndFeel (&look);
        combo.addItem ("1", 1);
        combo.setSelectedId (1, juce::dontSendNotification);
        combo.setSize (width, 24);
        combo.setVisible (true);

        // The first child is the label the combo box creates; the look positions it 6 pixels from
        // the left and 24 pixels short of the full width, for example 6 to 42 when the width is
        // 60.
        auto* label = dynamic_cast<juce::Label*> (combo.getChildComponent (0));
        ASSERT_NE (label, nullptr);
        EXPECT_EQ (label->getBounds(), juce::Rectangle<int> (6, 0, width - 24, 24));
        EXPECT_FLOAT_EQ (label->getFont().getHeight(), 12.0f);
        EXPECT_TRUE (label->getFont().isBold());

        const auto image = render (combo);

        // Tolerance 0: the fill at (2,12) is exactly kControl, while both edge columns stay
        // transparent, as with buttons.
        EXPECT_TRUE (pixelIs (image, 2, 12, kControl, 0));
        EXPECT_EQ (image.getPixelAt (0, 12).getAlpha(), 0);
        EXPECT_EQ (image.getPixelAt (width - 1, 12).getAlpha(), 0);

        // The arrow: 8 wide, 5 high, tip 12 pixels left of the right edge.
        EXPECT_TRUE (pixelIs (image, width - 13, 10, kDim, 1));
        EXPECT_TRUE (pixelIs (image, width - 12, 11, kDim, 1));
        // Searching a 14 by 18 box around the arrow against plain kControl; for width 120 the
        // arrow must fill x 104 to 111 and y 10 to 14 and nothing else in the box.
        const auto arrow = findMarks (image, { width - 18, 3, 14, 18 }, kControl);
        EXPECT_EQ (arrow.bounds, juce::Rectangle<int> (width - 16, 10, 8, 5));

        // The selected item's text is drawn inside the label.
        EXPECT_GT (findMarks (image, { 6, 3, width - 24, 18 }, kControl).count, 0);

        // Detached before the look goes out of scope at the end of this pass.
        combo.setLookAndFeel (nullptr);
    }
}

//==============================================================================
TEST (HouseTooltip, DrawsBackgroundAndTextInItsInnerArea)
{
    ui::RorideviLookAndFeel look;
    juce::Component parent;
    parent.setSize (400, 300);

    // The parent gives the tooltip window a component to belong to; displayTip supplies the text
    // painted in every case below.
    juce::TooltipWindow tip (&parent, 700);
    tip.setLookAndFeel (&look);
    tip.displayTip ({ 20, 20 }, "Compensation heard");

    // The text area is the size less 16 across and 8 down: 200 by 30 leaves 184 by 22, 16 by 8
    // leaves nothing, and the smaller sizes go negative.
    const struct { int w, h; bool hasText; } cases[] =
    {
        { 200, 30, true },
        { 16,  8,  false },     // the text area is empty
        { 10,  6,  false },
        { 1,   1,  false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.w) + "x" + juce::String (c.h));

        // Resizing after displayTip keeps the same text, so only the area available to it changes.
        tip.setSize (c.w, c.h);
        const auto image = render (tip);
        // With tolerance 0, any pixel that is not exactly kControl counts as a mark.
        const auto marks = findMarks (image, image.getBounds(), kControl, 0);

        if (! c.hasText)
        {
            EXPECT_EQ (marks.count, 0);
            // Even the corner pixel is exactly kControl, so the background fills the whole window
            // without rounding or outline, down to 1 by 1.
            EXPECT_TRUE (pixelIs (image, 0, 0, kControl, 0));
            continue;
        }

        ASSERT_GT (marks.count, 0);
        // All text lies within the inner area (8, 4, w - 16, h - 8).
        EXPECT_TRUE (juce::Rectangle<int> (8, 4, c.w - 16, c.h - 8).contains (marks.bounds));
        // Left-justified: the first mark is within 2 pixels of the inner area's left edge at 8.
        EXPECT_LE (marks.bounds.getX(), 10);                                   // centred-left
        EXPECT_NEAR (marks.bounds.getCentreY(), c.h / 2, 2);
        EXPECT_TRUE (nearColour (marks.strongest, kText)) << marks.strongest.toString();
        // (2,2) lies outside the inner area, so it must show the bare fill.
        EXPECT_TRUE (pixelIs (image, 2, 2, kControl, 0));
    }

    // Detached before the look is destroyed at the end of the test.
    tip.setLookAndFeel (nullptr);
}
