/*
 * Runs the audio-thread work for both roles. A BEFORE block copies its input into its pair's
 * registry slot and meters itself. An AFTER block reads its parameters, works out the link state
 * and the delay and polarity to apply, then walks the buffer in sub-blocks no longer than
 * maxBlock. Each sub-block reads BEFORE's audio shifted by the delay and crossfades delay changes.
 * It also copies the unshifted pair into the analysis rings for the estimator, and for each sample
 * it meters both sides, steps the smoothed gain and mixes the chosen listening signal. Editor
 * requests are consumed only inside the linked per-sample step.
 */
#include "RuvoAudioProcessor.h"

#include <algorithm>
#include <cmath>
#include <limits>

//==============================================================================
namespace
{
    // Truncates a raw parameter value toward zero and keeps it within [lo, hi];
    // a value that is not a number counts as lo.
    int truncatedParameter (float value, int lo, int hi) noexcept
    {
        // The negated comparison also catches NaN, which compares false with everything. With lo 0
        // and hi 2, NaN gives 0, 1.9 gives 1 and 5.0 gives 2.
        if (! (value >= static_cast<float> (lo)))
            return lo;

        if (value >= static_cast<float> (hi))
            return hi;

        return static_cast<int> (value);
    }

    // Meters and detectors keep filter states for ever: one sample that is not a
    // finite number would leave them reading nothing until the next reset. Such
    // a sample is metered as silence; the audio itself passes as it came.
    inline double meterSample (float x) noexcept
    {
        return std::isfinite (x) ? static_cast<double> (x) : 0.0;
    }

    inline double peakToDb (double linearPeak) noexcept
    {
        // A peak at or below 1e-5 (-100 dB) reads as -100, which hasValue treats as no reading.
        return linearPeak > 1.0e-5 ? 20.0 * std::log10 (linearPeak) : -100.0;
    }

    inline bool hasValue (double reading) noexcept
    {
        // -100 is the floor that means nothing has been measured; any reading above -99.9 counts
        // as a value.
        return reading > -99.9;
    }

    // The gain target is recomputed once every 32 samples, and nextGain ramps linearly between
    // targets (0.03125 is 1/32).
    constexpr int kGainUpdateInterval = 32;
    constexpr double kMaxCompensationDb = 24.0;
    constexpr double kSnapDb = 0.0001;
}

void RuvoAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const juce::ScopedNoDenormals noDenormals;

    // An empty buffer is left alone, so the helpers can assume at least channel 0 and one sample.
    if (buffer.getNumChannels() <= 0 || buffer.getNumSamples() <= 0)
        return;

    // A raw role below 0.5 is index 0, BEFORE; anything else, including the default, runs the
    // AFTER path.
    if (roleParam->load (std::memory_order_relaxed) < 0.5f)
        processBefore (buffer);
    else
        processAfter (buffer);
}

//==============================================================================
void RuvoAudioProcessor::processBefore (juce::AudioBuffer<float>& buffer) noexcept
{
    const int numSamples = buffer.getNumSamples();
    const int numChannels = buffer.getNumChannels();
    const float* left = buffer.getReadPointer (0);
    // A mono buffer reads channel 0 for both sides.
    const float* right = buffer.getReadPointer (std::min (numChannels, 2) - 1);

    // Hand the block to the AFTER: samples first, then the position (release),
    // so a reader that sees the new position also sees the samples.
    if (const int index = publishedPairIndex.load(); index >= 0)
    {
        auto& slot = registry->slots[(size_t) kv::Registry::clampIndex (index)];

        // Only an allocated slot receives audio; a block arriving while the slot is not allocated
        // is dropped.
        if (slot.allocated.load (std::memory_order_acquire))
        {
            const auto w = slot.writePos.load (std::memory_order_relaxed);
            kv::Registry::copyToRing (slot.left, w, numSamples, left);
            kv::Registry::copyToRing (slot.right, w, numSamples, right);
            slot.writePos.store (w + numSamples, std::memory_order_release);
        }
    }

    // The editor's peak reset is taken once, and the plain load keeps the atomic exchange out of
    // most blocks.
    if (beforePeakResetRequest.load (std::memory_order_relaxed) && beforePeakResetRequest.exchange (false))
        beforeMaxPeak = 0.0;

    for (int i = 0; i < numSamples; ++i)
    {
        const auto l = meterSample (left[i]);
        const auto r = meterSample (right[i]);

        beforeMeter.process (l, r);
        const auto a = beforePeakLeft.process (l);
        const auto b = beforePeakRight.process (r);
        // The larger true peak of the two channels since the last reset.
        beforeMaxPeak = std::max (std::max (b, a), beforeMaxPeak);
    }

    // The meters are published once per block for the editor; each value stands alone, so relaxed
    // ordering is enough.
    beforeShortTerm.store (static_cast<float> (beforeMeter.shortTerm), std::memory_order_relaxed);
    beforeTruePeakDb.store (static_cast<float> (peakToDb (beforeMaxPeak)), std::memory_order_relaxed);
}

