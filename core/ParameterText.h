#pragma once

#include <juce_core/juce_core.h>

/** Value texts of the host parameters and their inverses. Every text the plug-in shows parses
    back to the value it shows. The functions keep no state and may be called on any thread. */
namespace ParameterText
{
    /** "0.100 ms", "50.00 ms", "200.0 ms", "1000 ms". */
    juce::String millisecondsToText (float value, int maximumLength = 0);
    /** "45.00 Hz", "353.0 Hz", "2868 Hz". */
    juce::String frequencyToText (float value, int maximumLength = 0);
    /** Two decimals, no unit. */
    juce::String qToText (float value, int maximumLength = 0);
    /** "+0.0 dB", "-18.0 dB"; "-INF dB" at -100 dB and below. */
    juce::String bandDecibelsToText (float value, int maximumLength = 0);
    /** "+0.0", "-69.9"; "-inf" at -70 dB and below. */
    juce::String ioGainToText (float value, int maximumLength = 0);
    /** "2.5:1"; "inf" from 11.995 up. */
    juce::String ratioToText (float value, int maximumLength = 0);
    /** Whole hertz (a fraction of a quarter or more shows as .5), no unit. */
    juce::String cutoffToText (float value, int maximumLength = 0);
    /** "6dB/Oct", "12dB/Oct", "24dB/Oct". */
    juce::String slopeToText (int value, int maximumLength = 0);

    /** The number at the start of the text ("+6.0 dB" gives 6, "12.5 Hz" gives 12.5, "1,5" gives 1);
        "-inf" gives minusInfinityValue; anything else gives 0. */
    float leadingNumberFromText (const juce::String& text, float minusInfinityValue = 0.0f);
    /** The number a whole text stands for, as JUCE's own float parsing reads it, but never a
        non-finite value: "inf" gives infinityValue, "-inf" minusInfinityValue, "nan" 0. */
    float numberFromText (const juce::String& text, float minusInfinityValue, float infinityValue);
    /** "2.5:1" gives 2.5; "inf" gives infinityValue. */
    float ratioFromText (const juce::String& text, float infinityValue);
    /** "6dB/Oct" or 6 gives 1, "12dB/Oct" or 12 gives 2, "24dB/Oct" or 24 gives 3; a bare 1 to 3
        is taken as the code itself; anything else gives 0 (the slowest slope after clamping). */
    int slopeFromText (const juce::String& text);
}
