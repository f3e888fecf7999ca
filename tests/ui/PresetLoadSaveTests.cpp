/*
 * Tests for reading, writing and converting preset files through the toolbar, run against a
 * processor fixture. Writing stores exactly the processor's state in the binary XML container.
 * Loading accepts only regular files within saveDataLimits whose bytes pass isAcceptedSaveData
 * against the registered app tag, and applies the state only after that check. Legacy .xml presets
 * are converted beside themselves after a question. Save either writes over the shown preset or
 * asks for a file, and writes through links to the file they name. The fixture's ui records
 * alerts, questions and file dialogs, so each test can answer them and check the outcome.
 */
#include "ToolbarTestSupport.h"

#include <core/SaveData.h>

using namespace toolbar_testing;

namespace
{
    // Every rejected load must show exactly these alert texts.
    const juce::String invalidTitle = "Invalid Save Data", invalidMessage = "Save data could not be read!";

    // Returns the raw UTF-8 bytes without a terminating zero, for cases that feed plain XML text
    // rather than the binary container.
    juce::MemoryBlock textBytes (const juce::String& text)
    {
        return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
    }
}

TEST (PresetFiles, PresetFileHoldsExactlyTheProcessorStateInTheBinaryXmlContainer)
{
    ToolbarOnProcessor fixture;
    fixture.setOutputGain (-3.0f);

    // The target is given without an extension; the preset is written as Mix.tessalinepatch beside
    // it.
    fixture.toolbar->writePreset (fixture.presets.folder.getChildFile ("Mix"));
    const auto file = fixture.presets.folder.getChildFile ("Mix.tessalinepatch");
    ASSERT_TRUE (file.existsAsFile());

    // The state written carries the preset's own name and location, and is the processor's state.
    EXPECT_EQ (fixture.presetName(), juce::String ("Mix"));
    EXPECT_EQ (fixture.presetLocation(), file.getFullPathName());
    const auto bytes = bytesOf (file);
    // Identical bytes show that the file is the processor's state after the name and location were
    // set, not a separately built record.
    EXPECT_EQ (bytes, fixture.state());

    // "VC2!", the text length, the XML text, a zero byte.
    const auto* data = static_cast<const char*> (bytes.getData());
    // The header is 8 bytes and the trailing zero is 1, so more than 9 bytes means at least one
    // byte of text.
    ASSERT_GT (bytes.getSize(), 9u);
    EXPECT_EQ (std::string (data, 4), "VC2!");
    const auto length = juce::ByteOrder::littleEndianInt (data + 4);
    // The size must match the header exactly: a stated length of 100 gives a file of 8 + 100 + 1 =
    // 109 bytes, with no other bytes anywhere.
    ASSERT_EQ (bytes.getSize(), 8u + length + 1u);
    EXPECT_EQ (data[8 + length], 0);
    const auto text = juce::String::fromUTF8 (data + 8, (int) length);
    EXPECT_TRUE (text.startsWith ("<?xml"));
    EXPECT_FALSE (text.containsChar ('\n'));

    const auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), juce::String ("TessaState"));
    // The name and location are stored as attributes of the ROOT_TREE child, inside the state
    // element.
    EXPECT_EQ (xml->getChildByName ("ROOT_TREE")->getStringAttribute ("CurrentPresetName"), juce::String ("Mix"));
    EXPECT_EQ (xml->getChildByName ("ROOT_TREE")->getStringAttribute ("CurrentPresetFileLocation"), file.getFullPathName());
}

TEST (PresetFiles, AcceptanceNeedsOneOfTheRegisteredTagsExactly)
{
    // Builds a container with the framework's copyXmlToBinary, the same layout a written preset
    // has.
    const auto container = [] (const juce::String& xml)
    {
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (xml), block);
        return block;
    };

    struct Case { const char* name; juce::String tags; juce::MemoryBlock bytes; bool accepted; };
    // The tag list is split on commas and each piece must equal the root element's name exactly.
    // Plain XML text passes as well as the container. An empty list, or the empty piece after a
    // trailing comma, matches nothing.
    const Case cases[] {
        { "container", "TessaState", container ("<TessaState/>"), true },
        { "plain text", "TessaState", textBytes ("<?xml version=\"1.0\"?><TessaState a=\"1\"/>"), true },
        { "second of several tags", "Other,TessaState", container ("<TessaState/>"), true },
        { "tags are case-sensitive", "tessastate", container ("<TessaState/>"), false },
        { "no registered tag", "", container ("<TessaState/>"), false },
        { "trailing empty piece matches no element", "Other,", container ("<TessaState/>"), false },
        { "another plug-in's state", "TessaState", container ("<Parameters/>"), false },
        { "not XML", "TessaState", textBytes ("hello"), false },
        { "empty", "TessaState", {}, false },
        { "bad UTF-8", "TessaState", juce::MemoryBlock ("\xff\xfe<TessaState/>", 15), false },
    };

    // Each failing case is reported with its name.
    for (const auto& c : cases)
        EXPECT_EQ (vdn::isAcceptedSaveData (c.tags, c.bytes), c.accepted) << c.name;

    // A container whose length field overstates the bytes present is read up to their end.
    auto truncated = container ("<TessaState/>");
    // Byte 4 is the lowest byte of the little-endian length field, so for a short record this
    // states a length of 100, more than the bytes that follow.
    static_cast<char*> (truncated.getData())[4] = 100;
    EXPECT_TRUE (vdn::isAcceptedSaveData ("TessaState", truncated));
}

