/*
 * Prepares an instance for a sample rate and block size. It stops the estimator thread, rescales
 * any delay already in use to the new rate, sizes the per-block buffers and the analysis rings,
 * and prepares every meter and detector. It then resets the AFTER alignment and readings but keeps
 * the held compensation and the applied gain. Only after all this does it mark the instance
 * prepared, refresh its registration and restart the estimator, so the thread never works on
 * half-sized buffers.
 */
#include "RuvoAudioProcessor.h"

#include <algorithm>
#include <cmath>

//==============================================================================
void RuvoAudioProcessor::prepareToPlay (double newSampleRate, int maximumExpectedSamplesPerBlock)
{
    delayThread.stopThread (4000);

    // A non-finite or non-positive rate falls back to kDefaultSampleRate, so every division by the
    // rate below stays finite.
    const double rate = (std::isfinite (newSampleRate) && newSampleRate > 0.0) ? newSampleRate : kDefaultSampleRate;

    // A delay found at another rate keeps its duration and its polarity.
    if (const auto previousRate = sampleRate.load(); rate != previousRate)
    {
        // Keeps the delay's duration: 480 samples at 48 kHz becomes lround(480 × 44100 / 48000) =
        // 441 at 44.1 kHz.
        const auto d = static_cast<int32_t> (std::lround (delaySamples.load() * rate / previousRate));
        // delayCode packs twice the delay plus 1 when inverted, so 441 samples inverted is stored
        // as 883; chooseDelayAndPolarity unpacks it.
        delayCode.store (2 * std::max (d, 0) + (polarityInverted.load() ? 1 : 0), std::memory_order_relaxed);
        delaySamples.exchange (d);
    }

    {
        const juce::ScopedLock sl (registrationLock);
        sampleRate.store (rate);
    }

    engineRate = rate;
    // A block size of 0, 1 or a negative value becomes 1, so every scratch buffer holds at least
    // one sample.
    maxBlock = maximumExpectedSamplesPerBlock < 2 ? 1 : maximumExpectedSamplesPerBlock;

    for (auto* v : { &alignedLeft, &alignedRight, &previousDelayLeft, &previousDelayRight, &undelayedLeft, &undelayedRight })
        v->assign (static_cast<size_t> (maxBlock), 0.0f);

    // The smallest power of two covering 4 s, such as 262144 at 48 kHz. writeAnalysis relies on
    // the power of two to wrap with a mask.
    size_t ringLength = 1;
    while (static_cast<double> (ringLength) < 4.0 * engineRate)
        ringLength <<= 1;

    analysisBefore.assign (ringLength, 0.0f);
    analysisAfter.assign (ringLength, 0.0f);
    analysisWritePos = 0;

    for (auto* m : { &continuousBefore, &continuousAfter, &measureBefore, &measureAfter })
        m->prepare (engineRate);

    windowedBefore.prepare (engineRate);
    windowedAfter.prepare (engineRate);

    for (auto* d : { &peakBeforeLeft, &peakBeforeRight, &peakAfterLeft, &peakAfterRight })
        d->prepare (engineRate);

    // Coefficient for one 32-sample step of a 0.4 s smoothing: at 48 kHz, exp(-32 / 19200) is
    // about 0.99833.
    smoothingCoef = std::exp (-32.0 / (0.4 * engineRate));
    {
        // Readings are published every 100 ms, which is 4800 samples at 48 kHz; any count below 2
        // becomes 1.
        const auto interval = std::lround (0.1 * engineRate);
        publishInterval = interval < 2 ? 1 : static_cast<int32_t> (interval);
    }

    // AFTER-side engine: readings and accumulations start afresh; the held
    // compensation and the applied gain carry on.
    resetAllReadings();
    // The ramp restarts at the gain already in use, so there is no jump: a currentDb of -6 gives
    // about 0.501 on both ends.
    gainFrom = gainTo = std::pow (10.0, currentDb / 20.0);
    gainCounter = 0;
    gainStarted = false;
    resetAllRequest.exchange (false);
    resetMeasureRequest.exchange (false);
    stopMeasureRequest.exchange (false);

    // The delay and listening crossfades last 20 ms, which is a step of 1/960 per sample at 48
    // kHz.
    fadeStep = static_cast<float> (1.0 / (0.02 * engineRate));
    lastOrig[0] = lastOrig[1] = 0.0f;
    listenWeights[0] = 1.0f;
    listenWeights[1] = listenWeights[2] = 0.0f;
    lastGeneration = 0;
    lastPairIndex = -1;
    lastWritePos = -1;
    stallSamples = 0;
    readPos = 0;
    // A delay of -1 lets the next chooseDelayAndPolarity adopt the wanted delay at once, with no
    // crossfade.
    currentDelay = -1;
    previousDelay = 0;
    delayFade = 1.0f;
    currentPolarity = previousPolarity = 1.0f;
    linkState.exchange (LinkState::noPair);

    delayAnalysis.prepare (rate);

    beforeMeter.prepare (rate);
    beforeShortTerm.exchange (-100.0f);
    beforeTruePeakDb.exchange (-100.0f);
    beforeMaxPeak = 0.0;
    beforePeakLeft.prepare (rate);
    beforePeakRight.prepare (rate);

    // The delay found so far stays in use until the estimator replaces it.
    forgetDelayEstimates (static_cast<int32_t> (pairParam->load()));
    // Three seconds of working copy for each side, sized at this rate.
    scratchBefore.assign (static_cast<size_t> (3.0 * rate), 0.0f);
    scratchAfter.assign (static_cast<size_t> (3.0 * rate), 0.0f);

    // Set before the registration call so that the call sees a prepared instance.
    prepared.exchange (true);
    updateRegistration (true);
    setLatencySamples (0);
    delayThread.startThread();
}

void RuvoAudioProcessor::forgetDelayEstimates (int32_t pair) noexcept
{
    lastEstimatorPair = pair;
    acceptedDelay = -1;
    delayEstimates[0] = delayEstimates[1] = delayEstimates[2] = -1;
    polarityMemory[0] = polarityMemory[1] = false;
    orderCount = 0;
    orderWarning.exchange (false);
    delayStable.exchange (false);
}
