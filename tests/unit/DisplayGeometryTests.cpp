// The display's geometry: the size, style and place of every text and shape
// that drawBody paints, worked out from the layout rules (rectangle,
// justification, font) rather than read back from a painting.
//
// The default typeface is replaced by one whose every glyph is a block of a
// known advance, so the width of each text is known exactly, and with it the
// baseline origin of each of its glyphs: the first glyph's origin follows from
// the text's rectangle, its justification and its font height, and each next
// one lies one advance (advance x height) further on. A text drawn in the
// wrong size, style, rectangle or justification therefore puts its glyphs
// elsewhere. Shapes are checked by the outlines that reach the renderer: a
// stroked curve arrives as the outline of its stroke.

#include "DisplayFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

using namespace displaytest;

namespace
{
    // Every glyph of the block typeface advances this many font heights; with
    // it the texts end between whole pixels, clear of the halves and wholes
    // where a rounding or a truncation would hang on the last bit of a float.
    constexpr float advance = 0.537f;
    constexpr float ascent = 0.8f;       // the block typeface's ascent, in font heights
    constexpr float tolerance = 0.01f;   // in pixels

    using J = juce::Justification;
    using Rect = juce::Rectangle<float>;
    using Glyph = RecordingContext::Glyph;

    struct Face
    {
        float height;
        bool bold;
    };

    constexpr Face bold (float height)  { return { height, true }; }
    constexpr Face plain (float height) { return { height, false }; }

    /** One text as drawText draws it. */
    struct Text
    {
        juce::String text;
        Rect area;
        juce::Justification justification;
        Face face;
        juce::Colour colour;
    };

    float widthOf (const juce::String& text, float height)
    {
        return (float) text.length() * advance * height;
    }

    juce::String describe (const Glyph& g)
    {
        return juce::String::charToString (g.character) + " at " + juce::String (g.origin.x, 3) + ", "
             + juce::String (g.origin.y, 3) + (g.bold ? " bold " : " plain ") + juce::String (g.fontHeight, 3)
             + " x" + juce::String (g.horizontalScale, 3) + " " + g.colour.toString();
    }

    /** The glyphs that drawText of t draws in the block typeface: the line is
        placed in its rectangle by the justification (a centred line by its
        ink, without spaces at its ends) and centred vertically by the font's
        height; a space draws no glyph but takes its advance. */
    std::vector<Glyph> glyphsOf (const Text& t)
    {
        const auto h = t.face.height;
        const auto step = advance * h;
        const int n = t.text.length();
        int first = 0, last = n - 1;

        while (first < n && t.text[first] == ' ')
            ++first;

        while (last >= 0 && t.text[last] == ' ')
            --last;

        auto x = t.area.getX();

        if (t.justification.testFlags (J::horizontallyCentred))
            x += (t.area.getWidth() - (float) (last + 1 - first) * step) / 2.0f - (float) first * step;
        else if (t.justification.testFlags (J::right))
            x = t.area.getRight() - (float) n * step;

        const auto baseline = t.area.getY() + (t.area.getHeight() - h) / 2.0f + ascent * h;

        std::vector<Glyph> glyphs;

        for (int i = 0; i < n; ++i)
            if (t.text[i] != ' ')
                glyphs.push_back ({ t.text[i], { x + (float) i * step, baseline }, t.colour, h, 1.0f, t.face.bold });

        return glyphs;
    }

    ::testing::AssertionResult sameRect (Rect drawn, Rect expected, float within = tolerance)
    {
        if (std::abs (drawn.getX() - expected.getX()) <= within && std::abs (drawn.getY() - expected.getY()) <= within
            && std::abs (drawn.getRight() - expected.getRight()) <= within
            && std::abs (drawn.getBottom() - expected.getBottom()) <= within)
            return ::testing::AssertionSuccess();

        return ::testing::AssertionFailure() << "drawn " << drawn.toString() << ", expected " << expected.toString();
    }

    /** A painting whose glyphs the expected texts claim one by one, so that
        in the end nothing may be left over. */
    class Drawing
    {
    public:
        explicit Drawing (Painting&& p)
            : painting (std::move (p)), claimed (painting.context->glyphs.size(), false) {}

        const std::vector<Glyph>& glyphs() const                      { return painting.context->glyphs; }
        const std::vector<RecordingContext::Fill>& fills() const      { return painting.context->fills; }
        const Painting& picture() const                               { return painting; }

        /** The text is drawn with every glyph where its rectangle,
            justification and font put it, in its font and colour. */
        ::testing::AssertionResult shows (const Text& t)
        {
            const auto expected = glyphsOf (t);
            const auto where = "\"" + t.text + "\" in " + t.area.toString();

            if (widthOf (t.text, t.face.height) > t.area.getWidth())
                return ::testing::AssertionFailure() << "the test's text " << where << " does not fit its rectangle";

            if (expected.empty())
                return ::testing::AssertionSuccess();

            // The drawn run of the same characters nearest to the expected place.
            const auto& drawn = glyphs();
            auto best = drawn.size();
            auto bestError = std::numeric_limits<float>::max();

            for (size_t s = 0; s + expected.size() <= drawn.size(); ++s)
            {
                auto error = 0.0f;
                bool same = true;

                for (size_t k = 0; k < expected.size() && same; ++k)
                {
                    same = ! claimed[s + k] && drawn[s + k].character == expected[k].character;
                    error = std::max (error, drawn[s + k].origin.getDistanceFrom (expected[k].origin));
                }

                if (same && error < bestError)
                {
                    best = s;
                    bestError = error;
                }
            }

            if (best == drawn.size())
                return ::testing::AssertionFailure() << where << " is not drawn; drawn: " << runs();

            for (size_t k = 0; k < expected.size(); ++k)
            {
                const auto& g = drawn[best + k];
                const auto& e = expected[k];

                if (g.origin.getDistanceFrom (e.origin) > tolerance || std::abs (g.fontHeight - e.fontHeight) > 0.001f
                    || g.bold != e.bold || g.horizontalScale != 1.0f || g.colour != e.colour)
                {
                    return ::testing::AssertionFailure() << where << ": expected " << describe (e) << ", drawn " << describe (g);
                }
            }

            for (size_t k = 0; k < expected.size(); ++k)
                claimed[best + k] = true;

            return ::testing::AssertionSuccess();
        }

