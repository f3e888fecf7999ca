#include "SaveData.h"

namespace vdn
{
namespace
{
    constexpr juce::uint32 binaryXmlMagic = 0x21324356; // "VC2!" read little-endian

    bool isXmlTokenCharacter (juce::juce_wchar c)
    {
        return juce::CharacterFunctions::isLetterOrDigit (c) || c == '_' || c == '-' || c == ':' || c == '.';
    }

    juce::String readXmlToken (juce::String::CharPointerType& p)
    {
        const auto start = p;
        while (! p.isEmpty() && isXmlTokenCharacter (*p))
            ++p;
        return juce::String (start, p);
    }

    void skipWhitespace (juce::String::CharPointerType& p)
    {
        while (! p.isEmpty() && p.isWhitespace())
            ++p;
    }

    /** Checks the element and attribute names of a document the way the framework's XML reader
        will take them. The reader accepts names that are not valid XML (such as "1a") and then
        stops at an assertion while building the element; saved state never holds such names,
        so text with one is refused before it is read. Anything the scan cannot follow is left to
        the reader, which refuses malformed text itself. */
    bool hasOnlyValidXmlNames (const juce::String& text)
    {
        auto p = text.getCharPointer();

        while (! p.isEmpty())
        {
            if (p.getAndAdvance() != '<')
                continue;

            const auto next = *p;
            if (next == '/' || next == '?' || next == '!')
                continue;

            skipWhitespace (p);
            const auto tagName = readXmlToken (p);
            if (tagName.isEmpty())
                continue;
            if (! juce::XmlElement::isValidXmlName (tagName))
                return false;

            for (;;)
            {
                skipWhitespace (p);
                if (p.isEmpty() || ! isXmlTokenCharacter (*p))
                    break;

                if (! juce::XmlElement::isValidXmlName (readXmlToken (p)))
                    return false;

                skipWhitespace (p);
                if (p.isEmpty() || *p != '=')
                    break;
                ++p;
                skipWhitespace (p);

                const auto quote = *p;
                if (quote != '"' && quote != '\'')
                    break;
                ++p;
                while (! p.isEmpty() && *p != quote)
                    ++p;
                if (p.isEmpty())
                    break;
                ++p;
            }
        }

        return true;
    }

    /** The text is read as UTF-8 whatever its XML declaration says; a declaration of another
        encoding (which the framework's reader stops at with an assertion) is left out. */
    juce::String withoutForeignEncodingDeclaration (const juce::String& text)
    {
        const auto start = text.length() - text.trimStart().length();

        if (! text.substring (start).startsWith ("<?xml"))
            return text;

        const auto end = text.indexOf (start, "?>");
        if (end < 0)
            return text;

        const auto encoding = text.substring (start, end)
                                  .fromFirstOccurrenceOf ("encoding", false, true)
                                  .fromFirstOccurrenceOf ("=", false, false)
                                  .fromFirstOccurrenceOf ("\"", false, false)
                                  .upToFirstOccurrenceOf ("\"", false, false)
                                  .trim();

        if (encoding.isEmpty() || encoding.startsWithIgnoreCase ("utf-"))
            return text;

        return text.substring (0, start) + text.substring (end + 2);
    }

    std::unique_ptr<juce::XmlElement> parseUtf8Xml (const char* text, size_t numBytes)
    {
        // Bytes that are not UTF-8 are not a record; the framework's text conversion would also
        // stop at them with an assertion.
        if (numBytes == 0 || numBytes > (size_t) std::numeric_limits<int>::max()
            || ! juce::CharPointer_UTF8::isValidString (text, (int) numBytes))
            return {};

        const auto xmlText = withoutForeignEncodingDeclaration (juce::String::fromUTF8 (text, (int) numBytes));
        return hasOnlyValidXmlNames (xmlText) ? juce::parseXML (xmlText) : nullptr;
    }
}

std::unique_ptr<juce::XmlElement> parseSaveData (const void* data, size_t numBytes)
{
    if (data == nullptr || numBytes == 0)
        return {};

    const auto* text = static_cast<const char*> (data);

    if (numBytes > 8 && juce::ByteOrder::littleEndianInt (text) == binaryXmlMagic)
    {
        const auto count = (juce::int32) juce::ByteOrder::littleEndianInt (text + 4);

        if (count > 0)
            if (auto xml = parseUtf8Xml (text + 8, juce::jmin (numBytes - 8, (size_t) count)))
                return xml;
    }

    return parseUtf8Xml (text, numBytes);
}

juce::StringArray splitAcceptedTags (const juce::String& acceptedTags)
{
    juce::StringArray pieces;
    pieces.addTokens (acceptedTags, ",", {});

    // addTokens drops an empty text altogether; it still stands for one (empty) piece.
    if (pieces.isEmpty())
        pieces.add ({});

    return pieces;
}

bool isAcceptedSaveData (const juce::String& acceptedTags, const juce::MemoryBlock& bytes)
{
    const auto xml = parseSaveData (bytes.getData(), bytes.getSize());
    return xml != nullptr && splitAcceptedTags (acceptedTags).contains (xml->getTagName(), false);
}

bool isAcceptedSaveData (const juce::String& acceptedTags, const juce::File& file)
{
    return readAcceptedSaveData (acceptedTags, file).has_value();
}

std::optional<juce::MemoryBlock> readAcceptedSaveData (const juce::String& acceptedTags, const juce::File& file)
{
    juce::MemoryBlock bytes;

    if (! file.existsAsFile() || ! file.loadFileAsData (bytes))
        return std::nullopt;

    if (! isAcceptedSaveData (acceptedTags, bytes))
        return std::nullopt;

    return bytes;
}

juce::String makePresetExtension (const juce::String& productName)
{
    return productName.trim().removeCharacters (" \t\r\n").toLowerCase() + "patch";
}

juce::String presetNameOf (const juce::File& file)
{
    return file.getFileNameWithoutExtension();
}

bool writeFileAtomically (const juce::File& target, const juce::MemoryBlock& bytes)
{
    if (bytes.isEmpty() || target.getFileName().isEmpty() || target.isDirectory())
        return false;

    if (! target.getParentDirectory().createDirectory())
        return false;

    const juce::TemporaryFile temporary (target, juce::TemporaryFile::useHiddenFile);

    {
        juce::FileOutputStream out (temporary.getFile());

        if (! out.openedOk() || ! out.write (bytes.getData(), bytes.getSize()))
            return false;

        out.flush();

        if (out.getStatus().failed())
            return false;
    }

    // What reached the disk must be the whole content before it may replace anything.
    juce::MemoryBlock written;
    if (temporary.getFile().getSize() != (juce::int64) bytes.getSize()
        || ! temporary.getFile().loadFileAsData (written) || written != bytes)
        return false;

    if (! temporary.overwriteTargetFileWithTemporary())
        return false;

    juce::MemoryBlock result;
    return target.loadFileAsData (result) && result == bytes;
}
} // namespace vdn
