// The editor's refresh cycle: window sizing per role, the display-state copies
// of the processor's published values, the BEFORE heartbeat, and the toggle
// states and texts of the controls in both languages.

#include "EditorTestSupport.h"
#include "RecordingContext.h"

#include <cmath>
#include <limits>

using editortest::EditorFixture;
using editortest::SlotGuard;

namespace
{
    struct Limits { int minW, minH, maxW, maxH; };

    // Reads the four size limits from the editor's constrainer. These tests expect a constrainer
    // to be present once the editor is open.
    Limits limitsOf (RuvoAudioProcessorEditor& e)
    {
        auto* c = e.getConstrainer();
        return { c->getMinimumWidth(), c->getMinimumHeight(), c->getMaximumWidth(), c->getMaximumHeight() };
    }
}

//==============================================================================
// Sizing

class EditorRefreshSizing : public EditorFixture {};

// AFTER opens at 560x380 with a fixed aspect ratio. The limits are 0.8 and 2 times the base size:
// 560*0.8=448, 380*0.8=304, 560*2=1120 and 380*2=760.
TEST_F (EditorRefreshSizing, AfterEditorOpensAtFullBaseSizeWithItsLimits)
{
    auto& e = openEditor();

    EXPECT_FALSE (e.compact);
    EXPECT_EQ (e.getWidth(), 560);
    EXPECT_EQ (e.getHeight(), 380);
    EXPECT_TRUE (e.isResizable());
    EXPECT_DOUBLE_EQ (e.getConstrainer()->getFixedAspectRatio(), 560.0 / 380.0);

    const auto l = limitsOf (e);
    EXPECT_EQ (l.minW, 448);  EXPECT_EQ (l.minH, 304);
    EXPECT_EQ (l.maxW, 1120); EXPECT_EQ (l.maxH, 760);
    EXPECT_FLOAT_EQ (e.scale, 1.0f);
}

// After a switch to BEFORE and a refresh, the base is 400x170. The same factors give 320x136 up to
// 800x340. The listen buttons are hidden and the readout zone is shown.
TEST_F (EditorRefreshSizing, RoleSwitchToBeforeGivesCompactLayoutAndLimits)
{
    auto& e = openEditor();

    setParameter (kRoleId, 0.0f);
    e.refresh();

    EXPECT_TRUE (e.compact);
    EXPECT_EQ (e.getWidth(), 400);
    EXPECT_EQ (e.getHeight(), 170);
    EXPECT_DOUBLE_EQ (e.getConstrainer()->getFixedAspectRatio(), 400.0 / 170.0);

    const auto l = limitsOf (e);
    EXPECT_EQ (l.minW, 320); EXPECT_EQ (l.minH, 136);
    EXPECT_EQ (l.maxW, 800); EXPECT_EQ (l.maxH, 340);

    EXPECT_FLOAT_EQ (e.scale, 1.0f);
    EXPECT_FALSE (e.listenProcessedButton.isVisible());
    EXPECT_TRUE (e.readoutZone.isVisible());
}

TEST_F (EditorRefreshSizing, RoleSwitchKeepsTheZoom)
{
    auto& e = openEditor();
    // 840/560 gives a scale of 1.5.
    e.setSize (840, 570);
    ASSERT_FLOAT_EQ (e.scale, 1.5f);

    setParameter (kRoleId, 0.0f);
    e.refresh();

    // The scale carries across the role switch: 400*1.5=600 and 170*1.5=255, and switching back
    // restores 560*1.5=840 by 380*1.5=570.
    EXPECT_EQ (e.getWidth(), 600);
    EXPECT_EQ (e.getHeight(), 255);
    EXPECT_FLOAT_EQ (e.scale, 1.5f);

    setParameter (kRoleId, 1.0f);
    e.refresh();

    EXPECT_EQ (e.getWidth(), 840);
    EXPECT_EQ (e.getHeight(), 570);
    EXPECT_TRUE (e.listenProcessedButton.isVisible());
}

// A role of 0 set before opening makes the editor open compact directly, with no refresh.
TEST_F (EditorRefreshSizing, BeforeEditorOpensCompact)
{
    setParameter (kRoleId, 0.0f);
    auto& e = openEditor();

    EXPECT_TRUE (e.compact);
    EXPECT_EQ (e.getWidth(), 400);
    EXPECT_EQ (e.getHeight(), 170);
    EXPECT_TRUE (e.roleBeforeButton.getToggleState());
    EXPECT_FALSE (e.roleAfterButton.getToggleState());
}

