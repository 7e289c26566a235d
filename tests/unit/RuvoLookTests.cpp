// The product look's rotary sliders, painted offscreen as real juce::Slider s:
// the TRIM knob (track, value arc from the top, disc, pointer) and the DELAY
// box (a rounded box showing the "box" text, bright when "live").

#include "RuvoLook.h"
#include "SharedConstants.h"

#include <gtest/gtest.h>

#include "LookTestSupport.h"

using namespace looktest;

namespace
{
    constexpr float pi = juce::MathConstants<float>::pi;

    struct SliderRig
    {
        RuvoLook look;
        juce::Slider slider { juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox };

        SliderRig (int w, int h)
        {
            slider.setLookAndFeel (&look);
            slider.setRange (-12.0, 12.0);              // the trim range: 0 dB in the middle
            slider.setSize (w, h);
            slider.setVisible (true);
        }

        ~SliderRig() { slider.setLookAndFeel (nullptr); }

        juce::Image paintAt (double value)
        {
            slider.setValue (value, juce::dontSendNotification);
            return render (slider);
        }
    };

    // Pixel under a point at a radius and an angle (clockwise from 12 o'clock).
    juce::Point<int> pixelAt (juce::Point<float> centre, float radius, float angle)
    {
        return { (int) std::floor (centre.x + radius * std::sin (angle)),
                 (int) std::floor (centre.y - radius * std::cos (angle)) };
    }

    // Where the bright pointer lies: the brightness-weighted centre of the
    // pixels inside the inner disc.
    juce::Point<float> pointerCentroid (const juce::Image& image, juce::Point<float> centre, float discRadius)
    {
        double sx = 0, sy = 0, sw = 0;
        const float span = (float) kText.getRed() - (float) kControl.getRed();

        for (int y = 0; y < image.getHeight(); ++y)
        {
            for (int x = 0; x < image.getWidth(); ++x)
            {
                const juce::Point<float> p ((float) x + 0.5f, (float) y + 0.5f);

                if (p.getDistanceFrom (centre) > discRadius - 0.8f)
                    continue;

                const auto weight = juce::jlimit (0.0f, 1.0f, ((float) image.getPixelAt (x, y).getRed() - (float) kControl.getRed()) / span);
                sx += weight * p.x;
                sy += weight * p.y;
                sw += weight;
            }
        }

        return sw > 0 ? juce::Point<float> ((float) (sx / sw), (float) (sy / sw)) : centre;
    }
}

