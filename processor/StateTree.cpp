/*
 * Builds the default state tree, which holds the settings that are not host parameters, as root
 * properties and typed subtrees. A restore keeps only the properties and subtrees that a new tree
 * from here has, so a setting left out here is dropped from saved records.
 */
#include "PluginProcessor.h"

juce::ValueTree TessaAudioProcessor::createStateTree()
{
    juce::ValueTree root ("ROOT_TREE");

    root.setProperty (CURRENT_BAND, 0, nullptr);
    root.setProperty (MOUSE_OVER_INDEX, -1, nullptr);
    root.setProperty (MOUSE_OVER_SPECTRUM, 0, nullptr);
    root.setProperty (BAND_COLORS_ON, 1, nullptr);
    // Only a starting value: prepareToPlay overwrites it with whether the side-chain bus is
    // enabled with channels, and a restore removes it from the record.
    root.setProperty (SIDE_CHAIN_AVAILABLE, 0, nullptr);
    root.setProperty (FUG_MODE, false, nullptr);
    root.setProperty (DYNAMICS_STEREO_LINK, true, nullptr);
    root.setProperty (LIMITER_STATE, 1, nullptr);
    // No look-ahead by default; a restored value is clamped to 0 to 30 ms before it reaches the
    // delay and the reported latency.
    root.setProperty (LOOK_AHEAD_SAMPLES, 0, nullptr);

    juce::ValueTree bands (BANDS);
    // Band n becomes child n-1 of BANDS. The processor hands child i to band i+1 and finds the
    // current band's detector input by the CURRENT_BAND index, so the order of these children
    // matters.
    for (int n = 1; n <= 6; ++n)
    {
        juce::ValueTree band ("BAND_" + juce::String (n));
        band.setProperty (DYNAMICS_ON, false, nullptr);
        band.setProperty (DETECTOR_TYPE, 0, nullptr);
        // A restored window is clamped to 0 to 1000 ms, because the RMS ring holds one second.
        band.setProperty (RMS_WINDOW_TIME_MS, 5.0, nullptr);
        band.setProperty (DETECTOR_INPUT_CHOICE, 0, nullptr);
        band.setProperty (DYNAMICS_MODE, 0, nullptr);
        band.setProperty (DETECTOR_HIGHPASS_CUTOFF, 20.0, nullptr);
        band.setProperty (DETECTOR_LOWPASS_CUTOFF, 20000.0, nullptr);
        band.setProperty (FILTER_TYPE, 0, nullptr);
        band.setProperty (FILTER_ON, 1, nullptr);
        band.setProperty (MUTE_ON, 0, nullptr);
        bands.appendChild (band, nullptr);
    }
    root.appendChild (bands, nullptr);

    juce::ValueTree endFilters (END_FILTERS);
    for (const auto& type : { END_FILTER_HIGHPASS, END_FILTER_LOWPASS })
    {
        juce::ValueTree endFilter (type);
        endFilter.setProperty (ENABLED, 0, nullptr);
        endFilters.appendChild (endFilter, nullptr);
    }
    root.appendChild (endFilters, nullptr);

    juce::ValueTree keyListen (KEY_LISTEN_SUBTREE);
    // -1 means no band is key-listened; any other index makes both end filters stand aside.
    keyListen.setProperty (KEY_LISTEN_BAND_INDEX, -1, nullptr);
    root.appendChild (keyListen, nullptr);

    juce::ValueTree solo (SOLO_SUBTREE);
    solo.setProperty (SOLO_BAND_INDEX, -1, nullptr);
    root.appendChild (solo, nullptr);

    juce::ValueTree midSide (MIDSIDETREE);
    midSide.setProperty (MS_ENCODE_IN, false, nullptr);
    midSide.setProperty (MS_ENCODE_OUT, false, nullptr);
    root.appendChild (midSide, nullptr);

    juce::ValueTree expanderMax (EXPANDER_MAX_SUBTREE);
    expanderMax.setProperty (EXPANDER_MAX_GAIN, 6.0, nullptr);
    root.appendChild (expanderMax, nullptr);

    return root;
}
