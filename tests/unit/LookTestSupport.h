#pragma once

// Offscreen rendering of real components for the look-and-feel tests: paint a
// component into an image, as the window would, then inspect its pixels.

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <cstdlib>
#include <ostream>

namespace looktest
{

inline juce::Image render (juce::Component& component)
{
    juce::Image image (juce::Image::ARGB, component.getWidth(), component.getHeight(), true);
    juce::Graphics g (image);
    component.paintEntireComponent (g, false);
    return image;
}

inline int channelDistance (juce::Colour a, juce::Colour b)
{
    return juce::jmax (std::abs ((int) a.getAlpha() - (int) b.getAlpha()),
                       std::abs ((int) a.getRed()   - (int) b.getRed()),
                       std::abs ((int) a.getGreen() - (int) b.getGreen()),
                       std::abs ((int) a.getBlue()  - (int) b.getBlue()));
}

// Premultiplied storage rounds; two or three steps per channel are noise.
inline bool nearColour (juce::Colour a, juce::Colour b, int tolerance = 3)
{
    return channelDistance (a, b) <= tolerance;
}

inline ::testing::AssertionResult pixelIs (const juce::Image& image, int x, int y,
                                           juce::Colour expected, int tolerance = 3)
{
    const auto actual = image.getPixelAt (x, y);

    if (nearColour (actual, expected, tolerance))
        return ::testing::AssertionSuccess();

    return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is "
                                         << actual.toString() << ", expected " << expected.toString();
}

// Pixels of a region that differ from a background colour: text, dots, pointers.
struct Marks
{
    int count = 0;
    juce::Rectangle<int> bounds;              // smallest box holding every marked pixel
    juce::Colour strongest;                   // the marked pixel farthest from the background
};

// Pixels of a region that differ from a reference picture of the same size
// (the same control painted without the mark in question).
inline Marks findMarks (const juce::Image& image, juce::Rectangle<int> region,
                        const juce::Image& reference, int tolerance = 12)
{
    Marks marks;
    int farthest = -1;
    region = region.getIntersection (image.getBounds()).getIntersection (reference.getBounds());

    for (int y = region.getY(); y < region.getBottom(); ++y)
    {
        for (int x = region.getX(); x < region.getRight(); ++x)
        {
            const auto colour = image.getPixelAt (x, y);
            const int distance = channelDistance (colour, reference.getPixelAt (x, y));

            if (distance <= tolerance)
                continue;

            const juce::Rectangle<int> pixel (x, y, 1, 1);
            marks.bounds = marks.count == 0 ? pixel : marks.bounds.getUnion (pixel);
            ++marks.count;

            if (distance > farthest)
            {
                farthest = distance;
                marks.strongest = colour;
            }
        }
    }

    return marks;
}

// The same against a plain background colour.
inline Marks findMarks (const juce::Image& image, juce::Rectangle<int> region,
                        juce::Colour background, int tolerance = 12)
{
    juce::Image plain (juce::Image::ARGB, image.getWidth(), image.getHeight(), true);
    plain.clear (plain.getBounds(), background);
    return findMarks (image, region, plain, tolerance);
}

inline bool sameImage (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return false;

    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;

    return true;
}

} // namespace looktest