        void expectShows (const std::vector<Text>& texts, const juce::String& context = {})
        {
            for (const auto& t : texts)
                EXPECT_TRUE (shows (t)) << context;
        }

        /** The glyphs that no expected text claimed. */
        juce::String unclaimed() const
        {
            juce::String text;
            const auto& drawn = glyphs();

            for (size_t i = 0; i < drawn.size(); ++i)
                if (! claimed[i])
                    text << (text.isEmpty() ? "" : ", ") << describe (drawn[i]);

            return text;
        }

        /** A filled shape of this colour with these bounds. */
        const RecordingContext::Fill* fillAt (juce::Colour colour, Rect bounds, float within = tolerance) const
        {
            for (const auto& f : fills())
                if (f.colour == colour && sameRect (f.bounds, bounds, within))
                    return &f;

            return nullptr;
        }

        ::testing::AssertionResult hasFill (juce::Colour colour, Rect bounds, float within = tolerance) const
        {
            if (fillAt (colour, bounds, within) != nullptr)
                return ::testing::AssertionSuccess();

            auto failure = ::testing::AssertionFailure() << "no fill of " << colour.toString() << " at " << bounds.toString()
                                                         << "; fills of that colour:";

            for (const auto& f : fills())
                if (f.colour == colour)
                    failure << " " << f.bounds.toString();

            return failure;
        }

        /** The fills of this colour at least this wide: the series, not the legend's swatches. */
        std::vector<Rect> wideFills (juce::Colour colour, float minimumWidth) const
        {
            std::vector<Rect> found;

            for (const auto& f : fills())
                if (f.colour == colour && f.bounds.getWidth() >= minimumWidth)
                    found.push_back (f.bounds);

            return found;
        }

        juce::String runs() const
        {
            juce::String text;

            for (const auto& r : painting.context->runs())
                text << " \"" << r.text << "\" at " << juce::String (r.origin.x, 2) << ", " << juce::String (r.origin.y, 2)
                     << (r.bold ? " bold " : " plain ") << juce::String (r.fontHeight, 2) << ";";

            return text;
        }

    private:
        Painting painting;
        std::vector<bool> claimed;
    };

    /** The corners of a rounded rectangle are quarter circles of radius r: just
        inside the top-left arc lies inside the outline, just outside it does not. */
    ::testing::AssertionResult hasCornerRadius (const RecordingContext::Fill* f, float r)
    {
        if (f == nullptr)
            return ::testing::AssertionFailure() << "no such shape";

        const juce::Point<float> centre (f->bounds.getX() + r, f->bounds.getY() + r);
        const auto towardsCorner = juce::Point<float> (-1.0f, -1.0f) / std::sqrt (2.0f);
        const bool inside = f->path.contains (centre + towardsCorner * (r - 0.4f), 0.01f);
        const bool outside = ! f->path.contains (centre + towardsCorner * (r + 0.4f), 0.01f);

        if (inside && outside)
            return ::testing::AssertionSuccess();

        return ::testing::AssertionFailure() << "the corner of " << f->bounds.toString() << " is not an arc of radius " << r;
    }

    //==============================================================================
    // The texts of each part of the display, for a given state, from the layout rules.

    std::vector<Text> frameTexts()
    {
        return { { "RUVO", { 42, 0, 40, 40 }, J::centredLeft, bold (17), kText },
                 { utf8 ("\xe2\x96\xbe"), { 80, 0, 10, 40 }, J::centredLeft, bold (10), kDim } };
    }

    struct LinkPill
    {
        Text text;
        Rect pill;
    };

    /** The link pill of a text in a zone: bold 11, or a smaller bold that
        brings the pill to the zone's width; the pill is 30 wider than the text
        and centred vertically on the zone's left edge, the text 22 in. */
    LinkPill linkPill (const juce::String& text, Rect zone, juce::Colour colour)
    {
        auto height = 11.0f;
        auto tw = widthOf (text, height);

        if (tw + 30.0f > zone.getWidth() && tw > 0.0f)
        {
            height = (zone.getWidth() - 30.0f) * 11.0f / tw;
            tw = widthOf (text, height);
        }

        const auto pw = std::min (tw + 30.0f, zone.getWidth());
        const Rect pill { zone.getX(), zone.getY() + (zone.getHeight() - 22.0f) / 2.0f, pw, 22.0f };
        const Rect area { (float) juce::roundToInt (pill.getX() + 22.0f), (float) juce::roundToInt (pill.getY()),
                          (float) juce::roundToInt (pw - 22.0f), 22.0f };

        return { { text, area, J::centredLeft, bold (height), colour }, pill };
    }

    const Rect compactLinkZone { 10, 48, 190, 26 };
    const Rect fullLinkZone { 322, 8, 162, 24 };

    /** The compact readouts, the scale under the level bar and the instruction line. */
    std::vector<Text> compactTexts (const juce::String& shortTerm, const juce::String& truePeak,
                                    juce::Colour peakColour, const juce::String& instruction)
    {
        std::vector<Text> texts {
            { "SHORT-TERM", { 16, 84, 110, 12 },  J::centredLeft, bold (10), kDim },
            { shortTerm,    { 16, 94, 76, 28 },   J::centredLeft, bold (24), kSand },
            { "LUFS",       { 90, 104, 40, 14 },  J::centredLeft, bold (10), kDim },   // unit at x + 74
            { "TRUE PEAK",  { 160, 84, 110, 12 }, J::centredLeft, bold (10), kDim },
            { truePeak,     { 160, 94, 76, 28 },  J::centredLeft, bold (24), peakColour },
            { "dBTP",       { 234, 104, 40, 14 }, J::centredLeft, bold (10), kDim },
            { instruction,  { 10, 150, 380, 14 }, J::centredLeft, bold (10), kDim },
        };

        // Each scale label centred on its point of the bar, 16 + 368 (v + 60) / 60.
        struct Mark { const char* label; float point; };

        for (const auto& m : { Mark { "\xe2\x88\x92" "48", 89.6f }, Mark { "\xe2\x88\x92" "36", 163.2f },
                               Mark { "\xe2\x88\x92" "24", 236.8f }, Mark { "\xe2\x88\x92" "12", 310.4f }, Mark { "0", 384.0f } })
            texts.push_back ({ utf8 (m.label), { m.point - 15.0f, 133, 30, 11 }, J::centred, plain (9), kDim });

        return texts;
    }

