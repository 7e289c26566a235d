#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace juce
{
    class SpinLock;
}

namespace kv
{

inline constexpr int     kNumPairs = 8;
inline constexpr int     kRingSize = 524288;   // 2^19 samples per ring
inline constexpr int64_t kRingMask = kRingSize - 1;

/** The process-wide table through which BEFORE instances hand their audio to
    AFTER instances. One exists per process while at least one processor holds it.
*/
class Registry
{
public:
    /** One pair's channel: a BEFORE writes its input into the rings and advances
        writePos (release); readers load writePos (acquire) before they read. */
    struct Slot
    {
        std::vector<float> left, right;
        std::atomic<bool> allocated { false };
        std::atomic<int64_t> writePos { 0 };
        std::atomic<double> sampleRate { 0.0 };
        std::atomic<int32_t> count { 0 };
        std::atomic<int32_t> generation { 0 };
    };

    Registry() = default;
    ~Registry();

    Registry (const Registry&) = delete;
    Registry& operator= (const Registry&) = delete;

    /** Returns the process's registry, creating it when no processor holds one. */
    static std::shared_ptr<Registry> acquire();

    /** Gives a slot its two rings at its first claim. Instances claim on their own
        threads under their own locks, so two of them may claim the same never-used
        slot at once: the rings are sized under the process-wide lock, exactly once,
        and `allocated` is stored (release) only after both exist. An allocation
        failure propagates with the slot still unallocated and the lock released.
        Never called on the audio path. */
    static void allocateRings (Slot&);

    /** The process-wide lock of acquire() and allocateRings(). The audio path
        never enters it. */
    static juce::SpinLock& processLock() noexcept;

    /** Slot index of a raw "pair" value: 1..8 give 0..7, anything else is clamped. */
    static int slotIndexOf (float pairValue) noexcept;

    /** Clamps any index to a valid slot index. */
    static int clampIndex (int index) noexcept;

    /** Ring access. Readers may race the writer on samples that the writer is
        overwriting; relaxed atomic accesses keep that well-defined (and cost the
        same as plain loads and stores), and readFromPair discards such copies. */
    static void copyToRing (std::vector<float>& ring, int64_t position, int count, const float* source) noexcept
    {
        auto* data = ring.data();
        for (int i = 0; i < count; ++i)
            std::atomic_ref<float> (data[(position + i) & kRingMask]).store (source[i], std::memory_order_relaxed);
    }

    static void copyFromRing (const std::vector<float>& ring, int64_t position, int count, float* dest) noexcept
    {
        auto* data = const_cast<float*> (ring.data());
        for (int i = 0; i < count; ++i)
            dest[i] = std::atomic_ref<float> (data[(position + i) & kRingMask]).load (std::memory_order_relaxed);
    }

    std::array<Slot, kNumPairs> slots {};
};

} // namespace kv
