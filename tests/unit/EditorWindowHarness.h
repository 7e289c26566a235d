#pragma once

// An editor on a real processor, created and destroyed as the host would do it.

#include "MessagePump.h"
#include "RuvoAudioProcessor.h"
#include "RuvoAudioProcessorEditor.h"
#include "Settings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace windowtest
{

/** Runs the message loop of this (the message) thread for about ms milliseconds. */
inline void pump (int ms)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) ms;

    while (juce::Time::getMillisecondCounter() < end)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
}

using ruvo::test::pumpUntil;

/** Whether there is a display to put windows on (CI runs the suite under Xvfb). */
inline bool hasDisplay()
{
    return std::getenv ("DISPLAY") != nullptr;
}

/** Shows a component as a window of its own at a place on the screen, in front. */
inline void showOnDesktop (juce::Component& component, juce::Point<int> topLeft)
{
    component.setTopLeftPosition (topLeft);
    component.addToDesktop (0);
    component.setVisible (true);
    component.toFront (false);
}

/** The framework shows tips only while the process is in the foreground,
    which needs a window on a display. Puts the component on screen (where it
    is, or at topLeft) and gives it the focus; false when there is no display to
    do it on or the focus could not be had. */
inline bool bringToForeground (juce::Component& component, juce::Point<int> topLeft = {})
{
    if (! hasDisplay())
        return false;

    showOnDesktop (component, topLeft);
    pump (100);

    // Other test processes on the same display may take the focus back
    // meanwhile: ask again a few times before giving up.
    for (int attempt = 0; attempt < 20; ++attempt)
    {
        if (auto* peer = component.getPeer())
            peer->grabFocus();

        pump (100);

        if (juce::Process::isForegroundProcess())
            return true;
    }

    return false;
}

inline void setParameter (RuvoAudioProcessor& processor, const juce::String& id, float value)
{
    auto* parameter = processor.apvts.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

/** Owns a processor and, on demand, its editor; the editor is always removed
    before the processor goes, as the framework does when a view closes. */
struct EditorHarness
{
    explicit EditorHarness (int role)
    {
        setParameter (processor, kRoleId, (float) role);
    }

    ~EditorHarness()
    {
        close();
    }

    RuvoAudioProcessorEditor& open()
    {
        close();
        editor = std::make_unique<RuvoAudioProcessorEditor> (processor);
        return *editor;
    }

    void close()
    {
        if (editor != nullptr)
        {
            processor.editorBeingDeleted (editor.get());
            editor.reset();
        }
    }

    RuvoAudioProcessor processor;
    std::unique_ptr<RuvoAudioProcessorEditor> editor;
};

/** Sets the process-wide language and tips switches for one test and puts the
    previous values back afterwards. */
struct ScopedSwitches
{
    ScopedSwitches (int language, int tips)
        : oldLanguage (languageCache.exchange (language)),
          oldTips (tipsEnabledCache.exchange (tips))
    {
    }

    ~ScopedSwitches()
    {
        languageCache.exchange (oldLanguage);
        tipsEnabledCache.exchange (oldTips);
    }

    const int oldLanguage, oldTips;
};

inline juce::String utf8 (const char* text)
{
    return juce::String (juce::CharPointer_UTF8 (text));
}

} // namespace windowtest
