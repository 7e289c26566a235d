// The painted display of the editor, checked the way a user sees it: which
// texts are drawn where and in which colour, and where the pixels of bars,
// pills and history lines land. The editor's display state is set directly
// after construction (nothing pumps the message loop, so the refresh timer
// never overwrites it), then drawBody paints into an image through a context
// that also records every glyph and filled shape. The exact size and place of
// each text and shape are pinned in DisplayGeometryTests.cpp.

#include "DisplayFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <vector>

using namespace displaytest;

namespace
{
    // Checks what drawBody paints by opening an editor in compact or full layout, writing its
    // display fields (readings, link state, flags, history) straight into it, calling paint, and
    // reading back recorded glyphs, text colours, filled rectangles and pixels by region. Many
    // tests switch the language with setEnglish between two paints of one editor, so English and
    // Spanish are compared on the same state. Tests that reopen the editor inside a loop first
    // call processor.editorBeingDeleted and then reset the editor, so each layout, language or
    // zoom starts from a fresh one. History tests compare each painted image with one painted
    // before any history was filled, column by column, through inkCentre.
    class DisplayPainting : public DisplayFixture {};

    // The plot of the history graph with the window's zone (8, 266, 544, 108).
    constexpr float plotLeft = 16.0f, plotRight = 514.0f, plotTop = 274.0f, plotBottom = 366.0f;

    /** The vertical centre of the ink that `drawn` adds to `blank` in one column
        of the plot, or a negative value when the column is unchanged. */
    float inkCentre (const juce::Image& drawn, const juce::Image& blank, int x)
    {
        // A pixel's change is the sum of its absolute red, green and blue differences, and the
        // centre is the mean of the pixel centres y + 0.5 weighted by that change. Example: if
        // only row 320 changes, by 255 in each channel, the weight is 765 and the result 320.5.
        double weight = 0.0, sum = 0.0;

        // Rows 272 to 368, two beyond each plot edge, so a line clamped onto the top or bottom
        // edge still lies inside the scan.
        for (int y = (int) plotTop - 2; y <= (int) plotBottom + 2; ++y)
        {
            const auto a = drawn.getPixelAt (x, y);
            const auto b = blank.getPixelAt (x, y);
            const double d = std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen())
                           + std::abs (a.getBlue() - b.getBlue());
            weight += d;
            sum += d * (y + 0.5);
        }

        // A column whose summed change is 30 or less counts as unchanged; the negative result lets
        // callers test for no ink with < 0.
        return weight > 30.0 ? (float) (sum / weight) : -1.0f;
    }
}

//==============================================================================
// Compact layout of a BEFORE instance

TEST_F (DisplayPainting, CompactReadoutWithoutReadingsShowsDashesAndNoBar)
{
    // Opens the compact layout with no readings written, so both numbers show the placeholder.
    openEditor (true);
    const auto p = paint();

    // Short-term value in sand and true peak in the normal text colour; the unit labels sit in
    // their own boxes to the right of each value.
    EXPECT_EQ (p.textIn (16, 94, 72, 28), dash);
    EXPECT_EQ (p.textIn (160, 94, 72, 28), dash);
    EXPECT_EQ (p.textColourIn (16, 94, 72, 28), kSand);
    EXPECT_EQ (p.textColourIn (160, 94, 72, 28), kText);
    EXPECT_EQ (squash (p.textIn (16, 84, 110, 12)), "SHORT-TERM");
    EXPECT_EQ (squash (p.textIn (90, 104, 40, 14)), "LUFS");
    EXPECT_EQ (squash (p.textIn (234, 104, 40, 14)), "dBTP");

    // At x 20 on the bar row only the track colour shows, so no fill is drawn without a reading.
    EXPECT_TRUE (near (p.pixel (20, 129), kControl));
    // The top-left corner reads as the title followed by the glyph drawn after it.
    EXPECT_EQ (squash (p.textIn (0, 0, 90, 40)), utf8 ("RUVO\xe2\x96\xbe"));
}

TEST_F (DisplayPainting, TitleAndMenuArrowDoNotTouch)
{
    // The arrow's box begins at 80; the title, in a typeface that runs wider
    // than its box, must end before it, with clear background between the two.
    for (const bool compactLayout : { true, false })
    {
        openEditor (compactLayout);
        const auto p = paint();

        bool gap = false;

        // Any single column from 76 to 81 that is pure background over rows 2 to 37 counts as the
        // gap; the search stops at the first one.
        for (int x = 76; x <= 81 && ! gap; ++x)
        {
            bool clear = true;

            for (int y = 2; y < 38 && clear; ++y)
                clear = p.pixel (x, y) == kBg;

            gap = clear;
        }

        EXPECT_TRUE (gap) << "title and arrow run together, compact " << compactLayout;
        EXPECT_EQ (squash (p.textIn (0, 0, 90, 40)), utf8 ("RUVO\xe2\x96\xbe"));

        // The processor is told before the editor is destroyed, then the next pass opens a fresh
        // editor.
        processor.editorBeingDeleted (editor.get());
        editor.reset();
    }
}


