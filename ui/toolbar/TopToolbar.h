#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <core/ListenerUtilities.h>
#include <ui/infra/MessageThreadReaction.h>

#include "PresetFolders.h"
#include "ToolbarInteraction.h"

#include <functional>
#include <memory>

namespace vdn
{
/** The preset name shown over the preset button: always one line, cut with an ellipsis when it is
    wider than the label (its text keeps the whole name). A name wrapped onto several lines would
    fill the button. The whole name is also the tooltip of nameTooltip, when one is set. */
class PresetNameLabel : public juce::Label
{
public:
    using juce::Label::Label;

    void paint (juce::Graphics& g) override;

    /** Shows the whole name as its tooltip: the component the mouse finds under the label, which
        takes no mouse input itself. */
    juce::SettableTooltipClient* nameTooltip = nullptr;

protected:
    void textWasChanged() override;
};

/** The preset half of the editor's top toolbar: the preset folders and their scan, the preset
    menu, loading (with the conversion of legacy ".xml" presets), saving, the preset-name label
    bound to the plug-in's state tree, and four transparent holders (Settings, Load Preset,
    Save As, Save) that carry the settings menu and anchor menus. Message thread only. */
class TopToolbar : public juce::Component
{
public:
    TopToolbar (juce::AudioProcessorValueTreeState& parameters, juce::ApplicationProperties& appProperties,
                const juce::String& productName, const juce::String& patchNotes);
    ~TopToolbar() override;

    /** Transparent holder over one of the toolbar's buttons; the Settings holder owns the settings
        menu and the presets-folder dialog. */
    class SettingsMenu : public juce::Component
    {
    public:
        SettingsMenu (const juce::String& captionText, TopToolbar& owner);

        /** Adds the editor's own entries at the end of the settings menu. */
        std::function<void (juce::PopupMenu&)> extraSettingsItems;
        /** Opens the patch-notes window; set only when the toolbar has notes. */
        std::function<void()> showPatchNotes;

        /** Builds the settings menu and shows it at this holder. */
        void showSettingsMenu();
        /** Opens the dialog for choosing the presets folder. */
        void chooseFolder();
        /** Makes the chosen folder the only preset folder and stores it; an empty path does nothing. */
        void storePresetsFolder (const juce::File& chosenFolder);

        void mouseMove (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override {}
        void resized() override;

        /** The holder's caption; it fills the holder but is never shown. */
        juce::Label caption;

    protected:
        TopToolbar& toolbar;
    };

    struct LoadPreset : SettingsMenu
    {
        using SettingsMenu::SettingsMenu;
        void mouseDown (const juce::MouseEvent&) override {}
    };

    struct SaveAs : LoadPreset { using LoadPreset::LoadPreset; };
    struct Save : LoadPreset { using LoadPreset::LoadPreset; };

    /** The three web pages of the settings menu, and the text of the first one's item. */
    static const juce::String makerSiteText;
    static const juce::URL makerSite, communityInvitation, supportDocuments;

    //==============================================================================
    /** Reads the folder list from the per-user settings (storing the default folder when it is
        empty) and scans it; without a settings file nothing changes. */
    void refreshPresetList();
    /** Scans, then shows the preset menu at the preset-name label. */
    void showPresetMenu();
    /** Loads a preset file, or offers to convert a legacy ".xml" one. Files with another
        extension, missing files and folders are ignored; a file that is not a regular file of a
        preset's size (see readSaveDataFile) or holds no accepted state brings the "Invalid Save
        Data" alert and changes nothing. */
    void loadPreset (const juce::File& file);
    /** Answer of the legacy prompt: 1 converts the legacy file's bytes (already checked) into a
        preset file beside it and loads it; anything else does nothing. */
    void resaveOldFormat (int answer, const juce::File& legacyFile, const juce::MemoryBlock& legacyBytes);

    /** Follows the preset name and location of the plug-in's state tree from now on. */
    void bindPresetState (juce::ValueTree stateTree);
    /** The label shows the state tree's preset name (an empty name changes nothing). */
    void followPresetName();
    /** The tree's preset location becomes the current preset file when it is usable. */
    void followPresetLocation();

    /** Records the current preset's name and file in the state tree (only in the label before
        bindPresetState). */
    void setCurrentPreset (const juce::String& presetName, const juce::String& path);

    /** True when a path may become the current preset file: an absolute path to an existing
        regular file with the preset extension. Anything else (which a crafted state could carry)
        must never be written to by Save. */
    bool isUsablePresetLocation (const juce::String& path) const;

    /** True when Save may write over the current preset file: it exists, and the preset name
        shown (with the location recorded beside it in the state tree) is that file's own. */
    bool isShowingCurrentPresetFile() const;

    /** The folder dialogs start in: the first listed folder, or the documents folder. */
    juce::File getDialogStartFolder() const;

    /** Opens the patch-notes window over the editor that holds the toolbar, modal until its
        "Ok" button is pressed; the window deletes itself when dismissed. */
    void showPatchNotes();

    /** Replaces the alerts, dialogs, menus and links (tests use this). */
    void setInteraction (std::unique_ptr<ToolbarInteraction> newInteraction);
    ToolbarInteraction& getInteraction() { return *interaction; }

    void mouseMove (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override {}
    void resized() override;

    //==============================================================================
    const juce::String productName;
    juce::String presetFolders;
    const juce::String presetExtension;
    PresetNameLabel presetNameLabel { "presentName", "No Preset" };
    SettingsMenu settingsMenu { "Settings", *this };
    LoadPreset loadPresetMenu { "Load Preset", *this };
    SaveAs saveAsMenu { "Save As", *this };
    Save saveMenu { "Save", *this };
    juce::String currentPresetFile;
    juce::Array<juce::File> presetFiles;
    juce::ApplicationProperties* appProperties = nullptr;
    const juce::String patchNotes;
    juce::AudioProcessorValueTreeState* parameters = nullptr;
    juce::ValueTree presetTree;
    /** Show the tree's preset name and adopt its preset location, on the message thread. */
    MessageThreadReaction presetNameReaction { *this, [this] { followPresetName(); } };
    MessageThreadReaction presetLocationReaction { *this, [this] { followPresetLocation(); } };
    juce::OwnedArray<ValueTreeCallbackUtility::ValueTreeCallbackBase> presetCallbacks;
    /** Receives the bytes of a loaded preset (the processor's state reader). */
    std::function<void (const void*, int)> setStateCallback;

protected:
    /** The last scan, from which the preset menu is built. */
    PresetScan lastScan;

    /** Puts accepted bytes into the plug-in and makes the file the current preset. */
    void applyPresetBytes (const juce::File& file, const juce::MemoryBlock& bytes);
    void showInvalidSaveDataAlert();

    std::unique_ptr<ToolbarInteraction> interaction;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TopToolbar)
};
} // namespace vdn