TEST (PresetFiles, LoadingAppliesTheFileAndShowsItsOwnNameAndLocation)
{
    ToolbarOnProcessor fixture;
    // The fixture's writePreset returns the file it wrote; the state inside names that file and
    // its location.
    const auto original = fixture.writePreset (fixture.presets.folder.getChildFile ("Original.tessalinepatch"), 6.0f);

    // A copy under another name still carries "Original" and its location inside.
    const auto copy = fixture.presets.folder.getChildFile ("Copy.tessalinepatch");
    ASSERT_TRUE (original.copyFileTo (copy));
    original.deleteFile();

    // The record inside still names Original and the deleted path.
    fixture.toolbar->loadPreset (copy);

    EXPECT_TRUE (fixture.ui->alerts.empty());
    // statesLoaded counts the states applied to the processor; the copy is applied exactly once.
    EXPECT_EQ (fixture.statesLoaded, 1);
    EXPECT_NEAR (fixture.outputGain(), 6.0f, 0.01f);
    // The name and location come from the file actually opened, not from the record inside it, so
    // they replace the stale ones.
    EXPECT_EQ (fixture.presetName(), juce::String ("Copy"));
    EXPECT_EQ (fixture.presetLocation(), copy.getFullPathName());
    EXPECT_EQ (fixture.toolbar->presetNameLabel.getText(), juce::String ("Copy"));
    EXPECT_EQ (fixture.toolbar->currentPresetFile, copy.getFullPathName());
}

TEST (PresetFiles, FilesThatAreNotPresetsAreIgnoredOrRejected)
{
    ToolbarOnProcessor fixture;
    const auto& p = fixture.presets;

    struct Case { const char* name; juce::File file; bool rejected; };
    // The cases split into two groups. Files without the exact preset extension, missing paths,
    // folders and an empty path are skipped without an alert. Files with a preset extension whose
    // content fails the check raise the invalid-data alert.
    const Case cases[] {
        { "other extension", fixture.writePreset (p.folder.getChildFile ("a.txt"), 5.0f), false },
        { "upper-case legacy extension", fixture.writePreset (p.folder.getChildFile ("b.XML"), 5.0f), false },
        { "xml without a dot", fixture.writePreset (p.folder.getChildFile ("cxml"), 5.0f), false },
        { "missing", p.folder.getChildFile ("gone.tessalinepatch"), false },
        { "folder", p.subFolder ("dir.tessalinepatch"), false },
        { "empty path", juce::File(), false },
        { "garbage", p.file ("junk.tessalinepatch", "not a state"), true },
        { "another root tag", p.file ("other.tessalinepatch", "<Parameters/>"), true },
        { "legacy garbage", p.file ("old.xml", "<Unknown/>"), true },
    };

    // Setting a known name first lets every case check that the current preset stayed as it was.
    fixture.toolbar->setCurrentPreset ("Kept", {});

    for (const auto& c : cases)
    {
        // Alerts are cleared for each case, so the count reflects only this load.
        fixture.ui->alerts.clear();
        fixture.toolbar->loadPreset (c.file);

        if (c.rejected)
        {
            ASSERT_EQ (fixture.ui->alerts.size(), 1u) << c.name;
            EXPECT_EQ (fixture.ui->alerts[0].title, invalidTitle);
            EXPECT_EQ (fixture.ui->alerts[0].message, invalidMessage);
        }
        else
        {
            EXPECT_TRUE (fixture.ui->alerts.empty()) << c.name;
        }

        EXPECT_TRUE (fixture.ui->questions.empty()) << c.name; // rejected legacy files are never offered
        // This must stay zero through every round of the loop, so no case ever applied a state.
        EXPECT_EQ (fixture.statesLoaded, 0) << c.name;
        EXPECT_EQ (fixture.presetName(), juce::String ("Kept")) << c.name;
        EXPECT_TRUE (fixture.toolbar->currentPresetFile.isEmpty()) << c.name;
    }
}

