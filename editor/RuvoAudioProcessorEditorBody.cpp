/*
 * Paints every non-control part of the editor in base coordinates. drawBody draws the frame and
 * the link pill, then either the compact BEFORE readout (and stops there) or the four panels of
 * the full layout. Each panel is a free function that takes the editor by const reference and
 * reads its public display-state fields and the bounds of its tip zones, so where the zones are
 * placed decides where the panels land. All texts go through pick at every paint, so the language
 * shown follows isEnglish() at the next repaint. Body::paint only forwards to drawBody.
 */
#include "RuvoAudioProcessorEditor.h"

#include "Fonts.h"
#include "LinkState.h"
#include "NumberFormat.h"
#include "Settings.h"
#include "SharedConstants.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <utility>

// The painted display: everything of the window that is not a control, a menu or
// a tip. It draws only from the editor's display-state copies, which the refresh
// cycle fills, plus one raw parameter value per paint; it changes no state.

namespace
{
    using Rect = juce::Rectangle<float>;

    // Readings at or below this count as "no value".
    constexpr double noValueLimit = -99.9;

    // The string is built once and returned by reference, so every empty cell shares it.
    const juce::String& noValueText()
    {
        static const juce::String text (juce::CharPointer_UTF8 ("\xe2\x80\x94"));   // em dash
        return text;
    }

    juce::String utf8 (const char* text)
    {
        return juce::String (juce::CharPointer_UTF8 (text));
    }

    // English comes first here. The editor's click-action file has its own pick that takes Spanish
    // first; each lives in its own anonymous namespace.
    juce::String pick (const char* english, const char* spanish)
    {
        return utf8 (isEnglish() ? english : spanish);
    }

    // The test is strictly greater, so -99.9 itself and the -100 defaults of the display copies
    // both count as no value.
    bool hasValue (double v) noexcept
    {
        return v > noValueLimit;
    }

    // formatNumber never writes "+": positive values that do not show as zero get one here.
    juce::String signedValueText (double v, int decimals)
    {
        // Half of the last shown digit: with 1 decimal this is 0.05, so 0.03 gets no sign while
        // 0.3 gets "+" in front of formatNumber's text.
        const auto half = 0.5 * std::pow (10.0, -decimals);
        const auto text = formatNumber (v, decimals);
        return v > 0.0 && std::abs (v) >= half ? "+" + text : text;
    }

    void drawText (juce::Graphics& g, const juce::String& text, Rect area,
                   juce::Justification justification, bool useEllipses = true)
    {
        g.drawText (text, area, justification, useEllipses);
    }

    Rect rect (float x, float y, float w, float h) noexcept
    {
        return { x, y, w, h };
    }

    juce::Colour withAlphaByte (juce::Colour c, int alpha) noexcept
    {
        return c.withAlpha ((juce::uint8) alpha);
    }

    // These numbers are the BEFORE instance's own link codes, not LinkState values. Any value
    // other than 0 or 1 reads as a duplicate pair.
    juce::String compactLinkText (int state)
    {
        switch (state)
        {
            case 0:  return pick ("SENDING", "ENVIANDO");
            case 1:  return pick ("NO SIGNAL", "SIN SE\xc3\x91" "AL");
            default: return pick ("DUPLICATE PAIR", "PAREJA DUPLICADA");
        }
    }

    // An unknown state gives an empty text, so the pill shrinks to its 30-pixel padding with just
    // the dot.
    juce::String fullLinkText (int state)
    {
        switch (state)
        {
            case LinkState::linked:             return pick ("LINKED", "ENLAZADO");
            case LinkState::noPair:             return pick ("NO PAIR", "SIN PAREJA");
            case LinkState::noSignalFromBefore: return pick ("NO SIGNAL FROM BEFORE", "SIN SE\xc3\x91" "AL DE ANTES");
            case LinkState::duplicatePair:      return pick ("DUPLICATE PAIR", "PAREJA DUPLICADA");
            case LinkState::sampleRateMismatch: return pick ("SAMPLE RATE MISMATCH", "FRECUENCIA DISTINTA");
            default:                            return {};
        }
    }

