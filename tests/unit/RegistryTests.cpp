// The pair registry: one per process, slots claimed by prepared BEFOREs, and the
// validated lock-free read of a run of samples.

#include "RuvoAudioProcessor.h"

#include "MessagePump.h"
#include "PageTrap.h"

#include <gtest/gtest.h>

namespace
{
    using ruvo::test::pumpMessages;

    void setRaw (RuvoAudioProcessor& p, const juce::String& id, float value)
    {
        auto* param = p.apvts.getParameter (id);
        param->setValueNotifyingHost (param->convertTo0to1 (value));
        pumpMessages();
    }

    std::unique_ptr<RuvoAudioProcessor> makeBefore (int pair, double rate = 48000.0)
    {
        auto p = std::make_unique<RuvoAudioProcessor>();
        setRaw (*p, kRoleId, 0.0f);
        setRaw (*p, kPairId, (float) pair);
        p->prepareToPlay (rate, 512);
        return p;
    }

    /** A registry slot filled with a ramp: the sample at absolute position p is p. */
    struct FilledSlot
    {
        explicit FilledSlot (int64_t written)
        {
            slot.left.assign (kv::kRingSize, 0.0f);
            slot.right.assign (kv::kRingSize, 0.0f);
            for (int64_t p = std::max<int64_t> (0, written - kv::kRingSize); p < written; ++p)
            {
                slot.left[(size_t) (p & kv::kRingMask)] = (float) p;
                slot.right[(size_t) (p & kv::kRingMask)] = -(float) p;
            }
            slot.allocated = true;
            slot.writePos = written;
        }

        kv::Registry::Slot slot;
    };
}

TEST (Registry, OneRegistryPerProcessWhileAnyProcessorLives)
{
    auto a = std::make_unique<RuvoAudioProcessor>();
    auto b = std::make_unique<RuvoAudioProcessor>();
    EXPECT_EQ (a->registry.get(), b->registry.get());

    std::weak_ptr<kv::Registry> watch = a->registry;
    a.reset();
    EXPECT_FALSE (watch.expired());
    b.reset();
    EXPECT_TRUE (watch.expired());

    RuvoAudioProcessor fresh;
    for (const auto& slot : fresh.registry->slots)
    {
        EXPECT_FALSE (slot.allocated.load());
        EXPECT_EQ (slot.count.load(), 0);
        EXPECT_EQ (slot.generation.load(), 0);
    }
}

TEST (Registry, PairValuesMapToSlots)
{
    struct Case { float value; int slot; };
    const Case cases[] { { 1.0f, 0 }, { 2.0f, 1 }, { 8.0f, 7 }, { 0.4f, 0 }, { 0.0f, 0 }, { -3.0f, 0 },
                         { 1.9f, 0 }, { 8.5f, 7 }, { 100.0f, 7 }, { std::nanf (""), 0 } };

    for (const auto& c : cases)
        EXPECT_EQ (kv::Registry::slotIndexOf (c.value), c.slot) << c.value;
}

TEST (Registry, PreparedBeforeClaimsItsPairSlot)
{
    for (int pair = 1; pair <= 8; ++pair)
    {
        auto p = makeBefore (pair);
        const auto& slot = p->registry->slots[(size_t) pair - 1];
        EXPECT_EQ (p->publishedPairIndex.load(), pair - 1);
        EXPECT_EQ (slot.count.load(), 1);
        EXPECT_TRUE (slot.allocated.load());
        EXPECT_EQ (slot.sampleRate.load(), 48000.0);
    }
}

TEST (Registry, PreparingAgainReclaimsOnce)
{
    auto p = makeBefore (3);
    auto& slot = p->registry->slots[2];
    EXPECT_EQ (slot.generation.load(), 1);

    juce::AudioBuffer<float> b (2, 256);
    b.clear();
    juce::MidiBuffer midi;
    p->processBlock (b, midi);
    EXPECT_EQ (slot.writePos.load(), 256);

    p->prepareToPlay (44100.0, 512);
    EXPECT_EQ (slot.count.load(), 1);
    EXPECT_EQ (slot.generation.load(), 2);
    EXPECT_EQ (slot.writePos.load(), 0);
    EXPECT_EQ (slot.sampleRate.load(), 44100.0);
}

