// Loads the built VST3 bundle with JUCE's VST3 hosting, the way a host scans and uses it.

#include <juce_audio_processors/juce_audio_processors.h>
#include <gtest/gtest.h>

// The format's own interfaces, to ask the plug-in what a format checker asks it directly.
#define JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY 1
#include <juce_audio_processors/format_types/juce_VST3Headers.h>

#include <cmath>

namespace
{
    // The bundle built with the tests, or another one (an installed copy, say) named by the
    // environment variable TESSALINE_VST3_BUNDLE.
    const juce::File bundle { juce::SystemStats::getEnvironmentVariable ("TESSALINE_VST3_BUNDLE", TESSALINE_VST3_BUNDLE) };

    // Scans the bundle the way a host's scanner does and returns its one description. Zero
    // descriptions or several both throw, so every test stops with the bundle's path when the
    // bundle does not hold exactly one plug-in.
    juce::PluginDescription describePlugin()
    {
        juce::VST3PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> found;
        format.findAllTypesForFile (found, bundle.getFullPathName());

        if (found.size() != 1)
            throw std::runtime_error ("expected one plug-in in " + bundle.getFullPathName().toStdString()
                                      + ", found " + std::to_string (found.size()));
        return *found.getFirst();
    }

    // Each call scans again and creates a separate instance, so a test that loads twice gets two
    // independent plug-ins. A failed creation throws with the format's error text instead of
    // returning null.
    std::unique_ptr<juce::AudioPluginInstance> loadPlugin (double sampleRate = 44100.0, int blockSize = 512)
    {
        juce::VST3PluginFormat format;
        juce::String error;
        auto instance = format.createInstanceFromDescription (describePlugin(), sampleRate, blockSize, error);

        if (instance == nullptr)
            throw std::runtime_error ("could not load the plug-in: " + error.toStdString());
        return instance;
    }

    // The host's saved state, the block a host would store in a project; the round-trip test
    // compares these blocks byte for byte.
    juce::MemoryBlock stateOf (juce::AudioPluginInstance& instance)
    {
        juce::MemoryBlock block;
        instance.getStateInformation (block);
        return block;
    }

    // One block of silence, so that parameter values the host has set are delivered to the
    // plug-in, as they travel with the audio, before values or state are read. The buffer takes
    // the larger of the input and output channel counts because processBlock reads and writes the
    // same buffer.
    void processOneBlock (juce::AudioPluginInstance& instance, int blockSize)
    {
        juce::AudioBuffer<float> buffer (juce::jmax (instance.getTotalNumInputChannels(),
                                                     instance.getTotalNumOutputChannels()), blockSize);
        buffer.clear();
        juce::MidiBuffer midi;
        instance.processBlock (buffer, midi);
    }
}

TEST (HostedVst3, ScanSeesTheProductAndItsMaker)
{
    // Checked first so that a missing bundle fails with its path rather than as an empty scan.
    ASSERT_TRUE (bundle.isDirectory()) << bundle.getFullPathName();
    const auto description = describePlugin();

    EXPECT_EQ (description.pluginFormatName, juce::String ("VST3"));
    EXPECT_EQ (description.name, juce::String ("Tessaline"));
    EXPECT_EQ (description.manufacturerName, juce::String ("Valdrin"));
    EXPECT_EQ (description.version, juce::String ("2.0.12"));
    EXPECT_EQ (description.category, juce::String ("Fx|EQ"));
    EXPECT_FALSE (description.isInstrument);
}

