// Bilingual tips, the tips switch, and the click zones.

#include "EditorWindowHarness.h"
#include "RecordingContext.h"

#include <cstdlib>
#include <vector>
#include <gtest/gtest.h>

#include "XScreen.h"   // last: it brings in Xlib

using windowtest::bringToForeground;
using windowtest::EditorHarness;
using windowtest::ScopedSwitches;
using windowtest::utf8;

namespace
{
    const juce::String separator = juce::String::charToString (kTipSeparator);

    // Builds a synthetic mouse event at a point in the component's own coordinates. The component
    // is both the event component and the originator, no modifier keys are held, the mouse went
    // down at (10, 10), the event counts one click, and the event is not a drag.
    juce::MouseEvent mouseEventAt (juce::Component& component, juce::Point<float> position)
    {
        // One timestamp serves as both the event time and the mouse-down time, so the event reads
        // as an instant press and release.
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, {},
                                 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &component, &component, now,
                                 { 10.0f, 10.0f }, now, 1, false);
    }
}

//==============================================================================
TEST (Tips, MakeTipJoinsSpanishSeparatorEnglish)
{
    // makeTip always puts exactly one separator between the Spanish half and the English half.
    EXPECT_EQ (makeTip ("hola", "hello"), "hola" + separator + "hello");
    // The non-ASCII bytes are passed through utf8 so that the expected string is decoded from the
    // same UTF-8 bytes that makeTip receives.
    EXPECT_EQ (makeTip ("opci\xc3\xb3n", "option"), utf8 ("opci\xc3\xb3n") + separator + "option");
    // A null half adds nothing, but the separator stays, so the result still splits into two
    // halves, one of them empty.
    EXPECT_EQ (makeTip (nullptr, "only english"), separator + "only english");
    EXPECT_EQ (makeTip ("solo", nullptr), "solo" + separator);
    EXPECT_EQ (makeTip (nullptr, nullptr), separator);
}

TEST (Tips, EveryControlCarriesABilingualTip)
{
    EditorHarness harness (1);
    auto& e = harness.open();

    juce::SettableTooltipClient* clients[] {
        &e.logoZone, &e.roleBeforeButton, &e.roleAfterButton, &e.pairButton, &e.tipsButton, &e.languageButton,
        &e.listenProcessedButton, &e.listenOriginalButton, &e.listenDeltaButton, &e.continuousButton,
        &e.measureButton, &e.window3Button, &e.window10Button, &e.window30Button, &e.freezeButton,
        &e.delayAutoButton, &e.delayManualButton, &e.resetButton, &e.trimSlider, &e.delaySlider,
        &e.renderButton, &e.linkZone, &e.metersZone, &e.differenceZone, &e.historyZone, &e.warningsZone,
        &e.readoutZone
    };

    // Each tip must have one separator with text on both sides. For "a|b" (length 3) the separator
    // is at index 1: 1 > 0 and 1 < 2 both hold. A missing separator gives -1 and fails the first
    // check.
    for (size_t i = 0; i < std::size (clients); ++i)
    {
        const auto tip = clients[i]->getTooltip();
        const auto at = tip.indexOfChar (kTipSeparator);
        // This check needs a non-empty Spanish half, and it also needs the separator to be
        // present, because indexOfChar returns -1 when it is absent.
        EXPECT_GT (at, 0) << "control " << i;
        // At least one character must follow the separator, so the English half is never empty.
        EXPECT_LT (at, tip.length() - 1) << "control " << i;
        // If the last separator sits where the first one does, there is only one separator. A
        // second one would blur where the English half begins.
        EXPECT_EQ (tip.lastIndexOfChar (kTipSeparator), at) << "control " << i;
    }

    // The literal is split after each hex escape because the following letter 'a' is itself a hex
    // digit. Left joined, it would be read as part of the escape.
    EXPECT_EQ (e.resetButton.getTooltip(),
               makeTip ("Vac\xc3\xad" "a las lecturas, las integradas y la historia; no toca la compensaci\xc3\xb3n fijada",
                        "Clears the readings, the integrated values and the history; does not touch a fixed compensation"));
    EXPECT_EQ (e.tipsButton.getTooltip(), makeTip ("Enciende o apaga las ayudas", "Turns the tips on or off"));
    // The three window buttons share one tip, so comparing two of them is enough to catch a
    // divergence.
    EXPECT_EQ (e.window10Button.getTooltip(), e.window30Button.getTooltip());
    EXPECT_EQ (e.roleBeforeButton.getTooltip(), e.roleAfterButton.getTooltip());
    // The literal is split here for the same reason as the reset text: the digits "12" would
    // otherwise extend the hex escape.
    EXPECT_TRUE (e.trimSlider.getTooltip().contains (utf8 ("de \xe2\x88\x92" "12 a +12 dB")));   // U+2212
}

