// The plug-in's window as a VST3 host meets it: created for a hosted instance
// in each role, opened and closed repeatedly, and always gone before its
// processor.

#include <juce_audio_processors/juce_audio_processors.h>
#include <gtest/gtest.h>

#include <cstdlib>

namespace juce
{
   #if ! JUCE_MODAL_LOOPS_PERMITTED
    // Declared here so that pumpFor can drain the system queue one message at a time when modal
    // loops are not permitted and runDispatchLoopUntil cannot be used.
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
   #endif
}

namespace
{
    // Lets the message thread run for about ms milliseconds, so the editor's timers and any queued
    // messages are handled between the steps of a test.
    void pumpFor (int ms)
    {
       #if JUCE_MODAL_LOOPS_PERMITTED
        juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
       #else
        // Loops until the deadline, dispatching one pending message at a time and sleeping 1 ms
        // whenever the queue is empty.
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) ms;
        while (juce::Time::getMillisecondCounter() < end)
            if (! juce::dispatchNextMessageOnSystemQueue (true))
                juce::Thread::sleep (1);
       #endif
    }

    // Creates the first type found in the built VST3 bundle at 48 kHz with 512-sample blocks. It
    // returns null when the bundle yields no types; a non-empty error fails the calling test
    // without stopping it.
    std::unique_ptr<juce::AudioPluginInstance> createHostedInstance()
    {
        juce::AudioPluginFormatManager manager;
        manager.addFormat (new juce::VST3PluginFormat());

        juce::OwnedArray<juce::PluginDescription> types;
        juce::VST3PluginFormat().findAllTypesForFile (types, RUVO_VST3_BUNDLE);

        if (types.isEmpty())
            return {};

        juce::String error;
        auto instance = manager.createPluginInstance (*types[0], 48000.0, 512, error);
        EXPECT_TRUE (error.isEmpty()) << error;
        return instance;
    }

    /** Sets the role ("Papel": 0 BEFORE, 1 AFTER) as a host does: the value
        reaches the plug-in with its next block. */
    void setRole (juce::AudioPluginInstance& instance, int role)
    {
        // Every parameter named "Papel" gets the role as a float, so role 1 sets the normalised
        // value 1.0 and role 0 sets 0.0.
        for (auto* p : instance.getParameters())
            if (p->getName (64) == "Papel")
                p->setValue ((float) role);

        // A cleared 512-sample block carries the new value into the plug-in, and the 50 ms pump
        // then lets the message thread react to it.
        juce::AudioBuffer<float> buffer (2, 512);
        buffer.clear();
        juce::MidiBuffer midi;
        instance.processBlock (buffer, midi);
        pumpFor (50);
    }

    // The instance is told first, so that it drops its pointer before the editor is freed;
    // afterwards getActiveEditor returns null, as the loop test checks.
    void closeEditor (juce::AudioPluginInstance& instance, juce::AudioProcessorEditor* editor)
    {
        instance.editorBeingDeleted (editor);
        delete editor;
    }
}

TEST (HostedEditor, OpensAtTheBaseSizeOfEachRole)
{
    struct Case { int role; int width, height; };

    // BEFORE (role 0) must open at 400×170 and AFTER (role 1) at 560×380, each case with a fresh
    // instance.
    for (const auto& c : { Case { 0, 400, 170 }, Case { 1, 560, 380 } })
    {
        auto instance = createHostedInstance();
        ASSERT_NE (instance, nullptr);
        instance->prepareToPlay (48000.0, 512);
        setRole (*instance, c.role);

        ASSERT_TRUE (instance->hasEditor());
        auto* editor = instance->createEditorIfNeeded();
        ASSERT_NE (editor, nullptr);
        EXPECT_EQ (editor->getWidth(), c.width) << "role " << c.role;
        EXPECT_EQ (editor->getHeight(), c.height) << "role " << c.role;

        pumpFor (100);   // a few of the editor's timer ticks
        // Checked again after the ticks, so a timer that resized the window would fail the test.
        EXPECT_EQ (editor->getWidth(), c.width);

        closeEditor (*instance, editor);
        instance->releaseResources();
    }
}

TEST (HostedEditor, OpensAndClosesRepeatedlyWhileAudioRuns)
{
    auto instance = createHostedInstance();
    ASSERT_NE (instance, nullptr);
    instance->prepareToPlay (48000.0, 512);

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;

    for (int i = 0; i < 12; ++i)
    {
        // The role alternates between 0 and 1, so even passes expect the 400-wide BEFORE window
        // and odd passes the 560-wide AFTER window.
        setRole (*instance, i % 2);
        auto* editor = instance->createEditorIfNeeded();
        ASSERT_NE (editor, nullptr);
        EXPECT_EQ (editor->getWidth(), i % 2 == 0 ? 400 : 560);

        for (int block = 0; block < 4; ++block)
        {
            // Each block is a 0.25-amplitude sine that restarts at the start of the block, which
            // keeps audio flowing while the editor is open.
            for (int ch = 0; ch < 2; ++ch)
                for (int s = 0; s < buffer.getNumSamples(); ++s)
                    buffer.setSample (ch, s, 0.25f * std::sin (0.05f * (float) s));

            instance->processBlock (buffer, midi);
        }

        // The pump time cycles through 40, 50 and 60 ms.
        pumpFor (40 + 10 * (i % 3));   // close at different points of the timer's period
        closeEditor (*instance, editor);
        EXPECT_EQ (instance->getActiveEditor(), nullptr);
    }

    pumpFor (80);   // no timer of a closed editor may fire now
    instance->releaseResources();
}

TEST (HostedEditor, ProcessorGoesAfterItsEditor)
{
    for (int role : { 0, 1 })
    {
        auto instance = createHostedInstance();
        ASSERT_NE (instance, nullptr);
        instance->prepareToPlay (48000.0, 512);
        setRole (*instance, role);

        auto* editor = instance->createEditorIfNeeded();
        ASSERT_NE (editor, nullptr);
        pumpFor (70);

        closeEditor (*instance, editor);
        // The pump after the reset lets any callback left over from the closed editor run once the
        // processor is gone.
        instance.reset();   // the plug-in's processor is destroyed after its window
        pumpFor (70);
    }
}

TEST (HostedEditor, FollowsARoleChangeOnScreen)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "no display: the hosted view is attached only on screen";

    auto instance = createHostedInstance();
    ASSERT_NE (instance, nullptr);
    instance->prepareToPlay (48000.0, 512);
    setRole (*instance, 1);

    auto* editor = instance->createEditorIfNeeded();
    ASSERT_NE (editor, nullptr);
    // The editor gets a native peer on the desktop, so the host-side view is attached and can
    // follow the plug-in's own resize.
    editor->addToDesktop (0);
    editor->setVisible (true);
    pumpFor (150);
    EXPECT_EQ (editor->getWidth(), 560);
    EXPECT_EQ (editor->getHeight(), 380);

    // The plug-in's window resizes itself for BEFORE; the host's window follows.
    setRole (*instance, 0);
    // Gives the editor's timer time to see the new role and shrink the window to the BEFORE size.
    pumpFor (200);
    EXPECT_EQ (editor->getWidth(), 400);
    EXPECT_EQ (editor->getHeight(), 170);

    closeEditor (*instance, editor);
    instance->releaseResources();
}
