/*
 * Turns host parameter values into display texts and parses texts back into values. Each formatter
 * picks its decimals or a special text from the value's range. Each parser first checks for the
 * "-inf" and "inf" spellings those texts use, then reads the number. The unnamed int argument of
 * each formatter is ignored.
 */
#include "ParameterText.h"

#include <cmath>

namespace ParameterText
{
namespace
{
    /** Fewer decimals as the number grows, so that texts keep about four significant digits. */
    int decimalsForMagnitude (float value)
    {
        // Worked values: 0.1 gives 3 decimals ("0.100"), 50 gives 2 ("50.00"), 353 gives 1
        // ("353.0"), 2868 gives 0.
        if (value < 10.0f) return 3;
        if (value < 100.0f) return 2;
        if (value < 1000.0f) return 1;
        return 0;
    }

    juce::String signedDecibels (float value)
    {
        // Zero and positive values get a "+", so 0 shows as "+0.0"; negative values already carry
        // their own minus sign.
        return (value >= 0.0f ? "+" : "") + juce::String (value, 1);
    }
}

juce::String millisecondsToText (float value, int)
{
    return juce::String (value, decimalsForMagnitude (value)) + " ms";
}

juce::String frequencyToText (float value, int)
{
    return juce::String (value, decimalsForMagnitude (value)) + " Hz";
}

juce::String qToText (float value, int)
{
    return juce::String (value, 2);
}

juce::String bandDecibelsToText (float value, int)
{
    if (value <= -100.0f)
        return "-INF dB";

    return signedDecibels (value) + " dB";
}

juce::String ioGainToText (float value, int)
{
    if (value <= -70.0f)
        return "-inf";

    return signedDecibels (value);
}

juce::String ratioToText (float value, int)
{
    // Rounding to hundredths comes before the cut, so 11.996 becomes 12.00 and shows "inf", while
    // 11.994 becomes 11.99 and stays a ratio.
    const float rounded = std::round (value * 100.0f) * 0.01f;

    if (rounded < 12.0f)
        return juce::String (rounded, 0) + ":1";

    return "inf";
}

juce::String cutoffToText (float value, int)
{
    const float whole = std::floor (value);
    // A fraction of 0.25 or more shows as .5: 440.3 gives 440.5, and 440.2 gives 440.
    const float shown = (value - whole >= 0.25f) ? whole + 0.5f : whole;
    return juce::String (shown, 0);
}

juce::String slopeToText (int value, int)
{
    if (value == 1) return "6dB/Oct";
    if (value == 2) return "12dB/Oct";
    // Every code other than 1 or 2, including out-of-range ones, shows the steepest slope.
    return "24dB/Oct";
}

float leadingNumberFromText (const juce::String& text, float minusInfinityValue)
{
    auto trimmed = text.trimStart();

    if (trimmed.startsWithIgnoreCase ("-inf"))
        return minusInfinityValue;

    // A leading plus sign is what the value texts themselves show for positive numbers.
    if (trimmed.startsWithChar ('+'))
        trimmed = trimmed.substring (1);

    // Reading stops at the first character outside the set, so "12.5 Hz" gives 12.5.
    return trimmed.initialSectionContainingOnly ("0123456789.,-").getFloatValue();
}

float numberFromText (const juce::String& text, float minusInfinityValue, float infinityValue)
{
    const auto trimmed = text.trim();

    if (trimmed.startsWithIgnoreCase ("-inf"))
        return minusInfinityValue;
    if (trimmed.startsWithIgnoreCase ("inf") || trimmed.startsWithIgnoreCase ("+inf"))
        return infinityValue;

    const float value = trimmed.getFloatValue();

    // Non-finite results are mapped to the given bounds or 0, so a caller never receives NaN or
    // infinity.
    if (std::isnan (value))
        return 0.0f;
    if (std::isinf (value))
        return value < 0.0f ? minusInfinityValue : infinityValue;

    return value;
}

float ratioFromText (const juce::String& text, float infinityValue)
{
    return numberFromText (text, 0.0f, infinityValue);
}

int slopeFromText (const juce::String& text)
{
    // Only the leading digits count: "12dB/Oct" gives 12, which maps to code 2.
    const int number = text.trimStart().initialSectionContainingOnly ("0123456789").getIntValue();

    switch (number)
    {
        case 1: case 6:  return 1;
        case 2: case 12: return 2;
        case 3: case 24: return 3;
        default:         return 0;
    }
}
} // namespace ParameterText