TEST (Tips, SwitchedOffTipsShowNothingButTheTipsButton)
{
    // In this test the first switch value picks English and the second turns the tips off. The
    // English text expected from the tips button below shows the first; the empty tips elsewhere
    // show the second.
    ScopedSwitches switches (1, 0);
    EditorHarness harness (1);
    auto& e = harness.open();

    // Each pointer is cast to Component* so the braced list has a single element type. With the
    // tips off, these lookups come back empty even before the window reaches the foreground.
    for (juce::Component* c : { (juce::Component*) &e.resetButton, (juce::Component*) &e.metersZone,
                                (juce::Component*) &e.trimSlider, (juce::Component*) &e.logoZone })
        EXPECT_TRUE (e.tips.getTipFor (*c).isEmpty());

    // The remaining checks need a tip that the framework would actually show, and that only
    // happens in the foreground.
    if (! bringToForeground (e))
        GTEST_SKIP() << "no display: the framework shows no tip outside the foreground";

    // The tips button keeps its own tip while every other tip is off, so the user can still find
    // the switch. It shows the English half because English is the current language.
    EXPECT_EQ (e.tips.getTipFor (e.tipsButton), "Turns the tips on or off");
    EXPECT_TRUE (e.tips.getTipFor (e.resetButton).isEmpty());

    // The lookup reads languageCache each time it runs, so changing the cache alone switches the
    // half shown, with no call to applyLanguage.
    languageCache.exchange (0);
    EXPECT_EQ (e.tips.getTipFor (e.tipsButton), "Enciende o apaga las ayudas");
}

TEST (Tips, ShownTipsTakeTheHalfOfTheCurrentLanguage)
{
    // Tips on, Spanish first. The language is switched further down through the cache.
    ScopedSwitches switches (0, 1);
    EditorHarness harness (1);
    auto& e = harness.open();

    if (! bringToForeground (e))
        GTEST_SKIP() << "no display: the framework shows no tip outside the foreground";

    EXPECT_EQ (e.tips.getTipFor (e.resetButton),
               utf8 ("Vac\xc3\xad" "a las lecturas, las integradas y la historia; no toca la compensaci\xc3\xb3n fijada"));

    languageCache.exchange (1);
    EXPECT_EQ (e.tips.getTipFor (e.resetButton),
               "Clears the readings, the integrated values and the history; does not touch a fixed compensation");

    // Texts with an empty half, or without a separator.
    TipZone zone;
    // With the separator first, the Spanish half is empty and the English half is "abc".
    zone.setTooltip (separator + "abc");
    EXPECT_EQ (e.tips.getTipFor (zone), "abc");
    languageCache.exchange (0);
    // In Spanish this tip has an empty half, and an empty half shows nothing at all.
    EXPECT_TRUE (e.tips.getTipFor (zone).isEmpty());

    // A text without a separator is shown whole, here while Spanish is current.
    zone.setTooltip ("same in both");
    EXPECT_EQ (e.tips.getTipFor (zone), "same in both");
}

TEST (Tips, SwitchIsLoadedFromTheSettingsAtFirstLookup)
{
    // Each case pairs the value stored under "tips" with the switch value expected after the first
    // lookup. Void means no value is stored. A stored 7 also reads as on.
    struct Case { juce::var stored; int expected; };

    for (const auto& c : { Case { juce::var(), 1 }, Case { 0, 0 }, Case { 1, 1 }, Case { 7, 1 } })
    {
        {
            // The settings are written and saved before the tips object below is created, so that
            // object's first lookup can read them.
            auto settings = openSettings();
            if (c.stored.isVoid())
            {
                settings->removeValue ("tips");
            }
            else
            {
                settings->setValue ("tips", c.stored);
            }
            settings->saveIfNeeded();
        }

        // Unlike the other tests, the second value here is -1, and after the lookup
        // tipsEnabledCache holds the value derived from the settings.
        ScopedSwitches switches (1, -1);
        TipZone zone;
        zone.setTooltip (makeTip ("a", "b"));
        // A standalone tips object is built for each case, so each case makes its own first
        // lookup.
        RuvoTips tips (nullptr, 700);

        // This single lookup is what loads the switch, and the cache is checked right after it.
        const auto shown = tips.getTipFor (zone);
        EXPECT_EQ (tipsEnabledCache.load(), c.expected) << c.stored.toString();

        // Only the off case checks the shown text. Without the foreground the framework shows no
        // tip, so an on result could not be told apart from an empty one here.
        if (c.expected == 0)
        {
            EXPECT_TRUE (shown.isEmpty());
        }
    }

    // The stored value is removed afterwards, so later tests start with no "tips" setting.
    auto settings = openSettings();
    settings->removeValue ("tips");
    settings->saveIfNeeded();
}