TEST_F (DisplayPainting, TitleIsNarrowedOnlyWhenItDoesNotFitItsBox)
{
    // The title "RUVO" in bold 17, in its box (42, 0, 40, 40). One that fits the
    // box is drawn as it is; one that does not is narrowed to end 2 before the
    // menu arrow at 80.
    struct Case { float width; bool narrowed; };

    // The box is 40 wide, so 39.5 must be drawn as it is and 40.5 narrowed; 30 and 52 lie well
    // inside and well outside.
    for (const auto c : { Case { 30.0f, false }, Case { 37.0f, false }, Case { 39.5f, false },
                          Case { 40.5f, true }, Case { 52.0f, true } })
    {
        // Dividing by 4 × 17 scales the block typeface so that the four title glyphs at height 17
        // span c.width when drawn unscaled, as the else branch checks; for 37 the factor is about
        // 0.544.
        const ScopedBlockTypeface blocks (c.width / (4.0f * 17.0f));
        openEditor (true);
        const auto p = paint();

        std::vector<RecordingContext::Glyph> title;

        // Glyphs of height 17 whose origin x lies from 41 up to, but not including, 80 are the
        // title's; the glyph in the arrow's box is left out.
        for (const auto& g : p.context->glyphs)
            if (juce::Rectangle<float> (41, 0, 39, 40).contains (g.origin) && g.fontHeight == 17.0f)
                title.push_back (g);

        ASSERT_EQ (title.size(), 4u) << c.width;
        EXPECT_EQ (squash (p.textIn (0, 0, 90, 40)), utf8 ("RUVO\xe2\x96\xbe")) << c.width;
        // The title starts on its box's left edge whatever its width.
        EXPECT_FLOAT_EQ (title.front().origin.x, 42.0f) << c.width;

        // The glyphs step by a quarter of the drawn width.
        const auto drawnWidth = (title.back().origin.x - title.front().origin.x) * 4.0f / 3.0f;

        // Four glyphs give three steps, so the last origin minus the first is three quarters of
        // the width: for 37, origins 42 and 69.75 give 27.75 × 4 / 3 = 37.
        if (c.narrowed)
        {
            EXPECT_LT (title.front().horizontalScale, 1.0f) << c.width;
            // A narrowed title ends at 78, 2 before the arrow; for 52 the drawn width becomes 36,
            // a horizontal scale of about 0.69.
            EXPECT_NEAR (42.0f + drawnWidth, 78.0f, 0.01f) << c.width;
        }
        else
        {
            EXPECT_EQ (title.front().horizontalScale, 1.0f) << c.width;
            EXPECT_NEAR (drawnWidth, c.width, 0.01f) << c.width;
        }

        processor.editorBeingDeleted (editor.get());
        editor.reset();
    }
}

TEST_F (DisplayPainting, CompactReadoutValuesAndTruePeakColour)
{
    struct Case { float shortTerm, truePeak; const char* shortText; const char* peakText; juce::Colour peakColour; };
    // -23.44 is rounded to one decimal; a true peak of 0.1 turns red while 0.0 stays normal, so
    // red starts above 0; -99.8 still shows a number while the float -99.9 falls below the cutoff
    // and both values show the placeholder; -1.04 is rounded to 1.0 and keeps its sign.
    const Case cases[] {
        { -23.44f, 0.0f,    "\xe2\x88\x92" "23.4", "0.0", kText },
        { -14.0f,  0.1f,    "\xe2\x88\x92" "14.0", "0.1", kRed },
        { -99.9f,  -99.9f,  "\xe2\x80\x94", "\xe2\x80\x94", kText },   // a float -99.9 lies below -99.9
        { -99.8f,  -1.04f,  "\xe2\x88\x92" "99.8", "\xe2\x88\x92" "1.0", kText },
    };

    // One editor serves all cases; each paint reads the fields written just before it.
    auto& e = openEditor (true);

    for (const auto& c : cases)
    {
        e.beforeShortTerm = c.shortTerm;
        e.beforeTruePeak = c.truePeak;
        const auto p = paint();

        EXPECT_EQ (p.textIn (16, 94, 72, 28), utf8 (c.shortText)) << c.shortTerm;
        EXPECT_EQ (p.textIn (160, 94, 72, 28), utf8 (c.peakText)) << c.truePeak;
        EXPECT_EQ (p.textColourIn (160, 94, 72, 28), c.peakColour) << c.truePeak;
    }
}

TEST_F (DisplayPainting, CompactLevelBarFillsFromMinusSixtyToZero)
{
    struct Case { float shortTerm; int sandUpTo; int controlFrom; };   // x of the last sand and first track pixel
    // -60 leaves the bar empty, so only the track at x 20 is checked; -30 is halfway and fills 184
    // of the 368 pixels from x 16 to 200, with sand checked up to 194 and track from 206, 6 pixels
    // off the fill's end; 2 is clamped to a full bar, checked in sand at 380.
    const Case cases[] {
        { -60.0f, -1, 20 },        // no fill
        { -30.0f, 194, 206 },      // 184 of 368
        { 2.0f,   380, 999 },      // full from 0 LUFS up
    };

    auto& e = openEditor (true);

    for (const auto& c : cases)
    {
        e.beforeShortTerm = c.shortTerm;
        const auto p = paint();

        // A negative sandUpTo marks the empty case and a controlFrom past the bar the full one;
        // each skips the check it cannot make.
        if (c.sandUpTo > 0)
        {
            EXPECT_TRUE (near (p.pixel (20, 129), kSand)) << c.shortTerm;
            EXPECT_TRUE (near (p.pixel (c.sandUpTo, 129), kSand)) << c.shortTerm;
        }

        if (c.controlFrom < 400)
        {
            EXPECT_TRUE (near (p.pixel (c.controlFrom, 129), kControl)) << c.shortTerm;
        }
    }

    // The scale under the bar, centred on its points.
    const auto p = paint();
    // The scale labels run from -48 to 0 in steps of 12, read as one text across the bar's width.
    EXPECT_EQ (p.textIn (16, 133, 368, 11), minus + "48" + minus + "36" + minus + "24" + minus + "12" + "0");
}

TEST_F (DisplayPainting, CompactInstructionNamesThePairInBothLanguages)
{
    // The pair parameter is set before the editor opens, and the instruction names pair 3 in both
    // languages.
    setParameter (kPairId, 3.0f);
    openEditor (true);

    EXPECT_EQ (squash (paint().textIn (10, 150, 380, 14)), "AFTERGOESATTHEENDOFTHECHAIN,WITHPAIR3");

    setEnglish (false);
    EXPECT_EQ (squash (paint().textIn (10, 150, 380, 14)), utf8 ("DESPU\xc3\x89SVAALFINALDELACADENA,CONLAPAREJA3"));
}

