// The editor's click actions and menus: each action changes exactly its
// parameters (each as one host gesture) and flags, MEASURE and STOP drive a
// measurement, the menus are built and answered, and the language and tips
// switches write the per-user settings file.

#include "EditorTestSupport.h"

#include <cstdlib>
#include <functional>

using editortest::EditorFixture;
using editortest::ParameterRecorder;

namespace
{
    using Events = std::vector<std::string>;

    // Builds the three events that a ParameterRecorder logs for one host gesture on a parameter.
    // For example, gesture ("role", 0) gives "begin role", "set role=0" and "end role".
    Events gesture (const std::string& id, int value)
    {
        return { "begin " + id, "set " + id + "=" + std::to_string (value), "end " + id };
    }

    // Takes the left list by value and appends the right one. An expected run of several gestures
    // can then be written as gesture (...) + gesture (...) in the order the clicks must send them.
    Events operator+ (Events a, const Events& b)
    {
        a.insert (a.end(), b.begin(), b.end());
        return a;
    }

    // Everything besides the parameters that a click may change.
    struct Flags
    {
        // The field order must match the brace list in of(), because that list fills the fields by
        // position.
        bool resetAll, resetMeasure, stopMeasure, applyFixed, beforePeakReset, measuring, frozen, render;
        // The defaulted == compares this float exactly. A case that changes it must write the
        // exact value the editor stores, such as -100.0f for Readout.
        float beforeTruePeak;

        // Takes a snapshot by loading each atomic flag once and reading the render setting through
        // its getter. Taking one snapshot before and one after a click shows every non-parameter
        // change the click made.
        static Flags of (RuvoAudioProcessor& p)
        {
            return { p.resetAllRequest.load(), p.resetMeasureRequest.load(), p.stopMeasureRequest.load(),
                     p.applyFixedRequest.load(), p.beforePeakResetRequest.load(), p.measuring.load(),
                     p.frozen.load(), p.getRenderCompensated(), p.beforeTruePeakDb.load() };
        }

        // Compares every field. Any flag a click changes without its case's flagChanges naming it
        // therefore fails the test.
        bool operator== (const Flags&) const = default;
    };

    // Lets gtest print both Flags snapshots by name when they differ.
    void PrintTo (const Flags& f, std::ostream* os)
    {
        *os << "resetAll " << f.resetAll << " resetMeasure " << f.resetMeasure << " stopMeasure " << f.stopMeasure
            << " applyFixed " << f.applyFixed << " beforePeakReset " << f.beforePeakReset << " measuring " << f.measuring
            << " frozen " << f.frozen << " render " << f.render << " beforeTruePeak " << f.beforeTruePeak;
    }

    // Asks a newly opened settings object for the key as an integer, with -1 standing for a key
    // that is not there. A missing key is then never read as 0.
    int settingsValue (const char* key)
    {
        return openSettings()->getIntValue (key, -1);
    }
}

//==============================================================================
// One click, its parameter gestures and its flags

struct ClickCase
{
    // Also serves as the test's name through the instantiation's name generator, so each name must
    // be unique and a valid gtest identifier.
    const char* name;
    std::function<void (RuvoAudioProcessorEditor&)> click;
    // The exact begin/set/end sequence the click must produce. An empty list means the click must
    // touch no parameter at all.
    Events events;
    // Edits the snapshot taken before the click into the expected one. When it is empty, the
    // expected snapshot stays equal to the one taken before, so the click must leave every flag as
    // it was.
    std::function<void (Flags&)> flagChanges;
    std::function<void (RuvoAudioProcessorEditor&)> shownAtOnce;   // checked right after the click
};

// Prints only the name, since the std::function members cannot be printed.
void PrintTo (const ClickCase& c, std::ostream* os) { *os << c.name; }

class EditorClick : public EditorFixture,
                    public ::testing::WithParamInterface<ClickCase> {};

TEST_P (EditorClick, ChangesExactlyItsParametersAndFlags)
{
    const auto& c = GetParam();
    // Seeds a value other than -100 before the editor opens, so the Readout case's reset to -100
    // is visible in the comparison.
    processor.beforeTruePeakDb = -3.0f;

    auto& e = openEditor();
    // The snapshot is taken after the editor opens, so whatever the opening itself sets is not
    // counted against the click.
    auto expected = Flags::of (processor);
    if (c.flagChanges)
        c.flagChanges (expected);

    // The recorder starts after openEditor(), so only the click's gestures are logged.
    ParameterRecorder recorder (processor);
    c.click (e);

    EXPECT_EQ (recorder.events, c.events);
    EXPECT_EQ (Flags::of (processor), expected);

    // Runs without any refresh(), so it checks only what the click handler updated by itself.
    if (c.shownAtOnce)
        c.shownAtOnce (e);
}

