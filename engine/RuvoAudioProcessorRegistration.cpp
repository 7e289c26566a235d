/*
 * Keeps this processor registered in a shared registry slot and reads audio back from a slot's
 * left and right rings. updateRegistration, under registrationLock, releases the held slot when
 * forced, no longer wanted or the pair index changed, then claims the slot for the current index
 * and publishes it through publishedPairIndex. readFromPair copies a requested window of samples
 * and zeroes every part it cannot read.
 */
#include "RuvoAudioProcessor.h"

#include <algorithm>

//==============================================================================
void RuvoAudioProcessor::updateRegistration (bool force)
{
    const juce::ScopedLock sl (registrationLock);

    // Only an instance that is prepared and whose role parameter is below 0.5 holds a slot.
    const bool want = prepared.load() && roleParam->load() < 0.5f;
    const int index = kv::Registry::slotIndexOf (pairParam->load());

    if (registered && (force || ! want || index != registeredIndex))
    {
        publishedPairIndex.store (-1);

        auto& slot = registry->slots[(size_t) kv::Registry::clampIndex (registeredIndex)];
        auto current = slot.count.load();

        // Lowers the count by one but never below zero, while other instances may change it at the
        // same time.
        while (current > 0 && ! slot.count.compare_exchange_weak (current, current - 1))
        {}

        registered = false;
    }

    if (want && ! registered)
    {
        const auto claimed = kv::Registry::clampIndex (index);
        auto& slot = registry->slots[(size_t) claimed];

        // Another instance may be claiming this slot for the first time right now.
        kv::Registry::allocateRings (slot);

        slot.sampleRate.store (sampleRate.load());
        slot.writePos.store (0);
        slot.count.fetch_add (1);
        slot.generation.fetch_add (1);

        registeredIndex = claimed;
        registered = true;
        publishedPairIndex.store (claimed);
    }
}

void RuvoAudioProcessor::readFromPair (const kv::Registry::Slot& slot, int64_t writePos, int64_t endPos, int32_t count,
                                       float* outLeft, float* outRight, int32_t& validStart, int32_t& validEnd) noexcept
{
    const int64_t start = endPos - count;

    // Samples before max(writePos, kRingSize) - kRingSize are already overwritten. For example,
    // writePos 100, endPos 110 and count 20 give start 90 and validEnd 10. validStart is 0
    // whenever kRingSize is at least 100, so samples 10 to 19 are zeroed.
    const int64_t tooOld = std::max (writePos, (int64_t) kv::kRingSize) - kv::kRingSize - start;
    validStart = tooOld < 0 ? 0 : (int32_t) std::min (tooOld, (int64_t) count);

    const int64_t available = writePos - start;
    validEnd = available < 0 ? 0 : (int32_t) std::min (available, (int64_t) count);

    const auto fail = [&]
    {
        validStart = 0;
        validEnd = 0;
    };

    const int32_t n = validEnd - validStart;

    if (n <= 0 || n > kv::kRingSize || ! slot.allocated.load (std::memory_order_acquire))
    {
        fail();
    }
    else
    {
        const int64_t a = start + validStart;
        const int64_t b = start + validEnd;
        const int64_t w = slot.writePos.load (std::memory_order_acquire);

        if (a < 0 || w < b || a < w - kv::kRingSize)
        {
            fail();
        }
        else
        {
            kv::Registry::copyFromRing (slot.left, a, n, outLeft + validStart);
            kv::Registry::copyFromRing (slot.right, a, n, outRight + validStart);

            // writePos is read again after the copy. If the writer has not reached b or has lapped
            // a, the copy may be mixed, so the whole window is dropped.
            const int64_t w2 = slot.writePos.load (std::memory_order_acquire);

            if (w2 < b || a < w2 - kv::kRingSize)
            {
                fail();
            }
            else if (validStart >= 1)
            {
                std::fill (outLeft, outLeft + validStart, 0.0f);
                std::fill (outRight, outRight + validStart, 0.0f);
            }
        }
    }

    // Runs after every path. After fail() it zeroes the whole buffer.
    if (validEnd < count)
    {
        std::fill (outLeft + validEnd, outLeft + count, 0.0f);
        std::fill (outRight + validEnd, outRight + count, 0.0f);
    }
}
