/*
 * Builds a test rig in which one processor set to role 0 feeds a simulated chain whose output
 * feeds a second processor set to role 1, with both processors set to the same pair number.
 * setParameter sets a parameter's value by its ID. ChainSimulator delays up to two channels
 * through circular lines and scales them. ChainPair creates and prepares both processors in its
 * constructor. Each processBlock then passes seeded noise through BEFORE, the chain and AFTER in
 * turn, keeping the chain's output separately.
 */
#pragma once

// A linked BEFORE/AFTER pair of processors around a simulated effects chain
// that delays and optionally inverts the signal, run block by block.

#include "MessagePump.h"
#include "RuvoAudioProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

namespace ruvo::test
{
    // Finds the first RangedAudioParameter with a matching ID and maps the plain value into 0..1
    // through that parameter's own range. An unknown ID reaches jassertfalse and leaves every
    // parameter unchanged.
    inline void setParameter (juce::AudioProcessor& processor, const juce::String& id, float value)
    {
        for (auto* parameter : processor.getParameters())
        {
            if (auto* withId = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            {
                if (withId->getParameterID() == id)
                {
                    withId->setValueNotifyingHost (withId->convertTo0to1 (value));
                    return;
                }
            }
        }

        jassertfalse;
    }

    /** Delays a stereo signal by a whole number of samples and scales it. */
    class ChainSimulator
    {
    public:
        // Each line holds delay + 1 samples, so a sample is read back exactly delay writes later.
        // For example, delay 3 gives a line of size 4, and the read index is pos + 1 mod 4.
        ChainSimulator (int delaySamples, float gain) : delay (delaySamples), scale (gain)
        {
            for (auto& line : lines)
                line.assign (static_cast<size_t> (delay + 1), 0.0f);
        }

        void process (juce::AudioBuffer<float>& buffer)
        {
            for (int ch = 0; ch < std::min (buffer.getNumChannels(), 2); ++ch)
            {
                auto& line = lines[static_cast<size_t> (ch)];
                auto* data = buffer.getWritePointer (ch);
                // Every channel starts from the same shared position, which keeps both channels
                // aligned; the shared position advances only once, after all channels are done.
                auto pos = position;

                for (int i = 0; i < buffer.getNumSamples(); ++i)
                {
                    // The write comes before the read, so delay 0 returns the current sample
                    // unchanged.
                    line[pos] = data[i];
                    const auto readIndex = (pos + line.size() - static_cast<size_t> (delay)) % line.size();
                    data[i] = scale * line[readIndex];
                    pos = (pos + 1) % line.size();
                }
            }

            position = (position + static_cast<size_t> (buffer.getNumSamples())) % lines[0].size();
        }

    private:
        int delay;
        float scale;
        std::vector<float> lines[2];
        size_t position = 0;
    };

    /** BEFORE → chain → AFTER, with stereo noise as the programme. */
    struct ChainPair
    {
        // An invert of true makes the chain gain -1. The fixed seed 11 makes the noise the same on
        // every run.
        ChainPair (int pair, int chainDelay, bool invert, double rate = 48000.0, int block = 512)
            : chain (chainDelay, invert ? -1.0f : 1.0f), sampleRate (rate), blockSize (block), random (11)
        {
            before = std::make_unique<RuvoAudioProcessor>();
            after = std::make_unique<RuvoAudioProcessor>();

            setParameter (*before, kRoleId, 0.0f);
            setParameter (*before, kPairId, static_cast<float> (pair));
            setParameter (*after, kRoleId, 1.0f);
            setParameter (*after, kPairId, static_cast<float> (pair));

            before->prepareToPlay (rate, block);
            after->prepareToPlay (rate, block);

            input.setSize (2, block);
            output.setSize (2, block);
        }

        /** Runs one block through the pair; output holds what AFTER played. */
        void processBlock()
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < blockSize; ++i)
                    input.setSample (ch, i, 0.3f * (2.0f * random.nextFloat() - 1.0f));

            before->processBlock (input, midi);
            // BEFORE processes input in place, and output starts as a copy of that result.
            output.makeCopyOf (input, true);
            chain.process (output);
            // This copy keeps the chain's output before AFTER overwrites output in place.
            chainOutput.makeCopyOf (output, true);
            after->processBlock (output, midi);
        }

        int blocksFor (double seconds) const
        {
            // The added 1 covers any partial block. For example, 1 s at 48000 Hz with 512-sample
            // blocks gives 93.75, which truncates to 93, plus 1 makes 94 blocks.
            return static_cast<int> (seconds * sampleRate / blockSize) + 1;
        }

        ChainSimulator chain;
        double sampleRate;
        int blockSize;
        juce::Random random;
        std::unique_ptr<RuvoAudioProcessor> before, after;
        juce::AudioBuffer<float> input, output, chainOutput;
        juce::MidiBuffer midi;
    };
}
