// The editor window: its two layouts, child order, zoom and size limits, the
// sliders' drag settings, and the language of its button texts.

#include "EditorWindowHarness.h"

#include <gtest/gtest.h>

using windowtest::EditorHarness;
using windowtest::ScopedSwitches;
using windowtest::utf8;

namespace
{
    struct Placement
    {
        const char* name;
        juce::Component* component;
        juce::Rectangle<int> bounds;
    };

    // The controls that exist only in the full layout.
    std::vector<juce::Component*> fullOnlyControls (RuvoAudioProcessorEditor& e)
    {
        return { &e.listenProcessedButton, &e.listenOriginalButton, &e.listenDeltaButton, &e.continuousButton,
                 &e.measureButton, &e.window3Button, &e.window10Button, &e.window30Button, &e.freezeButton,
                 &e.delayAutoButton, &e.delayManualButton, &e.resetButton, &e.trimSlider, &e.delaySlider,
                 &e.renderButton, &e.metersZone, &e.differenceZone, &e.historyZone, &e.warningsZone };
    }

    std::vector<juce::Component*> alwaysShownControls (RuvoAudioProcessorEditor& e)
    {
        return { &e.logoZone, &e.roleBeforeButton, &e.roleAfterButton, &e.pairButton,
                 &e.tipsButton, &e.languageButton, &e.linkZone };
    }

    // Dragging a slider as the user would: press, move by (dx, dy) base pixels, release.
    void drag (juce::Slider& slider, float dx, float dy, juce::ModifierKeys modifiers = {})
    {
        auto source = juce::Desktop::getInstance().getMainMouseSource();
        // The drag starts at the slider's centre in the slider's own coordinates. Those are base
        // pixels: the slider lives in the body, and the zoom is a transform on the body. So dx and
        // dy mean the same distance at any window scale.
        const auto start = slider.getLocalBounds().getCentre().toFloat();
        const auto now = juce::Time::getCurrentTime();

        // Every event shares one timestamp and a click count of 1, with the slider as both event
        // and originating component. Pressure, orientation, rotation and tilt are all zero.
        const auto event = [&] (juce::Point<float> position, bool dragged)
        {
            return juce::MouseEvent (source, position, modifiers, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                     &slider, &slider, now, start, now, 1, dragged);
        };

        // The events go straight to the slider's handlers, not through a window peer, so this
        // works without a display.
        slider.mouseDown (event (start, false));
        // The move is split into two drags, first half the offset and then all of it, so the
        // slider sees an intermediate position as in a real drag. Both positions are measured from
        // the start, so the total move is exactly (dx, dy).
        slider.mouseDrag (event (start + juce::Point<float> (dx * 0.5f, dy * 0.5f), true));
        slider.mouseDrag (event (start + juce::Point<float> (dx, dy), true));
        // Releasing at the final point ends the gesture and leaves the value where the last drag
        // put it.
        slider.mouseUp (event (start + juce::Point<float> (dx, dy), true));
    }
}

//==============================================================================
TEST (EditorWindow, BeforeOpensInTheCompactLayout)
{
    // Role 0 is BEFORE. The harness sets kRoleId before the editor exists, so the editor opens
    // straight into the compact layout at scale 1, 400 by 170.
    EditorHarness harness (0);
    auto& e = harness.open();

    EXPECT_TRUE (e.compact);
    EXPECT_EQ (e.getWidth(), 400);
    EXPECT_EQ (e.getHeight(), 170);
    EXPECT_FLOAT_EQ (e.scale, 1.0f);
    // At scale 1 the body covers the whole editor. The body keeps its base size at every zoom, as
    // the resizing test shows.
    EXPECT_EQ (e.body.getBounds(), juce::Rectangle<int> (0, 0, 400, 170));

    // Bounds are in base pixels, in body coordinates. In the compact layout the link zone drops
    // below the header row, and tips sits at the right edge of the 400-wide body: 362 + 30 = 392,
    // leaving an 8 px margin.
    const Placement placements[] {
        { "logoZone",         &e.logoZone,         { 6, 4, 84, 32 } },
        { "roleBeforeButton", &e.roleBeforeButton, { 94, 8, 66, 24 } },
        { "roleAfterButton",  &e.roleAfterButton,  { 162, 8, 74, 24 } },
        { "pairButton",       &e.pairButton,       { 240, 8, 76, 24 } },
        { "languageButton",   &e.languageButton,   { 328, 8, 30, 24 } },
        { "tipsButton",       &e.tipsButton,       { 362, 8, 30, 24 } },
        { "linkZone",         &e.linkZone,         { 10, 48, 190, 26 } },
        { "readoutZone",      &e.readoutZone,      { 8, 78, 384, 66 } },
    };

    for (const auto& p : placements)
    {
        EXPECT_EQ (p.component->getBounds(), p.bounds) << p.name;
        EXPECT_TRUE (p.component->isVisible()) << p.name;
    }

    const auto hidden = fullOnlyControls (e);

    // An index labels each failure because these controls have no names in the list.
    for (size_t i = 0; i < hidden.size(); ++i)
        EXPECT_FALSE (hidden[i]->isVisible()) << "full-layout control " << i;
}

