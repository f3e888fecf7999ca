#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace testing_support
{
/** The least processor a test needs to own a parameter store or to stand behind an editor:
    it answers every question with nothing and leaves audio untouched. */
class SilentProcessor : public juce::AudioProcessor
{
public:
    explicit SilentProcessor (juce::String nameToUse = "silent") : name (std::move (nameToUse)) {}

    const juce::String getName() const override { return name; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    using juce::AudioProcessor::processBlock;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

private:
    juce::String name;
};
} // namespace testing_support