using E = RuvoAudioProcessorEditor;

// Reset, Render and Readout change flags but no parameter. Measure sends mode 1 and then freeze 0
// as two gestures. Menu results of 0 and the version item (2) change nothing. RoleAfterAgain
// clicks the role already in force and still expects a full gesture. The Render button shows
// COMPENSATED at once, but the about-menu item leaves the text at UNCOMPENSATED right after it
// sets the same flag.
INSTANTIATE_TEST_SUITE_P (Controls, EditorClick, ::testing::Values (
    ClickCase { "RoleBefore", [] (E& e) { e.roleBeforeButton.onClick(); }, gesture ("role", 0), {},
                [] (E& e) { EXPECT_TRUE (e.compact); EXPECT_EQ (e.getWidth(), 400); } },
    ClickCase { "RoleAfterAgain", [] (E& e) { e.roleAfterButton.onClick(); }, gesture ("role", 1), {},
                [] (E& e) { EXPECT_TRUE (e.roleAfterButton.getToggleState()); } },
    ClickCase { "ListenProcessed", [] (E& e) { e.listenProcessedButton.onClick(); }, gesture ("listen", 0), {}, {} },
    ClickCase { "ListenOriginal", [] (E& e) { e.listenOriginalButton.onClick(); }, gesture ("listen", 1), {},
                [] (E& e) { EXPECT_TRUE (e.listenOriginalButton.getToggleState());
                            // Exactly one listen button is on: choosing ORIGINAL also clears
                            // PROCESSED without a refresh.
                            EXPECT_FALSE (e.listenProcessedButton.getToggleState()); } },
    ClickCase { "ListenDelta", [] (E& e) { e.listenDeltaButton.onClick(); }, gesture ("listen", 2), {},
                [] (E& e) { EXPECT_EQ (e.listen, 2); } },
    ClickCase { "Continuous", [] (E& e) { e.continuousButton.onClick(); }, gesture ("mode", 0), {}, {} },
    ClickCase { "Window3", [] (E& e) { e.window3Button.onClick(); }, gesture ("window", 0), {},
                [] (E& e) { EXPECT_TRUE (e.window3Button.getToggleState()); } },
    ClickCase { "Window10", [] (E& e) { e.window10Button.onClick(); }, gesture ("window", 1), {}, {} },
    ClickCase { "Window30", [] (E& e) { e.window30Button.onClick(); }, gesture ("window", 2), {}, {} },
    ClickCase { "Freeze", [] (E& e) { e.freezeButton.onClick(); }, gesture ("freeze", 1), {},
                [] (E& e) { EXPECT_TRUE (e.freezeButton.getToggleState()); } },
    ClickCase { "DelayManual", [] (E& e) { e.delayManualButton.onClick(); }, gesture ("delayAuto", 0), {},
                [] (E& e) { EXPECT_TRUE (e.delayManualButton.getToggleState()); } },
    ClickCase { "DelayAuto", [] (E& e) { e.delayAutoButton.onClick(); }, gesture ("delayAuto", 1), {}, {} },
    ClickCase { "Reset", [] (E& e) { e.resetButton.onClick(); }, {},
                [] (Flags& f) { f.resetAll = true; }, {} },
    ClickCase { "Render", [] (E& e) { e.renderButton.onClick(); }, {},
                [] (Flags& f) { f.render = true; },
                [] (E& e) { EXPECT_EQ (e.renderButton.getButtonText(), "RENDER: COMPENSATED"); } },
    ClickCase { "Readout", [] (E& e) { e.readoutZone.onClick(); }, {},
                [] (Flags& f) { f.beforePeakReset = true; f.beforeTruePeak = -100.0f; }, {} },
    ClickCase { "Measure", [] (E& e) { e.measureButton.onClick(); }, gesture ("mode", 1) + gesture ("freeze", 0),
                [] (Flags& f) { f.resetMeasure = true; f.measuring = true; },
                [] (E& e) { EXPECT_EQ (e.measureButton.getButtonText(), "MEASURE"); } },
    ClickCase { "PairChosen", [] (E& e) { e.onPairChosen (4); }, gesture ("pair", 4), {},
                [] (E& e) { EXPECT_EQ (e.pairButton.getButtonText(), juce::String (juce::CharPointer_UTF8 ("PAIR 4 \xe2\x96\xbe"))); } },
    ClickCase { "PairMenuDismissed", [] (E& e) { e.onPairChosen (0); }, {}, {}, {} },
    ClickCase { "RenderMenuItem", [] (E& e) { e.onAboutItemChosen (1); }, {},
                [] (Flags& f) { f.render = true; },
                [] (E& e) { EXPECT_EQ (e.renderButton.getButtonText(), "RENDER: UNCOMPENSATED"); } },
    ClickCase { "VersionMenuItem", [] (E& e) { e.onAboutItemChosen (2); }, {}, {}, {} },
    ClickCase { "AboutMenuDismissed", [] (E& e) { e.onAboutItemChosen (0); }, {}, {}, {} }),
    [] (const auto& paramInfo) { return std::string (paramInfo.param.name); });

