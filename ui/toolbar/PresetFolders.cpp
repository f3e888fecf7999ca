/*
 * Turns a semicolon-separated list of preset folders into a scan of matching preset files and a
 * popup menu of them. scanPresetFolders first collects the files directly inside each listed
 * folder, then walks each listed folder's sub-folders recursively down to
 * maximumPresetFolderDepth, skipping any folder that resolves to one already on the current path
 * so that looping links end. buildPresetMenu turns the scan into nested sub-menus, one per folder,
 * followed by the top-level presets, numbering items from 1 in the order they are added.
 */
#include "PresetFolders.h"
#include <core/SaveData.h>

#include <filesystem>
#include <set>

namespace vdn
{
namespace
{
    /** The folder with every link resolved, so that one folder reached by two paths compares
        equal; the path itself when it cannot be resolved. */
    std::string resolvedPath (const juce::File& folder)
    {
        std::error_code error;
        // The error_code overload reports failure instead of throwing, for example for a folder
        // that does not exist.
        const auto resolved = std::filesystem::canonical (folder.getFullPathName().toStdString(), error);
        return error ? folder.getFullPathName().toStdString() : resolved.string();
    }

    /** The folders inside a folder, and the files that could be read as presets: pipes, devices,
        dangling links and oversized files are never offered. */
    juce::Array<juce::File> listEntries (const juce::File& folder)
    {
        auto entries = folder.findChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles,
                                              false, "*");
        entries.removeIf ([] (const juce::File& entry) { return ! entry.isDirectory() && ! isReadableSaveDataFile (entry); });
        return entries;
    }

    bool matches (const juce::File& entry, const juce::String& pattern)
    {
        return entry.getFileName().matchesWildcard (pattern, ! juce::File::areFileNamesCaseSensitive());
    }

    bool matchesAny (const juce::File& entry, const juce::StringArray& patterns)
    {
        for (const auto& p : patterns)
            if (matches (entry, p))
                return true;

        return false;
    }

    struct Walker
    {
        juce::StringArray patterns;
        PresetScan& scan;
        std::set<std::string> ancestors;

        /** Fills the entry for a sub-folder at the given depth (1 for the immediate sub-folders
            of a listed folder). */
        void fill (PresetFolderEntry& entry, int depth)
        {
            for (const auto& child : listEntries (entry.folder))
            {
                const bool isFolder = child.isDirectory();

                // A matching sub-folder is recorded in allFiles but not offered as a preset; it is
                // walked below whether it matched or not.
                if (matchesAny (child, patterns))
                {
                    scan.allFiles.add (child);
                    if (! isFolder)
                        entry.presets.add (child);
                }

                // Depth starts at 1 for the immediate sub-folders, so with a maximum of 2 the walk
                // reaches sub-sub-folders but never lists their children.
                if (isFolder && depth < maximumPresetFolderDepth)
                    if (auto sub = enter (child, depth + 1))
                        entry.subFolders.push_back (std::move (*sub));
            }
        }

        /** The entry of a folder, or nothing when the folder is one of its own ancestors. */
        std::optional<PresetFolderEntry> enter (const juce::File& folder, int depth)
        {
            const auto key = resolvedPath (folder);
            // insert fails for a path already on the current chain, as when a link points back to
            // an ancestor; erasing the key after the fill lets the same folder appear again under
            // a different branch.
            if (! ancestors.insert (key).second)
                return std::nullopt;

            PresetFolderEntry entry { folder, {}, {} };
            fill (entry, depth);
            ancestors.erase (key);
            return entry;
        }
    };

    void addPresetItems (juce::PopupMenu& menu, const juce::Array<juce::File>& presets, int& nextId,
                         const std::function<void (const juce::File&)>& onChoose)
    {
        for (const auto& file : presets)
        {
            juce::PopupMenu::Item item (presetNameOf (file));
            item.itemID = nextId++;
            // The callback is copied into each item; an empty one makes the item do nothing.
            item.action = [onChoose, file] { if (onChoose) onChoose (file); };
            menu.addItem (std::move (item));
        }
    }

