// The editor as the running window uses it: on the (virtual X) desktop, with
// the message loop and the real timers running, and the mouse events that the
// framework dispatches through the window's peer. What the window shows is read
// back from the X server or painted by the display as it is at that moment.
//
// The tests that need a window skip without a display. Many test processes
// share one virtual display in a parallel run, so each window gets a place of
// its own away from the places other tests use, and a window found covered by
// another process's window is tried again at another place.

#include "EditorWindowHarness.h"
#include "RecordingContext.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <tuple>
#include <vector>

#include "XScreen.h"   // last: it brings in Xlib

using windowtest::EditorHarness;
using windowtest::ScopedSwitches;

namespace
{
    bool near (juce::Colour a, juce::Colour b, int tolerance = 24)
    {
        return std::abs ((int) a.getRed() - (int) b.getRed()) <= tolerance
            && std::abs ((int) a.getGreen() - (int) b.getGreen()) <= tolerance
            && std::abs ((int) a.getBlue() - (int) b.getBlue()) <= tolerance;
    }

    //==============================================================================
    /** The mouse as the platform layer hands it to a window: the modifier keys
        held (as the keyboard events set them), then each press, move and release
        dispatched through the window's peer, which finds the component under
        the pointer and sends it the framework's mouse events. A whole gesture
        runs without the message loop, so no event of the real pointer of the
        shared display can come in between. */
    class PeerMouse
    {
    public:
        explicit PeerMouse (juce::Component& windowIn) : window (windowIn)
        {
            pause();
        }

        ~PeerMouse()
        {
            holdKeys ({});
        }

        /** Presses at `from` (window coordinates), moves by `by` in `steps`
            equal steps and lets go, with the given keys held throughout. */
        void drag (juce::Point<float> from, juce::Point<float> by, juce::ModifierKeys keys = {}, int steps = 8)
        {
            holdKeys (keys);
            const auto pressed = keys.withFlags (juce::ModifierKeys::leftButtonModifier);

            send (from, keys);
            send (from, pressed);

            for (int i = 1; i <= steps; ++i)
                send (from + by * ((float) i / (float) steps), pressed);

            send (from + by, keys);
            holdKeys ({});

            pause();
        }

        /** Presses and lets go at one point, with the given keys held. */
        void click (juce::Point<float> at, juce::ModifierKeys keys = {})
        {
            holdKeys (keys);
            send (at, keys);
            send (at, keys.withFlags (juce::ModifierKeys::leftButtonModifier));
            send (at, keys);
            holdKeys ({});
        }

        /** Waits long enough that the next press is a new click, not a double-click. */
        static void pause()
        {
            clock() += 2000;
        }

    private:
        void holdKeys (juce::ModifierKeys keys)
        {
            const auto mods = juce::ModifierKeys::currentModifiers.withOnlyMouseButtons().withFlags (keys.getRawFlags());

            if (mods != juce::ModifierKeys::currentModifiers)
            {
                juce::ModifierKeys::currentModifiers = mods;

                if (auto* peer = window.getPeer())
                    peer->handleModifierKeysChange();
            }
        }

        void send (juce::Point<float> position, juce::ModifierKeys mods)
        {
            juce::ModifierKeys::currentModifiers = mods;
            clock() += 16;

            if (auto* peer = window.getPeer())
                peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, position, mods,
                                        juce::MouseInputSource::defaultPressure,
                                        juce::MouseInputSource::defaultOrientation, clock());
        }

        // The events' time, in milliseconds: one clock for every gesture of the
        // process, so that the framework never sees time run backwards.
        static juce::int64& clock()
        {
            static juce::int64 now = juce::Time::currentTimeMillis();
            return now;
        }

