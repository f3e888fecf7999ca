#include "LevelTaps.h"

#include <core/MathUtilities.h>

#include <algorithm>
#include <cmath>

void MeteredGain::setGainDecibels (float dB)
{
    targetGain.exchange (dB > -100.0f ? std::pow (10.0f, 0.05f * dB) : 0.0f);
}

void MeteredGain::prepare (const juce::dsp::ProcessSpec& spec)
{
    numChannels.exchange ((int) spec.numChannels);
    taps.prepare (spec);
}

void MeteredGain::process (const juce::dsp::AudioBlock<float>& block) noexcept
{
    const auto target = targetGain.load();
    const auto previous = currentGain;
    lastTarget = target;
    currentGain = target;

    const auto channels = block.getNumChannels();
    const auto n = (int) block.getNumSamples();

    if (approximatelyEqual (target, previous))
    {
        if (previous != 1.0f)
            block.multiplyBy (previous);

        return;
    }

    if (n <= 0)
        return;

    const auto step = (target - previous) / (float) n;
    auto gain = previous;

    for (int i = 0; i < n; ++i)
    {
        gain = i < n - 1 ? gain + step : target;

        for (size_t c = 0; c < channels; ++c)
            block.getChannelPointer (c)[i] *= gain;
    }
}

void MeteredGain::pushLevels (const juce::dsp::AudioBlock<float>& block) noexcept
{
    const auto metered = numChannels.load();
    const auto n = (int) block.getNumSamples();

    for (int c = 0; c < (int) block.getNumChannels() && c < metered; ++c)
    {
        if (auto* tap = taps.getTap (c))
        {
            const auto range = juce::FloatVectorOperations::findMinAndMax (block.getChannelPointer ((size_t) c), n);
            tap->push (juce::jmax (std::abs (range.getStart()), std::abs (range.getEnd())));
        }
    }
}

void MeteredGain::processSilence (int numBlockChannels) noexcept
{
    lastTarget = currentGain = targetGain.load();

    const auto metered = std::min (numBlockChannels, numChannels.load());

    for (int c = 0; c < metered; ++c)
        if (auto* tap = taps.getTap (c))
            tap->push (0.0f);
}