TEST (HostedVst3, ParametersAndBuses)
{
    auto plugin = loadPlugin();

    // 54 parameters of the plug-in, then the bypass parameter that the format adapter adds.
    const auto& parameters = plugin->getParameters();
    // The bypass parameter sits at index 54, which is why the loops here and below stop at 54.
    ASSERT_EQ (parameters.size(), 55);
    ASSERT_NE (plugin->getBypassParameter(), nullptr);
    EXPECT_EQ (parameters.getLast(), plugin->getBypassParameter());

    EXPECT_EQ (parameters[0]->getName (100), juce::String ("Gain"));
    EXPECT_EQ (parameters[52]->getName (100), juce::String ("Input Gain"));
    EXPECT_EQ (parameters[53]->getName (100), juce::String ("Output Gain"));
    EXPECT_EQ (parameters[53]->getCurrentValueAsText(), juce::String ("+0.0"));
    for (int i = 0; i < 54; ++i)
        EXPECT_TRUE (parameters[i]->isAutomatable()) << i;

    // Two inputs: the main bus and a sidechain, which starts disabled.
    ASSERT_EQ (plugin->getBusCount (true), 2);
    ASSERT_EQ (plugin->getBusCount (false), 1);
    EXPECT_EQ (plugin->getBus (true, 0)->getName(), juce::String ("Input"));
    EXPECT_EQ (plugin->getBus (true, 1)->getName(), juce::String ("Sidechain"));
    EXPECT_EQ (plugin->getBus (false, 0)->getName(), juce::String ("Output"));
    EXPECT_EQ (plugin->getBus (true, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
    EXPECT_EQ (plugin->getBus (false, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
    EXPECT_FALSE (plugin->getBus (true, 1)->isEnabled());

    // The layout rule as the host meets it: stereo in with mono out is refused.
    auto refused = plugin->getBusesLayout();
    // Only the output changes, so the layout asks for stereo in with mono out.
    refused.outputBuses.getReference (0) = juce::AudioChannelSet::mono();
    EXPECT_FALSE (plugin->checkBusesLayoutSupported (refused));

    // A stereo sidechain next to the stereo main bus is accepted.
    auto withSideChain = plugin->getBusesLayout();
    withSideChain.inputBuses.getReference (1) = juce::AudioChannelSet::stereo();
    EXPECT_TRUE (plugin->checkBusesLayoutSupported (withSideChain));
}

TEST (HostedVst3, StateSaveAndRestoreRoundTrip)
{
    auto source = loadPlugin();
    source->prepareToPlay (44100.0, 256);

    const auto& sourceParameters = source->getParameters();
    // Parameter index and normalised value: 1.0 is the top of parameter 50's range, and 53 is the
    // output gain.
    const std::pair<int, float> changes[] { { 0, 0.8f }, { 9, 0.25f }, { 50, 1.0f }, { 53, 0.3f } };
    for (const auto& [index, normalised] : changes)
        sourceParameters[index]->setValueNotifyingHost (normalised);

    processOneBlock (*source, 256);
    const auto saved = stateOf (*source);
    ASSERT_GT (saved.getSize(), 0u);

    auto target = loadPlugin();
    target->prepareToPlay (44100.0, 256);
    const auto fresh = stateOf (*target);
    // The fresh state must differ from the saved one; otherwise the equality check after restoring
    // would pass even if nothing were restored.
    EXPECT_NE (fresh, saved);

    target->setStateInformation (saved.getData(), (int) saved.getSize());
    processOneBlock (*target, 256);

    // The host's copy of a value it set is not snapped to the parameter's steps; the plug-in's is.
    const auto& targetParameters = target->getParameters();
    // The tolerance covers the gap between the host's unsnapped copy and the plug-in's stepped
    // value. Every plug-in parameter is checked, not only the four that were changed.
    for (int i = 0; i < 54; ++i)
        EXPECT_NEAR (targetParameters[i]->getValue(), sourceParameters[i]->getValue(), 1.0e-3f)
            << "parameter " << i << " " << targetParameters[i]->getName (100);
    for (const auto& [index, normalised] : changes)
        EXPECT_NEAR (targetParameters[index]->getValue(), normalised, 1.0e-3f) << index;

    // Saving right after restoring gives back the same bytes, so the round trip neither drops nor
    // adds anything.
    EXPECT_EQ (stateOf (*target), saved);

    // Junk in place of a state changes nothing in the plug-in.
    const char junk[] = "not a saved state at all";
    // sizeof includes the terminating zero, so the plug-in receives 25 bytes of text that is not a
    // state.
    target->setStateInformation (junk, (int) sizeof (junk));
    processOneBlock (*target, 256);
    for (int i = 0; i < 54; ++i)
        EXPECT_NEAR (targetParameters[i]->getValue(), sourceParameters[i]->getValue(), 1.0e-3f) << i;
}

TEST (HostedVst3, EveryProgramHasAName)
{
    auto plugin = loadPlugin();

    // Reaches the VST3 component behind the JUCE instance. Only the VST3 callback is overridden,
    // so for any other format the pointer stays null.
    struct ComponentFinder : juce::ExtensionsVisitor
    {
        void visitVST3Client (const VST3Client& client) override  { component = client.getIComponentPtr(); }
        Steinberg::Vst::IComponent* component = nullptr;
    } finder;

    plugin->getExtensions (finder);
    auto* component = finder.component;
    ASSERT_NE (component, nullptr);

    Steinberg::Vst::IUnitInfo* unitInfo = nullptr;
    // queryInterface adds a reference to the interface it returns; that reference is released at
    // the end of the test.
    ASSERT_EQ (component->queryInterface (Steinberg::Vst::IUnitInfo::iid, (void**) &unitInfo), Steinberg::kResultOk);
    ASSERT_NE (unitInfo, nullptr);

    const auto numLists = unitInfo->getProgramListCount();
    ASSERT_GT (numLists, 0) << "the program list a host shows in its menu";
    int numPrograms = 0;

    for (Steinberg::int32 list = 0; list < numLists; ++list)
    {
        Steinberg::Vst::ProgramListInfo info {};
        ASSERT_EQ (unitInfo->getProgramListInfo (list, info), Steinberg::kResultOk);

        // numPrograms counts programs across all lists, so the final check covers the plug-in as a
        // whole.
        for (Steinberg::int32 program = 0; program < info.programCount; ++program, ++numPrograms)
        {
            Steinberg::Vst::String128 name {};
            ASSERT_EQ (unitInfo->getProgramName (info.id, program, name), Steinberg::kResultOk);
            const auto text = juce::String (juce::CharPointer_UTF16 ((const juce::CharPointer_UTF16::CharType*) name));
            EXPECT_TRUE (text.trim().isNotEmpty()) << "list " << list << ", program " << program;
            // Besides being non-blank, the name must be exactly "Default".
            EXPECT_EQ (text, juce::String ("Default"));
        }
    }

    // Exactly one program across every list: the single "Default".
    EXPECT_EQ (numPrograms, 1);
    unitInfo->release();
}
