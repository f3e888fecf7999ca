#include "SaveData.h"

#include <cstring>
#include <filesystem>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vdn
{
namespace
{
    constexpr juce::uint32 binaryXmlMagic = 0x21324356; // "VC2!" read little-endian

    using TextPointer = juce::String::CharPointerType;

    /** The characters of names as the framework's XML reader takes them. */
    bool isXmlTokenCharacter (juce::juce_wchar c)
    {
        if (c < 160)
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
                || c == '_' || c == '-' || c == ':' || c == '.';

        return juce::CharacterFunctions::isLetterOrDigit (c);
    }

    TextPointer endOfToken (TextPointer p)
    {
        while (isXmlTokenCharacter (*p))
            ++p;
        return p;
    }

    bool startsWith (TextPointer p, const char* text)
    {
        return juce::CharacterFunctions::compareUpTo (p, juce::CharPointer_ASCII (text), (int) std::strlen (text)) == 0;
    }

    /** Moves past the end marker; false when there is none. */
    bool skipPast (TextPointer& p, const char* endMarker)
    {
        const auto at = p.indexOf (juce::CharPointer_ASCII (endMarker));
        if (at < 0)
            return false;

        p += at + (int) std::strlen (endMarker);
        return true;
    }

    /** Measures XML text the way the framework's reader walks it, without recursion. Anything the
        reader could take in another way than measured here is refused rather than followed. */
    class ShapeScan
    {
    public:
        ShapeScan (const juce::String& text, const SaveDataLimits& l) : p (text.getCharPointer()), limits (l) {}

        bool run()
        {
            if (! skipSpace() || *p != '<' || p[1] == '!')
                return false; // no root element, or a document type declaration

            for (;;)
            {
                bool hasContent = false;
                if (! readStartTag (hasContent))
                    return false;

                if (hasContent)
                    openElements.push_back (0);
                else if (openElements.empty())
                    return true; // the root closed itself; the reader reads no further

                // The content of the innermost open element, up to its next child element.
                for (;;)
                {
                    const auto beforeSpace = p;

                    if (! skipSpace() || p.isEmpty())
                        return false;

                    if (*p == '<')
                    {
                        if (p[1] == '/')
                        {
                            if (! skipPast (p, ">"))
                                return false;

                            openElements.pop_back();
                            if (openElements.empty())
                                return true;

                            continue;
                        }

                        if (p[1] == '!' && startsWith (p + 2, "[CDATA["))
                        {
                            p += 9;
                            if (! skipPast (p, "]]>"))
                                return false;
                            continue;
                        }

                        break; // a child element
                    }

                    // Text: the reader goes back to before the space. Text that makes no progress
                    // (a processing instruction before it) would have the reader loop forever.
                    p = beforeSpace;
                    if (! readText() || p == beforeSpace)
                        return false;
                }
            }
        }

    private:
        TextPointer p;
        const SaveDataLimits& limits;
        /** For each open element, outermost first: its child elements so far. */
        std::vector<int> openElements;
        int elements = 0, attributes = 0, entityReferences = 0;

        /** White space, comments and processing instructions, as the reader skips them between
            tokens; false when a comment or instruction is never closed. */
        bool skipSpace()
        {
            for (;;)
            {
                p.incrementToEndOfWhitespace();

                if (*p == '<' && p[1] == '!' && p[2] == '-' && p[3] == '-')
                {
                    p += 4;
                    if (! skipPast (p, "-->"))
                        return false;
                }
                else if (*p == '<' && p[1] == '?')
                {
                    p += 2;
                    if (! skipPast (p, "?>"))
                        return false;
                }
                else
                {
                    return true;
                }
            }
        }

        /** One character reference (p at its "&"): the five named ones in any letter case, or a
            numeric one for a valid character, each ending in ";". The reader expands others from
            a document type or reads past their end in ways that this scan does not follow. */
        bool readEntityReference()
        {
            if (++entityReferences > limits.maximumEntityReferences)
                return false;

            ++p;

            for (const auto* name : { "amp;", "quot;", "apos;", "lt;", "gt;" })
            {
                const auto length = (int) std::strlen (name);
                if (p.compareIgnoreCaseUpTo (juce::CharPointer_ASCII (name), length) == 0)
                {
                    p += length;
                    return true;
                }
            }

            if (*p != '#')
                return false;

            ++p;
            const bool hex = *p == 'x' || *p == 'X';
            if (hex)
                ++p;

            juce::int64 code = 0;
            int digits = 0;

            for (; *p != ';'; ++p)
            {
                const auto digit = hex ? juce::CharacterFunctions::getHexDigitValue (*p)
                                       : (*p >= '0' && *p <= '9' ? (int) (*p - '0') : -1);

                if (digit < 0 || ++digits > (hex ? 8 : 12))
                    return false;

                code = code * (hex ? 16 : 10) + digit;
            }

            ++p;
            return digits > 0 && code > 0 && code <= 0x10ffff && (code < 0xd800 || code > 0xdfff);
        }

        bool readName()
        {
            const auto end = endOfToken (p);
            if (end == p || ! juce::XmlElement::isValidXmlName (juce::String (p, end)))
                return false;

            p = end;
            return true;
        }

        bool readQuotedValue()
        {
            const auto quote = p.getAndAdvance();
            const auto start = p;

            while (*p != quote)
            {
                if (p.isEmpty())
                    return false;

                if (*p == '&')
                {
                    if (! readEntityReference())
                        return false;
                }
                else
                {
                    ++p;
                }
            }

            const auto numBytes = (size_t) (p.getAddress() - start.getAddress());
            ++p;
            return numBytes <= (size_t) limits.maximumValueBytes;
        }

        /** A start tag (p at its "<") with its attributes; hasContent is false for "<a/>". */
        bool readStartTag (bool& hasContent)
        {
            ++p;
            if (endOfToken (p) == p && ! skipSpace())
                return false;

            if (! readName())
                return false;

            if (++elements > limits.maximumElements || (int) openElements.size() >= limits.maximumDepth)
                return false;

            if (! openElements.empty() && ++openElements.back() > limits.maximumChildrenPerElement)
                return false;

            for (int ownAttributes = 0;; )
            {
                if (! skipSpace())
                    return false;

                if (*p == '/' && p[1] == '>')
                {
                    p += 2;
                    hasContent = false;
                    return true;
                }

                if (*p == '>')
                {
                    ++p;
                    hasContent = true;
                    return true;
                }

                if (! readName() || ! skipSpace() || *p != '=')
                    return false;

                ++p;
                if (! skipSpace() || (*p != '"' && *p != '\'') || ! readQuotedValue())
                    return false;

                if (++ownAttributes > limits.maximumAttributesPerElement || ++attributes > limits.maximumAttributes)
                    return false;
            }
        }

        /** Character data up to the next tag; comments inside it are skipped as the reader does. */
        bool readText()
        {
            for (;;)
            {
                if (p.isEmpty())
                    return false;

                if (*p == '<')
                {
                    if (! (p[1] == '!' && p[2] == '-' && p[3] == '-'))
                        return true;

                    p += 4;
                    if (! skipPast (p, "-->"))
                        return false;
                }
                else if (*p == '&')
                {
                    if (! readEntityReference())
                        return false;
                }
                else
                {
                    ++p;
                }
            }
        }
    };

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
        return hasAcceptableShape (xmlText) ? juce::parseXML (xmlText) : nullptr;
    }
}

