/*
 * Tests the processor's saved-state block: "VC2!", a little-endian length, and a one-line,
 * NUL-terminated XML text with a RUVO root. Helpers save and load through getStateInformation and
 * setStateInformation, convert blocks to and from XML, and build a reference block with
 * frozenState from a processor whose values are off their defaults. Loads are checked for
 * restoring parameters and the render option, for limiting the FREEZE compensation, and for
 * reading damaged values as defaults. They are also checked for refusing malformed or oversized
 * blocks without side effects, which Snapshot and the measuring flag detect, and for the limits in
 * SavedStateScreen. Later sections cover the render option's host notification and keeping the
 * undo history bounded under host automation.
 */
#include "MessagePump.h"
#include "RuvoAudioProcessor.h"
#include "SavedStateScreen.h"
#include "StateShapes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

namespace
{
    juce::MemoryBlock saveState (RuvoAudioProcessor& p)
    {
        juce::MemoryBlock block;
        p.getStateInformation (block);
        return block;
    }

    // setStateInformation takes an int size, so the block's size is narrowed here.
    void loadState (RuvoAudioProcessor& p, const juce::MemoryBlock& block)
    {
        p.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
    }

    // Uses the framework's binary reader, which is expected to give null for an unreadable block;
    // the tests check for that null where it matters.
    std::unique_ptr<juce::XmlElement> xmlOf (const juce::MemoryBlock& block)
    {
        return juce::AudioProcessor::getXmlFromBinary (block.getData(), static_cast<int> (block.getSize()));
    }

    // Uses the framework's writer, which produces the same layout that BlockLayout checks, so
    // edited XML can be fed back as a block.
    juce::MemoryBlock blockOf (const juce::XmlElement& xml)
    {
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (xml, block);
        return block;
    }

    // Converts a value in parameter units, such as -3.5 for trim, into the normalised 0..1 range
    // before setting it. The ASSERT here ends only this helper when the id is unknown.
    void setParameter (RuvoAudioProcessor& p, const juce::String& id, float value)
    {
        auto* param = p.apvts.getParameter (id);
        ASSERT_NE (param, nullptr) << id;
        param->setValueNotifyingHost (param->convertTo0to1 (value));
    }

    // Reads the raw atomic, so the result is in parameter units, not normalised.
    float parameterValue (RuvoAudioProcessor& p, const juce::String& id)
    {
        return p.apvts.getRawParameterValue (id)->load();
    }

    using ruvo::test::pumpMessages;

    /** Counts the processor's host notifications and keeps the last one. */
    struct ChangeCounter : juce::AudioProcessorListener
    {
        // Parameter changes are ignored; only the non-parameter notifications are counted.
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
        // Every call is counted, including those that change nothing, and the details of the last
        // call are kept so their flags can be checked.
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
        {
            ++count;
            last = details;
        }

        int count = 0;
        ChangeDetails last;
    };

    /** Every value a state load may touch, to show that a refused load touched none. */
    struct Snapshot
    {
        // Captures the tree as XML text, every parameter's normalised value, the four atomics, and
        // both the atomic and the getter form of the render option.
        explicit Snapshot (RuvoAudioProcessor& p)
            : state (p.apvts.copyState().toXmlString()),
              fixedDb (p.fixedDb.load()),
              compensationDb (p.compensationDb.load()),
              monitorDb (p.monitorDb.load()),
              applyFixedRequest (p.applyFixedRequest.load()),
              renderCompensated (p.renderCompensated.load()),
              renderOption (p.getRenderCompensated())
        {
            for (auto* param : p.getParameters())
                values.add (param->getValue());
        }

        // Two snapshots are equal only if every captured field matches.
        bool operator== (const Snapshot& o) const
        {
            return state == o.state && values == o.values && fixedDb == o.fixedDb && compensationDb == o.compensationDb
                && monitorDb == o.monitorDb && applyFixedRequest == o.applyFixedRequest
                && renderCompensated == o.renderCompensated && renderOption == o.renderOption;
        }

        juce::String state;
        juce::Array<float> values;
        double fixedDb, compensationDb, monitorDb;
        bool applyFixedRequest, renderCompensated, renderOption;
    };

