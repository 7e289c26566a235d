// Feeds arbitrary bytes to the saved-state loader of a prepared processor. A
// block either is a state the loader accepts, and then leaves the processor in
// a sound state that saves and loads again, or it changes nothing at all. What
// the loader's screen lets through must also be a tree within the screen's
// bounds once the framework has read it.

#include "RuvoAudioProcessor.h"
#include "SavedStateScreen.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace
{
    // Prints the failed condition to stderr and aborts, so that the fuzzer records the input as a
    // crash together with the message.
    void check (bool condition, const char* what)
    {
        if (! condition)
        {
            std::fprintf (stderr, "StateFuzzer: %s\n", what);
            std::abort();
        }
    }

    /** Everything a state load may touch. */
    struct Snapshot
    {
        // Captures the saved state block, every parameter's normalised value and the processor's
        // atomics, which together are what the comparison after a refused load looks at.
        explicit Snapshot (RuvoAudioProcessor& p)
        {
            juce::MemoryBlock block;
            p.getStateInformation (block);
            state = block;

            for (auto* param : p.getParameters())
                values.add (param->getValue());

            fixedDb = p.fixedDb.load();
            compensationDb = p.compensationDb.load();
            monitorDb = p.monitorDb.load();
            applyFixedRequest = p.applyFixedRequest.load();
            renderCompensated = p.renderCompensated.load();
            renderOption = p.getRenderCompensated();
            measuring = p.measuring.load();
        }

        // The doubles are compared by their bytes rather than with ==, so a NaN equals the same
        // NaN bit pattern while 0.0 and -0.0 count as different: any bit that a load changes
        // shows.
        bool operator== (const Snapshot& o) const
        {
            return state == o.state && values == o.values
                && std::memcmp (&fixedDb, &o.fixedDb, sizeof (double)) == 0
                && std::memcmp (&compensationDb, &o.compensationDb, sizeof (double)) == 0
                && std::memcmp (&monitorDb, &o.monitorDb, sizeof (double)) == 0
                && applyFixedRequest == o.applyFixedRequest && renderCompensated == o.renderCompensated
                && renderOption == o.renderOption && measuring == o.measuring;
        }

        juce::MemoryBlock state;
        juce::Array<float> values;
        double fixedDb = 0, compensationDb = 0, monitorDb = 0;
        bool applyFixedRequest = false, renderCompensated = false, renderOption = false, measuring = false;
    };

    /** The size of what the framework's reader built, walked without
        recursion, and whether every name, value and text is within bounds. */
    struct TreeSize
    {
        explicit TreeSize (const juce::XmlElement& root)
        {
            using S = SavedStateScreen;
            // An explicit stack of (element, level) pairs replaces recursion, so a deep tree
            // cannot overflow the fuzzer's own stack; the root is level 1, so a root with one
            // child gives depth 2.
            std::vector<std::pair<const juce::XmlElement*, int>> pending { { &root, 1 } };

            while (! pending.empty())
            {
                const auto [element, level] = pending.back();
                pending.pop_back();

                // Text elements only have their run length checked; they count neither as elements
                // nor toward depth.
                if (element->isTextElement())
                {
                    withinBounds = withinBounds && element->getText().getNumBytesAsUTF8() <= S::maxTextRunBytes;
                    continue;
                }

                ++elements;
                depth = std::max (depth, level);
                mostAttributes = std::max (mostAttributes, element->getNumAttributes());
                withinBounds = withinBounds && element->getTagName().getNumBytesAsUTF8() <= S::maxNameBytes;

                std::set<std::string> names;

                for (int i = 0; i < element->getNumAttributes(); ++i)
                {
                    const auto name = element->getAttributeName (i);
                    // insert runs before the && on every attribute, and returns false as its
                    // second member when the name was already seen on this element, which clears
                    // unique for good.
                    unique = names.insert (name.toStdString()).second && unique;
                    withinBounds = withinBounds && name.getNumBytesAsUTF8() <= S::maxNameBytes
                                && static_cast<size_t> (element->getAttributeValue (i).length()) <= S::maxValueCharacters;
                }

                for (auto* child : element->getChildIterator())
                    pending.emplace_back (child, level + 1);
            }

            // Depth, element count and attribute count are only known once the whole walk is done,
            // so their bounds are checked here, after the loop.
            withinBounds = withinBounds && depth <= S::maxDepth && elements <= S::maxElements
                        && mostAttributes <= S::maxAttributesPerElement;
        }

        int depth = 0, elements = 0, mostAttributes = 0;
        bool withinBounds = true, unique = true;
    };

    /** Well-formed UTF-8 after the Unicode standard's table of byte ranges. */
    bool isWellFormedUtf8 (const std::string& text)
    {
        // Follows the standard's byte-range table, so overlong forms, surrogates and code points
        // above U+10FFFF fail; at() yields 0 past the end, which no continuation range admits, so
        // a sequence cut short also fails.
        const auto in = [] (unsigned c, unsigned lo, unsigned hi) { return c >= lo && c <= hi; };

        for (size_t i = 0; i < text.size();)
        {
            const auto b0 = static_cast<unsigned char> (text[i]);
            const auto at = [&] (size_t k) -> unsigned { return i + k < text.size() ? static_cast<unsigned char> (text[i + k]) : 0u; };

            if (b0 <= 0x7f)                                                       i += 1;
            else if (in (b0, 0xc2, 0xdf) && in (at (1), 0x80, 0xbf))              i += 2;
            else if (b0 == 0xe0 && in (at (1), 0xa0, 0xbf) && in (at (2), 0x80, 0xbf)) i += 3;
            else if ((in (b0, 0xe1, 0xec) || in (b0, 0xee, 0xef)) && in (at (1), 0x80, 0xbf) && in (at (2), 0x80, 0xbf)) i += 3;
            else if (b0 == 0xed && in (at (1), 0x80, 0x9f) && in (at (2), 0x80, 0xbf)) i += 3;
            else if (b0 == 0xf0 && in (at (1), 0x90, 0xbf) && in (at (2), 0x80, 0xbf) && in (at (3), 0x80, 0xbf)) i += 4;
            else if (in (b0, 0xf1, 0xf3) && in (at (1), 0x80, 0xbf) && in (at (2), 0x80, 0xbf) && in (at (3), 0x80, 0xbf)) i += 4;
            else if (b0 == 0xf4 && in (at (1), 0x80, 0x8f) && in (at (2), 0x80, 0xbf) && in (at (3), 0x80, 0xbf)) i += 4;
            else return false;
        }

        return true;
    }

    /** The XML text that the loader reads, up to a zero byte, or nothing when
        the block's header already fails. Written from the block format, not
        from the loader. */
    std::optional<std::string> xmlTextOf (const uint8_t* data, size_t size)
    {
        // A block needs the 4-byte "VC2!" magic, a 4-byte little-endian length and at least one
        // byte of text; anything shorter yields nothing.
        if (size < 9 || std::memcmp (data, "VC2!", 4) != 0)
            return {};

        // The length is assembled as unsigned and then read as int32_t, so a value with its top
        // bit set comes out negative and is refused by the next test.
        const auto length = static_cast<int32_t> (static_cast<uint32_t> (data[4])
                                                  | static_cast<uint32_t> (data[5]) << 8
                                                  | static_cast<uint32_t> (data[6]) << 16
                                                  | static_cast<uint32_t> (data[7]) << 24);
        if (length <= 0)
            return {};

        // A length larger than the bytes present is clipped to them: a length of 100 with 20 bytes
        // after the header gives 20 bytes of text, which are then cut at the first zero byte.
        const auto textSize = std::min (static_cast<size_t> (length), size - 8);
        const std::string text (reinterpret_cast<const char*> (data) + 8, textSize);
        return text.substr (0, text.find ('\0'));
    }

    /** A processing instruction after the declaration is refused: the
        framework's XML reader can hang on one followed by text. */
    bool hasInstructionAfterDeclaration (const std::string& visible)
    {
        // When the visible text opens with "<?", the search starts after that declaration's "?>";
        // if it never closes, searchFrom is npos and the text is not flagged.
        const auto firstTag = visible.find_first_not_of (" \t\r\n");
        auto searchFrom = std::string::size_type (0);

        if (firstTag != std::string::npos && visible.compare (firstTag, 2, "<?") == 0)
            searchFrom = visible.find ("?>", firstTag + 2);

        // Without a leading declaration searchFrom stays 0, and then any "<?" anywhere in the text
        // counts.
        return searchFrom != std::string::npos && visible.find ("<?", searchFrom == 0 ? 0 : searchFrom + 2) != std::string::npos;
    }

    /** What the loader reads from a block: the screen's verdict and, when it
        passes, the framework's tree. Checks on the way that the screen let
        nothing through that it promises to refuse. */
    struct Reading
    {
        // The screen's promises are only checked on text it accepted; a block whose header already
        // fails keeps the default verdict malformed and has no tree.
        explicit Reading (const uint8_t* data, size_t size)
        {
            text = xmlTextOf (data, size);

            if (! text)
                return;

            verdict = SavedStateScreen::screen (*text);

            if (verdict != SavedStateScreen::Verdict::accepted)
                return;

            check (text->size() <= SavedStateScreen::maxTextBytes, "the screen passed a text beyond its size");
            check (isWellFormedUtf8 (*text), "the screen passed malformed UTF-8");
            check (! hasInstructionAfterDeclaration (*text), "the screen passed a processing instruction");

            // Safe to parse now: the screen bounds the reader's recursion.
            xml = juce::parseXML (juce::String::fromUTF8 (text->data(), static_cast<int> (text->size())));

            if (xml != nullptr)
            {
                tree.emplace (*xml);
                check (tree->withinBounds, "the screen passed a tree beyond its bounds");
                check (tree->unique, "the screen passed a repeated attribute");
            }
        }

        /** Would the loader take it? */
        bool acceptable() const
        {
            // The root tag is compared without regard to case, so "ruvo" and "RUVO" are both
            // taken.
            return verdict == SavedStateScreen::Verdict::accepted && xml != nullptr && xml->getTagName().equalsIgnoreCase ("RUVO");
        }

        std::optional<std::string> text;
        SavedStateScreen::Verdict verdict = SavedStateScreen::Verdict::malformed;
        std::unique_ptr<juce::XmlElement> xml;
        std::optional<TreeSize> tree;
    };

    struct Fixture
    {
        // The processor is prepared at 48 kHz with 512-sample blocks before any parameter is set,
        // and the baseline block is saved only after all settings, the render option and the
        // compensation are in place.
        Fixture()
        {
            processor.prepareToPlay (48000.0, 512);

            // A baseline far from the defaults, so that any stray change shows.
            const auto set = [this] (const juce::String& id, float value)
            {
                auto* param = processor.apvts.getParameter (id);
                param->setValueNotifyingHost (param->convertTo0to1 (value));
            };

            set (kRoleId, 0.0f);
            set (kPairId, 6.0f);
            set (kListenId, 1.0f);
            set (kModeId, 1.0f);
            set (kWindowId, 0.0f);
            set (kFreezeId, 1.0f);
            set (kTrimId, 4.2f);
            set (kDelayAutoId, 0.0f);
            set (kDelayMsId, 321.09f);
            processor.setRenderCompensated (true);
            processor.compensationDb.store (-5.5);
            processor.getStateInformation (baseline);
        }

        void restoreBaseline()
        {
            // Loading the baseline resets the parameters; the atomics are then set to fixed values
            // that checkSound expects whenever no restore was requested.
            processor.setStateInformation (baseline.getData(), static_cast<int> (baseline.getSize()));
            processor.fixedDb.store (1.25);
            processor.compensationDb.store (-5.5);
            processor.monitorDb.store (-1.3);
            // With applyFixedRequest cleared here, a true value after a load can only come from
            // the fuzzed block.
            processor.applyFixedRequest.store (false);
            processor.measuring.store (true);
        }

        juce::ScopedJuceInitialiser_GUI juce;
        RuvoAudioProcessor processor;
        juce::MemoryBlock baseline;
    };

    Fixture& fixture()
    {
        // The fixture is built on the first call, which LLVMFuzzerInitialize makes, so the JUCE
        // initialiser and the prepared processor exist before the first input.
        static auto* f = new Fixture();   // lives for the whole run; never torn down
        return *f;
    }

    // Holds after every accepted load: normalised values in 0..1, raw values within their ranges,
    // the render option equal to its audio copy, and the compensation either restored consistently
    // or left exactly as restoreBaseline set it.
    void checkSound (RuvoAudioProcessor& p)
    {
        for (auto* param : p.getParameters())
        {
            const auto v = param->getValue();
            check (std::isfinite (v) && v >= 0.0f && v <= 1.0f, "a parameter left its range");
        }

        for (const auto* id : { &kRoleId, &kPairId, &kListenId, &kModeId, &kWindowId, &kFreezeId, &kTrimId, &kDelayAutoId, &kDelayMsId })
        {
            const auto raw = p.apvts.getRawParameterValue (*id)->load();
            const auto& range = p.apvts.getParameter (*id)->getNormalisableRange();
            check (std::isfinite (raw) && raw >= range.start && raw <= range.end, "a raw parameter value left its range");
        }

        check (p.renderCompensated.load() == p.getRenderCompensated(), "render option and its audio copy differ");

        if (p.applyFixedRequest.load())
        {
            const auto fixed = p.fixedDb.load();
            check (std::isfinite (fixed) && fixed >= -24.0 && fixed <= 24.0, "restored compensation out of range");
            check (p.compensationDb.load() == fixed, "compensation differs from the restored value");
            // The comparison is exact, so the loader must form the monitor value by the same
            // addition of trim and the restored value.
            check (p.monitorDb.load() == p.trimDb.load() + fixed, "monitor value differs from trim plus compensation");
            check (p.freezeParam->load() > 0.5f, "compensation restored without FREEZE");
        }
        else
        {
            // 1.25, -5.5 and -1.3 are the values restoreBaseline stores; any other value means the
            // load touched the compensation without a restore request.
            check (p.fixedDb.load() == 1.25 && p.compensationDb.load() == -5.5 && p.monitorDb.load() == -1.3,
                   "compensation changed without a restore");
        }
    }
}

