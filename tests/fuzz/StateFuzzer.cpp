// Feeds arbitrary bytes to the saved-state loader of a prepared processor. A
// block either is a state the loader accepts, and then leaves the processor in
// a sound state, or it changes nothing at all.

#include "RuvoAudioProcessor.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

namespace
{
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

    bool attributesAreUnique (const juce::XmlElement& element)
    {
        std::set<std::string> names;

        for (int i = 0; i < element.getNumAttributes(); ++i)
            names.insert (element.getAttributeName (i).toStdString());

        if (names.size() != static_cast<size_t> (element.getNumAttributes()))
            return false;

        for (auto* child : element.getChildIterator())
            if (! attributesAreUnique (*child))
                return false;

        return true;
    }

    /** Well-formed UTF-8 after the Unicode standard's table of byte ranges. */
    bool isWellFormedUtf8 (const std::string& text)
    {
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

    /** Would the block pass the loader's tests? Written from the block format,
        not from the loader. */
    bool isAcceptable (const uint8_t* data, size_t size)
    {
        if (size < 9 || std::memcmp (data, "VC2!", 4) != 0)
            return false;

        const auto length = static_cast<int32_t> (static_cast<uint32_t> (data[4])
                                                  | static_cast<uint32_t> (data[5]) << 8
                                                  | static_cast<uint32_t> (data[6]) << 16
                                                  | static_cast<uint32_t> (data[7]) << 24);
        if (length <= 0)
            return false;

        const auto textSize = std::min (static_cast<size_t> (length), size - 8);
        const std::string text (reinterpret_cast<const char*> (data) + 8, textSize);

        // A processing instruction after the declaration is refused: the
        // framework's XML reader can hang on one followed by text.
        const auto textEnd = text.find ('\0');
        const auto visible = text.substr (0, textEnd);
        const auto firstTag = visible.find_first_not_of (" \t\r\n");
        auto searchFrom = std::string::size_type (0);

        if (firstTag != std::string::npos && visible.compare (firstTag, 2, "<?") == 0)
            searchFrom = visible.find ("?>", firstTag + 2);

        if (! isWellFormedUtf8 (visible))
            return false;

        if (searchFrom == std::string::npos || visible.find ("<?", searchFrom == 0 ? 0 : searchFrom + 2) != std::string::npos)
            return false;

        const auto xml = juce::parseXML (juce::String::fromUTF8 (text.data(), static_cast<int> (textSize)));

        return xml != nullptr && xml->getTagName().equalsIgnoreCase ("RUVO") && attributesAreUnique (*xml);
    }

    struct Fixture
    {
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
            processor.setStateInformation (baseline.getData(), static_cast<int> (baseline.getSize()));
            processor.fixedDb.store (1.25);
            processor.compensationDb.store (-5.5);
            processor.monitorDb.store (-1.3);
            processor.applyFixedRequest.store (false);
            processor.measuring.store (true);
        }

        juce::ScopedJuceInitialiser_GUI juce;
        RuvoAudioProcessor processor;
        juce::MemoryBlock baseline;
    };

    Fixture& fixture()
    {
        static auto* f = new Fixture();   // lives for the whole run; never torn down
        return *f;
    }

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
            check (p.monitorDb.load() == p.trimDb.load() + fixed, "monitor value differs from trim plus compensation");
            check (p.freezeParam->load() > 0.5f, "compensation restored without FREEZE");
        }
        else
        {
            check (p.fixedDb.load() == 1.25 && p.compensationDb.load() == -5.5 && p.monitorDb.load() == -1.3,
                   "compensation changed without a restore");
        }
    }
}

extern "C" int LLVMFuzzerInitialize (int*, char***);
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    fixture();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size > static_cast<size_t> (std::numeric_limits<int>::max()))
        return -1;

    auto& f = fixture();
    auto& p = f.processor;

    f.restoreBaseline();
    const Snapshot before (p);

    p.setStateInformation (data, static_cast<int> (size));

    if (! isAcceptable (data, size))
    {
        check (Snapshot (p) == before, "a refused block changed the processor");
        return 0;
    }

    checkSound (p);

    // What was loaded saves and loads again to the same state.
    const Snapshot loaded (p);
    p.setStateInformation (loaded.state.getData(), static_cast<int> (loaded.state.getSize()));
    const Snapshot reloaded (p);
    if (! (reloaded.state == loaded.state && reloaded.values == loaded.values))
    {
        for (const auto* s : { &loaded, &reloaded })
            if (auto xml = juce::AudioProcessor::getXmlFromBinary (s->state.getData(), static_cast<int> (s->state.getSize())))
                std::fprintf (stderr, "%s\n", xml->toString().toRawUTF8());

        for (int i = 0; i < loaded.values.size(); ++i)
            std::fprintf (stderr, "parameter %d: %.9g then %.9g\n", i, (double) loaded.values[i], (double) reloaded.values[i]);

        check (false, "a loaded state does not reload to itself");
    }

    return 0;
}
