#pragma once

#include <atomic>

// One point of the 60 s history: both sides' short-term loudness and the
// compensation applied at that moment (trim included).
struct HistoryPoint
{
    float shortTermBefore = 0.0f;
    float shortTermAfter  = 0.0f;
    float monitorDb       = 0.0f;

    // The audio thread writes points into the processor's ring while the editor
    // copies them; once the ring is full, the oldest point the editor copies is
    // the one being overwritten. Both sides go through this pair, one relaxed
    // atomic access per field, so the copy is well-defined (it may mix two
    // neighbouring publications, which the display tolerates).

    /** Writes this point into a ring entry that another thread may be reading. */
    void storeInto (HistoryPoint& entry) const noexcept
    {
        std::atomic_ref<float> (entry.shortTermBefore).store (shortTermBefore, std::memory_order_relaxed);
        std::atomic_ref<float> (entry.shortTermAfter).store (shortTermAfter, std::memory_order_relaxed);
        std::atomic_ref<float> (entry.monitorDb).store (monitorDb, std::memory_order_relaxed);
    }

    /** Reads a ring entry that another thread may be writing. */
    static HistoryPoint loadFrom (const HistoryPoint& entry) noexcept
    {
        // atomic_ref needs a mutable object; the load does not write.
        auto& e = const_cast<HistoryPoint&> (entry);
        return { std::atomic_ref<float> (e.shortTermBefore).load (std::memory_order_relaxed),
                 std::atomic_ref<float> (e.shortTermAfter).load (std::memory_order_relaxed),
                 std::atomic_ref<float> (e.monitorDb).load (std::memory_order_relaxed) };
    }
};
