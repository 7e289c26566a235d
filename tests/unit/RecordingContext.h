#pragma once

// Paints the editor's display into an image through a graphics context that
// also records what is drawn: each glyph as the character it stands for, with
// its font and place, and each filled shape with its colour. Shared by the
// display tests, which check texts, sizes and positions the way a user sees
// them, and by the tests of the tip window.

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <map>
#include <memory>
#include <vector>

namespace displaytest
{

inline juce::String utf8 (const char* text)
{
    return juce::String (juce::CharPointer_UTF8 (text));
}

inline const juce::String dash = utf8 ("\xe2\x80\x94");
inline const juce::String minus = utf8 ("\xe2\x88\x92");

// Whitespace draws no glyph, so texts are compared without it.
inline juce::String squash (const juce::String& text)
{
    return text.removeCharacters (" ");
}

//==============================================================================
/** Renders into an image like the software renderer, and records each glyph
    (as the character it stands for) and each filled path or rectangle, in
    device coordinates, with the colour in force. */
class RecordingContext final : public juce::LowLevelGraphicsContext
{
public:
    struct Glyph
    {
        juce::juce_wchar character;
        juce::Point<float> origin;   // the glyph's baseline start
        juce::Colour colour;
        float fontHeight;
        float horizontalScale;
        bool bold;
    };

    struct Fill
    {
        juce::Rectangle<float> bounds;
        juce::Colour colour;
        juce::Path path;   // the filled outline in device coordinates (a stroke arrives as its outline)
    };

    /** Glyphs drawn one after another on one baseline in one font and colour:
        a text as it was drawn, without its spaces. */
    struct Run
    {
        juce::String text;
        juce::Point<float> origin;
        juce::Colour colour;
        float fontHeight;
        bool bold;
    };

    explicit RecordingContext (const juce::Image& image) : inner (image) {}

    std::vector<Glyph> glyphs;
    std::vector<Fill> fills;

    bool isVectorDevice() const override                                         { return false; }
    void setOrigin (juce::Point<int> o) override                                 { state.transform = juce::AffineTransform::translation (o.toFloat()).followedBy (state.transform); inner.setOrigin (o); }
    void addTransform (const juce::AffineTransform& t) override                  { state.transform = t.followedBy (state.transform); inner.addTransform (t); }
    float getPhysicalPixelScaleFactor() override                                 { return inner.getPhysicalPixelScaleFactor(); }
    bool clipToRectangle (const juce::Rectangle<int>& r) override                { return inner.clipToRectangle (r); }
    bool clipToRectangleList (const juce::RectangleList<int>& r) override        { return inner.clipToRectangleList (r); }
    void excludeClipRectangle (const juce::Rectangle<int>& r) override           { inner.excludeClipRectangle (r); }
    void clipToPath (const juce::Path& p, const juce::AffineTransform& t) override { inner.clipToPath (p, t); }
    void clipToImageAlpha (const juce::Image& i, const juce::AffineTransform& t) override { inner.clipToImageAlpha (i, t); }
    bool clipRegionIntersects (const juce::Rectangle<int>& r) override           { return inner.clipRegionIntersects (r); }
    juce::Rectangle<int> getClipBounds() const override                          { return inner.getClipBounds(); }
    bool isClipEmpty() const override                                            { return inner.isClipEmpty(); }
    void saveState() override                                                    { saved.push_back (state); inner.saveState(); }
    void restoreState() override                                                 { if (! saved.empty()) { state = saved.back(); saved.pop_back(); } inner.restoreState(); }
    void beginTransparencyLayer (float opacity) override                         { inner.beginTransparencyLayer (opacity); }
    void endTransparencyLayer() override                                         { inner.endTransparencyLayer(); }
    void setFill (const juce::FillType& f) override                              { state.fill = f; inner.setFill (f); }
    void setOpacity (float o) override                                           { state.fill.setOpacity (o); inner.setOpacity (o); }
    void setInterpolationQuality (juce::Graphics::ResamplingQuality q) override  { inner.setInterpolationQuality (q); }
    void fillRect (const juce::Rectangle<int>& r, bool replace) override         { record (r.toFloat()); inner.fillRect (r, replace); }
    void fillRect (const juce::Rectangle<float>& r) override                     { record (r); inner.fillRect (r); }
    void fillRectList (const juce::RectangleList<float>& l) override             { inner.fillRectList (l); }
    void fillPath (const juce::Path& p, const juce::AffineTransform& t) override { record (p, t); inner.fillPath (p, t); }
    void drawImage (const juce::Image& i, const juce::AffineTransform& t) override { inner.drawImage (i, t); }
    void drawLine (const juce::Line<float>& l) override                          { inner.drawLine (l); }
    void setFont (const juce::Font& f) override                                  { inner.setFont (f); }
    const juce::Font& getFont() override                                         { return inner.getFont(); }

    void drawGlyph (int glyphNumber, const juce::AffineTransform& t) override
    {
        const auto& font = inner.getFont();
        const auto origin = juce::Point<float>().transformedBy (t.followedBy (state.transform));
        glyphs.push_back ({ characterOf (font, glyphNumber), origin, currentColour(), font.getHeight(), font.getHorizontalScale(), font.isBold() });
        inner.drawGlyph (glyphNumber, t);
    }

    /** The characters whose glyphs start inside the area, in drawing order. */
    juce::String textIn (juce::Rectangle<float> area) const
    {
        juce::String text;

        for (const auto& g : glyphs)
            if (area.expanded (1.0f).contains (g.origin))
                text << juce::String::charToString (g.character);

        return text;
    }

    const Glyph* firstGlyphIn (juce::Rectangle<float> area) const
    {
        for (const auto& g : glyphs)
            if (area.expanded (1.0f).contains (g.origin))
                return &g;

        return nullptr;
    }

