/*
 * Tests for the preset folder setting, the scan of those folders and the preset menu built from
 * that scan. parsePresetFolders turns a separated list into absolute folders. scanPresetFolders
 * walks each folder into top-level presets, a list of all files and a tree of sub-folders.
 * buildPresetMenu turns that scan into a popup menu whose leaf items load presets. The shared
 * toolbar fixtures supply scratch folders, a processor and a record of the menus opened, so the
 * last test can follow a menu from opening to loading.
 */
#include "ToolbarTestSupport.h"

#include <ui/toolbar/PresetFolders.h>
#include <core/SaveData.h>

#include <filesystem>

using namespace toolbar_testing;

namespace
{
    // The pattern passed to every scan here; the scan test shows it matches names ending in the
    // preset extension or in xml, case-sensitively, with no dot required.
    const juce::String pattern = vdn::makePresetFilePattern ("tessalinepatch");

    // Collects file names in the array's order, so tests can compare both order and content as
    // plain strings.
    std::vector<std::string> namesOf (const juce::Array<juce::File>& files)
    {
        std::vector<std::string> names;
        for (const auto& f : files)
            names.push_back (f.getFileName().toStdString());
        return names;
    }
}

TEST (PresetFolders, FolderListIsReadAsASearchPathOfAbsoluteFolders)
{
    struct Case { const char* list; std::vector<std::string> folders; };
    // The cases cover several rules: blanks and empty pieces are dropped, a trailing separator is
    // removed, quotes keep a ";" inside one folder, and relative entries are left out, so
    // "relative/folder;/abs;./here" gives only "/abs".
    const Case cases[] {
        { "/a/one;/b/two", { "/a/one", "/b/two" } },
        { "  /a/one ;; /b/two/ ;", { "/a/one", "/b/two" } },
        { "\"/a/x;y\";/b", { "/a/x;y", "/b" } },
        { "'/quoted/single'", { "/quoted/single" } },
        { "relative/folder;/abs;./here", { "/abs" } },
        { "", {} },
    };

    for (const auto& c : cases)
    {
        std::vector<std::string> folders;
        for (const auto& f : vdn::parsePresetFolders (c.list))
            folders.push_back (f.getFullPathName().toStdString());

        // Streaming the raw list into the failure message names the case that failed.
        EXPECT_EQ (folders, c.folders) << c.list;
    }

    // A chosen folder whose path holds ";" is stored quoted and reads back as one folder.
    const juce::File odd ("/tmp/a;b");
    EXPECT_EQ (vdn::parsePresetFolders (vdn::makePresetFolderList (odd)), juce::Array<juce::File> { odd });
}

TEST (PresetFolders, EmptyFolderSettingStoresTheDocumentsDefaultWithATrailingSeparator)
{
    TessaAudioProcessor processor;
    // An empty stored value makes the toolbar constructor fall back to a default folder under the
    // documents folder.
    vdn::writeUserSetting (processor.appProperties, vdn::presetFoldersKey, "");

    TessaToolbar toolbar (processor.parameters, processor.appProperties, "Tessaline");

    const auto documents = juce::SystemStats::getEnvironmentVariable ("XDG_DOCUMENTS_DIR", {});
    // The expected path comes from XDG_DOCUMENTS_DIR, so the test needs that variable set in its
    // environment.
    ASSERT_TRUE (documents.isNotEmpty());
    const auto expected = juce::File (documents).getChildFile ("Valdrin/Tessaline").getFullPathName() + "/";

    EXPECT_EQ (toolbar.presetFolders, expected);
    // A fresh PropertiesFile built from the same storage parameters reads what was saved to disk,
    // not the copy held in memory.
    juce::PropertiesFile onDisk (processor.appProperties.getStorageParameters());
    EXPECT_EQ (onDisk.getValue ("DefPresetFP"), expected);
}