        juce::Component& window;
    };

    /** The centre of a component, in the coordinates of its window. */
    juce::Point<float> centreInWindow (juce::Component& window, juce::Component& component)
    {
        return window.getLocalPoint (&component, component.getLocalBounds().getCentre().toFloat());
    }

    //==============================================================================
    /** A BEFORE instance fed by the test as a host feeds it: prepared, which
        registers it on its pair's slot, then one 10 ms block per call. */
    class Sender
    {
    public:
        explicit Sender (RuvoAudioProcessor& processorIn, int pair) : processor (processorIn)
        {
            windowtest::setParameter (processor, kRoleId, 0.0f);
            windowtest::setParameter (processor, kPairId, (float) pair);
            processor.prepareToPlay (48000.0, 480);

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 480; ++i)
                    buffer.setSample (ch, i, 0.1f * std::sin (0.05f * (float) i));
        }

        ~Sender()
        {
            processor.releaseResources();
        }

        void play()
        {
            auto block = buffer;
            processor.processBlock (block, midi);
        }

        RuvoAudioProcessor& processor;

    private:
        juce::AudioBuffer<float> buffer { 2, 480 };
        juce::MidiBuffer midi;

        JUCE_DECLARE_NON_COPYABLE (Sender)
    };

    /** A BEFORE with a processor of its own. */
    struct OwnSender
    {
        explicit OwnSender (int pair) : sender (processor, pair) {}

        RuvoAudioProcessor processor;
        Sender sender;
    };

    /** Runs the message loop, with the playing senders fed a block every 10 ms of
        wall-clock time, until the condition holds or timeoutMs pass. */
    template <typename Condition>
    bool playUntil (const std::vector<Sender*>& playing, Condition&& condition, int timeoutMs)
    {
        auto nextBlock = juce::Time::getMillisecondCounterHiRes();

        return windowtest::pumpUntil ([&]
        {
            for (auto now = juce::Time::getMillisecondCounterHiRes(); now >= nextBlock; nextBlock += 10.0)
                for (auto* s : playing)
                    s->play();

            return condition();
        }, timeoutMs);
    }

    /** The text that the display paints in the link pill of the compact layout. */
    juce::String paintedLinkText (RuvoAudioProcessorEditor& e)
    {
        juce::Image image (juce::Image::ARGB, e.body.getWidth(), e.body.getHeight(), true);
        displaytest::RecordingContext context (image);

        {
            juce::Graphics g (context);
            e.body.paintEntireComponent (g, false);
        }

        return context.textIn ({ 32.0f, 50.0f, 178.0f, 22.0f });
    }
}

//==============================================================================
// A refresh repaints the display: what the window shows on screen follows the
// processor's published values.

namespace
{
    // The compact readout's level bar lies at (16, 126, 368, 6), filled in sand
    // from -60 LUFS up to the short-term reading, on the kControl track.
    int sandInLevelBar (const juce::Image& image, int fromX, int toX)
    {
        int count = 0;

        for (int y = 128; y <= 129; ++y)
            for (int x = fromX; x < toX; ++x)
                if (near (image.getPixelAt (x, y), kSand))
                    ++count;

        return count;
    }

    // Parts of the window that no reading changes: the background, and the
    // panel just above the bar. When they are not there, another process's
    // window lies over this one.
    bool showsTheStillParts (const juce::Image& image)
    {
        if (image.isNull() || image.getPixelAt (2, 2) != juce::Colour (kBg))
            return false;

        for (int x = 20; x < 380; x += 20)
            if (! near (image.getPixelAt (x, 124), kPanel, 6))
                return false;

        return true;
    }

    enum class Watch { followed, stayed, covered };

    /** Opens a BEFORE window at a place, lets the processor publish short-term
        readings and watches the level bar on screen. */
    Watch watchTheLevelBar (EditorHarness& harness, xscreen::Screen& screen, juce::Point<int> place)
    {
        auto& published = harness.processor.beforeShortTerm;
        published.store (-100.0f);

        auto& e = harness.open();
        windowtest::showOnDesktop (e, place);

        const auto barShows = [&] (int sandFrom, int sandTo, int emptyFrom)
        {
            return [&e, &screen, sandFrom, sandTo, emptyFrom]
            {
                const auto image = screen.grab (e);
                return showsTheStillParts (image)
                    && sandInLevelBar (image, sandFrom, sandTo) == 2 * (sandTo - sandFrom)
                    && sandInLevelBar (image, emptyFrom, 380) == 0;
            };
        };

        // As opened: no reading, an empty bar.
        if (! windowtest::pumpUntil (barShows (20, 20, 20), 3000))
            return Watch::covered;

        for (const auto& step : { std::make_tuple (-15.0f, 280, 300),     // three quarters
                                  std::make_tuple (-45.0f, 100, 116) })   // one quarter
        {
            published.store (std::get<0> (step));

            if (! windowtest::pumpUntil (barShows (20, std::get<1> (step), std::get<2> (step)), 3000))
                return showsTheStillParts (screen.grab (e)) ? Watch::stayed : Watch::covered;
        }

        return Watch::followed;
    }
}