//==============================================================================
namespace
{
    /** One control and the two halves of the tip it must carry. */
    struct TipRow
    {
        // The member name, printed in failure messages to identify the row.
        const char* control;
        // The component whose stored tip is compared against this row.
        juce::Component* component;
        // The expected Spanish half as UTF-8 bytes. It is passed through utf8 before any
        // comparison.
        const char* spanish;
        // The expected English half, also compared after utf8.
        const char* english;
    };

    /** Every control and zone of the window with its tip, word for word. */
    std::vector<TipRow> tipTable (RuvoAudioProcessorEditor& e)
    {
        // Returns the 27 rows, the same controls as the client list in the bilingual-tip test. A
        // new control needs a row here, or the size check below fails.
        return {
        { "logoZone", &e.logoZone,
          "Acerca de RUVO y la opción COMPENSAR EN EL RENDER",
          "About RUVO and the COMPENSATE IN RENDER option" },
        { "roleBeforeButton", &e.roleBeforeButton,
          "PAPEL: ANTES va al principio de la cadena y solo envía su audio a su pareja; DESPUÉS va al final, mide, compensa y deja escuchar.",
          "ROLE: BEFORE goes at the start of the chain and only sends its audio to its pair; AFTER goes at the end, measures, compensates and lets you listen." },
        { "roleAfterButton", &e.roleAfterButton,
          "PAPEL: ANTES va al principio de la cadena y solo envía su audio a su pareja; DESPUÉS va al final, mide, compensa y deja escuchar.",
          "ROLE: BEFORE goes at the start of the chain and only sends its audio to its pair; AFTER goes at the end, measures, compensates and lets you listen." },
        { "pairButton", &e.pairButton,
          "PAREJA: une una ANTES con su DESPUÉS. Usa un número distinto para cada cadena que compares.",
          "PAIR: links a BEFORE with its AFTER. Use a different number for each chain you compare." },
        { "tipsButton", &e.tipsButton,
          "Enciende o apaga las ayudas",
          "Turns the tips on or off" },
        { "languageButton", &e.languageButton,
          "Idioma de la interfaz",
          "Interface language" },
        { "listenProcessedButton", &e.listenProcessedButton,
          "Lo procesado, con la compensación",
          "The processed audio, with the compensation" },
        { "listenOriginalButton", &e.listenOriginalButton,
          "Lo que entra en ANTES, alineado con el retardo de la cadena",
          "What goes into BEFORE, aligned with the chain delay" },
        { "listenDeltaButton", &e.listenDeltaButton,
          "Lo que la cadena cambió, ya igualado (PROCESADO − ORIGINAL)",
          "What the chain changed, level-matched (PROCESSED − ORIGINAL)" },
        { "continuousButton", &e.continuousButton,
          "Compensa sin parar con la ventana elegida",
          "Compensates continuously using the chosen window" },
        { "measureButton", &e.measureButton,
          "Mide la integrada desde ahora. PARAR fija la compensación y enciende CONGELAR; otro MEDIR empieza una medida nueva.",
          "Measures the integrated loudness from now on. STOP fixes the compensation and turns FREEZE on; another MEASURE starts a new measurement." },
        { "window3Button", &e.window3Button,
          "Ventana de la medida en CONTINUO",
          "Measurement window in CONTINUOUS" },
        { "window10Button", &e.window10Button,
          "Ventana de la medida en CONTINUO",
          "Measurement window in CONTINUOUS" },
        { "window30Button", &e.window30Button,
          "Ventana de la medida en CONTINUO",
          "Measurement window in CONTINUOUS" },
        { "freezeButton", &e.freezeButton,
          "Deja fija la compensación de ahora",
          "Holds the current compensation" },
        { "delayAutoButton", &e.delayAutoButton,
          "El retardo de la cadena se mide solo, cada 2 s",
          "The chain delay is measured automatically, every 2 s" },
        { "delayManualButton", &e.delayManualButton,
          "El retardo de la cadena se pone a mano",
          "The chain delay is set by hand" },
        { "resetButton", &e.resetButton,
          "Vacía las lecturas, las integradas y la historia; no toca la compensación fijada",
          "Clears the readings, the integrated values and the history; does not touch a fixed compensation" },
        { "trimSlider", &e.trimSlider,
          "AJUSTE: se suma a la compensación, de −12 a +12 dB. Doble clic: 0. Shift: ajuste fino.",
          "TRIM: added to the compensation, from −12 to +12 dB. Double-click: 0. Shift: fine adjustment." },
        { "delaySlider", &e.delaySlider,
          "Retardo de la cadena, en ms y en muestras. En MANUAL se arrastra; Shift para afinar; doble clic: 0.",
          "Chain delay, in ms and samples. In MANUAL, drag it; Shift for fine adjustment; double-click: 0." },
        { "renderButton", &e.renderButton,
          "Clic: cambia lo que sale en un render offline. RENDER: SIN COMPENSAR saca lo procesado tal cual; RENDER: COMPENSADO, con la compensación. ORIGINAL y DELTA nunca salen en un render. Un render en tiempo real (online) no se distingue de la escucha: sale lo que se oye. Se guarda con el proyecto.",
          "Click: changes what comes out of an offline render. RENDER: UNCOMPENSATED outputs the processed audio as is; RENDER: COMPENSATED, with the compensation. ORIGINAL and DELTA never come out in a render. A real-time (online) render is no different from listening: what you hear is what comes out. Saved with the project." },
        { "linkZone", &e.linkZone,
          "Estado del enlace con ANTES. Sin enlace, las lecturas se apagan y la compensación vuelve a 0 dB con una rampa.",
          "Link status with BEFORE. Without a link, the readings go dark and the compensation returns to 0 dB with a ramp." },
        { "metersZone", &e.metersZone,
          "Sonoridad BS.1770 de ANTES (arena) y de DESPUÉS sin compensar (turquesa): MOMENTARY, SHORT-TERM, INTEGRATED (LUFS), TRUE PEAK máximo (dBTP; en rojo sobre 0) y PLR = TRUE PEAK − INTEGRATED (LU). En MEDIR, INTEGRATED pasa a MEDIDA: la integrada desde que pulsaste MEDIR, la que manda en el centro.",
          "BS.1770 loudness of BEFORE (sand) and of AFTER without compensation (turquoise): MOMENTARY, SHORT-TERM, INTEGRATED (LUFS), maximum TRUE PEAK (dBTP; red above 0) and PLR = TRUE PEAK − INTEGRATED (LU). In MEASURE, INTEGRATED becomes MEASURED: the integrated loudness since you pressed MEASURE, the one that rules the centre." },
        { "differenceZone", &e.differenceZone,
          "DESPUÉS − ANTES en LU, y la compensación que se oye (MONITOR). En MEDIR manda la medida (fila MEDIDA); con CONGELAR, la congelada. En silencio se queda la última.",
          "AFTER − BEFORE in LU, and the compensation you hear (MONITOR). In MEASURE the measurement rules (MEASURED row); with FREEZE, the frozen one. In silence the last one stays." },
        { "historyZone", &e.historyZone,
          "Últimos 60 s: short-term de ANTES (arena) y de DESPUÉS sin compensar (turquesa), en LUFS a la izquierda; la compensación (línea fina), en dB a la derecha.",
          "Last 60 s: short-term of BEFORE (sand) and of AFTER without compensation (turquoise), in LUFS on the left; the compensation (thin line), in dB on the right." },
        { "warningsZone", &e.warningsZone,
          "Avisos del retardo. POLARIDAD INVERTIDA: la cadena invierte la fase. RETARDO INESTABLE: aún no hay un retardo fijo. ORDEN: PON ANTES PRIMERO: DESPUÉS se procesa antes que ANTES; ANTES va al principio de la cadena y DESPUÉS al final, en la misma pista o en una que se procese después.",
          "Delay warnings. INVERTED POLARITY: the chain inverts the phase. UNSTABLE DELAY: there is no fixed delay yet. ORDER: PUT BEFORE FIRST: AFTER is processed before BEFORE; BEFORE goes at the start of the chain and AFTER at the end, on the same track or on one that is processed later." },
        { "readoutZone", &e.readoutZone,
          "SHORT-TERM (LUFS) y TRUE PEAK máximo (dBTP) de lo que entra en esta ANTES. Clic: reinicia el TRUE PEAK máximo.",
          "SHORT-TERM (LUFS) and maximum TRUE PEAK (dBTP) of what enters this BEFORE. Click: resets the maximum TRUE PEAK." },
        };
    }