TEST (PresetFiles, OnlyRegularFilesOfAPresetsSizeAreRead)
{
    ToolbarOnProcessor fixture;
    const auto& p = fixture.presets;
    const auto limit = vdn::saveDataLimits.maximumBytes;
    const auto good = fixture.writePreset (p.folder.getChildFile ("store/Good.tessalinepatch"), 5.0f);

    struct Case { const char* name; juce::File file; };
    // Each case must be refused before any content is applied: pipes, links to endless devices or
    // to a pipe, records over the size limit, and a record nested too deeply.
    const Case cases[] {
        { "named pipe", makePipe (p.folder.getChildFile ("pipe.tessalinepatch")) },
        { "named pipe with the legacy extension", makePipe (p.folder.getChildFile ("pipe.xml")) },
        { "link to an endless device", makeLink (p.folder.getChildFile ("zero.tessalinepatch"), "/dev/zero") },
        { "link to an endless random device", makeLink (p.folder.getChildFile ("random.tessalinepatch"), "/dev/urandom") },
        { "link to a pipe", makeLink (p.folder.getChildFile ("linked pipe.tessalinepatch"), "pipe.tessalinepatch") },
        { "a preset padded beyond the size limit", makeOversizedPreset (fixture, p.folder.getChildFile ("big.tessalinepatch"), limit + 1) },
        { "a record beyond the size limit in plain text",
          p.file ("text.tessalinepatch", "<TessaState>" + juce::String::repeatedString (" ", (int) limit) + "</TessaState>") },
        { "a record nested 10,000 deep", p.file ("deep.tessalinepatch", "<TessaState>" + juce::String::repeatedString ("<a>", 10000)
                                                                        + juce::String::repeatedString ("</a>", 10000) + "</TessaState>") },
    };

    // A known current preset lets each case confirm that a refused load changes nothing shown.
    fixture.toolbar->setCurrentPreset ("Kept", {});

    for (const auto& c : cases)
    {
        fixture.ui->alerts.clear();
        fixture.toolbar->loadPreset (c.file);

        ASSERT_EQ (fixture.ui->alerts.size(), 1u) << c.name;
        EXPECT_EQ (fixture.ui->alerts[0].title, invalidTitle) << c.name;
        EXPECT_TRUE (fixture.ui->questions.empty()) << c.name;
        EXPECT_EQ (fixture.statesLoaded, 0) << c.name;
        EXPECT_EQ (fixture.presetName(), juce::String ("Kept")) << c.name;
        EXPECT_TRUE (fixture.toolbar->currentPresetFile.isEmpty()) << c.name;
    }

    // A link to a regular preset file is read through; a preset of exactly the limit is read.
    const auto linked = makeLink (p.folder.getChildFile ("Linked.tessalinepatch"), "store/Good.tessalinepatch");
    // The link is read through, and the preset takes the link's name, Linked, not the target's
    // name.
    fixture.toolbar->loadPreset (linked);
    EXPECT_NEAR (fixture.outputGain(), 5.0f, 0.01f);
    EXPECT_EQ (fixture.presetName(), juce::String ("Linked"));

    // A preset of exactly maximumBytes is still within the limit. It loads, and together with the
    // linked preset statesLoaded reaches two.
    fixture.toolbar->loadPreset (makeOversizedPreset (fixture, p.folder.getChildFile ("Full.tessalinepatch"), limit));
    EXPECT_EQ (fixture.presetName(), juce::String ("Full"));
    EXPECT_EQ (fixture.statesLoaded, 2);
}

TEST (PresetFiles, WithoutARegisteredTagEveryPresetIsRejected)
{
    ToolbarOnProcessor fixture;
    const auto file = fixture.writePreset (fixture.presets.folder.getChildFile ("P.tessalinepatch"), 2.0f);

    // With the stored SaveDataAppTag removed there is no tag to match, so the check rejects even a
    // valid preset.
    fixture.processor.appProperties.getCommonSettings (true)->removeValue ("SaveDataAppTag");
    fixture.toolbar->loadPreset (file);
    // Registering again puts the setting back once the rejection has been recorded.
    fixture.processor.registerSaveDataAppTag();

    ASSERT_EQ (fixture.ui->alerts.size(), 1u);
    EXPECT_EQ (fixture.ui->alerts[0].title, invalidTitle);
    EXPECT_EQ (fixture.statesLoaded, 0);
}