    /** A state saved with FREEZE on at a given compensation, the other parameters non-default. */
    juce::MemoryBlock frozenState (double compensation, bool freeze = true)
    {
        // compensationDb is not a parameter, so it is stored directly; the save then writes it as
        // the root's fixedDb attribute, as BlockLayout shows.
        RuvoAudioProcessor source;
        setParameter (source, kPairId, 3.0f);
        setParameter (source, kListenId, 2.0f);
        setParameter (source, kWindowId, 2.0f);
        setParameter (source, kFreezeId, freeze ? 1.0f : 0.0f);
        setParameter (source, kTrimId, -3.5f);
        setParameter (source, kDelayAutoId, 0.0f);
        setParameter (source, kDelayMsId, 12.34f);
        source.setRenderCompensated (true);
        source.compensationDb.store (compensation);
        return saveState (source);
    }

    // Replaces fixedDb with arbitrary text, so the load-side parsing can be tested with values
    // that no save would produce.
    juce::MemoryBlock withFixedDb (const juce::MemoryBlock& block, const juce::String& text)
    {
        auto xml = xmlOf (block);
        xml->setAttribute ("fixedDb", text);
        return blockOf (*xml);
    }
}

//==============================================================================
TEST (SavedState, BlockLayout)
{
    // Layout: 4 magic bytes, a 4-byte little-endian length, the XML text and a NUL. The length
    // counts the text only; for example, a 300-byte block carries 291 bytes of text, which is 300
    // minus 8 header bytes minus 1 NUL.
    RuvoAudioProcessor p;
    p.compensationDb.store (-4.25);

    const auto block = saveState (p);
    const auto* bytes = static_cast<const char*> (block.getData());

    ASSERT_GE (block.getSize(), 9u);
    EXPECT_EQ (std::memcmp (bytes, "VC2!", 4), 0);
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 4), block.getSize() - 9);
    EXPECT_EQ (bytes[block.getSize() - 1], 0);

    // The text starts right after the 8 header bytes.
    const juce::String text (juce::CharPointer_UTF8 (bytes + 8));
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
    EXPECT_FALSE (text.containsChar ('\n'));

    const auto xml = xmlOf (block);
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("RUVO"));
    // The stored compensation of -4.25 appears as fixedDb, and nine child elements are expected
    // under the root.
    EXPECT_DOUBLE_EQ (xml->getDoubleAttribute ("fixedDb"), -4.25);
    EXPECT_FALSE (xml->hasAttribute ("renderComp"));   // absent until the option is first set
    EXPECT_EQ (xml->getNumChildElements(), 9);

    // Only the saved copy carries the compensation.
    EXPECT_FALSE (p.apvts.state.hasProperty ("fixedDb"));
}

TEST (SavedState, RoundTripRestoresParametersAndRenderOption)
{
    // FREEZE is off here, so the load restores the parameters and the render option but not the
    // compensation.
    const auto block = frozenState (-2.0, false);

    RuvoAudioProcessor p;
    loadState (p, block);

    EXPECT_EQ (parameterValue (p, kPairId), 3.0f);
    EXPECT_EQ (parameterValue (p, kListenId), 2.0f);
    EXPECT_EQ (parameterValue (p, kWindowId), 2.0f);
    EXPECT_EQ (parameterValue (p, kFreezeId), 0.0f);
    EXPECT_NEAR (parameterValue (p, kTrimId), -3.5f, 1e-5f);
    EXPECT_EQ (parameterValue (p, kDelayAutoId), 0.0f);
    EXPECT_NEAR (parameterValue (p, kDelayMsId), 12.34f, 1e-4f);
    EXPECT_TRUE (p.getRenderCompensated());
    EXPECT_TRUE (p.renderCompensated.load());

    // FREEZE off: the saved compensation is not applied.
    EXPECT_EQ (p.fixedDb.load(), 0.0);
    EXPECT_EQ (p.compensationDb.load(), 0.0);
    EXPECT_EQ (p.monitorDb.load(), 0.0);
    EXPECT_FALSE (p.applyFixedRequest.load());

    // And saving again gives the same parameters back.
    const auto again = xmlOf (saveState (p));
    const auto original = xmlOf (block);
    again->setAttribute ("fixedDb", 0.0);
    original->setAttribute ("fixedDb", 0.0);
    EXPECT_TRUE (again->isEquivalentTo (original.get(), false));
}

