/*
 * Checks SavedStateScreen::screen against texts built from a real saved state: states the
 * processor saves, and variants of them, must be accepted, while texts past a bound or outside the
 * reader's plain subset must get one particular Verdict. realStateText produces the saved text of
 * a default processor, and most cases splice extra markup into its root. TreeSize measures the
 * tree that juce::parseXML builds, so the boundary test can show that the screen's limits count
 * the same things the reader would build. Each bound is tested in pairs: exactly at the limit it
 * must be accepted, and one more must be refused.
 */
#include "RuvoAudioProcessor.h"
#include "SavedStateScreen.h"
#include "StateShapes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <utility>
#include <vector>

using Verdict = SavedStateScreen::Verdict;
using namespace ruvo::test;

// Indexes the array by the enumerator's integer value, so the names must stay in the enum's
// declaration order, one per verdict; a verdict without a name here would index past the array's
// end.
static std::ostream& operator<< (std::ostream& out, Verdict v)
{
    static constexpr const char* names[] = { "accepted", "tooLarge", "notUtf8", "processingInstruction", "typeDeclaration",
                                             "malformed", "badReference", "tooDeep", "tooManyElements", "tooManyAttributes",
                                             "repeatedAttribute", "binaryAttribute", "nameTooLong", "valueTooLong", "textTooLong" };
    return out << names[static_cast<int> (v)];
}

namespace
{
    /** The XML text of a state as this version saves it. */
    std::string realStateText()
    {
        // A freshly constructed processor, so the text holds its default parameter values.
        RuvoAudioProcessor p;
        juce::MemoryBlock block;
        p.getStateInformation (block);
        return textOfBlock (block);
    }

    /** What the framework's reader builds from a text: levels, elements and
        the most attributes on one element. Walked without recursion. */
    struct TreeSize
    {
        // Walks with an explicit stack of (element, level) pairs, so a deep test tree cannot
        // exhaust the call stack; the root is level 1.
        explicit TreeSize (const juce::XmlElement& root)
        {
            std::vector<std::pair<const juce::XmlElement*, int>> pending { { &root, 1 } };

            while (! pending.empty())
            {
                const auto [element, level] = pending.back();
                pending.pop_back();

                // Text between tags comes back as text elements; skipping them keeps them out of
                // both the element count and the depth.
                if (element->isTextElement())
                    continue;

                ++elements;
                depth = std::max (depth, level);
                attributes = std::max (attributes, element->getNumAttributes());

                // Children go on at level + 1; the pop order does not matter because only a count
                // and two maxima are kept.
                for (auto* child : element->getChildIterator())
                    pending.emplace_back (child, level + 1);
            }
        }

        int depth = 0, elements = 0, attributes = 0;
    };

    // If the text does not parse, a lone empty element is measured instead (depth 1, one element,
    // no attributes), so a limit check against a failed parse fails instead of dereferencing null.
    TreeSize parsedSize (const std::string& text)
    {
        const auto xml = juce::parseXML (juce::String::fromUTF8 (text.data(), (int) text.size()));
        return xml != nullptr ? TreeSize (*xml) : TreeSize (juce::XmlElement ("none"));
    }
}

//==============================================================================
TEST (SavedStateScreen, RealStatesPass)
{
    const auto real = realStateText();
    const auto xml = juce::parseXML (juce::String::fromUTF8 (real.data(), (int) real.size()));
    ASSERT_NE (xml, nullptr);

    // A copy with its root renamed, to show that the root's exact spelling is not part of what the
    // screen requires.
    auto lowerCase = *xml;
    lowerCase.setTagName ("ruvo");

    // The last case adds unclosed elements and a bare '&' after the root's end tag; being accepted
    // shows the screen stops at the root's end.
    const std::pair<const char*, std::string> cases[] = {
        { "as saved",                  real },
        { "re-indented",               xml->toString().toStdString() },
        { "without a declaration",     xml->toString (juce::XmlElement::TextFormat().withoutHeader()).toStdString() },
        { "lower-case root",           lowerCase.toString().toStdString() },
        { "a later version's",         laterVersionOf (*xml) },
        { "single quotes",             "<RUVO fixedDb='-7.5' renderComp='1'><PARAM id='pair' value='3'/></RUVO>" },
        { "references",                "<RUVO a=\"&amp;&quot;&apos;&lt;&gt;&AMP;&Quot;&#233;&#xE9;&#XE9;&#127911;&#x10FFFF;&#9;\">"
                                       "&lt;&#1114111;<![CDATA[<&]]></RUVO>" },
        { "no space between attributes", "<RUVO a=\"1\"b='2'/>" },
        { "nothing after the root is read", real + "<a" + repeated ("<a>", 1000) + "&" },
    };

    // Every variant must come back accepted; the case name labels any failure.
    for (const auto& [what, text] : cases)
        EXPECT_EQ (SavedStateScreen::screen (text), Verdict::accepted) << what;
}