//==============================================================================
// MEASURE and STOP

class EditorMeasure : public EditorFixture
{
protected:
    // What the audio thread would do with the requests.
    void consumeRequests()
    {
        // Clears both requests as the audio thread would. Without this, the next click's request
        // could not be told apart from one left over from the click before.
        processor.resetMeasureRequest = false;
        processor.stopMeasureRequest = false;
    }
};

TEST_F (EditorMeasure, MeasureStopMeasureRoundTrip)
{
    auto& e = openEditor();
    ParameterRecorder recorder (processor);

    // When not measuring, the click starts a measurement: it selects mode 1, unfreezes, asks for a
    // measurement reset and sets measuring.
    e.measureButton.onClick();
    EXPECT_EQ (recorder.events, gesture ("mode", 1) + gesture ("freeze", 0));
    EXPECT_TRUE (processor.resetMeasureRequest.load());
    EXPECT_TRUE (processor.measuring.load());
    EXPECT_TRUE (e.measureButton.getToggleState());   // the refresh in the middle saw "mode" 1

    // Only a refresh relabels the button, because the click itself left it reading MEASURE.
    e.refresh();
    EXPECT_EQ (e.measureButton.getButtonText(), "STOP");
    consumeRequests();
    recorder.events.clear();

    // While measuring, the click stops: it sends only freeze 1, leaves mode at 1, clears
    // measuring, sets frozen and raises stopMeasureRequest without a reset request.
    e.measureButton.onClick();
    EXPECT_EQ (recorder.events, gesture ("freeze", 1));
    EXPECT_FALSE (processor.measuring.load());
    EXPECT_TRUE (processor.frozen.load());
    EXPECT_TRUE (processor.stopMeasureRequest.load());
    EXPECT_FALSE (processor.resetMeasureRequest.load());
    EXPECT_FLOAT_EQ (raw (kModeId), 1.0f);
    EXPECT_EQ (e.measureButton.getButtonText(), "STOP");   // no refresh after STOP

    // With measuring now false, the refresh puts the label back to MEASURE, and the freeze
    // parameter shows as on.
    e.refresh();
    EXPECT_EQ (e.measureButton.getButtonText(), "MEASURE");
    EXPECT_TRUE (e.freezeButton.getToggleState());
    consumeRequests();
    recorder.events.clear();

    // A third click behaves like the first, so the cycle can repeat.
    e.measureButton.onClick();
    EXPECT_EQ (recorder.events, gesture ("mode", 1) + gesture ("freeze", 0));
    EXPECT_TRUE (processor.measuring.load());
    EXPECT_TRUE (processor.resetMeasureRequest.load());
    EXPECT_FALSE (processor.stopMeasureRequest.load());
}

// The click decides from processor.measuring, not from the button's label. A button still reading
// STOP starts a new measurement once the processor has stopped measuring.
TEST_F (EditorMeasure, StopAfterTheProcessorEndedTheMeasurementStartsANewOne)
{
    auto& e = openEditor();
    e.measureButton.onClick();
    e.refresh();
    ASSERT_EQ (e.measureButton.getButtonText(), "STOP");

    processor.measuring = false;   // e.g. "mode" went to 0 in between
    ParameterRecorder recorder (processor);
    e.measureButton.onClick();

    EXPECT_EQ (recorder.events, gesture ("mode", 1) + gesture ("freeze", 0));
    EXPECT_TRUE (processor.measuring.load());
    EXPECT_FALSE (processor.frozen.load());
    EXPECT_FALSE (processor.stopMeasureRequest.load());
}

// Selecting continuous mode ends a measurement without fixing it: no freeze, no stop request, and
// the freeze parameter stays 0. pumpMessages lets any message-thread work the mode change started
// run before the checks.
TEST_F (EditorMeasure, ContinuousEndsAMeasurementWithoutFixingIt)
{
    auto& e = openEditor();
    e.measureButton.onClick();
    ASSERT_TRUE (processor.measuring.load());

    e.continuousButton.onClick();
    editortest::pumpMessages (50);

    EXPECT_FALSE (processor.measuring.load());
    EXPECT_FALSE (processor.frozen.load());
    EXPECT_FALSE (processor.stopMeasureRequest.load());
    EXPECT_FLOAT_EQ (raw (kFreezeId), 0.0f);
}