TEST (SavedState, FrozenCompensationComesBackBeforeAnyAudio)
{
    const auto block = frozenState (-7.5);

    RuvoAudioProcessor p;
    // trimDb is stored before prepareToPlay and the load, so monitorDb is expected to be that trim
    // plus the restored compensation: 1.5 + (-7.5) = -6.0.
    p.trimDb.store (1.5);   // as if the audio path had read a trim already
    p.prepareToPlay (48000.0, 512);
    loadState (p, block);

    EXPECT_GT (parameterValue (p, kFreezeId), 0.5f);
    EXPECT_EQ (p.fixedDb.load(), -7.5);
    EXPECT_EQ (p.compensationDb.load(), -7.5);
    EXPECT_EQ (p.monitorDb.load(), 1.5 - 7.5);
    EXPECT_TRUE (p.applyFixedRequest.load());

    // The next save carries the restored compensation.
    EXPECT_DOUBLE_EQ (xmlOf (saveState (p))->getDoubleAttribute ("fixedDb"), -7.5);
}

TEST (SavedState, RestoredCompensationIsLimitedAndAlwaysANumber)
{
    const auto block = frozenState (-7.5);

    // Values are limited to ±24, and unparsable text or NaN gives 0. Infinities and overflow go to
    // the nearer limit: "1e400" overflows to infinity and gives 24. The leading number of "-3.25
    // dB" is used. Every case still raises applyFixedRequest.
    const struct { const char* text; double expected; } cases[] = {
        { "-30", -24.0 }, { "40", 24.0 }, { "-24", -24.0 }, { "23.9", 23.9 },
        { "abc", 0.0 }, { "", 0.0 }, { "nan", 0.0 }, { "-nan", 0.0 }, { "inf", 24.0 }, { "-inf", -24.0 },
        { "1e400", 24.0 }, { "-3.25 dB", -3.25 },
    };

    for (const auto& c : cases)
    {
        RuvoAudioProcessor p;
        loadState (p, withFixedDb (block, c.text));

        // On a fresh processor, monitorDb is expected to equal the limited value, unlike the
        // previous test where a trim was stored first.
        EXPECT_EQ (p.fixedDb.load(), c.expected) << c.text;
        EXPECT_EQ (p.compensationDb.load(), c.expected) << c.text;
        EXPECT_EQ (p.monitorDb.load(), c.expected) << c.text;
        EXPECT_TRUE (p.applyFixedRequest.load()) << c.text;
    }
}

TEST (SavedState, FrozenStateWithoutFixedDbRaisesNoRequest)
{
    // Without fixedDb there is nothing to apply, so the earlier -1 survives and no request is
    // raised.
    auto xml = xmlOf (frozenState (-7.5));
    xml->removeAttribute ("fixedDb");

    RuvoAudioProcessor p;
    p.compensationDb.store (-1.0);
    loadState (p, blockOf (*xml));

    EXPECT_GT (parameterValue (p, kFreezeId), 0.5f);
    EXPECT_FALSE (p.applyFixedRequest.load());
    EXPECT_EQ (p.compensationDb.load(), -1.0);
}

TEST (SavedState, MissingRenderOptionTurnsItOff)
{
    // A missing renderComp resets the option to off, even when it was on before the load.
    auto xml = xmlOf (frozenState (0.0, false));
    xml->removeAttribute ("renderComp");

    RuvoAudioProcessor p;
    p.setRenderCompensated (true);
    loadState (p, blockOf (*xml));

    EXPECT_FALSE (p.getRenderCompensated());
    EXPECT_FALSE (p.renderCompensated.load());
}

TEST (SavedState, SavedRenderTextsReadAsTruthValues)
{
    for (const auto& [text, expected] : { std::pair { "1", true }, std::pair { "0", false }, std::pair { "true", true } })
    {
        auto xml = xmlOf (frozenState (0.0, false));
        xml->setAttribute ("renderComp", text);

        RuvoAudioProcessor p;
        loadState (p, blockOf (*xml));
        EXPECT_EQ (p.getRenderCompensated(), expected) << text;
        EXPECT_EQ (p.renderCompensated.load(), expected) << text;
    }
}