TEST (EditorWindow, AfterOpensInTheFullLayout)
{
    // Role 1 (AFTER) opens the full layout, 560 by 380.
    EditorHarness harness (1);
    auto& e = harness.open();

    EXPECT_FALSE (e.compact);
    EXPECT_EQ (e.getWidth(), 560);
    EXPECT_EQ (e.getHeight(), 380);
    EXPECT_FLOAT_EQ (e.scale, 1.0f);
    EXPECT_EQ (e.body.getBounds(), juce::Rectangle<int> (0, 0, 560, 380));

    // The left four header controls keep their compact bounds. Language and tips move right, so
    // tips ends at 522 + 30 = 552. The link zone moves into the header row, between the pair
    // button (ending at 316) and the language button (starting at 488).
    const Placement placements[] {
        { "logoZone",              &e.logoZone,              { 6, 4, 84, 32 } },
        { "roleBeforeButton",      &e.roleBeforeButton,      { 94, 8, 66, 24 } },
        { "roleAfterButton",       &e.roleAfterButton,       { 162, 8, 74, 24 } },
        { "pairButton",            &e.pairButton,            { 240, 8, 76, 24 } },
        { "languageButton",        &e.languageButton,        { 488, 8, 30, 24 } },
        { "tipsButton",            &e.tipsButton,            { 522, 8, 30, 24 } },
        { "linkZone",              &e.linkZone,              { 322, 8, 162, 24 } },
        { "metersZone",            &e.metersZone,            { 8, 44, 232, 128 } },
        { "differenceZone",        &e.differenceZone,        { 248, 44, 304, 128 } },
        { "renderButton",          &e.renderButton,          { 310, 145, 180, 20 } },
        { "warningsZone",          &e.warningsZone,          { 168, 220, 290, 14 } },
        { "listenProcessedButton", &e.listenProcessedButton, { 10, 191, 90, 24 } },
        { "listenOriginalButton",  &e.listenOriginalButton,  { 102, 191, 84, 24 } },
        { "listenDeltaButton",     &e.listenDeltaButton,     { 188, 191, 60, 24 } },
        { "continuousButton",      &e.continuousButton,      { 256, 191, 96, 24 } },
        { "measureButton",         &e.measureButton,         { 354, 191, 74, 24 } },
        { "window3Button",         &e.window3Button,         { 434, 191, 36, 24 } },
        { "window10Button",        &e.window10Button,        { 472, 191, 36, 24 } },
        { "window30Button",        &e.window30Button,        { 510, 191, 36, 24 } },
        { "freezeButton",          &e.freezeButton,          { 10, 235, 90, 24 } },
        { "delayAutoButton",       &e.delayAutoButton,       { 110, 235, 60, 24 } },
        { "delayManualButton",     &e.delayManualButton,     { 172, 235, 74, 24 } },
        { "delaySlider",           &e.delaySlider,           { 250, 235, 144, 24 } },
        { "resetButton",           &e.resetButton,           { 402, 235, 54, 24 } },
        { "trimSlider",            &e.trimSlider,            { 512, 221, 40, 40 } },
        { "historyZone",           &e.historyZone,           { 8, 266, 544, 108 } },
    };

    for (const auto& p : placements)
    {
        EXPECT_EQ (p.component->getBounds(), p.bounds) << p.name;
        EXPECT_TRUE (p.component->isVisible()) << p.name;
    }

    for (auto* c : alwaysShownControls (e))
        EXPECT_TRUE (c->isVisible());

    // The readout zone is hidden in this layout but still has bounds 544 wide, which is 560 minus
    // two 8 px margins.
    EXPECT_FALSE (e.readoutZone.isVisible());
    EXPECT_EQ (e.readoutZone.getBounds(), juce::Rectangle<int> (8, 78, 544, 66));
}

