// Audio through the built VST3 bundle, loaded with JUCE's VST3 hosting: the signal path as a
// host meets it. Settings reach the plug-in the way a host can send them: as a saved state.

#include <juce_audio_processors/juce_audio_processors.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace
{
    const juce::File bundle { TESSALINE_VST3_BUNDLE };

    std::unique_ptr<juce::AudioPluginInstance> loadPlugin (double sampleRate, int blockSize)
    {
        juce::VST3PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> found;
        format.findAllTypesForFile (found, bundle.getFullPathName());

        if (found.size() != 1)
            throw std::runtime_error ("expected one plug-in in " + bundle.getFullPathName().toStdString());

        juce::String error;
        auto instance = format.createInstanceFromDescription (*found.getFirst(), sampleRate, blockSize, error);

        if (instance == nullptr)
            throw std::runtime_error ("could not load the plug-in: " + error.toStdString());

        return instance;
    }

    /** The framework's binary XML form: a magic number, the text's length, the text. */
    std::unique_ptr<juce::XmlElement> xmlFromBinary (const void* data, size_t size)
    {
        if (size <= 8 || juce::ByteOrder::littleEndianInt (data) != 0x21324356)
            return nullptr;

        const auto* bytes = static_cast<const char*> (data);
        const auto length = (int) juce::ByteOrder::littleEndianInt (bytes + 4);
        return juce::parseXML (juce::String::fromUTF8 (bytes + 8, juce::jmin ((int) size - 8, length)));
    }

    /** Edits the plug-in's state tree inside the host's saved state and loads the result back.
        The host keeps the plug-in's component state (the plug-in's own record, then the format
        adapter's private data) in base64 under "IComponent"; the edited record goes back as plain
        XML text, which the plug-in reads as well. */
    void changeState (juce::AudioPluginInstance& plugin, const std::function<void (juce::ValueTree&)>& edit)
    {
        juce::MemoryBlock hostBlock;
        plugin.getStateInformation (hostBlock);
        auto hostXml = xmlFromBinary (hostBlock.getData(), hostBlock.getSize());
        ASSERT_NE (hostXml, nullptr);
        auto* component = hostXml->getChildByName ("IComponent");
        ASSERT_NE (component, nullptr);

        juce::MemoryBlock componentState;
        ASSERT_TRUE (componentState.fromBase64Encoding (component->getAllSubText()));
        auto record = xmlFromBinary (componentState.getData(), componentState.getSize());
        ASSERT_NE (record, nullptr);
        ASSERT_TRUE (record->hasTagName ("TessaState"));

        auto* rootXml = record->getChildByName ("ROOT_TREE");
        ASSERT_NE (rootXml, nullptr);
        auto root = juce::ValueTree::fromXml (*rootXml);
        edit (root);
        record->replaceChildElement (rootXml, root.createXml().release());

        const auto text = record->toString();
        juce::MemoryBlock newComponentState (text.toRawUTF8(), text.getNumBytesAsUTF8());
        component->deleteAllChildElements();
        component->addTextElement (newComponentState.toBase64Encoding());

        juce::MemoryBlock newHostBlock;
        juce::AudioProcessor::copyXmlToBinary (*hostXml, newHostBlock);
        plugin.setStateInformation (newHostBlock.getData(), (int) newHostBlock.getSize());
    }

    /** Every band off and the clipper off. */
    void makeNeutral (juce::ValueTree& root)
    {
        auto bands = root.getChildWithName ("BANDS");

        for (int i = 0; i < bands.getNumChildren(); ++i)
            bands.getChild (i).setProperty ("FILTER_ON", 0, nullptr);

        root.setProperty ("LIMITER_STATE", 0, nullptr);
    }

    int numHostChannels (juce::AudioPluginInstance& plugin)
    {
        return juce::jmax (plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels());
    }

    /** Processes the input in consecutive blocks and returns what came back. */
    juce::AudioBuffer<float> run (juce::AudioPluginInstance& plugin, const juce::AudioBuffer<float>& input, int blockSize)
    {
        juce::AudioBuffer<float> output (input);
        juce::MidiBuffer midi;

        for (int start = 0; start < input.getNumSamples(); start += blockSize)
        {
            const auto length = juce::jmin (blockSize, input.getNumSamples() - start);
            juce::AudioBuffer<float> block (numHostChannels (plugin), length);
            block.clear();

            for (int ch = 0; ch < juce::jmin (block.getNumChannels(), input.getNumChannels()); ++ch)
                block.copyFrom (ch, 0, input, ch, start, length);

            plugin.processBlock (block, midi);

            for (int ch = 0; ch < juce::jmin (block.getNumChannels(), input.getNumChannels()); ++ch)
                output.copyFrom (ch, start, block, ch, 0, length);
        }

        return output;
    }

    void settle (juce::AudioPluginInstance& plugin, int blockSize)
    {
        juce::AudioBuffer<float> silence (2, 3 * blockSize);
        silence.clear();
        run (plugin, silence, blockSize);
    }

    juce::AudioBuffer<float> noise (int numSamples, float amplitude = 0.5f)
    {
        juce::AudioBuffer<float> buffer (2, numSamples);
        juce::Random random (17);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < numSamples; ++i)
                buffer.setSample (ch, i, amplitude * (random.nextFloat() * 2.0f - 1.0f));

        return buffer;
    }

    juce::AudioBuffer<float> sine (int numSamples, double frequency, double sampleRate, float amplitude)
    {
        juce::AudioBuffer<float> buffer (2, numSamples);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < numSamples; ++i)
                buffer.setSample (ch, i, amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * frequency * i / sampleRate));

        return buffer;
    }
}

