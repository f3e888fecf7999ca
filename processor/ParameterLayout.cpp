/*
 * Builds the plug-in's host parameter layout: six band groups of eight float parameters each, a
 * high-pass and a low-pass group each holding a cutoff and a slope, and an input/output gain
 * group. Each float parameter is first described by a FloatSpec, and makeFloat turns that into a
 * parameter whose ID has version 0. Text is parsed in one of two ways: by reading a leading number
 * with a chosen value standing in for minus infinity, or by reading the whole text bounded by the
 * range's ends.
 */
#include "PluginProcessor.h"

#include <core/FrequencyRange.h>
#include <core/ParameterText.h>

namespace
{
    using FloatToText = std::function<juce::String (float, int)>;
    using TextToFloat = std::function<float (const juce::String&)>;

    // One float parameter's description, so that a group's parameters can be listed in an array
    // and created in one loop.
    struct FloatSpec
    {
        juce::String id;
        juce::String name;
        juce::NormalisableRange<float> range;
        float defaultValue;
        FloatToText toText;
        TextToFloat fromText;
    };

    juce::NormalisableRange<float> linearRange (float start, float end, float step)
    {
        return { start, end, step };
    }

    // setSkewForCentre makes centre map to the middle of the normalised 0..1 travel. For example,
    // threshold -70..6 centred on -18 spends half its travel between -70 and -18.
    juce::NormalisableRange<float> centredRange (float start, float end, float centre)
    {
        juce::NormalisableRange<float> range (start, end);
        range.setSkewForCentre (centre);
        return range;
    }

    std::unique_ptr<juce::AudioParameterFloat> makeFloat (const FloatSpec& spec)
    {
        // The label is empty and the category is genericParameter, so every parameter made here
        // shares these settings.
        return std::make_unique<juce::AudioParameterFloat> (
            juce::ParameterID { spec.id, 0 }, spec.name, spec.range, spec.defaultValue,
            juce::String(), juce::AudioProcessorParameter::genericParameter,
            spec.toText, spec.fromText);
    }

    TextToFloat leadingNumber (float minusInfinityValue = 0.0f)
    {
        // minusInfinityValue is captured by copy. Band gain uses -100, I/O gain uses -70 (the
        // bottom of its own range), and every other parser uses 0.
        return [minusInfinityValue] (const juce::String& text)
        {
            return ParameterText::leadingNumberFromText (text, minusInfinityValue);
        };
    }

    /** JUCE's own reading of the whole text, kept finite. */
    TextToFloat wholeNumber (const juce::NormalisableRange<float>& range)
    {
        // The ends are copied rather than keeping a reference to the range, which is usually a
        // local of makeBandGroup and is gone by the time the parser runs.
        return [start = range.start, end = range.end] (const juce::String& text)
        {
            return ParameterText::numberFromText (text, start, end);
        };
    }

    // This table is indexed by band - 1, so a band number must be from 1 to 6.
    constexpr float bandFrequencyDefaults[] { 45.0f, 125.0f, 353.0f, 1000.0f, 2868.0f, 8000.0f };

    std::unique_ptr<juce::AudioProcessorParameterGroup> makeBandGroup (int band)
    {
        // For band 3, the parameter IDs are "3" followed by each suffix, the group ID is
        // "band_3_group" and its name is "Band 3 Group".
        const auto prefix = juce::String (band);
        const auto freqRange = makeFrequencyRange (20.0f, 20000.0f);
        const auto thresholdRange = centredRange (-70.0f, 6.0f, -18.0f);
        const auto ratioRange = centredRange (1.0f, 12.1f, 5.0f);
        const auto attackRange = centredRange (0.0f, 500.0f, 50.0f);
        const auto holdRange = centredRange (0.0f, 2000.0f, 200.0f);
        const auto releaseRange = centredRange (0.0f, 5000.0f, 500.0f);

        // Entries are added to the group in this order. Ratio's parser receives the range end of
        // 12.1 rather than the range itself.
        const FloatSpec specs[] {
            { prefix + parameterSuffixes[0], "Gain", linearRange (-18.0f, 18.0f, 0.1f), 0.0f,
              ParameterText::bandDecibelsToText, leadingNumber (-100.0f) },
            { prefix + parameterSuffixes[1], "Frequency", freqRange, bandFrequencyDefaults[band - 1],
              ParameterText::frequencyToText, leadingNumber() },
            { prefix + parameterSuffixes[2], "Q", centredRange (0.3f, 20.0f, 1.0f), 0.7f,
              ParameterText::qToText, leadingNumber() },
            { prefix + parameterSuffixes[3], "Threshold", thresholdRange, 0.0f,
              ParameterText::bandDecibelsToText, wholeNumber (thresholdRange) },
            { prefix + parameterSuffixes[4], "Ratio", ratioRange, 1.0f,
              ParameterText::ratioToText,
              [end = ratioRange.end] (const juce::String& text) { return ParameterText::ratioFromText (text, end); } },
            { prefix + parameterSuffixes[5], "Attack", attackRange, 0.1f,
              ParameterText::millisecondsToText, wholeNumber (attackRange) },
            { prefix + parameterSuffixes[6], "Hold", holdRange, 0.0f,
              ParameterText::millisecondsToText, wholeNumber (holdRange) },
            { prefix + parameterSuffixes[7], "Release", releaseRange, 200.0f,
              ParameterText::millisecondsToText, wholeNumber (releaseRange) },
        };

        // The third argument is the separator text the group uses between its name and its
        // subgroups' names.
        auto group = std::make_unique<juce::AudioProcessorParameterGroup> (
            "band_" + prefix + "_group", "Band " + prefix + " Group", "___endBand___");

        // Each addChild takes ownership of the new parameter.
        for (const auto& spec : specs)
            group->addChild (makeFloat (spec));

        return group;
    }

