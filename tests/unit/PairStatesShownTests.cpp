// The link and polarity states that an AFTER shows its user, followed from
// what happens to the pair through the processor's block processing to the
// editor's copies and its painted display: a BEFORE that has left its pair,
// and a switch to a manual delay after the estimator found an inverted chain.

#include "ChainPair.h"
#include "EditorTestSupport.h"
#include "PaintedBody.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using editortest::EditorFixture;
using ruvo::test::pumpMessages;

namespace
{
    // Where the full layout paints the link pill's text and the warnings line.
    const juce::Rectangle<float> pillTextArea { 344.0f, 9.0f, 140.0f, 22.0f };
    const juce::Rectangle<float> warningsArea { 168.0f, 221.0f, 290.0f, 12.0f };

    /** The characters that the editor's display paints inside an area. */
    juce::String paintedText (RuvoAudioProcessorEditor& e, juce::Rectangle<float> area)
    {
        return displaytest::paintBody (e).context->textIn (area);
    }

    /** The same text in English and in Spanish, as the display paints it. */
    std::pair<juce::String, juce::String> paintedInBothLanguages (RuvoAudioProcessorEditor& e, juce::Rectangle<float> area)
    {
        languageCache.store (1);
        const auto english = paintedText (e, area);
        languageCache.store (0);
        const auto spanish = paintedText (e, area);
        languageCache.store (1);
        return { english, spanish };
    }

    void setOn (RuvoAudioProcessor& p, const juce::String& id, float plainValue)
    {
        auto* parameter = p.apvts.getParameter (id);
        ASSERT_NE (parameter, nullptr);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
    }
}

//==============================================================================
// A BEFORE that has left its pair

enum class Leaving { destroyed, roleSwitchedToAfter, pairChanged };

struct LeavingCase
{
    const char* name;
    Leaving how;
};

class PairBeforeLeft : public EditorFixture,
                       public ::testing::WithParamInterface<LeavingCase>
{
protected:
    static constexpr int pair = 3;
    static constexpr int block = 480;

    void SetUp() override
    {
        EditorFixture::SetUp();

        before = std::make_unique<RuvoAudioProcessor>();
        setOn (*before, kRoleId, 0.0f);
        setOn (*before, kPairId, (float) pair);
        setParameter (kRoleId, 1.0f);
        setParameter (kPairId, (float) pair);
        setParameter (kDelayAutoId, 0.0f);
        pumpMessages();

        before->prepareToPlay (48000.0, block);
        processor.prepareToPlay (48000.0, block);
    }

    void TearDown() override
    {
        EditorFixture::TearDown();
        before.reset();
    }

    /** One host cycle: the BEFORE (while it exists) and then the AFTER, each
        with the same programme block. */
    void cycle()
    {
        juce::AudioBuffer<float> buffer (2, block);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < block; ++i)
                buffer.setSample (ch, i, 0.2f * (2.0f * random.nextFloat() - 1.0f));

        juce::AudioBuffer<float> afterBuffer (buffer);
        juce::MidiBuffer midi;

        if (before != nullptr)
            before->processBlock (buffer, midi);

        processor.processBlock (afterBuffer, midi);
    }

    void leave (Leaving how)
    {
        switch (how)
        {
            case Leaving::destroyed:            before.reset(); break;
            case Leaving::roleSwitchedToAfter:  setOn (*before, kRoleId, 1.0f); break;
            case Leaving::pairChanged:          setOn (*before, kPairId, (float) pair + 1.0f); break;
        }

        pumpMessages();   // the registration follows a parameter change on the message thread
    }

    std::unique_ptr<RuvoAudioProcessor> before;
    juce::Random random { 5 };
};

TEST_P (PairBeforeLeft, ReadsNoPairAtOnceAndLaterAndTheEditorShowsIt)
{
    for (int i = 0; i < 25; ++i)
        cycle();

    ASSERT_EQ (processor.linkState.load(), LinkState::linked);
    auto& e = openEditor();
    ASSERT_TRUE (e.linked);

    leave (GetParam().how);
    ASSERT_EQ (processor.registry->slots[pair - 1].count.load(), 0);

    const auto expectNoPairShown = [&] (const char* when)
    {
        SCOPED_TRACE (when);
        EXPECT_EQ (processor.linkState.load(), LinkState::noPair);

        e.refresh();
        EXPECT_EQ (e.linkState, (int) LinkState::noPair);
        EXPECT_FALSE (e.linked);

        const auto [english, spanish] = paintedInBothLanguages (e, pillTextArea);
        EXPECT_EQ (english, "NOPAIR");
        EXPECT_EQ (spanish, "SINPAREJA");
    };

    // At the AFTER's first block after the BEFORE left...
    cycle();
    expectNoPairShown ("first block");

    // ...and still once BEFORE's stream has stood still for more than 0.5 s:
    // the slot's last samples stay, but nobody sends on this pair any more.
    for (int i = 0; i < 60; ++i)
        cycle();
    expectNoPairShown ("after 0.6 s of AFTER blocks");
}