TEST (PresetFiles, LegacyPresetIsConvertedBesideItAndDeletedOnlyAfterTheNewFileIsVerified)
{
    ToolbarOnProcessor fixture;
    // A preset written under the legacy .xml extension makes loadPreset ask before converting it.
    const auto legacy = fixture.writePreset (fixture.presets.folder.getChildFile ("Vocal.xml"), -2.0f);
    const auto legacyBytes = bytesOf (legacy);

    // Cancel: nothing happens.
    fixture.toolbar->loadPreset (legacy);
    ASSERT_EQ (fixture.ui->questions.size(), 1u);
    EXPECT_EQ (fixture.ui->questions[0].title, juce::String ("Old File Format"));
    EXPECT_EQ (fixture.ui->questions[0].confirm, juce::String ("Okay"));
    EXPECT_EQ (fixture.ui->questions[0].cancel, juce::String ("Cancel"));
    // Answer 0 is Cancel; answer 1, used later, confirms.
    fixture.ui->questions[0].answer (0);
    EXPECT_TRUE (legacy.existsAsFile());
    EXPECT_EQ (fixture.statesLoaded, 0);

    // An existing preset of the target name is never written over or appended to.
    const auto existing = fixture.presets.file ("Vocal.tessalinepatch", "keep me");

    fixture.toolbar->loadPreset (legacy);
    ASSERT_EQ (fixture.ui->questions.size(), 2u);
    // Confirming converts the file and loads the result.
    fixture.ui->questions[1].answer (1);

    EXPECT_EQ (existing.loadFileAsString(), juce::String ("keep me"));
    // The target name is taken, so the converted file gets the next name with a (2) suffix.
    const auto converted = fixture.presets.folder.getChildFile ("Vocal(2).tessalinepatch");
    ASSERT_TRUE (converted.existsAsFile());
    // The converted file holds the legacy bytes unchanged; only its name changes.
    EXPECT_EQ (bytesOf (converted), legacyBytes);
    EXPECT_FALSE (legacy.exists());
    EXPECT_NEAR (fixture.outputGain(), -2.0f, 0.01f);
    // The name and the current file both follow the converted file, not the legacy one.
    EXPECT_EQ (fixture.presetName(), juce::String ("Vocal(2)"));
    EXPECT_EQ (fixture.toolbar->currentPresetFile, converted.getFullPathName());
    EXPECT_TRUE (fixture.ui->alerts.empty());
}

TEST (PresetFiles, FailedConversionKeepsTheLegacyFile)
{
    ToolbarOnProcessor fixture;

    // A legacy name that fits the file system, but is too long once it takes the new extension.
    const auto stem = juce::String::repeatedString ("d", 245);
    const auto legacy = fixture.presets.folder.getChildFile (stem + ".xml");
    // The state is written straight to the legacy path with a FileOutputStream.
    const auto bytes = fixture.state();
    {
        juce::FileOutputStream out (legacy);
        ASSERT_TRUE (out.openedOk());
        out.write (bytes.getData(), bytes.getSize());
    }

    fixture.toolbar->loadPreset (legacy);
    ASSERT_EQ (fixture.ui->questions.size(), 1u);
    // Confirming starts the conversion, which must fail on the long name.
    fixture.ui->questions[0].answer (1);

    ASSERT_EQ (fixture.ui->alerts.size(), 1u);
    EXPECT_EQ (fixture.ui->alerts[0].title, juce::String ("Preset Not Converted"));
    EXPECT_EQ (bytesOf (legacy), bytes);
    // A single child means neither a converted file nor a temporary file was left behind.
    EXPECT_EQ (fixture.presets.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);
    EXPECT_EQ (fixture.statesLoaded, 0);
    // After the failed conversion nothing is adopted as the current file.
    EXPECT_TRUE (fixture.toolbar->currentPresetFile.isEmpty());
}

