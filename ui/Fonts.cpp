#include "Fonts.h"

// JUCE 7 has neither juce::FontOptions nor the static
// GlyphArrangement::getStringWidth. These three functions are the one place
// that builds fonts and measures text with JUCE 7's own calls, giving the
// same result: a height-only font in the default sans-serif typeface (bold:
// the "Bold" style), and the width of the laid-out glyphs of one line.

juce::Font boldFont (float height)
{
    return juce::Font (height, juce::Font::bold);
}

juce::Font plainFont (float height)
{
    return juce::Font (height, juce::Font::plain);
}

float stringWidth (const juce::Font& font, const juce::String& text)
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, text, 0.0f, 0.0f);
    return glyphs.getBoundingBox (0, -1, true).getWidth();
}