//==============================================================================
void RuvoAudioProcessor::processAfter (juce::AudioBuffer<float>& buffer) noexcept
{
    readBlockParameters();
    // With automatic delay off, this overwrites delayCode on every block, so the manual value is
    // what chooseDelayAndPolarity sees.
    applyManualDelay();

    const int numSamples = buffer.getNumSamples();

    // Not prepared yet: the audio passes through unchanged.
    if (alignedLeft.empty())
        return;

    const auto& slot = registry->slots[(size_t) kv::Registry::clampIndex (pairIndex)];
    const auto generation = slot.generation.load();
    // The acquire pairs with BEFORE's release store, so every sample up to snapshot is visible in
    // the rings.
    const auto snapshot = slot.writePos.load (std::memory_order_acquire);

    // A new pair, or a BEFORE that claimed the slot anew, starts a new stream:
    // the readings restart and the block realigns to BEFORE's newest sample.
    bool moved = false;

    if (pairIndex != lastPairIndex || generation != lastGeneration)
    {
        // After preparation lastPairIndex is -1 and resetAllReadings has just run, so only a
        // genuine change of pair or generation asks for a reset.
        if (lastPairIndex >= 0)
            resetAllRequest.store (true);

        lastPairIndex = pairIndex;
        lastGeneration = generation;
        moved = true;
    }

    bool fresh = false;

    // Fresh means BEFORE has written since the last block, and reading restarts at its newest
    // sample. Otherwise readPos advances as if BEFORE had kept writing, and stallSamples grows;
    // 24000 stalled samples at 48 kHz reach the 0.5 s limit in evaluateLinkState.
    if (moved || snapshot != lastWritePos)
    {
        stallSamples = 0;
        lastWritePos = snapshot;
        readPos = snapshot;
        fresh = true;
    }
    else
    {
        stallSamples += numSamples;
        readPos += numSamples;
    }

    const auto state = evaluateLinkState (slot);
    linkState.store (state, std::memory_order_relaxed);
    // Only a block that brings new BEFORE audio on a linked slot is metered and compensated.
    const bool freshAndLinked = fresh && state == LinkState::linked;

    chooseDelayAndPolarity();
    const auto rule = decideOutputRule();

    // The scratch buffers hold maxBlock samples. A block of 1000 samples with maxBlock 512
    // therefore runs as 512 and then 488.
    for (int offset = 0; offset < numSamples; offset += maxBlock)
    {
        const int length = std::min (numSamples - offset, maxBlock);
        processSubBlock (buffer, slot, snapshot, offset, length, numSamples, freshAndLinked, rule);
    }
}

void RuvoAudioProcessor::readBlockParameters() noexcept
{
    static constexpr int32_t windowLengths[] { 3, 10, 30 };

    pairIndex = kv::Registry::slotIndexOf (pairParam->load (std::memory_order_relaxed));
    listenMode = truncatedParameter (listenParam->load (std::memory_order_relaxed), 0, 2);
    measureMode = truncatedParameter (modeParam->load (std::memory_order_relaxed), 0, 1);

    // Window choices 0, 1 and 2 map to 3, 10 and 30 s, and both sides always use the same length.
    const auto seconds = windowLengths[truncatedParameter (windowParam->load (std::memory_order_relaxed), 0, 2)];
    windowedBefore.windowSeconds = seconds;
    windowedAfter.windowSeconds = seconds;

    frozen.store (freezeParam->load (std::memory_order_relaxed) > 0.5f, std::memory_order_relaxed);
    trimDb.store (static_cast<double> (trimParam->load (std::memory_order_relaxed)), std::memory_order_relaxed);
}