// C linkage lets libFuzzer find both entry points by name.
extern "C" int LLVMFuzzerInitialize (int*, char***);
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    fixture();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // setStateInformation takes an int size, so larger inputs are skipped; returning -1 tells
    // libFuzzer not to add the input to its corpus.
    if (size > static_cast<size_t> (std::numeric_limits<int>::max()))
        return -1;

    auto& f = fixture();
    auto& p = f.processor;

    // Each input starts from the same state, whatever the previous input left behind.
    f.restoreBaseline();
    const Snapshot before (p);

    // The block is read and screened before the real load, and the processor is then given the
    // block whatever the verdict, so refused blocks are exercised too.
    const Reading reading (data, size);
    p.setStateInformation (data, static_cast<int> (size));

    if (! reading.acceptable())
    {
        // A refused block must leave every captured field unchanged, bit for bit.
        check (Snapshot (p) == before, "a refused block changed the processor");
        return 0;
    }

    checkSound (p);

    // What was loaded saves and loads again to the same state. The save adds
    // what the tree lacks (the compensation, a child and a value per missing
    // parameter) and writes every character outside plain ASCII as a
    // reference: only a block already near a bound can save one beyond it.
    const Snapshot loaded (p);
    const Reading saved (static_cast<const uint8_t*> (loaded.state.getData()), loaded.state.getSize());

    if (! saved.acceptable())
    {
        using S = SavedStateScreen;
        // acceptable() on the first reading implies a parsed tree, so tree holds a value here.
        const auto& tree = *reading.tree;
        const auto numParameters = static_cast<int> (p.getParameters().size());
        // A failed resave is excused only when the loaded tree was already near the bound named by
        // the verdict: within one child per parameter of the element limit, at the attribute
        // limit, or with text above a tenth of the text budget left after 192 KiB.
        const bool nearABound = (saved.verdict == S::Verdict::tooManyElements && tree.elements > S::maxElements - numParameters)
                             || (saved.verdict == S::Verdict::tooManyAttributes && tree.mostAttributes > S::maxAttributesPerElement - 1)
                             || (saved.verdict == S::Verdict::tooLarge && reading.text->size() > (S::maxTextBytes - 192 * 1024) / 10);

        if (! nearABound)
            std::fprintf (stderr, "saved again: %s\n", saved.text ? saved.text->c_str() : "(no text)");

        check (nearABound, "a loaded state saves a block that the next load refuses");
    }

    // The resaved block is loaded once more; only its state bytes and parameter values must match,
    // not the atomics.
    p.setStateInformation (loaded.state.getData(), static_cast<int> (loaded.state.getSize()));
    const Snapshot reloaded (p);
    if (! (reloaded.state == loaded.state && reloaded.values == loaded.values))
    {
        // Both trees are printed before the abort so that the difference can be read from the log.
        for (const auto* s : { &loaded, &reloaded })
            if (auto xml = juce::AudioProcessor::getXmlFromBinary (s->state.getData(), static_cast<int> (s->state.getSize())))
                std::fprintf (stderr, "%s\n", xml->toString().toRawUTF8());

        for (int i = 0; i < loaded.values.size(); ++i)
            std::fprintf (stderr, "parameter %d: %.9g then %.9g\n", i, (double) loaded.values[i], (double) reloaded.values[i]);

        check (false, "a loaded state does not reload to itself");
    }

    return 0;
}