TEST (PresetFolders, ScanListsTopLevelPresetsFirstThenEverythingBelowSubFolders)
{
    ScratchFolder a, b;
    a.file ("A1.tessalinepatch");
    b.file ("B1.xml");
    a.file ("Sub/S1.tessalinepatch");
    a.file ("Sub/Deeper/D1.tessalinepatch");
    b.subFolder ("Empty");
    a.file ("notes.txt");
    a.file ("Upper.XML");          // names are case-sensitive here
    a.file ("endsinxml");          // matches: no dot is needed
    a.file (".Hidden.tessalinepatch");
    a.file (".hiddenfolder/H.tessalinepatch");

    const auto scan = vdn::scanPresetFolders ({ a.folder, b.folder }, pattern);

    // There are three top-level matches: A1 and endsinxml from a, then B1.xml from b. notes.txt,
    // Upper.XML and both hidden entries are left out.
    EXPECT_EQ (namesOf (scan.topLevelPresets).size(), 3u);
    EXPECT_EQ (namesOf (scan.topLevelPresets).back(), "B1.xml"); // folder by folder, in list order
    EXPECT_TRUE (scan.topLevelPresets.contains (a.folder.getChildFile ("A1.tessalinepatch")));
    EXPECT_TRUE (scan.topLevelPresets.contains (a.folder.getChildFile ("endsinxml")));

    // All files: the top-level ones, then those below sub-folders, depth first.
    const auto all = namesOf (scan.allFiles);
    // There are five files in all: the three top-level ones, followed by S1 from Sub and D1 from
    // Sub/Deeper.
    ASSERT_EQ (all.size(), 5u);
    EXPECT_EQ ((std::vector<std::string> (all.begin() + 3, all.end())),
               (std::vector<std::string> { "S1.tessalinepatch", "D1.tessalinepatch" }));

    // The menu: sub-folders first (their own sub-folders before their presets; empty ones too),
    // then the top-level presets by their names. An empty sub-menu shows greyed, as the framework
    // draws one.
    const auto menu = vdn::buildPresetMenu (scan, {});
    const auto lines = describeMenu (menu);
    // There are eight lines: the five sub-folder lines shown next, then the three top-level
    // presets without their extension, ending with B1.
    ASSERT_EQ (lines.size(), 8u);
    EXPECT_EQ ((std::vector<std::string> (lines.begin(), lines.begin() + 5)),
               (std::vector<std::string> { "Sub/", "  Deeper/", "    D1", "  S1", "Empty/ (off)" }));
    EXPECT_EQ (lines.back(), "B1");

    // Every item has an ID of its own, none of them 0 (the menu would refuse to trigger it).
    std::set<int> ids;
    // The true argument makes the iterator descend into sub-menus; entries that hold a sub-menu
    // are skipped because only leaf items load presets.
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        if (it.getItem().subMenu == nullptr)
        {
            EXPECT_NE (it.getItem().itemID, 0) << it.getItem().text;
            ids.insert (it.getItem().itemID);
            EXPECT_TRUE (it.getItem().isEnabled);
            EXPECT_FALSE (it.getItem().isTicked);
        }
    // Five distinct IDs for five preset files means no two items share an ID.
    EXPECT_EQ (ids.size(), 5u);
}

TEST (PresetFolders, ScanListsOnlyRegularFilesOfAPresetsSize)
{
    ToolbarOnProcessor fixture;
    const auto& a = fixture.presets;
    a.file ("Sub/Kept.tessalinepatch");
    makeLink (a.folder.getChildFile ("Linked.tessalinepatch"), "Sub/Kept.tessalinepatch");
    makePipe (a.folder.getChildFile ("pipe.tessalinepatch"));
    makePipe (a.folder.getChildFile ("Sub/pipe.xml"));
    makeLink (a.folder.getChildFile ("zero.tessalinepatch"), "/dev/zero");
    makeLink (a.folder.getChildFile ("Sub/dangling.tessalinepatch"), "nowhere");
    // This file is one byte over saveDataLimits.maximumBytes, so its size alone excludes it.
    makeOversizedPreset (fixture, a.folder.getChildFile ("big.tessalinepatch"), vdn::saveDataLimits.maximumBytes + 1);

    const auto scan = vdn::scanPresetFolders ({ a.folder }, pattern);
    // Only the link to a regular file and the regular file itself are listed. The pipes, the link
    // to /dev/zero, the dangling link and the oversized file are all dropped.
    EXPECT_EQ (namesOf (scan.allFiles), (std::vector<std::string> { "Linked.tessalinepatch", "Kept.tessalinepatch" }));
    EXPECT_EQ (describeMenu (vdn::buildPresetMenu (scan, {})), (std::vector<std::string> { "Sub/", "  Kept", "Linked" }));
}