//==============================================================================
// Link pill

TEST_F (DisplayPainting, CompactLinkPillTextAndColourFollowTheState)
{
    struct Case { int state; const char* english; const char* spanish; juce::Colour colour; };
    // State 0 shows the sending text in turquoise; states 1, 2 and 5 are red, and 5 reads like 2.
    const Case cases[] {
        { 0, "SENDING",        "ENVIANDO",                  kTurquoise },
        { 1, "NO SIGNAL",      "SIN SE\xc3\x91" "AL",       kRed },
        { 2, "DUPLICATE PAIR", "PAREJA DUPLICADA",          kRed },
        { 5, "DUPLICATE PAIR", "PAREJA DUPLICADA",          kRed },
    };

    auto& e = openEditor (true);

    for (const auto& c : cases)
    {
        e.beforeLinkState = c.state;

        setEnglish (true);
        auto p = paint();
        EXPECT_EQ (p.textIn (32, 50, 178, 22), squash (c.english)) << c.state;
        EXPECT_EQ (p.textColourIn (32, 50, 178, 22), c.colour) << c.state;
        // The status dot left of the text takes the same colour as the text.
        EXPECT_TRUE (near (p.pixel (23, 61), c.colour)) << c.state;   // the dot

        setEnglish (false);
        p = paint();
        EXPECT_EQ (p.textIn (32, 50, 178, 22), squash (utf8 (c.spanish))) << c.state;
    }
}

TEST_F (DisplayPainting, FullLinkPillTextAndColourFollowTheLinkState)
{
    struct Case { int state; const char* english; const char* spanish; };
    // State 9 matches none of the named states and draws no text in either language; its colour is
    // still red because linked is false.
    const Case cases[] {
        { LinkState::linked,             "LINKED",                "ENLAZADO" },
        { LinkState::noPair,             "NO PAIR",               "SIN PAREJA" },
        { LinkState::noSignalFromBefore, "NO SIGNAL FROM BEFORE", "SIN SE\xc3\x91" "AL DE ANTES" },
        { LinkState::duplicatePair,      "DUPLICATE PAIR",        "PAREJA DUPLICADA" },
        { LinkState::sampleRateMismatch, "SAMPLE RATE MISMATCH",  "FRECUENCIA DISTINTA" },
        { 9,                             "",                      "" },
    };

    auto& e = openEditor (false);

    for (const auto& c : cases)
    {
        e.linkState = c.state;
        // linked is written alongside linkState because the expected colour follows linked, not
        // the state number.
        e.linked = c.state == LinkState::linked;
        const auto colour = e.linked ? kTurquoise : kRed;

        setEnglish (true);
        auto p = paint();
        EXPECT_EQ (p.textIn (344, 9, 140, 22), squash (c.english)) << c.state;
        EXPECT_TRUE (near (p.pixel (335, 20), colour)) << c.state;

        // The pill is never wider than the zone.
        for (const auto& f : p.fillsOf (colour.withAlpha ((juce::uint8) 36), { 300, 0, 260, 40 }))
            EXPECT_LE (f.getRight(), 322.0f + 162.0f + 0.5f) << c.state;

        setEnglish (false);
        p = paint();
        EXPECT_EQ (p.textIn (344, 9, 140, 22), squash (utf8 (c.spanish))) << c.state;
    }
}

TEST_F (DisplayPainting, LinkTextTooWideForTheZoneIsSetSmallerAndKeptInside)
{
    auto& e = openEditor (false);
    e.linkState = LinkState::noSignalFromBefore;
    // A zone 100 wide is too narrow for this text at bold 11, so the text must be set smaller and
    // the pill must end at or inside 322 + 100 = 422 while reaching within 2 of it.
    e.linkZone.setBounds (322, 8, 100, 24);

    const auto p = paint();
    const auto* first = p.context->firstGlyphIn ({ 340, 9, 100, 22 });
    ASSERT_NE (first, nullptr);
    EXPECT_LT (first->fontHeight, 11.0f);
    EXPECT_EQ (p.textIn (340, 9, 100, 22), "NOSIGNALFROMBEFORE");

    const auto pills = p.fillsOf (kRed.withAlpha ((juce::uint8) 36), { 300, 0, 200, 40 });
    ASSERT_FALSE (pills.empty());
    EXPECT_LE (pills.front().getRight(), 422.0f + 0.01f);
    EXPECT_NEAR (pills.front().getRight(), 422.0f, 2.0f);

    // A short text keeps bold 11 and a pill narrower than the zone, on its left edge.
    e.linkZone.setBounds (322, 8, 162, 24);
    // Back at the full width, 322 to 484, a short state keeps height 11 and its pill starts at 322
    // and ends before 484.
    e.linkState = LinkState::noPair;
    const auto q = paint();
    EXPECT_FLOAT_EQ (q.context->firstGlyphIn ({ 340, 9, 100, 22 })->fontHeight, 11.0f);
    const auto shortPills = q.fillsOf (kRed.withAlpha ((juce::uint8) 36), { 300, 0, 200, 40 });
    ASSERT_FALSE (shortPills.empty());
    EXPECT_NEAR (shortPills.front().getX(), 322.0f, 0.5f);
    EXPECT_LT (shortPills.front().getRight(), 484.0f);
}

//==============================================================================
// Meter table

