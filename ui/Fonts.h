#pragma once

#include <juce_graphics/juce_graphics.h>

// The only fonts of the user interface: the framework's default sans-serif
// typeface at a given height, bold or regular. Each call builds a new font.
juce::Font boldFont (float height);
juce::Font plainFont (float height);

// The width in pixels of a line of text in a font, as the text layout places
// its glyphs (whitespace included).
float stringWidth (const juce::Font& font, const juce::String& text);
