// Parameter texts and saved state as a VST3 host meets them: through the built
// bundle, its controller's text calls and the host's own state calls.

#include "HostedPlugin.h"
#include "StateShapes.h"

#include <gtest/gtest.h>

#include <iostream>

namespace
{
    // The minus sign the plug-in writes in place of a hyphen before negative numbers.
    const juce::String minus { juce::CharPointer_UTF8 ("\xe2\x88\x92") };

    // Records a non-fatal failure when the load gives null. Callers still assert on the result,
    // since EXPECT does not stop the test.
    std::unique_ptr<juce::AudioPluginInstance> createInstance()
    {
        auto instance = ruvo::test::loadRuvo();
        EXPECT_NE (instance, nullptr);
        return instance;
    }

    // Returns null with a non-fatal failure when no parameter has that name, so callers that
    // dereference it must assert first.
    juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& instance, const juce::String& name)
    {
        auto* param = ruvo::test::parameterNamed (instance, name);
        EXPECT_NE (param, nullptr) << "no parameter " << name;
        return param;
    }

    // Sends one silent 512-sample stereo block, so values set beforehand reach the plug-in, then
    // calls ruvo::test::pump.
    void runOneBlock (juce::AudioPluginInstance& instance)
    {
        juce::AudioBuffer<float> buffer (2, 512);
        buffer.clear();
        juce::MidiBuffer midi;
        instance.processBlock (buffer, midi);
        ruvo::test::pump();
    }

    /** The host's state block taken apart: the wrapper's XML, and inside its
        "IComponent" child the plug-in's own block followed by the framework's
        private (bypass) section. */
    struct HostState
    {
        // Each stage runs only if the one before it succeeded. After a failure, wrapper, plugin,
        // own and privateSection stay null or empty.
        explicit HostState (const juce::MemoryBlock& hostBlock)
            : wrapper (juce::AudioProcessor::getXmlFromBinary (hostBlock.getData(), (int) hostBlock.getSize()))
        {
            if (wrapper == nullptr)
                return;

            if (auto* component = wrapper->getChildByName ("IComponent"))
            {
                juce::MemoryBlock data;
                data.fromBase64Encoding (component->getAllSubText().trim());

                const auto* bytes = static_cast<const char*> (data.getData());

                // The 4-byte length field at offset 4 can only be read from a block longer than 8
                // bytes.
                if (data.getSize() > 8)
                {
                    // JUCE's copyXmlToBinary writes a 4-byte magic number, a 4-byte text length,
                    // the text and a terminating zero, hence 9 + length. A length of 300 gives a
                    // 309-byte plug-in block, and everything after it is the private section.
                    const auto ownSize = 9 + (size_t) juce::ByteOrder::littleEndianInt (bytes + 4);

                    // A length that reaches past the data leaves own, privateSection and plugin
                    // empty.
                    if (ownSize <= data.getSize())
                    {
                        own = juce::MemoryBlock (bytes, ownSize);
                        privateSection = juce::MemoryBlock (bytes + ownSize, data.getSize() - ownSize);
                        plugin = juce::AudioProcessor::getXmlFromBinary (own.getData(), (int) own.getSize());
                    }
                }
            }
        }

        /** The host block again, with the plug-in's XML replaced. */
        juce::MemoryBlock withPluginXml (const juce::XmlElement& xml) const
        {
            juce::MemoryBlock data;
            // Encodes the XML as JUCE saves plug-in state, so the rebuilt block parses as the
            // plug-in's own.
            juce::AudioProcessor::copyXmlToBinary (xml, data);
            return withPluginBlock (data);
        }

        /** The host block again, with the plug-in's own block replaced by any bytes. */
        juce::MemoryBlock withPluginBlock (const juce::MemoryBlock& ownBlock) const
        {
            // Keeps the private section (the bypass) after the new bytes, so only the plug-in's
            // part changes. It requires a parsed wrapper that has an IComponent child.
            auto data = ownBlock;
            data.append (privateSection.getData(), privateSection.getSize());

            auto copy = *wrapper;
            copy.getChildByName ("IComponent")->deleteAllTextElements();
            // Replaces the child's text rather than adding to it, so the child holds a single
            // base64 string.
            copy.getChildByName ("IComponent")->addTextElement (data.toBase64Encoding());

            juce::MemoryBlock block;
            juce::AudioProcessor::copyXmlToBinary (copy, block);
            return block;
        }

        juce::XmlElement* param (const juce::String& id) const
        {
            // Searches plugin's PARAM children by their id attribute and returns null when none
            // matches. It requires plugin to be non-null.
            for (auto* e : plugin->getChildWithTagNameIterator ("PARAM"))
                if (e->getStringAttribute ("id") == id)
                    return e;

            return nullptr;
        }

        std::unique_ptr<juce::XmlElement> wrapper, plugin;
        juce::MemoryBlock own, privateSection;
    };

    juce::MemoryBlock hostSave (juce::AudioPluginInstance& instance)
    {
        juce::MemoryBlock block;
        instance.getStateInformation (block);
        return block;
    }

    void hostLoad (juce::AudioPluginInstance& instance, const juce::MemoryBlock& block)
    {
        // Pumps messages after the host's load call, so anything the plug-in posts while restoring
        // is handled before the checks.
        instance.setStateInformation (block.getData(), (int) block.getSize());
        ruvo::test::pump();
    }
}