    // Returns the stored tooltip text itself, both halves and the separator, not what the tip
    // window would show.
    juce::String storedTipOf (juce::Component& component)
    {
        // A component that is not a tooltip client yields a marker string, so the mismatch appears
        // in the failure message instead of as a null dereference.
        auto* client = dynamic_cast<juce::SettableTooltipClient*> (&component);
        return client != nullptr ? client->getTooltip() : juce::String ("(no tip client)");
    }
}

TEST (Tips, EveryControlCarriesItsOwnTextsWordForWord)
{
    // Each control holds its Spanish text, the separator and its English text,
    // exactly; the texts are written out here, not taken from the editor. A
    // language switch does not touch them.
    ScopedSwitches switches (1, 1);
    EditorHarness harness (1);
    auto& e = harness.open();
    // The table is built once for both languages, because switching the language must not change
    // what each control stores.
    const auto table = tipTable (e);
    // ASSERT stops the test here, so a missing or extra row is reported on its own before any
    // per-row mismatch.
    ASSERT_EQ (table.size(), 27u);

    // Both languages are applied in turn. The stored text must be identical after each call to
    // applyLanguage.
    for (const int language : { 1, 0 })
    {
        languageCache.exchange (language);
        e.applyLanguage();

        // Both halves go through utf8 and are joined exactly as makeTip joins them, so every byte
        // of the stored text is compared.
        for (const auto& row : table)
            EXPECT_EQ (storedTipOf (*row.component), utf8 (row.spanish) + separator + utf8 (row.english))
                << row.control << (language == 1 ? " (English shown)" : " (Spanish shown)");
    }
}