// The lower-case root is accepted and the state loads completely.
TEST (SavedState, RootNameIgnoresCase)
{
    auto xml = xmlOf (frozenState (-6.0));
    xml->setTagName ("ruvo");

    RuvoAudioProcessor p;
    loadState (p, blockOf (*xml));

    EXPECT_EQ (parameterValue (p, kPairId), 3.0f);
    EXPECT_EQ (p.compensationDb.load(), -6.0);
}

TEST (SavedState, UnreadableParameterValuesTakeTheirDefaults)
{
    auto xml = xmlOf (frozenState (-6.0));

    // Trim and delayMs get NaN values. The load must give each its default (0 here), overwriting
    // the 5 set before, while the other parameters still load.
    for (auto* param : xml->getChildWithTagNameIterator ("PARAM"))
        if (param->getStringAttribute ("id") == kTrimId || param->getStringAttribute ("id") == kDelayMsId)
            param->setAttribute ("value", "nan");

    RuvoAudioProcessor p;
    setParameter (p, kTrimId, 5.0f);
    loadState (p, blockOf (*xml));

    EXPECT_EQ (parameterValue (p, kTrimId), 0.0f);
    EXPECT_EQ (parameterValue (p, kDelayMsId), 0.0f);
    EXPECT_EQ (parameterValue (p, kPairId), 3.0f);

    for (auto* param : p.getParameters())
        EXPECT_FALSE (std::isnan (param->getValue()));
}

TEST (SavedState, UnreadableValueUnderAnotherTagTakesTheDefaultToo)
{
    // The parameter state finds a parameter's child by its id whatever the
    // child's tag is, so a corrupt tag must not let a NaN through.
    auto xml = xmlOf (frozenState (-6.0));

    for (auto* param : xml->getChildWithTagNameIterator ("PARAM"))
        if (param->getStringAttribute ("id") == kFreezeId)
        {
            param->setTagName ("MARAM");
            param->setAttribute ("value", "nan");
        }

    RuvoAudioProcessor p;
    loadState (p, blockOf (*xml));

    // FREEZE was saved on, but its NaN value under the wrong tag leaves it at its default of 0.
    EXPECT_EQ (parameterValue (p, kFreezeId), 0.0f);

    for (auto* param : p.getParameters())
        EXPECT_FALSE (std::isnan (param->getValue()));
}

TEST (SavedState, GoodLoadRunsTheAsyncUpdate)
{
    RuvoAudioProcessor p;
    // measuring marks whether the async update has run: a good load with mode CONTINUO is expected
    // to clear it once messages are pumped.
    p.measuring.store (true);
    loadState (p, frozenState (0.0, false));   // "mode" CONTINUO

    pumpMessages();
    EXPECT_FALSE (p.measuring.load());          // the update left the measurement
}

//==============================================================================
namespace
{
    // The length is written little-endian whatever the platform and need not match the body, so
    // both mismatches and exact lengths can be built.
    juce::MemoryBlock header (const char* magic, int32_t length, const std::string& body = {})
    {
        juce::MemoryBlock block (magic, 4);
        const auto le = juce::ByteOrder::swapIfBigEndian (static_cast<uint32_t> (length));
        block.append (&le, 4);
        block.append (body.data(), body.size());
        return block;
    }

    /** Parameters, render option and compensation away from their defaults,
        so that a stray change by a refused load shows. */
    void moveAwayFromDefaults (RuvoAudioProcessor& p)
    {
        setParameter (p, kPairId, 5.0f);
        setParameter (p, kModeId, 0.0f);
        p.setRenderCompensated (true);
        p.compensationDb.store (-3.0);
        p.monitorDb.store (-2.0);
        p.fixedDb.store (-1.0);
        // Messages are pumped so that updates queued by these changes have run before any snapshot
        // is taken.
        pumpMessages();
    }

    /** Loads a block that must be refused: nothing changes and no async update runs. */
    void expectChangesNothing (RuvoAudioProcessor& p, const juce::MemoryBlock& block, const std::string& what)
    {
        // measuring is set as a marker: an async update from a load would clear it, so it must
        // still be set afterwards.
        p.measuring.store (true);
        const Snapshot before (p);

        p.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
        pumpMessages();

        EXPECT_TRUE (Snapshot (p) == before) << what;
        EXPECT_TRUE (p.measuring.load()) << what << ": an async update ran";
    }
}

