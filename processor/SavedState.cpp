// Saving and restoring the plug-in's state: the record is one "TessaState" element holding the
// parameter store's tree and a copy of the state tree, in the framework's binary XML form.

#include "SavedState.h"
#include "PluginProcessor.h"

#include <ui/toolbar/SaveData.h>

#include <cmath>
#include <optional>

namespace
{
    const juce::Identifier versionAttribute { "SaveDataVersionNumber" };

    /** Text that reads as a plain decimal number (and nothing else). */
    bool looksLikeNumber (const juce::String& text)
    {
        return text.isNotEmpty()
            && text.containsAnyOf ("0123456789")
            && text.containsOnly ("0123456789+-.eE");
    }

    std::optional<double> asNumber (const juce::var& value)
    {
        if (value.isInt() || value.isInt64() || value.isDouble() || value.isBool())
            return (double) value;

        if (value.isString())
        {
            const auto text = value.toString().trim();

            if (looksLikeNumber (text))
                return text.getDoubleValue();

            if (text.equalsIgnoreCase ("true"))  return 1.0;
            if (text.equalsIgnoreCase ("false")) return 0.0;
        }

        return std::nullopt;
    }

    void setIfChanged (juce::ValueTree& destination, const juce::Identifier& name, const juce::var& value)
    {
        if (isNonFiniteNumber (value))
            return;

        if (destination.hasProperty (name) && looselyEqual (destination[name], value))
            return;

        destination.setProperty (name, value, nullptr);
    }

    /** Valid range of a restored value that the audio thread uses to size or index a buffer. */
    struct RestoredRange
    {
        juce::Identifier key;
        double minimum, maximum;
        bool isInteger;
    };

    const std::vector<RestoredRange>& restoredRanges()
    {
        static const std::vector<RestoredRange> ranges {
            { LOOK_AHEAD_SAMPLES, 0.0, 30.0, false },
            { RMS_WINDOW_TIME_MS, 0.0, 1000.0, false },
            { NUM_IN_SERIES, 1.0, 3.0, true },
        };
        return ranges;
    }

    void clampRestoredValues (juce::ValueTree tree)
    {
        for (const auto& range : restoredRanges())
        {
            if (! tree.hasProperty (range.key))
                continue;

            const auto& value = tree[range.key];
            if (isNonFiniteNumber (value))
                continue; // never applied at all

            // Readers convert with the var conversions, so clamp what they would read.
            const auto read = range.isInteger ? (double) (int) value : (double) value;
            const auto clamped = juce::jlimit (range.minimum, range.maximum, read);

            if (clamped != read || (range.isInteger && (double) value != read))
                tree.setProperty (range.key,
                                  range.isInteger ? juce::var ((int) clamped) : juce::var (clamped),
                                  nullptr);
        }

        for (auto child : tree)
            clampRestoredValues (child);
    }

    void removeTextElements (juce::XmlElement& element)
    {
        element.deleteAllTextElements();

        for (auto* child : element.getChildIterator())
            removeTextElements (*child);
    }
}

//==============================================================================
bool looselyEqual (const juce::var& a, const juce::var& b)
{
    if (a == b || b == a)
        return true;

    const auto x = asNumber (a);
    const auto y = asNumber (b);
    return x.has_value() && y.has_value() && *x == *y;
}

bool isNonFiniteNumber (const juce::var& value)
{
    if (value.isDouble())
        return ! std::isfinite ((double) value);

    if (! value.isString())
        return false;

    const auto text = value.toString().trim();
    const auto body = text.trimCharactersAtStart ("+-");

    if (body.equalsIgnoreCase ("nan") || body.equalsIgnoreCase ("inf") || body.equalsIgnoreCase ("infinity"))
        return true;

    return looksLikeNumber (text) && ! std::isfinite (text.getDoubleValue());
}

void copyExistingProperties (const juce::ValueTree& source, juce::ValueTree& destination)
{
    for (int i = 0; i < source.getNumProperties(); ++i)
    {
        const auto name = source.getPropertyName (i);

        if (destination.hasProperty (name))
            setIfChanged (destination, name, source[name]);
    }
}

