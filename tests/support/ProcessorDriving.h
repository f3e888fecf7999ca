#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

namespace testing_support
{
/** Sets a host parameter to a plain value through the host's path (normalised, notifying). */
inline void setPlainParameter (juce::AudioProcessorValueTreeState& parameters, const juce::String& id, float value)
{
    auto* parameter = parameters.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

/** The processor's saved state, as a host takes it. */
inline juce::MemoryBlock saveState (juce::AudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

/** Gives the processor a saved state, as a host does. */
inline void restore (juce::AudioProcessor& processor, const juce::MemoryBlock& block)
{
    processor.setStateInformation (block.getData(), (int) block.getSize());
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
/** Runs 256-sample stereo blocks of low noise through the processor, as a host's audio thread
    does, until stop is set. */
inline void processNoiseUntil (juce::AudioProcessor& processor, const std::atomic<bool>& stop)
{
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    juce::Random random (7);

    while (! stop)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                buffer.setSample (ch, i, random.nextFloat() * 0.5f - 0.25f);

        processor.processBlock (buffer, midi);
    }
}
} // namespace testing_support
