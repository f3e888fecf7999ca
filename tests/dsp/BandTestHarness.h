#pragma once

#include <processor/PluginProcessor.h>
#include <dsp/FilterBlock.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace band_test
{
/** One band wired as the processor wires it: the processor's parameters and state tree, a
    detector scratch buffer and a crossfade scratch buffer shared the way the processor shares
    them, and a key buffer holding the undelayed input (main channels, then side chain). */
class BandHarness
{
public:
    explicit BandHarness (int bandNumberToUse = 1)
        : bandNumber (bandNumberToUse),
          bandTree (processor.stateTree.getChildWithName (BANDS).getChild (bandNumberToUse - 1))
    {
        band = std::make_unique<FilterBlock> (processor, detectorScratch, processor.parameters, nullptr,
                                              bandTree, bandNumber, crossfadeScratch);
    }

    /** Sets the bus layout, sizes the shared buffers and prepares the band, as the processor's
        prepare does; then marks audio as running. */
    void prepare (double rate, int blockSizeToUse, int mainChannels = 2, int sideChainChannels = 0)
    {
        sampleRate = rate;
        blockSize = blockSizeToUse;

        juce::AudioProcessor::BusesLayout layout;
        const auto set = [] (int channels)
        {
            return channels == 0 ? juce::AudioChannelSet::disabled()
                                 : juce::AudioChannelSet::canonicalChannelSet (channels);
        };
        layout.inputBuses.add (set (mainChannels));
        layout.inputBuses.add (set (sideChainChannels));
        layout.outputBuses.add (set (mainChannels));
        ASSERT_TRUE (processor.setBusesLayout (layout));
        ASSERT_EQ (processor.getChannelCountOfBus (true, 1), sideChainChannels);

        const auto largest = juce::jmax (mainChannels, sideChainChannels);
        detectorScratch.setSize (largest, blockSize);
        vdn::prepareCrossfadeScratch (crossfadeScratch, largest, blockSize);
        keyBuffer.setSize (mainChannels + sideChainChannels, blockSize);
        band->prepare ({ sampleRate, (juce::uint32) blockSize, (juce::uint32) largest });
        band->setAudioIdle (false);
    }

    void setParameter (const juce::String& suffix, float value)
    {
        auto* parameter = processor.parameters.getParameter (juce::String (bandNumber) + suffix);
        ASSERT_NE (parameter, nullptr);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    void setProperty (const juce::Identifier& key, const juce::var& value)
    {
        bandTree.setProperty (key, value, nullptr);
    }

    void setRootChildProperty (const juce::Identifier& child, const juce::Identifier& key, const juce::var& value)
    {
        processor.stateTree.getChildWithName (child).setProperty (key, value, nullptr);
    }

    /** Runs main (and the side chain, when given) through the band in blocks of blockSize,
        as the processor does: the key block holds the undelayed input, main channels first.
        beforeEachBlock may disturb the shared scratch buffers the way other bands would. */
    juce::AudioBuffer<float> run (const juce::AudioBuffer<float>& main,
                                  const juce::AudioBuffer<float>* sideChain = nullptr,
                                  const std::function<void()>& beforeEachBlock = {})
    {
        juce::AudioBuffer<float> output (main);
        const auto mainChannels = main.getNumChannels();
        const auto sideChannels = sideChain != nullptr ? sideChain->getNumChannels() : 0;

        for (int start = 0; start < main.getNumSamples(); start += blockSize)
        {
            const auto length = juce::jmin (blockSize, main.getNumSamples() - start);

            for (int ch = 0; ch < mainChannels; ++ch)
                keyBuffer.copyFrom (ch, 0, main, ch, start, length);
            for (int ch = mainChannels; ch < keyBuffer.getNumChannels(); ++ch)
            {
                if (ch - mainChannels < sideChannels)
                    keyBuffer.copyFrom (ch, 0, *sideChain, ch - mainChannels, start, length);
                else
                    keyBuffer.clear (ch, 0, length);
            }

            if (beforeEachBlock)
                beforeEachBlock();

            juce::dsp::AudioBlock<float> mainBlock (output);
            juce::dsp::AudioBlock<float> keyBlock (keyBuffer);
            band->process (mainBlock.getSubBlock ((size_t) start, (size_t) length),
                           keyBlock.getSubBlock (0, (size_t) length));
        }

        return output;
    }

    /** Processes silence for a while so that pending crossfades and settling are done. */
    void settle (int numSamples = 4096)
    {
        juce::AudioBuffer<float> silence (processor.getChannelCountOfBus (true, 0), numSamples);
        silence.clear();
        run (silence);
    }

    TessaAudioProcessor processor;
    int bandNumber;
    juce::ValueTree bandTree;
    juce::AudioBuffer<float> detectorScratch, crossfadeScratch, keyBuffer;
    std::unique_ptr<FilterBlock> band;
    double sampleRate = 44100.0;
    int blockSize = 512;
};

inline juce::AudioBuffer<float> sine (double sampleRate, double frequency, float amplitude,
                                      int numSamples, int numChannels = 2)
{
    juce::AudioBuffer<float> buffer (numChannels, numSamples);

    for (int i = 0; i < numSamples; ++i)
    {
        const auto value = amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * frequency * i / sampleRate);

        for (int ch = 0; ch < numChannels; ++ch)
            buffer.setSample (ch, i, value);
    }

    return buffer;
}

inline juce::AudioBuffer<float> noise (int numSamples, int numChannels = 2, float amplitude = 0.5f, int seed = 1)
{
    juce::Random random (seed);
    juce::AudioBuffer<float> buffer (numChannels, numSamples);

    for (int ch = 0; ch < numChannels; ++ch)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (ch, i, amplitude * (2.0f * random.nextFloat() - 1.0f));

    return buffer;
}

/** Amplitude of the component at `frequency` in the last `length` samples of one channel,
    through a Hann window so that other tones in the signal don't leak into the measurement. */
inline double toneAmplitude (const juce::AudioBuffer<float>& buffer, int channel, double sampleRate,
                             double frequency, int length)
{
    const auto start = buffer.getNumSamples() - length;
    double re = 0.0, im = 0.0, windowSum = 0.0;

    for (int i = 0; i < length; ++i)
    {
        const auto window = 0.5 - 0.5 * std::cos (juce::MathConstants<double>::twoPi * i / (length - 1));
        const auto phase = juce::MathConstants<double>::twoPi * frequency * (start + i) / sampleRate;
        const auto x = window * buffer.getSample (channel, start + i);
        re += x * std::cos (phase);
        im += x * std::sin (phase);
        windowSum += window;
    }

    return 2.0 * std::sqrt (re * re + im * im) / windowSum;
}

inline double toDb (double gain) { return 20.0 * std::log10 (juce::jmax (gain, 1.0e-12)); }

/** Gain in dB that the band applies to a sine at `frequency` on `channel`, measured after
    `seconds` of signal, once earlier crossfades and filter transients have died away. */
inline double measureGainDb (BandHarness& harness, double frequency, float amplitude = 0.25f,
                             int channel = 0, double seconds = 0.5)
{
    const auto length = (int) (harness.sampleRate * seconds);
    const auto input = sine (harness.sampleRate, frequency, amplitude,
                             length, harness.processor.getChannelCountOfBus (true, 0));
    const auto output = harness.run (input);
    const auto window = length / 4;
    return toDb (toneAmplitude (output, channel, harness.sampleRate, frequency, window) / amplitude);
}

inline bool allFinite (const juce::AudioBuffer<float>& buffer)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (! std::isfinite (buffer.getSample (ch, i)))
                return false;

    return true;
}
} // namespace band_test