TEST (HostedParameterTexts, TrimAndDelayTextsAndTypedValues)
{
    // The plug-in reads its language once per process. When this test is the
    // first to load it, the settings file decides: Spanish.
    const bool languageKnown = ! ruvo::test::isRuvoModuleLoaded();
    std::cout << "[ plug-in module " << (languageKnown ? "not loaded yet: language set by the settings file" : "already loaded: language as found") << " ]" << std::endl;

    if (languageKnown)
    {
        // Only reached when no module is loaded yet; choosing the language must then succeed.
        ASSERT_TRUE (ruvo::test::chooseLanguageIfFirstToLoad (false));
    }

    auto instance = createInstance();
    ASSERT_NE (instance, nullptr);

    auto* trim = findParameter (*instance, "Ajuste");
    auto* delay = findParameter (*instance, "Retardo manual");
    ASSERT_NE (trim, nullptr);
    ASSERT_NE (delay, nullptr);

    // 12.3 ms is 0.0123 of the 0–1000 ms range. Its text always has a decimal separator, so a
    // comma there means Spanish.
    const auto delayText = delay->getText (12.3f / 1000.0f, 1024);
    const bool spanish = delayText.containsChar (',');
    const juce::String point (spanish ? "," : ".");

    if (languageKnown)
    {
        EXPECT_TRUE (spanish) << delayText;
    }

    EXPECT_EQ (delayText, "12" + point + "30");
    EXPECT_EQ (delay->getText (0.0f, 1024), "0" + point + "00");
    EXPECT_EQ (trim->getText (0.0f, 1024), minus + "12" + point + "0");
    EXPECT_EQ (trim->getText (1.0f, 1024), "12" + point + "0");
    // 10.5/24 of the -12 to +12 dB range is -12 + 10.5 = -1.5 dB.
    EXPECT_EQ (trim->getText (10.5f / 24.0f, 1024), minus + "1" + point + "5");
    EXPECT_EQ (trim->getText (0.5f, 1024), "0" + point + "0");
    EXPECT_EQ (trim->getLabel(), "");

    // Typed text in either language, with either minus sign.
    for (const auto& text : { minus + "1,5", juce::String ("-1.5"), juce::String ("-1.5 dB") })
        EXPECT_NEAR (trim->getValueForText (text), 10.5f / 24.0f, 1e-5f) << text;

    EXPECT_NEAR (delay->getValueForText ("2,5 ms"), 2.5f / 1000.0f, 1e-6f);
    EXPECT_NEAR (delay->getValueForText ("abc"), 0.0f, 1e-6f);
    // Typed NaN gives the middle of trim, 0 dB, and 99 clamps to the top end.
    EXPECT_NEAR (trim->getValueForText ("nan"), 0.5f, 1e-6f);
    EXPECT_NEAR (trim->getValueForText ("99"), 1.0f, 1e-6f);
}