//==============================================================================
// Display-state copies of an AFTER

class EditorRefreshCopies : public EditorFixture {};

TEST_F (EditorRefreshCopies, ReadingsFlagsAndDifferenceAreCopied)
{
    auto& e = openEditor();

    // Fills the seven reading fields with base-1 through base-7. The loop below expects the
    // editor's arrays to hold them in this same order, momentary first.
    auto fill = [] (MeterReadings& r, double base)
    {
        r.momentary = base - 1.0;   r.shortTerm = base - 2.0;          r.integrated = base - 3.0;
        r.maxTruePeak = base - 4.0; r.plr = base - 5.0;                r.measuredIntegrated = base - 6.0;
        r.measuredTruePeak = base - 7.0;
    };
    fill (processor.beforeReadings, -10.0);
    fill (processor.afterReadings, -20.0);

    processor.linkState = LinkState::linked;
    processor.differenceDb = 2.5;   // BEFORE louder
    processor.monitorDb = 3.25;
    processor.measuring = true;
    processor.polarityInverted = true;
    processor.delayStable = true;
    processor.orderWarning = true;

    e.refresh();

    // For example, beforeReadings[0] must be -11 (momentary) and afterReadings[6] must be -27
    // (measuredTruePeak).
    for (int i = 0; i < 7; ++i)
    {
        EXPECT_DOUBLE_EQ (e.beforeReadings[i], -10.0 - (i + 1)) << i;
        EXPECT_DOUBLE_EQ (e.afterReadings[i], -20.0 - (i + 1)) << i;
    }

    // The processor's LinkState::linked shows up as 0 in the editor's copy, and only that value
    // sets linked.
    EXPECT_EQ (e.linkState, 0);
    EXPECT_TRUE (e.linked);
    // The editor stores the difference with its sign flipped, so 2.5 becomes -2.5.
    EXPECT_DOUBLE_EQ (e.differenceDb, -2.5);
    EXPECT_DOUBLE_EQ (e.monitorDb, 3.25);
    EXPECT_TRUE (e.measuring);
    EXPECT_TRUE (e.polarityInverted);
    EXPECT_TRUE (e.delayStable);
    EXPECT_TRUE (e.orderWarning);
}

TEST_F (EditorRefreshCopies, LinkStatesOtherThanLinkedAreNotLinked)
{
    auto& e = openEditor();

    // The other states are copied as they are but never count as linked.
    for (int state : { 1, 2, 3, 4 })
    {
        processor.linkState = state;
        e.refresh();
        EXPECT_EQ (e.linkState, state);
        EXPECT_FALSE (e.linked) << state;
    }
}

TEST_F (EditorRefreshCopies, MissingDifferenceStaysNotANumber)
{
    auto& e = openEditor();
    // A missing difference stays NaN after the sign flip, rather than becoming a number.
    processor.differenceDb = std::numeric_limits<double>::quiet_NaN();
    e.refresh();
    EXPECT_TRUE (std::isnan (e.differenceDb));
}

TEST_F (EditorRefreshCopies, ParametersGiveFrozenListenAndDelayMode)
{
    auto& e = openEditor();

    setParameter (kFreezeId, 1.0f);
    setParameter (kListenId, 2.0f);
    setParameter (kDelayAutoId, 0.0f);
    processor.frozen = false;   // the parameter decides, not the processor's flag
    e.refresh();

    EXPECT_TRUE (e.frozen);
    EXPECT_EQ (e.listen, 2);
    EXPECT_FALSE (e.delayAuto);
}

// The history ring holds 600 slots, and historyCount counts every write ever made. The editor
// copies min(written, 600) entries, oldest first.
TEST_F (EditorRefreshCopies, HistoryIsCopiedOldestFirst)
{
    auto& e = openEditor();

    for (int i = 0; i < 600; ++i)
        processor.history[i] = { (float) i, (float) -i, (float) i * 0.5f };

    struct Case { int64_t written; int expectedCount; int firstRing; };

    // With 1000 writes the oldest entry sits at 1000 % 600 = 400. So k=0 reads ring slot 400,
    // k=199 reads slot 599 and k=200 wraps to slot 0.
    for (const auto& c : { Case { 0, 0, 0 }, Case { 5, 5, 0 }, Case { 600, 600, 0 }, Case { 1000, 600, 400 } })
    {
        processor.historyCount = c.written;
        e.refresh();

        ASSERT_EQ (e.historyCount, c.expectedCount) << c.written;

        for (int k = 0; k < c.expectedCount; ++k)
        {
            const int ring = (c.firstRing + k) % 600;
            ASSERT_FLOAT_EQ (e.history[k].shortTermBefore, (float) ring) << c.written << " k=" << k;
            ASSERT_FLOAT_EQ (e.history[k].shortTermAfter, (float) -ring);
            ASSERT_FLOAT_EQ (e.history[k].monitorDb, (float) ring * 0.5f);
        }
    }
}

