// The editor on the message thread while a linked pair plays on the host's audio
// thread: editors of both roles are opened, refreshed (directly and by their
// timer), painted and closed, over and over, while the AFTER's history ring
// wraps (so the oldest point an editor copies is the one being overwritten) and
// while the host prepares the pair again from its own thread. Every value the
// editor copies crosses threads here; tests/tsan/run-tsan.sh runs this under
// ThreadSanitizer.

#include "HostThreads.h"
#include "RuvoAudioProcessorEditor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

namespace
{
    using namespace ruvo::test;

    // At 8 kHz a history point comes every 800 samples, so 600 points are 8 s
    // of audio: the ring wraps quickly even under a sanitizer.
    constexpr double kRate = 8000.0;
    constexpr int kBlock = 64;

    /** An editor as a host holds it: made by the processor, told before it goes. */
    struct HostedEditor
    {
        explicit HostedEditor (RuvoAudioProcessor& p)
            : processor (p), editor (p.createEditorIfNeeded())
        {
        }

        ~HostedEditor()
        {
            processor.editorBeingDeleted (editor.get());
        }

        RuvoAudioProcessorEditor& get() { return dynamic_cast<RuvoAudioProcessorEditor&> (*editor); }

        RuvoAudioProcessor& processor;
        std::unique_ptr<juce::AudioProcessorEditor> editor;
    };
}

TEST (EditorRaces, EditorsOpenRefreshAndCloseWhileThePairPlaysAndTheHistoryWraps)
{
    ChainPair rig (2, 16, false, kRate, kBlock);
    auto& before = *rig.before;
    auto& after = *rig.after;

    std::atomic<bool> fullRingSeen { false }, abandon { false }, audioDone { false };
    std::atomic<int> preparations { 0 };

    std::thread audio ([&]
    {
        // The host sets the pair up from its own thread while editors are open.
        hostPrepare (before, kRate, kBlock);
        hostPrepare (after, kRate, kBlock);
        ++preparations;

        // Play until an AFTER editor has copied a full, wrapping ring often enough.
        while (! fullRingSeen.load() && ! abandon.load())
            rig.processBlock();

        // Then the host sets the pair up again now and then, at other rates and
        // block sizes, with some playing in between.
        const double rates[] { 4000.0, 6000.0, kRate };

        for (int round = 0; round < 6 && ! abandon.load(); ++round)
        {
            const auto rate = rates[round % 3];
            const int block = round % 2 == 0 ? kBlock : 2 * kBlock;
            hostPrepare (before, rate, block);
            hostPrepare (after, rate, block);
            ++preparations;

            for (int i = 0; i < 200; ++i)
                rig.processBlock();
        }

        audioDone.store (true);
    });

    // The message thread: open an editor (two AFTER ones, then a BEFORE one),
    // refresh it by hand and let its timer run, paint it now and then, close it.
    const Deadline deadline (300);
    int cycles = 0, fullRingCopies = 0, paints = 0;

    while (! (audioDone.load() && cycles >= 12) && ! deadline.passed())
    {
        const bool afterEditor = cycles % 3 != 2;
        HostedEditor hosted (afterEditor ? after : before);
        auto& e = hosted.get();

        for (int i = 0; i < 4; ++i)
        {
            e.refresh();

            if (afterEditor && e.historyCount == 600 && after.historyCount.load() > 600)
                ++fullRingCopies;

            pumpMessages (10);   // the 33 ms timer refreshes too
        }

        if (cycles % 4 == 0)
        {
            const auto image = e.createComponentSnapshot (e.getLocalBounds());
            paints += image.isValid() ? 1 : 0;
        }

        ++cycles;

        if (fullRingCopies >= 20)
            fullRingSeen.store (true);
    }

    abandon.store (true);
    audio.join();

    EXPECT_TRUE (audioDone.load()) << "gave up after " << cycles << " editors";
    EXPECT_GE (fullRingCopies, 20);
    EXPECT_EQ (preparations.load(), 7);
    EXPECT_GT (paints, 0);
}