void RuvoAudioProcessor::applyManualDelay() noexcept
{
    // Returns when the raw value is 0.5 or above, and also when it is NaN, which counts as
    // automatic.
    if (! (delayAutoParam->load (std::memory_order_relaxed) < 0.5f))
        return;

    const auto raw = static_cast<double> (delayMsParam->load (std::memory_order_relaxed));
    const auto ms = std::isfinite (raw) ? juce::jlimit (0.0, 1000.0, raw) : 0.0;
    // 12.5 ms at 48 kHz gives 600 samples. The manual delay always has normal polarity and counts
    // as stable.
    const auto d = static_cast<int32_t> (std::lround (ms * sampleRate.load (std::memory_order_relaxed) / 1000.0));

    delayCode.store (std::max (d, 0) * 2, std::memory_order_relaxed);
    delaySamples.store (d);
    polarityInverted.store (false);
    delayStable.store (true);
}

int32_t RuvoAudioProcessor::evaluateLinkState (const kv::Registry::Slot& slot) const noexcept
{
    const auto count = slot.count.load();

    if (! slot.allocated.load (std::memory_order_acquire) || count <= 0)
        return LinkState::noPair;

    // A count above one means more than one instance is using this slot.
    if (count > 1)
        return LinkState::duplicatePair;

    // Exact comparison: NaN never equals, so it counts as a mismatch too.
    if (! (slot.sampleRate.load() == engineRate))
        return LinkState::sampleRateMismatch;

    if (stallSamples >= static_cast<int64_t> (0.5 * engineRate))
        return LinkState::noSignalFromBefore;

    return LinkState::linked;
}

void RuvoAudioProcessor::chooseDelayAndPolarity() noexcept
{
    const auto code = delayCode.load (std::memory_order_relaxed);
    // The delay is code / 2, capped at one second of samples, and the low bit gives the polarity:
    // 883 gives 441 samples, inverted.
    auto wanted = std::min (code / 2, static_cast<int32_t> (engineRate));

    if (code < -1)
        wanted = 0;

    const float gain = (code & 1) != 0 ? -1.0f : 1.0f;

    // After preparation currentDelay is -1, so the first block takes the wanted values directly.
    if (currentDelay < 0)
    {
        currentDelay = wanted;
        currentPolarity = gain;
    }
    else if (delayFade < 1.0f)
    {
        // A crossfade is running: a newer value waits for the first block after it.
    }
    else if (wanted != currentDelay || gain != currentPolarity)
    {
        previousDelay = currentDelay;
        previousPolarity = currentPolarity;
        currentDelay = wanted;
        currentPolarity = gain;
        // A fade value of 0 starts a crossfade from the previous delay and polarity;
        // processSubBlock advances it by fadeStep on each sample.
        delayFade = 0.0f;
    }
}

RuvoAudioProcessor::OutputRule RuvoAudioProcessor::decideOutputRule() noexcept
{
    // Offline, listening always snaps to the processed signal without a fade.
    if (isNonRealtime())
    {
        // An offline render delivers the processed signal, with the compensation
        // only when the user asked for it; without it the buffer is left untouched.
        listenWeights[0] = 1.0f;
        listenWeights[1] = listenWeights[2] = 0.0f;
        return { renderCompensated.load (std::memory_order_relaxed), 0 };
    }

    // In real time, output is always written and follows the listening mode.
    return { true, listenMode };
}

