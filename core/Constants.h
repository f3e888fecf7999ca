#pragma once

#include <juce_graphics/juce_graphics.h>
#include <juce_data_structures/juce_data_structures.h>

#include <array>
#include <vector>

/** Keys of the maker's shared library: attributes and properties of saved state and presets. */
namespace vdn::Keys
{
    /** Attribute of the saved state's root element that carries the version text. */
    inline const juce::Identifier SaveDataVersionNumber { "SaveDataVersionNumber" };
    /** Property by which a state merge matches child trees. */
    inline const juce::Identifier id { "id" };
    /** Common-settings key under which a plug-in registers the tag of its saved state. */
    inline const juce::Identifier SaveDataAppTag { "SaveDataAppTag" };
    /** Property holding the name of the current preset. */
    inline const juce::Identifier CurrentPresetName { "CurrentPresetName" };
    /** Property holding the file of the current preset. */
    inline const juce::Identifier CurrentPresetFileLocation { "CurrentPresetFileLocation" };
}

// State-tree keys. Each identifier is named by its own text; an identifier built anywhere else
// from the same literal is the same key. Meanings and defaults: see TessaAudioProcessor::createStateTree.
inline const juce::Identifier BANDS { "BANDS" };
inline const juce::Identifier DETECTOR_TYPE { "DETECTOR_TYPE" };
inline const juce::Identifier RMS_WINDOW_TIME_MS { "RMS_WINDOW_TIME_MS" };
inline const juce::Identifier DETECTOR_INPUT_CHOICE { "DETECTOR_INPUT_CHOICE" };
inline const juce::Identifier DETECTOR_HIGHPASS_CUTOFF { "DETECTOR_HIGHPASS_CUTOFF" };
inline const juce::Identifier DETECTOR_LOWPASS_CUTOFF { "DETECTOR_LOWPASS_CUTOFF" };
inline const juce::Identifier FUG_MODE { "FUG_MODE" };
inline const juce::Identifier KEY_LISTEN_SUBTREE { "KEY_LISTEN_SUBTREE" };
inline const juce::Identifier KEY_LISTEN_BAND_INDEX { "KEY_LISTEN_BAND_INDEX" };
inline const juce::Identifier SOLO_SUBTREE { "SOLO_SUBTREE" };
inline const juce::Identifier SOLO_BAND_INDEX { "SOLO_BAND_INDEX" };
inline const juce::Identifier CURRENT_BAND { "CURRENT_BAND" };
inline const juce::Identifier FILTER_ON { "FILTER_ON" };
inline const juce::Identifier MUTE_ON { "MUTE_ON" };
inline const juce::Identifier FILTER_TYPE { "FILTER_TYPE" };
inline const juce::Identifier END_FILTERS { "END_FILTERS" };
inline const juce::Identifier END_FILTER_HIGHPASS { "END_FILTER_HIGHPASS" };
inline const juce::Identifier END_FILTER_LOWPASS { "END_FILTER_LOWPASS" };
inline const juce::Identifier ENABLED { "ENABLED" };
inline const juce::Identifier NUM_IN_SERIES { "NUM_IN_SERIES" };
inline const juce::Identifier MOUSE_OVER_INDEX { "MOUSE_OVER_INDEX" };
inline const juce::Identifier SIDE_CHAIN_AVAILABLE { "SIDE_CHAIN_AVAILABLE" };
inline const juce::Identifier MOUSE_OVER_SPECTRUM { "MOUSE_OVER_SPECTRUM" };
inline const juce::Identifier BAND_COLORS_ON { "BAND_COLORS_ON" };
inline const juce::Identifier DYNAMICS_ON { "DYNAMICS_ON" };
inline const juce::Identifier LIMITER_STATE { "LIMITER_STATE" };
inline const juce::Identifier DYNAMICS_MODE { "DYNAMICS_MODE" };
inline const juce::Identifier EXPANDER_MAX_GAIN { "EXPANDER_MAX_GAIN" };
inline const juce::Identifier EXPANDER_MAX_SUBTREE { "EXPANDER_MAX_SUBTREE" };
inline const juce::Identifier MIDSIDETREE { "MIDSIDETREE" };
inline const juce::Identifier MS_ENCODE_IN { "MS_ENCODE_IN" };
inline const juce::Identifier MS_ENCODE_OUT { "MS_ENCODE_OUT" };
inline const juce::Identifier DYNAMICS_STEREO_LINK { "DYNAMICS_STEREO_LINK" };
inline const juce::Identifier LOOK_AHEAD_SAMPLES { "LOOK_AHEAD_SAMPLES" };

/** Names of the bands' child trees under "BANDS", indexed by band index 0 to 7
    (the six bands, then the high-pass and the low-pass end filter). */
inline const std::vector<juce::String> filterNames {
    "BAND_1", "BAND_2", "BAND_3", "BAND_4", "BAND_5", "BAND_6", "HIGHPASS", "LOWPASS"
};

/** A band's parameter ID is its number (1 to 6) followed by one of these suffixes. */
inline const std::vector<juce::String> parameterSuffixes {
    "_gain", "_freq", "_Q", "_threshold", "_ratio", "_attack", "_hold", "_release"
};

/** Component names of the labels under the band strip's knobs; parallel to knobCaptions. */
inline const std::vector<juce::String> labelIds {
    "gainLabel", "freqLabel", "QLabel", "thresholdLabel", "ratioLabel",
    "attackLabel", "holdLabel", "releaseLabel", "highpassCutoffLabel", "lowpassCutoffLabel"
};

/** Visible captions of the labels under the band strip's knobs. */
inline const std::vector<juce::String> knobCaptions {
    "GAIN", "FREQUENCY", "Q", "THRESHOLD", "RATIO",
    "ATTACK", "HOLD", "RELEASE", "HighPass", "LowPass"
};

/** One colour per band index, as filterNames (the end filters are white). */
inline const std::vector<juce::Colour> bandColours {
    juce::Colour (0xFF42C1C7), juce::Colour (0xFFE31F2B), juce::Colour (0xFF3AB54A),
    juce::Colour (0xFFEB008B), juce::Colour (0xFFD6DE23), juce::Colour (0xFF0072BC),
    juce::Colour (0xFFFFFFFF), juce::Colour (0xFFFFFFFF)
};

// The interface's names for the same tables.
inline const std::vector<juce::String>& parameterCaptions = knobCaptions;
inline const std::vector<juce::String>& captionLabelNames = labelIds;
inline const std::vector<juce::Colour>& bandColourTable = bandColours;

/** The embedded typefaces, each at JUCE's default height of 14; readers copy one and set the
    height they need. They are made on first use: the embedded font data is registered with
    JUCE's typeface service, which must not be touched during static initialisation. The faces are
    free stand-ins for the layouts' condensed bold face and the bold and regular faces of one
    sans-serif family. */
const juce::Font& dinCondensedBold();
const juce::Font& myriadProBold();
const juce::Font& myriadProRegular();

/** The three embedded faces in the order the interface lists them: regular, bold, condensed bold. */
std::array<juce::Font, 3> embeddedTypefaces();

/** The editor's face for text that has no font of its own (JUCE draws nothing on Linux for a
    family that is not installed, so the default sans-serif face is embedded too). */
juce::Typeface::Ptr defaultUiTypeface();