    // A missing parameter ID reads as 0 rather than failing, so the pair number and the trim label
    // then show 0.
    float rawParameter (RuvoAudioProcessor& processor, const juce::String& id)
    {
        if (auto* value = processor.apvts.getRawParameterValue (id))
            return value->load (std::memory_order_relaxed);

        return 0.0f;
    }

    //==============================================================================
    void drawLinkPill (juce::Graphics& g, const RuvoAudioProcessorEditor& e)
    {
        // The compact layout judges its colour by its own beforeLinkState (0, sending, is good).
        // The full layout uses the linked flag, not linkState.
        const bool good = e.compact ? e.beforeLinkState == 0 : e.linked;
        const auto colour = good ? kTurquoise : kRed;
        const auto text = e.compact ? compactLinkText (e.beforeLinkState) : fullLinkText (e.linkState);

        const auto zone = e.linkZone.getBounds().toFloat();

        g.setFont (boldFont (11.0f));
        // Example of the shrinking step: with a zone 150 wide and text 160 wide, the font becomes
        // (150 - 30) * 11 / 160 = 8.25 and the text is measured again. The tw > 0 test keeps an
        // empty text from dividing by zero.
        auto tw = stringWidth (g.getCurrentFont(), text);

        // A text too long for the zone is set in a proportionally smaller font.
        if (tw + 30.0f > zone.getWidth() && tw > 0.0f)
        {
            g.setFont (boldFont ((zone.getWidth() - 30.0f) * 11.0f / tw));
            tw = stringWidth (g.getCurrentFont(), text);
        }

        // The pill never runs past the zone, even when the shrunk text still measures slightly
        // wide.
        const auto pw = std::min (tw + 30.0f, zone.getWidth());
        // The pill is 22 high and centred vertically in the zone.
        const auto pill = rect (zone.getX(), zone.getY() + (zone.getHeight() - 22.0f) / 2.0f, pw, 22.0f);

        g.setColour (withAlphaByte (colour, 36));
        g.fillRoundedRectangle (pill, 11.0f);

        g.setColour (colour);
        g.fillEllipse (pill.getX() + 10.0f, pill.getY() + 8.0f, 6.0f, 6.0f);

        // The text starts 22 in, past the 6-wide dot drawn at 10. The box is rounded to whole
        // pixels and drawn without ellipses, so a tight fit is clipped rather than shortened to
        // "...".
        drawText (g, text,
                  juce::Rectangle<int> (juce::roundToInt (pill.getX() + 22.0f), juce::roundToInt (pill.getY()),
                                        juce::roundToInt (std::max (pw - 22.0f, 0.0f)), 22).toFloat(),
                  juce::Justification::centredLeft, false);
    }

