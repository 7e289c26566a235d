// The two emblems compiled into the module and their lookup by name.

#include "BinaryData.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <gtest/gtest.h>

TEST (EmblemResources, TableHoldsTheSmallEmblemFirst)
{
    // ASSERT stops the test before the list is indexed if the count differs.
    ASSERT_EQ (BinaryData::namedResourceListSize, 2);
    EXPECT_STREQ (BinaryData::namedResourceList[0], "emblema_pequeno_svg");
    EXPECT_STREQ (BinaryData::namedResourceList[1], "emblema_principal_svg");
    EXPECT_STREQ (BinaryData::originalFilenames[0], "emblema_pequeno.svg");
    EXPECT_STREQ (BinaryData::originalFilenames[1], "emblema_principal.svg");
}

TEST (EmblemResources, LookupByName)
{
    struct Case { const char* name; const char* expectedData; int expectedSize; };

    // A miss, whether a file name, an empty name or null, must give nullptr and a size of 0.
    const Case cases[] {
        { "emblema_pequeno_svg",   BinaryData::emblema_pequeno_svg,   830 },
        { "emblema_principal_svg", BinaryData::emblema_principal_svg, 1865 },
        { "emblema_pequeno.svg",   nullptr, 0 },   // a file name is not a resource name
        { "",                      nullptr, 0 },
        { nullptr,                 nullptr, 0 },
    };

    for (const auto& c : cases)
    {
        // size starts at -1, so the expected 0 proves that the lookup writes the size even on a
        // miss.
        int size = -1;
        const auto* data = BinaryData::getNamedResource (c.name, size);
        // A null name cannot build a std::string, so it is labelled by hand.
        const auto label = c.name != nullptr ? std::string (c.name) : std::string ("(null)");
        EXPECT_EQ (data, c.expectedData) << label;
        EXPECT_EQ (size, c.expectedSize) << label;
    }

    EXPECT_EQ (BinaryData::emblema_pequeno_svgSize, 830);
    EXPECT_EQ (BinaryData::emblema_principal_svgSize, 1865);
}

TEST (EmblemResources, OriginalFilenameByResourceName)
{
    EXPECT_STREQ (BinaryData::getNamedResourceOriginalFilename ("emblema_pequeno_svg"), "emblema_pequeno.svg");
    EXPECT_STREQ (BinaryData::getNamedResourceOriginalFilename ("emblema_principal_svg"), "emblema_principal.svg");

    // Lookup is by resource name only: file names, an empty string and a bare prefix all return
    // nullptr.
    for (const char* other : { "emblema_pequeno.svg", "emblema_principal.svg", "", "emblema" })
        EXPECT_EQ (BinaryData::getNamedResourceOriginalFilename (other), nullptr) << other;

    EXPECT_EQ (BinaryData::getNamedResourceOriginalFilename (nullptr), nullptr);
}

TEST (EmblemResources, BothAreSingleColourSvgDocumentsThatDraw)
{
    struct Case { const char* data; int size; const char* cutOut; };

    for (const auto& c : { Case { BinaryData::emblema_pequeno_svg, BinaryData::emblema_pequeno_svgSize, "#0c1112" },
                           Case { BinaryData::emblema_principal_svg, BinaryData::emblema_principal_svgSize, "#131a1b" } })
    {
        // The byte just past size is zero. So size counts only the document, and fromUTF8 with
        // that size reads exactly the SVG text.
        EXPECT_EQ (c.data[c.size], 0) << "data is zero-terminated";
        const auto text = juce::String::fromUTF8 (c.data, c.size);
        EXPECT_TRUE (text.startsWith ("<svg "));

        const auto svg = juce::XmlDocument::parse (text);
        ASSERT_NE (svg, nullptr);
        EXPECT_TRUE (svg->hasTagName ("svg"));
        EXPECT_EQ (svg->getStringAttribute ("xmlns"), "http://www.w3.org/2000/svg");
        EXPECT_EQ (svg->getStringAttribute ("viewBox"), "0 0 128 128");
        EXPECT_EQ (svg->getStringAttribute ("fill"), "none");
        EXPECT_EQ (svg->getStringAttribute ("color"), "#d7b579");
        EXPECT_NE (svg->getChildByName ("title"), nullptr);
        EXPECT_NE (svg->getChildByName ("desc"), nullptr);
        // Each emblem carries its own cut-out colour string.
        EXPECT_TRUE (text.contains (c.cutOut));

        auto drawable = juce::Drawable::createFromSVG (*svg);
        ASSERT_NE (drawable, nullptr);

        // Drawn into a box, the emblem puts its colour on the image.
        juce::Image image (juce::Image::ARGB, 64, 64, true);
        {
            juce::Graphics g (image);
            // The 128 by 128 viewBox is scaled into the 64 by 64 image and centred.
            drawable->drawWithin (g, { 0.0f, 0.0f, 64.0f, 64.0f }, juce::RectanglePlacement::centred, 1.0f);
        }

        int goldPixels = 0;
        // Fully opaque pixels with red above 200 are counted; the root colour #d7b579 has a red of
        // 215. More than 100 such pixels out of 4096 must appear.
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                if (image.getPixelAt (x, y).getAlpha() == 255 && image.getPixelAt (x, y).getRed() > 200)
                    ++goldPixels;

        EXPECT_GT (goldPixels, 100);
    }
}
