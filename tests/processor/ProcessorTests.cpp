/*
 * Checks the audio processor's fixed outward behaviour: its name and three buses, the bus layouts
 * it accepts, its constant answers on MIDI, tail and programs, the size of the editors it creates,
 * exact passthrough when every processing stage is off, and the settings file it keeps in the
 * user's configuration folder. Each test builds its own processors. The settings tests read that
 * one shared file from disk through the helpers below, and one deletes it first, so what they find
 * there depends on what processors wrote while alive and on closing.
 */
#include <processor/PluginProcessor.h>
#include <editor/PluginEditor.h>
#include <core/ApplicationProperties.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <thread>
#include <vector>

namespace
{
    using Set = juce::AudioChannelSet;

    // Builds a layout in the order the processor declares its buses, main input at index 0 and
    // side chain at index 1, so passing Set::disabled() as sideChain describes a host that leaves
    // the side chain unconnected.
    juce::AudioProcessor::BusesLayout makeLayout (Set mainIn, Set sideChain, Set mainOut)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (mainIn);
        layout.inputBuses.add (sideChain);
        layout.outputBuses.add (mainOut);
        return layout;
    }

    juce::File settingsFile()
    {
        return vdn::getSettingsFolder ("Tessaline").getChildFile ("Tessaline.config");
    }

    std::unique_ptr<juce::XmlElement> readSettingsFile()
    {
        // Yields null when the file is missing or is not XML, which the callers assert against
        // before reading values.
        return juce::parseXML (settingsFile());
    }

    juce::String settingsValue (const juce::XmlElement& settings, const juce::String& key)
    {
        // Reads the file as JUCE's properties XML, where each key is a VALUE element holding its
        // name and its value as attributes.
        for (auto* value : settings.getChildWithTagNameIterator ("VALUE"))
            if (value->getStringAttribute ("name") == key)
                return value->getStringAttribute ("val");

        // A marker rather than an empty string, so an absent key fails the comparison visibly and
        // differs from a key stored empty.
        return "<missing>";
    }
}

TEST (Processor, ReportsItsBusesAndName)
{
    TessaAudioProcessor processor;

    EXPECT_EQ (processor.getName(), juce::String ("Tessaline"));
    // Asserted, not expected, so the getBus calls below never run on a processor with fewer buses.
    ASSERT_EQ (processor.getBusCount (true), 2);
    ASSERT_EQ (processor.getBusCount (false), 1);

    auto* input = processor.getBus (true, 0);
    auto* sideChain = processor.getBus (true, 1);
    auto* output = processor.getBus (false, 0);

    EXPECT_EQ (input->getName(), juce::String ("Input"));
    EXPECT_EQ (input->getCurrentLayout(), Set::stereo());
    EXPECT_TRUE (input->isEnabled());

    EXPECT_EQ (sideChain->getName(), juce::String ("Sidechain"));
    EXPECT_EQ (sideChain->getDefaultLayout(), Set::stereo());
    // The side chain stays off unless a host enables it, so an unconfigured instance runs stereo
    // in, stereo out.
    EXPECT_FALSE (sideChain->isEnabled());
    EXPECT_FALSE (sideChain->isEnabledByDefault());

    EXPECT_EQ (output->getName(), juce::String ("Output"));
    EXPECT_EQ (output->getCurrentLayout(), Set::stereo());
    EXPECT_TRUE (output->isEnabled());
}

TEST (Processor, BusLayoutRule)
{
    TessaAudioProcessor processor;
    const auto none = Set::disabled();
    const auto three = Set::createLCR();

    struct Case { const char* name; Set in, side, out; bool accepted; };
    // The rule these cases fix: main input and output must match and be mono or stereo; the side
    // chain may be off, mono or stereo whatever the main width; three channels anywhere,
    // mismatched widths or no output are refused.
    const Case cases[] {
        { "mono, no side chain",           Set::mono(),   none,          Set::mono(),   true },
        { "stereo, no side chain",         Set::stereo(), none,          Set::stereo(), true },
        { "mono with mono side chain",     Set::mono(),   Set::mono(),   Set::mono(),   true },
        { "mono with stereo side chain",   Set::mono(),   Set::stereo(), Set::mono(),   true },
        { "stereo with mono side chain",   Set::stereo(), Set::mono(),   Set::stereo(), true },
        { "stereo with stereo side chain", Set::stereo(), Set::stereo(), Set::stereo(), true },
        { "stereo in, mono out",           Set::stereo(), none,          Set::mono(),   false },
        { "mono in, stereo out",           Set::mono(),   none,          Set::stereo(), false },
        { "3-channel side chain",          Set::stereo(), three,         Set::stereo(), false },
        { "3-channel main bus",            three,         none,          three,         false },
        { "no main output",                Set::stereo(), none,          none,          false },
    };

    // checkBusesLayoutSupported only asks whether a layout would be accepted, so one processor
    // serves every case.
    for (const auto& c : cases)
        EXPECT_EQ (processor.checkBusesLayoutSupported (makeLayout (c.in, c.side, c.out)), c.accepted) << c.name;
}

TEST (Processor, FixedAnswers)
{
    TessaAudioProcessor processor;

    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_FALSE (processor.supportsDoublePrecisionProcessing());

    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getProgramName (0), juce::String ("Default"));

    juce::MemoryBlock before, after;
    processor.getStateInformation (before);
    // Program 3 is out of range for a single program; this call and the rename must be ignored,
    // and the equal saved bytes below show neither touched anything saved.
    processor.setCurrentProgram (3);
    processor.changeProgramName (0, "renamed");
    processor.getStateInformation (after);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getProgramName (0), juce::String ("Default"));
    EXPECT_EQ (before, after);
}