TEST (PresetFolders, NothingFoundGivesOneDisabledItem)
{
    ScratchFolder a;
    a.subFolder ("Empty");
    a.file ("readme.txt");

    // Three inputs must give the same placeholder: a folder with no matching file, no folders at
    // all, and a folder that does not exist.
    for (const auto& folders : { juce::Array<juce::File> { a.folder }, juce::Array<juce::File> {},
                                 juce::Array<juce::File> { a.folder.getChildFile ("missing") } })
    {
        const auto menu = vdn::buildPresetMenu (vdn::scanPresetFolders (folders, pattern), {});
        EXPECT_EQ (describeMenu (menu), std::vector<std::string> { "No Presets Found (off)" });

        juce::PopupMenu::MenuItemIterator it (menu);
        ASSERT_TRUE (it.next());
        // Even the disabled placeholder needs a non-zero ID.
        EXPECT_NE (it.getItem().itemID, 0);
    }

    // A match deep below a sub-folder is enough for a real menu.
    a.file ("Empty/x/y/P.tessalinepatch");
    // Empty now heads the menu, because one preset three levels below it is enough to count.
    EXPECT_EQ (describeMenu (vdn::buildPresetMenu (vdn::scanPresetFolders ({ a.folder }, pattern), {})).front(), "Empty/");
}

TEST (PresetFolders, LinkedFoldersNeverLoopAndDepthIsCapped)
{
    ScratchFolder a;
    a.file ("Sub/P.tessalinepatch");
    namespace fs = std::filesystem;
    const auto sub = fs::path (a.folder.getChildFile ("Sub").getFullPathName().toStdString());
    fs::create_directory_symlink (sub, sub / "loop");                                        // to itself
    fs::create_directory_symlink (fs::path (a.folder.getFullPathName().toStdString()), sub / "up"); // to the listed folder

    // A chain deeper than the cap.
    auto deep = a.folder.getChildFile ("Deep");
    // The chain runs three levels past the cap, so the scan must cut off its deepest levels.
    for (int level = 1; level <= vdn::maximumPresetFolderDepth + 3; ++level)
    {
        deep = deep.getChildFile ("L" + juce::String (level));
        deep.createDirectory();
        deep.getChildFile ("P" + juce::String (level) + ".tessalinepatch").replaceWithText ("x");
    }

    const auto scan = vdn::scanPresetFolders ({ a.folder }, pattern);

    int menuDepth = 0;
    for (const auto& line : describeMenu (vdn::buildPresetMenu (scan, {})))
        menuDepth = std::max (menuDepth, (int) (line.find_first_not_of (' ') / 2));

    // "Deep" is level 1, so its items sit one level below the deepest sub-menu.
    EXPECT_EQ (menuDepth, vdn::maximumPresetFolderDepth);
    // The count is Sub/P plus one preset for each chain level below the cap. If the cap were 4, P1
    // to P3 would be kept, and P3 would sit under Deep/L1/L2/L3 at menu depth 4.
    EXPECT_EQ (scan.allFiles.size(), 1 + (vdn::maximumPresetFolderDepth - 1));

    const auto subEntry = std::find_if (scan.subFolders.begin(), scan.subFolders.end(),
                                        [] (const auto& e) { return e.folder.getFileName() == "Sub"; });
    ASSERT_NE (subEntry, scan.subFolders.end());
    EXPECT_TRUE (subEntry->subFolders.empty()); // neither link is followed back into a folder being scanned
    EXPECT_EQ (subEntry->presets.size(), 1);
}

TEST (PresetFolders, PresetMenuOpensAtTheNameAndLoadsTheChosenItem)
{
    ToolbarOnProcessor fixture;
    fixture.writePreset (fixture.presets.folder.getChildFile ("Bright/Air.tessalinepatch"), 4.0f);

    fixture.toolbar->showPresetMenu();
    ASSERT_EQ (fixture.ui->menus.size(), 1u);
    // The menu is recorded as opened with the preset name label as its target.
    EXPECT_EQ (fixture.ui->menus[0].target, &fixture.toolbar->presetNameLabel);
    EXPECT_EQ (describeMenu (fixture.ui->menus[0].menu), (std::vector<std::string> { "Bright/", "  Air" }));

    const auto* item = findItem (fixture.ui->menus[0].menu, "Air");
    ASSERT_NE (item, nullptr);
    // Calling the item's action directly stands in for the user picking it. It must load the
    // preset, setting the gain it was written with and showing its name.
    item->action();

    EXPECT_NEAR (fixture.outputGain(), 4.0f, 0.01f);
    EXPECT_EQ (fixture.toolbar->presetNameLabel.getText(), juce::String ("Air"));
}
