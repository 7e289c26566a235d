// Instances claiming and leaving registry slots from threads of their own (as a
// host that sets up several instances at once does), while a linked pair plays
// through the registry and another AFTER follows the contested slot. The first
// claim of a never-used slot by several instances at the same moment must size
// its rings exactly once. tests/tsan/run-tsan.sh runs this under ThreadSanitizer.

#include "HostThreads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <memory>
#include <thread>
#include <vector>

namespace
{
    using namespace ruvo::test;

    constexpr double kRate = 8000.0;
    constexpr int kBlock = 64;
    constexpr int kClaimers = 3;

    void play (RuvoAudioProcessor& p, juce::AudioBuffer<float>& block, int count)
    {
        juce::MidiBuffer midi;

        for (int i = 0; i < count; ++i)
            p.processBlock (block, midi);
    }

    juce::AudioBuffer<float> noiseBlock (int seed)
    {
        juce::AudioBuffer<float> block (2, kBlock);
        juce::Random random (seed);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < kBlock; ++i)
                block.setSample (ch, i, random.nextFloat() * 0.5f - 0.25f);

        return block;
    }
}

TEST (RegistryRaces, InstancesClaimAndLeaveSlotsFromTheirOwnThreadsWhileAPairPlays)
{
    // Slot 0: a BEFORE writes and its AFTER reads, on the host's audio thread.
    ChainPair rig (1, 16, false, kRate, kBlock);
    auto& registry = *rig.before->registry;

    // Every other slot has never been claimed: no processor of another test lives.
    for (int s = 1; s < kv::kNumPairs; ++s)
        ASSERT_FALSE (registry.slots[(size_t) s].allocated.load()) << "slot " << s << ": the registry is not fresh";

    // Instances prepared as AFTERs hold no slot until they turn BEFORE.
    std::vector<std::unique_ptr<RuvoAudioProcessor>> claimers;

    for (int i = 0; i < kClaimers; ++i)
    {
        claimers.push_back (std::make_unique<RuvoAudioProcessor>());
        claimers.back()->prepareToPlay (kRate, kBlock);
    }

    // An AFTER that follows the contested slot, on an audio thread of its own.
    RuvoAudioProcessor watcher;
    watcher.prepareToPlay (kRate, kBlock);

    std::atomic<bool> stop { false };

    std::thread pairAudio ([&]
    {
        while (! stop.load())
            rig.processBlock();
    });

    std::thread watcherAudio ([&]
    {
        auto block = noiseBlock (99);
        juce::MidiBuffer midi;

        while (! stop.load())
        {
            auto copy = block;
            watcher.processBlock (copy, midi);
        }
    });

    // Round r contests slot (r + 1) mod 8: slots 1..7 while never used, then
    // slot 0 that the pair uses. Claimers other than the first then move (leave
    // and claim in one update) to a slot already in use, and all leave.
    const auto contested = [] (int round) { return (round + 1) % kv::kNumPairs; };
    const auto movedTo = [] (int slot, int claimer) { return std::max (slot - claimer, 0); };
    constexpr int rounds = kv::kNumPairs;

    std::barrier sync (kClaimers + 1);
    std::vector<std::thread> threads;

    for (int i = 0; i < kClaimers; ++i)
    {
        threads.emplace_back ([&, i]
        {
            auto& p = *claimers[(size_t) i];
            auto block = noiseBlock (i);

            for (int round = 0; round < rounds; ++round)
            {
                const int slot = contested (round);

                // The host's automation, from this thread: the async updates
                // it queues claim on the message thread, racing this one.
                setParameter (p, kPairId, (float) (slot + 1));
                setParameter (p, kRoleId, 0.0f);

                sync.arrive_and_wait();                 // all claim at once
                p.updateRegistration (false);
                play (p, block, 8);
                sync.arrive_and_wait();                 // the claim is checked
                sync.arrive_and_wait();

                if (i > 0)
                {
                    setParameter (p, kPairId, (float) (movedTo (slot, i) + 1));
                    p.updateRegistration (false);
                }

                play (p, block, 16);
                setParameter (p, kRoleId, 1.0f);
                p.updateRegistration (false);
                sync.arrive_and_wait();                 // the leave is checked
            }
        });
    }

    for (int round = 0; round < rounds; ++round)
    {
        const int s = contested (round);
        auto& slot = registry.slots[(size_t) s];
        setParameter (watcher, kPairId, (float) (s + 1));

        sync.arrive_and_wait();
        pumpMessages (5);
        sync.arrive_and_wait();

        EXPECT_TRUE (slot.allocated.load()) << "slot " << s;
        EXPECT_EQ (slot.left.size(), (size_t) kv::kRingSize) << "slot " << s;
        EXPECT_EQ (slot.right.size(), (size_t) kv::kRingSize) << "slot " << s;
        EXPECT_EQ (slot.count.load(), kClaimers + (s == 0 ? 1 : 0)) << "slot " << s;

        if (s != 0)
        {
            EXPECT_EQ (slot.generation.load(), kClaimers) << "slot " << s;
        }

        for (const auto& p : claimers)
            EXPECT_EQ (p->publishedPairIndex.load(), s) << "slot " << s;

        sync.arrive_and_wait();
        pumpMessages (5);
        sync.arrive_and_wait();

        for (int t = 0; t < kv::kNumPairs; ++t)
            EXPECT_EQ (registry.slots[(size_t) t].count.load(), t == 0 ? 1 : 0) << "round " << round << ", slot " << t;

        for (const auto& p : claimers)
            EXPECT_EQ (p->publishedPairIndex.load(), -1) << "round " << round;
    }

    for (auto& t : threads)
        t.join();

    // The async updates still queued find nothing left to change.
    pumpMessages (20);

    stop.store (true);
    pairAudio.join();
    watcherAudio.join();

    for (int t = 0; t < kv::kNumPairs; ++t)
        EXPECT_EQ (registry.slots[(size_t) t].count.load(), t == 0 ? 1 : 0) << "slot " << t;
}