TEST (HostedState, RoundTripThroughTheHost)
{
    auto a = createInstance();
    ASSERT_NE (a, nullptr);
    ruvo::test::prepareStereo (*a);

    // The pair's eight values run over 0 to 1 in sevenths, so 2/7 is pair 3 and is saved as 3.
    // Trim at 8.5/24 is -12 + 8.5 = -3.5 dB.
    findParameter (*a, "Pareja")->setValue (2.0f / 7.0f);            // pair 3
    findParameter (*a, "Escuchar")->setValue (1.0f);                 // DELTA
    findParameter (*a, "Ajuste")->setValue (8.5f / 24.0f);           // -3.5 dB
    findParameter (*a, "Retardo auto")->setValue (0.0f);
    findParameter (*a, "Retardo manual")->setValue (0.01234f);       // 12.34 ms
    ASSERT_NE (a->getBypassParameter(), nullptr);
    a->getBypassParameter()->setValue (1.0f);
    // Runs a block so the values set above reach the plug-in before the host saves.
    runOneBlock (*a);

    const auto saved = hostSave (*a);
    const HostState state (saved);

    ASSERT_NE (state.wrapper, nullptr);
    EXPECT_TRUE (state.wrapper->hasTagName ("VST3PluginState"));
    ASSERT_NE (state.plugin, nullptr);
    EXPECT_TRUE (state.plugin->hasTagName ("RUVO"));
    EXPECT_TRUE (state.plugin->hasAttribute ("fixedDb"));
    EXPECT_EQ (state.param ("pair")->getDoubleAttribute ("value"), 3.0);
    EXPECT_NEAR (state.param ("trim")->getDoubleAttribute ("value"), -3.5, 1e-5);
    EXPECT_NEAR (state.param ("delayMs")->getDoubleAttribute ("value"), 12.34, 1e-4);

    // The framework's private section follows the plug-in's block: a zero
    // int64, the tree holding the bypass, its size as int64, the marker.
    const juce::String marker ("JUCEPrivateData");
    const auto& tail = state.privateSection;
    const auto* tailBytes = static_cast<const char*> (tail.getData());
    ASSERT_GT (tail.getSize(), 16u + (size_t) marker.length());
    EXPECT_EQ (juce::String (juce::CharPointer_UTF8 (tailBytes + tail.getSize() - (size_t) marker.length()),
                             (size_t) marker.length()), marker);

    // The int64 before the 15-character marker gives the tree size. A 71-byte tail therefore holds
    // a 40-byte tree, read from byte 8 after the leading zero int64.
    const auto treeSize = (size_t) juce::ByteOrder::littleEndianInt64 (tailBytes + tail.getSize() - (size_t) marker.length() - 8);
    ASSERT_EQ (treeSize + 16 + (size_t) marker.length(), tail.getSize());
    const auto privateTree = juce::ValueTree::readFromData (tailBytes + 8, treeSize);
    EXPECT_TRUE ((bool) privateTree.getProperty ("Bypass"));

    auto b = createInstance();
    ASSERT_NE (b, nullptr);
    ruvo::test::prepareStereo (*b);
    // The state goes into a fresh instance, so every value checked below comes from the saved
    // block.
    hostLoad (*b, saved);

    // Congelar was never set, so its default must survive the round trip as well.
    for (const auto* name : { "Pareja", "Escuchar", "Ajuste", "Retardo auto", "Retardo manual", "Congelar" })
        EXPECT_NEAR (findParameter (*b, name)->getValue(), findParameter (*a, name)->getValue(), 1e-6f) << name;

    EXPECT_GT (b->getBypassParameter()->getValue(), 0.5f);

    const HostState reloaded (hostSave (*b));
    ASSERT_NE (reloaded.plugin, nullptr);
    // With false, the order of attributes also counts in the comparison.
    EXPECT_TRUE (reloaded.plugin->isEquivalentTo (state.plugin.get(), false));
}