    struct MeterRow
    {
        const char* label;
        const char* unit;
        float unitX;    // trunc (label width + 18): 4 after the label's end, the label starting at 14
        juce::String before, after;
        juce::Colour beforeColour, afterColour;
    };

    std::vector<Text> meterTexts (const juce::String& beforeHeader, const juce::String& afterHeader, float alpha,
                                  const std::vector<MeterRow>& rows)
    {
        std::vector<Text> texts {
            { beforeHeader, { 126, 50, 50, 16 }, J::centredRight, bold (11), kSand.withAlpha (alpha) },
            { afterHeader,  { 178, 50, 54, 16 }, J::centredRight, bold (11), kTurquoise.withAlpha (alpha) },
        };

        for (size_t i = 0; i < rows.size(); ++i)
        {
            const auto y = 70.0f + 20.0f * (float) i;
            const auto& r = rows[i];
            texts.push_back ({ utf8 (r.label), { 14, y, 80, 20 },      J::centredLeft,  bold (10),  kDim });
            texts.push_back ({ r.unit,         { r.unitX, y, 34, 20 }, J::centredLeft,  plain (9),  kDim });
            texts.push_back ({ r.before,       { 126, y, 50, 20 },     J::centredRight, bold (14),  r.beforeColour });
            texts.push_back ({ r.after,        { 178, y, 54, 20 },     J::centredRight, bold (14),  r.afterColour });
        }

        return texts;
    }

    struct DifferencePanel
    {
        std::vector<Text> texts;
        Rect pill;
    };

    /** Title bold 10 and figure bold 44 centred on the panel; the pill 32
        wider than its bold 15 text, centred on the panel's whole-pixel middle. */
    DifferencePanel differencePanel (Rect zone, const juce::String& title, const juce::String& figure, juce::Colour figureColour,
                                     const juce::String& pillText, juce::Colour pillColour)
    {
        const auto pw = widthOf (pillText, 15.0f) + 32.0f;
        const auto cx = zone.getX() + (float) ((int) zone.getWidth() / 2);
        const Rect pill { cx - pw / 2.0f, 110, pw, 28 };

        return { { { title,  { zone.getX(), 50, zone.getWidth(), 12 }, J::centred, bold (10), kDim },
                   { figure, { zone.getX(), 60, zone.getWidth(), 48 }, J::centred, bold (44), figureColour },
                   { pillText, { (float) juce::roundToInt (pill.getX()), 110, (float) juce::roundToInt (pw), 28 },
                     J::centred, bold (15), pillColour } },
                 pill };
    }

    const Rect fullDifferenceZone { 248, 44, 304, 128 };

    std::vector<Text> captionTexts (bool english, const juce::String& warnings, const juce::String& trim)
    {
        std::vector<Text> texts {
            { english ? "LISTEN" : "ESCUCHAR", { 12, 177, 120, 12 },  J::centredLeft, bold (10), kDim },
            { english ? "MODE" : "MODO",       { 258, 177, 120, 12 }, J::centredLeft, bold (10), kDim },
            { english ? "WINDOW" : "VENTANA",  { 436, 177, 100, 12 }, J::centredLeft, bold (10), kDim },
            { english ? "DELAY" : "RETARDO",   { 112, 221, 60, 12 },  J::centredLeft, bold (10), kDim },
            { english ? "TRIM" : "AJUSTE",     { 464, 221, 48, 12 },  J::centredLeft, bold (10), kDim },
            { trim,                            { 464, 240, 48, 14 },  J::centredLeft, bold (11), kText },
        };

        if (warnings.isNotEmpty())
            texts.push_back ({ warnings, { 168, 221, 290, 12 }, J::centredLeft, bold (10), kRed });

        return texts;
    }

    /** The history graph's plot inside a zone: 8 in from every side, with 30
        on the right for the dB labels. */
    struct Plot
    {
        float left, top, right, bottom, innerH;

        explicit Plot (Rect zone)
            : left (zone.getX() + 8.0f), top (zone.getY() + 8.0f),
              right (left + std::max (std::max (zone.getWidth() - 16.0f, 0.0f) - 30.0f, 0.0f)),
              bottom (top + std::max (zone.getHeight() - 16.0f, 0.0f)),
              innerH (std::max (zone.getHeight() - 16.0f, 0.0f)) {}
    };

    const Rect fullHistoryZone { 8, 266, 544, 108 };

    struct History
    {
        std::vector<Text> texts;
        std::vector<std::pair<Rect, juce::Colour>> shapes;   // grid lines and legend swatches
    };

    /** The grid labels plain 9.5 just above their lines, the dB labels
        centred-right beside the plot and kept 5 inside it, and the legend
        bold 9.5 laid out from the plot's right edge, each text with its
        swatch 12 to its left. */
    History historyLabels (Rect zone, bool english)
    {
        const Plot plot (zone);
        History h;

        for (const int v : { -48, -36, -24, -12 })
        {
            const auto yv = plot.bottom - plot.innerH * (float) (v + 60) / 60.0f;
            h.texts.push_back ({ minus + juce::String (-v), { plot.left + 2.0f, yv - 12.0f, 30, 11 }, J::centredLeft, plain (9.5f), kDim });

            if (plot.left < plot.right)
                h.shapes.push_back ({ { plot.left, std::floor (yv), plot.right - plot.left, 1.0f }, kControl });
        }

        struct Label { int v; const char* text; };

        for (const auto& l : { Label { 24, "+24" }, Label { 12, "+12" }, Label { 0, "0 dB" },
                               Label { -12, "\xe2\x88\x92" "12" }, Label { -24, "\xe2\x88\x92" "24" } })
        {
            auto yc = plot.bottom - plot.innerH * (float) (l.v + 24) / 48.0f;
            yc = std::max (plot.top + 5.0f, std::min (yc, plot.bottom - 5.0f));
            h.texts.push_back ({ utf8 (l.text), { plot.right + 2.0f, yc - 6.0f, 30, 12 }, J::centredRight, plain (9.5f),
                                 kText.withAlpha ((juce::uint8) 178) });
        }

        struct Item { juce::String text; juce::Colour colour; };
        const Item legend[] { { english ? "COMPENSATION" : utf8 ("COMPENSACI\xc3\x93N"), kText },
                              { english ? "AFTER" : utf8 ("DESPU\xc3\x89S"), kTurquoise },
                              { english ? "BEFORE" : "ANTES", kSand } };

        auto x = plot.right - 4.0f + 22.0f;

        for (const auto& item : legend)
        {
            const auto w = widthOf (item.text, 9.5f);
            x -= 22.0f + w;
            h.texts.push_back ({ item.text, { x, plot.bottom - 11.0f, w + 2.0f, 11 }, J::centredLeft, bold (9.5f), item.colour });
            h.shapes.push_back ({ { x - 12.0f, plot.bottom - 6.0f, 8, 2 }, item.colour });
        }

        return h;
    }