TEST_F (DisplayPainting, MeterTableWhileNotLinkedShowsFadedDashes)
{
    // Readings -10 to -4 are written for both sides, yet while unlinked every cell shows the
    // placeholder.
    auto& e = openEditor (false);
    e.linkState = LinkState::noSignalFromBefore;
    e.linked = false;

    for (int i = 0; i < 7; ++i)
        e.beforeReadings[i] = e.afterReadings[i] = -10.0 + i;
    e.beforeReadings[3] = 1.5;   // over 0 dBTP, still not red while unlinked

    const auto p = paint();
    // Unlinked column headers and cells use their colour at alpha 115.
    const auto faded = [] (juce::Colour c) { return c.withAlpha ((juce::uint8) 115); };

    EXPECT_EQ (p.textIn (126, 50, 50, 16), "BEFORE");
    EXPECT_EQ (p.textColourIn (126, 50, 50, 16), faded (kSand));
    EXPECT_EQ (p.textColourIn (178, 50, 54, 16), faded (kTurquoise));

    for (int row = 0; row < 5; ++row)
    {
        EXPECT_EQ (p.context->textIn (beforeCell (row)), dash) << row;
        EXPECT_EQ (p.context->textIn (afterCell (row)), dash) << row;
        EXPECT_EQ (p.context->firstGlyphIn (beforeCell (row))->colour, faded (kSand)) << row;
        EXPECT_EQ (p.context->firstGlyphIn (afterCell (row))->colour, faded (kTurquoise)) << row;
        // Row labels stay dim; rows are 20 high from y 70.
        EXPECT_EQ (p.textColourIn (14, 70.0f + 20.0f * (float) row, 80, 20), kDim) << row;
    }
}

TEST_F (DisplayPainting, MeterTableShowsReadingsUnitsAndComputedPlr)
{
    auto& e = openLinkedAfter();
    // Indices 0 to 3 feed the momentary, short-term, integrated and true peak rows, and -100
    // counts as no reading; index 4 holds 99.0, yet row 4 shows the computed PLR. Both -18.04 and
    // -17.96 round to 18.0 with a minus.
    const double before[7] { -18.04, -20.0, -21.5, 0.3, 99.0, -100.0, -100.0 };
    const double after[7]  { -17.96, -100.0, -100.0, -2.0, 99.0, -100.0, -100.0 };
    std::copy (std::begin (before), std::end (before), e.beforeReadings);
    std::copy (std::begin (after), std::end (after), e.afterReadings);

    const auto p = paint();

    const char* labels[5] { "MOMENTARYLUFS", "SHORT-TERMLUFS", "INTEGRATEDLUFS", "TRUEPEAKdBTP", "PLRLU" };
    // PLR is true peak minus integrated: 0.3 − (−21.5) = 21.8.
    const juce::String beforeTexts[5] { minus + "18.0", minus + "20.0", minus + "21.5", "0.3", "21.8" };
    const juce::String afterTexts[5]  { minus + "18.0", dash, dash, minus + "2.0", dash };   // no integrated: no PLR

    for (int row = 0; row < 5; ++row)
    {
        EXPECT_EQ (p.textIn (14, 70.0f + 20.0f * (float) row, 110, 20), labels[row]) << row;
        EXPECT_EQ (p.context->textIn (beforeCell (row)), beforeTexts[row]) << row;
        EXPECT_EQ (p.context->textIn (afterCell (row)), afterTexts[row]) << row;
    }

    // A true peak of 0.3, over 0 dBTP, turns the BEFORE cell red; -2.0 on AFTER keeps its
    // turquoise.
    EXPECT_EQ (p.context->firstGlyphIn (beforeCell (3))->colour, kRed);        // over 0 dBTP
    EXPECT_EQ (p.context->firstGlyphIn (afterCell (3))->colour, kTurquoise);
    EXPECT_EQ (p.context->firstGlyphIn (beforeCell (0))->colour, kSand);
}

TEST_F (DisplayPainting, PaintsTheEditorsCopiesNotTheProcessorsLiveValues)
{
    auto& e = openEditor (false);
    e.linked = false;
    e.linkState = LinkState::noPair;
    e.afterReadings[0] = -12.0;
    e.beforeTruePeak = -100.0f;

    // Newer values in the processor wait for the next refresh.
    processor.linkState.store (LinkState::linked);
    processor.afterReadings.momentary.store (-30.0);
    processor.differenceDb.store (5.0);

    const auto p = paint();
    EXPECT_EQ (p.context->textIn (afterCell (0)), dash);
    EXPECT_EQ (p.textIn (344, 9, 140, 22), "NOPAIR");
    // The difference panel shows the placeholder though the processor holds 5.0.
    EXPECT_EQ (p.textIn (248, 60, 304, 48), dash);
}

TEST_F (DisplayPainting, MeasureModeShowsTheMeasurementRows)
{
    auto& e = openLinkedAfter();
    // In measure mode row 2 shows index 5 and row 3 index 6, and PLR is computed from them: −1 −
    // (−16) = 15. AFTER's -100 at index 5 leaves both its row 2 and its PLR empty.
    e.measureMode = true;
    const double before[7] { -18.0, -20.0, -21.5, 0.3, 0.0, -16.0, -1.0 };
    const double after[7]  { -18.0, -20.0, -21.5, 0.3, 0.0, -100.0, -3.0 };
    std::copy (std::begin (before), std::end (before), e.beforeReadings);
    std::copy (std::begin (after), std::end (after), e.afterReadings);

    auto p = paint();
    EXPECT_EQ (p.textIn (14, 110, 110, 20), "MEASUREDLUFS");
    EXPECT_EQ (p.context->textIn (beforeCell (2)), minus + "16.0");
    EXPECT_EQ (p.context->textIn (beforeCell (3)), minus + "1.0");
    EXPECT_EQ (p.context->textIn (beforeCell (4)), "15.0");
    EXPECT_EQ (p.context->textIn (afterCell (2)), dash);
    EXPECT_EQ (p.context->textIn (afterCell (4)), dash);

    setEnglish (false);
    p = paint();
    EXPECT_EQ (p.textIn (14, 110, 110, 20), "MEDIDALUFS");
    // The short-term label reads the same in Spanish, while numbers take a decimal comma.
    EXPECT_EQ (p.textIn (14, 90, 110, 20), "SHORT-TERMLUFS");
    EXPECT_EQ (p.context->textIn (beforeCell (2)), minus + "16,0");
    EXPECT_EQ (p.textIn (126, 50, 106, 16), utf8 ("ANTESDESPU\xc3\x89S"));
}