TEST (Registry, DuplicatesCountAndLeavingByRoleOrPairOrDestruction)
{
    auto a = makeBefore (3);
    auto b = makeBefore (3);
    auto& slot3 = a->registry->slots[2];
    EXPECT_EQ (slot3.count.load(), 2);

    setRaw (*b, kRoleId, 1.0f);          // becomes AFTER: leaves its slot
    EXPECT_EQ (slot3.count.load(), 1);
    EXPECT_EQ (b->publishedPairIndex.load(), -1);

    setRaw (*a, kPairId, 5.0f);          // moves
    EXPECT_EQ (slot3.count.load(), 0);
    EXPECT_EQ (a->registry->slots[4].count.load(), 1);
    EXPECT_EQ (a->publishedPairIndex.load(), 4);

    setRaw (*b, kRoleId, 0.0f);          // AFTER back to BEFORE claims again
    EXPECT_EQ (slot3.count.load(), 1);

    const auto generation = a->registry->slots[4].generation.load();
    a->updateRegistration (false);       // nothing to change: touches nothing
    EXPECT_EQ (a->registry->slots[4].generation.load(), generation);

    auto registry = a->registry;
    a.reset();
    EXPECT_EQ (registry->slots[4].count.load(), 0);
    b.reset();
    EXPECT_EQ (registry->slots[2].count.load(), 0);
}

TEST (Registry, BeforeWritesItsInputIntoBothRings)
{
    auto p = makeBefore (1);
    juce::AudioBuffer<float> b (2, 100);
    for (int i = 0; i < 100; ++i)
    {
        b.setSample (0, i, (float) i);
        b.setSample (1, i, (float) -i);
    }
    const juce::AudioBuffer<float> input (b);
    juce::MidiBuffer midi;
    p->processBlock (b, midi);

    const auto& slot = p->registry->slots[0];
    ASSERT_EQ (slot.writePos.load(), 100);
    for (int i = 0; i < 100; ++i)
    {
        EXPECT_EQ (slot.left[(size_t) i], (float) i);
        EXPECT_EQ (slot.right[(size_t) i], (float) -i);
        EXPECT_EQ (b.getSample (0, i), input.getSample (0, i));   // passes through
        EXPECT_EQ (b.getSample (1, i), input.getSample (1, i));
    }
}

TEST (Registry, ReadFromPairValidRanges)
{
    constexpr int64_t W = 600000;   // more than one ring written: the oldest readable is W - 524288
    const FilledSlot filled (W);
    const int64_t oldest = W - kv::kRingSize;

    struct Case { int64_t endPos; int32_t count; int32_t validStart, validEnd; };
    const Case cases[] {
        { W + 100, 200, 0, 100 },            // the newest 100 are not written yet
        { oldest + 10, 10, 0, 10 },          // exactly the oldest ten
        { oldest + 5, 10, 5, 10 },           // five already overwritten
        { oldest, 10, 0, 0 },                // all overwritten
        { W, 0, 0, 0 },                      // nothing wanted
        { W + 1000, 10, 0, 0 },              // all in the future
    };

    for (const auto& c : cases)
    {
        std::vector<float> left ((size_t) std::max (c.count, 1), 99.0f), right (left);
        int32_t vs = -1, ve = -1;
        RuvoAudioProcessor::readFromPair (filled.slot, W, c.endPos, c.count, left.data(), right.data(), vs, ve);

        EXPECT_EQ (vs, c.validStart) << c.endPos - W;
        EXPECT_EQ (ve, c.validEnd) << c.endPos - W;

        for (int32_t i = 0; i < c.count; ++i)
        {
            const auto position = c.endPos - c.count + i;
            const bool valid = i >= vs && i < ve;
            EXPECT_EQ (left[(size_t) i], valid ? (float) position : 0.0f) << i;
            EXPECT_EQ (right[(size_t) i], valid ? -(float) position : 0.0f) << i;
        }
    }
}

TEST (Registry, ReadFromPairFailsOnNeverClaimedOrRestartedSlot)
{
    std::vector<float> left (10, 1.0f), right (10, 1.0f);
    int32_t vs = -1, ve = -1;

    kv::Registry::Slot empty;
    RuvoAudioProcessor::readFromPair (empty, 100, 50, 10, left.data(), right.data(), vs, ve);
    EXPECT_EQ (vs, 0);
    EXPECT_EQ (ve, 0);
    for (auto v : left) EXPECT_EQ (v, 0.0f);

    // The caller's snapshot says 1000 were written, but the writer has since
    // re-claimed the slot and restarted at 0.
    FilledSlot restarted (1000);
    restarted.slot.writePos = 0;
    std::fill (left.begin(), left.end(), 1.0f);
    RuvoAudioProcessor::readFromPair (restarted.slot, 1000, 1000, 10, left.data(), right.data(), vs, ve);
    EXPECT_EQ (vs, 0);
    EXPECT_EQ (ve, 0);
    for (auto v : left) EXPECT_EQ (v, 0.0f);
}