TEST (SavedState, RefusedBlocksChangeNothing)
{
    const auto good = frozenState (-7.5);
    // xmlText is the text between the 8-byte header and the NUL, and afterFirstParam is the offset
    // just past the first self-closing element.
    const auto xmlText = std::string (static_cast<const char*> (good.getData()) + 8, good.getSize() - 9);
    const auto size = static_cast<int32_t> (xmlText.size());
    const auto afterFirstParam = xmlText.find ("/>") + 2;

    auto otherRoot = xmlOf (good);
    otherRoot->setTagName ("RUVOX");

    // A length beyond the data is not refused on its own, as LengthBeyondTheDataReadsWhatIsThere
    // shows. These blocks are refused because their magic is wrong, their length is zero or
    // negative, or the text they select is not one complete, well-formed RUVO document.
    const struct { const char* what; juce::MemoryBlock block; } cases[] = {
        { "empty",                    {} },
        { "8 bytes",                  juce::MemoryBlock (good.getData(), 8) },
        { "wrong magic",              header ("VC2?", size, xmlText) },
        { "lower-case magic",         header ("vc2!", size, xmlText) },
        { "length 0",                 header ("VC2!", 0, xmlText) },
        { "negative length",          header ("VC2!", -5, xmlText) },
        { "most negative length",     header ("VC2!", std::numeric_limits<int32_t>::min(), xmlText) },
        { "length beyond cut XML",    header ("VC2!", size, xmlText.substr (0, xmlText.size() / 2)) },
        { "length cutting the XML",   header ("VC2!", size - 10, xmlText) },
        { "unclosed root",            header ("VC2!", 34, "<RUVO><PARAM id=\"pair\" value=\"2\"/>") },
        { "unclosed root, long",      header ("VC2!", size - 7, xmlText) },
        { "not XML",                  header ("VC2!", 11, "hello world") },
        { "another root",             blockOf (*otherRoot) },
        { "root with a prefix",       header ("VC2!", 9, "<x:RUVO/>") },
        { "cut element",              header ("VC2!", 7, "<PARAM/") },
        { "9 bytes",                  header ("VC2!", 1, "<") },
        // The framework's XML reader would never return from these.
        { "repeated attribute",       header ("VC2!", 51, "<RUVO><PARAM id=\"trim\" value=\"2\" value=\"1\"/></RUVO>") },
        { "repeated root attribute",  header ("VC2!", 31, "<RUVO fixedDb=\"1\" fixedDb=\"2\"/>") },
        // Binary data whose claimed size the tree would allocate: 2^64 - 7 bytes.
        { "binary attribute",         header ("VC2!", 22, "<RUVO base64:=\"-7.5\"/>") },
        { "binary parameter value",   header ("VC2!", 54, "<RUVO><PARAM id=\"pair\" base64:value=\"-1.AAAA\"/></RUVO>") },
        // Malformed UTF-8, on which the framework's XML reader can run past the text.
        { "five-byte lead",           header ("VC2!", 8, "<RUV\xfb\xff\xff\xff") },
        { "cut sequence at the end",  header ("VC2!", 9, "<RUVO/>\xe2\x88") },
        { "overlong slash",           header ("VC2!", 14, "<RUVO a=\"\xc0\xaf\"/>") },
        { "surrogate",                header ("VC2!", 15, "<RUVO a=\"\xed\xa0\x80\"/>") },
        { "stray continuation",       header ("VC2!", 13, "<RUVO a=\"\x80\"/>") },
        { "instruction before text",  header ("VC2!", 22, "<RUVO><?p?>text</RUVO>") },
        { "instruction in a state",   header ("VC2!", size + 6, xmlText.substr (0, afterFirstParam) + "<?p?>x" + xmlText.substr (afterFirstParam)) },
    };

    RuvoAudioProcessor p;
    moveAwayFromDefaults (p);

    for (const auto& c : cases)
        expectChangesNothing (p, c.block, c.what);

    // A null pointer with size 0 is refused too, and the marker is left set.
    p.setStateInformation (nullptr, 0);
    EXPECT_TRUE (p.measuring.load());
}

