// The windows of a linked pair as a user sees them: two instances of the built
// bundle, BEFORE → chain (−6 dB, 10 ms) → AFTER, running a music-like programme
// in real time while both editors are on screen. The real pixels of each hosted
// window are read back from the X server and written as PNG files, in both
// interface languages; the language is switched with the editor's own button.
// Needs a display (run under Xvfb); skipped without one.

#include "HostedPlugin.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

// Xlib last: its macros (None, Bool, Status, True, False...) would clash with
// names in the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include "XImagePixels.h"

namespace
{
    //==============================================================================
    /** One connection to the X server: reads a window's pixels and drives the pointer. */
    class XServer
    {
    public:
        XServer() : display (XOpenDisplay (nullptr)) {}

        ~XServer()
        {
            if (display != nullptr)
                XCloseDisplay (display);
        }

        bool isOpen() const { return display != nullptr; }

        bool canClick() const
        {
            int eventBase = 0, errorBase = 0, major = 0, minor = 0;
            return display != nullptr && XTestQueryExtension (display, &eventBase, &errorBase, &major, &minor);
        }

        /** The pixels of a window as the server shows them, embedded child windows included. */
        juce::Image grab (Window window, int width, int height)
        {
            XSync (display, 0);
            auto* xi = XGetImage (display, window, 0, 0, (unsigned) width, (unsigned) height, AllPlanes, ZPixmap);

            if (xi == nullptr)
                return {};

            auto image = ruvo::test::imageFromXImage (*xi, width, height);
            XDestroyImage (xi);
            return image;
        }

        /** A left click where a user would click: the pointer moves there, presses and lets go. */
        void click (Window window, juce::Point<int> local)
        {
            const auto at = toRoot (window, local);
            XTestFakeMotionEvent (display, -1, at.x, at.y, CurrentTime);
            XTestFakeButtonEvent (display, 1, 1, CurrentTime);
            XTestFakeButtonEvent (display, 1, 0, CurrentTime);
            XFlush (display);
        }

        /** Moves the pointer to the top right corner, off these windows, so no tip shows in a picture. */
        void movePointerAway()
        {
            XTestFakeMotionEvent (display, -1, size().x - 2, 2, CurrentTime);
            XFlush (display);
        }

        juce::Point<int> size() const
        {
            const auto* screen = DefaultScreenOfDisplay (display);
            return { WidthOfScreen (screen), HeightOfScreen (screen) };
        }

        /** A place for a window, given from the bottom right corner of the screen.

            Tests of a parallel run share one display; the others show their
            windows in the top left corner, and each test here uses places of its
            own, so no window covers another that is being read back or clicked. */
        juce::Point<int> placeFromBottomRight (int left, int up) const { return size() - juce::Point<int> (left, up); }

    private:
        juce::Point<int> toRoot (Window window, juce::Point<int> local)
        {
            int x = 0, y = 0;
            Window child = 0;
            XTranslateCoordinates (display, window, DefaultRootWindow (display), local.x, local.y, &x, &y, &child);
            return { x, y };
        }

        Display* display;
    };

    //==============================================================================
    /** A music-like stereo programme: a chord with a pulse, a brighter noise layer
        and four sections of different loudness, so meters and history move. */
    class Programme
    {
    public:
        explicit Programme (double rateIn) : rate (rateIn) {}

        void fill (juce::AudioBuffer<float>& buffer)
        {
            static constexpr std::array<float, 4> sectionGainDb { -3.0f, 0.0f, -9.0f, -1.5f };
            static constexpr std::array<std::array<double, 3>, 4> chords { { { 220.0, 261.63, 329.63 },
                                                                             { 174.61, 220.0, 261.63 },
                                                                             { 196.0, 246.94, 293.66 },
                                                                             { 164.81, 207.65, 246.94 } } };

            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                const double t = (double) (position + i) / rate;
                const auto section = (size_t) ((int64_t) (t / 4.0) % 4);
                const float gain = juce::Decibels::decibelsToGain (sectionGainDb[section]);

                const double beat = std::fmod (t * 2.0, 1.0);
                const float pulse = 0.4f + 0.6f * (float) std::exp (-beat * 5.0);
                const float hat = (float) std::exp (-std::fmod (t * 8.0, 1.0) * 30.0);

                double tone = 0.0;
                for (const auto f : chords[section])
                    tone += std::sin (juce::MathConstants<double>::twoPi * f * t)
                          + 0.3 * std::sin (juce::MathConstants<double>::twoPi * 2.0 * f * t);

                for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                {
                    const auto white = random.nextFloat() * 2.0f - 1.0f;
                    auto& state = highPass[(size_t) std::min (ch, 1)];
                    const auto bright = white - state;
                    state += 0.2f * (white - state);

                    const auto spread = ch == 0 ? 1.0f : 0.85f;
                    buffer.setSample (ch, i, gain * (0.07f * spread * pulse * (float) tone + 0.12f * hat * bright));
                }
            }