//==============================================================================
void RuvoAudioProcessor::processSubBlock (juce::AudioBuffer<float>& buffer, const kv::Registry::Slot& slot,
                                          int64_t snapshot, int offset, int length, int blockLength,
                                          bool freshAndLinked, OutputRule rule) noexcept
{
    // readPos marks the end of the whole block, so earlier sub-blocks end earlier. For a block of
    // 1000 with maxBlock 512, the first ends at readPos - 488 and the second at readPos.
    const int64_t endPos = readPos - (blockLength - offset - length);
    int32_t validStart = 0, validEnd = 0;

    // BEFORE's audio is also read while "ORIGINAL" or "DELTA" is still audible,
    // so that it fades out with real samples rather than a held one.
    if (freshAndLinked || listenWeights[1] > 0.0f || listenWeights[2] > 0.0f)
    {
        // Reads the sub-block currentDelay samples earlier in BEFORE's stream. validStart and
        // validEnd mark which of the copied samples were read rather than zeroed.
        readFromPair (slot, snapshot, endPos - currentDelay, length,
                      alignedLeft.data(), alignedRight.data(), validStart, validEnd);

        if (delayFade < 1.0f)
        {
            int32_t unusedStart = 0, unusedEnd = 0;
            // The previous delay's validity is not used: the new read's range decides which
            // samples hold.
            readFromPair (slot, snapshot, endPos - previousDelay, length,
                          previousDelayLeft.data(), previousDelayRight.data(), unusedStart, unusedEnd);
        }
    }

    // The unshifted copy feeds the estimator only on fresh, linked blocks, and only when the whole
    // stretch is present.
    const bool undelayedValid = freshAndLinked && copyUndelayed (slot, endPos, length);

    const int numChannels = buffer.getNumChannels();
    const bool stereo = numChannels >= 2;
    float* channel0 = buffer.getWritePointer (0, offset);
    float* channel1 = stereo ? buffer.getWritePointer (1, offset) : nullptr;
    // The starting position for this sub-block's analysis samples; the new end is published after
    // the loop.
    const int64_t analysisStart = analysisWritePos.load (std::memory_order_relaxed);

    for (int k = 0; k < length; ++k)
    {
        StereoSample s;
        s.inL = channel0[k];
        // Mono input mirrors the left channel into the right.
        s.inR = stereo ? channel1[k] : s.inL;

        // Both analysis rings take a mono mix: BEFORE without delay and AFTER's own input. The lag
        // between them is what the estimator measures.
        if (undelayedValid)
            writeAnalysis (analysisStart + k,
                           (undelayedLeft[(size_t) k] + undelayedRight[(size_t) k]) * 0.5f,
                           stereo ? (s.inL + s.inR) * 0.5f : s.inL);

        if (stereo)
        {
            s.origL = alignedLeft[(size_t) k] * currentPolarity;
            s.origR = alignedRight[(size_t) k] * currentPolarity;
        }
        else
        {
            // A mono output compares against the average of BEFORE's two channels.
            s.origL = s.origR = (alignedLeft[(size_t) k] + alignedRight[(size_t) k]) * 0.5f * currentPolarity;
        }

        if (delayFade < 1.0f)
        {
            // f is tested before clamping. On the sample where it reaches 1 the new delay is used
            // alone, and the fade ends with delayFade at exactly 1.
            const float f = delayFade + fadeStep;
            delayFade = std::min (f, 1.0f);

            if (f < 1.0f)
            {
                float prevL, prevR;

                if (stereo)
                {
                    prevL = previousDelayLeft[(size_t) k] * previousPolarity;
                    prevR = previousDelayRight[(size_t) k] * previousPolarity;
                }
                else
                {
                    prevL = prevR = (previousDelayLeft[(size_t) k] + previousDelayRight[(size_t) k]) * 0.5f * previousPolarity;
                }

                // A linear blend: at f = 0.25 the result is three quarters previous delay and one
                // quarter new delay.
                s.origL = prevL + f * (s.origL - prevL);
                s.origR = prevR + f * (s.origR - prevR);
            }
        }

        // Samples outside the valid range repeat the last valid BEFORE sample rather than stepping
        // to zero. When nothing was read, validEnd is 0 and every sample holds.
        const bool valid = validStart <= k && k < validEnd;

        if (valid)
        {
            lastOrig[0] = s.origL;
            lastOrig[1] = s.origR;
        }
        else
        {
            s.origL = lastOrig[0];
            s.origR = lastOrig[1];
        }

        // Only valid samples of fresh, linked blocks reach the meters and the compensation.
        if (valid && freshAndLinked)
        {
            const auto gain = linkedStep (s);

            if (rule.apply)
                mixOutput (rule.target, gain, s, channel0 + k, stereo ? channel1 + k : nullptr);
        }
        else
        {
            // While BEFORE's audio is unusable the output returns to the processed signal.
            const auto gain = unlinkedStep();

            if (rule.apply)
                mixOutput (0, gain, s, channel0 + k, stereo ? channel1 + k : nullptr);
        }
    }

    // The release store publishes the position after the ring writes, so the estimator never
    // copies samples ahead of it.
    if (undelayedValid)
        analysisWritePos.store (analysisStart + length, std::memory_order_release);
}