// Each click sends its own complete gesture, and the second one restores the freeze value that was
// in force before the first.
TEST_F (EditorMeasure, FreezeTwiceReturnsToTheFirstValueWithTwoGestures)
{
    auto& e = openEditor();
    ParameterRecorder recorder (processor);

    e.freezeButton.onClick();
    e.freezeButton.onClick();

    EXPECT_EQ (recorder.events, gesture ("freeze", 1) + gesture ("freeze", 0));
    EXPECT_FALSE (e.freezeButton.getToggleState());
}

//==============================================================================
// Menus

class EditorMenus : public EditorFixture
{
protected:
    // One flattened menu entry. Separators count as entries, so the positions below include them.
    struct Item { int id; juce::String text; bool enabled, ticked, separator; };

    // Walks the menu's items in order with JUCE's MenuItemIterator and copies the fields the tests
    // compare.
    static std::vector<Item> itemsOf (const juce::PopupMenu& menu)
    {
        std::vector<Item> items;

        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            const auto& i = it.getItem();
            items.push_back ({ i.itemID, i.text, i.isEnabled, i.isTicked, i.isSeparator });
        }

        return items;
    }
};

TEST_F (EditorMenus, PairMenuListsEightPairsWithTheCurrentOneTicked)
{
    // Language 0 selects the Spanish texts ("PAREJA") and 1 the English ones.
    languageCache.store (0);
    setParameter (kPairId, 5.0f);
    auto& e = openEditor();

    const auto items = itemsOf (e.buildPairMenu());
    // Eight items with ids 1 to 8, so none uses 0, which onPairChosen treats as a dismissed menu
    // in the tests below.
    ASSERT_EQ (items.size(), 8u);

    for (int n = 1; n <= 8; ++n)
    {
        const auto& item = items[(size_t) n - 1];
        EXPECT_EQ (item.id, n);
        EXPECT_EQ (item.text, "PAREJA " + juce::String (n));
        EXPECT_TRUE (item.enabled);
        EXPECT_EQ (item.ticked, n == 5) << n;
    }

    // Rebuilding the menu is enough to pick up a language change, with no refresh needed.
    languageCache.store (1);
    EXPECT_EQ (itemsOf (e.buildPairMenu())[0].text, "PAIR 1");

    // Choosing an item writes the pair parameter and relabels the button immediately.
    e.onPairChosen (2);
    EXPECT_FLOAT_EQ (raw (kPairId), 2.0f);
    EXPECT_EQ (e.pairButton.getButtonText(), utf8 ("PAIR 2 \xe2\x96\xbe"));
}

TEST_F (EditorMenus, DismissedPairMenuDoesNotRefresh)
{
    auto& e = openEditor();
    const auto before = e.pairButton.getButtonText();

    languageCache.store (0);   // a refresh would turn the text Spanish
    e.onPairChosen (0);

    EXPECT_EQ (e.pairButton.getButtonText(), before);
}

TEST_F (EditorMenus, LogoMenuOffersTheRenderOptionAndTheVersion)
{
    auto& e = openEditor();

    // Three entries: the render option (id 1), a separator, and a disabled entry whose text starts
    // with the product name.
    auto items = itemsOf (e.buildAboutMenu());
    ASSERT_EQ (items.size(), 3u);
    EXPECT_EQ (items[0].id, 1);
    EXPECT_EQ (items[0].text, "COMPENSATE IN RENDER");
    EXPECT_TRUE (items[0].enabled);
    EXPECT_FALSE (items[0].ticked);
    EXPECT_TRUE (items[1].separator);
    EXPECT_FALSE (items[2].enabled);
    EXPECT_TRUE (items[2].text.startsWith ("RUVO"));

    processor.setRenderCompensated (true);
    languageCache.store (0);
    // Rebuilding reflects both the render setting (ticked) and the language.
    items = itemsOf (e.buildAboutMenu());
    EXPECT_EQ (items[0].text, "COMPENSAR EN EL RENDER");
    EXPECT_TRUE (items[0].ticked);

    e.onAboutItemChosen (1);
    EXPECT_FALSE (processor.getRenderCompensated());
    // The getProperty default is true, so reading false proves that choosing the item wrote
    // "renderComp" into the state tree, not only the processor's setting.
    EXPECT_FALSE ((bool) processor.apvts.state.getProperty ("renderComp", true));
}

