// Parameter changes from the host's threads while a linked pair plays and the
// message thread runs: automation applied inside process() on the audio thread
// (as the framework's VST3 client does), changes from another host thread (as an
// edit controller called off the message thread makes them), and on the message
// thread the async updates (registration, waking the estimator, ending a
// measurement), the parameter state's timer, an open editor with its slider
// attachments, clicks, state saves and loads. tests/tsan/run-tsan.sh runs this
// under ThreadSanitizer.

#include "HostThreads.h"
#include "RuvoAudioProcessorEditor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

namespace
{
    using namespace ruvo::test;

    constexpr double kRate = 8000.0;
    constexpr int kBlock = 64;
}

TEST (ParameterRaces, HostAutomationOnTheAudioAndAHostThreadWhileTheMessageThreadRuns)
{
    ChainPair rig (3, 16, false, kRate, kBlock);
    auto& before = *rig.before;
    auto& after = *rig.after;

    std::unique_ptr<juce::AudioProcessorEditor> editor (after.createEditorIfNeeded());
    auto& e = dynamic_cast<RuvoAudioProcessorEditor&> (*editor);

    std::atomic<bool> stop { false };
    std::atomic<int64_t> audioBlocks { 0 }, hostChanges { 0 };

    // The audio thread: the host's automation reaches the parameters at the start
    // of each block, then the pair processes it. Role, pair and mode changes
    // queue async updates from here.
    std::thread audio ([&]
    {
        juce::Random random (3);

        while (! stop.load())
        {
            switch (audioBlocks.load() % 8)
            {
                case 0:  automateInProcess (after, kTrimId, random.nextFloat() * 24.0f - 12.0f); break;
                case 1:  automateInProcess (after, kWindowId, (float) random.nextInt (3)); break;
                case 2:  automateInProcess (after, kFreezeId, (float) random.nextInt (2)); break;
                case 3:  automateInProcess (after, kModeId, (float) random.nextInt (2)); break;
                case 4:  automateInProcess (after, kDelayMsId, random.nextFloat() * 50.0f); break;
                case 5:  automateInProcess (after, kListenId, (float) random.nextInt (3)); break;
                case 6:  automateInProcess (before, kPairId, (float) (3 + random.nextInt (2))); break;
                default: break;
            }

            rig.processBlock();
            ++audioBlocks;
        }
    });

    // Another host thread: the BEFORE turns AFTER and back (leaving and claiming
    // its slot), the AFTER changes pair, delay mode, trim and mode.
    std::thread host ([&]
    {
        juce::Random random (5);

        while (! stop.load())
        {
            switch (hostChanges.load() % 6)
            {
                case 0:  setParameter (before, kRoleId, 1.0f); break;
                case 1:  setParameter (before, kRoleId, 0.0f); break;
                case 2:  setParameter (after, kDelayAutoId, (float) random.nextInt (2)); break;
                case 3:  setParameter (after, kPairId, (float) (3 + random.nextInt (2))); break;
                case 4:  setParameter (after, kTrimId, random.nextFloat() * 24.0f - 12.0f); break;
                default: setParameter (after, kModeId, (float) random.nextInt (2)); break;
            }

            ++hostChanges;
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    });

    // The message thread, until every side has done a good amount of work.
    const Deadline deadline (300);
    int turns = 0;
    juce::MemoryBlock saved;

    while (! (audioBlocks.load() >= 4000 && hostChanges.load() >= 300 && turns >= 100) && ! deadline.passed())
    {
        pumpMessages (5);
        e.refresh();

        if (turns % 10 == 0)
        {
            after.getStateInformation (saved);
            juce::MemoryBlock other;
            before.getStateInformation (other);
        }

        if (turns % 20 == 5)
            after.setStateInformation (saved.getData(), (int) saved.getSize());   // a preset loaded while automation runs

        if (turns % 15 == 7)
            e.onResetClicked();

        if (turns % 25 == 12)
            e.onMeasureClicked();   // MEASURE, or STOP while measuring

        ++turns;
    }

    stop.store (true);
    audio.join();
    host.join();

    EXPECT_GE (audioBlocks.load(), 4000);
    EXPECT_GE (hostChanges.load(), 300);
    EXPECT_GE (turns, 100);

    // Nothing is left wedged: with the threads gone, the last changes reach the
    // registration through the async update, and the pair links again.
    setParameter (before, kRoleId, 0.0f);
    setParameter (before, kPairId, 3.0f);
    setParameter (after, kPairId, 3.0f);
    setParameter (after, kListenId, 0.0f);

    EXPECT_TRUE (pumpUntil ([&] { return before.publishedPairIndex.load() == 2; }));
    EXPECT_EQ (before.registry->slots[2].count.load(), 1);
    EXPECT_EQ (before.registry->slots[3].count.load(), 0);

    for (int i = 0; i < rig.blocksFor (1.0); ++i)
        rig.processBlock();

    EXPECT_EQ (after.linkState.load(), LinkState::linked);

    after.editorBeingDeleted (editor.get());
}
