#pragma once

// An editor whose display state a test sets by hand and then paints, for the
// display tests. The state is set directly after construction: nothing pumps
// the message loop, so the refresh timer never overwrites it.

#include "LinkState.h"
#include "PaintedBody.h"
#include "RuvoAudioProcessor.h"
#include "RuvoAudioProcessorEditor.h"
#include "Settings.h"
#include "SharedConstants.h"

#include <gtest/gtest.h>

#include <memory>

namespace displaytest
{

class DisplayFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        savedLanguage = languageCache.load();
        setEnglish (true);
    }

    void TearDown() override
    {
        closeEditor();
        languageCache.store (savedLanguage);
    }

    static void setEnglish (bool english)
    {
        languageCache.store (english ? 1 : 0);
    }

    void setParameter (const juce::String& id, float value)
    {
        auto* parameter = processor.apvts.getParameter (id);
        ASSERT_NE (parameter, nullptr);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    RuvoAudioProcessorEditor& openEditor (bool compactLayout)
    {
        closeEditor();
        setParameter (kRoleId, compactLayout ? 0.0f : 1.0f);
        editor = std::make_unique<RuvoAudioProcessorEditor> (processor);
        EXPECT_EQ (editor->compact, compactLayout);
        return *editor;
    }

    /** A linked AFTER display. */
    RuvoAudioProcessorEditor& openLinkedAfter()
    {
        auto& e = openEditor (false);
        e.linkState = LinkState::linked;
        e.linked = true;
        e.delayStable = true;
        return e;
    }

    void closeEditor()
    {
        if (editor != nullptr)
        {
            processor.editorBeingDeleted (editor.get());
            editor.reset();
        }
    }

    /** drawBody into an image of the layout's base size, recorded. */
    Painting paint() const
    {
        return paintBody (*editor);
    }

    static void fillHistory (RuvoAudioProcessorEditor& e, int count, float before, float after, float monitor)
    {
        for (int i = 0; i < count; ++i)
            e.history[i] = { before, after, monitor };

        e.historyCount = count;
    }

    RuvoAudioProcessor processor;
    std::unique_ptr<RuvoAudioProcessorEditor> editor;
    int savedLanguage = -1;
};

} // namespace displaytest