TEST (Tips, TheTipWindowShowsEachTextInTheCurrentLanguage)
{
    ScopedSwitches switches (0, 1);
    EditorHarness harness (1);
    auto& e = harness.open();

    // getTipFor returns text only while the editor is in the foreground, so this test cannot run
    // without a display.
    if (! bringToForeground (e))
        GTEST_SKIP() << "no display: the framework shows no tip outside the foreground";

    // The table is rebuilt for each language, and only the cache changes between the two passes.
    for (const int language : { 0, 1 })
    {
        languageCache.exchange (language);

        // Exactly one half comes back, the Spanish half for 0 and the English half for 1, with no
        // separator left in it.
        for (const auto& row : tipTable (e))
            EXPECT_EQ (e.tips.getTipFor (*row.component), utf8 (language == 1 ? row.english : row.spanish))
                << row.control << (language == 1 ? " in English" : " in Spanish");
    }
}

//==============================================================================
TEST (ClickZones, ReleaseInsideClicksOnce)
{
    // The containment test follows the zone up to its window, as in a host.
    juce::Component window;
    // The zone sits at (10, 10) inside a 200 by 100 parent, and its event positions are in the
    // zone's own coordinates.
    window.setBounds (0, 0, 200, 100);
    ClickZone zone;
    zone.setBounds (10, 10, 100, 50);
    window.addAndMakeVisible (zone);

    int clicks = 0;
    zone.onClick = [&clicks] { ++clicks; };

    // Each point is outside the 100 by 50 zone. (120, 20) is past the right side, (20, -3) is
    // above the top, and (100, 10) lies exactly on the right edge, which is excluded because x
    // runs from 0 to 99.
    for (const auto outside : { juce::Point<float> (120.0f, 20.0f), juce::Point<float> (20.0f, -3.0f),
                                juce::Point<float> (100.0f, 10.0f) })
        zone.mouseUp (mouseEventAt (zone, outside));

    // No outside release counts, and this holds even before the window is on screen.
    EXPECT_EQ (clicks, 0);

    // A release inside the zone is counted only while the window is shown on a display, so the
    // rest needs the foreground.
    if (! bringToForeground (window))
        GTEST_SKIP() << "no display: a zone outside a window contains no point";

    // (20, 20) is inside the 100 by 50 zone, so this release clicks once.
    zone.mouseUp (mouseEventAt (zone, { 20.0f, 20.0f }));
    EXPECT_EQ (clicks, 1);

    // An outside release after a counted click still adds nothing.
    zone.mouseUp (mouseEventAt (zone, { 120.0f, 20.0f }));
    EXPECT_EQ (clicks, 1);

    zone.onClick = nullptr;   // a zone without an action ignores clicks
    // With onClick cleared, an inside release must not call anything and the count stays at 1.
    zone.mouseUp (mouseEventAt (zone, { 20.0f, 20.0f }));
    EXPECT_EQ (clicks, 1);
}