TEST (EditorWindow, EveryControlLivesInTheScaledBodyInFrontOfTheZones)
{
    EditorHarness harness (1);
    auto& e = harness.open();

    // The expected children of the body, in order. Index 0 is the backmost child, so the six zones
    // come first and every control after them is painted in front and found first by hit tests.
    const juce::Component* expected[] {
        &e.readoutZone, &e.warningsZone, &e.historyZone, &e.differenceZone, &e.metersZone, &e.linkZone,
        &e.logoZone, &e.roleBeforeButton, &e.roleAfterButton, &e.pairButton, &e.tipsButton, &e.languageButton,
        &e.listenProcessedButton, &e.listenOriginalButton, &e.listenDeltaButton, &e.continuousButton,
        &e.measureButton, &e.window3Button, &e.window10Button, &e.window30Button, &e.freezeButton,
        &e.delayAutoButton, &e.delayManualButton, &e.resetButton, &e.trimSlider, &e.delaySlider, &e.renderButton
    };

    // ASSERT rather than EXPECT, so the loop below never asks for a child index the body does not
    // have.
    ASSERT_EQ (e.body.getNumChildComponents(), (int) std::size (expected));

    for (int i = 0; i < (int) std::size (expected); ++i)
        EXPECT_EQ (e.body.getChildComponent (i), expected[i]) << "child " << i;

    // The tip window belongs to the editor itself, so it is never scaled.
    EXPECT_EQ (e.tips.getParentComponent(), &e);
    // The body is a direct child of the editor; its scaling transform applies to everything inside
    // it but not to the tips window beside it.
    EXPECT_EQ (e.body.getParentComponent(), &e);

    // The render button lies inside the difference zone and takes the click there.
    const auto renderCentre = e.renderButton.getBounds().getCentre();
    EXPECT_TRUE (e.differenceZone.getBounds().contains (renderCentre));
    // getComponentAt returns the frontmost child under the point. The render button's centre is
    // also inside the difference zone, so this passes only because the button comes later in child
    // order.
    EXPECT_EQ (e.body.getComponentAt (renderCentre), &e.renderButton);
}

TEST (EditorWindow, ControlsCarryTheirPropertiesAndFixedTexts)
{
    EditorHarness harness (1);
    auto& e = harness.open();

    const auto dim = kDim.toString();
    // The constant is pinned in its string form because the language button's colour property is
    // compared as that same string below.
    EXPECT_EQ (dim, "ff82908f");

    // The property is converted to bool, so it must be present and true. A missing property reads
    // as a void var, which converts to false.
    for (auto* b : { &e.roleBeforeButton, &e.roleAfterButton, &e.tipsButton, &e.listenProcessedButton,
                     &e.listenOriginalButton, &e.listenDeltaButton, &e.continuousButton, &e.measureButton,
                     &e.freezeButton, &e.delayAutoButton, &e.delayManualButton })
        EXPECT_TRUE ((bool) b->getProperties()["dot"]) << b->getButtonText();

    // contains() requires the property to be absent altogether, not merely false.
    for (auto* b : { &e.pairButton, &e.languageButton, &e.window3Button, &e.resetButton })
        EXPECT_FALSE (b->getProperties().contains ("dot")) << b->getButtonText();

    EXPECT_EQ (e.languageButton.getProperties()["colour"].toString(), dim);
    EXPECT_EQ (e.tipsButton.getComponentID(), "ruvo.tips");
    EXPECT_TRUE (e.delaySlider.getProperties().contains ("box"));

    EXPECT_EQ (e.tipsButton.getButtonText(), "?");
    EXPECT_EQ (e.resetButton.getButtonText(), "RESET");
    EXPECT_EQ (e.window3Button.getButtonText(), "3 s");
    EXPECT_EQ (e.window10Button.getButtonText(), "10 s");
    EXPECT_EQ (e.window30Button.getButtonText(), "30 s");
    EXPECT_EQ (e.delayAutoButton.getButtonText(), "AUTO");
    EXPECT_EQ (e.delayManualButton.getButtonText(), "MANUAL");

    // No button flips its own toggle state or belongs to a radio group.
    for (auto* b : { &e.roleBeforeButton, &e.freezeButton, &e.window3Button, &e.tipsButton })
    {
        // Because these buttons do not toggle on click, their toggle state changes only when code
        // sets it.
        EXPECT_FALSE (b->getClickingTogglesState());
        EXPECT_EQ (b->getRadioGroupId(), 0);
    }

    // The logo comes from the small emblem.
    EXPECT_NE (e.logo, nullptr);
}

