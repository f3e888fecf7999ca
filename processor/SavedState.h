#pragma once

#include <juce_data_structures/juce_data_structures.h>

/** Tree merges that apply a restored state to the live trees. Every property is set without an
    undo manager, and only when it is missing or its value really differs (see looselyEqual), so a
    destination's listeners hear of real changes only. What a restored tree may hold is settled
    before the merge (sanitiseRestoredParameters, sanitiseRestoredStateTree). */

/** For each property of source that destination already has: set it to source's value.
    Properties that destination lacks are not added; children are not touched. */
void copyExistingProperties (const juce::ValueTree& source, juce::ValueTree& destination);

/** copyExistingProperties, then for each child of source the first child of destination whose
    "id" equals the child's "id" is merged in the same way; children without a match are skipped. */
void mergeTreeById (const juce::ValueTree& source, juce::ValueTree& destination);

/** Sets every property of source on destination (adding missing ones), then copies each child of
    source into destination's first child of the same type, creating and appending an empty one
    when there is none. Nothing is removed from destination. */
void copyTreeInto (const juce::ValueTree& source, juce::ValueTree& destination);

/** True when two values mean the same: equal under juce::var's comparison (tried in both
    directions, as it depends on the first operand's type), or both read as the same number
    (so the text "1" equals the int 1 and "1.0" equals the bool true). */
bool looselyEqual (const juce::var& a, const juce::var& b);

/** True when the value is a finite number, or text that is one finite decimal number as a whole
    ("-1.5", "2e3"). Text that the framework's number reader would take in part or turn into NaN
    or infinity ("nanx", "NaN(0x1)", "12abc", "1e999") is not. */
bool readsAsFiniteNumber (const juce::var& value);

/** A value tree built from an XML element, like juce::ValueTree::fromXml, except that XML text
    (which value trees cannot hold) is skipped instead of being treated as a programming error. */
juce::ValueTree valueTreeFromXml (const juce::XmlElement& xml);

/** The first child element whose tag matches name, ignoring letter case. */
juce::XmlElement* findChildIgnoringCase (const juce::XmlElement& parent, const juce::String& name);

/** Prepares a restored parameter tree for merging: a "value" that does not read as a finite
    number of a parameter's type (a float) is removed, so the parameter keeps its value. */
void sanitiseRestoredParameters (juce::ValueTree& loaded);

/** Prepares a restored state tree for merging into the live one. Of what the state tree has (the
    properties and subtrees of a new tree, the preset's name and location on the root and
    "NUM_IN_SERIES" on an end filter) it keeps each number or bool property only with a value
    that reads as a finite number and each text property only with text, and clamps the values
    that size or index the audio thread's buffers into their valid ranges: "LOOK_AHEAD_SAMPLES"
    0 to 30 ms, "RMS_WINDOW_TIME_MS" 0 to 1000 ms (the RMS ring holds one second) and
    "NUM_IN_SERIES" 1 to 3 sections. With keepExtraData, the properties and subtrees that the
    state tree does not have are kept as the record holds them (the settings of a later version,
    added to the live tree and saved again); without it they are dropped. It then removes the
    root's display-only properties and "SIDE_CHAIN_AVAILABLE" (which describes the host's current
    connection, not a setting). Returns true when it kept any extra data. */
bool sanitiseRestoredStateTree (juce::ValueTree& loaded, bool keepExtraData);

/** The root properties of the state tree that belong to the editor's display and are neither
    saved nor restored. */
const juce::Array<juce::Identifier>& transientStateProperties();