TEST (PresetFiles, SaveWritesOverTheCurrentPresetOrAsksForANewOne)
{
    ToolbarOnProcessor fixture;

    // No current preset: Save opens the Save As dialog.
    fixture.toolbar->savePreset();
    ASSERT_EQ (fixture.ui->dialogs.size(), 1u);
    const auto& request = fixture.ui->dialogs[0].request;
    EXPECT_EQ (request.kind, vdn::ToolbarInteraction::FileDialogKind::saveFile);
    EXPECT_EQ (request.title, juce::String ("Save Preset As"));
    EXPECT_EQ (request.filters, juce::String ("*.tessalinepatch"));
    // The dialog starts in the fixture's presets folder.
    EXPECT_EQ (request.startingLocation, fixture.presets.folder);

    const auto file = fixture.writePreset (fixture.presets.folder.getChildFile ("Bass.tessalinepatch"), 3.0f);
    fixture.toolbar->loadPreset (file);
    fixture.setOutputGain (-9.0f);

    // With a loaded preset that still exists, Save writes over it directly; the dialog count stays
    // at one from the first call.
    fixture.toolbar->savePreset();
    EXPECT_EQ (fixture.ui->dialogs.size(), 1u);
    EXPECT_EQ (bytesOf (file), fixture.state());
    EXPECT_EQ (fixture.ui->alerts.size(), 0u);

    // No hidden temporary file is left beside it.
    EXPECT_EQ (fixture.presets.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);

    // A vanished current file: Save asks again.
    file.deleteFile();
    // Once the file is gone, Save opens the dialog again instead of recreating the file.
    fixture.toolbar->savePreset();
    EXPECT_EQ (fixture.ui->dialogs.size(), 2u);
    EXPECT_FALSE (file.exists());
}

TEST (PresetFiles, SaveWritesOnlyToTheFileWhoseNameIsShown)
{
    ToolbarOnProcessor fixture;
    const auto& p = fixture.presets;
    const auto drums = fixture.writePreset (p.folder.getChildFile ("Drums.tessalinepatch"), 3.0f);
    const auto drumsBytes = bytesOf (drums);

    // States a host restores after the user loaded "Drums": each names something else than the
    // file the toolbar last used.
    struct Case { const char* name; juce::String presetName, location; };
    const Case cases[] {
        { "no preset", "No Preset", "" },
        { "a preset whose file is gone", "Gone", p.folder.getChildFile ("Gone.tessalinepatch").getFullPathName() },
        { "the same name in a place that is gone", "Drums", p.folder.getChildFile ("old/Drums.tessalinepatch").getFullPathName() },
    };

    for (const auto& c : cases)
    {
        // Reloading Drums each round makes it the toolbar's current file again before the restored
        // state replaces the name and location.
        fixture.toolbar->loadPreset (drums);
        ASSERT_EQ (fixture.toolbar->currentPresetFile, drums.getFullPathName()) << c.name;

        // restoreStateNaming stands for a host restoring a state with this name and location,
        // which then no longer matches the file the toolbar used.
        fixture.restoreStateNaming (c.presetName, c.location);
        fixture.setOutputGain (-12.0f);

        const auto dialogsBefore = fixture.ui->dialogs.size();
        fixture.toolbar->savePreset();

        EXPECT_EQ (fixture.ui->dialogs.size(), dialogsBefore + 1) << c.name; // Save acts as Save As
        EXPECT_EQ (bytesOf (drums), drumsBytes) << c.name;
        // The shown name stays as the restored state gave it.
        EXPECT_EQ (fixture.presetName(), c.presetName) << c.name;
    }

    // Showing the file's own name, Save writes to it.
    fixture.toolbar->loadPreset (drums);
    fixture.setOutputGain (-12.0f);
    const auto dialogsBefore = fixture.ui->dialogs.size();
    fixture.toolbar->savePreset();
    // When the shown name and file match, Save writes directly with no extra dialog.
    EXPECT_EQ (fixture.ui->dialogs.size(), dialogsBefore);
    EXPECT_EQ (bytesOf (drums), fixture.state());
}

