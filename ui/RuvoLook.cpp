/*
 * Draws RuvoLook's rotary sliders in one of two forms, chosen per slider by whether it carries the
 * "box" property: a text box styled from the slider's properties, or a knob drawn from its
 * proportional position. Both helpers draw into the bounds they are given and clamp sizes at zero,
 * so tiny bounds draw nothing rather than inverted shapes.
 */
#include "RuvoLook.h"

#include "Fonts.h"
#include "SharedConstants.h"

namespace
{
    // Knob angles, clockwise from 12 o'clock: the track runs from lower left
    // to lower right through the top, where the value arc always starts.
    constexpr float startAngle = 1.25f * juce::MathConstants<float>::pi;
    constexpr float endAngle   = 2.75f * juce::MathConstants<float>::pi;
    // Midpoint of 1.25π and 2.75π is 2π, i.e. 12 o'clock, so a position of 0.5 draws no value arc.
    constexpr float topAngle   = (startAngle + endAngle) * 0.5f;

    void drawBox (juce::Graphics& g, int x, int y, int width, int height, const juce::Slider& slider)
    {
        const auto& properties = slider.getProperties();

        g.setColour (kControl);
        g.fillRoundedRectangle ((float) x + 1.0f, (float) y + 1.0f,
                                (float) juce::jmax (width - 2, 0), (float) juce::jmax (height - 2, 0), 4.0f);

        // A missing "live" property converts to false, so the text is dim unless it is set.
        g.setColour (static_cast<bool> (properties["live"]) ? kText : kDim);
        g.setFont (boldFont (11.0f));
        // Squashes text down to 80% width on one line before truncating, inside 6 px side padding.
        g.drawFittedText (properties["box"].toString(),
                          juce::Rectangle<int> (x + 6, y, juce::jmax (width - 12, 0), juce::jmax (height, 0)),
                          juce::Justification::centred, 1, 0.8f);
    }

    void drawKnob (juce::Graphics& g, int x, int y, int width, int height, float position)
    {
        const juce::Rectangle<float> area ((float) x + 2.0f, (float) y + 2.0f,
                                           (float) juce::jmax (width - 4, 0), (float) juce::jmax (height - 4, 0));
        const float radius = juce::jmin (area.getWidth(), area.getHeight()) * 0.5f;
        const auto centre = area.getCentre();
        const float angle = startAngle + position * (endAngle - startAngle);

        // Thickness is 13% of the radius but at least 3.5 px: radius 20 gives 2.6, raised to 3.5;
        // half of it is subtracted so the stroke stays inside the area.
        const float ringThickness = juce::jmax (radius * 0.13f, 3.5f);
        const float ringRadius = radius - ringThickness * 0.5f;

        juce::Path track;
        track.addCentredArc (centre.x, centre.y, ringRadius, ringRadius, 0.0f, startAngle, endAngle, true);

        juce::Path value;
        // Ordering the two angles lets the arc grow either way: position 0.25 gives 1.625π,
        // drawing from there up to 2π.
        value.addCentredArc (centre.x, centre.y, ringRadius, ringRadius, 0.0f,
                             juce::jmin (topAngle, angle), juce::jmax (topAngle, angle), true);

        const juce::PathStrokeType stroke (ringThickness, juce::PathStrokeType::curved,
                                           juce::PathStrokeType::rounded);

        g.setColour (kControl);
        g.strokePath (track, stroke);

        g.setColour (kTurquoise);
        g.strokePath (value, stroke);

        g.setColour (kControl);
        g.fillEllipse (centre.x - 0.55f * radius, centre.y - 0.55f * radius, 1.1f * radius, 1.1f * radius);

        // Angles run clockwise from 12 o'clock, so x follows the sine and y the negated cosine;
        // the pointer spans 18–52% of the radius, on the inner disc.
        const float sine = std::sin (angle);
        const float cosine = std::cos (angle);

        g.setColour (kText);
        g.drawLine (centre.x + 0.18f * radius * sine, centre.y - 0.18f * radius * cosine,
                    centre.x + 0.52f * radius * sine, centre.y - 0.52f * radius * cosine, 2.0f);
    }
}

// Only the presence of "box" matters here, not its value.
void RuvoLook::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                 float sliderPosProportional, float /*rotaryStartAngle*/,
                                 float /*rotaryEndAngle*/, juce::Slider& slider)
{
    // The knob keeps its own fixed angles whatever rotary parameters the slider carries.
    if (slider.getProperties().contains ("box"))
        drawBox (g, x, y, width, height, slider);
    else
        drawKnob (g, x, y, width, height, sliderPosProportional);
}
