#pragma once

// The editor's display as drawBody paints it, recorded: shared by the display
// tests and by the tests that follow a value from the processor to the screen.

#include "RecordingContext.h"
#include "RuvoAudioProcessorEditor.h"

#include <memory>

namespace displaytest
{

/** drawBody into an image of the layout's base size, recorded. */
inline Painting paintBody (RuvoAudioProcessorEditor& editor)
{
    Painting p;
    p.image = juce::Image (juce::Image::ARGB, editor.compact ? 400 : 560, editor.compact ? 170 : 380, true);
    p.context = std::make_unique<RecordingContext> (p.image);

    {
        juce::Graphics g (*p.context);
        editor.drawBody (g);
    }

    return p;
}

// The value cells of the full layout's meter table, row i (0 momentary ... 4 PLR).
inline juce::Rectangle<float> beforeCell (int row) { return { 126.0f, 70.0f + 20.0f * (float) row, 50.0f, 20.0f }; }
inline juce::Rectangle<float> afterCell (int row)  { return { 178.0f, 70.0f + 20.0f * (float) row, 54.0f, 20.0f }; }

} // namespace displaytest
