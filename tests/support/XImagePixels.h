#pragma once

// The pixels of an image read back from the X server, as a framework image.
// Include after Xlib's headers (and last: Xlib's macros clash with other
// names); XGetPixel goes through the image's own functions, so this needs no
// link-time X11 dependency.

#include <juce_graphics/juce_graphics.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace ruvo::test
{
    /** One colour channel of an X pixel, scaled to 0..255. */
    inline juce::uint8 xChannel (unsigned long pixel, unsigned long mask)
    {
        if (mask == 0)
            return 0;

        int shift = 0;
        while (((mask >> shift) & 1) == 0)
            ++shift;

        return (juce::uint8) (((pixel & mask) >> shift) * 255 / (mask >> shift));
    }

    /** The top-left width x height pixels of an X image. */
    inline juce::Image imageFromXImage (XImage& xi, int width, int height)
    {
        juce::Image image (juce::Image::RGB, width, height, false);

        {
            const juce::Image::BitmapData out (image, juce::Image::BitmapData::writeOnly);

            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                {
                    const auto p = XGetPixel (&xi, x, y);
                    out.setPixelColour (x, y, juce::Colour (xChannel (p, xi.red_mask),
                                                            xChannel (p, xi.green_mask),
                                                            xChannel (p, xi.blue_mask)));
                }
        }

        return image;
    }
}