TEST (PresetFiles, SavingOntoALinkWritesTheFileItNames)
{
    ToolbarOnProcessor fixture;
    const auto& p = fixture.presets;
    const auto real = fixture.writePreset (p.folder.getChildFile ("store/Real.tessalinepatch"), 1.0f);
    const auto link = makeLink (p.folder.getChildFile ("Linked.tessalinepatch"), "store/Real.tessalinepatch");
    const auto chain = makeLink (p.folder.getChildFile ("Chain.tessalinepatch"), link.getFullPathName());

    // is_symlink checks the path itself without following it, so it tells whether a write replaced
    // the link with a plain file.
    const auto isLink = [] (const juce::File& f) { return std::filesystem::is_symlink (f.getFullPathName().toStdString()); };

    // Save As onto the link, then Save onto it, then Save As onto a link to the link.
    fixture.setOutputGain (-6.0f);
    fixture.toolbar->writePreset (link);
    ASSERT_EQ (fixture.ui->questions.size(), 1u);
    // The link reaches an existing file, so the overwrite question comes first; answer 1 confirms.
    fixture.ui->questions[0].answer (1);
    EXPECT_TRUE (isLink (link));
    EXPECT_EQ (bytesOf (real), fixture.state());

    fixture.setOutputGain (-7.0f);
    // Save writes to the current file, the link, and again reaches Real.
    fixture.toolbar->savePreset();
    EXPECT_TRUE (isLink (link));
    EXPECT_EQ (bytesOf (real), fixture.state());

    fixture.setOutputGain (-8.0f);
    // Chain is a link to a link; the write must follow both to Real.
    fixture.toolbar->writePreset (chain);
    ASSERT_EQ (fixture.ui->questions.size(), 2u);
    fixture.ui->questions[1].answer (1);
    EXPECT_TRUE (isLink (chain) && isLink (link));
    EXPECT_EQ (bytesOf (real), fixture.state());
    EXPECT_TRUE (fixture.ui->alerts.empty());

    // No temporary file is left in either folder.
    EXPECT_EQ (p.folder.getNumberOfChildFiles (juce::File::findFiles, "*"), 2);
    // The store folder holds Real alone.
    EXPECT_EQ (real.getParentDirectory().getNumberOfChildFiles (juce::File::findFiles, "*"), 1);

    // A link to something that is not a regular file (here a pipe) is never written through.
    makePipe (p.folder.getChildFile ("store/pipe"));
    const auto toPipe = makeLink (p.folder.getChildFile ("ToPipe.tessalinepatch"), "store/pipe");
    fixture.toolbar->writePreset (toPipe);
    ASSERT_EQ (fixture.ui->questions.size(), 3u);
    fixture.ui->questions[2].answer (1);
    ASSERT_EQ (fixture.ui->alerts.size(), 1u);
    EXPECT_EQ (fixture.ui->alerts[0].title, juce::String ("Preset Not Saved"));
    EXPECT_TRUE (isLink (toPipe));
    // The pipe is still a pipe, so nothing replaced it or wrote into it.
    EXPECT_TRUE (std::filesystem::is_fifo (p.folder.getChildFile ("store/pipe").getFullPathName().toStdString()));
}

TEST (PresetFiles, FailedOrEmptySaveLeavesFileNameAndLocationAsTheyWere)
{
    ToolbarOnProcessor fixture;
    const auto file = fixture.writePreset (fixture.presets.folder.getChildFile ("Keep.tessalinepatch"), 3.0f);
    fixture.toolbar->loadPreset (file);
    const auto before = bytesOf (file);

    struct Case { const char* name; juce::File target; bool emptyState; };
    // A regular file cannot hold children, so writing inside blocker must fail.
    const auto blocker = fixture.presets.file ("blocker", "a file, not a folder");
    const Case cases[] {
        { "no state to save", file, true },
        { "no state for a new file", fixture.presets.folder.getChildFile ("New.tessalinepatch"), true },
        { "write fails", blocker.getChildFile ("Inside.tessalinepatch"), false },
    };

    for (const auto& c : cases)
    {
        fixture.ui->alerts.clear();

        // An empty block from the state callback makes the save fail, even when the target is the
        // current file.
        if (c.emptyState)
            fixture.toolbar->getStateCallback = [] (juce::MemoryBlock& block) { block.reset(); };
        else
            fixture.toolbar->getStateCallback = [&fixture] (juce::MemoryBlock& block) { fixture.processor.getStateInformation (block); };

        fixture.toolbar->writePreset (c.target);
        // Only the first case targets an existing file and asks first; confirming lets the failure
        // happen after the question.
        if (! fixture.ui->questions.empty())
        {
            fixture.ui->questions.back().answer (1);
            fixture.ui->questions.clear();
        }

        ASSERT_EQ (fixture.ui->alerts.size(), 1u) << c.name;
        EXPECT_EQ (fixture.ui->alerts[0].title, juce::String ("Preset Not Saved")) << c.name;
        EXPECT_EQ (bytesOf (file), before) << c.name;
        // No partial New.tessalinepatch may appear, even when writing a new file fails.
        EXPECT_FALSE (fixture.presets.folder.getChildFile ("New.tessalinepatch").exists()) << c.name;
        EXPECT_EQ (fixture.presetName(), juce::String ("Keep")) << c.name;
        EXPECT_EQ (fixture.presetLocation(), file.getFullPathName()) << c.name;
        EXPECT_EQ (fixture.toolbar->presetNameLabel.getText(), juce::String ("Keep")) << c.name;
        EXPECT_EQ (fixture.toolbar->currentPresetFile, file.getFullPathName()) << c.name;
    }
}

