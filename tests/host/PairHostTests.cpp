// What a user hears from a linked pair, through the built bundle: two instances
// loaded with JUCE's VST3 hosting, a simple chain between them (gain, delay,
// polarity), driven block by block as a host drives an effects chain.

#include <juce_audio_processors/juce_audio_processors.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{
    // Scans the bundle and creates an instance of the first type found, at the given rate and
    // block size. It returns null when the scan finds nothing or the creation fails; the error
    // text is dropped, so a failure shows only as null.
    std::unique_ptr<juce::AudioPluginInstance> loadRuvo (double rate, int block)
    {
        juce::AudioPluginFormatManager formats;
        formats.addFormat (new juce::VST3PluginFormat());

        juce::OwnedArray<juce::PluginDescription> types;
        juce::VST3PluginFormat().findAllTypesForFile (types, RUVO_VST3_BUNDLE);

        if (types.isEmpty())
            return {};

        juce::String error;
        return formats.createPluginInstance (*types[0], rate, block, error);
    }

    // Searches linearly by the name a host displays, cut to 100 characters. The first match wins,
    // and it returns null when no name matches.
    juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& instance, const juce::String& name)
    {
        for (auto* p : instance.getParameters())
            if (p->getName (100) == name)
                return p;

        return nullptr;
    }

    // Runs the message loop for the given milliseconds, so messages the plug-ins post to the
    // message thread are handled before the test goes on.
    void pump (int ms = 50)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
    }

    // Holds two instances, BEFORE and AFTER, with a simulated chain between them. Each cycle sends
    // fresh noise through BEFORE, then through a per-channel ring delay and a gain/polarity stage,
    // then through AFTER. Tests set gainDb, invert and delay, call settle so the plug-ins take
    // their parameters, then run and compare the recorded vectors.
    class HostedPair
    {
    public:
        // If either load fails, nothing is prepared and loaded() reports false. In mono, both
        // instances are asked for one-channel buses. BEFORE's role is set and AFTER's automatic
        // delay is turned off, so the only alignment is the manual delay a test sets.
        explicit HostedPair (int channelsIn = 2, bool offline = false)
            : channels (channelsIn),
              before (loadRuvo (rate, block)),
              after (loadRuvo (rate, block))
        {
            if (before == nullptr || after == nullptr)
                return;

            for (auto* p : { before.get(), after.get() })
            {
                if (channels == 1)
                {
                    juce::AudioProcessor::BusesLayout mono;
                    mono.inputBuses.add (juce::AudioChannelSet::mono());
                    mono.outputBuses.add (juce::AudioChannelSet::mono());
                    // The && keeps a refusal from the first instance even when the second accepts
                    // the layout.
                    layoutsAccepted = p->setBusesLayout (mono) && layoutsAccepted;
                }

                p->setNonRealtime (offline);
                p->prepareToPlay (rate, block);
            }

            set (*before, "Papel", 0.0f);          // "ANTES"
            set (*after, "Retardo auto", 0.0f);    // a known chain delay
            // One ring per channel of 96000 samples, two seconds at 48 kHz; a delay index wraps
            // modulo this length.
            line.assign ((size_t) channels, std::vector<float> (96000, 0.0f));
        }

        ~HostedPair()
        {
            // Only instances that loaded are released.
            for (auto* p : { before.get(), after.get() })
                if (p != nullptr)
                    p->releaseResources();
        }

        bool loaded() const { return before != nullptr && after != nullptr; }

        void set (juce::AudioPluginInstance& p, const juce::String& name, float normalised)
        {
            if (auto* param = findParameter (p, name))
                param->setValue (normalised);
            else
                ADD_FAILURE() << "no parameter " << name;
        }

        /** Delivers the parameters set so far, then prepares both instances again.

            Parameter values reach a hosted plug-in with its next block. The role's
            registration would then follow on the plug-in's own message thread (a
            Linux plug-in without an editor services its messages on a thread of its
            own), at a moment the host cannot see; a new preparation registers a
            BEFORE at once, as when a host activates a plug-in whose state it set. */
        void settle()
        {
            // One block carries the values set so far into both instances before they are prepared
            // again.
            run (1);

            for (auto* p : { before.get(), after.get() })
            {
                p->releaseResources();
                p->prepareToPlay (rate, block);
            }

            pump();
            // Drops the setup block's recordings, so a test's vectors start from the settled
            // state.
            clearRecording();
        }

        /** Runs the given number of host cycles, recording channel 0 of the chain's output and of AFTER's. */
        void run (int cycles)
        {
            juce::AudioBuffer<float> buffer (channels, block);
            juce::MidiBuffer midi;
            // The chain gain is computed once per call, so -6 dB gives about 0.501, negated when
            // invert is set. A change to gainDb or invert takes effect only on the next run call.
            const float g = std::pow (10.0f, gainDb / 20.0f) * (invert ? -1.0f : 1.0f);

            for (int c = 0; c < cycles; ++c)
            {
                for (int ch = 0; ch < channels; ++ch)
                    for (int i = 0; i < block; ++i)
                        buffer.setSample (ch, i, (random.nextFloat() * 2.0f - 1.0f) * 0.17f);

                // Only channel 0 is recorded, and it is copied before BEFORE changes the buffer in
                // place.
                beforeIn.insert (beforeIn.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + block);
                before->processBlock (buffer, midi);

                for (int ch = 0; ch < channels; ++ch)
                {
                    auto* data = buffer.getWritePointer (ch);
                    auto& l = line[(size_t) ch];
                    for (int i = 0; i < block; ++i)
                    {
                        // The write comes before the read, so a delay of 0 passes each sample
                        // straight through. With delay 480 at position 1000, the read is slot 520,
                        // written one block earlier. Every channel uses the same indices because
                        // position advances only after all channels.
                        const auto pos = position + i;
                        l[(size_t) (pos % 96000)] = data[i];
                        data[i] = l[(size_t) ((pos + 96000 - delay) % 96000)] * g;
                    }
                }

                position += block;
                afterIn.insert (afterIn.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + block);
                // AFTER also processes in place: afterIn holds what it received from the chain and
                // afterOut what it returned.
                after->processBlock (buffer, midi);
                afterOut.insert (afterOut.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + block);
            }
        }

        void clearRecording()
        {
            beforeIn.clear();
            afterIn.clear();
            afterOut.clear();
        }

        static constexpr double rate = 48000.0;
        static constexpr int block = 480;
        int channels;
        bool layoutsAccepted = true;
        std::unique_ptr<juce::AudioPluginInstance> before, after;

        float gainDb = 0.0f;
        bool invert = false;
        int delay = 0;

        std::vector<float> beforeIn, afterIn, afterOut;

    private:
        juce::Random random { 42 };
        std::vector<std::vector<float>> line;
        int64_t position = 0;
    };

    // Returns the mean power from index from to the end as 10·log10 of the mean square. For
    // uniform noise in ±0.17, the mean square is 0.17²/3 ≈ 0.00963, about -20.2 dB.
    double rmsDb (const std::vector<float>& v, size_t from)
    {
        double sum = 0.0;
        for (size_t i = from; i < v.size(); ++i)
            sum += (double) v[i] * v[i];
        return 10.0 * std::log10 (sum / (double) (v.size() - from));
    }
}