//==============================================================================
TEST (EditorWindow, ResizingZoomsTheBodyAndKeepsBaseBounds)
{
    EditorHarness harness (1);
    auto& e = harness.open();

    // 840 / 560 gives a scale of 1.5.
    e.setSize (840, 570);

    EXPECT_FLOAT_EQ (e.scale, 1.5f);
    EXPECT_EQ (e.body.getBounds(), juce::Rectangle<int> (0, 0, 560, 380));
    EXPECT_EQ (e.resetButton.getBounds(), juce::Rectangle<int> (402, 235, 54, 24));
    EXPECT_EQ (e.body.getTransform(), juce::AffineTransform::scale (1.5f));
    // Mapped into editor coordinates, the reset button (402, 235, 54, 24) is multiplied by 1.5,
    // giving (603, 352.5, 81, 36). The half pixel shows that the mapping is done in floats.
    EXPECT_EQ (e.getLocalArea (&e.body, e.resetButton.getBounds().toFloat()), juce::Rectangle<float> (603.0f, 352.5f, 81.0f, 36.0f));

    // The scale follows the width alone.
    e.setSize (448, 304);
    // 448 / 560 = 0.8.
    EXPECT_FLOAT_EQ (e.scale, 0.8f);
}

TEST (EditorWindow, RoleChangeSwitchesLayoutAndKeepsTheZoom)
{
    EditorHarness harness (1);
    auto& e = harness.open();
    e.setSize (840, 570);

    // Setting the parameter alone does not relayout the open window here; refresh() is called by
    // hand so the test does not wait for the timer.
    windowtest::setParameter (harness.processor, kRoleId, 0.0f);
    e.refresh();

    EXPECT_TRUE (e.compact);
    // The zoom of 1.5 carries over to the compact layout: 400 × 1.5 = 600 and 170 × 1.5 = 255.
    EXPECT_EQ (e.getWidth(), 600);
    EXPECT_EQ (e.getHeight(), 255);
    EXPECT_FLOAT_EQ (e.scale, 1.5f);
    EXPECT_EQ (e.body.getBounds(), juce::Rectangle<int> (0, 0, 400, 170));
    EXPECT_TRUE (e.readoutZone.isVisible());
    EXPECT_FALSE (e.resetButton.isVisible());

    windowtest::setParameter (harness.processor, kRoleId, 1.0f);
    e.refresh();

    EXPECT_FALSE (e.compact);
    // Back in the full layout at the same zoom: 560 × 1.5 = 840 and 380 × 1.5 = 570.
    EXPECT_EQ (e.getWidth(), 840);
    EXPECT_EQ (e.getHeight(), 570);
    EXPECT_FLOAT_EQ (e.scale, 1.5f);
    EXPECT_TRUE (e.resetButton.isVisible());
    EXPECT_FALSE (e.readoutZone.isVisible());
}