//==============================================================================
TEST (RuvoKnob, PointerAndValueArcFollowThePosition)
{
    // 40 x 40: centre (20, 20), radius 18, ring radius 16.25, disc radius 9.9.
    const juce::Point<float> centre (20.0f, 20.0f);

    const struct { double value; float position; } cases[] =
    {
        { -12.0, 0.0f }, { -6.0, 0.25f }, { 0.0, 0.5f }, { 6.0, 0.75f }, { 12.0, 1.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("position " + juce::String (c.position));

        SliderRig rig (40, 40);
        const auto image = rig.paintAt (c.value);

        const float angle = 1.25f * pi + c.position * 1.5f * pi;
        const float arcFrom = juce::jmin (2.0f * pi, angle);
        const float arcTo = juce::jmax (2.0f * pi, angle);

        // The pointer runs from 3.24 to 9.36 pixels out along the angle.
        const auto pointer = pointerCentroid (image, centre, 9.9f);
        const auto expected = centre.getPointOnCircumference (6.3f, angle);
        EXPECT_NEAR (pointer.x, expected.x, 0.5f);
        EXPECT_NEAR (pointer.y, expected.y, 0.5f);

        // Opposite the pointer the disc is bare.
        const auto opposite = pixelAt (centre, 6.3f, angle + pi);
        EXPECT_TRUE (pixelIs (image, opposite.x, opposite.y, kControl));

        // Around the ring: turquoise between the top and the pointer, the track
        // elsewhere. Points near either end of the value arc are left out,
        // where the rounded caps and anti-aliasing blend the two.
        const float margin = 0.25f;

        for (float a = 1.25f * pi + margin; a <= 2.75f * pi - margin; a += 0.05f * pi)
        {
            const auto p = pixelAt (centre, 16.25f, a);

            if (a > arcFrom + margin && a < arcTo - margin)
            {
                EXPECT_TRUE (pixelIs (image, p.x, p.y, kTurquoise)) << "angle " << a / pi << " pi";
            }
            else if (a < arcFrom - margin || a > arcTo + margin)
            {
                EXPECT_TRUE (pixelIs (image, p.x, p.y, kControl)) << "angle " << a / pi << " pi";
            }
        }

        // The gap at the bottom of the track stays empty.
        const auto bottom = pixelAt (centre, 16.25f, pi);
        EXPECT_EQ (image.getPixelAt (bottom.x, bottom.y).getAlpha(), 0);
    }
}

TEST (RuvoKnob, FortyPixelGeometryUsesTheRingThicknessFloor)
{
    SliderRig rig (40, 40);
    const auto image = rig.paintAt (0.0);     // pointer straight up, nothing turquoise at 3 o'clock

    // Along the row just above the centre line, to the right (3 o'clock):
    // disc to 29.9, empty gap, ring of 3.5 pixels from 34.5 to 38.
    const struct { int x; int minAlpha; int maxAlpha; } row[] =
    {
        { 28, 255, 255 },     // disc
        { 31,   0,   0 },     // gap
        { 33,   0,   0 },
        { 34,  70, 190 },     // half covered: the ring's inner edge at 34.5
        { 35, 250, 255 },
        { 37, 250, 255 },
        { 38,   0,  10 },     // the knob area ends at 38
    };

    for (const auto& p : row)
    {
        const int alpha = image.getPixelAt (p.x, 19).getAlpha();
        EXPECT_GE (alpha, p.minAlpha) << "x " << p.x;
        EXPECT_LE (alpha, p.maxAlpha) << "x " << p.x;
    }

    EXPECT_TRUE (pixelIs (image, 36, 19, kControl));
    EXPECT_TRUE (pixelIs (image, 28, 19, kControl));

    // The disc spans 10.1 to 29.9 and the area starts 2 pixels in.
    EXPECT_EQ (image.getPixelAt (9, 19).getAlpha(), 0);
    EXPECT_TRUE (pixelIs (image, 11, 19, kControl));
    EXPECT_EQ (image.getPixelAt (1, 19).getAlpha(), 0);
}

TEST (RuvoKnob, RingThickensBeyondTheFloorOnLargeKnobs)
{
    // 124 x 124: radius 60, ring thickness 7.8, ring from 52.2 to 60 pixels out.
    SliderRig rig (124, 124);
    const auto image = rig.paintAt (0.0);
    const int y = 61;

    EXPECT_EQ (image.getPixelAt (62 + 51, y).getAlpha(), 0);
    EXPECT_GT (image.getPixelAt (62 + 52, y).getAlpha(), 120);      // 80 % covered
    EXPECT_TRUE (pixelIs (image, 62 + 53, y, kControl));
    EXPECT_TRUE (pixelIs (image, 62 + 58, y, kControl));

    // Just under the limit (radius 26.5 < 26.9) the floor still holds: 3.5 pixels.
    SliderRig small (57, 57);
    const auto smallImage = small.paintAt (0.0);
    const float ringInner = 26.5f - 3.5f;                            // from the centre at 28.5
    EXPECT_EQ (smallImage.getPixelAt ((int) std::floor (28.5f + ringInner) - 1, 28).getAlpha(), 0);
    EXPECT_TRUE (pixelIs (smallImage, (int) std::floor (28.5f + ringInner) + 1, 28, kControl));
}

TEST (RuvoKnob, NonSquareAreaCentresTheKnobOnItsShorterSide)
{
    // 80 x 40: knob area (2, 2, 76, 36), radius 18, centre (40, 20).
    SliderRig rig (80, 40);
    const auto image = rig.paintAt (12.0);

    EXPECT_EQ (findMarks (image, { 0, 0, 21, 40 }, juce::Colours::transparentBlack).count, 0);
    EXPECT_EQ (findMarks (image, { 59, 0, 21, 40 }, juce::Colours::transparentBlack).count, 0);

    const auto right = pixelAt ({ 40.0f, 20.0f }, 16.25f, 2.5f * pi);   // inside the value arc
    EXPECT_TRUE (pixelIs (image, right.x, right.y, kTurquoise));
    const auto left = pixelAt ({ 40.0f, 20.0f }, 16.25f, 1.5f * pi);
    EXPECT_TRUE (pixelIs (image, left.x, left.y, kControl));
}

TEST (RuvoKnob, SliderRotaryAnglesChangeNothing)
{
    SliderRig standard (40, 40);
    SliderRig odd (40, 40);
    odd.slider.setRotaryParameters (0.0f, pi, true);

    for (const double value : { -12.0, -3.0, 0.0, 7.5, 12.0 })
        EXPECT_TRUE (sameImage (standard.paintAt (value), odd.paintAt (value))) << "value " << value;
}

//==============================================================================
namespace
{
    int countTurquoise (const juce::Image& image)
    {
        int count = 0;

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (const auto c = image.getPixelAt (x, y); (int) c.getGreen() > (int) c.getRed() + 60)
                    ++count;

        return count;
    }

    juce::Image paintBox (SliderRig& rig, const juce::var& text, const juce::var& live, double value = 0.0);

    // The box alone: the same slider with an empty "box" text.
    juce::Image emptyBox (int w, int h)
    {
        SliderRig rig (w, h);
        return paintBox (rig, juce::String(), true);
    }

    juce::Image paintBox (SliderRig& rig, const juce::var& text, const juce::var& live, double value)
    {
        rig.slider.getProperties().set ("box", text);

        if (! live.isVoid())
            rig.slider.getProperties().set ("live", live);

        return rig.paintAt (value);
    }
}

TEST (RuvoDelayBox, TextIsBrightOnlyWhenLive)
{
    const struct { juce::var live; juce::Colour text; const char* name; } cases[] =
    {
        { juce::var(), kDim,  "without \"live\"" },
        { false,       kDim,  "not live" },
        { true,        kText, "live" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        SliderRig rig (96, 24);
        const auto image = paintBox (rig, "12.5 ms", c.live);

        // The rounded box, one pixel in from every edge.
        EXPECT_TRUE (pixelIs (image, 1, 12, kControl, 0));
        EXPECT_TRUE (pixelIs (image, 94, 12, kControl, 0));
        EXPECT_TRUE (pixelIs (image, 48, 1, kControl, 0));
        EXPECT_TRUE (pixelIs (image, 48, 22, kControl, 0));
        EXPECT_EQ (image.getPixelAt (0, 12).getAlpha(), 0);
        EXPECT_EQ (image.getPixelAt (95, 12).getAlpha(), 0);
        EXPECT_EQ (image.getPixelAt (48, 23).getAlpha(), 0);
        EXPECT_LT (image.getPixelAt (1, 1).getAlpha(), 255);

        // Centred text in the bold 11 font, in the colour of the case.
        const auto text = findMarks (image, image.getBounds(), emptyBox (96, 24));
        ASSERT_GT (text.count, 0);
        EXPECT_TRUE (nearColour (text.strongest, c.text)) << text.strongest.toString();
        EXPECT_NEAR (text.bounds.getCentreX(), 48, 2);
        EXPECT_NEAR (text.bounds.getCentreY(), 12, 2);
        EXPECT_LE (text.bounds.getHeight(), 11);
    }
}

TEST (RuvoDelayBox, PresenceOfBoxSelectsTheBoxWhateverItsValue)
{
    const struct { juce::var text; bool expectText; const char* name; } cases[] =
    {
        { juce::String(), false, "empty text" },
        { juce::var(),    false, "void value" },
        { 3,              true,  "a number" },
        { "0.0 ms",       true,  "text" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        SliderRig rig (96, 24);
        const auto image = paintBox (rig, c.text, true);

        // Never a knob: no turquoise arc, no disc, only the box and maybe its text.
        EXPECT_TRUE (pixelIs (image, 3, 12, kControl, 0));
        EXPECT_TRUE (pixelIs (image, 92, 12, kControl, 0));
        EXPECT_EQ (countTurquoise (image), 0);
        EXPECT_EQ (findMarks (image, image.getBounds(), emptyBox (96, 24)).count > 0, c.expectText);
    }
}

TEST (RuvoDelayBox, IgnoresTheSliderPosition)
{
    SliderRig rig (96, 24);
    const auto low = paintBox (rig, "7 ms", true, -12.0);
    const auto high = paintBox (rig, "7 ms", true, 12.0);

    EXPECT_TRUE (sameImage (low, high));
}

TEST (RuvoDelayBox, LongTextStaysInsideTheTextArea)
{
    SliderRig rig (60, 24);
    const auto image = paintBox (rig, "1234.5 ms / 59259 smp", true);

    const auto text = findMarks (image, image.getBounds(), emptyBox (60, 24));
    ASSERT_GT (text.count, 0);
    EXPECT_GE (text.bounds.getX(), 6);
    EXPECT_LE (text.bounds.getRight(), 54);
}

TEST (RuvoDelayBox, NarrowAreaDrawsTheBoxWithoutText)
{
    for (const int width : { 11, 8, 2 })
    {
        SCOPED_TRACE ("width " + juce::String (width));

        SliderRig rig (width, 24);
        const auto image = paintBox (rig, "99.9 ms", true);

        // Nothing brighter than the box: the text rectangle is empty.
        int bright = 0;
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < width; ++x)
                if (image.getPixelAt (x, y).getRed() > kControl.getRed() + 8)
                    ++bright;

        EXPECT_EQ (bright, 0);

        if (width > 4)
        {
            EXPECT_TRUE (pixelIs (image, width / 2, 12, kControl, 0));
        }
    }
}
