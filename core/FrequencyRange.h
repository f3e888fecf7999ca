#pragma once

#include <juce_core/juce_core.h>

/** The logarithmic frequency scale of every frequency control: ten octaves of the control's
    travel between start and end, landing on whole hertz up to 1 kHz, steps of 10 Hz up to 3 kHz
    and steps of 100 Hz above. All arithmetic is single precision. */

/** start + (2^(10p) - 1) (end - start) / 1023. */
float frequencyFromProportion (float start, float end, float proportion);

/** The exact inverse of frequencyFromProportion. */
float proportionFromFrequency (float start, float end, float value);

/** Rounds to 100 Hz above 3 kHz, to 10 Hz above 1 kHz and to 1 Hz below (ties to even),
    then clamps to [start, end]. */
float snapFrequency (float start, float end, float value);

/** A range that maps, inverts and snaps with the three functions above. */
juce::NormalisableRange<float> makeFrequencyRange (float start, float end);