TEST (SavedStateScreen, EachBoundHoldsItsLimitAndRefusesOneMore)
{
    using S = SavedStateScreen;
    const auto real = realStateText();
    // Every case goes through this, placing its markup inside the real root, so the root and its
    // nine children count toward the depth and element limits.
    const auto in = [&] (const std::string& children) { return insertedInRoot (real, children); };
    // For 3 levels this gives "<a><a><a/></a></a>": the innermost level is a self-closing element,
    // to check that it still counts as a level.
    const auto deepEmpty = [] (size_t levels) { return repeated ("<a>", levels - 1) + "<a/>" + repeated ("</a>", levels - 1); };
    // Splits one text run into two halves with a comment between them, so the limit must apply to
    // the text on both sides of the comment together.
    const auto splitText = [] (size_t bytes) { return filled ("<a>", bytes / 2, 't', "<!-- -->") + filled ("", bytes - bytes / 2, 't', "</a>"); };
    const auto cdata = [] (size_t bytes) { return filled ("<a><![CDATA[", bytes, 'c', "]]></a>"); };
    const auto valueOf = [] (const char* character, size_t count) { return "<a v='" + repeated (character, count) + "'/>"; };
    // Subtracts the real text and the seven bytes of "<!--" and "-->" so that the whole text is
    // exactly total bytes long.
    const auto wholeText = [&] (size_t total) { return in (filled ("<!--", total - real.size() - 7, 'c', "-->")); };

    // The real state has the root and nine children: two levels, ten elements.
    const struct { const char* what; std::string atLimit, beyond; Verdict refusal; } cases[] = {
        { "levels",                  in (nested (S::maxDepth - 1)),        in (nested (S::maxDepth)),            Verdict::tooDeep },
        { "levels, empty at the end", in (deepEmpty (S::maxDepth - 1)),    in (deepEmpty (S::maxDepth)),         Verdict::tooDeep },
        { "elements",                in (repeated ("<a/>", S::maxElements - 10)), in (repeated ("<a/>", S::maxElements - 9)), Verdict::tooManyElements },
        { "attributes",              in (withAttributes (S::maxAttributesPerElement)), in (withAttributes (S::maxAttributesPerElement + 1)), Verdict::tooManyAttributes },
        { "tag name",                in (withTagName (S::maxNameBytes)),   in (withTagName (S::maxNameBytes + 1)), Verdict::nameTooLong },
        { "attribute name",          in (withAttributeName (S::maxNameBytes)), in (withAttributeName (S::maxNameBytes + 1)), Verdict::nameTooLong },
        { "value",                   in (withValue (S::maxValueCharacters)), in (withValue (S::maxValueCharacters + 1)), Verdict::valueTooLong },
        { "value of references",     in (valueOf ("&amp;", S::maxValueCharacters)), in (valueOf ("&amp;", S::maxValueCharacters + 1)), Verdict::valueTooLong },
        { "value of two-byte characters", in (valueOf ("\xc3\xa9", S::maxValueCharacters)), in (valueOf ("\xc3\xa9", S::maxValueCharacters + 1)), Verdict::valueTooLong },
        { "value of four-byte characters", in (valueOf ("\xf0\x9f\x8e\xa7", S::maxValueCharacters)), in (valueOf ("\xf0\x9f\x8e\xa7", S::maxValueCharacters + 1)), Verdict::valueTooLong },
        { "text",                    in (withText (S::maxTextRunBytes)),   in (withText (S::maxTextRunBytes + 1)), Verdict::textTooLong },
        { "text around a comment",   in (splitText (S::maxTextRunBytes)),  in (splitText (S::maxTextRunBytes + 1)), Verdict::textTooLong },
        { "CDATA",                   in (cdata (S::maxTextRunBytes)),      in (cdata (S::maxTextRunBytes + 1)),    Verdict::textTooLong },
        { "whole text",              wholeText (S::maxTextBytes),          wholeText (S::maxTextBytes + 1),           Verdict::tooLarge },
    };

    // At the limit the text must pass; one step beyond must give exactly that bound's verdict, not
    // just any refusal.
    for (const auto& c : cases)
    {
        EXPECT_EQ (SavedStateScreen::screen (c.atLimit), Verdict::accepted) << c.what;
        EXPECT_EQ (SavedStateScreen::screen (c.beyond), c.refusal) << c.what;
    }

    // The screen counts what the reader builds: at each limit, the reader's tree
    // has exactly that many levels, elements or attributes.
    EXPECT_EQ (parsedSize (cases[0].atLimit).depth, S::maxDepth);
    // With nested (maxDepth - 1) inside the root, the reader's tree reaches maxDepth levels; the
    // same holds when the deepest level is self-closing.
    EXPECT_EQ (parsedSize (cases[1].atLimit).depth, S::maxDepth);
    // maxElements - 10 added elements plus the ten of the real state give exactly maxElements in
    // the reader's tree.
    EXPECT_EQ (parsedSize (cases[2].atLimit).elements, S::maxElements);
    // Confirms that the reader keeps every attribute of the widest element, so the attribute limit
    // matches what it builds.
    EXPECT_EQ (parsedSize (cases[3].atLimit).attributes, S::maxAttributesPerElement);
}

