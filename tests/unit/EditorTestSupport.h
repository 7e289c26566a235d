#pragma once

// Shared fixture of the editor's refresh and click-action tests: a processor
// with its editor, the interface language forced, and a recorder of every
// parameter change and change gesture that reaches the processor's parameters.

#include "RuvoAudioProcessor.h"
#include "RuvoAudioProcessorEditor.h"
#include "MessagePump.h"
#include "Settings.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace editortest
{

using ruvo::test::pumpMessages;

/** Records "begin id", "set id=value" (value in the parameter's own units,
    rounded) and "end id" for every parameter of a processor, in order. */
class ParameterRecorder : private juce::AudioProcessorParameter::Listener
{
public:
    explicit ParameterRecorder (juce::AudioProcessor& p) : processor (p)
    {
        for (auto* parameter : processor.getParameters())
            parameter->addListener (this);
    }

    ~ParameterRecorder() override
    {
        for (auto* parameter : processor.getParameters())
            parameter->removeListener (this);
    }

    std::vector<std::string> events;

private:
    juce::RangedAudioParameter* parameterAt (int index) const
    {
        return dynamic_cast<juce::RangedAudioParameter*> (processor.getParameters()[index]);
    }

    void parameterValueChanged (int index, float newValue) override
    {
        if (auto* p = parameterAt (index))
            events.push_back ("set " + p->paramID.toStdString() + "="
                              + std::to_string (juce::roundToInt (p->convertFrom0to1 (newValue))));
    }

    void parameterGestureChanged (int index, bool starting) override
    {
        if (auto* p = parameterAt (index))
            events.push_back ((starting ? "begin " : "end ") + p->paramID.toStdString());
    }

    juce::AudioProcessor& processor;
};

/** A processor and, once opened, its editor. English unless a test says otherwise;
    tips loaded as shown. */
class EditorFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        languageCache.store (1);
        tipsEnabledCache.store (1);
    }

    void TearDown() override
    {
        closeEditor();
    }

    RuvoAudioProcessorEditor& openEditor()
    {
        editor = std::make_unique<RuvoAudioProcessorEditor> (processor);
        return *editor;
    }

    void closeEditor()
    {
        if (editor != nullptr)
        {
            processor.editorBeingDeleted (editor.get());
            editor.reset();
        }
    }

    /** Sets a parameter in its own units, as the host would. */
    void setParameter (const juce::String& id, float value)
    {
        auto* parameter = processor.apvts.getParameter (id);
        ASSERT_NE (parameter, nullptr);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    float raw (const juce::String& id) const
    {
        return processor.apvts.getRawParameterValue (id)->load();
    }

    static juce::String utf8 (const char* text)
    {
        return juce::String (juce::CharPointer_UTF8 (text));
    }

    static juce::String colourOf (const juce::Component& c)
    {
        return c.getProperties()["colour"].toString();
    }

    RuvoAudioProcessor processor;
    std::unique_ptr<RuvoAudioProcessorEditor> editor;
};

/** Restores a registry slot's write position and BEFORE count on leaving a test,
    so that no other test finds a fake BEFORE in the shared registry. */
class SlotGuard
{
public:
    explicit SlotGuard (kv::Registry::Slot& s)
        : slot (s), writePos (s.writePos.load()), count (s.count.load()) {}

    ~SlotGuard()
    {
        slot.writePos.store (writePos);
        slot.count.store (count);
    }

    kv::Registry::Slot& slot;

private:
    int64_t writePos;
    int32_t count;
};

} // namespace editortest