TEST (PresetFiles, SaveAsAddsTheExtensionAndAsksBeforeReplacingAnyFile)
{
    ToolbarOnProcessor fixture;
    const auto& p = fixture.presets;

    struct Case { const char* name; juce::String chosen; juce::String written; };
    // The extension is appended unless the chosen name already ends in it, so another suffix such
    // as .v2 stays part of the name.
    const Case cases[] {
        { "typed with the extension", "Lead.tessalinepatch", "Lead.tessalinepatch" },
        { "extension added", "Pad", "Pad.tessalinepatch" },
        { "other extension kept in the name", "Keys.v2", "Keys.v2.tessalinepatch" },
    };

    for (const auto& c : cases)
    {
        const auto target = p.folder.getChildFile (c.written);
        // The old file is made under the final name, so "Pad", chosen without an extension, still
        // meets an existing Pad.tessalinepatch.
        p.file (c.written, "old content");

        // Exists (also when only the added extension makes it so): the user is asked; Cancel keeps it.
        fixture.toolbar->writePreset (p.folder.getChildFile (c.chosen));
        ASSERT_EQ (fixture.ui->questions.size(), 1u) << c.name;
        // The question names the final file, with the extension added.
        EXPECT_TRUE (fixture.ui->questions[0].message.contains (c.written)) << c.name;
        fixture.ui->questions[0].answer (0);
        EXPECT_EQ (target.loadFileAsString(), juce::String ("old content")) << c.name;

        fixture.toolbar->writePreset (p.folder.getChildFile (c.chosen));
        ASSERT_EQ (fixture.ui->questions.size(), 2u) << c.name;
        // Answer 1 confirms, so the state replaces the old content.
        fixture.ui->questions[1].answer (1);
        // Clearing the recorded questions keeps the counts of 1 and 2 valid in the next case.
        fixture.ui->questions.clear();

        EXPECT_EQ (bytesOf (target), fixture.state()) << c.name;
        EXPECT_EQ (fixture.presetName(), vdn::presetNameOf (target)) << c.name;
        EXPECT_EQ (fixture.toolbar->currentPresetFile, target.getFullPathName()) << c.name;
    }

    // A new name is written without a question; an empty choice does nothing.
    fixture.toolbar->writePreset (p.folder.getChildFile ("Fresh"));
    // An empty File is treated as a cancelled choice: no question, no file, no alert.
    fixture.toolbar->writePreset (juce::File());
    EXPECT_TRUE (fixture.ui->questions.empty());
    EXPECT_TRUE (p.folder.getChildFile ("Fresh.tessalinepatch").existsAsFile());
    EXPECT_TRUE (fixture.ui->alerts.empty());
}

TEST (PresetFiles, LocationFromALoadedStateIsAdoptedOnlyWhenItIsAPresetFile)
{
    ToolbarOnProcessor fixture;
    const auto& p = fixture.presets;
    const auto good = fixture.writePreset (p.folder.getChildFile ("Good.tessalinepatch"), 0.0f);
    const auto other = p.file ("settings.conf", "precious");
    const auto linkedDirectory = p.subFolder ("folder.tessalinepatch");

    struct Case { const char* name; juce::String location; bool adopted; };
    // Of all the cases, only an absolute path to an existing regular file with the exact
    // lower-case preset extension is adopted.
    const Case cases[] {
        { "relative path", "Good.tessalinepatch", false },
        { "missing file", p.folder.getChildFile ("Missing.tessalinepatch").getFullPathName(), false },
        { "other extension", other.getFullPathName(), false },
        { "folder", linkedDirectory.getFullPathName(), false },
        { "upper-case extension", p.file ("U.TESSALINEPATCH").getFullPathName(), false },
        { "empty", "", false },
        { "preset file", good.getFullPathName(), true },
    };

    for (const auto& c : cases)
    {
        // Clearing the current file before each case means any adoption comes from this restore
        // alone.
        fixture.toolbar->currentPresetFile = {};

        fixture.restoreStateNaming ("Good", c.location);

        EXPECT_EQ (fixture.toolbar->currentPresetFile, c.adopted ? c.location : juce::String()) << c.name;

        // Save never writes to a location that was not adopted.
        const auto dialogsBefore = fixture.ui->dialogs.size();
        fixture.toolbar->savePreset();
        // Every location that is not adopted makes Save ask through a dialog instead of writing.
        EXPECT_EQ (fixture.ui->dialogs.size(), dialogsBefore + (c.adopted ? 0u : 1u)) << c.name;
        // The unrelated file must never be overwritten by a Save.
        EXPECT_EQ (other.loadFileAsString(), juce::String ("precious")) << c.name;
    }
}