INSTANTIATE_TEST_SUITE_P (Ways, PairBeforeLeft,
    ::testing::Values (LeavingCase { "Destroyed", Leaving::destroyed },
                       LeavingCase { "RoleSwitchedToAfter", Leaving::roleSwitchedToAfter },
                       LeavingCase { "PairChanged", Leaving::pairChanged }),
    [] (const ::testing::TestParamInfo<LeavingCase>& caseInfo) { return std::string (caseInfo.param.name); });

//==============================================================================
// MANUAL after AUTO found an inverted chain

class PairManualAfterAuto : public ::testing::Test
{
protected:
    void SetUp() override
    {
        languageCache.store (1);
        tipsEnabledCache.store (1);
    }

    void TearDown() override
    {
        if (editor != nullptr)
        {
            rig.after->editorBeingDeleted (editor.get());
            editor.reset();
        }
    }

    void run (double seconds)
    {
        for (int i = 0; i < rig.blocksFor (seconds); ++i)
            rig.processBlock();
    }

    ruvo::test::ChainPair rig { 6, 480, true };
    std::unique_ptr<RuvoAudioProcessorEditor> editor;
};

TEST_F (PairManualAfterAuto, ManualClearsThePolarityThatAutoFound)
{
    auto& after = *rig.after;
    after.delayThread.stopThread (4000);   // the test runs the estimator's passes itself

    // Two passes that agree: the chain's delay and its inversion are accepted,
    // and not yet called stable.
    for (int pass = 0; pass < 2; ++pass)
    {
        run (2.0);
        after.delayThread.analyseOnce();
    }

    run (0.1);
    ASSERT_EQ (after.delayCode.load(), 961);
    ASSERT_TRUE (after.polarityInverted.load());
    ASSERT_FALSE (after.delayStable.load());

    editor = std::make_unique<RuvoAudioProcessorEditor> (after);
    auto& e = *editor;
    ASSERT_TRUE (e.polarityInverted);
    ASSERT_TRUE (e.delayAuto);
    {
        const auto [english, spanish] = paintedInBothLanguages (e, warningsArea);
        EXPECT_EQ (english, displaytest::utf8 ("INVERTEDPOLARITY\xc2\xb7UNSTABLEDELAY"));
        EXPECT_EQ (spanish, displaytest::utf8 ("POLARIDADINVERTIDA\xc2\xb7RETARDOINESTABLE"));
    }

    // MANUAL with 5 ms: the block processing publishes the manual delay, with
    // normal polarity and as stable, at its next block.
    ruvo::test::setParameter (after, kDelayMsId, 5.0f);
    ruvo::test::setParameter (after, kDelayAutoId, 0.0f);
    EXPECT_TRUE (after.polarityInverted.load()) << "nothing changes before the next block";

    rig.processBlock();
    EXPECT_FALSE (after.polarityInverted.load());
    EXPECT_TRUE (after.delayStable.load());
    EXPECT_EQ (after.delaySamples.load(), 240);
    EXPECT_EQ (after.delayCode.load(), 480);

    e.refresh();
    EXPECT_FALSE (e.polarityInverted);
    EXPECT_TRUE (e.delayStable);
    EXPECT_FALSE (e.delayAuto);
    EXPECT_EQ (e.delaySamples, 240);
    {
        const auto [english, spanish] = paintedInBothLanguages (e, warningsArea);
        EXPECT_EQ (english, "");
        EXPECT_EQ (spanish, "");
    }

    // Back to AUTO: until the estimator's next pass the manual delay is the one
    // in force, and the display says so, with no warning.
    run (0.1);
    ruvo::test::setParameter (after, kDelayAutoId, 1.0f);
    rig.processBlock();
    e.refresh();
    EXPECT_EQ (e.delaySamples, 240);
    EXPECT_FALSE (e.polarityInverted);
    EXPECT_EQ (paintedText (e, warningsArea), "");

    // The next pass publishes the accepted delay and its inversion again.
    after.delayThread.analyseOnce();
    e.refresh();
    EXPECT_EQ (after.delayCode.load(), 961);
    EXPECT_TRUE (e.polarityInverted);
    EXPECT_EQ (e.delaySamples, 480);
}
