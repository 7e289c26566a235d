#include "RuvoAudioProcessor.h"

#include <algorithm>
#include <cmath>

namespace
{
    bool isAutoDelay (const RuvoAudioProcessor& p) noexcept
    {
        return p.delayAutoParam->load() > 0.5f;
    }

    void publish (RuvoAudioProcessor& p) noexcept
    {
        if (! isAutoDelay (p) || p.acceptedDelay < 0)
            return;

        const bool inverted = p.polarityMemory[0];
        p.delayCode.store (p.acceptedDelay * 2 + (inverted ? 1 : 0), std::memory_order_relaxed);
        p.delaySamples.exchange (p.acceptedDelay);
        p.polarityInverted.exchange (inverted);
    }

    void publishWarnings (RuvoAudioProcessor& p) noexcept
    {
        const auto* e = p.delayEstimates;
        const bool stable = e[0] >= 0 && e[1] >= 0 && e[2] >= 0
                             && std::abs (e[0] - e[1]) <= 1 && std::abs (e[1] - e[2]) <= 1;

        p.delayStable.exchange (stable);
        p.orderWarning.exchange (p.orderCount >= 2);
    }

    /** Takes this pass's estimate into the history and decides what is accepted. */
    void updateEstimates (RuvoAudioProcessor& p, int32_t estimate, bool inverted) noexcept
    {
        auto* e = p.delayEstimates;
        e[0] = e[1];
        e[1] = e[2];
        e[2] = estimate;

        auto& accepted = p.acceptedDelay;
        auto& polarity = p.polarityMemory[0];
        auto& flipSeen = p.polarityMemory[1];
        const bool agreeTwo = e[1] >= 0 && e[2] >= 0 && std::abs (e[1] - e[2]) <= 1;

        if (accepted < 0)
        {
            flipSeen = false;

            if (agreeTwo)
            {
                accepted = e[2];
                polarity = inverted;
                publish (p);
            }

            return;
        }

        const bool agreeThree = agreeTwo && e[0] >= 0 && std::abs (e[0] - e[1]) <= 1;

        if (agreeThree && std::abs (accepted - e[2]) >= 2)
        {
            // Three passes agree on a new delay: move to it.
            accepted = e[2];
            polarity = inverted;
            flipSeen = false;
        }
        else if (e[2] >= 0 && std::abs (accepted - e[2]) <= 1 && inverted != polarity)
        {
            // Same delay, other polarity: believe it on the second pass in a row.
            if (flipSeen)
            {
                polarity = inverted;
                flipSeen = false;
            }
            else
            {
                flipSeen = true;
            }
        }
        else
        {
            flipSeen = false;
        }

        publish (p);
    }
}

//==============================================================================
RuvoAudioProcessor::DelayThread::DelayThread (RuvoAudioProcessor& ownerIn)
    : juce::Thread ("RuvoDelay"), owner (ownerIn)
{
}

RuvoAudioProcessor::DelayThread::~DelayThread() = default;

void RuvoAudioProcessor::DelayThread::run()
{
    while (! threadShouldExit())
    {
        wait (2000);

        if (threadShouldExit())
            return;

        analyseOnce();
    }
}

void RuvoAudioProcessor::DelayThread::analyseOnce()
{
    auto& p = owner;

    // A new pair means another chain: forget everything learnt on the old one.
    const auto pair = static_cast<int32_t> (p.pairParam->load());

    if (pair != p.lastEstimatorPair)
    {
        p.forgetDelayEstimates (pair);

        if (! (p.roleParam->load() < 0.5f) && isAutoDelay (p))
        {
            p.delayCode.store (0, std::memory_order_relaxed);
            p.delaySamples.exchange (0);
            p.polarityInverted.exchange (false);
        }

        return;
    }

    if (p.roleParam->load() < 0.5f || ! isAutoDelay (p))
        return;

    const auto ringLength = static_cast<int64_t> (p.analysisBefore.size());
    const auto scratchLength = static_cast<int64_t> (p.scratchBefore.size());

    if (ringLength == 0 || scratchLength == 0
        || static_cast<int64_t> (p.analysisAfter.size()) != ringLength
        || static_cast<int64_t> (p.scratchAfter.size()) != scratchLength)
        return;

    // Copy the latest samples. The audio thread writes each sub-block's samples
    // before it advances analysisWritePos, and never more than maxBlock ahead of
    // it, so a copy that starts maxBlock away from being overwritten is sound
    // unless the position has moved that far by the end of the copy.
    const int64_t w1 = p.analysisWritePos.load (std::memory_order_acquire);
    const int64_t n = std::min ({ ringLength - p.maxBlock, w1, scratchLength });

    if (n <= 0)
        return;

    {
        const int64_t mask = ringLength - 1;
        auto* ringBefore = p.analysisBefore.data();
        auto* ringAfter = p.analysisAfter.data();
        auto* outBefore = p.scratchBefore.data();
        auto* outAfter = p.scratchAfter.data();

        for (int64_t k = 0; k < n; ++k)
        {
            const auto index = (w1 - n + k) & mask;
            outBefore[k] = std::atomic_ref<float> (ringBefore[index]).load (std::memory_order_relaxed);
            outAfter[k] = std::atomic_ref<float> (ringAfter[index]).load (std::memory_order_relaxed);
        }
    }

    // Keep the sample loads ahead of the second look at the position. (The
    // thread sanitizer does not model fences; every access here is atomic.)
   #if ! defined (__SANITIZE_THREAD__)
    std::atomic_thread_fence (std::memory_order_acquire);
   #endif
    const int64_t w2 = p.analysisWritePos.load (std::memory_order_acquire);

    if (w2 + p.maxBlock > w1 + ringLength - n)
        return;

    // At most one second of lag (and at least one second of overlap, which the
    // search sees to).
    using Outcome = DelayAnalysis::SearchResult::Outcome;
    const auto oneSecondOfLag = static_cast<int32_t> (p.sampleRate.load (std::memory_order_relaxed));
    const auto found = p.delayAnalysis.search (p.scratchBefore.data(), p.scratchAfter.data(), static_cast<int32_t> (n),
                                               oneSecondOfLag, p.acceptedDelay);

    if (found.outcome == Outcome::silent)
    {
        publish (p);
        publishWarnings (p);
        return;
    }

    if (found.outcome == Outcome::wrongOrder)
        ++p.orderCount;
    else
        p.orderCount = 0;

    if (found.outcome == Outcome::estimate)
        updateEstimates (p, found.lag, found.inverted);
    else
        updateEstimates (p, -1, false);

    publishWarnings (p);
}