// The look-ahead stays at 0 ms in these tests. A latency change makes the format adapter ask the
// host to restart the component, and on Linux a plug-in without an open editor has no host run
// loop, so that request arrives from the adapter's own message thread, which JUCE's hosting
// asserts against. The latency itself is tested on the processor.
TEST (HostedVst3SignalPath, NeutralSettingsPassTheInputBitForBit)
{
    constexpr int blockSize = 512;
    auto plugin = loadPlugin (48000.0, blockSize);
    plugin->prepareToPlay (48000.0, blockSize);
    changeState (*plugin, makeNeutral);
    settle (*plugin, blockSize);
    EXPECT_EQ (plugin->getLatencySamples(), 0);

    const auto input = noise (8 * blockSize);
    const auto output = run (*plugin, input, blockSize);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < input.getNumSamples(); ++i)
            ASSERT_EQ (output.getSample (ch, i), input.getSample (ch, i)) << "channel " << ch << " sample " << i;

    plugin->releaseResources();
}

TEST (HostedVst3SignalPath, HardClipStopsAtMinus0Point3Dbfs)
{
    constexpr int blockSize = 256;
    auto plugin = loadPlugin (44100.0, blockSize);
    plugin->prepareToPlay (44100.0, blockSize);

    changeState (*plugin, [] (juce::ValueTree& root)
    {
        makeNeutral (root);
        root.setProperty ("LIMITER_STATE", 2, nullptr);
    });

    settle (*plugin, blockSize);
    const auto output = run (*plugin, sine (8192, 220.0, 44100.0, 3.0f), blockSize);
    const auto ceiling = std::pow (10.0f, -0.015f);

    for (int ch = 0; ch < 2; ++ch)
        EXPECT_EQ (output.getMagnitude (ch, 0, output.getNumSamples()), ceiling) << ch;

    plugin->releaseResources();
}

TEST (HostedVst3SignalPath, DifferenceListeningIsSilentOnceFadedIn)
{
    constexpr int blockSize = 256;
    auto plugin = loadPlugin (48000.0, blockSize);
    plugin->prepareToPlay (48000.0, blockSize);

    changeState (*plugin, [] (juce::ValueTree& root)
    {
        makeNeutral (root);
        root.setProperty ("FUG_MODE", true, nullptr);
    });

    settle (*plugin, blockSize);
    const auto output = run (*plugin, noise (16 * blockSize), blockSize);
    EXPECT_EQ (output.getMagnitude (0, output.getNumSamples()), 0.0f);

    plugin->releaseResources();
}

TEST (HostedVst3SignalPath, FiniteOutputAtEveryBlockSize)
{
    for (const auto rate : { 22050.0, 192000.0 })
    {
        for (const auto blockSize : { 1, 7, 64, 511, 4096, 8193 })
        {
            SCOPED_TRACE (juce::String (rate) + " Hz, " + juce::String (blockSize));
            auto plugin = loadPlugin (rate, blockSize);
            plugin->prepareToPlay (rate, blockSize);

            changeState (*plugin, [] (juce::ValueTree& root)
            {
                root.getChildWithName ("MIDSIDETREE").setProperty ("MS_ENCODE_IN", true, nullptr);

                auto bands = root.getChildWithName ("BANDS");
                for (int i = 0; i < bands.getNumChildren(); ++i)
                    bands.getChild (i).setProperty ("DYNAMICS_ON", true, nullptr);
            });

            for (int i = 0; i < plugin->getParameters().size() - 1; ++i)
                plugin->getParameters()[i]->setValueNotifyingHost (i % 2 == 0 ? 0.9f : 0.1f);

            const auto output = run (*plugin, noise (juce::jmax (3 * blockSize, 4096), 2.0f), blockSize);

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < output.getNumSamples(); ++i)
                    ASSERT_TRUE (std::isfinite (output.getSample (ch, i))) << ch << " " << i;

            plugin->releaseResources();
        }
    }
}

TEST (HostedVst3SignalPath, BellBoostAutomatedByTheHostMeasuresItsGain)
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 512;
    auto plugin = loadPlugin (rate, blockSize);
    plugin->prepareToPlay (rate, blockSize);

    // Band 4 alone, then its gain and frequency as host automation (delivered with the audio).
    changeState (*plugin, [] (juce::ValueTree& root)
    {
        makeNeutral (root);
        root.getChildWithName ("BANDS").getChild (3).setProperty ("FILTER_ON", 1, nullptr);
    });

    // Parameters in layout order: eight per band, so band 4's gain and frequency are 24 and 25.
    auto* gain = plugin->getParameters()[24];
    auto* frequency = plugin->getParameters()[25];
    ASSERT_EQ (gain->getName (100), juce::String ("Gain"));
    ASSERT_EQ (frequency->getName (100), juce::String ("Frequency"));
    gain->setValueNotifyingHost ((6.0f + 18.0f) / 36.0f);   // -18 to +18 dB, linear
    frequency->setValueNotifyingHost (frequency->getValueForText ("1000"));
    settle (*plugin, blockSize);
    EXPECT_EQ (frequency->getText (frequency->getValue(), 100), juce::String ("1000 Hz"));

    const auto length = (int) rate;
    const auto output = run (*plugin, sine (length, 1000.0, rate, 0.25f), blockSize);
    const auto inputLevel = juce::Decibels::gainToDecibels (0.25f / std::sqrt (2.0f));

    for (int ch = 0; ch < 2; ++ch)
        EXPECT_NEAR (juce::Decibels::gainToDecibels (output.getRMSLevel (ch, length / 2, length / 2)) - inputLevel, 6.0f, 0.05f) << ch;

    plugin->releaseResources();
}