//==============================================================================
// Difference panel

TEST_F (DisplayPainting, DifferenceShowsSignAndUnit)
{
    struct Case { double difference; const char* text; };
    // 0.03 and -0.04 both round to zero and show no sign; 1.26 rounds to 1.3 with a plus; NaN and
    // infinity give the same placeholder.
    const Case cases[] {
        { 0.03,  "0.0LU" },
        { -0.04, "0.0LU" },
        { 1.26,  "+1.3LU" },
        { -2.5,  "\xe2\x88\x92" "2.5LU" },
        { std::numeric_limits<double>::quiet_NaN(), "\xe2\x80\x94" },
        { std::numeric_limits<double>::infinity(),  "\xe2\x80\x94" },
    };

    auto& e = openLinkedAfter();

    for (const auto& c : cases)
    {
        e.differenceDb = c.difference;
        const auto p = paint();
        EXPECT_EQ (p.textIn (248, 60, 304, 48), utf8 (c.text)) << c.difference;
        // The colour does not follow the sign.
        EXPECT_EQ (p.textColourIn (248, 60, 304, 48), kText) << c.difference;
    }
}

TEST_F (DisplayPainting, DifferenceWhileNotLinkedIsADimDashWithTheMonitorPill)
{
    // Unlinked, the difference is dim whatever differenceDb holds, the title gets no measuring
    // suffix, and listen 2 still shows the monitor level rather than its own name.
    auto& e = openEditor (false);
    e.linked = false;
    e.linkState = LinkState::noPair;
    e.differenceDb = 2.0;
    e.measuring = true;
    e.listen = 2;
    e.monitorDb = -3.2;

    const auto p = paint();
    EXPECT_EQ (p.textIn (248, 60, 304, 48), dash);
    EXPECT_EQ (p.textColourIn (248, 60, 304, 48), kDim);
    EXPECT_EQ (p.textIn (248, 50, 304, 12), utf8 ("AFTER\xe2\x88\x92" "BEFORE"));
    EXPECT_EQ (p.textIn (248, 110, 304, 28), utf8 ("MONITOR\xc2\xb7\xe2\x88\x92" "3.2dB"));
    EXPECT_EQ (p.textColourIn (248, 110, 304, 28), kTurquoise);
}

TEST_F (DisplayPainting, DifferenceTitleSuffixAndPillFollowTheState)
{
    struct Case { bool measuring, frozen; int listen; double monitor; const char* title; const char* pill; juce::Colour pillColour; };
    // Listen 0 shows the signed monitor level, 4.26 rounded to 4.3; listens 1 and 2 show fixed
    // names in sand. When measuring and frozen are both set only the measuring suffix appears;
    // frozen shows only without it.
    const Case cases[] {
        { false, false, 0, 0.0,  "AFTER\xe2\x88\x92" "BEFORE", "MONITOR\xc2\xb7" "0.0dB", kTurquoise },
        { true,  true,  0, 4.26, "AFTER\xe2\x88\x92" "BEFORE\xc2\xb7" "MEASURING", "MONITOR\xc2\xb7+4.3dB", kTurquoise },
        { false, true,  1, 4.0,  "AFTER\xe2\x88\x92" "BEFORE\xc2\xb7" "FROZEN", "ORIGINAL", kSand },
        { false, false, 2, 4.0,  "AFTER\xe2\x88\x92" "BEFORE", "DELTA", kSand },
    };

    auto& e = openLinkedAfter();

    for (const auto& c : cases)
    {
        e.measuring = c.measuring;
        e.frozen = c.frozen;
        e.listen = c.listen;
        e.monitorDb = c.monitor;
        const auto p = paint();

        EXPECT_EQ (p.textIn (248, 50, 304, 12), utf8 (c.title)) << c.listen;
        EXPECT_EQ (p.textIn (248, 110, 304, 28), utf8 (c.pill)) << c.listen;
        EXPECT_EQ (p.textColourIn (248, 110, 304, 28), c.pillColour) << c.listen;

        // The pill is centred on the panel.
        const auto pills = p.fillsOf (c.pillColour.withAlpha ((juce::uint8) 33), { 248, 100, 304, 44 });
        ASSERT_EQ (pills.size(), 1u) << c.listen;
        EXPECT_NEAR (pills.front().getCentreX(), 400.0f, 0.5f) << c.listen;
        EXPECT_NEAR (pills.front().getY(), 110.0f, 0.5f) << c.listen;
    }

    // The Spanish monitor level also takes the decimal comma.
    setEnglish (false);
    e.measuring = true;
    e.listen = 0;
    e.monitorDb = -1.5;
    const auto p = paint();
    EXPECT_EQ (p.textIn (248, 50, 304, 12), utf8 ("DESPU\xc3\x89S\xe2\x88\x92" "ANTES\xc2\xb7" "MIDIENDO"));
    EXPECT_EQ (p.textIn (248, 110, 304, 28), utf8 ("MONITOR\xc2\xb7\xe2\x88\x92" "1,5dB"));
}

//==============================================================================
// Captions, warnings and trim value