            position += buffer.getNumSamples();
        }

    private:
        double rate;
        int64_t position = 0;
        juce::Random random { 2024 };
        std::array<float, 2> highPass {};
    };

    //==============================================================================
    /** BEFORE → chain (gain, whole-sample delay) → AFTER, driven as a host drives them. */
    class PairSession
    {
    public:
        static constexpr double rate = 48000.0;
        static constexpr int block = 480;   // 10 ms
        static constexpr int chainDelay = 480;
        static constexpr float chainGainDb = -6.0f;

        PairSession() : before (ruvo::test::loadRuvo (rate, block)), after (ruvo::test::loadRuvo (rate, block))
        {
            for (auto& l : line)
                l.assign ((size_t) chainDelay, 0.0f);
        }

        bool loaded() const { return before != nullptr && after != nullptr; }

        /** BEFORE and AFTER on pair 1; AFTER with the chain's delay set by hand,
            or left to its automatic search. */
        void setUp (bool manualDelay)
        {
            ruvo::test::prepareStereo (*before, rate, block);
            ruvo::test::prepareStereo (*after, rate, block);

            ruvo::test::setAndDeliver (*before, "Papel", 0.0f, block);   // "ANTES"

            if (manualDelay)
            {
                ruvo::test::setAndDeliver (*after, "Retardo auto", 0.0f, block);      // MANUAL
                ruvo::test::setAndDeliver (*after, "Retardo manual", 0.01f, block);   // 10 ms of 0..1000
            }

            // A hosted plug-in without an open editor handles its messages on a
            // thread of its own; a new activation registers the BEFORE at once.
            for (auto* p : { before.get(), after.get() })
            {
                p->releaseResources();
                p->prepareToPlay (rate, block);
            }
        }

        void tearDown()
        {
            for (auto* p : { before.get(), after.get() })
                p->releaseResources();
        }

        /** One host cycle; returns nothing, accumulates the energies of the last cycles. */
        void cycle()
        {
            programme.fill (buffer);

            for (int ch = 0; ch < 2; ++ch)
                inputEnergy += buffer.getRMSLevel (ch, 0, block) * buffer.getRMSLevel (ch, 0, block);

            before->processBlock (buffer, midi);

            const float g = juce::Decibels::decibelsToGain (chainGainDb);

            for (int ch = 0; ch < 2; ++ch)
            {
                auto* data = buffer.getWritePointer (ch);
                auto& l = line[(size_t) ch];

                for (int i = 0; i < block; ++i)
                {
                    const auto at = (linePosition + (size_t) i) % (size_t) chainDelay;
                    const auto delayed = l[at];
                    l[at] = data[i];
                    data[i] = g * delayed;
                }
            }

            linePosition = (linePosition + (size_t) block) % (size_t) chainDelay;

            after->processBlock (buffer, midi);

            for (int ch = 0; ch < 2; ++ch)
                outputEnergy += buffer.getRMSLevel (ch, 0, block) * buffer.getRMSLevel (ch, 0, block);
        }

        /** As fast as the machine goes: fills the meters and the history quickly. */
        void runUnpaced (double seconds)
        {
            for (int c = 0; c < cyclesFor (seconds); ++c)
                cycle();
        }

        /** Paced to the wall clock, with the message loop running between blocks,
            so the editors' timers see the audio as in a session. */
        void runPaced (double seconds)
        {
            const auto start = juce::Time::getMillisecondCounterHiRes();

            for (int c = 0; c < cyclesFor (seconds); ++c)
            {
                cycle();

                const auto due = start + (c + 1) * 1000.0 * block / rate;
                const auto now = juce::Time::getMillisecondCounterHiRes();
                ruvo::test::pump (std::max (1, (int) (due - now)));
            }
        }

        void clearEnergies() { inputEnergy = outputEnergy = 0.0; }

        /** AFTER's output level against BEFORE's input, in dB, since the last clear. */
        double compensatedGainDb() const
        {
            return 10.0 * std::log10 (outputEnergy / std::max (inputEnergy, 1.0e-20));
        }

        std::unique_ptr<juce::AudioPluginInstance> before, after;

    private:
        static int cyclesFor (double seconds) { return (int) std::ceil (seconds * rate / block); }

        Programme programme { rate };
        juce::AudioBuffer<float> buffer { 2, block };
        juce::MidiBuffer midi;
        std::array<std::vector<float>, 2> line;
        size_t linePosition = 0;
        double inputEnergy = 0.0, outputEnergy = 0.0;
    };

    //==============================================================================
    /** A hosted editor put on the desktop, as a host shows a plug-in's window. */
    class ShownEditor
    {
    public:
        ShownEditor (juce::AudioPluginInstance& instanceIn, juce::Point<int> position)
            : instance (instanceIn), editor (instance.createEditorIfNeeded())
        {
            if (editor == nullptr)
                return;

            editor->setTopLeftPosition (position);
            editor->addToDesktop (0);
            editor->setVisible (true);
        }

        ~ShownEditor()
        {
            if (editor != nullptr)
            {
                instance.editorBeingDeleted (editor);
                delete editor;
            }
        }

        juce::AudioProcessorEditor* operator->() const { return editor; }
        bool exists() const { return editor != nullptr; }

        Window window() const
        {
            auto* peer = editor->getPeer();
            return peer != nullptr ? (Window) (juce::pointer_sized_uint) peer->getNativeHandle() : 0;
        }

    private:
        juce::AudioPluginInstance& instance;
        juce::AudioProcessorEditor* editor;

        JUCE_DECLARE_NON_COPYABLE (ShownEditor)
    };

    //==============================================================================
    int channelDistance (juce::Colour a, juce::Colour b)
    {
        return std::max ({ std::abs ((int) a.getRed() - (int) b.getRed()),
                           std::abs ((int) a.getGreen() - (int) b.getGreen()),
                           std::abs ((int) a.getBlue() - (int) b.getBlue()) });
    }

    /** Pixels of the area within the tolerance of a colour. */
    int countNear (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance = 24)
    {
        int count = 0;
        area = area.getIntersection (image.getBounds());

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (channelDistance (image.getPixelAt (x, y), colour) <= tolerance)
                    ++count;

        return count;
    }

    int differingPixels (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
    {
        int count = 0;

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (channelDistance (a.getPixelAt (x, y), b.getPixelAt (x, y)) > 40)
                    ++count;

        return count;
    }

    int distinctColours (const juce::Image& image)
    {
        juce::SortedSet<juce::uint32> colours;

        for (int y = 0; y < image.getHeight(); y += 2)
            for (int x = 0; x < image.getWidth(); x += 2)
                colours.add (image.getPixelAt (x, y).getARGB());

        return colours.size();
    }

    void writePng (const juce::Image& image, const juce::String& name)
    {
        const juce::File folder (RUVO_TEST_OUTPUT_DIR);
        ASSERT_TRUE (folder.createDirectory());

        const auto file = folder.getChildFile (name);
        file.deleteFile();

        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk()) << file.getFullPathName();
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
    }

    // Palette of the plug-in's display.
    const juce::Colour bg { 0xff0c1112 }, panel { 0xff131a1b }, turquoise { 0xff3cc8b4 },
                       sand { 0xffd9c9a3 }, red { 0xffff6a4d };

    /** What can be told of a linked AFTER window without reading its texts. */
    void checkAfterWindow (const juce::Image& image, const juce::String& name)
    {
        SCOPED_TRACE (name.toStdString());
        ASSERT_EQ (image.getWidth(), 560);
        ASSERT_EQ (image.getHeight(), 380);

        EXPECT_GT (distinctColours (image), 30) << "a uniform or nearly empty window";
        EXPECT_EQ (image.getPixelAt (2, 2), bg);
        EXPECT_GT (countNear (image, { 8, 44, 232, 128 }, panel, 0), 10000) << "meter panel";

        // The link pill's dot, 13 right of the pill's left edge and 11 below its top: turquoise when linked.
        EXPECT_LE (channelDistance (image.getPixelAt (335, 20), turquoise), 12) << "the pair is not shown as linked";
        EXPECT_EQ (countNear (image, { 322, 8, 162, 24 }, red), 0) << "a red link pill";

        // Meter values in both columns, and the turquoise MONITOR pill under the difference.
        EXPECT_GT (countNear (image, { 126, 70, 50, 100 }, sand), 40) << "BEFORE meter values";
        EXPECT_GT (countNear (image, { 178, 70, 54, 100 }, turquoise), 40) << "AFTER meter values";
        EXPECT_GT (countNear (image, { 248, 110, 304, 28 }, turquoise), 60) << "MONITOR pill";

        // No warning: the delay in use matches the chain, and its polarity is kept.
        EXPECT_EQ (countNear (image, { 168, 221, 290, 12 }, red), 0) << "a warning is shown";

        // Both loudness lines of the history graph, above its legend.
        EXPECT_GT (countNear (image, { 16, 274, 498, 78 }, sand, 40), 60) << "BEFORE history line";
        EXPECT_GT (countNear (image, { 16, 274, 498, 78 }, turquoise, 40), 60) << "AFTER history line";
    }

    /** What can be told of a sending BEFORE window. */
    void checkBeforeWindow (const juce::Image& image, const juce::String& name)
    {
        SCOPED_TRACE (name.toStdString());
        ASSERT_EQ (image.getWidth(), 400);
        ASSERT_EQ (image.getHeight(), 170);

        EXPECT_GT (distinctColours (image), 20) << "a uniform or nearly empty window";
        EXPECT_EQ (image.getPixelAt (2, 2), bg);

        // The pill's dot: turquoise while sending.
        EXPECT_LE (channelDistance (image.getPixelAt (23, 61), turquoise), 12) << "BEFORE is not shown as sending";
        EXPECT_EQ (countNear (image, { 10, 48, 190, 26 }, red), 0) << "a red link pill";

        // The short-term readout in sand and the level bar filled in sand.
        EXPECT_GT (countNear (image, { 16, 94, 76, 28 }, sand), 40) << "short-term readout";
        EXPECT_GT (countNear (image, { 16, 127, 120, 4 }, sand, 8), 100) << "level bar";
    }
}