// A compact editor copies the BEFORE short-term level and true peak but leaves the full-layout
// copies alone. linkState keeps 1 and afterReadings[0] keeps -100 even though the processor
// reports linked and -14.
TEST_F (EditorRefreshCopies, CompactEditorLeavesFullLayoutCopiesAlone)
{
    setParameter (kRoleId, 0.0f);
    auto& e = openEditor();

    processor.linkState = LinkState::linked;
    processor.afterReadings.momentary = -14.0;
    processor.beforeShortTerm = -18.5f;
    processor.beforeTruePeakDb = -1.25f;
    e.refresh();

    EXPECT_EQ (e.linkState, 1);
    EXPECT_DOUBLE_EQ (e.afterReadings[0], -100.0);
    EXPECT_FLOAT_EQ (e.beforeShortTerm, -18.5f);
    EXPECT_FLOAT_EQ (e.beforeTruePeak, -1.25f);
}

//==============================================================================
// BEFORE heartbeat and compact link state

class EditorRefreshHeartbeat : public EditorFixture
{
protected:
    void SetUp() override
    {
        EditorFixture::SetUp();
        // Every test here is a BEFORE editor on pair 8, which these tests read from registry slot
        // index 7.
        setParameter (kRoleId, 0.0f);
        setParameter (kPairId, 8.0f);
    }

    kv::Registry::Slot& slot() { return processor.registry->slots[7]; }
};

TEST_F (EditorRefreshHeartbeat, StillWritePositionTurnsToNoSignalAtTheFifteenthCall)
{
    SlotGuard guard (slot());
    slot().count = 1;
    slot().writePos = 4096;

    // At the first call any write position counts as movement, so it resets staleTicks to 0.
    auto& e = openEditor();           // first call: any position counts as movement
    EXPECT_EQ (e.staleTicks, 0);
    EXPECT_EQ (e.beforeLinkState, 0);

    // Calls 1 through 14 each add one stale tick without changing the state.
    for (int call = 1; call <= 14; ++call)
    {
        e.refresh();
        ASSERT_EQ (e.beforeLinkState, 0) << call;
    }

    // The fifteenth refresh with an unchanged position brings staleTicks to 15, and the state
    // turns to 1.
    e.refresh();
    EXPECT_EQ (e.staleTicks, 15);
    EXPECT_EQ (e.beforeLinkState, 1);

    slot().writePos = 0;              // a restart at 0 is movement too
    e.refresh();
    EXPECT_EQ (e.staleTicks, 0);
    EXPECT_EQ (e.beforeLinkState, 0);
    // heartbeatLast records the position last seen, here the 0 that counted as movement.
    EXPECT_EQ (e.heartbeatLast, 0);
}

TEST_F (EditorRefreshHeartbeat, DuplicatePairWinsEvenWhileSending)
{
    SlotGuard guard (slot());
    // A count of 2 on the slot gives state 2 on every refresh, even while writePos moves by 100
    // each time.
    slot().count = 2;

    auto& e = openEditor();

    for (int64_t pos = 100; pos < 500; pos += 100)
    {
        slot().writePos = pos;
        e.refresh();
        EXPECT_EQ (e.beforeLinkState, 2);
    }
}

TEST_F (EditorRefreshHeartbeat, HeartbeatStandsStillInTheFullLayout)
{
    SlotGuard guard (slot());
    auto& e = openEditor();
    const auto last = e.heartbeatLast;

    setParameter (kRoleId, 1.0f);
    // The position is moved away from the last one seen, so a heartbeat that was still running
    // would notice the change.
    slot().writePos = last + 480;

    for (int i = 0; i < 20; ++i)
        e.refresh();

    // In the AFTER layout the heartbeat is not updated: heartbeatLast and staleTicks stay as they
    // were over 20 refreshes.
    EXPECT_EQ (e.heartbeatLast, last);
    EXPECT_EQ (e.staleTicks, 0);
}