TEST_F (DisplayPainting, WarningsLineListsTheProblemsInOrder)
{
    struct Case { bool polarity, delayAuto, linked, order, stable; const char* english; const char* spanish; };
    // Polarity is reported whether linked or not; the order and unstable-delay warnings appear
    // only when linked with delayAuto on, and with both set only the order warning shows. Two
    // warnings are joined by a separator, polarity first.
    const Case cases[] {
        { false, true,  true,  false, true,  "", "" },
        { true,  false, true,  true,  false, "INVERTED POLARITY", "POLARIDAD INVERTIDA" },
        { true,  true,  true,  true,  false, "INVERTED POLARITY\xc2\xb7ORDER: PUT BEFORE FIRST",
                                             "POLARIDAD INVERTIDA\xc2\xb7ORDEN: PON ANTES PRIMERO" },
        { false, true,  true,  false, false, "UNSTABLE DELAY", "RETARDO INESTABLE" },
        { false, true,  false, true,  false, "", "" },   // unlinked: neither delay warning
        { true,  true,  false, true,  false, "INVERTED POLARITY", "POLARIDAD INVERTIDA" },
    };

    auto& e = openEditor (false);

    for (const auto& c : cases)
    {
        e.polarityInverted = c.polarity;
        e.delayAuto = c.delayAuto;
        e.linked = c.linked;
        e.orderWarning = c.order;
        e.delayStable = c.stable;

        setEnglish (true);
        auto p = paint();
        EXPECT_EQ (p.textIn (168, 221, 290, 12), squash (utf8 (c.english)));

        // An empty line has no text colour to check.
        if (juce::String (c.english).isNotEmpty())
        {
            EXPECT_EQ (p.textColourIn (168, 221, 290, 12), kRed);
        }

        setEnglish (false);
        p = paint();
        EXPECT_EQ (p.textIn (168, 221, 290, 12), squash (utf8 (c.spanish)));
    }
}

TEST_F (DisplayPainting, CaptionsInBothLanguages)
{
    openEditor (false);

    struct Caption { float x, y, w; const char* english; const char* spanish; };
    // Each caption box is given by x, y and width, all 12 high.
    const Caption captions[] {
        { 12, 177, 120, "LISTEN", "ESCUCHAR" },
        { 258, 177, 120, "MODE", "MODO" },
        { 436, 177, 100, "WINDOW", "VENTANA" },
        { 112, 221, 60, "DELAY", "RETARDO" },
        { 464, 221, 48, "TRIM", "AJUSTE" },
    };

    // Both paints come from one editor; only the language differs.
    const auto english = paint();
    setEnglish (false);
    const auto spanish = paint();

    for (const auto& c : captions)
    {
        EXPECT_EQ (english.textIn (c.x, c.y, c.w, 12), c.english);
        EXPECT_EQ (english.textColourIn (c.x, c.y, c.w, 12), kDim);
        EXPECT_EQ (spanish.textIn (c.x, c.y, c.w, 12), c.spanish);
    }
}

TEST_F (DisplayPainting, TrimValueIsSignedWithItsUnit)
{
    struct Case { float trim; const char* english; const char* spanish; };
    const Case cases[] {
        { 0.0f,  "0.0dB", "0,0dB" },
        { 3.0f,  "+3.0dB", "+3,0dB" },
        { -1.5f, "\xe2\x88\x92" "1.5dB", "\xe2\x88\x92" "1,5dB" },
    };

    openEditor (false);

    for (const auto& c : cases)
    {
        // The trim parameter drives the value: signed except at zero, with a decimal comma in
        // Spanish.
        setParameter (kTrimId, c.trim);

        setEnglish (true);
        auto p = paint();
        EXPECT_EQ (p.textIn (464, 240, 48, 14), utf8 (c.english)) << c.trim;
        EXPECT_EQ (p.textColourIn (464, 240, 48, 14), kText) << c.trim;

        setEnglish (false);
        p = paint();
        EXPECT_EQ (p.textIn (464, 240, 48, 14), utf8 (c.spanish)) << c.trim;
    }
}

//==============================================================================
// History graph

TEST_F (DisplayPainting, HistoryGridLabelsAndLegend)
{
    openEditor (false);
    const auto p = paint();

    // LUFS grid labels sit just above their lines; the compensation scale on the right.
    EXPECT_EQ (p.textIn (18, 274, 30, 92), minus + "48" + minus + "36" + minus + "24" + minus + "12");
    EXPECT_EQ (p.textIn (516, 268, 30, 104), "+24+120dB" + minus + "12" + minus + "24");
    // Lines sit at 366 − 92 × (level + 60) / 60: -48 gives 366 − 18.4 = 347.6, -12 gives 366 −
    // 73.6 = 292.4.
    EXPECT_TRUE (near (p.pixel (300, 347), kControl));   // the -48 line, y 347.6 truncated
    EXPECT_TRUE (near (p.pixel (300, 292), kControl));   // the -12 line

    EXPECT_EQ (p.textIn (16, 355, 498, 11), "COMPENSATIONAFTERBEFORE");   // laid out from the right

    // Each legend item has a swatch of its colour 12 left of its text.
    for (const auto colour : { kText, kTurquoise, kSand })
        EXPECT_EQ (p.fillsOf (colour, { 16, 358, 498, 4 }).size(), 1u);

    // Only the legend is rechecked in Spanish.
    setEnglish (false);
    EXPECT_EQ (paint().textIn (16, 355, 498, 11), utf8 ("COMPENSACI\xc3\x93NDESPU\xc3\x89SANTES"));
}

TEST_F (DisplayPainting, HistoryLinesSitAtTheirValues)
{
    auto& e = openLinkedAfter();
    const auto blank = paint();

    struct Case { float before, after, monitor; float expectedY; };
    // LUFS values map -60..0 and compensation -24..+24 onto the 92 rows: -30 gives 366 − 46 = 320,
    // -12 gives 292.4, +12 dB gives 366 − 69 = 297, and values beyond a range lie on its edge. A
    // series at -100 draws nothing, so each case adds one line.
    const Case cases[] {
        { -30.0f, -100.0f, -100.0f, plotBottom - 92.0f * 30.0f / 60.0f },   // BEFORE only: y 320
        { -100.0f, -12.0f, -100.0f, plotBottom - 92.0f * 48.0f / 60.0f },   // AFTER only
        { -65.0f, -100.0f, -100.0f, plotBottom },                           // -70..-60 on the bottom edge
        { 3.0f, -100.0f, -100.0f, plotTop },                                // above 0 on the top edge
        { -100.0f, -100.0f, 12.0f, plotBottom - 92.0f * 36.0f / 48.0f },    // compensation +12 dB
        { -100.0f, -100.0f, -30.0f, plotBottom },                           // compensation below -24
    };

    for (const auto& c : cases)
    {
        // Each case refills all 600 entries with constant values, replacing the previous case's.
        fillHistory (e, 600, c.before, c.after, c.monitor);
        const auto p = paint();

        // Three columns across the plot must each carry the line within a pixel of the expected
        // row.
        for (const int x : { 100, 300, 500 })
            EXPECT_NEAR (inkCentre (p.image, blank.image, x), c.expectedY, 1.0f) << c.before << " " << c.after << " " << c.monitor;
    }
}