    void drawCompactReadout (juce::Graphics& g, const RuvoAudioProcessorEditor& e)
    {
        // Each readout is a column starting at x: a small label at y 84, a 24-point value at y 94,
        // and the unit 74 to the right of the value's start.
        auto drawReadout = [&g] (int x, const char* label, const char* unit,
                                 const juce::String& valueText, juce::Colour colour)
        {
            const auto fx = (float) x;

            g.setColour (kDim);
            g.setFont (boldFont (10.0f));
            drawText (g, label, rect (fx, 84, 110, 12), juce::Justification::centredLeft);

            g.setColour (colour);
            g.setFont (boldFont (24.0f));
            drawText (g, valueText, rect (fx, 94, 76, 28), juce::Justification::centredLeft);

            g.setColour (kDim);
            g.setFont (boldFont (10.0f));
            drawText (g, unit, rect (fx + 74.0f, 104, 40, 14), juce::Justification::centredLeft);
        };

        g.setColour (kPanel);
        g.fillRoundedRectangle (rect (8, 80, 384, 66), 6.0f);

        // The float readings are compared in double: -99.9f lies just below -99.9.
        const auto shortTerm = (double) e.beforeShortTerm;
        const auto truePeak = (double) e.beforeTruePeak;

        drawReadout (16, "SHORT-TERM", "LUFS",
                     hasValue (shortTerm) ? formatNumber (shortTerm, 1) : noValueText(), kSand);
        // True peak turns red only above 0 dBTP; exactly 0 stays in the normal colour.
        drawReadout (160, "TRUE PEAK", "dBTP",
                     hasValue (truePeak) ? formatNumber (truePeak, 1) : noValueText(),
                     truePeak > 0.0 ? kRed : kText);

        // Level bar: -60 LUFS at the left end, full from 0 LUFS up.
        g.setColour (kControl);
        g.fillRoundedRectangle (rect (16, 126, 368, 6), 3.0f);

        // Example: -30 LUFS gives (−30 + 60) / 60 = 0.5, a bar 184 wide. At -60 or below, or with
        // no value, only the empty track shows; at 0 and above the bar is clamped to full width.
        if (shortTerm > -60.0)
        {
            g.setColour (kSand);
            g.fillRoundedRectangle (rect (16, 126, 368.0f * (float) std::min ((shortTerm + 60.0) / 60.0, 1.0), 6), 3.0f);
        }

        g.setColour (kDim);
        g.setFont (plainFont (9.0f));

        // Tick labels use the same mapping as the bar. For example, -24 centres at 16 + 368 * 36 /
        // 60 = 236.8, so its 30-wide box starts at 221.8.
        for (const int v : { -48, -36, -24, -12, 0 })
            drawText (g, formatNumber ((double) v, 0),
                      rect (16.0f + 368.0f * (float) (v + 60) / 60.0f - 15.0f, 133, 30, 11),
                      juce::Justification::centred);

        g.setFont (boldFont (10.0f));
        // The pair number is read straight from the parameter at each paint and rounded, not taken
        // from the display copies.
        const auto pair = juce::roundToInt (rawParameter (e.processorRef, kPairId));
        drawText (g, pick ("AFTER GOES AT THE END OF THE CHAIN, WITH PAIR ",
                           "DESPU\xc3\x89S VA AL FINAL DE LA CADENA, CON LA PAREJA ") + juce::String (pair),
                  rect (10, 150, 380, 14), juce::Justification::centredLeft);
    }