    std::unique_ptr<juce::AudioParameterInt> makeSlope (const juce::String& id, const juce::String& name)
    {
        // Slope is an integer from 1 to 3 with a default of 1, shown and parsed by ParameterText.
        return std::make_unique<juce::AudioParameterInt> (
            juce::ParameterID { id, 0 }, name, 1, 3, 1, juce::String(),
            ParameterText::slopeToText, ParameterText::slopeFromText);
    }

    std::unique_ptr<juce::AudioProcessorParameterGroup> makeEndFilterGroup (
        const juce::String& groupId, const juce::String& groupName,
        const juce::String& cutoffId, const juce::String& cutoffName, float defaultCutoff,
        const juce::String& slopeId, const juce::String& slopeName)
    {
        auto group = std::make_unique<juce::AudioProcessorParameterGroup> (groupId, groupName, "----endgroup---");
        group->addChild (makeFloat ({ cutoffId, cutoffName, makeFrequencyRange (20.0f, 20000.0f), defaultCutoff,
                                      ParameterText::cutoffToText, leadingNumber() }));
        group->addChild (makeSlope (slopeId, slopeName));
        return group;
    }

    std::unique_ptr<juce::AudioParameterFloat> makeIOGain (const juce::String& id, const juce::String& name)
    {
        // The gain spans -70 to 18 dB in 0.1 steps and defaults to 0. Its parser maps minus
        // infinity to -70, the range's floor.
        return makeFloat ({ id, name, linearRange (-70.0f, 18.0f, 0.1f), 0.0f,
                            ParameterText::ioGainToText, leadingNumber (-70.0f) });
    }
}

std::unique_ptr<juce::AudioProcessorParameterGroup> TessaAudioProcessor::createIOGainGroup (
    std::unique_ptr<juce::AudioParameterFloat> inputGainParameter,
    std::unique_ptr<juce::AudioParameterFloat> outputGainParameter)
{
    // The input gain is added before the output gain, so the group keeps the order of the
    // arguments.
    auto group = std::make_unique<juce::AudioProcessorParameterGroup> ("iogain", "I/O Gains", "----endgroup---");
    group->addChild (std::move (inputGainParameter));
    group->addChild (std::move (outputGainParameter));
    return group;
}

juce::AudioProcessorValueTreeState::ParameterLayout TessaAudioProcessor::createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    // Bands run from 1 to 6, matching the range that bandFrequencyDefaults can index.
    for (int band = 1; band <= 6; ++band)
        layout.add (makeBandGroup (band));

    // The high-pass cutoff defaults to 23 Hz and the low-pass cutoff to 17300 Hz. Both share the
    // 20 Hz to 20 kHz frequency range.
    layout.add (makeEndFilterGroup ("highpass_group", "HighpassGroup", "highpass_end_cutoff", "HP End Cutoff",
                                    23.0f, "highpass_end_slope", "HP Slope"));
    layout.add (makeEndFilterGroup ("lowpass_group", "LowpassGroup", "lowpass_end_cutoff", "LP End Cutoff",
                                    17300.0f, "lowpass_end_slope", "LP Slope"));
    layout.add (createIOGainGroup (makeIOGain ("inputGain", "Input Gain"),
                                   makeIOGain ("outputGain", "Output Gain")));
    return layout;
}