TEST (Registry, ReadFromPairFailsWhenTheWriterOvertookTheSnapshot)
{
    // The caller took its snapshot of the position earlier; the writer has
    // moved on since. What the snapshot calls valid is only read when the ring
    // still holds all of it, and then it is read whole; otherwise nothing is.
    constexpr int64_t W = 2000000;
    const FilledSlot filled (W);
    constexpr int32_t count = 100;

    struct Case { const char* name; int64_t snapshot; bool read; };
    const Case cases[] {
        { "snapshotOneRingAndMoreBehind", W - kv::kRingSize - 1000, false },
        { "oldestSampleOneTooOld", W - kv::kRingSize + count - 1, false },
        { "oldestSampleStillHeld", W - kv::kRingSize + count, true },
        { "snapshotCurrent", W, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::vector<float> left ((size_t) count, 99.0f), right (left);
        int32_t vs = -1, ve = -1;
        RuvoAudioProcessor::readFromPair (filled.slot, c.snapshot, c.snapshot, count, left.data(), right.data(), vs, ve);

        EXPECT_EQ (vs, 0);
        EXPECT_EQ (ve, c.read ? count : 0);

        for (int32_t i = 0; i < count; ++i)
        {
            const auto position = c.snapshot - count + i;
            ASSERT_EQ (left[(size_t) i], c.read ? (float) position : 0.0f) << i;
            ASSERT_EQ (right[(size_t) i], c.read ? -(float) position : 0.0f) << i;
        }
    }
}

#if RUVO_HAS_PAGE_TRAP
TEST (Registry, ReadFromPairDiscardsACopyTheWriterOverranOrRestartedMeanwhile)
{
    // The caller's snapshot says W samples were written. The writer stands at
    // some position when the read starts and moves while the reader copies (the
    // trap moves it exactly then). The copy stands only when both looks at the
    // position show that the writer can have touched none of the copied samples.
    constexpr int64_t W = 600000;
    constexpr int32_t count = 4096;
    const int64_t endPos = W - 1000;
    const int64_t first = endPos - count;

    struct Case { const char* name; int64_t writerAtStart, writerMovesTo; bool kept; };
    const Case cases[] {
        { "movedOnABlock", W, W + 512, true },
        { "oldestCopiedSampleStillHeld", W, first + kv::kRingSize, true },
        { "oldestCopiedSampleOverwritten", W, first + kv::kRingSize + 1, false },
        { "lappedTheRing", W, W + kv::kRingSize, false },
        { "restarted", W, 0, false },
        { "restartedAndWroteAgainButNotEnough", W, endPos - 1, false },
        // Already moved away before the copy: the copy must not be trusted even
        // when the position at its end looks right again.
        { "restartedBeforeTheCopyThenCaughtUp", 100, endPos, false },
        { "overtookBeforeTheCopyThenRestartedAndCaughtUp", first + kv::kRingSize + 1, endPos, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        FilledSlot filled (W);
        auto& slot = filled.slot;
        slot.writePos = c.writerAtStart;
        std::vector<float> left ((size_t) count, 99.0f), right (left);
        int32_t vs = -1, ve = -1;

        {
            const auto* middle = &slot.left[(size_t) ((first + count / 2) & kv::kRingMask)];
            ruvotest::PageTrap trap (middle, slot.left.data(), slot.left.data() + slot.left.size(), slot.writePos, c.writerMovesTo);
            ASSERT_TRUE (trap.isArmed());
            RuvoAudioProcessor::readFromPair (slot, W, endPos, count, left.data(), right.data(), vs, ve);

            if (c.writerAtStart == W)
            {
                ASSERT_TRUE (trap.hasSprung());
            }
        }

        EXPECT_EQ (vs, 0);
        EXPECT_EQ (ve, c.kept ? count : 0);

        for (int32_t i = 0; i < count; ++i)
        {
            const auto position = first + i;
            ASSERT_EQ (left[(size_t) i], c.kept ? (float) position : 0.0f) << i;
            ASSERT_EQ (right[(size_t) i], c.kept ? -(float) position : 0.0f) << i;
        }
    }
}
#endif