//==============================================================================
TEST (HostedEditorScreenshots, LinkedPairRunningAudioInBothLanguages)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "no display: the hosted windows can only be read back on screen";

    XServer screen;
    ASSERT_TRUE (screen.isOpen());
    ASSERT_TRUE (screen.canClick()) << "the X server has no XTEST extension";

    // Spanish first, as a user whose settings say so; effective unless an earlier
    // test of this process has already loaded the language.
    {
        auto settings = ruvo::test::ruvoSettingsFile();
        settings->setValue ("lang", juce::var (0));
        ASSERT_TRUE (settings->saveIfNeeded());
    }

    PairSession session;
    ASSERT_TRUE (session.loaded());
    session.setUp (true);

    // Half a minute of programme, so the graph holds a long history.
    session.runUnpaced (30.0);

    {
        ShownEditor afterWindow (*session.after, screen.placeFromBottomRight (570, 390));
        ShownEditor beforeWindow (*session.before, screen.placeFromBottomRight (410, 570));
        ASSERT_TRUE (afterWindow.exists());
        ASSERT_TRUE (beforeWindow.exists());

        screen.movePointerAway();
        session.clearEnergies();
        session.runPaced (3.0);

        ASSERT_NE (afterWindow.window(), 0u);
        ASSERT_NE (beforeWindow.window(), 0u);
        EXPECT_EQ (afterWindow->getWidth(), 560);
        EXPECT_EQ (beforeWindow->getWidth(), 400);

        // The chain is 6 dB quieter; AFTER brings it back to BEFORE's loudness.
        EXPECT_NEAR (session.compensatedGainDb(), 0.0, 0.5);

        const auto afterFirst = screen.grab (afterWindow.window(), 560, 380);
        const auto beforeFirst = screen.grab (beforeWindow.window(), 400, 170);

        // The language button: the settings file then holds the language chosen.
        {
            auto settings = ruvo::test::ruvoSettingsFile();
            settings->removeValue ("lang");
            ASSERT_TRUE (settings->saveIfNeeded());
        }

        screen.click (afterWindow.window(), { 488 + 15, 8 + 12 });
        session.runPaced (0.2);
        screen.movePointerAway();
        session.runPaced (1.0);

        const auto chosen = ruvo::test::ruvoSettingsFile()->getIntValue ("lang", -1);
        ASSERT_TRUE (chosen == 0 || chosen == 1) << "the language button did not switch the language";
        const juce::String first = chosen == 1 ? "es" : "en";
        const juce::String second = chosen == 1 ? "en" : "es";

        const auto afterSecond = screen.grab (afterWindow.window(), 560, 380);
        const auto beforeSecond = screen.grab (beforeWindow.window(), 400, 170);

        writePng (afterFirst, "hosted-after-" + first + ".png");
        writePng (beforeFirst, "hosted-before-" + first + ".png");
        writePng (afterSecond, "hosted-after-" + second + ".png");
        writePng (beforeSecond, "hosted-before-" + second + ".png");

        checkAfterWindow (afterFirst, "AFTER, " + first);
        checkBeforeWindow (beforeFirst, "BEFORE, " + first);
        checkAfterWindow (afterSecond, "AFTER, " + second);
        checkBeforeWindow (beforeSecond, "BEFORE, " + second);

        // The captions of the control groups change with the language, in both windows
        // (the BEFORE window follows the switch made in the AFTER window).
        EXPECT_GT (differingPixels (afterFirst, afterSecond, { 12, 177, 120, 12 }), 20);
        EXPECT_GT (differingPixels (beforeFirst, beforeSecond, { 10, 150, 380, 14 }), 20);
    }

    session.tearDown();
}