TEST (SavedState, DeepLongAndWideBlocksChangeNothing)
{
    // Among them the reported crash: 200,000 nested elements, which took the
    // framework's XML reader off the stack.
    RuvoAudioProcessor p;
    moveAwayFromDefaults (p);

    // hostileShapes derives each shape from a real saved text, and every shape must be refused
    // with nothing changed.
    for (const auto& shape : ruvo::test::hostileShapes (ruvo::test::textOfBlock (frozenState (-7.5))))
        expectChangesNothing (p, ruvo::test::blockOfText (shape.text), shape.what);

    // And the instance saves and loads as before.
    const auto saved = saveState (p);
    RuvoAudioProcessor q;
    loadState (q, saved);
    EXPECT_EQ (parameterValue (q, kPairId), 5.0f);
}

TEST (SavedState, StatesAtTheLimitsLoadSaveAndLoadAgain)
{
    using S = SavedStateScreen;
    using namespace ruvo::test;
    // Each case inserts children into a real state so that it sits just within one
    // SavedStateScreen limit. For "whole text", the 7 subtracted is the length of "<!--" plus
    // "-->", so the result is exactly maxTextBytes long.
    const auto real = textOfBlock (frozenState (-7.5));
    const auto in = [&] (const std::string& children) { return insertedInRoot (real, children); };

    const std::pair<const char*, std::string> cases[] = {
        { "levels",         in (nested (S::maxDepth - 1)) },
        { "elements",       in (repeated ("<a/>", S::maxElements - 10)) },
        { "attributes",     in (withAttributes (S::maxAttributesPerElement)) },
        { "tag name",       in (withTagName (S::maxNameBytes)) },
        { "attribute name", in (withAttributeName (S::maxNameBytes)) },
        { "value",          in (withValue (S::maxValueCharacters)) },
        // Saved again as references, six times the bytes: the same characters.
        { "value of non-ASCII characters", in ("<a v=\"" + repeated ("\xc3\xa9", S::maxValueCharacters) + "\"/>") },
        { "value of references", in ("<a v=\"" + repeated ("&#233;", S::maxValueCharacters) + "\"/>") },
        { "text",           in (withText (S::maxTextRunBytes)) },
        { "whole text",     in (filled ("<!--", S::maxTextBytes - real.size() - 7, 'c', "-->")) },
    };

    for (const auto& [what, text] : cases)
    {
        // The ASSERT stops the test if a generator overshoots, since the case would then test a
        // refusal instead.
        ASSERT_LE (text.size(), S::maxTextBytes) << what;

        RuvoAudioProcessor p;
        loadState (p, blockOfText (text));

        EXPECT_EQ (parameterValue (p, kPairId), 3.0f) << what;
        EXPECT_EQ (p.compensationDb.load(), -7.5) << what;

        // What it saves passes the screen and loads again to the same state.
        const auto saved = saveState (p);
        EXPECT_EQ (S::screen (textOfBlock (saved)), S::Verdict::accepted) << what;

        RuvoAudioProcessor q;
        loadState (q, saved);
        EXPECT_EQ (parameterValue (q, kPairId), 3.0f) << what;
        EXPECT_EQ (q.compensationDb.load(), -7.5) << what;
        // The reloaded processor must save byte for byte the same block.
        EXPECT_TRUE (saveState (q) == saved) << what;
    }
}

TEST (SavedState, ALaterVersionsStateLoads)
{
    const auto block = frozenState (-7.5);
    // The later version's text carries things this code does not read: a version attribute and a
    // HISTORY element. These must survive into the next save, and the known values must still
    // load.
    const auto later = ruvo::test::laterVersionOf (*xmlOf (block));

    RuvoAudioProcessor p;
    loadState (p, ruvo::test::blockOfText (later));

    EXPECT_EQ (parameterValue (p, kPairId), 3.0f);
    EXPECT_NEAR (parameterValue (p, kTrimId), -3.5f, 1e-5f);
    EXPECT_NEAR (parameterValue (p, kDelayMsId), 12.34f, 1e-4f);
    EXPECT_TRUE (p.getRenderCompensated());
    EXPECT_EQ (p.compensationDb.load(), -7.5);

    // What this version does not know is kept for the next save.
    const auto again = xmlOf (saveState (p));
    ASSERT_NE (again, nullptr);
    EXPECT_EQ (again->getIntAttribute ("version"), 2);
    ASSERT_NE (again->getChildByName ("HISTORY"), nullptr);
    EXPECT_EQ (again->getChildByName ("HISTORY")->getNumChildElements(), 2);
}