    void drawMeterTable (juce::Graphics& g, const RuvoAudioProcessorEditor& e)
    {
        g.setColour (kPanel);
        g.fillRoundedRectangle (e.metersZone.getBounds().toFloat(), 6.0f);

        // Everything that depends on the pair fades while it is not linked.
        const float alpha = e.linked ? 1.0f : 0.45f;

        g.setFont (boldFont (11.0f));
        g.setColour (kSand.withAlpha (alpha));
        drawText (g, pick ("BEFORE", "ANTES"), rect (126, 50, 50, 16), juce::Justification::centredRight);
        g.setColour (kTurquoise.withAlpha (alpha));
        drawText (g, pick ("AFTER", "DESPU\xc3\x89S"), rect (178, 50, 54, 16), juce::Justification::centredRight);

        // Rows: momentary, short-term, integrated (or measured), true peak, PLR.
        auto rowValues = [&e] (const double (&r)[7], double (&rows)[5])
        {
            // Readings index 0 is momentary, 1 short-term, 2 integrated and 3 true peak. In
            // measure mode, 5 and 6 replace 2 and 3, and index 4 is not shown. PLR is true peak
            // minus loudness: -1.0 dBTP over -14.0 LUFS gives 13.0 LU. It is -100 (a dash) when
            // either value is missing.
            rows[0] = r[0];
            rows[1] = r[1];
            rows[2] = e.measureMode ? r[5] : r[2];
            rows[3] = e.measureMode ? r[6] : r[3];
            rows[4] = hasValue (rows[2]) && hasValue (rows[3]) ? rows[3] - rows[2] : -100.0;
        };

        double before[5], after[5];
        rowValues (e.beforeReadings, before);
        rowValues (e.afterReadings, after);

        static constexpr const char* units[5] { "LUFS", "LUFS", "LUFS", "dBTP", "LU" };

        auto valueText = [&e] (double v)
        {
            // While unlinked every cell shows the dash, whatever the stored reading.
            return e.linked && hasValue (v) ? formatNumber (v, 1) : noValueText();
        };

        for (int i = 0; i < 5; ++i)
        {
            // The five rows sit 20 apart, from y 70 to y 150.
            const auto y = (float) (70 + 20 * i);

            juce::String label;

            switch (i)
            {
                case 0:  label = "MOMENTARY"; break;
                case 1:  label = "SHORT-TERM"; break;
                case 2:  label = e.measureMode ? pick ("MEASURED", "MEDIDA") : juce::String ("INTEGRATED"); break;
                case 3:  label = "TRUE PEAK"; break;
                default: label = "PLR"; break;
            }

            g.setFont (boldFont (10.0f));
            g.setColour (kDim);
            drawText (g, label, rect (14, y, 80, 20), juce::Justification::centredLeft);
            const auto lw = stringWidth (g.getCurrentFont(), label);

            g.setFont (plainFont (9.0f));
            // The unit follows 18 past the label's measured width, truncated to whole pixels. A
            // label 60 wide puts its unit at x 78.
            drawText (g, units[i], rect ((float) (int) (lw + 18.0f), y, 34, 20), juce::Justification::centredLeft);

            g.setFont (boldFont (14.0f));

            // Only the true-peak row turns red, and only above 0 and while linked.
            const bool beforeOver = i == 3 && before[i] > 0.0 && e.linked;
            g.setColour ((beforeOver ? kRed : kSand).withAlpha (alpha));
            drawText (g, valueText (before[i]), rect (126, y, 50, 20), juce::Justification::centredRight);

            const bool afterOver = i == 3 && after[i] > 0.0 && e.linked;
            g.setColour ((afterOver ? kRed : kTurquoise).withAlpha (alpha));
            drawText (g, valueText (after[i]), rect (178, y, 54, 20), juce::Justification::centredRight);
        }
    }

    void drawDifferencePanel (juce::Graphics& g, const RuvoAudioProcessorEditor& e)
    {
        const auto zone = e.differenceZone.getBounds();
        const auto d = zone.toFloat();

        g.setColour (kPanel);
        g.fillRoundedRectangle (d, 6.0f);

        juce::String title = pick ("AFTER \xe2\x88\x92 BEFORE", "DESPU\xc3\x89S \xe2\x88\x92 ANTES");

        // Measuring takes precedence over frozen, so at most one suffix is added to the title.
        if (e.linked && e.measuring)
            title << pick ("  \xc2\xb7  MEASURING", "  \xc2\xb7  MIDIENDO");
        else if (e.linked && e.frozen)
            title << pick ("  \xc2\xb7  FROZEN", "  \xc2\xb7  CONGELADO");

        g.setFont (boldFont (10.0f));
        g.setColour (kDim);
        drawText (g, title, rect (d.getX(), 50, d.getWidth(), 12), juce::Justification::centred);

        g.setFont (boldFont (44.0f));
        g.setColour (e.linked ? kText : kDim);
        // A non-finite difference shows the dash, just as it does while unlinked.
        drawText (g, e.linked && std::isfinite (e.differenceDb) ? signedValueText (e.differenceDb, 1) + " LU" : noValueText(),
                  rect (d.getX(), 60, d.getWidth(), 48), juce::Justification::centred);

        // The pill tells what is heard: the compensated output, or which other signal.
        juce::String pillText;
        juce::Colour pillColour;

        // While unlinked the pill always shows the monitor gain, whatever listen holds. Listen 1
        // shows ORIGINAL, and any other non-zero value shows DELTA.
        if (e.listen == 0 || ! e.linked)
        {
            pillText = utf8 ("MONITOR  \xc2\xb7  ") + signedValueText (e.monitorDb, 1) + " dB";
            pillColour = kTurquoise;
        }
        else
        {
            pillText = e.listen == 1 ? "ORIGINAL" : "DELTA";
            pillColour = kSand;
        }

        g.setFont (boldFont (15.0f));
        const auto tw = stringWidth (g.getCurrentFont(), pillText);
        const auto pw = tw + 32.0f;
        // The pill is centred on the zone, with the centre computed by integer division of the
        // zone width.
        const auto cx = (float) (zone.getX() + zone.getWidth() / 2);
        const auto pill = rect (cx - pw / 2.0f, 110, pw, 28);

        g.setColour (withAlphaByte (pillColour, 33));
        g.fillRoundedRectangle (pill, 14.0f);

        g.setColour (pillColour);
        drawText (g, pillText, rect ((float) juce::roundToInt (pill.getX()), 110, (float) juce::roundToInt (pw), 28),
                  juce::Justification::centred, false);
    }

