#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <optional>

namespace vdn
{
/** The XML element held by saved-state bytes: the framework's binary XML container (the marker
    "VC2!", a little-endian text length, the UTF-8 text and a zero byte) or, failing that, the
    whole bytes read as UTF-8 XML text. Null when neither gives an element. Bytes that are not
    UTF-8, declare a foreign encoding or hold names that are not valid XML are read safely (the
    framework's reader would otherwise stop at an assertion). */
std::unique_ptr<juce::XmlElement> parseSaveData (const void* data, size_t numBytes);

/** The accepted state tags, split from the comma-separated settings text. Empty pieces are kept,
    so an empty text gives one empty piece that matches no element. */
juce::StringArray splitAcceptedTags (const juce::String& acceptedTags);

/** True when the bytes parse to an element whose tag is one of the accepted tags (exactly,
    letter case included). */
bool isAcceptedSaveData (const juce::String& acceptedTags, const juce::MemoryBlock& bytes);

/** True when the file holds an accepted state (see above). The file is read once. */
bool isAcceptedSaveData (const juce::String& acceptedTags, const juce::File& file);

/** Reads the file once and returns its bytes when they are an accepted state, so that the bytes
    tested are the bytes that get loaded. */
std::optional<juce::MemoryBlock> readAcceptedSaveData (const juce::String& acceptedTags, const juce::File& file);

/** The preset file extension (without the dot) for a product: its name trimmed, without blanks,
    in lower case, followed by "patch" ("Tessaline" gives "tessalinepatch"). */
juce::String makePresetExtension (const juce::String& productName);

/** The name a preset file is listed and shown under: its file name up to the last dot. */
juce::String presetNameOf (const juce::File& file);

/** Writes the bytes to a hidden temporary file beside the target, flushes it, checks that the
    whole content arrived, and only then moves it over the target. The target is untouched when
    any step fails; an empty block is never written. Returns true only when the target now holds
    exactly the bytes. */
bool writeFileAtomically (const juce::File& target, const juce::MemoryBlock& bytes);
} // namespace vdn