TEST (SavedState, NonAsciiTextLoads)
{
    auto xml = xmlOf (frozenState (-7.5));
    // The note attribute holds characters of two, three and four UTF-8 bytes. The processor does
    // not use the note, and the rest of the state must load.
    xml->setAttribute ("note", juce::String (juce::CharPointer_UTF8 ("DESPU\xc3\x89S \xe2\x88\x92" "7,5 \xf0\x9f\x8e\xa7")));

    RuvoAudioProcessor p;
    loadState (p, blockOf (*xml));

    EXPECT_EQ (parameterValue (p, kPairId), 3.0f);
    EXPECT_EQ (p.compensationDb.load(), -7.5);
}

TEST (SavedState, LengthBeyondTheDataReadsWhatIsThere)
{
    const auto good = frozenState (-7.5);
    auto block = good;
    // The length field, at offset 4, becomes 1 << 30 while the whole XML remains. The load reads
    // the text that is there.
    const auto huge = juce::ByteOrder::swapIfBigEndian (static_cast<uint32_t> (1 << 30));
    block.copyFrom (&huge, 4, 4);

    RuvoAudioProcessor p;
    loadState (p, block);

    EXPECT_EQ (parameterValue (p, kPairId), 3.0f);
    EXPECT_EQ (p.compensationDb.load(), -7.5);
}

//==============================================================================
TEST (RenderOption, SetterStoresAndNotifiesTheHost)
{
    // Each call is expected to store the option in the tree and the atomic, and to notify the host
    // with only nonParameterStateChanged set, even when the value does not change, and without an
    // undo entry.
    RuvoAudioProcessor p;
    ChangeCounter counter;
    p.addListener (&counter);

    EXPECT_FALSE (p.getRenderCompensated());
    EXPECT_FALSE (p.apvts.state.hasProperty ("renderComp"));

    p.setRenderCompensated (true);
    EXPECT_TRUE (p.getRenderCompensated());
    EXPECT_TRUE (p.renderCompensated.load());
    EXPECT_EQ (counter.count, 1);
    EXPECT_TRUE (counter.last.nonParameterStateChanged);
    EXPECT_FALSE (counter.last.parameterInfoChanged);
    EXPECT_FALSE (counter.last.programChanged);
    EXPECT_FALSE (counter.last.latencyChanged);

    // Setting the same value again still tells the host.
    p.setRenderCompensated (true);
    EXPECT_EQ (counter.count, 2);
    EXPECT_TRUE (p.getRenderCompensated());

    // Not undoable, and carried by the next save.
    EXPECT_FALSE (p.undoManager.canUndo());
    EXPECT_TRUE (xmlOf (saveState (p))->getBoolAttribute ("renderComp"));

    p.setRenderCompensated (false);
    EXPECT_FALSE (p.getRenderCompensated());
    EXPECT_FALSE (p.renderCompensated.load());
    EXPECT_EQ (counter.count, 3);
    // The default of true in this call tells an absent attribute apart from a saved false.
    EXPECT_FALSE (xmlOf (saveState (p))->getBoolAttribute ("renderComp", true));

    p.removeListener (&counter);
}

//==============================================================================
// The parameter state records every flush of parameter values into its tree in
// its undo manager, and nothing ever undoes. Under host automation, with no
// editor open, what the manager keeps must stay within its own limits however
// long the host plays; a loaded state still clears it.
namespace
{
    constexpr int undoUnitLimit = 30000;   // the manager's default limit

    // transactions counts undo and redo entries together. takeLargest keeps the maximum of each
    // field separately, so the three maxima can come from different moments.
    struct HistorySize
    {
        int units = 0, transactions = 0, actionsInCurrent = 0;

        void takeLargest (const HistorySize& o)
        {
            units = std::max (units, o.units);
            transactions = std::max (transactions, o.transactions);
            actionsInCurrent = std::max (actionsInCurrent, o.actionsInCurrent);
        }
    };

    HistorySize historyOf (const juce::UndoManager& um)
    {
        return { um.getNumberOfUnitsTakenUpByStoredCommands(),
                 um.getUndoDescriptions().size() + um.getRedoDescriptions().size(),
                 um.getNumActionsInCurrentTransaction() };
    }

