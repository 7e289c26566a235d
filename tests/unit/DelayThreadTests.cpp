// The estimator thread's life: waking on notify, surviving preparations and
// pair changes while it runs, and sharing data with the audio thread and the
// parameter changes without a race (run these under ThreadSanitizer too).

#include "ChainPair.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
    using ruvo::test::pumpMessages;

    /** Notifies the thread until the condition holds; false after a generous limit. */
    template <typename Condition>
    bool notifyUntil (RuvoAudioProcessor& p, Condition condition)
    {
        for (int i = 0; i < 400; ++i)
        {
            if (condition())
                return true;

            p.delayThread.notify();
            pumpMessages (25);
        }

        return condition();
    }

    void fillChain (RuvoAudioProcessor& p, int delay, bool inverted, double seconds)
    {
        const auto mask = static_cast<int64_t> (p.analysisBefore.size()) - 1;
        const auto count = static_cast<int64_t> (seconds * 48000.0);
        juce::Random random (5);
        std::vector<float> source (static_cast<size_t> (count));

        for (auto& x : source)
            x = random.nextFloat() - 0.5f;

        for (int64_t t = 0; t < count; ++t)
        {
            p.analysisBefore[(size_t) (t & mask)] = source[(size_t) t];
            p.analysisAfter[(size_t) (t & mask)] = t < delay ? 0.0f : (inverted ? -1.0f : 1.0f) * source[(size_t) (t - delay)];
        }

        p.analysisWritePos.store (count, std::memory_order_release);
    }
}

TEST (DelayThreadLifecycle, TheRunningThreadAnalysesWhenNotified)
{
    RuvoAudioProcessor p;
    p.prepareToPlay (48000.0, 512);
    ASSERT_TRUE (p.delayThread.isThreadRunning());

    p.delayThread.stopThread (4000);
    fillChain (p, 480, true, 3.0);
    p.delayThread.startThread();

    // Each notify ends the 2 s wait at once; two passes accept the delay.
    EXPECT_TRUE (notifyUntil (p, [&] { return p.delayCode.load() == 961; }));
    EXPECT_TRUE (notifyUntil (p, [&] { return p.delayStable.load(); }));
}

TEST (DelayThreadLifecycle, PreparationsPairChangesAndDestructionNeverHang)
{
    for (int round = 0; round < 3; ++round)
    {
        auto p = std::make_unique<RuvoAudioProcessor>();
        p->prepareToPlay (48000.0, 512);

        p->delayThread.stopThread (4000);
        fillChain (*p, 480, false, 3.0);
        p->delayThread.startThread();
        p->delayThread.notify();

        // Prepare again while the thread may be in the middle of a pass.
        p->prepareToPlay (96000.0, 1024);
        EXPECT_TRUE (p->delayThread.isThreadRunning());
        EXPECT_EQ (p->scratchBefore.size(), 288000u);

        ruvo::test::setParameter (*p, kPairId, 3.0f + (float) round);
        pumpMessages (20);   // the async update notifies the thread

        p->prepareToPlay (44100.0, 256);
        p->delayThread.notify();
        ruvo::test::setParameter (*p, kPairId, 1.0f);
        pumpMessages (10);

        // Destroyed while running: the destructor stops the thread.
        p.reset();
    }

    // A processor that was never prepared has no thread to stop.
    RuvoAudioProcessor unprepared;
    EXPECT_FALSE (unprepared.delayThread.isThreadRunning());
}

//==============================================================================
TEST (DelayThreadRaces, LinkedPairOnAnAudioThreadWhileTheEstimatorAndParametersChange)
{
    // At 8 kHz the analysis ring holds 32768 samples, so the writer laps it
    // every few seconds of audio even when a sanitizer slows everything down.
    ruvo::test::ChainPair rig (6, 480, true, 8000.0, 256);
    std::atomic<bool> running { true };
    std::atomic<int64_t> blocks { 0 };

    // The host's audio thread: BEFORE, the chain, AFTER, block after block, as
    // fast as it can (as in an offline render), so that the writer laps the
    // analysis ring while the estimator copies from it.
    std::thread audio ([&]
    {
        while (running.load())
        {
            rig.processBlock();

            if ((blocks.fetch_add (1) & 63) == 0)
                std::this_thread::yield();
        }
    });

    // A host thread that automates parameters, and now and then switches the
    // AFTER's pair or turns the BEFORE into an AFTER, and back.
    std::thread automation ([&]
    {
        juce::Random random (17);
        int step = 0;

        while (running.load())
        {
            using ruvo::test::setParameter;
            auto& after = *rig.after;

            switch (step++ % 24)
            {
                case 0:  setParameter (after, kPairId, 7.0f); break;
                case 1:  setParameter (after, kPairId, 6.0f); break;
                case 12: setParameter (*rig.before, kRoleId, 1.0f); break;
                case 13: setParameter (*rig.before, kRoleId, 0.0f); break;
                case 6:  setParameter (after, kDelayAutoId, 0.0f); break;
                case 7:  setParameter (after, kDelayAutoId, 1.0f); break;
                default:
                    if (step % 2 == 0)
                        setParameter (after, kTrimId, random.nextFloat() * 24.0f - 12.0f);
                    else
                        setParameter (after, kListenId, (float) random.nextInt (3));
                    break;
            }

            std::this_thread::sleep_for (std::chrono::milliseconds (20));
        }
    });

    // The message thread: parameter listeners' async updates (registration,
    // waking the estimator), and extra wake-ups so that passes come often.
    const auto end = juce::Time::getMillisecondCounter() + 3000;

    while (juce::Time::getMillisecondCounter() < end)
    {
        rig.after->delayThread.notify();
        pumpMessages (40);
    }

    running.store (false);
    automation.join();
    audio.join();

    EXPECT_GT (blocks.load(), 0);
    EXPECT_TRUE (rig.after->delayThread.isThreadRunning());
}