TEST (Processor, CreatesEditorsOfTheDesignSizeAtTheDefaultZoom)
{
    TessaAudioProcessor processor;
    ASSERT_TRUE (processor.hasEditor());

    // Hosts may open and close the window many times over an instance's life. With no zoom
    // stored, the 1367 x 700 design opens at 100 %, a scale of 0.75.
    for (int i = 0; i < 2; ++i)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
        ASSERT_NE (editor, nullptr);
        // 1367 × 0.75 is 1025.25, yet 1026 is expected, so a fractional width is rounded up; 700 ×
        // 0.75 is exactly 525.
        EXPECT_EQ (editor->getWidth(), 1026);
        EXPECT_EQ (editor->getHeight(), 525);
        // The reference form of dynamic_cast throws if the editor is of another type, failing the
        // test instead of reading a wrong object.
        EXPECT_EQ (&dynamic_cast<TessaAudioProcessorEditor&> (*editor).audioProcessor, &processor);
    }
}

TEST (Processor, PassesAudioThroughUnchangedWithEveryStageOff)
{
    struct Case { const char* name; Set in, side; };
    const Case cases[] {
        { "stereo", Set::stereo(), Set::disabled() },
        { "mono", Set::mono(), Set::disabled() },
        { "stereo with side chain", Set::stereo(), Set::stereo() },
    };

    for (const auto& c : cases)
    {
        TessaAudioProcessor processor;
        // Main input and output take the same set, as the layout rule requires; setBusesLayout
        // returns false on refusal.
        ASSERT_TRUE (processor.setBusesLayout (makeLayout (c.in, c.side, c.in))) << c.name;
        processor.prepareToPlay (48000.0, 256);

        // Bands and clipper off; the block that crossfades the clipper out is silent.
        auto bands = processor.stateTree.getChildWithName (BANDS);
        // Every band's filter is switched off in the state tree, as a control would.
        for (int i = 0; i < bands.getNumChildren(); ++i)
            bands.getChild (i).setProperty (FILTER_ON, 0, nullptr);
        processor.stateTree.setProperty (LIMITER_STATE, 0, nullptr);

        const auto numChannels = processor.getTotalNumInputChannels();
        juce::AudioBuffer<float> buffer (numChannels, 256);
        buffer.clear();
        juce::MidiBuffer silentMidi;
        // This block is processed but not checked; only the next one must come out exactly as it
        // went in.
        processor.processBlock (buffer, silentMidi);

        // Each channel gets its own frequency, 0.01 × (ch + 1) radians per sample, at half scale,
        // so a swapped or shared channel would show.
        for (int ch = 0; ch < numChannels; ++ch)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                buffer.setSample (ch, i, (float) std::sin (0.01 * i * (ch + 1)) * 0.5f);

        juce::AudioBuffer<float> expected (buffer);
        juce::MidiBuffer midi;
        processor.processBlock (buffer, midi);

        // Only the main output channels: with the side chain on, the buffer also carries its two
        // input channels, which are not output.
        for (int ch = 0; ch < processor.getMainBusNumOutputChannels(); ++ch)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                ASSERT_EQ (buffer.getSample (ch, i), expected.getSample (ch, i)) << c.name << " channel " << ch;

        processor.releaseResources();
    }
}

TEST (Processor, RegistersItsStateTagInTheCommonSettings)
{
    TessaAudioProcessor processor;

    auto* common = processor.appProperties.getCommonSettings (true);
    ASSERT_NE (common, nullptr);
    EXPECT_EQ (common->getValue ("SaveDataAppTag"), juce::String ("TessaState"));

    // On disk straight away, in the user's configuration folder.
    const auto expectedFile = juce::File (juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {}))
                                  .getChildFile ("Valdrin/Tessaline/Tessaline.config");
    EXPECT_EQ (common->getFile(), expectedFile);
    // Common and user settings are one file, so both report the same path.
    EXPECT_EQ (processor.appProperties.getUserSettings()->getFile(), expectedFile);

    // Read while the instance is still alive, so the tag must already be on disk.
    auto onDisk = readSettingsFile();
    ASSERT_NE (onDisk, nullptr);
    EXPECT_EQ (settingsValue (*onDisk, "SaveDataAppTag"), juce::String ("TessaState"));
}

TEST (Processor, UserSettingsAndStateTagBothSurviveTheInstance)
{
    // Starts without a file, so everything read back was written by this test's instance.
    settingsFile().deleteFile();

    {
        TessaAudioProcessor processor;
        processor.appProperties.getUserSettings()->setValue ("SCALE", 150.0);
        // Closing writes the pending change; the state tag must not be written over it, nor the
        // other way round, although both live in one file.
    }

    auto onDisk = readSettingsFile();
    ASSERT_NE (onDisk, nullptr);
    // The double 150 is written as the text "150.0".
    EXPECT_EQ (settingsValue (*onDisk, "SCALE"), juce::String ("150.0"));
    EXPECT_EQ (settingsValue (*onDisk, "SaveDataAppTag"), juce::String ("TessaState"));

    // A new instance reads the value the closed one left on disk.
    TessaAudioProcessor next;
    EXPECT_EQ ((double) next.appProperties.getUserSettings()->getDoubleValue ("SCALE"), 150.0);
}

TEST (Processor, IsAPluginWithDebuggerInstance)
{
    // Instances are numbered from the count alive when they are built, so the two here take the
    // next two indexes in construction order.
    const auto base = vdn::PluginWithDebugger::getNumLiveInstances();
    TessaAudioProcessor a, b;
    EXPECT_EQ (a.instanceIndex, base);
    EXPECT_EQ (b.instanceIndex, base + 1);
}