    /** Counts the parameter values that the parameter state writes into its tree. */
    struct TreeWrites : juce::ValueTree::Listener
    {
        // Only "value" changes are counted, since those are what a parameter flush writes into
        // each parameter's child.
        void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& property) override
        {
            if (property == juce::Identifier ("value"))
                ++count;
        }

        int count = 0;
    };

    /** Host automation of "trim" and "delayMs" from a thread of its own, as a
        host's audio thread would deliver it, while the message loop runs the
        parameter state's flushes. Runs until `values` more parameter values have
        reached the tree (or a generous limit passes) and returns the largest
        history seen on the way. */
    HistorySize automateTwoParameters (RuvoAudioProcessor& p, TreeWrites& writes, int values)
    {
        // running is atomic because the host thread reads it while this thread clears it.
        std::atomic<bool> running { true };

        std::thread host ([&]
        {
            auto* trim = p.apvts.getParameter (kTrimId);
            auto* delay = p.apvts.getParameter (kDelayMsId);
            // A fixed seed makes the sequence of automated values the same on every run.
            juce::Random random (1112);

            while (running.load())
            {
                trim->setValueNotifyingHost (random.nextFloat());
                delay->setValueNotifyingHost (random.nextFloat());
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            }
        });

        HistorySize largest;
        const int target = writes.count + values;

        // The message loop is pumped until the target number of tree writes is reached, or after
        // at most 10000 rounds. The largest history seen along the way is recorded.
        for (int i = 0; i < 10000 && writes.count < target; ++i)
        {
            pumpMessages (10);
            largest.takeLargest (historyOf (p.undoManager));
        }

        running.store (false);
        // The thread is joined before returning, because its lambda refers to locals of this
        // function by reference.
        host.join();
        EXPECT_GE (writes.count, target) << "the parameter values stopped reaching the tree";
        return largest;
    }
}

TEST (ParameterHistory, AutomationKeepsTheUndoHistoryBoundedAndALoadClearsIt)
{
    RuvoAudioProcessor p;
    TreeWrites writes;
    p.apvts.state.addListener (&writes);
    // One flush writes at most one value per parameter, so the parameter count bounds the actions
    // in the current transaction.
    const auto parameterCount = p.getParameters().size();

    // Each burst writes more values than the manager's unit limit holds, so the
    // limit is reached in the first and would be passed in either if the
    // history kept them all.
    constexpr int valuesPerBurst = 600;

    const auto first = automateTwoParameters (p, writes, valuesPerBurst);
    const auto afterFirst = historyOf (p.undoManager);
    const auto second = automateTwoParameters (p, writes, valuesPerBurst);

    for (const auto& h : { first, second })
    {
        // One flush at most in the transaction being recorded, and no more stored
        // than the manager's limit allows.
        EXPECT_LE (h.actionsInCurrent, parameterCount);
        EXPECT_LE (h.units, undoUnitLimit);
        EXPECT_LE (h.transactions, undoUnitLimit / 32);
    }

    // The first burst reached the limit, and the second one stored no more.
    EXPECT_GT (afterFirst.units, undoUnitLimit / 2);
    EXPECT_LE (historyOf (p.undoManager).units, undoUnitLimit);

    // Values still reach the tree, and a loaded state clears the history.
    setParameter (p, kTrimId, 4.5f);

    // The write into the tree is asynchronous, so the loop pumps messages until trim's child holds
    // 4.5, for at most 500 rounds.
    for (int i = 0; i < 500 && (float) p.apvts.state.getChildWithProperty ("id", kTrimId)["value"] != 4.5f; ++i)
        pumpMessages (10);

    EXPECT_EQ ((float) p.apvts.state.getChildWithProperty ("id", kTrimId)["value"], 4.5f);

    // Loading a state, even one just saved, must empty the undo history while keeping the values.
    loadState (p, saveState (p));
    EXPECT_FALSE (p.undoManager.canUndo());
    EXPECT_EQ (p.undoManager.getNumberOfUnitsTakenUpByStoredCommands(), 0);
    EXPECT_EQ (parameterValue (p, kTrimId), 4.5f);

    // writes is destroyed before p, so it must leave the tree's listener list first.
    p.apvts.state.removeListener (&writes);
}
