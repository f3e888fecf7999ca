// Saving and restoring the plug-in's state: the record is one "TessaState" element holding the
// parameter store's tree and a copy of the state tree, in the framework's binary XML form.

#include "SavedState.h"
#include "PluginProcessor.h"

#include <core/SaveData.h>

#include <cmath>
#include <limits>
#include <optional>

namespace
{
    const juce::Identifier versionAttribute { "SaveDataVersionNumber" };
    /** The property of a parameter's node in the parameter store's tree that holds its value. */
    const juce::Identifier parameterValueKey { "value" };

    /** Text that is one plain decimal number as a whole: a sign, digits with at most one point,
        and an exponent. Other texts that the framework's number reader takes in part ("12abc",
        "nanx", "NaN(0x1)", "0x1p3") are not numbers here. */
    bool isDecimalNumber (const juce::String& text)
    {
        auto p = text.getCharPointer();

        if (*p == '+' || *p == '-')
            ++p;

        int digits = 0;
        for (; p.isDigit(); ++p) ++digits;

        if (*p == '.')
            for (++p; p.isDigit(); ++p) ++digits;

        if (digits == 0)
            return false;

        if (*p == 'e' || *p == 'E')
        {
            ++p;
            if (*p == '+' || *p == '-')
                ++p;

            if (! p.isDigit())
                return false;

            while (p.isDigit())
                ++p;
        }

        return p.isEmpty();
    }

    /** The number a value holds or spells in decimal when it is finite, else nothing. With
        allowWords, the texts "true" and "false" read as 1 and 0, as the bool conversion reads them. */
    std::optional<double> finiteNumberOf (const juce::var& value, bool allowWords)
    {
        std::optional<double> number;

        if (value.isInt() || value.isInt64() || value.isDouble() || value.isBool())
        {
            number = (double) value;
        }
        else if (value.isString())
        {
            const auto text = value.toString().trim();

            if (isDecimalNumber (text))
                number = text.getDoubleValue();
            else if (allowWords && text.equalsIgnoreCase ("true"))
                number = 1.0;
            else if (allowWords && text.equalsIgnoreCase ("false"))
                number = 0.0;
        }

        if (number.has_value() && ! std::isfinite (*number))
            return std::nullopt;

        return number;
    }