    template <typename... Lists>
    std::vector<Text> join (const Lists&... lists)
    {
        std::vector<Text> all;
        (all.insert (all.end(), lists.begin(), lists.end()), ...);
        return all;
    }

    //==============================================================================
    class DisplayGeometry : public DisplayFixture
    {
    protected:
        Drawing draw() const { return Drawing (paint()); }

        /** A linked AFTER display in a known state: every part of the full layout shows something. */
        RuvoAudioProcessorEditor& openFullDisplay()
        {
            auto& e = openLinkedAfter();
            const double before[7] { -18.04, -20.0, -21.5, 0.3, 0.0, -100.0, -100.0 };
            const double after[7]  { -17.96, -100.0, -100.0, -2.0, 0.0, -100.0, -100.0 };
            std::copy (std::begin (before), std::end (before), e.beforeReadings);
            std::copy (std::begin (after), std::end (after), e.afterReadings);
            e.differenceDb = 1.26;
            e.monitorDb = -3.24;
            e.measuring = true;
            e.polarityInverted = true;
            e.orderWarning = true;
            setParameter (kTrimId, 3.0f);
            fillHistory (e, 600, -30.0f, -20.0f, 6.0f);
            return e;
        }

        /** The meter rows of openFullDisplay in English. */
        static std::vector<MeterRow> fullDisplayRows()
        {
            return { { "MOMENTARY",  "LUFS", 66, minus + "18.0", minus + "18.0", kSand, kTurquoise },
                     { "SHORT-TERM", "LUFS", 71, minus + "20.0", dash,           kSand, kTurquoise },
                     { "INTEGRATED", "LUFS", 71, minus + "21.5", dash,           kSand, kTurquoise },
                     { "TRUE PEAK",  "dBTP", 66, "0.3",          minus + "2.0",  kRed,  kTurquoise },
                     { "PLR",        "LU",   34, "21.8",         dash,           kSand, kTurquoise } };
        }
    };
}

//==============================================================================
// Frame

TEST_F (DisplayGeometry, TitleBold17AndMenuArrowBold10InBothLayouts)
{
    const ScopedBlockTypeface blocks (advance);

    for (const bool compactLayout : { true, false })
    {
        openEditor (compactLayout);
        auto d = draw();
        d.expectShows (frameTexts(), compactLayout ? "compact" : "full");
    }
}

TEST_F (DisplayGeometry, EmblemIsFittedCentredIntoItsBox)
{
    auto& e = openEditor (false);
    ASSERT_NE (e.logo, nullptr);

    // Scaled uniformly to fit (8, 6, 28, 28), enlarging as well as reducing, and centred.
    const auto bounds = e.logo->getDrawableBounds();
    ASSERT_FALSE (bounds.isEmpty());
    const auto scale = std::min (28.0f / bounds.getWidth(), 28.0f / bounds.getHeight());
    const Rect expected { 8.0f + (28.0f - bounds.getWidth() * scale) / 2.0f, 6.0f + (28.0f - bounds.getHeight() * scale) / 2.0f,
                          bounds.getWidth() * scale, bounds.getHeight() * scale };

    const auto withLogo = paint();
    auto logo = std::move (e.logo);
    const auto without = paint();
    e.logo = std::move (logo);

    // The emblem's shapes come right after the background fill.
    const auto& fills = withLogo.context->fills;
    const auto count = fills.size() - without.context->fills.size();
    ASSERT_GT (count, 0u);

    auto drawn = fills[1].bounds;

    for (size_t i = 2; i <= count; ++i)
        drawn = drawn.getUnion (fills[i].bounds);

    EXPECT_TRUE (sameRect (drawn, expected, 0.05f));
}

//==============================================================================
// Link pill

TEST_F (DisplayGeometry, LinkPillIsThirtyWiderThanItsBold11Text)
{
    const ScopedBlockTypeface blocks (advance);

    struct Case
    {
        bool compact;
        int state;
        bool english;
        Rect zone;
        const char* text;
        float pillWidth;   // glyphs x 0.537 x 11 + 30, at most the zone's width
        juce::Colour colour;
    };

    const Case cases[] {
        { true,  0, true,  compactLinkZone, "SENDING",                 71.349f,  kTurquoise },
        { true,  1, false, compactLinkZone, "SIN SE\xc3\x91" "AL",     83.163f,  kRed },
        { false, LinkState::linked,             true,  fullLinkZone, "LINKED",                 65.442f,  kTurquoise },
        { false, LinkState::noSignalFromBefore, true,  fullLinkZone, "NO SIGNAL FROM BEFORE",  154.047f, kRed },
        { false, LinkState::sampleRateMismatch, false, fullLinkZone, "FRECUENCIA DISTINTA",    142.233f, kRed },
        { false, 9,                             true,  fullLinkZone, "",                       30.0f,   kRed },
        { false, 9,                             true,  { 322, 8, 24, 24 }, "",                 24.0f,   kRed },   // never wider than the zone
        // A zone of odd height: the pill's top lies between pixels, the text's box on a whole one.
        { false, LinkState::noPair, true, { 300, 5, 170, 27 }, "NO PAIR", 71.349f, kRed },
        // Too wide for the zone: a smaller bold brings the pill to the zone's width.
        { false, LinkState::noSignalFromBefore, true, { 322, 8, 100, 24 }, "NO SIGNAL FROM BEFORE", 100.0f, kRed },
        { true,  2, true, { 10, 48, 100, 26 }, "DUPLICATE PAIR", 100.0f, kRed },
    };

    for (const auto& c : cases)
    {
        setEnglish (c.english);
        auto& e = openEditor (c.compact);
        e.beforeLinkState = c.state;
        e.linkState = c.state;
        e.linked = c.state == LinkState::linked;
        e.linkZone.setBounds (c.zone.toNearestInt());

        const auto expected = linkPill (utf8 (c.text), c.zone, c.colour);
        ASSERT_NEAR (expected.pill.getWidth(), c.pillWidth, 0.01f) << c.text;

        auto d = draw();
        EXPECT_TRUE (d.shows (expected.text)) << c.text;

        const auto* pill = d.fillAt (c.colour.withAlpha ((juce::uint8) 36), expected.pill);
        EXPECT_TRUE (d.hasFill (c.colour.withAlpha ((juce::uint8) 36), expected.pill)) << c.text;
        EXPECT_TRUE (hasCornerRadius (pill, 11.0f)) << c.text;

        // The dot: 6 across, its centre 13 right of the pill's left edge and 11 below its top.
        EXPECT_TRUE (d.hasFill (c.colour, { expected.pill.getX() + 10.0f, expected.pill.getY() + 8.0f, 6.0f, 6.0f })) << c.text;
    }
}