//==============================================================================
// Toggles

class EditorRefreshToggles : public EditorFixture {};

TEST_F (EditorRefreshToggles, ChoicesMapToExactlyOneToggledButton)
{
    auto& e = openEditor();

    juce::TextButton* listenButtons[] { &e.listenProcessedButton, &e.listenOriginalButton, &e.listenDeltaButton };

    // Each listen value 0 to 2 turns on exactly its own button, and the other two are off.
    for (int listen = 0; listen < 3; ++listen)
    {
        setParameter (kListenId, (float) listen);
        e.refresh();

        for (int i = 0; i < 3; ++i)
            EXPECT_EQ (listenButtons[i]->getToggleState(), i == listen) << listen << "/" << i;
    }

    // Mode 0 turns on CONTINUOUS and mode 1 turns on MEASURE, and measureMode follows mode 1.
    for (int mode = 0; mode < 2; ++mode)
    {
        setParameter (kModeId, (float) mode);
        e.refresh();
        EXPECT_EQ (e.continuousButton.getToggleState(), mode == 0);
        EXPECT_EQ (e.measureButton.getToggleState(), mode == 1);
        EXPECT_EQ (e.measureMode, mode == 1);
    }

    for (bool on : { true, false })
    {
        setParameter (kFreezeId, on ? 1.0f : 0.0f);
        // Freeze and a manual delay are set together, so one loop checks the freeze button and
        // both delay buttons, with AUTO the opposite of MANUAL.
        setParameter (kDelayAutoId, on ? 0.0f : 1.0f);
        e.refresh();
        EXPECT_EQ (e.freezeButton.getToggleState(), on);
        EXPECT_EQ (e.delayManualButton.getToggleState(), on);
        EXPECT_EQ (e.delayAutoButton.getToggleState(), ! on);
    }
}

TEST_F (EditorRefreshToggles, WindowColourFollowsTheSelection)
{
    auto& e = openEditor();   // default window: 10 s
    const auto turquoise = kTurquoise.toString();
    const auto dim = kDim.toString();
    // Pins the colour constant's string, because every colour check below compares colourOf's
    // string against it.
    ASSERT_EQ (turquoise, "ff3cc8b4");

    EXPECT_TRUE (e.window10Button.getToggleState());
    EXPECT_EQ (colourOf (e.window3Button), dim);
    EXPECT_EQ (colourOf (e.window10Button), turquoise);
    EXPECT_EQ (colourOf (e.window30Button), dim);

    // Window value 2 selects the 30 s button. The old selection loses both its toggle and its
    // highlight colour.
    setParameter (kWindowId, 2.0f);
    e.refresh();

    EXPECT_FALSE (e.window10Button.getToggleState());
    EXPECT_TRUE (e.window30Button.getToggleState());
    EXPECT_EQ (colourOf (e.window3Button), dim);
    EXPECT_EQ (colourOf (e.window10Button), dim);
    EXPECT_EQ (colourOf (e.window30Button), turquoise);
}

TEST_F (EditorRefreshToggles, TipsSwitchOffInTheFileBeforeTheFirstEditor)
{
    {
        auto settings = openSettings();
        settings->setValue ("tips", juce::var (0));
        settings->saveIfNeeded();
    }
    // Resetting the cache to -1 forces the editor to read the saved 0 instead of a cached value.
    tipsEnabledCache.store (-1);

    auto& e = openEditor();
    EXPECT_FALSE (e.tipsButton.getToggleState());
    EXPECT_EQ (tipsEnabledCache.load(), 0);

    // Removes the file this test wrote so later tests start without a tips key.
    openSettings()->getFile().deleteFile();
}

