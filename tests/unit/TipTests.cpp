// Bilingual tips, the tips switch, and the click zones.

#include "EditorWindowHarness.h"

#include <cstdlib>
#include <vector>
#include <gtest/gtest.h>

using windowtest::EditorHarness;
using windowtest::ScopedSwitches;
using windowtest::utf8;

namespace
{
    const juce::String separator = juce::String::charToString (kTipSeparator);

    /** The framework shows tips only while the process is in the foreground,
        which needs a window on a display. Puts the editor on screen and gives it
        the focus; false when there is no display to do it on. */
    bool bringToForeground (juce::Component& component)
    {
        if (std::getenv ("DISPLAY") == nullptr)
            return false;

        component.addToDesktop (0);
        component.setVisible (true);
        windowtest::pump (100);

        // Other test processes on the same display may take the focus back
        // meanwhile: ask again a few times before giving up.
        for (int attempt = 0; attempt < 20; ++attempt)
        {
            if (auto* peer = component.getPeer())
                peer->grabFocus();

            windowtest::pump (100);

            if (juce::Process::isForegroundProcess())
                return true;
        }

        return false;
    }

    juce::MouseEvent mouseEventAt (juce::Component& component, juce::Point<float> position)
    {
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, {},
                                 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &component, &component, now,
                                 { 10.0f, 10.0f }, now, 1, false);
    }
}

//==============================================================================
TEST (Tips, MakeTipJoinsSpanishSeparatorEnglish)
{
    EXPECT_EQ (makeTip ("hola", "hello"), "hola" + separator + "hello");
    EXPECT_EQ (makeTip ("opci\xc3\xb3n", "option"), utf8 ("opci\xc3\xb3n") + separator + "option");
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

    for (size_t i = 0; i < std::size (clients); ++i)
    {
        const auto tip = clients[i]->getTooltip();
        const auto at = tip.indexOfChar (kTipSeparator);
        EXPECT_GT (at, 0) << "control " << i;
        EXPECT_LT (at, tip.length() - 1) << "control " << i;
        EXPECT_EQ (tip.lastIndexOfChar (kTipSeparator), at) << "control " << i;
    }

    EXPECT_EQ (e.resetButton.getTooltip(),
               makeTip ("Vac\xc3\xad" "a las lecturas, las integradas y la historia; no toca la compensaci\xc3\xb3n fijada",
                        "Clears the readings, the integrated values and the history; does not touch a fixed compensation"));
    EXPECT_EQ (e.tipsButton.getTooltip(), makeTip ("Enciende o apaga las ayudas", "Turns the tips on or off"));
    EXPECT_EQ (e.window10Button.getTooltip(), e.window30Button.getTooltip());
    EXPECT_EQ (e.roleBeforeButton.getTooltip(), e.roleAfterButton.getTooltip());
    EXPECT_TRUE (e.trimSlider.getTooltip().contains (utf8 ("de \xe2\x88\x92" "12 a +12 dB")));   // U+2212
}

TEST (Tips, SwitchedOffTipsShowNothingButTheTipsButton)
{
    ScopedSwitches switches (1, 0);
    EditorHarness harness (1);
    auto& e = harness.open();

    for (juce::Component* c : { (juce::Component*) &e.resetButton, (juce::Component*) &e.metersZone,
                                (juce::Component*) &e.trimSlider, (juce::Component*) &e.logoZone })
        EXPECT_TRUE (e.tips.getTipFor (*c).isEmpty());

    if (! bringToForeground (e))
        GTEST_SKIP() << "no display: the framework shows no tip outside the foreground";

    EXPECT_EQ (e.tips.getTipFor (e.tipsButton), "Turns the tips on or off");
    EXPECT_TRUE (e.tips.getTipFor (e.resetButton).isEmpty());

    languageCache.exchange (0);
    EXPECT_EQ (e.tips.getTipFor (e.tipsButton), "Enciende o apaga las ayudas");
}

TEST (Tips, ShownTipsTakeTheHalfOfTheCurrentLanguage)
{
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
    zone.setTooltip (separator + "abc");
    EXPECT_EQ (e.tips.getTipFor (zone), "abc");
    languageCache.exchange (0);
    EXPECT_TRUE (e.tips.getTipFor (zone).isEmpty());

    zone.setTooltip ("same in both");
    EXPECT_EQ (e.tips.getTipFor (zone), "same in both");
}

TEST (Tips, SwitchIsLoadedFromTheSettingsAtFirstLookup)
{
    struct Case { juce::var stored; int expected; };

    for (const auto& c : { Case { juce::var(), 1 }, Case { 0, 0 }, Case { 1, 1 }, Case { 7, 1 } })
    {
        {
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

        ScopedSwitches switches (1, -1);
        TipZone zone;
        zone.setTooltip (makeTip ("a", "b"));
        RuvoTips tips (nullptr, 700);

        const auto shown = tips.getTipFor (zone);
        EXPECT_EQ (tipsEnabledCache.load(), c.expected) << c.stored.toString();

        if (c.expected == 0)
        {
            EXPECT_TRUE (shown.isEmpty());
        }
    }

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
        const char* control;
        juce::Component* component;
        const char* spanish;
        const char* english;
    };

    /** Every control and zone of the window with its tip, word for word. */
    std::vector<TipRow> tipTable (RuvoAudioProcessorEditor& e)
    {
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

    juce::String storedTipOf (juce::Component& component)
    {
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
    const auto table = tipTable (e);
    ASSERT_EQ (table.size(), 27u);

    for (const int language : { 1, 0 })
    {
        languageCache.exchange (language);
        e.applyLanguage();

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

    if (! bringToForeground (e))
        GTEST_SKIP() << "no display: the framework shows no tip outside the foreground";

    for (const int language : { 0, 1 })
    {
        languageCache.exchange (language);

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
    window.setBounds (0, 0, 200, 100);
    ClickZone zone;
    zone.setBounds (10, 10, 100, 50);
    window.addAndMakeVisible (zone);

    int clicks = 0;
    zone.onClick = [&clicks] { ++clicks; };

    for (const auto outside : { juce::Point<float> (120.0f, 20.0f), juce::Point<float> (20.0f, -3.0f),
                                juce::Point<float> (100.0f, 10.0f) })
        zone.mouseUp (mouseEventAt (zone, outside));

    EXPECT_EQ (clicks, 0);

    if (! bringToForeground (window))
        GTEST_SKIP() << "no display: a zone outside a window contains no point";

    zone.mouseUp (mouseEventAt (zone, { 20.0f, 20.0f }));
    EXPECT_EQ (clicks, 1);

    zone.mouseUp (mouseEventAt (zone, { 120.0f, 20.0f }));
    EXPECT_EQ (clicks, 1);

    zone.onClick = nullptr;   // a zone without an action ignores clicks
    zone.mouseUp (mouseEventAt (zone, { 20.0f, 20.0f }));
    EXPECT_EQ (clicks, 1);
}

TEST (ClickZones, ZonesAreTransparentTipAreas)
{
    TipZone zone;
    zone.setBounds (0, 0, 20, 20);
    juce::Image image (juce::Image::ARGB, 20, 20, true);
    {
        juce::Graphics g (image);
        zone.paintEntireComponent (g, false);
    }

    for (int y = 0; y < 20; y += 5)
        for (int x = 0; x < 20; x += 5)
            EXPECT_EQ (image.getPixelAt (x, y).getAlpha(), 0);

    bool allowsSelf = false, allowsChildren = false;
    zone.getInterceptsMouseClicks (allowsSelf, allowsChildren);
    EXPECT_TRUE (allowsSelf);
}