TEST_F (DisplayGeometry, ShrunkLinkTextKeepsItsProportions)
{
    // A text of 21 glyphs in a zone 100 wide: bold 11 x 70 / 124.047.
    const ScopedBlockTypeface blocks (advance);
    auto& e = openEditor (false);
    e.linkState = LinkState::noSignalFromBefore;
    e.linkZone.setBounds (322, 8, 100, 24);

    auto d = draw();
    EXPECT_TRUE (d.shows ({ "NO SIGNAL FROM BEFORE", { 344, 9, 78, 22 }, J::centredLeft, bold (6.20732f), kRed }));
}

//==============================================================================
// Compact layout

TEST_F (DisplayGeometry, CompactReadoutsScaleAndInstruction)
{
    const ScopedBlockTypeface blocks (advance);

    struct Case { bool english; float shortTerm, truePeak; const char* shortText; const char* peakText; juce::Colour peakColour; const char* instruction; };
    const Case cases[] {
        { true,  -23.44f, 0.1f,    "\xe2\x88\x92" "23.4", "0.1", kRed, "AFTER GOES AT THE END OF THE CHAIN, WITH PAIR 3" },
        { false, -100.0f, -1.04f,  "\xe2\x80\x94", "\xe2\x88\x92" "1,0", kText, "DESPU\xc3\x89S VA AL FINAL DE LA CADENA, CON LA PAREJA 3" },
    };

    setParameter (kPairId, 3.0f);

    for (const auto& c : cases)
    {
        setEnglish (c.english);
        auto& e = openEditor (true);
        e.beforeShortTerm = c.shortTerm;
        e.beforeTruePeak = c.truePeak;
        e.beforeLinkState = 0;

        auto d = draw();
        d.expectShows (compactTexts (utf8 (c.shortText), utf8 (c.peakText), c.peakColour, utf8 (c.instruction)), c.instruction);
    }
}

TEST_F (DisplayGeometry, CompactPanelAndLevelBarShapes)
{
    struct Case { float shortTerm; float fillWidth; };   // 368 x (v + 60) / 60, full from 0 LUFS up
    const Case cases[] { { -23.44f, 224.2347f }, { -59.0f, 6.1333f }, { 0.0f, 368.0f }, { 2.0f, 368.0f }, { -60.0f, 0.0f }, { -100.0f, 0.0f } };

    auto& e = openEditor (true);

    for (const auto& c : cases)
    {
        e.beforeShortTerm = c.shortTerm;
        const auto d = draw();

        EXPECT_TRUE (hasCornerRadius (d.fillAt (kPanel, { 8, 80, 384, 66 }), 6.0f));
        EXPECT_TRUE (hasCornerRadius (d.fillAt (kControl, { 16, 126, 368, 6 }), 3.0f));

        if (c.fillWidth > 0.0f)
        {
            EXPECT_TRUE (d.hasFill (kSand, { 16, 126, c.fillWidth, 6 }, 0.001f)) << c.shortTerm;
        }
        else
        {
            EXPECT_TRUE (d.wideFills (kSand, 0.0f).empty()) << c.shortTerm;
        }
    }
}

//==============================================================================
// Meter table

TEST_F (DisplayGeometry, MeterTableLabelsUnitsAndValues)
{
    const ScopedBlockTypeface blocks (advance);
    openFullDisplay();
    auto d = draw();
    d.expectShows (meterTexts ("BEFORE", "AFTER", 1.0f, fullDisplayRows()));
    EXPECT_TRUE (hasCornerRadius (d.fillAt (kPanel, { 8, 44, 232, 128 }), 6.0f));
}

TEST_F (DisplayGeometry, MeterTableUnlinkedAndMeasuringInSpanish)
{
    const ScopedBlockTypeface blocks (advance);
    setEnglish (false);
    auto& e = openFullDisplay();
    e.linked = false;
    e.linkState = LinkState::noSignalFromBefore;
    e.measureMode = true;

    const auto sand = kSand.withAlpha ((juce::uint8) 115), turquoise = kTurquoise.withAlpha ((juce::uint8) 115);
    auto d = draw();
    d.expectShows (meterTexts ("ANTES", utf8 ("DESPU\xc3\x89S"), 0.45f,
                               { { "MOMENTARY",  "LUFS", 66, dash, dash, sand, turquoise },
                                 { "SHORT-TERM", "LUFS", 71, dash, dash, sand, turquoise },
                                 { "MEDIDA",     "LUFS", 50, dash, dash, sand, turquoise },
                                 { "TRUE PEAK",  "dBTP", 66, dash, dash, sand, turquoise },
                                 { "PLR",        "LU",   34, dash, dash, sand, turquoise } }));

    setEnglish (true);
    e.linked = true;
    e.beforeReadings[5] = -16.0;
    e.beforeReadings[6] = -1.0;
    auto english = draw();
    EXPECT_TRUE (english.shows ({ "MEASURED", { 14, 110, 80, 20 }, J::centredLeft, bold (10), kDim }));
    EXPECT_TRUE (english.shows ({ "LUFS", { 60, 110, 34, 20 }, J::centredLeft, plain (9), kDim }));   // trunc (42.96 + 18)
    EXPECT_TRUE (english.shows ({ minus + "16.0", { 126, 110, 50, 20 }, J::centredRight, bold (14), kSand }));
    EXPECT_TRUE (english.shows ({ "15.0", { 126, 150, 50, 20 }, J::centredRight, bold (14), kSand }));
}