    /** The glyphs grouped into runs, in drawing order. */
    std::vector<Run> runs() const
    {
        std::vector<Run> result;
        const Glyph* previous = nullptr;

        for (const auto& g : glyphs)
        {
            const bool continues = previous != nullptr && g.origin.y == previous->origin.y && g.origin.x > previous->origin.x
                                && g.fontHeight == previous->fontHeight && g.bold == previous->bold && g.colour == previous->colour;

            if (! continues)
                result.push_back ({ {}, g.origin, g.colour, g.fontHeight, g.bold });

            result.back().text << juce::String::charToString (g.character);
            previous = &g;
        }

        return result;
    }

private:
    struct State
    {
        juce::AffineTransform transform;
        juce::FillType fill;
    };

    juce::Colour currentColour() const
    {
        return state.fill.colour;   // a fill keeps its opacity in the colour's alpha
    }

    void record (juce::Rectangle<float> r)
    {
        juce::Path p;
        p.addRectangle (r);
        record (p, {});
    }

    void record (const juce::Path& p, const juce::AffineTransform& t)
    {
        auto path = p;
        path.applyTransform (t.followedBy (state.transform));
        fills.push_back ({ path.getBounds(), currentColour(), std::move (path) });
    }

    // Glyph numbers belong to a typeface: map them back through the
    // characters that the display can draw.
    juce::juce_wchar characterOf (const juce::Font& font, int glyphNumber)
    {
        auto typeface = font.getTypefacePtr();
        const auto key = typeface != nullptr ? typeface->getName() + "/" + typeface->getStyle() : juce::String();
        auto& table = glyphTables[key];

        if (table.empty() && typeface != nullptr)
        {
            juce::String characters;

            for (juce::juce_wchar c = 33; c < 127; ++c)
                characters << juce::String::charToString (c);

            characters << utf8 ("\xe2\x80\x94\xe2\x88\x92\xc2\xb7\xc3\x89\xc3\x93\xc3\x91\xe2\x96\xbe");

            juce::Array<int> numbers;
            juce::Array<float> offsets;
            typeface->getGlyphPositions (characters, numbers, offsets);

            for (int i = 0; i < numbers.size() && i < characters.length(); ++i)
                table.emplace (numbers[i], characters[i]);
        }

        const auto found = table.find (glyphNumber);
        return found != table.end() ? found->second : juce::juce_wchar ('?');
    }

    juce::LowLevelGraphicsSoftwareRenderer inner;
    State state;
    std::vector<State> saved;
    std::map<juce::String, std::map<int, juce::juce_wchar>> glyphTables;
};

//==============================================================================
inline bool near (juce::Colour a, juce::Colour b, int tolerance = 6)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance
        && std::abs (a.getGreen() - b.getGreen()) <= tolerance
        && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}

struct Painting
{
    juce::Image image;
    std::unique_ptr<RecordingContext> context;

    juce::String textIn (float x, float y, float w, float h) const { return context->textIn ({ x, y, w, h }); }
    juce::Colour pixel (int x, int y) const                       { return image.getPixelAt (x, y); }

    juce::Colour textColourIn (float x, float y, float w, float h) const
    {
        const auto* g = context->firstGlyphIn ({ x, y, w, h });
        return g != nullptr ? g->colour : juce::Colour();
    }

    /** Filled shapes of exactly this colour whose bounds lie inside the area. */
    std::vector<juce::Rectangle<float>> fillsOf (juce::Colour colour, juce::Rectangle<float> area) const
    {
        std::vector<juce::Rectangle<float>> found;

        for (const auto& f : context->fills)
            if (f.colour == colour && area.expanded (2.0f).contains (f.bounds))
                found.push_back (f.bounds);

        return found;
    }
};

//==============================================================================
/** Graphics::drawText keeps the layouts of its most recent texts (128 in this
    framework), keyed by the font's name, style and size but not by the
    typeface behind the name, so a layout made with one default typeface
    would be drawn again after the default changes. Laying out many more
    distinct texts than it keeps pushes every earlier layout out. */
inline void forgetTextLayouts()
{
    juce::Image scratch (juce::Image::ARGB, 8, 8, true);
    juce::Graphics g (scratch);

    for (int i = 0; i < 512; ++i)
        g.drawText (juce::String (i), juce::Rectangle<float> (0.0f, 0.0f, 8.0f, 8.0f), juce::Justification::left, false);
}

/** While it lives, the framework's default sans-serif typeface is one whose
    every glyph is a block of the same advance, so that a text's width is
    chosen by the test. */
class ScopedBlockTypeface
{
public:
    explicit ScopedBlockTypeface (float advance)
    {
        forgetTextLayouts();

        auto face = new juce::CustomTypeface();
        face->setCharacteristics ("RuvoTestBlocks", 0.8f, true, false, ' ');

        juce::Path block;
        block.addRectangle (0.05f * advance, -0.7f, 0.9f * advance, 0.7f);

        for (juce::juce_wchar c = 32; c < 127; ++c)
            face->addGlyph (c, c == ' ' ? juce::Path() : block, advance);

        for (const auto c : utf8 ("\xe2\x80\x94\xe2\x88\x92\xc2\xb7\xc3\x89\xc3\x93\xc3\x91\xe2\x96\xbe"))
            face->addGlyph (c, block, advance);

        juce::LookAndFeel::getDefaultLookAndFeel().setDefaultSansSerifTypeface (juce::Typeface::Ptr (face));
    }

    ~ScopedBlockTypeface()
    {
        juce::LookAndFeel::getDefaultLookAndFeel().setDefaultSansSerifTypeface (nullptr);
        forgetTextLayouts();
    }
};

} // namespace displaytest