TEST (ClickZones, ZonesAreTransparentTipAreas)
{
    TipZone zone;
    // The image starts cleared, so any painting by the zone would raise the alpha of some pixel.
    zone.setBounds (0, 0, 20, 20);
    juce::Image image (juce::Image::ARGB, 20, 20, true);
    {
        juce::Graphics g (image);
        zone.paintEntireComponent (g, false);
    }

    // The zone is sampled every 5 pixels, 16 points in all from (0, 0) to (15, 15), and each point
    // must stay fully transparent.
    for (int y = 0; y < 20; y += 5)
        for (int x = 0; x < 20; x += 5)
            EXPECT_EQ (image.getPixelAt (x, y).getAlpha(), 0);

    bool allowsSelf = false, allowsChildren = false;
    // The zone must take mouse clicks itself, so the framework finds it under the pointer and asks
    // it for its tip. The children flag is not checked.
    zone.getInterceptsMouseClicks (allowsSelf, allowsChildren);
    EXPECT_TRUE (allowsSelf);
}

//==============================================================================
// The tip window as it runs in the window: the framework polls the mouse and
// draws the tip with the house look, at the size it gives the window.

namespace
{
    using Glyph = displaytest::RecordingContext::Glyph;

    /** What the tip window draws, line by line: each glyph as the character it
        stands for (characters outside the recorder's table read as '?'). */
    struct DrawnTip
    {
        // The tip window's size here drives the line and inset checks in the tests below.
        juce::Rectangle<int> bounds;   // of the tip window, in the editor
        // The glyphs grouped by baseline, one inner vector per drawn line, in drawing order.
        std::vector<std::vector<Glyph>> lines;

        // Joins every glyph character with nothing between lines, so the result is comparable to
        // the tip text with its spaces removed.
        juce::String text() const
        {
            juce::String all;

            for (const auto& line : lines)
                for (const auto& g : line)
                    all << juce::String::charToString (g.character);

            return all;
        }
    };

    /** Paints the tip window as the framework paints it, and sorts the glyphs
        it draws into lines by their baselines. */
    DrawnTip drawnTip (juce::TooltipWindow& tips)
    {
        DrawnTip drawn;
        drawn.bounds = tips.getBounds();

        // Each side is at least 1 pixel, so a tip window of zero size still gets a valid image to
        // paint into.
        juce::Image image (juce::Image::ARGB, juce::jmax (1, tips.getWidth()), juce::jmax (1, tips.getHeight()), true);
        // The recording context keeps every glyph drawn through it, with its origin, font height
        // and weight.
        displaytest::RecordingContext context (image);

        {
            // The Graphics object is finished at the end of the block, before the recorded glyphs
            // are read.
            juce::Graphics g (context);
            tips.paintEntireComponent (g, false);
        }

        for (const auto& g : context.glyphs)
        {
            // A glyph starts a new line when its baseline differs by more than 1 pixel from the
            // first glyph of the current line. Baselines of 17.0 and 17.4 share a line; 30.0
            // starts the next. Lines therefore follow the drawing order.
            if (drawn.lines.empty() || std::abs (drawn.lines.back().front().origin.y - g.origin.y) > 1.0f)
                drawn.lines.emplace_back();

            drawn.lines.back().push_back (g);
        }

        return drawn;
    }

    /** Whether the drawn characters are the text's, in order (spaces draw no glyph). */
    bool drawsInOrder (const juce::String& drawn, const juce::String& text)
    {
        // Spaces are removed because they draw no glyph, so character i of the drawn text matches
        // character i of the expected text.
        const auto expected = text.removeCharacters (" ");

        // More characters than the text has means something extra was drawn, such as an ellipsis.
        if (drawn.length() > expected.length())
            return false;

        // A '?' matches any character because the recorder could not name that glyph. Shorter
        // drawn text passes here, so callers also compare lengths.
        for (int i = 0; i < drawn.length(); ++i)
            if (drawn[i] != '?' && drawn[i] != expected[i])
                return false;

        return true;
    }

    /** The text of one language of a control's bilingual tip. */
    juce::String tipHalf (juce::Component& control, bool english)
    {
        // A reference dynamic_cast throws std::bad_cast if the control is not a tooltip client,
        // instead of returning null.
        const auto tip = dynamic_cast<juce::SettableTooltipClient&> (control).getTooltip();
        const auto at = tip.indexOfChar (kTipSeparator);
        // The English half is everything after the separator and the Spanish half everything
        // before it.
        return english ? tip.substring (at + 1) : tip.substring (0, at);
    }
}