TEST_F (EditorMenus, MenuAnsweredAfterTheEditorClosedDoesNothing)
{
    // Skips when the DISPLAY environment variable is unset, because showing a real popup menu
    // needs one.
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "showing a popup menu needs a display";

    auto& e = openEditor();
    // The editor is put on the desktop and shown so that both menus can actually open from it.
    e.addToDesktop (0);
    e.setVisible (true);

    ParameterRecorder recorder (processor);
    e.showPairMenu();
    e.showAbout();
    editortest::pumpMessages (100);

    // The editor is closed first. Dismissing the menus afterwards makes them answer after the
    // editor is gone, and those answers must change no parameter and no render setting.
    closeEditor();
    juce::PopupMenu::dismissAllActiveMenus();
    editortest::pumpMessages (100);

    EXPECT_TRUE (recorder.events.empty());
    EXPECT_FALSE (processor.getRenderCompensated());
}

//==============================================================================
// Settings switches

class EditorSettings : public EditorFixture
{
protected:
    void SetUp() override
    {
        EditorFixture::SetUp();
        // Removes the settings file after the base SetUp, so every test starts with no saved keys.
        openSettings()->getFile().deleteFile();
    }

    void TearDown() override
    {
        EditorFixture::TearDown();
        // Removes it again after the base TearDown, so no later test reads keys this one wrote.
        openSettings()->getFile().deleteFile();
    }
};

TEST_F (EditorSettings, SettingsFileLivesUnderTheTestHome)
{
    const auto* home = std::getenv ("HOME");
    ASSERT_NE (home, nullptr);
    // The file must resolve inside the directory HOME names, so the switches below write only
    // there.
    EXPECT_TRUE (openSettings()->getFile().isAChildOf (juce::File (home)));
}

TEST_F (EditorSettings, LanguageSwitchWritesLangAndRelabelsEveryEditor)
{
    // A second processor and editor made outside the fixture stand in for another open editor,
    // which learns of the switch only on its own refresh.
    RuvoAudioProcessor otherProcessor;
    RuvoAudioProcessorEditor other (otherProcessor);

    auto& e = openEditor();
    // The editor opens in English, so the first click switches to Spanish (0) and the second back
    // to English (1).
    ASSERT_EQ (e.languageButton.getButtonText(), "EN");

    e.languageButton.onClick();

    EXPECT_EQ (languageCache.load(), 0);
    EXPECT_FALSE (isEnglish());
    EXPECT_EQ (settingsValue ("lang"), 0);
    EXPECT_EQ (e.languageButton.getButtonText(), "ES");
    EXPECT_EQ (e.roleAfterButton.getButtonText(), utf8 ("DESPU\xc3\x89S"));

    EXPECT_EQ (other.roleBeforeButton.getButtonText(), "BEFORE");   // until its next tick
    other.refresh();
    EXPECT_EQ (other.roleBeforeButton.getButtonText(), "ANTES");

    e.languageButton.onClick();
    EXPECT_EQ (languageCache.load(), 1);
    EXPECT_EQ (settingsValue ("lang"), 1);
    EXPECT_EQ (e.languageButton.getButtonText(), "EN");

    otherProcessor.editorBeingDeleted (&other);
}

TEST_F (EditorSettings, TipsSwitchWithoutAFileLoadsOnThenTurnsOff)
{
    // -1 marks the tips cache as not yet loaded. With no file, opening the editor loads the
    // default, which is 1 (on).
    tipsEnabledCache.store (-1);

    auto& e = openEditor();
    ASSERT_EQ (tipsEnabledCache.load(), 1);
    ASSERT_TRUE (e.tipsButton.getToggleState());

    // Each click flips the cache, writes the new value to the file and updates the toggle at once.
    e.tipsButton.onClick();
    EXPECT_EQ (tipsEnabledCache.load(), 0);
    EXPECT_EQ (settingsValue ("tips"), 0);
    EXPECT_FALSE (e.tipsButton.getToggleState());

    e.tipsButton.onClick();
    EXPECT_EQ (tipsEnabledCache.load(), 1);
    EXPECT_EQ (settingsValue ("tips"), 1);
    EXPECT_TRUE (e.tipsButton.getToggleState());
}

TEST_F (EditorSettings, EachSwitchKeepsTheOtherKey)
{
    auto& e = openEditor();

    // Tips goes from 1 to 0 and language from English to Spanish. Each write must leave the other
    // key in the file.
    e.tipsButton.onClick();
    e.languageButton.onClick();

    EXPECT_EQ (settingsValue ("tips"), 0);
    EXPECT_EQ (settingsValue ("lang"), 0);
}