TEST_F (DisplayPainting, HistoryNewestPointIsOnTheRightEdge)
{
    auto& e = openLinkedAfter();
    const auto blank = paint();

    // A full history spans the whole plot.
    fillHistory (e, 600, -30.0f, -100.0f, -100.0f);
    // 600 entries span the 498 pixels in 599 steps of about 0.831, so ink reaches x 17 and 513 but
    // not 520, past the plot.
    auto p = paint();
    EXPECT_GT (inkCentre (p.image, blank.image, 17), 0.0f);
    EXPECT_GT (inkCentre (p.image, blank.image, 513), 0.0f);
    EXPECT_LT (inkCentre (p.image, blank.image, 520), 0.0f);

    // Half of it covers the right half: 299 of 599 steps, from x 265.4.
    fillHistory (e, 300, -30.0f, -100.0f, -100.0f);
    p = paint();
    // The first of 300 entries lies at 514 − 299 × 0.831 ≈ 265.4, so x 262 stays blank and 268 is
    // inked.
    EXPECT_LT (inkCentre (p.image, blank.image, 262), 0.0f);
    EXPECT_GT (inkCentre (p.image, blank.image, 268), 0.0f);
    EXPECT_GT (inkCentre (p.image, blank.image, 513), 0.0f);
}

TEST_F (DisplayPainting, HistoryValuesBelowMinusSeventyBreakTheLine)
{
    auto& e = openLinkedAfter();
    const auto blank = paint();

    fillHistory (e, 600, -30.0f, -100.0f, -100.0f);
    // Entries 200 to 299 fall below -70 and leave a gap; the NaN at entry 400, near x 348.6, is
    // not probed directly, but columns 300 and 450 on either side must still carry the line.
    for (int i = 200; i < 300; ++i)
        e.history[i].shortTermBefore = -75.0f;
    e.history[400].shortTermBefore = std::numeric_limits<float>::quiet_NaN();

    const auto p = paint();
    // Before the gap the line sits at -30, y 320.
    EXPECT_NEAR (inkCentre (p.image, blank.image, 150), 320.0f, 1.0f);
    EXPECT_LT (inkCentre (p.image, blank.image, 220), 0.0f);    // entries 200..299 lie at x 182..265
    EXPECT_NEAR (inkCentre (p.image, blank.image, 300), 320.0f, 1.0f);
    EXPECT_NEAR (inkCentre (p.image, blank.image, 450), 320.0f, 1.0f);
}

TEST_F (DisplayPainting, HistorySeriesFadeWhileNotLinkedAndNeedTwoPoints)
{
    auto& e = openLinkedAfter();
    // Above the legend row, whose swatches share the series colours.
    const juce::Rectangle<float> plot { plotLeft, plotTop, plotRight - plotLeft, 76.0f };

    // Each of the three series yields exactly one fill of its colour inside the plot.
    fillHistory (e, 600, -30.0f, -20.0f, 6.0f);
    auto p = paint();
    EXPECT_EQ (p.fillsOf (kSand, plot).size(), 1u);
    EXPECT_EQ (p.fillsOf (kTurquoise, plot).size(), 1u);
    EXPECT_EQ (p.fillsOf (kText, plot).size(), 1u);

    // Unlinked, the same series are drawn at alpha 89 instead.
    e.linked = false;
    p = paint();
    EXPECT_EQ (p.fillsOf (kSand.withAlpha ((juce::uint8) 89), plot).size(), 1u);
    EXPECT_EQ (p.fillsOf (kTurquoise.withAlpha ((juce::uint8) 89), plot).size(), 1u);
    EXPECT_EQ (p.fillsOf (kText.withAlpha ((juce::uint8) 89), plot).size(), 1u);

    e.linked = true;
    // With a single entry no series is drawn: a line needs two points.
    e.historyCount = 1;
    p = paint();
    EXPECT_TRUE (p.fillsOf (kSand, plot).empty());
    EXPECT_TRUE (p.fillsOf (kTurquoise, plot).empty());
    EXPECT_EQ (p.fillsOf (kText, plot).size(), 0u);
}

TEST_F (DisplayPainting, NarrowHistoryZoneDrawsNoGridLines)
{
    auto& e = openLinkedAfter();
    // With the insets 8 and 38 a zone 46 wide leaves a plot from x 16 to 16, and no fill in the
    // track colour may appear in it.
    e.historyZone.setBounds (8, 266, 46, 108);
    fillHistory (e, 600, -30.0f, -20.0f, 6.0f);

    const auto p = paint();
    EXPECT_TRUE (p.fillsOf (kControl, { 0, 266, 60, 108 }).empty());
}

//==============================================================================
// The whole window as the framework paints it: the display shows through the
// tip zones and everywhere between the controls, and every control is drawn
// over it, in both layouts, both languages and at two zooms. The tests above
// paint the display alone (drawBody); this one checks that the window really
// shows it. The pictures at the base size are also written to the test-output
// folder for a look by eye.