TEST (PresetFiles, BindingFillsMissingPresetPropertiesAndTheLabelFollowsTheName)
{
    TessaAudioProcessor processor;
    TessaToolbar toolbar (processor.parameters, processor.appProperties, "Tessaline");
    // A new toolbar shows "No Preset" before any state is bound.
    EXPECT_EQ (toolbar.presetNameLabel.getText(), juce::String ("No Preset"));
    EXPECT_EQ (toolbar.presetExtension, juce::String ("tessalinepatch"));

    toolbar.setCurrentPreset ("Before Binding", "/nowhere");
    EXPECT_EQ (toolbar.presetNameLabel.getText(), juce::String ("Before Binding"));

    juce::ValueTree tree ("ROOT_TREE");
    // Binding writes defaults into the tree, "No Preset" and an empty location, and the label then
    // follows the tree, not the earlier setCurrentPreset call.
    toolbar.bindPresetState (tree);
    EXPECT_EQ (tree[vdn::Keys::CurrentPresetName].toString(), juce::String ("No Preset"));
    EXPECT_TRUE (tree.hasProperty (vdn::Keys::CurrentPresetFileLocation));
    EXPECT_EQ (tree[vdn::Keys::CurrentPresetFileLocation].toString(), juce::String());
    EXPECT_EQ (toolbar.presetNameLabel.getText(), juce::String ("No Preset"));

    tree.setProperty (vdn::Keys::CurrentPresetName, "Restored", nullptr);
    EXPECT_EQ (toolbar.presetNameLabel.getText(), juce::String ("Restored"));
    // An empty name is not shown; the label keeps the last non-empty name.
    tree.setProperty (vdn::Keys::CurrentPresetName, "", nullptr);
    EXPECT_EQ (toolbar.presetNameLabel.getText(), juce::String ("Restored"));
}

TEST (PresetFiles, LoadDialogScansFirstAndLoadsTheChosenFile)
{
    ToolbarOnProcessor fixture;
    const auto file = fixture.writePreset (fixture.presets.folder.getChildFile ("Dialog.tessalinepatch"), 7.0f);

    fixture.toolbar->openLoadDialog();
    ASSERT_EQ (fixture.ui->dialogs.size(), 1u);
    const auto& dialog = fixture.ui->dialogs[0];
    EXPECT_EQ (dialog.request.kind, vdn::ToolbarInteraction::FileDialogKind::openFile);
    EXPECT_EQ (dialog.request.title, juce::String ("Load Preset"));
    EXPECT_EQ (dialog.request.filters, juce::String ("*.xml;*.tessalinepatch"));
    // Opening the dialog rescans, so presetFiles already holds the new preset.
    EXPECT_TRUE (fixture.toolbar->presetFiles.contains (file));

    // An empty File acts as a cancelled dialog and loads nothing.
    dialog.choose (juce::File()); // cancelled
    EXPECT_EQ (fixture.statesLoaded, 0);
    dialog.choose (file);
    EXPECT_NEAR (fixture.outputGain(), 7.0f, 0.01f);
}

TEST (PresetFiles, ChosenPresetsFolderReplacesTheListAndIsStored)
{
    // The fixture starts with a two-folder setting.
    ToolbarOnProcessor fixture ("/first;/second");
    ScratchFolder chosen;

    fixture.toolbar->settingsMenu.chooseFolder();
    ASSERT_EQ (fixture.ui->dialogs.size(), 1u);
    EXPECT_EQ (fixture.ui->dialogs[0].request.kind, vdn::ToolbarInteraction::FileDialogKind::chooseFolder);
    EXPECT_EQ (fixture.ui->dialogs[0].request.title, juce::String ("Select Presets File Path"));
    // The folder dialog starts at the first folder in the list.
    EXPECT_EQ (fixture.ui->dialogs[0].request.startingLocation, juce::File ("/first"));

    fixture.ui->dialogs[0].choose (juce::File());
    // Cancelling keeps the whole list unchanged.
    EXPECT_EQ (fixture.toolbar->presetFolders, juce::String ("/first;/second"));

    fixture.ui->dialogs[0].choose (chosen.folder);
    // The chosen folder replaces the entire list rather than being added to it, and is also stored
    // under DefPresetFP.
    EXPECT_EQ (fixture.toolbar->presetFolders, chosen.folder.getFullPathName());
    juce::PropertiesFile onDisk (fixture.processor.appProperties.getStorageParameters());
    EXPECT_EQ (onDisk.getValue ("DefPresetFP"), chosen.folder.getFullPathName());
}
