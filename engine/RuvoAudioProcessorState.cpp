#include "RuvoAudioProcessor.h"
#include "SavedStateScreen.h"

#include <algorithm>
#include <cmath>
#include <string_view>

//==============================================================================
namespace
{
    const juce::Identifier stateType      { "RUVO" };
    const juce::Identifier fixedDbId      { "fixedDb" };
    const juce::Identifier renderCompId   { "renderComp" };
    const juce::Identifier paramValueId   { "value" };

    // The XML text of a saved block as the framework's reader would get it:
    // at most the stored length, and only up to a zero byte. Empty when the
    // header already fails.
    std::string_view xmlTextOf (const void* data, int sizeInBytes)
    {
        if (data == nullptr || sizeInBytes <= 8)
            return {};

        const auto length = static_cast<int> (juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4)));

        if (length <= 0)
            return {};

        const auto* text = static_cast<const char*> (data) + 8;
        const auto* end = std::find (text, text + std::min (sizeInBytes - 8, length), '\0');
        return { text, static_cast<size_t> (end - text) };
    }

    // A parameter value that reads as not-a-number would pass the framework's
    // clamping untouched and end up in the gain; such a parameter takes its
    // default instead, as if the saved value were missing. The parameter state
    // finds a parameter's child by its "id" alone, whatever the child's tag, so
    // every child is looked at, not only "PARAM" ones.
    void dropUnreadableParameterValues (juce::XmlElement& root)
    {
        for (auto* param : root.getChildIterator())
            if (param->hasAttribute (paramValueId.toString())
                && std::isnan (param->getDoubleAttribute (paramValueId.toString())))
                param->removeAttribute (paramValueId.toString());
    }
}

void RuvoAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto copy = apvts.copyState();

    if (! copy.isValid())
        return;

    // Only the copy carries the compensation; the live tree is left alone.
    copy.setProperty (fixedDbId, compensationDb.load(), nullptr);

    if (auto xml = copy.createXml())
        copyXmlToBinary (*xml, destData);
}

void RuvoAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // The framework's reader is not safe on every text (see SavedStateScreen):
    // only what passes the screen reaches it.
    if (SavedStateScreen::screen (xmlTextOf (data, sizeInBytes)) != SavedStateScreen::Verdict::accepted)
        return;

    const auto xml = getXmlFromBinary (data, sizeInBytes);

    if (xml == nullptr || ! xml->hasTagName (stateType.toString()))
        return;

    dropUnreadableParameterValues (*xml);
    apvts.replaceState (juce::ValueTree::fromXml (*xml));

    renderCompensated.store (getRenderCompensated(), std::memory_order_relaxed);

    if (freezeParam->load() > 0.5f && apvts.state.hasProperty (fixedDbId))
    {
        // Text that is no number reads as 0 dB, and so does a NaN.
        const double saved = apvts.state.getProperty (fixedDbId);
        const double fixed = std::isnan (saved) ? 0.0 : juce::jlimit (-24.0, 24.0, saved);

        // The audio thread reads fixedDb after taking the request, so it goes first.
        fixedDb.store (fixed);
        compensationDb.store (fixed);
        monitorDb.store (trimDb.load (std::memory_order_relaxed) + fixed);
        applyFixedRequest.store (true);
    }

    triggerAsyncUpdate();
}

bool RuvoAudioProcessor::getRenderCompensated() const noexcept
{
    return static_cast<bool> (apvts.state.getProperty (renderCompId, false));
}

void RuvoAudioProcessor::setRenderCompensated (bool shouldCompensate)
{
    // Not a parameter and not undoable: the next save carries it.
    apvts.state.setProperty (renderCompId, shouldCompensate, nullptr);
    renderCompensated.store (shouldCompensate, std::memory_order_relaxed);
    updateHostDisplay (juce::AudioProcessorListener::ChangeDetails().withNonParameterStateChanged (true));
}
