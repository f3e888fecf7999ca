#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace vdn
{
/** The folders of a preset folder list: text naming folders separated by ";", where a folder
    enclosed in double quotes may itself contain ";". Pieces are trimmed, empty ones dropped and
    one pair of enclosing quotes removed, as the framework's search path reads them. Pieces that
    are not absolute paths are skipped. */
juce::Array<juce::File> parsePresetFolders (const juce::String& folderList);

/** The folder list naming exactly one folder (quoted when its path contains ";"). */
juce::String makePresetFolderList (const juce::File& folder);

/** The default preset folder list: the user's documents folder ($XDG_DOCUMENTS_DIR when it is
    an absolute path, else the framework's documents folder, normally ~/Documents), then
    "Valdrin", the product name, and a trailing separator. */
juce::String makeDefaultPresetFolderList (const juce::String& productName);

/** The wildcard patterns of preset files: names ending in "xml" (legacy presets) and names
    ending in the preset extension. No dot is required before either. */
juce::String makePresetFilePattern (const juce::String& presetExtension);

/** The deepest sub-folder level that a scan descends to below a listed folder. */
constexpr int maximumPresetFolderDepth = 8;

/** One sub-folder of the preset menu: its own sub-folders, then the presets directly inside it. */
struct PresetFolderEntry
{
    juce::File folder;
    std::vector<PresetFolderEntry> subFolders;
    juce::Array<juce::File> presets;
};

/** What a scan of the preset folders found. Entries keep the order in which the file system
    lists them; hidden entries and files that could not be read as presets (anything but a regular
    file after following links, or one larger than saveDataLimits allows) are skipped, a folder is never entered again below itself (so
    linked folders cannot loop) and nothing deeper than maximumPresetFolderDepth is entered. */
struct PresetScan
{
    /** The immediate sub-folders of the listed folders, listed folder by listed folder. */
    std::vector<PresetFolderEntry> subFolders;
    /** The preset files directly inside the listed folders, listed folder by listed folder. */
    juce::Array<juce::File> topLevelPresets;
    /** Every matching entry: first the top-level presets, then everything matching below the
        sub-folders (folders whose names match included), depth first. */
    juce::Array<juce::File> allFiles;
};

/** Scans the folders for entries matching the pattern (see makePresetFilePattern). No file is
    opened. */
PresetScan scanPresetFolders (const juce::Array<juce::File>& folders, const juce::String& pattern);

/** The preset menu of a scan: one sub-menu per sub-folder (titled with its name; its own
    sub-folders first, then its presets, and present even when empty), then one item per
    top-level preset, each titled with the preset's name and calling onChoose with its file.
    Every item has its own ID, counting from 1. With nothing found, the menu holds the one
    disabled item "No Presets Found". */
juce::PopupMenu buildPresetMenu (const PresetScan& scan, std::function<void (const juce::File&)> onChoose);
} // namespace vdn
