#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace testing_support
{
/** Sets a host parameter to a plain value through the host's path (normalised, notifying). */
inline void setPlainParameter (juce::AudioProcessorValueTreeState& parameters, const juce::String& id, float value)
{
    auto* parameter = parameters.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

/** A few silent stereo blocks, so that the audio side applies what changed. */
inline void processSilentBlocks (juce::AudioProcessor& processor, int numBlocks = 8, int blockSize = 512)
{
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;

    for (int i = 0; i < numBlocks; ++i)
    {
        buffer.clear();
        processor.processBlock (buffer, midi);
    }
}
} // namespace testing_support