bool RuvoAudioProcessor::copyUndelayed (const kv::Registry::Slot& slot, int64_t endPos, int length) noexcept
{
    // The analysis wants the whole stretch or nothing: a partial copy would put
    // zeros into the correlation as if they were audio.
    int32_t validStart = 0, validEnd = 0;
    // Reads with no delay, ending at endPos, so the estimator sees the two streams as they arrive
    // and measures their offset itself.
    readFromPair (slot, slot.writePos.load (std::memory_order_acquire), endPos, length,
                  undelayedLeft.data(), undelayedRight.data(), validStart, validEnd);
    // True only when every one of the length samples was read from the ring.
    return validStart == 0 && validEnd == length;
}

void RuvoAudioProcessor::writeAnalysis (int64_t position, float before, float after) noexcept
{
    // The estimator thread copies these rings concurrently; relaxed atomic access
    // keeps that well-defined and it discards any stretch written meanwhile.
    const auto index = static_cast<size_t> (position) & (analysisBefore.size() - 1);
    // The mask works because the ring size is a power of two; position 262150 in a ring of 262144
    // lands at index 6.
    std::atomic_ref<float> (analysisBefore[index]).store (before, std::memory_order_relaxed);
    std::atomic_ref<float> (analysisAfter[index]).store (after, std::memory_order_relaxed);
}

//==============================================================================
double RuvoAudioProcessor::linkedStep (const StereoSample& s) noexcept
{
    // Requests are taken on each linked sample, so one raised while unlinked waits until BEFORE's
    // audio returns.
    consumeRequests();

    feedMeters (s, measuring.load (std::memory_order_relaxed));

    // The target is updated when the counter is 0, which happens once every 32 samples.
    if (gainCounter == 0)
        updateCompensation();

    const auto gain = nextGain();

    // With a 4800-sample interval at 48 kHz the editor sees new readings every 100 ms of linked
    // audio.
    if (++publishCounter >= publishInterval)
    {
        publishCounter = 0;
        publishReadings();
    }

    return gain;
}

double RuvoAudioProcessor::unlinkedStep() noexcept
{
    // From here on, an applied fixed value glides into the gain rather than jumping.
    gainStarted = true;

    // While unlinked, the gain glides back toward 0 dB at the same 32-sample rate.
    if (gainCounter == 0)
        decayCompensation();

    return nextGain();
}

void RuvoAudioProcessor::consumeRequests() noexcept
{
    // A plain read first keeps the common case cheap; the exchange makes sure a
    // request raised meanwhile is handled exactly once.
    const auto take = [] (std::atomic<bool>& flag)
    {
        return flag.load (std::memory_order_relaxed) && flag.exchange (false);
    };

    if (take (resetAllRequest))
        resetAllReadings();

    if (take (resetMeasureRequest))
    {
        measureBefore.reset();
        measureAfter.reset();
        measurePeak[0] = measurePeak[1] = 0.0;
    }

    if (take (applyFixedRequest))
    {
        // A held value that is not a number would stay in the gain for good.
        if (const auto fixed = fixedDb.load(); std::isfinite (fixed))
        {
            compDb = fixed;

            // Only before any sample since preparation has taken a step does the held value become
            // the gain at once; after that the smoothing glides to it.
            if (! gainStarted)
            {
                currentDb = fixed + trimDb.load (std::memory_order_relaxed);
                gainFrom = gainTo = std::pow (10.0, currentDb / 20.0);
                gainCounter = 0;
            }
        }
    }

    gainStarted = true;

    if (take (stopMeasureRequest))
    {
        const auto ib = measureBefore.integrated;
        const auto ia = measureAfter.integrated;

        // Stopping a measurement holds the integrated difference, clamped to ±24 dB: BEFORE at -14
        // and AFTER at -20 gives +6 dB on AFTER's input.
        if (hasValue (ib) && hasValue (ia) && std::isfinite (ib - ia))
            compDb = juce::jlimit (-kMaxCompensationDb, kMaxCompensationDb, ib - ia);
    }
}