    void drawCaptionsAndWarnings (juce::Graphics& g, const RuvoAudioProcessorEditor& e)
    {
        g.setFont (boldFont (10.0f));
        g.setColour (kDim);
        drawText (g, pick ("LISTEN", "ESCUCHAR"), rect (12, 177, 120, 12), juce::Justification::centredLeft);
        drawText (g, pick ("MODE", "MODO"), rect (258, 177, 120, 12), juce::Justification::centredLeft);
        drawText (g, pick ("WINDOW", "VENTANA"), rect (436, 177, 100, 12), juce::Justification::centredLeft);
        drawText (g, pick ("DELAY", "RETARDO"), rect (112, 221, 60, 12), juce::Justification::centredLeft);
        drawText (g, pick ("TRIM", "AJUSTE"), rect (464, 221, 48, 12), juce::Justification::centredLeft);

        juce::StringArray warnings;

        if (e.polarityInverted)
            warnings.add (pick ("INVERTED POLARITY", "POLARIDAD INVERTIDA"));

        // The order and stability of the delay only mean something while it is searched for.
        if (e.delayAuto && e.linked)
        {
            // The order warning replaces the unstable-delay warning, so at most one of the two is
            // shown. Inverted polarity is listed whatever the link and delay mode.
            if (e.orderWarning)
                warnings.add (pick ("ORDER: PUT BEFORE FIRST", "ORDEN: PON ANTES PRIMERO"));
            else if (! e.delayStable)
                warnings.add (pick ("UNSTABLE DELAY", "RETARDO INESTABLE"));
        }

        if (! warnings.isEmpty())
        {
            g.setColour (kRed);
            // Any number of warnings share one 290-wide line, joined by a middle dot and clipped
            // with ellipses when too long.
            drawText (g, warnings.joinIntoString (utf8 ("  \xc2\xb7  ")), rect (168, 221, 290, 12),
                      juce::Justification::centredLeft);
        }

        g.setColour (kText);
        g.setFont (boldFont (11.0f));
        // Trim comes from the raw parameter, so its label follows the slider at once rather than
        // waiting for the next refresh.
        drawText (g, signedValueText (rawParameter (e.processorRef, kTrimId), 1) + " dB", rect (464, 240, 48, 14),
                  juce::Justification::centredLeft);
    }