    void addSubMenus (juce::PopupMenu& menu, const std::vector<PresetFolderEntry>& folders, int& nextId,
                      const std::function<void (const juce::File&)>& onChoose)
    {
        for (const auto& folder : folders)
        {
            juce::PopupMenu sub;
            // Nested folders come before the folder's own presets, and every folder entry gets a
            // sub-menu, even one holding no presets.
            addSubMenus (sub, folder.subFolders, nextId, onChoose);
            addPresetItems (sub, folder.presets, nextId, onChoose);
            menu.addSubMenu (folder.folder.getFileName(), sub);
        }
    }
}

juce::Array<juce::File> parsePresetFolders (const juce::String& folderList)
{
    juce::StringArray pieces;
    // Quotes keep a semicolon inside a path: "/a;b";/c gives /a;b and /c after unquoting. Relative
    // paths are dropped below.
    pieces.addTokens (folderList, ";", "\"");
    pieces.trim();
    pieces.removeEmptyStrings();

    juce::Array<juce::File> folders;

    for (const auto& piece : pieces)
    {
        const auto path = piece.unquoted();

        if (juce::File::isAbsolutePath (path))
            folders.add (juce::File (path));
    }

    return folders;
}

juce::String makePresetFolderList (const juce::File& folder)
{
    const auto path = folder.getFullPathName();
    // Quoting only when needed keeps the result readable by parsePresetFolders, which splits on
    // unquoted semicolons.
    return path.containsChar (';') ? path.quoted() : path;
}

juce::String makeDefaultPresetFolderList (const juce::String& productName)
{
    const auto fromEnvironment = juce::SystemStats::getEnvironmentVariable ("XDG_DOCUMENTS_DIR", {});
    const auto documents = juce::File::isAbsolutePath (fromEnvironment)
                               ? juce::File (fromEnvironment)
                               : juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);

    const auto folder = documents.getChildFile ("Valdrin").getChildFile (productName);
    return makePresetFolderList (folder) + juce::File::getSeparatorString();
}

juce::String makePresetFilePattern (const juce::String& presetExtension)
{
    return "*xml,*" + presetExtension;
}

PresetScan scanPresetFolders (const juce::Array<juce::File>& folders, const juce::String& pattern)
{
    PresetScan scan;

    juce::StringArray patterns;
    patterns.addTokens (pattern, ",;", "\"");
    patterns.trim();
    patterns.removeEmptyStrings();

    Walker walker { patterns, scan, {} };

    // Top-level presets are the matching files directly inside each listed folder; folders there
    // are skipped in this pass.
    for (const auto& folder : folders)
        for (const auto& child : listEntries (folder))
            if (! child.isDirectory() && matchesAny (child, patterns))
                scan.topLevelPresets.add (child);

    // allFiles starts with the top-level presets, and the walker appends each matching entry found
    // below them.
    scan.allFiles = scan.topLevelPresets;

    for (const auto& folder : folders)
    {
        // The listed folder counts as an ancestor, so a link inside it that points back to it is
        // not walked; the set is cleared before the next listed folder.
        walker.ancestors.insert (resolvedPath (folder));

        for (const auto& child : listEntries (folder))
            if (child.isDirectory())
                if (auto entry = walker.enter (child, 1))
                    scan.subFolders.push_back (std::move (*entry));

        walker.ancestors.clear();
    }

    return scan;
}

juce::PopupMenu buildPresetMenu (const PresetScan& scan, std::function<void (const juce::File&)> onChoose)
{
    juce::PopupMenu menu;
    int nextId = 1;

    // With no match anywhere, the menu holds a single disabled item, so it is never empty.
    if (scan.allFiles.isEmpty())
    {
        menu.addItem (nextId, "No Presets Found", false, false);
        return menu;
    }

    addSubMenus (menu, scan.subFolders, nextId, onChoose);
    addPresetItems (menu, scan.topLevelPresets, nextId, onChoose);
    return menu;
}
} // namespace vdn