TEST (HostedPair, TransparentChainPassesUntouched)
{
    HostedPair pair;
    ASSERT_TRUE (pair.loaded());
    pair.settle();
    pair.clearRecording();
    pair.run (300);

    // With no gain, delay or polarity change, AFTER must hand back its input sample for sample.
    EXPECT_EQ (pair.afterOut, pair.afterIn);
}

TEST (HostedPair, QuieterChainIsBroughtBackToBeforeLoudness)
{
    HostedPair pair;
    ASSERT_TRUE (pair.loaded());
    pair.gainDb = -6.0f;
    pair.settle();
    // 800 cycles of 480 samples are 8 s at 48 kHz. After them, AFTER's input must be 6 dB down on
    // BEFORE's and its output level with BEFORE's, both within 0.01 dB.
    pair.run (800);
    pair.clearRecording();
    pair.run (100);

    EXPECT_NEAR (rmsDb (pair.afterIn, 0) - rmsDb (pair.beforeIn, 0), -6.0, 0.01);
    EXPECT_NEAR (rmsDb (pair.afterOut, 0) - rmsDb (pair.beforeIn, 0), 0.0, 0.01);
}

TEST (HostedPair, OriginalIsBeforeAlignedByTheManualDelay)
{
    HostedPair pair;
    ASSERT_TRUE (pair.loaded());
    pair.gainDb = -6.0f;
    pair.delay = 480;
    // 0.01 of the manual delay's 0–1000 ms range is 10 ms, 480 samples at 48 kHz, which matches
    // the chain delay.
    pair.set (*pair.after, "Retardo manual", 0.01f);   // 10 ms
    pair.set (*pair.after, "Escuchar", 0.5f);          // "ORIGINAL"
    pair.settle();
    pair.run (50);
    pair.clearRecording();
    pair.run (100);

    // Starts at 480 so each compared output has its source in the recording. ORIGINAL must equal
    // BEFORE's input bit for bit despite the -6 dB chain.
    for (size_t i = 480; i < pair.afterOut.size(); ++i)
        ASSERT_EQ (pair.afterOut[i], pair.beforeIn[i - 480]) << "sample " << i;
}

// In both stereo and mono, DELTA with the matched 480-sample delay must give exact zeros. AFTER's
// input must stay above -30 dB, so the silence does not come from a silent chain.
TEST (HostedPair, DeltaOfADelayingChainIsSilent)
{
    for (const int channels : { 2, 1 })
    {
        SCOPED_TRACE (channels == 2 ? "stereo" : "mono");
        HostedPair pair (channels);
        ASSERT_TRUE (pair.loaded());
        EXPECT_TRUE (pair.layoutsAccepted);
        pair.delay = 480;
        pair.set (*pair.after, "Retardo manual", 0.01f);
        pair.set (*pair.after, "Escuchar", 1.0f);          // "DELTA"
        pair.settle();
        pair.run (50);
        pair.clearRecording();
        pair.run (200);

        for (size_t i = 0; i < pair.afterOut.size(); ++i)
            ASSERT_EQ (pair.afterOut[i], 0.0f) << "sample " << i;
        EXPECT_GT (rmsDb (pair.afterIn, 0), -30.0);
    }
}

TEST (HostedPair, OfflineRenderPassesTheProcessedSignalWhateverListenSays)
{
    // Prepared non-realtime: Listen is set to ORIGINAL, yet AFTER's output must equal its input,
    // -6 dB chain included.
    HostedPair pair (2, true);
    ASSERT_TRUE (pair.loaded());
    pair.gainDb = -6.0f;
    pair.set (*pair.after, "Escuchar", 0.5f);   // "ORIGINAL", ignored in a render
    pair.settle();
    pair.clearRecording();
    pair.run (600);

    EXPECT_EQ (pair.afterOut, pair.afterIn);
}