void RuvoAudioProcessor::resetAllReadings() noexcept
{
    for (auto* m : { &continuousBefore, &continuousAfter, &measureBefore, &measureAfter })
        m->reset();

    windowedBefore.reset();
    windowedAfter.reset();

    for (auto* d : { &peakBeforeLeft, &peakBeforeRight, &peakAfterLeft, &peakAfterRight })
        d->reset();

    maxPeak[0] = maxPeak[1] = 0.0;
    measurePeak[0] = measurePeak[1] = 0.0;
    publishCounter = 0;

    historyCount.store (0);
    // NaN means there is no difference yet.
    differenceDb.store (std::numeric_limits<double>::quiet_NaN(), std::memory_order_relaxed);
    beforeReadings.clear();
    afterReadings.clear();
}

void RuvoAudioProcessor::feedMeters (const StereoSample& s, bool measuringNow) noexcept
{
    // The before side is BEFORE's aligned signal; the after side is this instance's input ahead of
    // any gain.
    const auto origL = meterSample (s.origL), origR = meterSample (s.origR);
    const auto inL = meterSample (s.inL), inR = meterSample (s.inR);

    continuousBefore.process (origL, origR);
    continuousAfter.process (inL, inR);

    // Only BEFORE's flag is checked, because both windows are fed the same number of samples.
    const bool blockDone = windowedBefore.process (static_cast<float> (origL), static_cast<float> (origR));
    windowedAfter.process (static_cast<float> (inL), static_cast<float> (inR));

    if (blockDone)
    {
        // Joint gating: both sides are judged on the same stretches of material.
        const auto gate = windowedBefore.gateEnergy();
        // Both sides use BEFORE's gate energy, as the existing comment on joint gating requires.
        windowedBefore.result = windowedBefore.gatedLoudness (&windowedBefore, &windowedAfter, gate);
        windowedAfter.result = windowedAfter.gatedLoudness (&windowedBefore, &windowedAfter, gate);
    }

    if (measuringNow)
    {
        measureBefore.process (origL, origR);
        measureAfter.process (inL, inR);
    }

    const auto bl = peakBeforeLeft.process (origL);
    const auto br = peakBeforeRight.process (origR);
    const auto al = peakAfterLeft.process (inL);
    const auto ar = peakAfterRight.process (inR);

    // maxPeak[0] holds BEFORE's larger channel peak and maxPeak[1] holds AFTER's.
    maxPeak[0] = std::max (std::max (br, bl), maxPeak[0]);
    maxPeak[1] = std::max (std::max (ar, al), maxPeak[1]);

    if (measuringNow)
    {
        measurePeak[0] = std::max (std::max (br, bl), measurePeak[0]);
        measurePeak[1] = std::max (std::max (ar, al), measurePeak[1]);
    }
}

void RuvoAudioProcessor::updateCompensation() noexcept
{
    const auto takeDifference = [this] (double diff)
    {
        if (! std::isfinite (diff))
            return;

        compDb = juce::jlimit (-kMaxCompensationDb, kMaxCompensationDb, diff);
        differenceDb.store (diff, std::memory_order_relaxed);
    };

    // While frozen, compDb stays put and is shown as the difference.
    if (frozen.load (std::memory_order_relaxed))
    {
        differenceDb.store (compDb, std::memory_order_relaxed);
    }
    else if (measureMode == 0)
    {
        const auto wb = windowedBefore.result;
        const auto wa = windowedAfter.result;

        // Only while the newest 100 ms of both signals is above the absolute gate:
        // the compensation holds through silence and pauses.
        if (hasValue (wb) && hasValue (wa)
            && windowedBefore.lastBlockEnergy() >= windowedBefore.absGate
            && windowedAfter.lastBlockEnergy() >= windowedAfter.absGate)
            takeDifference (wb - wa);
    }
    else
    {
        // In measure mode the running integrated difference drives the compensation.
        const auto ib = measureBefore.integrated;
        const auto ia = measureAfter.integrated;

        if (hasValue (ib) && hasValue (ia))
            takeDifference (ib - ia);
    }

    compensationDb.store (compDb, std::memory_order_relaxed);

    // The trim is added after the clamp, so the target can reach 24 + 12 = 36 dB.
    smoothGainTowards (compDb + trimDb.load (std::memory_order_relaxed));
}

void RuvoAudioProcessor::decayCompensation() noexcept
{
    smoothGainTowards (0.0);
}