bool hasAcceptableShape (const juce::String& xmlText, const SaveDataLimits& limits)
{
    return (size_t) xmlText.getNumBytesAsUTF8() <= limits.maximumBytes && ShapeScan (xmlText, limits).run();
}

std::unique_ptr<juce::XmlElement> parseSaveData (const void* data, size_t numBytes)
{
    if (data == nullptr || numBytes == 0 || numBytes > saveDataLimits.maximumBytes)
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

namespace
{
    bool isReadableSaveDataFile (const struct stat& info)
    {
        return S_ISREG (info.st_mode) && info.st_size >= 0 && (juce::uint64) info.st_size <= saveDataLimits.maximumBytes;
    }
}

bool isReadableSaveDataFile (const juce::File& file)
{
    struct stat info;
    const auto path = file.getFullPathName();
    return path.isNotEmpty() && ::stat (path.toRawUTF8(), &info) == 0 && isReadableSaveDataFile (info);
}

std::optional<juce::MemoryBlock> readSaveDataFile (const juce::File& file)
{
    // Checked before opening (opening some devices has effects of its own) and again on what was
    // opened, in case the path changed in between. O_NONBLOCK keeps the open from waiting for a
    // pipe's writer.
    if (! isReadableSaveDataFile (file))
        return std::nullopt;

    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;

    const juce::ScopeGuard closeFile { [fd] { ::close (fd); } };

    struct stat info;
    if (::fstat (fd, &info) != 0 || ! isReadableSaveDataFile (info))
        return std::nullopt;

    // One byte more than allowed is asked for, so that a file that grew is noticed.
    juce::MemoryBlock bytes ((size_t) info.st_size + 1);
    size_t numRead = 0;

    while (numRead < bytes.getSize())
    {
        const auto n = ::read (fd, static_cast<char*> (bytes.getData()) + numRead, bytes.getSize() - numRead);

        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            break;

        numRead += (size_t) n;
    }

    if (numRead > saveDataLimits.maximumBytes)
        return std::nullopt;

    bytes.setSize (numRead);
    return bytes;
}

std::optional<juce::MemoryBlock> readAcceptedSaveData (const juce::String& acceptedTags, const juce::File& file)
{
    auto bytes = readSaveDataFile (file);

    if (! bytes.has_value() || ! isAcceptedSaveData (acceptedTags, *bytes))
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

namespace
{
    /** The path that a chain of symbolic links finally names (which need not exist yet), or
        nothing when the chain loops or cannot be read. */
    std::optional<juce::File> followLinks (const juce::File& file)
    {
        namespace fs = std::filesystem;
        fs::path path (file.getFullPathName().toStdString());

        for (int hops = 0; hops < 40; ++hops)
        {
            std::error_code error;
            if (! fs::is_symlink (fs::symlink_status (path, error)))
                return error && error != std::errc::no_such_file_or_directory ? std::nullopt
                                                                               : std::optional<juce::File> (juce::File (path.string()));

            const auto linked = fs::read_symlink (path, error);
            if (error)
                return std::nullopt;

            path = linked.is_absolute() ? linked : path.parent_path() / linked;
        }

        return std::nullopt;
    }
}

bool writeFileAtomically (const juce::File& chosenTarget, const juce::MemoryBlock& bytes)
{
    if (bytes.isEmpty() || chosenTarget.getFileName().isEmpty())
        return false;

    // Written where a link points, so the link stays a link; a pipe, a device or a folder is
    // never replaced.
    const auto resolved = followLinks (chosenTarget);
    if (! resolved.has_value())
        return false;

    const auto& target = *resolved;
    struct stat info;
    if (target.getFileName().isEmpty()
        || (::stat (target.getFullPathName().toRawUTF8(), &info) == 0 && ! S_ISREG (info.st_mode)))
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
