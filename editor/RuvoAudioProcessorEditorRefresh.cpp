#include "RuvoAudioProcessorEditor.h"

// Minimal refresh: the role and the window size only. The full cycle
// (controls, readings, history) belongs here.
void RuvoAudioProcessorEditor::refresh()
{
    const auto role = processorRef.roleParam != nullptr ? processorRef.roleParam->load() : 0.0f;
    const bool shouldBeCompact = role < 0.5f;

    if (shouldBeCompact != compact || ! isResizable())
    {
        compact = shouldBeCompact;
        const int baseW = compact ? 400 : 560;
        const int baseH = compact ? 170 : 380;

        const float savedScale = scale;
        resizing = true;
        setResizable (true, true);
        getConstrainer()->setFixedAspectRatio ((double) baseW / (double) baseH);
        setResizeLimits (baseW * 4 / 5, baseH * 4 / 5, baseW * 2, baseH * 2);
        setSize (juce::roundToInt ((float) baseW * savedScale), juce::roundToInt ((float) baseH * savedScale));
        resizing = false;
        scale = savedScale;
        resized();
    }

    repaint();
}
