#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <optional>

namespace vdn
{
/** Bounds on what a saved-state record (host state or preset file) may be. The XML reader
    recurses once per nesting level and spends time that grows faster than the text on some
    shapes, so a record is measured against these bounds before it is parsed, and refused when it
    exceeds any of them. Our own records are 4 levels deep, hold at most 54 child elements and 10
    attributes per element, about 70 elements and 190 attributes in all, and are about 5 kB long;
    the bounds leave room for other versions of the format and for long preset names and paths. */
struct SaveDataLimits
{
    /** Bytes of a record, and of a preset file that is read. */
    size_t maximumBytes;
    /** Nesting levels, the root element being level 1. */
    int maximumDepth;
    int maximumChildrenPerElement;
    int maximumAttributesPerElement;
    int maximumElements;
    int maximumAttributes;
    /** Bytes of one attribute value as written in the text. */
    int maximumValueBytes;
    /** Character references ("&amp;", "&#10;", ...) in the whole text. */
    int maximumEntityReferences;
};

inline constexpr SaveDataLimits saveDataLimits { 4 * 1024 * 1024, 8, 256, 64, 1024, 4096, 16 * 1024, 4096 };

/** True when the XML text keeps within the limits, and is written in the plain form that our
    records use, so that the framework's reader sees exactly the shape measured here: no document
    type declaration, only the five named character references and numeric ones for valid
    characters, every attribute value quoted, and a root element that is closed. */
bool hasAcceptableShape (const juce::String& xmlText, const SaveDataLimits& limits = saveDataLimits);

/** The XML element held by saved-state bytes: the framework's binary XML container (the marker
    "VC2!", a little-endian text length, the UTF-8 text and a zero byte) or, failing that, the
    whole bytes read as UTF-8 XML text. Null when neither gives an element, and for bytes beyond
    saveDataLimits or text of a shape that hasAcceptableShape refuses. Bytes that are not UTF-8,
    declare a foreign encoding or hold names that are not valid XML are read safely (the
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

/** True when the path names a regular file (after following links) of at most
    saveDataLimits.maximumBytes: the only files that are listed or read as presets. Pipes,
    devices and sockets could block a reader or never end. */
bool isReadableSaveDataFile (const juce::File& file);

/** The bytes of a file that isReadableSaveDataFile allows; nothing for any other file, or when it
    cannot be read whole. Never blocks on the file and never reads more than the limit. */
std::optional<juce::MemoryBlock> readSaveDataFile (const juce::File& file);

/** Reads the file once and returns its bytes when they are an accepted state, so that the bytes
    tested are the bytes that get loaded. */
std::optional<juce::MemoryBlock> readAcceptedSaveData (const juce::String& acceptedTags, const juce::File& file);

/** The preset file extension (without the dot) for a product: its name trimmed, without blanks,
    in lower case, followed by "patch" ("Tessaline" gives "tessalinepatch"). */
juce::String makePresetExtension (const juce::String& productName);

/** The name a preset file is listed and shown under: its file name up to the last dot. */
juce::String presetNameOf (const juce::File& file);

/** Writes the bytes to a hidden temporary file beside the target, flushes it, checks that the
    whole content arrived, and only then moves it over the target. A target that is a symbolic
    link is written through: the file it finally names is replaced and the link stays. Only a
    regular file or a new one is ever replaced. The target is untouched when any step fails; an
    empty block is never written. Returns true only when the target now holds exactly the bytes. */
bool writeFileAtomically (const juce::File& target, const juce::MemoryBlock& bytes);
} // namespace vdn