TEST (TipWindow, LongTipsWrapOnUpToFourLinesInsideTheWindow)
{
    // Shown where the framework puts a control's tip, at the size it gives the
    // window; drawn by the tip window with the house look.
    ScopedSwitches switches (1, 1);
    EditorHarness harness (1);
    auto& e = harness.open();

    // The control is held by reference so each row points at the editor's own component.
    struct Row { const char* name; juce::Component& control; };

    // These seven controls carry the longest tips, the ones most likely to wrap or be cut short.
    for (const auto& row : { Row { "renderButton", e.renderButton }, Row { "metersZone", e.metersZone },
                             Row { "warningsZone", e.warningsZone }, Row { "differenceZone", e.differenceZone },
                             Row { "historyZone", e.historyZone }, Row { "measureButton", e.measureButton },
                             Row { "roleAfterButton", e.roleAfterButton } })
    {
        for (const bool english : { true, false })
        {
            SCOPED_TRACE (juce::String (row.name) + (english ? " in English" : " in Spanish"));
            const auto text = tipHalf (row.control, english);

            // The tip is shown at the centre of the control in screen coordinates, and the
            // framework then sizes and places the window itself.
            e.tips.displayTip (row.control.getScreenBounds().getCentre(), text);
            ASSERT_TRUE (e.tips.isVisible());
            // The drawing is captured before hideTip, while the window still has the size the
            // framework gave it.
            const auto drawn = drawnTip (e.tips);
            e.tips.hideTip();

            // The tip window must lie wholly inside the editor, so no part of the text falls
            // outside it.
            EXPECT_TRUE (e.getLocalBounds().contains (drawn.bounds)) << drawn.bounds.toString();

            // Several lines, not squeezed onto one: four at most, or as many as
            // the window the framework sized for the tip holds at 13 pixels.
            const auto linesHeld = (size_t) juce::jmax (4, (drawn.bounds.getHeight() - 8) / 13);
            EXPECT_GE (drawn.lines.size(), 2u);
            EXPECT_LE (drawn.lines.size(), linesHeld);

            // Each line starts at the window's text inset, and every glyph lies
            // inside the window, in the plain 13-pixel font (smaller only where
            // the window is too low for the lines at 13 pixels).
            const auto fontHeight = juce::jmin (13.0f, (float) (drawn.bounds.getHeight() - 8) / (float) drawn.lines.size());

            for (const auto& line : drawn.lines)
            {
                // Every line starts 8 pixels in from the left, allowing 1 pixel of rounding.
                EXPECT_NEAR (line.front().origin.x, 8.0f, 1.0f);

                for (const auto& g : line)
                {
                    // The allowed area runs from x 7.5 and y 4 and ends 8 pixels before the right
                    // side and 4 pixels before the bottom, so every glyph origin lies inside the
                    // insets.
                    EXPECT_TRUE (juce::Rectangle<float> (7.5f, 4.0f, (float) drawn.bounds.getWidth() - 15.5f,
                                                         (float) drawn.bounds.getHeight() - 8.0f).contains (g.origin))
                        << g.origin.toString();
                    EXPECT_NEAR (g.fontHeight, fontHeight, 0.01f);
                    EXPECT_FALSE (g.bold);
                }
            }

            // The whole text, in reading order, never cut short with an ellipsis.
            const auto drawnText = drawn.text();
            // Equal lengths, together with the order check below, mean every visible character was
            // drawn and nothing was added.
            EXPECT_EQ (drawnText.length(), text.removeCharacters (" ").length()) << drawnText;
            EXPECT_TRUE (drawsInOrder (drawnText, text)) << drawnText;
        }
    }
}

// At the size the framework picks, the two longest English tips fill exactly four lines at the
// full 13-pixel font.
TEST (TipWindow, EnglishLongestTipsAreDrawnWhole)
{
    ScopedSwitches switches (1, 1);
    EditorHarness harness (1);
    auto& e = harness.open();

    for (auto* control : { (juce::Component*) &e.renderButton, (juce::Component*) &e.metersZone })
    {
        const auto text = tipHalf (*control, true);
        e.tips.displayTip (control->getScreenBounds().getCentre(), text);
        const auto drawn = drawnTip (e.tips);
        e.tips.hideTip();

        EXPECT_EQ (drawn.lines.size(), 4u);
        // The drawn text is compared exactly, so a '?' glyph would fail this test where the
        // ordered check would let it pass.
        EXPECT_EQ (drawn.text(), text.removeCharacters (" "));
        EXPECT_FLOAT_EQ (drawn.lines.front().front().fontHeight, 13.0f);
    }
}