TEST (HostedState, FrozenCompensationIsBackAfterReload)
{
    auto a = createInstance();
    ASSERT_NE (a, nullptr);
    ruvo::test::prepareStereo (*a);
    runOneBlock (*a);

    const HostState state (hostSave (*a));
    ASSERT_NE (state.plugin, nullptr);

    // A project saved with FREEZE on while the compensation was -7.5 dB.
    auto xml = std::make_unique<juce::XmlElement> (*state.plugin);
    for (auto* e : xml->getChildWithTagNameIterator ("PARAM"))
        if (e->getStringAttribute ("id") == "freeze")
            e->setAttribute ("value", 1.0);
    xml->setAttribute ("fixedDb", -7.5);

    // A saved -7.5 comes back as -7.5, while -30 comes back as -24.
    for (const auto& [saved, expected] : { std::pair { -7.5, -7.5 }, std::pair { -30.0, -24.0 } })
    {
        xml->setAttribute ("fixedDb", saved);

        // Each pass loads into a new instance, so the previous load cannot carry over.
        auto b = createInstance();
        ASSERT_NE (b, nullptr);
        ruvo::test::prepareStereo (*b);
        hostLoad (*b, state.withPluginXml (*xml));

        EXPECT_GT (findParameter (*b, "Congelar")->getValue(), 0.5f);

        // Saved again before any audio has run: the restored compensation is there.
        const HostState reloaded (hostSave (*b));
        ASSERT_NE (reloaded.plugin, nullptr);
        EXPECT_DOUBLE_EQ (reloaded.plugin->getDoubleAttribute ("fixedDb"), expected);
    }

    // With FREEZE off the saved compensation is not applied.
    for (auto* e : xml->getChildWithTagNameIterator ("PARAM"))
        if (e->getStringAttribute ("id") == "freeze")
            e->setAttribute ("value", 0.0);
    xml->setAttribute ("fixedDb", -7.5);

    // With FREEZE off, the fresh save shows a fixedDb of 0 rather than the saved -7.5.
    auto c = createInstance();
    ASSERT_NE (c, nullptr);
    ruvo::test::prepareStereo (*c);
    hostLoad (*c, state.withPluginXml (*xml));

    const HostState reloaded (hostSave (*c));
    ASSERT_NE (reloaded.plugin, nullptr);
    EXPECT_DOUBLE_EQ (reloaded.plugin->getDoubleAttribute ("fixedDb"), 0.0);
}

TEST (HostedState, DeepLongAndWideBlocksLeaveTheInstanceRunningAndUnchanged)
{
    auto a = createInstance();
    ASSERT_NE (a, nullptr);
    ruvo::test::prepareStereo (*a);

    findParameter (*a, "Pareja")->setValue (2.0f / 7.0f);            // pair 3
    findParameter (*a, "Ajuste")->setValue (8.5f / 24.0f);           // -3.5 dB
    findParameter (*a, "Retardo manual")->setValue (0.01234f);       // 12.34 ms
    runOneBlock (*a);

    const HostState state (hostSave (*a));
    ASSERT_NE (state.plugin, nullptr);

    // A snapshot of every normalised value, bypass included, that each hostile load must leave
    // exactly unchanged.
    juce::Array<float> values;
    for (auto* param : a->getParameters())
        values.add (param->getValue());

    // Among them the reported crash: a state of 200,000 nested elements.
    for (const auto& shape : ruvo::test::hostileShapes (ruvo::test::textOfBlock (state.own)))
    {
        // Only the plug-in's block is replaced; the wrapper and the bypass section stay intact.
        hostLoad (*a, state.withPluginBlock (ruvo::test::blockOfText (shape.text)));

        // Still running: it processes audio and saves the state it had.
        runOneBlock (*a);

        for (int i = 0; i < values.size(); ++i)
            EXPECT_EQ (a->getParameters()[i]->getValue(), values[i]) << shape.what << ", parameter " << i;

        const HostState after (hostSave (*a));
        ASSERT_NE (after.plugin, nullptr) << shape.what;
        // The instance must keep the state it had, so a save after each load must match the
        // original XML.
        EXPECT_TRUE (after.plugin->isEquivalentTo (state.plugin.get(), false)) << shape.what;
    }

    // A real state still loads through the host after all that.
    auto xml = std::make_unique<juce::XmlElement> (*state.plugin);
    // Pair 5 in the XML maps to (5 − 1)/7 = 4/7 normalised.
    for (auto* e : xml->getChildWithTagNameIterator ("PARAM"))
        if (e->getStringAttribute ("id") == "pair")
            e->setAttribute ("value", 5.0);

    hostLoad (*a, state.withPluginXml (*xml));
    EXPECT_NEAR (findParameter (*a, "Pareja")->getValue(), 4.0f / 7.0f, 1e-6f);
}