    void setIfChanged (juce::ValueTree& destination, const juce::Identifier& name, const juce::var& value)
    {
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

    /** A restored value of a property that sizes or indexes a buffer, within that property's
        valid range; any other value as it is. */
    juce::var clampedRestoredValue (const juce::Identifier& name, const juce::var& value)
    {
        for (const auto& range : restoredRanges())
        {
            if (range.key != name)
                continue;

            // Readers convert with the var conversions, so clamp what they would read.
            const auto read = range.isInteger ? (double) (int) value : (double) value;
            const auto clamped = juce::jlimit (range.minimum, range.maximum, read);

            if (clamped != read || (range.isInteger && (double) value != read))
                return range.isInteger ? juce::var ((int) clamped) : juce::var (clamped);
        }

        return value;
    }

    /** Whether a restored value is of the kind of the property it would set: text for a text
        property, and for a number or a bool a value that reads as a finite number. */
    bool fitsKindOf (const juce::var& reference, const juce::var& value)
    {
        if (reference.isString())
            return value.isString();

        return finiteNumberOf (value, reference.isBool()).has_value();
    }

    /** What a restored tree may bring into the live one. Of the properties and children that the
        known tree has: the properties with values of their kind (clamped where they size a
        buffer), and the children taken in the same way. With extra data kept, also every property
        the known tree lacks and every child of a type it lacks, as the record has them: a record
        of a later version keeps what this version does not know. The first of several properties
        of one name counts, as everywhere in the merges. */
    juce::ValueTree restorablePartOf (const juce::ValueTree& loaded, const juce::ValueTree& known, bool keepExtraData,
                                      bool& keptExtraData)
    {
        juce::ValueTree result (loaded.getType());

        for (int i = 0; i < loaded.getNumProperties(); ++i)
        {
            const auto name = loaded.getPropertyName (i);

            if (result.hasProperty (name))
                continue;

            if (const auto* reference = known.getPropertyPointer (name))
            {
                if (fitsKindOf (*reference, loaded[name]))
                    result.setProperty (name, clampedRestoredValue (name, loaded[name]), nullptr);
            }
            else if (keepExtraData)
            {
                result.setProperty (name, loaded[name], nullptr);
                keptExtraData = true;
            }
        }

        for (const auto& child : loaded)
        {
            const auto knownChild = known.getChildWithName (child.getType());

            if (knownChild.isValid() || keepExtraData)
            {
                keptExtraData = keptExtraData || ! knownChild.isValid();
                result.appendChild (restorablePartOf (child, knownChild, keepExtraData, keptExtraData), nullptr);
            }
        }

        return result;
    }

    /** Every property and subtree that a restored state tree may set: those of a new tree, and
        those that our records carry without a new tree having them (the preset's name and
        location, which the toolbar adds, and an end filter's number of sections). */
    juce::ValueTree restorableStateTree()
    {
        auto tree = TessaAudioProcessor::createStateTree();
        tree.setProperty (vdn::Keys::CurrentPresetName, juce::String(), nullptr);
        tree.setProperty (vdn::Keys::CurrentPresetFileLocation, juce::String(), nullptr);

        for (auto endFilter : tree.getChildWithName (END_FILTERS))
            endFilter.setProperty (NUM_IN_SERIES, 0, nullptr);

        return tree;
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

    const auto x = finiteNumberOf (a, true);
    const auto y = finiteNumberOf (b, true);
    return x.has_value() && y.has_value() && *x == *y;
}

bool readsAsFiniteNumber (const juce::var& value)
{
    return finiteNumberOf (value, false).has_value();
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

void sanitiseRestoredParameters (juce::ValueTree& loaded)
{
    // The merge reads the first "value" of a node, so the check repeats until that one is good.
    while (loaded.hasProperty (parameterValueKey))
    {
        const auto number = finiteNumberOf (loaded[parameterValueKey], false);
        if (number.has_value() && std::isfinite ((float) *number))
            break;

        loaded.removeProperty (parameterValueKey, nullptr);
    }

    for (auto child : loaded)
        sanitiseRestoredParameters (child);
}

bool sanitiseRestoredStateTree (juce::ValueTree& loaded, bool keepExtraData)
{
    bool keptExtraData = false;
    loaded = restorablePartOf (loaded, restorableStateTree(), keepExtraData, keptExtraData);

    for (const auto& key : transientStateProperties())
        loaded.removeProperty (key, nullptr);

    loaded.removeProperty (SIDE_CHAIN_AVAILABLE, nullptr);
    return keptExtraData;
}

namespace
{
    /** The saved-state record of a parameter tree and a state tree: "TessaState" with the version
        attribute, the parameters and the state tree without its display-only properties, in the
        framework's binary XML form. */
    void writeStateRecord (const juce::ValueTree& parameterCopy, juce::ValueTree treeCopy, juce::MemoryBlock& destData)
    {
        juce::XmlElement record (TessaAudioProcessor::stateTag);

        if (auto parameterXml = parameterCopy.createXml())
            record.addChildElement (parameterXml.release());

        for (const auto& key : transientStateProperties())
            treeCopy.removeProperty (key, nullptr);

        if (auto treeXml = treeCopy.createXml())
            record.addChildElement (treeXml.release());

        record.setAttribute (versionAttribute, TessaAudioProcessor::saveDataVersion);

        juce::AudioProcessor::copyXmlToBinary (record, destData);
    }
}

//==============================================================================
void TessaAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    juce::ValueTree parameterCopy, treeCopy;

    {
        const juce::ScopedLock lock (stateLock.getLock());

        // copyState writes every parameter's current value into the store's tree under the
        // store's lock before copying it.
        parameterCopy = parameters.copyState();
        treeCopy = stateTree.createCopy();
    }

    writeStateRecord (parameterCopy, treeCopy, destData);
}

bool TessaAudioProcessor::savesAsRestorableRecord (const juce::ValueTree& restored)
{
    auto merged = stateTree.createCopy();
    copyTreeInto (restored, merged);

    juce::MemoryBlock record;
    writeStateRecord (parameters.copyState(), merged, record);
    return parseStateXml (record.getData(), (int) juce::jmin (record.getSize(), (size_t) std::numeric_limits<int>::max())) != nullptr;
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

    juce::ValueTree loadedParameters, recordTree, loadedTree;
    bool hasExtraData = false;

    if (auto* parameterXml = findChildIgnoringCase (*record, parameters.state.getType().toString()))
    {
        loadedParameters = valueTreeFromXml (*parameterXml);
        sanitiseRestoredParameters (loadedParameters);
    }

    if (auto* treeXml = findChildIgnoringCase (*record, stateTree.getType().toString()))
    {
        recordTree = valueTreeFromXml (*treeXml);
        loadedTree = recordTree;
        hasExtraData = sanitiseRestoredStateTree (loadedTree, true);
    }

    const juce::ScopedLock lock (stateLock.getLock());

    // Parameters first, merged by ID into a copy of the live store's tree, which the store then
    // adopts (so every parameter takes the merged value and the host hears of the changes).
    if (loadedParameters.isValid())
    {
        auto merged = parameters.copyState();
        mergeTreeById (loadedParameters, merged);
        parameters.replaceState (merged);
    }

    if (loadedTree.isValid())
    {
        // The live tree only grows, so records that each bring extra data of their own could
        // together make it larger than a restore accepts, and the project's own saved state
        // would then be refused. A record's extra data is therefore taken in only while the
        // state it leaves still saves as a record that restores; otherwise only what this
        // version knows is restored from it.
        if (hasExtraData && ! savesAsRestorableRecord (loadedTree))
        {
            loadedTree = recordTree;
            sanitiseRestoredStateTree (loadedTree, false);
        }

        copyTreeInto (loadedTree, stateTree);
    }
}