TEST (TipWindow, ALongTipTakesFourLinesAndMoreOnlyWhenFourCannotHoldIt)
{
    // A long tip is spread over four lines, in a smaller font where the window
    // is too low for four at 13 pixels, rather than squeezed onto fewer; only
    // a tip that four lines cannot hold whole takes the further lines that
    // the window has room for.
    ScopedSwitches switches (1, 1);
    EditorHarness harness (1);
    auto& e = harness.open();
    const auto text = tipHalf (e.renderButton, true);

    // Each case forces a window size and gives the line count expected in it, and whether the font
    // stays at 13 pixels.
    struct Case { int width, height; size_t lines; bool fullSize; };

    // At 400 by 40, four lines fit only by shrinking to 8 pixels. At 400 by 80, 4 × 13 = 52 fits
    // in 72. At 300 by 80 the narrower lines need a fifth, and 5 × 13 = 65 still fits.
    for (const auto& c : { Case { 400, 40, 4, false }, Case { 400, 80, 4, true }, Case { 300, 80, 5, true } })
    {
        SCOPED_TRACE (juce::String (c.width) + "x" + juce::String (c.height));
        e.tips.displayTip (e.renderButton.getScreenBounds().getCentre(), text);
        // setSize after displayTip replaces the size the framework chose, so the drawing uses the
        // case's size.
        e.tips.setSize (c.width, c.height);
        const auto drawn = drawnTip (e.tips);
        e.tips.hideTip();

        ASSERT_FALSE (drawn.lines.empty());
        EXPECT_EQ (drawn.lines.size(), c.lines);
        // The font falls below 13 pixels exactly when the case does not expect the full size.
        EXPECT_EQ (drawn.lines.front().front().fontHeight < 13.0f, ! c.fullSize);
        EXPECT_EQ (drawn.text(), text.removeCharacters (" "));
    }
}

TEST (TipWindow, ShowsAControlsTipOnlyAfterTheMouseRestsOnIt)
{
    // The pointer of the display is moved onto a control of the window on
    // screen, as a user moves the mouse, and the framework's tip window, which
    // polls the mouse, shows the control's tip once the pointer has rested
    // there for 700 ms.
    if (! windowtest::hasDisplay())
        GTEST_SKIP() << "no display";

    // Moves the real display pointer, so the framework sees the same mouse movement as from a
    // user.
    xscreen::Screen screen;
    ASSERT_TRUE (screen.isOpen());

    ScopedSwitches switches (1, 1);
    EditorHarness harness (0);
    // The English text of the pair button without spaces, which is the form drawnTip's text takes.
    const auto expected = juce::String ("PAIR: links a BEFORE with its AFTER. Use a different number for each chain you compare.")
                              .removeCharacters (" ");

    // Places of this test only: other processes on the shared display may move
    // the pointer, take the focus or cover the window meanwhile.
    const juce::Point<int> places[] { { 300, 460 }, { 860, 90 }, { 300, 460 } };

    // Up to 12 attempts, cycling through the three places, before the test is skipped.
    for (int attempt = 0; attempt < 12; ++attempt)
    {
        const auto place = places[attempt % 3];

        // The pointer waits beside the window, so no other tip of it comes first.
        screen.movePointer (place - juce::Point<int> (12, 12));
        auto& e = harness.open();

        // If the window cannot reach the foreground at this place, no tip could show, so the next
        // attempt is tried.
        if (! bringToForeground (e, place))
            continue;

        auto& control = e.pairButton;
        const auto target = control.getScreenBounds().getCentre();
        screen.movePointer (target);
        // Timing starts right after the pointer lands on the control, so the elapsed time measures
        // the rest delay.
        const auto start = juce::Time::getMillisecondCounterHiRes();

        auto mouse = juce::Desktop::getInstance().getMainMouseSource();
        bool reached = false, disturbed = false;

        // Polls until the tip shows or the run is disturbed, giving up after 5 seconds. reached
        // stays true once the control has been under the mouse; disturbed is re-evaluated on every
        // poll.
        windowtest::pumpUntil ([&]
        {
            reached = reached || mouse.getComponentUnderMouse() == &control;
            disturbed = screen.pointer() != target || ! juce::Process::isForegroundProcess();
            return disturbed || e.tips.isVisible();
        }, 5000);

        const auto elapsed = juce::Time::getMillisecondCounterHiRes() - start;

        // An attempt counts only if the pointer stayed put, the process kept the foreground, and
        // the control was under the mouse at least once.
        if (disturbed || ! reached)
            continue;

        // Shown, but not before the delay; the upper bound is several times it.
        ASSERT_TRUE (e.tips.isVisible()) << "no tip after the mouse rested 5 s on the control";
        // The tip must not appear before the 700 ms rest, with 50 ms allowed for timer
        // granularity.
        EXPECT_GE (elapsed, 650.0);
        // The drawn text must be exactly this control's English tip, with no '?' and nothing cut.
        EXPECT_EQ (drawnTip (e.tips).text(), expected);
        return;
    }

    GTEST_SKIP() << "other processes kept moving the pointer, taking the focus or covering the window";
}