    void drawHistory (juce::Graphics& g, const RuvoAudioProcessorEditor& e)
    {
        const auto zone = e.historyZone.getBounds().toFloat();

        g.setColour (kPanel);
        g.fillRoundedRectangle (zone, 6.0f);

        g.setFont (plainFont (9.5f));

        const auto left = zone.getX() + 8.0f;
        const auto top = zone.getY() + 8.0f;
        // The plot sits 8 inside the panel. Widths and heights are floored at 0 so a tiny zone
        // yields an empty plot instead of negative sizes.
        const auto innerW = std::max (zone.getWidth() - 16.0f, 0.0f);
        const auto innerH = std::max (zone.getHeight() - 16.0f, 0.0f);
        const auto plotW = std::max (innerW - 30.0f, 0.0f);   // the 30 on the right hold the dB labels
        const auto right = left + plotW;
        const auto bottom = top + innerH;

        // Loudness scale: -60 LUFS at the bottom, 0 at the top.
        auto loudnessY = [bottom, innerH] (float v)
        {
            // Example: -30 LUFS gives level 30, halfway up. Values above 0 clamp to the top and
            // values below -60 to the bottom.
            const auto level = v < -60.0f ? 0.0f : std::min (v, 0.0f) + 60.0f;
            return bottom - innerH * level / 60.0f;
        };

        // Compensation scale: -24 dB at the bottom, +24 at the top.
        auto compensationY = [bottom, innerH] (float v)
        {
            // Example: +12 dB gives level 36, three quarters of the way up. The ±24 ends clamp.
            const auto level = v < -24.0f ? 0.0f : std::min (v, 24.0f) + 24.0f;
            return bottom - innerH * level / 48.0f;
        };

        for (const int v : { -48, -36, -24, -12 })
        {
            // The grid lines use the loudness mapping inline, so -48 sits one fifth of the way up
            // and -12 four fifths.
            const auto yv = bottom - innerH * (float) (v + 60) / 60.0f;

            g.setColour (kControl);
            g.drawHorizontalLine ((int) yv, left, right);

            g.setColour (kDim);
            drawText (g, formatNumber ((double) v, 0), rect (left + 2.0f, yv - 12.0f, 30, 11),
                      juce::Justification::centredLeft);
        }

        g.setColour (withAlphaByte (kText, 178));

        for (const int v : { 24, 12, 0, -12, -24 })
        {
            const auto text = v == 0 ? juce::String ("0 dB")
                                     : (v > 0 ? "+" : "") + formatNumber ((double) v, 0);
            // Labels are kept at least 5 inside the top and bottom, so the +24 and -24 labels are
            // not cut off at the edges.
            const auto yc = std::max (top + 5.0f, std::min (compensationY ((float) v), bottom - 5.0f));
            drawText (g, text, rect (right + 2.0f, yc - 6.0f, 30, 12), juce::Justification::centredRight);
        }

        // Legend, laid out from the right edge of the plot.
        g.setFont (boldFont (9.5f));

        const std::pair<juce::String, juce::Colour> legend[3] {
            { pick ("COMPENSATION", "COMPENSACI\xc3\x93N"), kText },
            { pick ("AFTER", "DESPU\xc3\x89S"), kTurquoise },
            { pick ("BEFORE", "ANTES"), kSand }
        };

        // Items are placed right to left. The first lands at right + 18 - 22 - w, ending 4 short
        // of the right edge, and each coloured swatch sits 12 left of its text.
        auto x = right + 18.0f;   // so that the first item ends 4 left of the plot's right edge

        for (const auto& [text, colour] : legend)
        {
            const auto w = stringWidth (g.getCurrentFont(), text);
            x -= 22.0f + w;

            g.setColour (colour);
            drawText (g, text, rect (x, bottom - 11.0f, w + 2.0f, 11), juce::Justification::centredLeft);
            g.fillRect (rect (x - 12.0f, bottom - 6.0f, 8, 2));
        }

        // The count is clamped to the 600 slots of the buffer, so a stray historyCount cannot read
        // past it.
        const int n = juce::jlimit (0, (int) std::size (e.history), e.historyCount);

        if (n < 2)
            return;

        const float alpha = e.linked ? 1.0f : 0.35f;
        // The spacing is fixed for 600 points. The newest point (i = n - 1) sits on the right edge
        // and older ones step leftwards, so a partly filled history covers only the right part of
        // the plot.
        const auto step = plotW / 599.0f;

        auto series = [&] (auto value, auto mapY)
        {
            juce::Path path;
            bool previousDrawn = false;

            for (int i = 0; i < n; ++i)
            {
                const float v = value (e.history[i]);

                // Values below -70 (and anything that is not a number) are gaps.
                if (! (v >= -70.0f))
                {
                    // A gap ends the current line: the next drawable point starts a new subpath
                    // instead of joining across the gap. The -70 cut applies to the compensation
                    // series too, even though its scale is ±24.
                    previousDrawn = false;
                    continue;
                }

                const auto xi = right - (float) (n - 1 - i) * step;
                const auto yi = mapY (v);

                if (previousDrawn)
                    path.lineTo (xi, yi);
                else
                    path.startNewSubPath (xi, yi);

                previousDrawn = true;
            }

            return path;
        };

        const juce::PathStrokeType loudnessStroke (1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
        const juce::PathStrokeType compensationStroke (1.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

        g.setColour (kSand.withAlpha (alpha));
        // The series are stroked BEFORE first, then AFTER, then compensation, so later ones are
        // drawn on top where they cross.
        g.strokePath (series ([] (const HistoryPoint& p) { return p.shortTermBefore; }, loudnessY), loudnessStroke);

        g.setColour (kTurquoise.withAlpha (alpha));
        g.strokePath (series ([] (const HistoryPoint& p) { return p.shortTermAfter; }, loudnessY), loudnessStroke);

        g.setColour (kText.withAlpha (alpha));
        g.strokePath (series ([] (const HistoryPoint& p) { return p.monitorDb; }, compensationY), compensationStroke);
    }
}

//==============================================================================
RuvoAudioProcessorEditor::Body::Body (RuvoAudioProcessorEditor& ownerIn)
    : owner (ownerIn)
{
}

RuvoAudioProcessorEditor::Body::~Body() = default;

void RuvoAudioProcessorEditor::Body::paint (juce::Graphics& g)
{
    owner.drawBody (g);
}

//==============================================================================
void RuvoAudioProcessorEditor::drawBody (juce::Graphics& g)
{
    // Frame: background, emblem, title and the arrow of the logo menu.
    g.fillAll (kBg);

    // The logo is optional; without it the slot stays empty and the title keeps its place.
    if (logo != nullptr)
        logo->drawWithin (g, rect (8, 6, 28, 28), juce::RectanglePlacement::centred, 1.0f);

    // The product name must read whole. A title that fits its box is drawn as
    // it is; where the default typeface runs wider than the box (DejaVu Sans
    // does), it is narrowed instead of being cut to "RU...". The box overlaps
    // the menu arrow's, which begins at x 80, so a narrowed title is fitted to
    // end 2 before the arrow rather than run into it.
    const juce::String title ("RUVO");
    const auto titleBox = rect (42, 0, 40, 40);
    auto titleFont = boldFont (17.0f);
    // This leaves 36 of room. A measured width of 44, for example, sets the horizontal scale to 36
    // / 44 ≈ 0.82, so the title ends 2 before the arrow.
    constexpr float titleRoom = 80.0f - 42.0f - 2.0f;

    if (const auto width = stringWidth (titleFont, title); width > titleBox.getWidth())
        titleFont.setHorizontalScale (titleRoom / width);

    g.setColour (kText);
    g.setFont (titleFont);
    drawText (g, title, titleBox, juce::Justification::centredLeft);

    g.setColour (kDim);
    g.setFont (boldFont (10.0f));
    drawText (g, utf8 ("\xe2\x96\xbe"), rect (80, 0, 10, 40), juce::Justification::centredLeft);

    drawLinkPill (g, *this);

    // The compact layout shows only the frame, the pill and the readout; the four panels of the
    // full layout are not drawn.
    if (compact)
    {
        drawCompactReadout (g, *this);
        return;
    }

    drawMeterTable (g, *this);
    drawDifferencePanel (g, *this);
    drawCaptionsAndWarnings (g, *this);
    drawHistory (g, *this);
}

