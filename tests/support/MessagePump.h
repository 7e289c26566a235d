#pragma once

#include <juce_events/juce_events.h>

#include <thread>

// Lets tests run the message loop for a while: async updates, timers and
// component messages. The plug-in's shared code is built without modal loops,
// so runDispatchLoopUntil is not available to the in-process tests; this drives
// the same system queue that the framework's loop drives.
namespace juce
{
   #if ! JUCE_MAC
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
   #endif
}

namespace ruvo::test
{
    inline void pumpMessages (int milliseconds = 20)
    {
       #if JUCE_MODAL_LOOPS_PERMITTED
        juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
       #else
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;

        do
        {
            while (juce::dispatchNextMessageOnSystemQueue (true))
            {}

            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
        while (juce::Time::getMillisecondCounter() < end);
       #endif
    }

    /** Runs the message loop until the condition holds; false if it still does
        not after a generous bound (never a measure of speed). */
    template <typename Condition>
    bool pumpUntil (Condition condition, int boundMilliseconds = 120000)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) boundMilliseconds;

        while (! condition())
        {
            if (juce::Time::getMillisecondCounter() > end)
                return condition();

            pumpMessages (5);
        }

        return true;
    }
}