void RuvoAudioProcessor::smoothGainTowards (double targetDb) noexcept
{
    // One step of the 0.4 s smoothing per 32 samples; the linear ramp of
    // nextGain() runs from the previous step's gain to this one's.
    auto cur = (currentDb - targetDb) * smoothingCoef + targetDb;

    // Snapping to within 0.0001 dB lets the decay reach its target exactly, so nextGain can return
    // a constant gain. From 0 toward 6 dB at 48 kHz, the first step moves about 0.01 dB.
    if (std::abs (cur - targetDb) < kSnapDb)
        cur = targetDb;

    currentDb = cur;
    gainFrom = gainTo;
    gainTo = std::pow (10.0, cur / 20.0);
    monitorDb.store (cur, std::memory_order_relaxed);
}

double RuvoAudioProcessor::nextGain() noexcept
{
    // c runs from 1 to 32. At c = 32 the ramp reaches gainTo exactly, and the next call starts
    // from a counter of 0, which triggers the next update.
    gainCounter = (gainCounter + 1) % kGainUpdateInterval;
    const int c = gainCounter == 0 ? kGainUpdateInterval : gainCounter;

    if (gainFrom == gainTo)
        return gainTo;

    return gainFrom + (c * (gainTo - gainFrom)) * 0.03125;
}

void RuvoAudioProcessor::publishReadings() noexcept
{
    const auto publishSide = [] (MeterReadings& out, const LoudnessMeter& continuous,
                                 const LoudnessMeter& measure, double peak, double measuredPeak)
    {
        const auto truePeak = peakToDb (peak);

        out.momentary.store (continuous.momentary, std::memory_order_relaxed);
        out.shortTerm.store (continuous.shortTerm, std::memory_order_relaxed);
        out.integrated.store (continuous.integrated, std::memory_order_relaxed);
        out.maxTruePeak.store (truePeak, std::memory_order_relaxed);
        // Peak-to-loudness ratio: true peak minus integrated loudness, or 0 when either is
        // missing.
        out.plr.store (hasValue (truePeak) && hasValue (continuous.integrated) ? truePeak - continuous.integrated : 0.0,
                       std::memory_order_relaxed);
        out.measuredIntegrated.store (measure.integrated, std::memory_order_relaxed);
        out.measuredTruePeak.store (peakToDb (measuredPeak), std::memory_order_relaxed);
    };

    publishSide (beforeReadings, continuousBefore, measureBefore, maxPeak[0], measurePeak[0]);
    publishSide (afterReadings, continuousAfter, measureAfter, maxPeak[1], measurePeak[1]);

    // The editor copies the points while this thread writes them (see
    // HistoryPoint); the count is advanced (release) after the point.
    const auto h = historyCount.load (std::memory_order_relaxed);
    const HistoryPoint point { static_cast<float> (continuousBefore.shortTerm),
                               static_cast<float> (continuousAfter.shortTerm),
                               static_cast<float> (currentDb) };
    // 600 points at one per 100 ms cover the last 60 s; the index wraps with the count.
    point.storeInto (history[h % 600]);
    historyCount.store (h + 1, std::memory_order_release);
}

void RuvoAudioProcessor::mixOutput (int target, double gain, const StereoSample& s, float* outL, float* outR) noexcept
{
    auto& w = listenWeights;

    // The target's weight rises by fadeStep while the others fall, then all are renormalised to
    // sum to 1. Switching from 0 to 1 at 48 kHz first gives 959/960 and 1/960.
    if (w[target] < 1.0f)
    {
        for (int i = 0; i < 3; ++i)
            w[i] = i == target ? std::min (w[i] + fadeStep, 1.0f) : std::max (w[i] - fadeStep, 0.0f);

        const float sum = w[0] + w[1] + w[2];

        for (auto& weight : w)
            weight /= sum;
    }

    const auto g32 = static_cast<float> (gain);

    const auto mixOne = [&] (float in, float orig)
    {
        const float processed = in * g32;

        // Once the target holds full weight, the plain signal is used; the delta is processed
        // minus BEFORE.
        if (w[target] == 1.0f)
            return target == 0 ? processed : (target == 1 ? orig : processed - orig);

        return w[0] * processed + w[1] * orig + w[2] * (processed - orig);
    };

    *outL = mixOne (s.inL, s.origL);

    if (outR != nullptr)
        *outR = mixOne (s.inR, s.origR);
}
