#pragma once

// What a VST3 host does to an instance from threads other than the message
// thread, for the race tests that tests/tsan/run-tsan.sh runs under
// ThreadSanitizer: set-up calls, and parameter changes the two ways a host makes
// them.

#include "ChainPair.h"
#include "MessagePump.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace ruvo::test
{
    /** What the framework's VST3 client does when the host sets up and activates
        processing (setupProcessing, setActive): it stores the rate and block size
        in the processor, then prepares it. A host may call this from any thread
        of its own. */
    inline void hostPrepare (juce::AudioProcessor& processor, double rate, int block)
    {
        processor.setRateAndBufferSizeDetails (rate, block);
        processor.prepareToPlay (rate, block);
    }

    /** A parameter change as the framework's VST3 client applies the host's
        automation inside process(), on the audio thread: the value first, then
        the parameter's listeners, only when it changed. */
    inline void automateInProcess (juce::AudioProcessor& processor, const juce::String& id, float value)
    {
        for (auto* parameter : processor.getParameters())
        {
            if (auto* withId = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            {
                if (withId->getParameterID() == id)
                {
                    const auto normalised = withId->convertTo0to1 (value);

                    if (withId->getValue() != normalised)
                    {
                        withId->setValue (normalised);
                        withId->sendValueChangedMessageToListeners (normalised);
                    }

                    return;
                }
            }
        }

        jassertfalse;
    }

    /** The message thread's limit for a race test's loop: the loops end on
        counted work, and this only keeps a broken build from hanging CI. */
    class Deadline
    {
    public:
        explicit Deadline (int seconds)
            : end (juce::Time::getMillisecondCounter() + (juce::uint32) seconds * 1000u) {}

        bool passed() const { return juce::Time::getMillisecondCounter() > end; }

    private:
        juce::uint32 end;
    };
}