TEST (RunningWindow, ScreenFollowsThePublishedReadings)
{
    if (! windowtest::hasDisplay())
        GTEST_SKIP() << "no display";

    xscreen::Screen screen;
    ASSERT_TRUE (screen.isOpen()) << "the X server cannot be read";

    // English, tips off: no tip window comes over the display.
    ScopedSwitches switches (1, 0);
    EditorHarness harness (0);

    // Places of this test only: the top right of the screen first.
    for (const auto place : { juce::Point<int> (860, 40), juce::Point<int> (860, 90), juce::Point<int> (300, 460) })
    {
        const auto outcome = watchTheLevelBar (harness, screen, place);

        if (outcome == Watch::covered)
            continue;

        EXPECT_TRUE (outcome == Watch::followed) << "the window on screen kept showing an old reading";
        return;
    }

    GTEST_SKIP() << "other windows kept covering this one";
}

//==============================================================================
// The compact layout's signal indicator watches the registry slot of its own
// pair, for every pair, driven by the editor's own timer. Every other pair has
// a BEFORE sending meanwhile, so a look at a neighbouring slot shows.

class RunningWindowSignal : public ::testing::TestWithParam<int>
{
protected:
    ScopedSwitches switches { 1, 1 };
};

TEST_P (RunningWindowSignal, IndicatorWatchesItsOwnPairsSlot)
{
    const int pair = GetParam();
    EditorHarness harness (0);
    Sender own (harness.processor, pair);

    std::vector<std::unique_ptr<OwnSender>> others;
    std::vector<Sender*> everyone { &own };

    for (int p = 1; p <= 8; ++p)
        if (p != pair)
        {
            others.push_back (std::make_unique<OwnSender> (p));
            everyone.push_back (&others.back()->sender);
        }

    const std::vector<Sender*> othersOnly (everyone.begin() + 1, everyone.end());
    auto& e = harness.open();
    ASSERT_TRUE (e.compact);

    const auto shows = [&e] (const char* text) { return [&e, text] { return paintedLinkText (e) == text; }; };

    EXPECT_TRUE (playUntil (everyone, shows ("SENDING"), 3000)) << paintedLinkText (e);

    // Its own BEFORE stops; all the others go on.
    EXPECT_TRUE (playUntil (othersOnly, shows ("NOSIGNAL"), 4000)) << paintedLinkText (e);

    EXPECT_TRUE (playUntil (everyone, shows ("SENDING"), 3000)) << paintedLinkText (e);

    // A second BEFORE on the same pair.
    {
        OwnSender twin (pair);
        everyone.push_back (&twin.sender);
        EXPECT_TRUE (playUntil (everyone, shows ("DUPLICATEPAIR"), 3000)) << paintedLinkText (e);
        everyone.pop_back();
    }

    EXPECT_TRUE (playUntil (everyone, shows ("SENDING"), 3000)) << paintedLinkText (e);
}

INSTANTIATE_TEST_SUITE_P (Pairs, RunningWindowSignal, ::testing::Range (1, 9));

//==============================================================================
// The refresh timer's period: NO SIGNAL comes about half a second (15 ticks of
// 33 ms) after the audio stops, with nothing but the editor's timer running.