void mergeTreeById (const juce::ValueTree& source, juce::ValueTree& destination)
{
    copyExistingProperties (source, destination);

    for (const auto& child : source)
    {
        const auto& childId = child[vdn::Keys::id];

        for (auto target : destination)
        {
            if (target[vdn::Keys::id] == childId)
            {
                mergeTreeById (child, target);
                break;
            }
        }
    }
}

void copyTreeInto (const juce::ValueTree& source, juce::ValueTree& destination)
{
    for (int i = 0; i < source.getNumProperties(); ++i)
    {
        const auto name = source.getPropertyName (i);
        setIfChanged (destination, name, source[name]);
    }

    for (const auto& child : source)
    {
        auto target = destination.getChildWithName (child.getType());

        if (! target.isValid())
        {
            target = juce::ValueTree (child.getType());
            destination.appendChild (target, nullptr);
        }

        copyTreeInto (child, target);
    }
}

juce::ValueTree valueTreeFromXml (const juce::XmlElement& xml)
{
    if (xml.isTextElement())
        return {};

    juce::XmlElement withoutText (xml);
    removeTextElements (withoutText);
    return juce::ValueTree::fromXml (withoutText);
}

juce::XmlElement* findChildIgnoringCase (const juce::XmlElement& parent, const juce::String& name)
{
    for (auto* child : parent.getChildIterator())
        if (! child->isTextElement() && child->getTagName().equalsIgnoreCase (name))
            return child;

    return nullptr;
}

const juce::Array<juce::Identifier>& transientStateProperties()
{
    static const juce::Array<juce::Identifier> keys { CURRENT_BAND, MOUSE_OVER_INDEX,
                                                      MOUSE_OVER_SPECTRUM, BAND_COLORS_ON };
    return keys;
}

void sanitiseRestoredStateTree (juce::ValueTree& loaded)
{
    for (const auto& key : transientStateProperties())
        loaded.removeProperty (key, nullptr);

    loaded.removeProperty (SIDE_CHAIN_AVAILABLE, nullptr);

    clampRestoredValues (loaded);
}

//==============================================================================
void TessaAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    juce::XmlElement record (stateTag);

    // copyState writes every parameter's current value into the store's tree under the store's
    // lock before copying it.
    if (auto parameterXml = parameters.copyState().createXml())
        record.addChildElement (parameterXml.release());

    auto treeCopy = stateTree.createCopy();
    for (const auto& key : transientStateProperties())
        treeCopy.removeProperty (key, nullptr);

    if (auto treeXml = treeCopy.createXml())
        record.addChildElement (treeXml.release());

    record.setAttribute (versionAttribute, saveDataVersion);

    copyXmlToBinary (record, destData);
}

std::unique_ptr<juce::XmlElement> TessaAudioProcessor::parseStateXml (const void* data, int sizeInBytes)
{
    // Preset files hold exactly these bytes and are read by the same parser.
    if (sizeInBytes <= 0)
        return {};

    return vdn::parseSaveData (data, (size_t) sizeInBytes);
}

void TessaAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto record = parseStateXml (data, sizeInBytes);

    // The tag must match exactly, letter case included; the version is not read.
    if (record == nullptr || record->getTagName() != stateTag)
        return;

    // Parameters first, merged by ID into a copy of the live store's tree, which the store then
    // adopts (so every parameter takes the merged value and the host hears of the changes).
    if (auto* parameterXml = findChildIgnoringCase (*record, parameters.state.getType().toString()))
    {
        const auto loaded = valueTreeFromXml (*parameterXml);
        auto merged = parameters.copyState();
        mergeTreeById (loaded, merged);
        parameters.replaceState (merged);
    }

    if (auto* treeXml = findChildIgnoringCase (*record, stateTree.getType().toString()))
    {
        auto loaded = valueTreeFromXml (*treeXml);
        sanitiseRestoredStateTree (loaded);
        copyTreeInto (loaded, stateTree);
    }
}
