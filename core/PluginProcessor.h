#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "Constants.h"
#include "ListenerUtilities.h"

#include <ui/infra/PluginWithDebugger.h>

/** The plug-in: one object per instance in the host. */
class TessaAudioProcessor : public juce::AudioProcessor,
                            public juce::AudioProcessorValueTreeState::Listener,
                            public vdn::ValueTreeListener,
                            public vdn::PluginWithDebugger
{
public:
    TessaAudioProcessor();
    ~TessaAudioProcessor() override;

    /** Tag of the saved state's root element; also registered under "SaveDataAppTag" as the one
        state tag this plug-in accepts. */
    static const juce::String stateTag;
    /** The version written into every saved state. */
    static const juce::String saveDataVersion;

    /** The 54 host parameters in nine groups (six bands, high-pass, low-pass, I/O gain). */
    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
    /** The "iogain" group holding the two gain parameters in the given order. */
    static std::unique_ptr<juce::AudioProcessorParameterGroup> createIOGainGroup (
        std::unique_ptr<juce::AudioParameterFloat> inputGainParameter,
        std::unique_ptr<juce::AudioParameterFloat> outputGainParameter);
    /** A new ROOT_TREE holding every non-parameter setting at its default. */
    static juce::ValueTree createStateTree();

    const juce::String getName() const override { return "Tessaline"; }

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}

    bool hasEditor() const override { return true; }
    juce::AudioProcessorEditor* createEditor() override;

    /** Replaces destData with the saved-state record: a "TessaState" element holding the
        parameters and the state tree (without its display-only properties), in the framework's
        binary XML form. */
    void getStateInformation (juce::MemoryBlock& destData) override;
    /** Merges a saved-state record (binary XML form or plain XML text) into the live parameters
        and state tree. Data that is not such a record changes nothing. */
    void setStateInformation (const void* data, int sizeInBytes) override;

    /** The XML element held by a saved-state record: the framework's binary XML form, or else
        the bytes read as XML text. Null when neither gives an element. */
    static std::unique_ptr<juce::XmlElement> parseStateXml (const void* data, int sizeInBytes);

    /** Writes the accepted state tags into the common settings under "SaveDataAppTag". */
    void registerSaveDataAppTag();

    void parameterChanged (const juce::String& parameterID, float newValue) override;

    juce::AudioProcessorValueTreeState parameters;
    juce::ValueTree stateTree;
    juce::ApplicationProperties appProperties;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TessaAudioProcessor)
};