TEST (RunningWindow, NoSignalComesHalfASecondAfterTheAudioStops)
{
    ScopedSwitches switches (1, 1);
    EditorHarness harness (0);
    Sender before (harness.processor, 3);
    auto& e = harness.open();

    // The period as the framework holds it (the editor's timer base is private).
    EXPECT_EQ (((juce::Timer&) e).getTimerInterval(), 33);

    ASSERT_TRUE (playUntil ({ &before }, [&e] { return e.beforeLinkState == 0; }, 3000));
    playUntil ({ &before }, [] { return false; }, 200);

    before.play();
    const auto stopped = juce::Time::getMillisecondCounterHiRes();
    ASSERT_TRUE (windowtest::pumpUntil ([&e] { return e.beforeLinkState == 1; }, 5000)) << "never showed NO SIGNAL";
    const auto elapsed = juce::Time::getMillisecondCounterHiRes() - stopped;

    EXPECT_EQ (paintedLinkText (e), "NOSIGNAL");

    // Fifteen ticks at 33 ms are 495 ms; a lower bound stays true on a loaded
    // machine, the upper one is several times the nominal time.
    EXPECT_GE (elapsed, 350.0);
    EXPECT_LE (elapsed, 3000.0);
}

//==============================================================================
// Shift-drag is fine adjustment on both knobs: the framework swaps to its
// velocity mode while Shift is held, so the same drag moves the value much less.

TEST (RunningWindow, ShiftDragMovesBothKnobsFinely)
{
    if (! windowtest::hasDisplay())
        GTEST_SKIP() << "no display";

    ScopedSwitches switches (1, 0);
    EditorHarness harness (1);
    windowtest::setParameter (harness.processor, kDelayAutoId, 0.0f);   // MANUAL: the delay box takes the mouse
    auto& e = harness.open();
    windowtest::showOnDesktop (e, { 0, 0 });
    windowtest::pump (50);

    struct Knob { const char* name; juce::Slider& slider; juce::String id; float start; };

    for (const auto& knob : { Knob { "trim", e.trimSlider, kTrimId, -6.0f },
                              Knob { "delay", e.delaySlider, kDelayMsId, 100.0f } })
    {
        SCOPED_TRACE (knob.name);
        auto& value = *harness.processor.apvts.getRawParameterValue (knob.id);

        // The same 80-pixel drag to the right, plain and with Shift held.
        const auto moveBy = [&] (juce::ModifierKeys keys)
        {
            windowtest::setParameter (harness.processor, knob.id, knob.start);
            PeerMouse mouse (e);
            mouse.drag (centreInWindow (e, knob.slider), { 80.0f, 0.0f }, keys);
            return value.load() - knob.start;
        };

        const auto plain = moveBy ({});
        const auto fine = moveBy (juce::ModifierKeys::shiftModifier);

        EXPECT_GT (plain, 0.0f);
        EXPECT_GT (fine, 0.0f);
        EXPECT_LT (fine, plain / 4.0f) << "plain " << plain << ", with Shift " << fine;

        // Ctrl leaves the drag plain (Alt is the click that returns to zero).
        EXPECT_NEAR (moveBy (juce::ModifierKeys::ctrlModifier), plain, 0.05f * plain);
    }
}

TEST (RunningWindow, DoubleClickOrAltClickReturnsBothKnobsToZero)
{
    if (! windowtest::hasDisplay())
        GTEST_SKIP() << "no display";

    ScopedSwitches switches (1, 0);
    EditorHarness harness (1);
    windowtest::setParameter (harness.processor, kDelayAutoId, 0.0f);   // MANUAL
    auto& e = harness.open();
    windowtest::showOnDesktop (e, { 0, 0 });
    windowtest::pump (50);

    struct Knob { const char* name; juce::Slider& slider; juce::String id; float start; };

    for (const auto& knob : { Knob { "trim", e.trimSlider, kTrimId, 5.0f },
                              Knob { "delay", e.delaySlider, kDelayMsId, 250.0f } })
    {
        SCOPED_TRACE (knob.name);
        auto& value = *harness.processor.apvts.getRawParameterValue (knob.id);
        const auto at = centreInWindow (e, knob.slider);
        PeerMouse mouse (e);

        windowtest::setParameter (harness.processor, knob.id, knob.start);
        mouse.click (at);
        mouse.pause();
        EXPECT_FLOAT_EQ (value.load(), knob.start) << "a single click changed the value";

        mouse.click (at);
        mouse.click (at);
        mouse.pause();
        EXPECT_FLOAT_EQ (value.load(), 0.0f) << "double-click";

        windowtest::setParameter (harness.processor, knob.id, knob.start);
        mouse.click (at, juce::ModifierKeys::altModifier);
        mouse.pause();
        EXPECT_FLOAT_EQ (value.load(), 0.0f) << "Alt-click";
    }
}