TEST_F (DisplayGeometry, MeterUnitsFollowTheirLabelsInTheDefaultTypeface)
{
    // In the framework's own typeface, whose bold and plain differ: each unit
    // starts 4 after the end of its label as the label's bold 10 measures.
    openFullDisplay();
    const auto p = paint();
    const juce::Font labelFont (10.0f, juce::Font::bold);

    const char* labels[] { "MOMENTARY", "SHORT-TERM", "INTEGRATED", "TRUE PEAK", "PLR" };

    for (int row = 0; row < 5; ++row)
    {
        const auto y = 70.0f + 20.0f * (float) row;
        juce::GlyphArrangement measured;
        measured.addLineOfText (labelFont, labels[row], 0.0f, 0.0f);
        const auto lw = measured.getBoundingBox (0, -1, true).getWidth();

        const Glyph* label = nullptr;
        const Glyph* unit = nullptr;

        for (const auto& g : p.context->glyphs)
        {
            if (g.origin.y < y || g.origin.y > y + 20.0f || g.origin.x > 120.0f)
                continue;

            if (label == nullptr && g.bold && g.fontHeight == 10.0f)
                label = &g;

            if (unit == nullptr && ! g.bold && g.fontHeight == 9.0f)
                unit = &g;
        }

        ASSERT_NE (label, nullptr) << labels[row];
        ASSERT_NE (unit, nullptr) << labels[row];
        EXPECT_NEAR (label->origin.x, 14.0f, tolerance) << labels[row];
        EXPECT_NEAR (unit->origin.x, std::floor (lw + 18.0f), tolerance) << labels[row];
        EXPECT_GT (unit->origin.x, 14.0f + lw) << labels[row] << ": the unit runs into its label";
    }
}

TEST_F (DisplayGeometry, MeasuredWidthsAreThoseOfTheDrawnFontsInTheDefaultTypeface)
{
    // In the framework's own typeface, where bold runs wider than plain, the
    // pills and the legend are laid out by their texts' widths in the fonts
    // that draw them.
    const auto widthIn = [] (float height, const juce::String& text)
    {
        juce::GlyphArrangement measured;
        measured.addLineOfText (juce::Font (height, juce::Font::bold), text, 0.0f, 0.0f);
        return measured.getBoundingBox (0, -1, true).getWidth();
    };

    ASSERT_GT (widthIn (11.0f, "LINKED"), juce::Font (11.0f, juce::Font::plain).getStringWidthFloat ("LINKED") + 1.0f)
        << "the default typeface draws bold no wider than plain; this test would show nothing";

    auto& e = openLinkedAfter();
    e.listen = 1;
    const auto d = draw();

    const auto linkWidth = widthIn (11.0f, "LINKED") + 30.0f;
    EXPECT_TRUE (d.hasFill (kTurquoise.withAlpha ((juce::uint8) 36), { 322, 9, linkWidth, 22 }));

    const auto pillWidth = widthIn (15.0f, "ORIGINAL") + 32.0f;
    EXPECT_TRUE (d.hasFill (kSand.withAlpha ((juce::uint8) 33), { 400.0f - pillWidth / 2.0f, 110, pillWidth, 28 }));

    // The legend from the right edge of the plot, 514: each text's first glyph
    // and its swatch 12 to its left.
    auto x = 514.0f - 4.0f + 22.0f;

    for (const auto& [text, colour] : { std::pair<const char*, juce::Colour> { "COMPENSATION", kText },
                                        std::pair<const char*, juce::Colour> { "AFTER", kTurquoise },
                                        std::pair<const char*, juce::Colour> { "BEFORE", kSand } })
    {
        x -= 22.0f + widthIn (9.5f, text);
        EXPECT_TRUE (d.hasFill (colour, { x - 12.0f, 360, 8, 2 })) << text;

        const auto* first = d.picture().context->firstGlyphIn ({ x - 0.5f, 355, 1, 11 });
        ASSERT_NE (first, nullptr) << text;
        EXPECT_NEAR (first->origin.x, x, tolerance) << text;
        EXPECT_EQ (first->colour, colour) << text;
    }
}

//==============================================================================
// Difference panel

TEST_F (DisplayGeometry, DifferenceFigureTitleAndPill)
{
    const ScopedBlockTypeface blocks (advance);

    struct Case
    {
        bool english, linked, measuring;
        int listen;
        double difference, monitor;
        Rect zone;
        const char* title;
        const char* figure;
        const char* pill;
        float pillWidth;   // glyphs x 0.537 x 15 + 32
        juce::Colour pillColour;
    };

    const auto nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] {
        { true,  true,  true,  0, 1.26, -3.24, fullDifferenceZone, "AFTER \xe2\x88\x92 BEFORE  \xc2\xb7  MEASURING", "+1.3 LU",
          "MONITOR  \xc2\xb7  \xe2\x88\x92" "3.2 dB", 185.045f, kTurquoise },
        { true,  true,  false, 1, -2.5,  4.0,   fullDifferenceZone, "AFTER \xe2\x88\x92 BEFORE", "\xe2\x88\x92" "2.5 LU",
          "ORIGINAL", 96.44f, kSand },
        { false, true,  false, 2, 0.03,  4.0,   fullDifferenceZone, "DESPU\xc3\x89S \xe2\x88\x92 ANTES", "0,0 LU",
          "DELTA", 72.275f, kSand },
        { true,  false, true,  2, 2.0,   0.0,   fullDifferenceZone, "AFTER \xe2\x88\x92 BEFORE", "\xe2\x80\x94",
          "MONITOR  \xc2\xb7  0.0 dB", 176.99f, kTurquoise },
        { true,  true,  false, 0, nan,   12.0,  fullDifferenceZone, "AFTER \xe2\x88\x92 BEFORE", "\xe2\x80\x94",
          "MONITOR  \xc2\xb7  +12.0 dB", 193.1f, kTurquoise },
        // An odd width: the texts centre on x 400.5, the pill on the whole pixel 249 + 303 / 2 = 400.
        { true,  true,  false, 1, 1.0,   0.0,   { 249, 44, 303, 128 }, "AFTER \xe2\x88\x92 BEFORE", "+1.0 LU",
          "ORIGINAL", 96.44f, kSand },
    };

    for (const auto& c : cases)
    {
        setEnglish (c.english);
        auto& e = openLinkedAfter();
        e.linked = c.linked;
        e.linkState = c.linked ? LinkState::linked : LinkState::noPair;
        e.measuring = c.measuring;
        e.listen = c.listen;
        e.differenceDb = c.difference;
        e.monitorDb = c.monitor;
        e.differenceZone.setBounds (c.zone.toNearestInt());

        const auto expected = differencePanel (c.zone, utf8 (c.title), utf8 (c.figure), c.linked ? kText : kDim,
                                               utf8 (c.pill), c.pillColour);
        ASSERT_NEAR (expected.pill.getWidth(), c.pillWidth, 0.01f) << c.pill;

        auto d = draw();
        d.expectShows (expected.texts, c.figure);

        const auto pillFill = c.pillColour.withAlpha ((juce::uint8) 33);
        EXPECT_TRUE (d.hasFill (pillFill, expected.pill)) << c.pill;
        EXPECT_TRUE (hasCornerRadius (d.fillAt (pillFill, expected.pill), 14.0f)) << c.pill;
        EXPECT_TRUE (hasCornerRadius (d.fillAt (kPanel, c.zone), 6.0f)) << c.pill;
    }
}