TEST (EditorWindow, SizeIsLimitedAndKeepsItsAspectRatio)
{
    struct Case { int role; int minW, minH, maxW, maxH; double aspect; };

    // Each limit is 0.8 or 2 times the base size. Compact: 320 by 136 up to 800 by 340. Full: 448
    // by 304 up to 1120 by 760.
    for (const auto& c : { Case { 0, 320, 136, 800, 340, 400.0 / 170.0 },
                           Case { 1, 448, 304, 1120, 760, 560.0 / 380.0 } })
    {
        EditorHarness harness (c.role);
        auto& e = harness.open();

        EXPECT_TRUE (e.isResizable());
        auto* constrainer = e.getConstrainer();
        ASSERT_NE (constrainer, nullptr);
        EXPECT_DOUBLE_EQ (constrainer->getFixedAspectRatio(), c.aspect);

        // 100 by 40 is below both minimums, so it is raised to the minimum. 4000 by 3000 is then
        // cut to the maximum, where the scale is 2.
        e.setBoundsConstrained ({ 0, 0, 100, 40 });
        EXPECT_EQ (e.getWidth(), c.minW) << "role " << c.role;
        EXPECT_EQ (e.getHeight(), c.minH) << "role " << c.role;

        e.setBoundsConstrained ({ 0, 0, 4000, 3000 });
        EXPECT_EQ (e.getWidth(), c.maxW) << "role " << c.role;
        EXPECT_EQ (e.getHeight(), c.maxH) << "role " << c.role;
        EXPECT_FLOAT_EQ (e.scale, 2.0f);
    }
}