TEST_F (DisplayPainting, SnapshotsOfBothLayoutsAndLanguages)
{
    const juce::File folder (RUVO_TEST_OUTPUT_DIR);
    ASSERT_TRUE (folder.createDirectory().wasOk());

    // Eight passes, two languages by two layouts by two zooms, each with a new editor.
    for (const bool english : { true, false })
    {
        for (const bool compactLayout : { true, false })
        {
            for (const float zoom : { 1.0f, 1.5f })
            {
                setEnglish (english);
                const juce::String name = juce::String (compactLayout ? "compact-" : "full-") + (english ? "en" : "es");
                const auto where = name + " at " + juce::String (zoom);

                // The full layout opens through openLinkedAfter and gets readings, warnings and a
                // 450-entry history with a 20-entry gap; the compact one gets a short-term value,
                // a true peak over 0 and link state 0.
                auto& e = compactLayout ? openEditor (true) : openLinkedAfter();

                if (compactLayout)
                {
                    e.beforeShortTerm = -18.3f;
                    e.beforeTruePeak = 0.4f;
                    e.beforeLinkState = 0;
                }
                else
                {
                    const double before[7] { -17.2, -18.4, -19.0, -1.2, 0.0, -100.0, -100.0 };
                    const double after[7]  { -14.1, -15.0, -15.6, 0.8, 0.0, -100.0, -100.0 };
                    std::copy (std::begin (before), std::end (before), e.beforeReadings);
                    std::copy (std::begin (after), std::end (after), e.afterReadings);
                    e.differenceDb = 3.4;
                    e.monitorDb = -3.4;
                    e.measuring = true;
                    e.polarityInverted = true;
                    e.orderWarning = true;

                    for (int i = 0; i < 450; ++i)
                    {
                        const auto t = (float) i / 30.0f;
                        // Three sine curves; the first two repeat about every 188 entries, the
                        // third about every 377.
                        e.history[i] = { -19.0f + 4.0f * std::sin (t), -15.5f + 4.0f * std::sin (t + 0.3f),
                                         -3.4f + 0.8f * std::sin (t * 0.5f) };
                    }

                    for (int i = 120; i < 140; ++i)
                        e.history[i].shortTermBefore = -100.0f;

                    e.historyCount = 450;
                }

                // Base sizes are 400 × 170 compact and 560 × 380 full; at zoom 1.5 the window
                // becomes 600 × 255 or 840 × 570, and setSize must set scale to match.
                const int baseW = compactLayout ? 400 : 560, baseH = compactLayout ? 170 : 380;
                e.setSize (juce::roundToInt ((float) baseW * zoom), juce::roundToInt ((float) baseH * zoom));
                ASSERT_FLOAT_EQ (e.scale, zoom) << where;

                // The snapshot is the window as the framework paints it, children included.
                const auto window = e.createComponentSnapshot (e.getLocalBounds());
                ASSERT_EQ (window.getWidth(), e.getWidth()) << where;

                // The display alone, at the window's scale.
                juce::Image display (juce::Image::ARGB, window.getWidth(), window.getHeight(), true);
                {
                    // The reference paints drawBody alone under the same scale into a transparent
                    // image of the snapshot's size.
                    juce::Graphics g (display);
                    g.addTransform (juce::AffineTransform::scale (e.scale));
                    e.drawBody (g);
                }

                // Where the controls are (with a pixel for the soft edges of a
                // scaled clip), and anything else the editor holds on top.
                struct Control { juce::Component* component; juce::Rectangle<int> area; };
                std::vector<Control> controls;
                juce::RectangleList<int> covered;

                // Visible children of body other than tip zones count as controls; their bounds
                // are converted into window coordinates and grown by 1 for the mask.
                for (auto* child : e.body.getChildren())
                {
                    if (child->isVisible() && dynamic_cast<TipZone*> (child) == nullptr)
                    {
                        const auto area = e.getLocalArea (&e.body, child->getBounds().toFloat()).getSmallestIntegerContainer();
                        controls.push_back ({ child, area });
                        covered.add (area.expanded (1));
                    }
                }

                // Any other visible child of the editor itself is masked as well.
                for (auto* child : e.getChildren())
                    if (child != &e.body && child->isVisible())
                        covered.add (child->getBounds().expanded (1));

                int compared = 0, differing = 0;

                // Every pixel outside the mask must equal the display image exactly.
                for (int y = 0; y < window.getHeight(); ++y)
                {
                    for (int x = 0; x < window.getWidth(); ++x)
                    {
                        if (covered.containsPoint ({ x, y }))
                            continue;

                        ++compared;

                        if (window.getPixelAt (x, y) != display.getPixelAt (x, y))
                            ++differing;
                    }
                }

                // At least half of the window must stay unmasked, so a mask covering everything
                // cannot pass.
                EXPECT_GT (compared, window.getWidth() * window.getHeight() / 2) << where;
                EXPECT_EQ (differing, 0) << where << ": pixels between the controls that are not the display's";

                for (const auto& control : controls)
                {
                    int drawn = 0;

                    // Inside each control, one pixel in from its edges, more than 20 pixels must
                    // differ from the display, showing the control is drawn over it.
                    for (int y = control.area.getY() + 1; y < control.area.getBottom() - 1; ++y)
                        for (int x = control.area.getX() + 1; x < control.area.getRight() - 1; ++x)
                            if (window.getPixelAt (x, y) != display.getPixelAt (x, y))
                                ++drawn;

                    EXPECT_GT (drawn, 20) << where << ": a control at " << control.area.toString() << " is not drawn over the display";
                }

                // Only the base-size pictures are written, one file for each layout and language.
                if (zoom == 1.0f)
                {
                    const auto file = folder.getChildFile ("display-" + name + ".png");
                    // The old file is deleted first because FileOutputStream appends to an
                    // existing file.
                    file.deleteFile();
                    juce::FileOutputStream out (file);
                    ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (window, out));
                }

                // The processor is told before the editor is destroyed, so the next pass opens a
                // fresh editor.
                processor.editorBeingDeleted (editor.get());
                editor.reset();
            }
        }
    }
}