//==============================================================================
// Captions, warnings and trim

TEST_F (DisplayGeometry, CaptionsWarningsAndTrimValue)
{
    const ScopedBlockTypeface blocks (advance);

    struct Case { bool english; float trim; bool polarity, order; const char* warnings; const char* trimText; };
    const Case cases[] {
        { true,  3.0f,  true,  true,  "INVERTED POLARITY  \xc2\xb7  ORDER: PUT BEFORE FIRST", "+3.0 dB" },
        { false, -1.5f, true,  true,  "POLARIDAD INVERTIDA  \xc2\xb7  ORDEN: PON ANTES PRIMERO", "\xe2\x88\x92" "1,5 dB" },
        { true,  0.0f,  false, false, "", "0.0 dB" },
        { true,  -12.0f, false, true, "ORDER: PUT BEFORE FIRST", "\xe2\x88\x92" "12.0 dB" },
    };

    for (const auto& c : cases)
    {
        setEnglish (c.english);
        auto& e = openLinkedAfter();
        e.polarityInverted = c.polarity;
        e.orderWarning = c.order;
        setParameter (kTrimId, c.trim);

        auto d = draw();
        d.expectShows (captionTexts (c.english, utf8 (c.warnings), utf8 (c.trimText)), c.trimText);
    }
}

//==============================================================================
// History graph

TEST_F (DisplayGeometry, HistoryGridScaleAndLegendInTheWindowsZone)
{
    const ScopedBlockTypeface blocks (advance);
    openLinkedAfter();

    // The plot spans x 16 to 514 and y 274 to 366.
    const auto dimLabel = [] (const char* v, float yv) { return Text { minus + v, { 18, yv - 12.0f, 30, 11 }, J::centredLeft, plain (9.5f), kDim }; };
    const auto dbLabel = [] (const char* t, float yc)
    {
        return Text { utf8 (t), { 516, yc - 6.0f, 30, 12 }, J::centredRight, plain (9.5f), kText.withAlpha ((juce::uint8) 178) };
    };

    auto d = draw();
    d.expectShows ({ dimLabel ("48", 347.6f), dimLabel ("36", 329.2f), dimLabel ("24", 310.8f), dimLabel ("12", 292.4f),
                     dbLabel ("+24", 279.0f), dbLabel ("+12", 297.0f), dbLabel ("0 dB", 320.0f),   // +24 kept 5 below the top
                     dbLabel ("\xe2\x88\x92" "12", 343.0f), dbLabel ("\xe2\x88\x92" "24", 361.0f),   // -24 kept 5 above the bottom
                     // From the right: 514 - 4 - 61.218, then 22 + the next width further left each.
                     { "COMPENSATION", { 448.782f, 355, 63.218f, 11 }, J::centredLeft, bold (9.5f), kText },
                     { "AFTER",        { 401.2745f, 355, 27.5075f, 11 }, J::centredLeft, bold (9.5f), kTurquoise },
                     { "BEFORE",       { 348.6655f, 355, 32.609f, 11 }, J::centredLeft, bold (9.5f), kSand } });

    // Grid lines at the truncated y of -48, -36, -24 and -12 LUFS, and none at -60 or 0.
    for (const float y : { 347.0f, 329.0f, 310.0f, 292.0f })
        EXPECT_TRUE (d.hasFill (kControl, { 16, y, 498, 1 })) << y;

    EXPECT_EQ (d.picture().fillsOf (kControl, fullHistoryZone).size(), 4u);

    // Swatches 12 left of their texts, 8 x 2 at the legend's middle.
    EXPECT_TRUE (d.hasFill (kText, { 436.782f, 360, 8, 2 }));
    EXPECT_TRUE (d.hasFill (kTurquoise, { 389.2745f, 360, 8, 2 }));
    EXPECT_TRUE (d.hasFill (kSand, { 336.6655f, 360, 8, 2 }));

    EXPECT_TRUE (hasCornerRadius (d.fillAt (kPanel, fullHistoryZone), 6.0f));
}

TEST_F (DisplayGeometry, HistoryLabelsFollowTheZone)
{
    const ScopedBlockTypeface blocks (advance);

    struct Case { bool english; Rect zone; };
    const Case cases[] {
        { false, fullHistoryZone },
        { true,  { 20, 240, 400, 120 } },
        { true,  { 8, 266, 544, 20 } },   // 4 high inside: top + 5 lies below bottom - 5 and wins
    };

    for (const auto& c : cases)
    {
        setEnglish (c.english);
        auto& e = openLinkedAfter();
        e.historyZone.setBounds (c.zone.toNearestInt());

        const auto expected = historyLabels (c.zone, c.english);
        auto d = draw();
        d.expectShows (expected.texts, c.zone.toString());

        for (const auto& [bounds, colour] : expected.shapes)
            EXPECT_TRUE (d.hasFill (colour, bounds)) << c.zone.toString();
    }
}