//==============================================================================
TEST (EditorWindow, SliderDragsAndDoubleClickValue)
{
    EditorHarness harness (1);
    auto& e = harness.open();
    // These read the parameters' current values in their own units (dB and ms), not normalised 0
    // to 1.
    auto& trim = *harness.processor.apvts.getRawParameterValue (kTrimId);
    auto& delayMs = *harness.processor.apvts.getRawParameterValue (kDelayMsId);

    // Ten base pixels to the right, or upwards, raise the trim by 1 dB and the delay by 5 ms.
    drag (e.trimSlider, 10.0f, 0.0f);
    // From 0, ten pixels to the right gave 1 dB. Ten pixels up (negative dy) adds another 1 dB,
    // because the rotary style accepts both directions.
    EXPECT_NEAR (trim.load(), 1.0f, 1.0e-4f);
    drag (e.trimSlider, 0.0f, -10.0f);
    EXPECT_NEAR (trim.load(), 2.0f, 1.0e-4f);

    drag (e.delaySlider, 10.0f, 0.0f);
    // The same ten pixels move the delay by 5 ms.
    EXPECT_NEAR (delayMs.load(), 5.0f, 1.0e-3f);

    // The window scale does not change the drag measured in base pixels.
    e.setSize (840, 570);
    // At a zoom of 1.5 the same ten base pixels still add exactly 1 dB, so trim goes from 2 to 3.
    drag (e.trimSlider, 10.0f, 0.0f);
    EXPECT_NEAR (trim.load(), 3.0f, 1.0e-4f);

    for (auto* slider : { &e.trimSlider, &e.delaySlider })
    {
        EXPECT_EQ (slider->getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
        EXPECT_EQ (slider->getTextBoxPosition(), juce::Slider::NoTextBox);
        EXPECT_TRUE (slider->isDoubleClickReturnEnabled());
        EXPECT_DOUBLE_EQ (slider->getDoubleClickReturnValue(), 0.0);
        EXPECT_FALSE (slider->getVelocityBasedMode());
        EXPECT_DOUBLE_EQ (slider->getVelocitySensitivity(), 0.3);
        EXPECT_EQ (slider->getVelocityThreshold(), 1);
        EXPECT_DOUBLE_EQ (slider->getVelocityOffset(), 0.0);
        EXPECT_TRUE (slider->getVelocityModeIsSwappable());
    }

    // The attachment gave the sliders their parameters' ranges.
    EXPECT_DOUBLE_EQ (e.trimSlider.getMinimum(), -12.0);
    EXPECT_DOUBLE_EQ (e.trimSlider.getMaximum(), 12.0);
    EXPECT_DOUBLE_EQ (e.delaySlider.getMaximum(), 1000.0);
}

//==============================================================================
TEST (EditorWindow, ButtonTextsFollowTheLanguage)
{
    // A pointer to member lets one table address the same button on any editor, including the new
    // one opened at the end.
    struct Expected { juce::TextButton RuvoAudioProcessorEditor::* button; const char* english; const char* spanish; };

    const Expected texts[] {
        { &RuvoAudioProcessorEditor::roleBeforeButton,      "BEFORE",     "ANTES" },
        { &RuvoAudioProcessorEditor::roleAfterButton,       "AFTER",      "DESPU\xc3\x89S" },
        { &RuvoAudioProcessorEditor::listenProcessedButton, "PROCESSED",  "PROCESADO" },
        { &RuvoAudioProcessorEditor::listenOriginalButton,  "ORIGINAL",   "ORIGINAL" },
        { &RuvoAudioProcessorEditor::listenDeltaButton,     "DELTA",      "DELTA" },
        { &RuvoAudioProcessorEditor::continuousButton,      "CONTINUOUS", "CONTINUO" },
        { &RuvoAudioProcessorEditor::freezeButton,          "FREEZE",     "CONGELAR" },
        { &RuvoAudioProcessorEditor::languageButton,        "EN",         "ES" },
        { &RuvoAudioProcessorEditor::resetButton,           "RESET",      "RESET" },
        { &RuvoAudioProcessorEditor::delayAutoButton,       "AUTO",       "AUTO" },
        { &RuvoAudioProcessorEditor::window30Button,        "30 s",       "30 s" },
        { &RuvoAudioProcessorEditor::tipsButton,            "?",          "?" },
    };

    // The texts are written as UTF-8 bytes; utf8() turns them into juce::String so that non-ASCII
    // texts compare equal to what the editor shows.
    const auto check = [&texts] (RuvoAudioProcessorEditor& e, bool english)
    {
        EXPECT_EQ (e.englishShown, english);

        for (const auto& t : texts)
            EXPECT_EQ ((e.*t.button).getButtonText(), utf8 (english ? t.english : t.spanish));
    };

    // Declared before the harness, so the editor is closed before the previous switch values are
    // restored.
    ScopedSwitches english (1, 1);
    EditorHarness harness (1);
    auto& e = harness.open();
    check (e, true);

    // After each change of the switch, applyLanguage() is called so the open editor picks up the
    // new value.
    languageCache.exchange (0);
    e.applyLanguage();
    check (e, false);

    languageCache.exchange (1);
    e.applyLanguage();
    check (e, true);

    // A new editor in a Spanish process starts in Spanish.
    languageCache.exchange (0);
    // open() closes the old editor and builds a new one, which takes Spanish from the switch when
    // it is created.
    check (harness.open(), false);
}

TEST (EditorWindow, TimerKeepsRunningUntilTheEditorCloses)
{
    // Nothing but the 33 ms timer brings a role change into an open window
    // (the test never calls refresh itself). It must do so in every window,
    // also in one opened right after another was closed with callbacks
    // pending. The wait is bounded generously: the first tick is due after
    // 33 ms, the bound is 60 times that.
    constexpr int boundMs = 2000;
    // One processor serves all four windows, so each new editor meets the role the previous loop
    // left behind.
    EditorHarness harness (1);

    for (int i = 0; i < 4; ++i)
    {
        // open() closes the previous editor first, while its timer ticks may still be due.
        auto& e = harness.open();
        const bool compactBefore = e.compact;
        // The role is set to the opposite of the current layout, so the roles alternate from one
        // window to the next.
        windowtest::setParameter (harness.processor, kRoleId, compactBefore ? 1.0f : 0.0f);

        const auto start = juce::Time::getMillisecondCounter();

        // The message loop runs in 10 ms slices until the layout flips or 2000 ms have passed.
        while (e.compact == compactBefore && juce::Time::getMillisecondCounter() - start < (juce::uint32) boundMs)
            windowtest::pump (10);

        EXPECT_NE (e.compact, compactBefore) << "window " << i << ": the timer did not refresh it";
        // At scale 1 the width confirms which layout is shown: 400 for compact, 560 for full.
        EXPECT_EQ (e.getWidth(), e.compact ? 400 : 560) << "window " << i;

        // 40 ms is more than one 33 ms period, so a tick is due when the next open() closes this
        // editor.
        windowtest::pump (40);   // close while further ticks are due
    }
}