TEST (HostedEditorScreenshots, AutomaticDelayFoundWhileTheWindowsAreOpen)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "no display: the hosted windows can only be read back on screen";

    XServer screen;
    ASSERT_TRUE (screen.isOpen());

    PairSession session;
    ASSERT_TRUE (session.loaded());
    session.setUp (false);
    session.runUnpaced (20.0);

    {
        ShownEditor afterWindow (*session.after, { 10, screen.size().y - 390 });
        ShownEditor beforeWindow (*session.before, screen.placeFromBottomRight (410, 750));
        ASSERT_TRUE (afterWindow.exists());
        ASSERT_TRUE (beforeWindow.exists());
        screen.movePointerAway();

        // The estimator's passes come about 2 s and 4 s after the activation, in
        // real time; the last second shows the settled state.
        // Before the first pass: a picture of the search, not checked (its
        // moment depends on the estimator's thread).
        session.runPaced (1.0);
        writePng (screen.grab (afterWindow.window(), 560, 380), "hosted-after-auto-delay-searching.png");

        session.runPaced (5.0);
        session.clearEnergies();
        session.runPaced (1.0);

        EXPECT_NEAR (session.compensatedGainDb(), 0.0, 0.5);

        const auto afterImage = screen.grab (afterWindow.window(), 560, 380);
        const auto beforeImage = screen.grab (beforeWindow.window(), 400, 170);
        writePng (afterImage, "hosted-after-auto-delay.png");
        writePng (beforeImage, "hosted-before-auto-delay.png");

        // Linked, no "UNSTABLE DELAY" or order warning once the delay is found.
        checkAfterWindow (afterImage, "AFTER, automatic delay");
        checkBeforeWindow (beforeImage, "BEFORE, automatic delay");
    }

    session.tearDown();
}
