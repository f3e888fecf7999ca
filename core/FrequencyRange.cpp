/*
 * Maps a control's 0-to-1 position onto frequency through 2^(10p) - 1 scaled by 1023, so 0 lands
 * on start and 1 on end; the inverse and the snap go with it into one NormalisableRange, which
 * calls all three with its own bounds.
 */
#include "FrequencyRange.h"

#include <cmath>

float frequencyFromProportion (float start, float end, float proportion)
{
    // With start 20 and end 20000, p = 0.5 gives w = 31 and about 625 Hz.
    const float w = std::pow (2.0f, 10.0f * proportion) - 1.0f;
    return start + (w * (end - start)) / 1023.0f;
}

float proportionFromFrequency (float start, float end, float value)
{
    // Value start gives x = 1 (proportion 0); value end gives x = 1024 (proportion 1).
    const float x = (value - start) * 1023.0f / (end - start) + 1.0f;
    return std::log (x) / std::log (2.0f) / 10.0f;
}

float snapFrequency (float start, float end, float value)
{
    // juce::roundToInt sends ties to the even neighbour, so 1005 Hz lands on 1000 Hz and
    // 3050 Hz on 3000 Hz.
    const auto roundEven = [] (float x) { return (float) juce::roundToInt (x); };

    float rounded;
    // Exactly 3000 Hz takes the 10 Hz step, and exactly 1000 Hz the whole-hertz step.
    if (value > 3000.0f)
        rounded = roundEven (value / 100.0f) * 100.0f;
    else if (value > 1000.0f)
        rounded = roundEven (value / 10.0f) * 10.0f;
    else
        rounded = roundEven (value);

    if (start > rounded)
        return start;
    return juce::jmin (end, rounded);
}

juce::NormalisableRange<float> makeFrequencyRange (float start, float end)
{
    return juce::NormalisableRange<float> (start, end,
                                           frequencyFromProportion,
                                           proportionFromFrequency,
                                           snapFrequency);
}
