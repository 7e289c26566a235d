// Bilingual tips, the tips switch, and the click zones.

#include "EditorWindowHarness.h"

#include <cstdlib>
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

        if (auto* peer = component.getPeer())
            peer->grabFocus();

        windowtest::pump (100);
        return juce::Process::isForegroundProcess();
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
