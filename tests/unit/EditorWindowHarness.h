#pragma once

// An editor on a real processor, created and destroyed as the host would do it.

#include "RuvoAudioProcessor.h"
#include "RuvoAudioProcessorEditor.h"
#include "Settings.h"

#include <gtest/gtest.h>

#include <memory>

namespace juce
{
    // The framework's own step of its message loop; the shared code is built
    // without modal loops, so MessageManager::runDispatchLoopUntil is absent.
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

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
