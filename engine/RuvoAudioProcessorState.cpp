#include "RuvoAudioProcessor.h"

#include <algorithm>
#include <cmath>
#include <set>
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

    // Well-formed UTF-8 only: no overlong forms, no surrogates, nothing above
    // U+10FFFF, no sequence cut short.
    bool isWellFormedUtf8 (std::string_view text)
    {
        for (size_t i = 0; i < text.size();)
        {
            const auto lead = static_cast<unsigned char> (text[i]);

            if (lead < 0x80)
            {
                ++i;
                continue;
            }

            size_t extra = 0;
            uint32_t code = 0, smallest = 0;

            if (lead >= 0xc2 && lead <= 0xdf)       { extra = 1; code = lead & 0x1fu; smallest = 0x80; }
            else if (lead >= 0xe0 && lead <= 0xef)  { extra = 2; code = lead & 0x0fu; smallest = 0x800; }
            else if (lead >= 0xf0 && lead <= 0xf4)  { extra = 3; code = lead & 0x07u; smallest = 0x10000; }
            else                                    return false;

            if (text.size() - i <= extra)
                return false;

            for (size_t k = 1; k <= extra; ++k)
            {
                const auto next = static_cast<unsigned char> (text[i + k]);

                if ((next & 0xc0u) != 0x80u)
                    return false;

                code = (code << 6) | (next & 0x3fu);
            }

            if (code < smallest || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
                return false;

            i += extra + 1;
        }

        return true;
    }

    // JUCE 7's XML reader is not safe on every text: it steps over a malformed
    // UTF-8 sequence by its lead byte alone and can read past the end of the
    // text, and it never returns from a processing instruction followed by
    // text inside an element ("<a><?p?>b</a>"). A saved state is well-formed
    // UTF-8 with no processing instruction after its declaration, so anything
    // else is refused before it reaches the reader.
    bool isSafeForTheXmlReader (std::string_view text)
    {
        if (! isWellFormedUtf8 (text))
            return false;

        const std::string_view opener ("<?"), closer ("?>");
        auto rest = text;
        const auto firstTag = rest.find_first_not_of (" \t\r\n");

        if (firstTag != std::string_view::npos && rest.substr (firstTag, 2) == opener)
        {
            const auto declarationEnd = rest.find (closer, firstTag + 2);
            rest = declarationEnd == std::string_view::npos ? std::string_view() : rest.substr (declarationEnd + 2);
        }

        return rest.find (opener) == std::string_view::npos;
    }

    // An element that names one attribute twice is not well-formed XML, but the
    // framework's reader accepts it; the tree made from it would then give a
    // parameter one value and the next save another. Such a state is refused.
    bool repeatsAnAttribute (const juce::XmlElement& element)
    {
        std::set<juce::String> names;

        for (int i = 0; i < element.getNumAttributes(); ++i)
            if (! names.insert (element.getAttributeName (i)).second)
                return true;

        for (auto* child : element.getChildIterator())
            if (repeatsAnAttribute (*child))
                return true;

        return false;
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
    if (! isSafeForTheXmlReader (xmlTextOf (data, sizeInBytes)))
        return;

    const auto xml = getXmlFromBinary (data, sizeInBytes);

    if (xml == nullptr || ! xml->hasTagName (stateType.toString()) || repeatsAnAttribute (*xml))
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
