#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "Constants.h"
#include "ListenerUtilities.h"

/** The plug-in: one object per instance in the host. */
class TessaAudioProcessor : public juce::AudioProcessor
{
public:
    TessaAudioProcessor();
    ~TessaAudioProcessor() override;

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

    bool hasEditor() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    juce::AudioProcessorValueTreeState parameters;
    juce::ValueTree stateTree;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TessaAudioProcessor)
};