TEST (SavedStateScreen, HostileShapesAreRefused)
{
    // Only a refusal is required here, whichever verdict the screen picks for each shape.
    for (const auto& shape : hostileShapes (realStateText()))
        EXPECT_NE (SavedStateScreen::screen (shape.text), Verdict::accepted) << shape.what;
}

// The references cover a missing ';', unknown names, empty and zero numbers, surrogates, values
// past U+10FFFF, overlong digit strings and bad digits.
TEST (SavedStateScreen, ReferencesOtherThanPredefinedAndNumericAreRefused)
{
    // An '&' without its ';' makes the reader scan the rest of the text, once
    // per '&'; an unknown name that starts with '<' is parsed as markup.
    for (const auto* reference : { "&", "& ", "&amp", "&nbsp;", "&a;", "&<a><a>;", "&#;", "&#x;", "&#0;", "&#x0;",
                                   "&#xD800;", "&#57343;", "&#x110000;", "&#1114112;", "&#12345678;", "&#x0000041;",
                                   "&#12a;", "&#x12g;", "&#-1;" })
    {
        // Each reference is tried both in element text and in an attribute value, and both places
        // must refuse it with badReference.
        EXPECT_EQ (SavedStateScreen::screen (std::string ("<RUVO>") + reference + "</RUVO>"), Verdict::badReference) << reference;
        EXPECT_EQ (SavedStateScreen::screen (std::string ("<RUVO a=\"") + reference + "\"/>"), Verdict::badReference) << reference;
    }
}

// The first group would be read by the reader as a state and the second would be refused or
// misread by it; the screen must refuse both groups, each with a specific verdict.
TEST (SavedStateScreen, TextOutsideTheReadersPlainSubsetIsRefused)
{
    // Cutting the last three bytes of the real text leaves the root's end tag unfinished.
    const auto real = realStateText();

    // The base64: cases are refused as binary attributes whatever follows them, and the text
    // before "<RUVO" is refused as malformed even when it is only a byte order mark.
    const std::pair<const char*, Verdict> cases[] = {
        // The reader would take these as a state.
        { "<RUVO",                                          Verdict::malformed },   // cut in its start tag
        { "<RUVO fixedDb=\"3\"",                            Verdict::malformed },
        { "<RUVO a=1><PARAM id=\"pair\" value=\"3\"/></RUVO>", Verdict::malformed }, // unquoted: the reader ends the root there
        { "<RUVO><a></",                                    Verdict::malformed },   // an end tag without its '>'
        { "< RUVO/>",                                       Verdict::malformed },
        { "<RUVO a=\"1\" a=\"2\"/>",                        Verdict::repeatedAttribute },
        { "<RUVO><PARAM id=\"trim\" value=\"2\" value=\"1\"/></RUVO>", Verdict::repeatedAttribute },
        { "<RUVO base64:=\"-7.5\"/>",                    Verdict::binaryAttribute },  // the tree would allocate 2^64 - 7 bytes
        { "<RUVO><PARAM id=\"trim\" base64:value=\"2000000000.AAAA\"/></RUVO>", Verdict::binaryAttribute },
        // The reader would refuse or misread these.
        { "",                                               Verdict::malformed },
        { "text<RUVO/>",                                    Verdict::malformed },
        { "<RUVO></RUVO",                                   Verdict::malformed },
        { "<RUVO><a>",                                      Verdict::malformed },
        { "<RUVO a>",                                       Verdict::malformed },
        { "<RUVO/ >",                                       Verdict::malformed },
        { "<RUVO><!-- </RUVO>",                             Verdict::malformed },
        { "<RUVO><![CDATA[ </RUVO>",                        Verdict::malformed },
        { "<RUVO><!ENTITY></RUVO>",                         Verdict::malformed },
        { "<RUVO>< a/></RUVO>",                             Verdict::malformed },
        { "<RUVO\xc3\xa9/>",                                Verdict::malformed },   // names are ASCII
        { "<RUVO\xe2\x80\x83" "a=\"1\"/>",                  Verdict::malformed },   // so is white space in markup
        { "\xef\xbb\xbf<RUVO/>",                            Verdict::malformed },
        { "<?xml version=\"1.0\"",                          Verdict::malformed },
        { "<!DOCTYPE RUVO><RUVO/>",                         Verdict::typeDeclaration },
        { "<RUVO><?p?>text</RUVO>",                         Verdict::processingInstruction },
        { "<?xml?><?p?><RUVO/>",                            Verdict::processingInstruction },
        { "<RUVO a=\"<?\"/>",                               Verdict::processingInstruction },
        { "<RUVO a=\"\xc0\xaf\"/>",                         Verdict::notUtf8 },
        { "<RUVO/>\xe2\x88",                                Verdict::notUtf8 },
    };

    // The text itself is streamed as the failure label, so the failing case shows in the output.
    for (const auto& [text, verdict] : cases)
        EXPECT_EQ (SavedStateScreen::screen (text), verdict) << text;

    // A real state with its last end tag cut.
    EXPECT_EQ (SavedStateScreen::screen (real.substr (0, real.size() - 3)), Verdict::malformed);
}