TEST_F (DisplayGeometry, HistoryCurvesStayInsideThePlot)
{
    // A full history at one value draws each curve from the left edge of the
    // plot (x 16) to its right edge (514) at the value's height, its stroke
    // reaching half its thickness beyond. Loudness runs from -60 LUFS at the
    // bottom (366) to 0 at the top (274), compensation from -24 to +24 dB.
    struct Case { int series; float value; float y; };   // y < 0: nothing drawn
    const Case cases[] {
        { 0, 3.0f, 274.0f }, { 0, 0.0f, 274.0f }, { 0, -30.0f, 320.0f }, { 0, -45.0f, 343.0f }, { 0, -60.0f, 366.0f },
        { 0, -65.0f, 366.0f }, { 0, -70.0f, 366.0f }, { 0, -70.5f, -1.0f },
        { 1, 40.0f, 274.0f }, { 1, -12.0f, 292.4f }, { 1, -69.0f, 366.0f },
        { 2, 30.0f, 274.0f }, { 2, 24.0f, 274.0f }, { 2, 6.0f, 308.5f }, { 2, 0.0f, 320.0f }, { 2, -24.0f, 366.0f },
        { 2, -30.0f, 366.0f }, { 2, -70.0f, 366.0f }, { 2, -71.0f, -1.0f },
    };

    const juce::Colour colours[] { kSand, kTurquoise, kText };
    const float thickness[] { 1.6f, 1.6f, 1.0f };

    auto& e = openLinkedAfter();

    for (const auto& c : cases)
    {
        fillHistory (e, 600, -100.0f, -100.0f, -100.0f);

        for (auto& point : e.history)
            (c.series == 0 ? point.shortTermBefore : c.series == 1 ? point.shortTermAfter : point.monitorDb) = c.value;

        const auto d = draw();
        const auto curves = d.wideFills (colours[c.series], 9.0f);
        const auto where = juce::String (c.series) + " at " + juce::String (c.value);

        if (c.y < 0.0f)
        {
            EXPECT_TRUE (curves.empty()) << where;
            continue;
        }

        ASSERT_EQ (curves.size(), 1u) << where;
        const auto half = thickness[c.series] / 2.0f;
        EXPECT_TRUE (sameRect (curves.front(), { 16.0f - half, c.y - half, 498.0f + 2.0f * half, 2.0f * half }, 0.02f)) << where;

        for (const auto colour : colours)
        {
            if (colour != colours[c.series])
            {
                EXPECT_TRUE (d.wideFills (colour, 9.0f).empty()) << where;
            }
        }
    }
}

TEST_F (DisplayGeometry, HistoryPointsStepLeftFromTheNewestOnTheRightEdge)
{
    // Entry i of n lies at 514 - (n - 1 - i) x 498 / 599: two neighbouring
    // entries drawn alone make one short stroke from one to the next.
    struct Case { int count, first; };
    const Case cases[] { { 600, 0 }, { 600, 598 }, { 600, 299 }, { 300, 0 }, { 300, 150 }, { 2, 0 }, { 451, 17 } };

    auto& e = openLinkedAfter();
    const auto step = 498.0f / 599.0f;

    for (const auto& c : cases)
    {
        fillHistory (e, c.count, -100.0f, -100.0f, -100.0f);
        e.history[c.first].shortTermBefore = e.history[c.first + 1].shortTermBefore = -30.0f;
        e.history[c.first].monitorDb = e.history[c.first + 1].monitorDb = 12.0f;

        const auto x = 514.0f - (float) (c.count - 1 - c.first) * step;
        const auto d = draw();
        // Above the legend, whose swatches share the series' colours.
        const auto before = d.picture().fillsOf (kSand, { 0, 270, 560, 60 });
        const auto compensation = d.picture().fillsOf (kText, { 0, 270, 560, 60 });
        const auto where = juce::String (c.count) + "/" + juce::String (c.first);

        ASSERT_EQ (before.size(), 1u) << where;
        ASSERT_EQ (compensation.size(), 1u) << where;
        EXPECT_TRUE (sameRect (before.front(), { x - 0.8f, 319.2f, step + 1.6f, 1.6f }, 0.02f)) << where;
        EXPECT_TRUE (sameRect (compensation.front(), { x - 0.5f, 296.5f, step + 1.0f, 1.0f }, 0.02f)) << where;
    }
}

//==============================================================================
// The whole display: every glyph drawn belongs to one of the texts above.

TEST_F (DisplayGeometry, EveryGlyphOfTheFullLayoutIsAccountedFor)
{
    const ScopedBlockTypeface blocks (advance);
    openFullDisplay();

    auto d = draw();
    const auto difference = differencePanel (fullDifferenceZone, utf8 ("AFTER \xe2\x88\x92 BEFORE  \xc2\xb7  MEASURING"), "+1.3 LU", kText,
                                             utf8 ("MONITOR  \xc2\xb7  \xe2\x88\x92" "3.2 dB"), kTurquoise);

    d.expectShows (join (frameTexts(),
                         std::vector<Text> { linkPill ("LINKED", fullLinkZone, kTurquoise).text },
                         meterTexts ("BEFORE", "AFTER", 1.0f, fullDisplayRows()),
                         difference.texts,
                         captionTexts (true, utf8 ("INVERTED POLARITY  \xc2\xb7  ORDER: PUT BEFORE FIRST"), "+3.0 dB"),
                         historyLabels (fullHistoryZone, true).texts));

    EXPECT_EQ (d.unclaimed(), juce::String());
}

TEST_F (DisplayGeometry, EveryGlyphOfTheCompactLayoutIsAccountedFor)
{
    const ScopedBlockTypeface blocks (advance);
    setParameter (kPairId, 5.0f);
    setEnglish (false);
    auto& e = openEditor (true);
    e.beforeShortTerm = -9.0f;
    e.beforeTruePeak = -0.5f;
    e.beforeLinkState = 1;

    auto d = draw();
    d.expectShows (join (frameTexts(),
                         std::vector<Text> { linkPill (utf8 ("SIN SE\xc3\x91" "AL"), compactLinkZone, kRed).text },
                         compactTexts (minus + "9,0", minus + "0,5", kText,
                                       utf8 ("DESPU\xc3\x89S VA AL FINAL DE LA CADENA, CON LA PAREJA 5"))));

    EXPECT_EQ (d.unclaimed(), juce::String());
}