TEST_F (EditorRefreshToggles, DelayBoxFollowsTheMouseOnlyInManual)
{
    auto& e = openEditor();

    // In automatic mode the box shows the estimated delay: 96 samples at the default 48000 rate is
    // 96/48000 s = 2.00 ms. "live" is false, and the slider does not take mouse clicks.
    processor.delaySamples = 96;
    e.refresh();
    EXPECT_EQ (e.delaySlider.getProperties()["box"].toString(), utf8 ("2.00 ms \xc2\xb7 96 SAMPLES"));
    EXPECT_FALSE ((bool) e.delaySlider.getProperties()["live"]);

    bool clicks = true, childClicks = true;
    e.delaySlider.getInterceptsMouseClicks (clicks, childClicks);
    EXPECT_FALSE (clicks);

    setParameter (kDelayAutoId, 0.0f);
    // In manual mode the delay comes from the parameter: 10 ms at 48000 is 480 samples. The box
    // turns live and the slider accepts clicks.
    setParameter (kDelayMsId, 10.0f);
    e.refresh();

    EXPECT_EQ (e.delaySamples, 480);
    EXPECT_EQ (e.delaySlider.getProperties()["box"].toString(), utf8 ("10.00 ms \xc2\xb7 480 SAMPLES"));
    EXPECT_TRUE ((bool) e.delaySlider.getProperties()["live"]);
    e.delaySlider.getInterceptsMouseClicks (clicks, childClicks);
    EXPECT_TRUE (clicks);
}

TEST_F (EditorRefreshToggles, DelayBoxLookFollowsTheModeAlsoWhenItsTextStaysTheSame)
{
    // The estimator found 480 samples and the manual delay is 10 ms: at 48 kHz
    // both read the same, and only the look tells the user which one is in force.
    const auto paintedTextColour = [] (juce::Slider& slider)
    {
        // Paints the slider into a recording context and returns the colour of the first glyph
        // drawn inside its bounds. It returns a default Colour when nothing is drawn.
        juce::Image image (juce::Image::ARGB, slider.getWidth(), slider.getHeight(), true);
        displaytest::RecordingContext context (image);

        {
            juce::Graphics g (context);
            slider.paintEntireComponent (g, false);
        }

        const auto* glyph = context.firstGlyphIn (slider.getLocalBounds().toFloat());
        return glyph != nullptr ? glyph->colour : juce::Colour();
    };

    processor.delaySamples = 480;
    setParameter (kDelayMsId, 10.0f);
    auto& e = openEditor();
    const auto text = utf8 ("10.00 ms \xc2\xb7 480 SAMPLES");

    // Going MANUAL, then AUTO, then MANUAL checks that the look switches in both directions while
    // the text stays identical.
    for (const bool automatic : { false, true, false })
    {
        SCOPED_TRACE (automatic ? "AUTO" : "MANUAL");
        setParameter (kDelayAutoId, automatic ? 1.0f : 0.0f);
        e.refresh();

        EXPECT_EQ (e.delaySlider.getProperties()["box"].toString(), text);
        EXPECT_EQ ((bool) e.delaySlider.getProperties()["live"], ! automatic);
        EXPECT_EQ (paintedTextColour (e.delaySlider), automatic ? kDim : kText);
    }
}

TEST_F (EditorRefreshToggles, ManualDelayUsesTheProcessorRate)
{
    // A rate that is not a finite number above 0 counts as 48000, as in the processor.
    auto& e = openEditor();
    setParameter (kDelayAutoId, 0.0f);
    setParameter (kDelayMsId, 10.0f);

    struct Case { double rate; int samples; const char* text; };

    for (const auto& c : { Case { 44100.0, 441, "10.00 ms \xc2\xb7 441 SAMPLES" },
                           Case { 96000.0, 960, "10.00 ms \xc2\xb7 960 SAMPLES" },
                           Case { 0.0, 480, "10.00 ms \xc2\xb7 480 SAMPLES" },
                           Case { -44100.0, 480, "10.00 ms \xc2\xb7 480 SAMPLES" },
                           Case { std::numeric_limits<double>::quiet_NaN(), 480, "10.00 ms \xc2\xb7 480 SAMPLES" },
                           Case { std::numeric_limits<double>::infinity(), 480, "10.00 ms \xc2\xb7 480 SAMPLES" } })
    {
        // The rate the processor was prepared with (the host's invalid rates
        // settle to 48000), not the framework's plain field behind getSampleRate().
        processor.prepareToPlay (c.rate, 512);
        // Sizes: 44100 Hz gives 10 ms * 44.1 = 441 samples, and 96000 Hz gives 960. A rate of 0, a
        // negative rate, NaN and infinity all fall back to 48000, giving 480.
        e.refresh();
        EXPECT_EQ (e.delaySamples, c.samples) << c.rate;
        EXPECT_EQ (e.delaySlider.getProperties()["box"].toString(), utf8 (c.text)) << c.rate;
    }

    // The automatic delay's milliseconds come from the same rate.
    setParameter (kDelayAutoId, 1.0f);
    // The last prepareToPlay used an infinite rate, which counts as 48000. So 96 samples reads
    // 96/48000 s = 2.00 ms.
    processor.delaySamples = 96;
    e.refresh();
    EXPECT_EQ (e.delaySlider.getProperties()["box"].toString(), utf8 ("2.00 ms \xc2\xb7 96 SAMPLES"));
}

