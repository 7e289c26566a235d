#pragma once

// Saved-state texts of hostile shapes (deep, long, wide) and of a later
// version's shape, made in code from a real state's XML text. Shared by the
// unit tests, the hosted tests and the fuzzer's seed maker.

#include "SavedStateScreen.h"

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

namespace ruvo::test
{
    inline std::string repeated (const std::string& piece, size_t count)
    {
        std::string out;
        out.reserve (piece.size() * count);

        for (size_t i = 0; i < count; ++i)
            out += piece;

        return out;
    }

    /** `levels` nested elements, closed. */
    inline std::string nested (size_t levels)        { return repeated ("<a>", levels) + repeated ("</a>", levels); }

    /** An element holding `count` distinct empty attributes. */
    inline std::string withAttributes (size_t count)
    {
        std::string out = "<a";

        for (size_t i = 0; i < count; ++i)
            out += " a" + std::to_string (i) + "=\"\"";

        return out + "/>";
    }

    /** `before`, then `bytes` times `fill`, then `after`. */
    inline std::string filled (const char* before, size_t bytes, char fill, const char* after)
    {
        return std::string (before).append (bytes, fill).append (after);
    }

    inline std::string withTagName (size_t bytes)       { return filled ("<", bytes, 'n', "/>"); }
    inline std::string withAttributeName (size_t bytes) { return filled ("<a ", bytes, 'n', "=\"1\"/>"); }
    inline std::string withValue (size_t bytes)         { return filled ("<a v=\"", bytes, 'v', "\"/>"); }
    inline std::string withText (size_t bytes)          { return filled ("<a>", bytes, 't', "</a>"); }

    /** A state's XML text with something added as the root's last children. */
    inline std::string insertedInRoot (const std::string& stateText, const std::string& children)
    {
        const auto end = stateText.rfind ("</");
        return end == std::string::npos ? stateText : stateText.substr (0, end) + children + stateText.substr (end);
    }

    /** The saved block of an XML text: "VC2!", its length, the text, a zero. */
    inline juce::MemoryBlock blockOfText (const std::string& xmlText)
    {
        juce::MemoryBlock block ("VC2!", 4);
        const auto length = juce::ByteOrder::swapIfBigEndian (static_cast<uint32_t> (xmlText.size()));
        block.append (&length, 4);
        block.append (xmlText.data(), xmlText.size());
        block.append ("", 1);
        return block;
    }

    /** The XML text of a saved block. */
    inline std::string textOfBlock (const juce::MemoryBlock& block)
    {
        return block.getSize() > 9 ? std::string (static_cast<const char*> (block.getData()) + 8, block.getSize() - 9)
                                   : std::string();
    }

    /** A state's XML text with something put between its declaration and its root. */
    inline std::string afterDeclaration (const std::string& stateText, const std::string& insertion)
    {
        const auto declarationEnd = stateText.find ("?>");
        const auto root = stateText.find ('<', declarationEnd == std::string::npos ? 0 : declarationEnd + 2);
        return root == std::string::npos ? stateText : stateText.substr (0, root) + insertion + stateText.substr (root);
    }

    struct StateShape
    {
        std::string what, text;
    };

    /** Real states made hostile: every one must be refused. The real state
        has two levels (root and PARAM) and ten elements. */
    inline std::vector<StateShape> hostileShapes (const std::string& stateText)
    {
        using S = SavedStateScreen;
        const auto in = [&] (const std::string& children) { return insertedInRoot (stateText, children); };

        return {
            { "one level too deep",                  in (nested (S::maxDepth)) },
            { "200,000 levels (the reported crash)", "<RUVO>" + nested (200'000) + "</RUVO>" },
            { "200,000 levels left open",            "<RUVO>" + repeated ("<a>", 200'000) + "</RUVO>" },
            { "200,000 levels in a real state",      in (nested (200'000)) },
            { "one element too many",                in (repeated ("<a/>", S::maxElements - 9)) },
            { "100,000 children",                    in (repeated ("<a/>", 100'000)) },
            { "one attribute too many",              in (withAttributes (S::maxAttributesPerElement + 1)) },
            { "100,000 attributes",                  in (withAttributes (100'000)) },
            { "tag name one byte too long",          in (withTagName (S::maxNameBytes + 1)) },
            { "tag name of 500 KB",                  in (withTagName (500'000)) },
            { "attribute name one byte too long",    in (withAttributeName (S::maxNameBytes + 1)) },
            { "attribute name of 500 KB",            in (withAttributeName (500'000)) },
            { "value one byte too long",             in (withValue (S::maxValueCharacters + 1)) },
            { "value of 900 KB",                     in (withValue (900'000)) },
            { "text one byte too long",              in (withText (S::maxTextRunBytes + 1)) },
            { "text of 900 KB",                      in (withText (900'000)) },
            { "CDATA one byte too long",             in (filled ("<a><![CDATA[", S::maxTextRunBytes + 1, 'c', "]]></a>")) },
            { "one byte too large",                  in (filled ("<!--", S::maxTextBytes - stateText.size() - 6, 'c', "-->")) },
            { "100,000 ampersands",                  in (filled ("<a>", 100'000, '&', "</a>")) },
            { "ampersands in a value",               in (filled ("<a v=\"", 50'000, '&', "\"/>")) },
            { "9,000 levels as an entity name",      in ("<a>&" + nested (9'000) + ";</a>") },
            { "type declaration",                    afterDeclaration (stateText, "<!DOCTYPE RUVO [<!ENTITY e \"<a><a><a>\">]>") },
        };
    }

    /** A real state as a later version might write it: re-indented, with
        comments, extra attributes on the root and a PARAM, an unknown
        parameter, and a new nested child with text and references. */
    inline std::string laterVersionOf (const juce::XmlElement& state)
    {
        auto xml = state;
        xml.setAttribute ("version", 2);
        xml.setAttribute ("layout", "wide");

        if (auto* first = xml.getChildByName ("PARAM"))
            first->setAttribute ("unit", "dB");

        auto* unknown = xml.createNewChildElement ("PARAM");
        unknown->setAttribute ("id", "newKnob");
        unknown->setAttribute ("value", 0.5);

        auto* history = xml.createNewChildElement ("HISTORY");
        history->setAttribute ("count", 2);

        for (int i = 0; i < 2; ++i)
        {
            auto* point = history->createNewChildElement ("POINT");
            point->setAttribute ("t", i);
            point->setAttribute ("label", juce::String (juce::CharPointer_UTF8 ("\xe2\x88\x92" "1,5 dB \"A\" & <B>")));
            point->addTextElement ("note");
        }

        // Indented, on several lines, with the declaration.
        const auto text = xml.toString().replace ("<HISTORY", "<!-- new --><HISTORY").toStdString();
        return afterDeclaration (text, "<!-- written by a later version -->\n");
    }
}