//==============================================================================
// The corner resizer: dragging the bottom right corner resizes the window
// within its limits, keeps the aspect ratio, and the display zooms with it.

TEST (RunningWindow, CornerResizerZoomsTheWindowWithinItsLimits)
{
    if (! windowtest::hasDisplay())
        GTEST_SKIP() << "no display";

    ScopedSwitches switches (1, 0);

    struct Layout { int role; int baseW, baseH; juce::Point<float> grow; int minW, minH, maxW, maxH; };

    // The window grows from the top left corner of the screen; the sizes stay
    // in the part of the screen that the hosted-window tests leave free.
    for (const auto& layout : { Layout { 0, 400, 170, { 200.0f, 85.0f }, 320, 136, 800, 340 },
                                Layout { 1, 560, 380, { 112.0f, 76.0f }, 448, 304, 1120, 760 } })
    {
        SCOPED_TRACE (layout.role == 0 ? "compact" : "full");
        EditorHarness harness (layout.role);
        auto& e = harness.open();
        windowtest::showOnDesktop (e, { 0, 0 });
        windowtest::pump (50);

        const auto corner = [&e] { return juce::Point<float> ((float) e.getWidth() - 6.0f, (float) e.getHeight() - 6.0f); };
        auto* resizer = dynamic_cast<juce::ResizableCornerComponent*> (e.getComponentAt (corner().toInt()));
        ASSERT_NE (resizer, nullptr) << "no corner resizer at the bottom right";

        PeerMouse mouse (e);
        const auto expectZoom = [&] (int width, int height)
        {
            EXPECT_EQ (e.getWidth(), width);
            EXPECT_EQ (e.getHeight(), height);
            ASSERT_NE (e.getPeer(), nullptr);
            EXPECT_EQ (e.getPeer()->getBounds().getWidth(), width);
            EXPECT_EQ (e.getPeer()->getBounds().getHeight(), height);

            const auto zoom = (float) width / (float) layout.baseW;
            EXPECT_FLOAT_EQ (e.scale, zoom);
            EXPECT_EQ (e.body.getTransform(), juce::AffineTransform::scale (zoom));
            EXPECT_EQ (e.body.getBounds(), juce::Rectangle<int> (0, 0, layout.baseW, layout.baseH));

            // The corner follows the window.
            EXPECT_EQ (e.getComponentAt (corner().toInt()), resizer);
        };

        // Half as large again.
        mouse.drag (corner(), layout.grow);
        expectZoom (layout.baseW + (int) layout.grow.x, layout.baseH + (int) layout.grow.y);

        // A drag only sideways: the height follows, in the window's proportions.
        if (layout.role == 0)
        {
            mouse.drag (corner(), { 60.0f, 0.0f });
            EXPECT_EQ (e.getWidth(), layout.baseW + (int) layout.grow.x + 60);
            EXPECT_NEAR ((double) e.getWidth() / e.getHeight(), (double) layout.baseW / layout.baseH, 0.01);
            EXPECT_FLOAT_EQ (e.scale, (float) e.getWidth() / (float) layout.baseW);
        }

        // Far too small: the minimum size, four fifths of the base size.
        mouse.drag (corner(), { -1000.0f, -1000.0f });
        expectZoom (layout.minW, layout.minH);

        // Far too large (only the compact window has room for it here): twice the base size.
        if (layout.role == 0)
        {
            mouse.drag (corner(), { 1000.0f, 1000.0f });
            expectZoom (layout.maxW, layout.maxH);
        }
    }
}