//==============================================================================
// Texts in both languages

struct LanguageTexts
{
    // 1 selects English and 0 Spanish, as with languageCache.
    int lang;
    const char* pair3;
    const char* measure;
    const char* stop;
    const char* renderOff;
    const char* renderOn;
    // 1.5 ms at the 48000 rate is 72 samples. The Spanish text writes the decimal with a comma.
    const char* delay;
    const char* before;
};

// Names the case by language so failures show which set of texts broke.
void PrintTo (const LanguageTexts& t, std::ostream* os) { *os << (t.lang == 1 ? "English" : "Spanish"); }

class EditorRefreshTexts : public EditorFixture,
                           public ::testing::WithParamInterface<LanguageTexts> {};

TEST_P (EditorRefreshTexts, RefreshTextsFollowTheLanguage)
{
    const auto& t = GetParam();
    languageCache.store (t.lang);
    setParameter (kPairId, 3.0f);
    setParameter (kDelayAutoId, 0.0f);
    setParameter (kDelayMsId, 1.5f);

    auto& e = openEditor();

    EXPECT_EQ (e.pairButton.getButtonText(), utf8 (t.pair3));
    EXPECT_EQ (e.measureButton.getButtonText(), utf8 (t.measure));
    EXPECT_EQ (e.renderButton.getButtonText(), utf8 (t.renderOff));
    // With render compensation off, the button uses kDim. Turning it on below switches it to
    // kSand.
    EXPECT_EQ (colourOf (e.renderButton), kDim.toString());
    EXPECT_EQ (e.delaySlider.getProperties()["box"].toString(), utf8 (t.delay));
    EXPECT_EQ (e.roleBeforeButton.getButtonText(), utf8 (t.before));

    // The STOP label follows processor.measuring on refresh, even though the mode parameter was
    // never set here.
    processor.measuring = true;
    processor.setRenderCompensated (true);
    e.refresh();

    EXPECT_EQ (e.measureButton.getButtonText(), utf8 (t.stop));
    EXPECT_EQ (e.renderButton.getButtonText(), utf8 (t.renderOn));
    EXPECT_EQ (colourOf (e.renderButton), kSand.toString());
}

// The name generator gives each instantiation the test name English or Spanish.
INSTANTIATE_TEST_SUITE_P (Languages, EditorRefreshTexts, ::testing::Values (
    LanguageTexts { 1, "PAIR 3 \xe2\x96\xbe", "MEASURE", "STOP", "RENDER: UNCOMPENSATED", "RENDER: COMPENSATED",
                    "1.50 ms \xc2\xb7 72 SAMPLES", "BEFORE" },
    LanguageTexts { 0, "PAREJA 3 \xe2\x96\xbe", "MEDIR", "PARAR", "RENDER: SIN COMPENSAR", "RENDER: COMPENSADO",
                    "1,50 ms \xc2\xb7 72 MUESTRAS", "ANTES" }),
    [] (const auto& paramInfo) { return paramInfo.param.lang == 1 ? std::string ("English") : std::string ("Spanish"); });

class EditorRefreshLanguage : public EditorFixture {};

TEST_F (EditorRefreshLanguage, LanguageChangeReachesEveryTextInOneCall)
{
    setParameter (kPairId, 2.0f);
    auto& e = openEditor();
    ASSERT_EQ (e.pairButton.getButtonText(), utf8 ("PAIR 2 \xe2\x96\xbe"));

    // A single refresh must relabel the pair, freeze and measure buttons and the delay box, as
    // englishShown turns false.
    languageCache.store (0);   // as another editor's language switch would
    e.refresh();

    EXPECT_TRUE (! e.englishShown);
    EXPECT_EQ (e.pairButton.getButtonText(), utf8 ("PAREJA 2 \xe2\x96\xbe"));
    EXPECT_EQ (e.freezeButton.getButtonText(), utf8 ("CONGELAR"));
    EXPECT_EQ (e.measureButton.getButtonText(), utf8 ("MEDIR"));
    EXPECT_TRUE (e.delaySlider.getProperties()["box"].toString().endsWith ("MUESTRAS"));
}
