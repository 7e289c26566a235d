#pragma once

// A linked pair in one process: a BEFORE and an AFTER processor with a simple
// effects chain between them (gain, delay, polarity), driven block by block the
// way a host drives a chain. Used by the engine tests.

#include "RuvoAudioProcessor.h"

#include <cmath>
#include <functional>
#include <vector>

namespace ruvotest
{

/** Sets a parameter from its plain (denormalised) value, as a host would. */
inline void setParam (RuvoAudioProcessor& p, const juce::String& id, float plainValue)
{
    auto* param = p.apvts.getParameter (id);
    jassert (param != nullptr);
    param->setValueNotifyingHost (param->convertTo0to1 (plainValue));
}

/** The chain between BEFORE and AFTER: delay, then gain and polarity, then
    whatever the chain adds of its own (a click, a noise floor, a reverb's tail),
    given per sample and channel. */
struct Chain
{
    float gainDb = 0.0f;
    bool mute = false;
    bool invert = false;
    int delay = 0;
    std::function<float (int64_t sample, int channel)> added;

    void process (juce::AudioBuffer<float>& buffer)
    {
        const float g = mute ? 0.0f : std::pow (10.0f, gainDb / 20.0f) * (invert ? -1.0f : 1.0f);

        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        {
            auto& line = lines[(size_t) ch];
            if (line.size() != 96000)
                line.assign (96000, 0.0f);

            auto* data = buffer.getWritePointer (ch);
            auto pos = positions[(size_t) ch];

            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                line[(size_t) (pos % 96000)] = data[i];
                data[i] = line[(size_t) ((pos + 96000 - delay) % 96000)] * g;

                if (added)
                    data[i] += added (pos, ch);

                ++pos;
            }

            positions[(size_t) ch] = pos;
        }
    }

    std::vector<float> lines[2];
    int64_t positions[2] { 0, 0 };
};

/** Recorded streams of channel 0 (and 1), indexed by the rig's sample count. */
struct Recording
{
    std::vector<float> beforeIn[2], afterIn[2], afterOut[2];

    void clear()
    {
        for (auto* v : { beforeIn, afterIn, afterOut })
            for (int ch = 0; ch < 2; ++ch)
                v[ch].clear();
    }
};

class PairRig
{
public:
    using Signal = std::function<float (int64_t sample, int channel)>;

    explicit PairRig (double rateIn = 48000.0, int blockIn = 480, int channelsIn = 2)
        : rate (rateIn), block (blockIn), channels (channelsIn)
    {
        setParam (before, kRoleId, 0.0f);
        setParam (after, kRoleId, 1.0f);
        setParam (after, kDelayAutoId, 0.0f);   // a fixed, known chain delay unless a test says otherwise
        signal = noise (-20.0f);
    }

    void prepare (int maxBlock = -1)
    {
        before.prepareToPlay (rate, maxBlock > 0 ? maxBlock : block);
        after.prepareToPlay (rate, maxBlock > 0 ? maxBlock : block);
    }

    /** Independent uniform noise per channel at the given RMS level. */
    static Signal noise (float rmsDb, int seed = 1234)
    {
        auto state = std::make_shared<std::vector<juce::Random>> (2, juce::Random (seed));
        (*state)[1].setSeed (seed + 1);
        const float amplitude = std::pow (10.0f, rmsDb / 20.0f) * std::sqrt (3.0f);
        return [state, amplitude] (int64_t, int ch) { return ((*state)[(size_t) ch].nextFloat() * 2.0f - 1.0f) * amplitude; };
    }

    static Signal silence()
    {
        return [] (int64_t, int) { return 0.0f; };
    }

    /** One host cycle: BEFORE processes a block, the chain transforms it, AFTER processes the result. */
    void cycle (bool runBefore = true, bool runAfter = true)
    {
        juce::AudioBuffer<float> buffer (channels, block);
        juce::MidiBuffer midi;

        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < block; ++i)
                buffer.setSample (ch, i, signal (samples + i, ch));

        if (record)
            append (recording.beforeIn, buffer);

        if (runBefore)
            before.processBlock (buffer, midi);

        chain.process (buffer);

        // A mono AFTER beside a stereo BEFORE hears the chain's first channel.
        juce::AudioBuffer<float> afterBuffer (buffer.getArrayOfWritePointers(), std::min (afterChannels, channels), block);

        if (record)
            append (recording.afterIn, afterBuffer);

        if (runAfter)
            after.processBlock (afterBuffer, midi);

        if (record)
            append (recording.afterOut, afterBuffer);

        samples += block;
    }

    /** What the AFTER editor's MEASURE does. */
    void startMeasurement()
    {
        setParam (after, kModeId, 1.0f);
        setParam (after, kFreezeId, 0.0f);
        after.resetMeasureRequest.store (true);
        after.measuring.store (true);
    }

    /** What the AFTER editor's STOP does. */
    void stopMeasurement()
    {
        setParam (after, kFreezeId, 1.0f);
        after.measuring.store (false);
        after.frozen.store (true);
        after.stopMeasureRequest.store (true);
    }

    void runSeconds (double seconds, bool runBefore = true)
    {
        const auto n = (int64_t) std::ceil (seconds * rate / block);
        for (int64_t i = 0; i < n; ++i)
            cycle (runBefore);
    }

    void append (std::vector<float>* streams, const juce::AudioBuffer<float>& buffer) const
    {
        for (int ch = 0; ch < std::min (buffer.getNumChannels(), 2); ++ch)
            streams[ch].insert (streams[ch].end(), buffer.getReadPointer (ch), buffer.getReadPointer (ch) + block);
    }

    /** Makes the AFTER a mono instance (mono in and out), as a host would set it. */
    void makeAfterMono()
    {
        juce::AudioProcessor::BusesLayout mono;
        mono.inputBuses.add (juce::AudioChannelSet::mono());
        mono.outputBuses.add (juce::AudioChannelSet::mono());
        after.setBusesLayout (mono);
        afterChannels = 1;
    }

    /** Index into the recording of the first sample of the next cycle. */
    size_t recorded() const { return recording.afterOut[0].size(); }

    double rate;
    int block;
    int channels;
    int afterChannels = 2;
    RuvoAudioProcessor before, after;
    Chain chain;
    Signal signal;
    bool record = false;
    Recording recording;
    int64_t samples = 0;
};

} // namespace ruvotest
