#include "TopToolbar.h"

#include "PatchNotes.h"

#include <core/ApplicationProperties.h>
#include <core/Constants.h>
#include <core/SaveData.h>
#include <core/StateTreeLock.h>

namespace vdn
{
const juce::String TopToolbar::makerSiteText { "www.valdrin.audio" };
const juce::URL TopToolbar::makerSite { "https://www.valdrin.audio" };
const juce::URL TopToolbar::communityInvitation { "https://discord.gg/valdrin" };
const juce::URL TopToolbar::supportDocuments { "https://www.valdrin.audio/support" };

//==============================================================================
TopToolbar::SettingsMenu::SettingsMenu (const juce::String& captionText, TopToolbar& owner)
    : toolbar (owner)
{
    caption.setText (captionText, juce::dontSendNotification);
    caption.setFont (juce::Font (12.0f));
    caption.setJustificationType (juce::Justification::centred);
    caption.setInterceptsMouseClicks (false, false);
    addChildComponent (caption);
}

void TopToolbar::SettingsMenu::showSettingsMenu()
{
    juce::PopupMenu menu;
    menu.setLookAndFeel (&getLookAndFeel());

    const juce::Component::SafePointer<SettingsMenu> safeThis (this);
    auto open = [safeThis] (const juce::URL& link)
    {
        return [safeThis, link]
        {
            if (safeThis != nullptr)
                safeThis->toolbar.getInteraction().openLink (link);
        };
    };

    int nextId = 1;
    auto addItem = [&menu, &nextId] (const juce::String& text, std::function<void()> action)
    {
        juce::PopupMenu::Item item (text);
        item.itemID = nextId++;
        item.action = std::move (action);
        menu.addItem (std::move (item));
    };

    menu.addSectionHeader ("GENERAL");
    addItem (makerSiteText, open (makerSite));
    addItem ("Discord", open (communityInvitation));
    addItem ("Support Docs", open (supportDocuments));
    menu.addSectionHeader ("USER PREFERENCES");
    addItem ("Set Presets Folder Path", [safeThis]
    {
        if (safeThis != nullptr)
            safeThis->chooseFolder();
    });

    if (extraSettingsItems != nullptr)
        extraSettingsItems (menu);

    toolbar.getInteraction().showMenu (menu, *this);
}

void TopToolbar::SettingsMenu::chooseFolder()
{
    const juce::Component::SafePointer<SettingsMenu> safeThis (this);

    toolbar.getInteraction().chooseFile ({ ToolbarInteraction::FileDialogKind::chooseFolder,
                                           "Select Presets File Path", toolbar.getDialogStartFolder(), "*" },
                                         [safeThis] (const juce::File& chosen)
                                         {
                                             if (safeThis != nullptr)
                                                 safeThis->storePresetsFolder (chosen);
                                         });
}

void TopToolbar::SettingsMenu::storePresetsFolder (const juce::File& chosenFolder)
{
    if (chosenFolder.getFullPathName().isEmpty())
        return;

    // The list becomes this one folder; no scan runs until the preset menu or the Load dialog
    // opens. Without a settings file the folder is still used while the toolbar lives.
    toolbar.presetFolders = makePresetFolderList (chosenFolder);

    if (toolbar.appProperties != nullptr)
        writeUserSetting (*toolbar.appProperties, presetFoldersKey, toolbar.presetFolders);
}

void TopToolbar::SettingsMenu::mouseMove (const juce::MouseEvent&)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void TopToolbar::SettingsMenu::resized()
{
    caption.setBounds (getLocalBounds());
}

//==============================================================================
TopToolbar::TopToolbar (juce::AudioProcessorValueTreeState& parametersToUse, juce::ApplicationProperties& settings,
                        const juce::String& product, const juce::String& notes)
    : productName (product),
      presetExtension (makePresetExtension (product)),
      appProperties (&settings),
      patchNotes (notes),
      parameters (&parametersToUse),
      interaction (std::make_unique<NativeToolbarInteraction>())
{
    for (auto* holder : std::initializer_list<juce::Component*> { &settingsMenu, &loadPresetMenu, &saveAsMenu, &saveMenu })
        addAndMakeVisible (holder);

    addAndMakeVisible (presetNameLabel);
    presetNameLabel.setInterceptsMouseClicks (false, false);

    if (patchNotes.isNotEmpty())
        settingsMenu.showPatchNotes = [this] { showPatchNotes(); };

    refreshPresetList();
}

TopToolbar::~TopToolbar()
{
    // The callbacks write into members; stop them before anything else goes.
    presetCallbacks.clear();
}

void TopToolbar::showPatchNotes()
{
    // Without an editor to hold it the window could be neither seen nor dismissed, yet it would
    // block every other component while modal: nothing is opened then.
    auto* editor = findParentComponentOfClass<juce::AudioProcessorEditor>();
    if (editor == nullptr)
        return;

    auto* window = new PatchNotes (patchNotes);
    editor->addAndMakeVisible (window);
    window->getLookAndFeel().setColour (juce::TextButton::buttonColourId, juce::Colour (PatchNotes::backgroundColour));

    const auto b = editor->getBounds();
    window->setBounds (b.getX() + b.getWidth() / 6, b.getY() + b.getHeight() / 6,
                       (int) (b.getWidth() / 1.5), (int) (b.getHeight() / 1.5));

    window->enterModalState (true, juce::ModalCallbackFunction::create ([] (int) {}), true);
}

void TopToolbar::setInteraction (std::unique_ptr<ToolbarInteraction> newInteraction)
{
    jassert (newInteraction != nullptr);
    interaction = std::move (newInteraction);
}

void TopToolbar::refreshPresetList()
{
    auto* settings = appProperties != nullptr ? appProperties->getUserSettings() : nullptr;
    if (settings == nullptr)
        return;

    settings->reload();
    const auto stored = settings->getValue (presetFoldersKey, {});

    if (stored.isNotEmpty())
    {
        presetFolders = stored;
    }
    else
    {
        presetFolders = makeDefaultPresetFolderList (productName);
        writeUserSetting (*appProperties, presetFoldersKey, presetFolders);
    }

    lastScan = scanPresetFolders (parsePresetFolders (presetFolders), makePresetFilePattern (presetExtension));
    presetFiles = lastScan.allFiles;
}

void TopToolbar::showPresetMenu()
{
    refreshPresetList();

    const juce::Component::SafePointer<TopToolbar> safeThis (this);
    auto menu = buildPresetMenu (lastScan, [safeThis] (const juce::File& file)
    {
        if (safeThis != nullptr)
            safeThis->loadPreset (file);
    });

    menu.setLookAndFeel (&getLookAndFeel());
    interaction->showMenu (menu, presetNameLabel);
}

void TopToolbar::loadPreset (const juce::File& file)
{
    const auto path = file.getFullPathName();
    const auto extension = file.getFileExtension();

    if (path.isEmpty() || file.getFileName().isEmpty() || ! file.existsAsFile())
        return;

    const bool isLegacy = extension == ".xml";
    if (! isLegacy && extension != "." + presetExtension)
        return;

    // The file is read once: the bytes checked here are the bytes that get loaded or converted.
    const auto bytes = readAcceptedSaveData (appProperties != nullptr ? readAcceptedStateTags (*appProperties)
                                                                      : juce::String(),
                                             file);
    if (! bytes.has_value())
    {
        showInvalidSaveDataAlert();
        return;
    }

    if (! isLegacy)
    {
        applyPresetBytes (file, *bytes);
        return;
    }

    const juce::Component::SafePointer<TopToolbar> safeThis (this);
    interaction->askQuestion ("Old File Format",
                              "This file type is an old format and possibly invalid. Would you like to resave the file "
                              "with the appropriate extension and attempt to load it?",
                              "Okay", "Cancel", this,
                              [safeThis, file, legacyBytes = *bytes] (int answer)
                              {
                                  if (safeThis != nullptr)
                                      safeThis->resaveOldFormat (answer, file, legacyBytes);
                              });
}

void TopToolbar::resaveOldFormat (int answer, const juce::File& legacyFile, const juce::MemoryBlock& legacyBytes)
{
    if (answer != 1)
        return;

    // Never over an existing file: an existing preset of the same name gets a numbered sibling.
    auto converted = legacyFile.getSiblingFile (presetNameOf (legacyFile) + "." + presetExtension);
    if (converted.exists())
        converted = converted.getNonexistentSibling (true);

    if (! writeFileAtomically (converted, legacyBytes))
    {
        interaction->showAlert ("Preset Not Converted",
                                "The preset could not be written to " + converted.getFullPathName()
                                    + ". The old file was left as it was.",
                                this);
        return;
    }

    // The new file holds the same bytes (checked by the write), so the old one may go.
    legacyFile.deleteFile();
    applyPresetBytes (converted, legacyBytes);
}

void TopToolbar::applyPresetBytes (const juce::File& file, const juce::MemoryBlock& bytes)
{
    if (setStateCallback != nullptr)
    {
        setStateCallback (bytes.getData(), (int) bytes.getSize());
    }
    else if (parameters != nullptr)
    {
        if (auto xml = parseSaveData (bytes.getData(), bytes.getSize());
            xml != nullptr && xml->hasTagName (parameters->state.getType().toString()))
            parameters->replaceState (juce::ValueTree::fromXml (*xml));
    }

    // After the state: the name and location stored inside the file may be stale (the file was
    // renamed, moved or copied); the file's own name and place are what the user chose.
    setCurrentPreset (presetNameOf (file), file.getFullPathName());
    currentPresetFile = file.getFullPathName();
}

void TopToolbar::showInvalidSaveDataAlert()
{
    interaction->showAlert ("Invalid Save Data", "Save data could not be read!", nullptr);
}

//==============================================================================
void TopToolbar::bindPresetState (juce::ValueTree stateTree)
{
    presetCallbacks.clear();
    presetTree = stateTree;

    {
        // Looked up and added under the state lock, so that a restore on the host's thread can
        // neither be overwritten nor add the same property meanwhile.
        const ScopedStateTreeLock lock (presetTree);

        if (! presetTree.hasProperty (Keys::CurrentPresetName))
            setStateProperty (presetTree, Keys::CurrentPresetName, "No Preset");

        if (! presetTree.hasProperty (Keys::CurrentPresetFileLocation))
            setStateProperty (presetTree, Keys::CurrentPresetFileLocation, juce::var (juce::String()));
    }

    // A host may restore a state on its own thread: what the toolbar shows and uses follows on
    // the message thread, reading the tree's values there.
    presetCallbacks.add (new ValueTreeCallback<juce::var> (presetTree, Keys::CurrentPresetFileLocation,
                                                           [this] (const juce::var&) { presetLocationReaction.trigger(); }));
    presetCallbacks.add (new ValueTreeCallback<juce::var> (presetTree, Keys::CurrentPresetName,
                                                           [this] (const juce::var&) { presetNameReaction.trigger(); }));
}

void PresetNameLabel::paint (juce::Graphics& g)
{
    // As the look-and-feel draws a label, but on one line with an ellipsis instead of wrapping.
    auto& lookAndFeel = getLookAndFeel();
    const auto alpha = isEnabled() ? 1.0f : 0.5f;

    g.fillAll (findColour (backgroundColourId));

    if (! isBeingEdited())
    {
        g.setColour (findColour (textColourId).withMultipliedAlpha (alpha));
        g.setFont (lookAndFeel.getLabelFont (*this));
        g.drawText (getText(), lookAndFeel.getLabelBorderSize (*this).subtractedFrom (getLocalBounds()),
                    getJustificationType(), true);
    }

    g.setColour (findColour (outlineColourId).withMultipliedAlpha (alpha));
    g.drawRect (getLocalBounds());
}

void PresetNameLabel::textWasChanged()
{
    if (nameTooltip != nullptr)
        nameTooltip->setTooltip (getText());
}

void TopToolbar::followPresetLocation()
{
    const auto path = getStateProperty (presetTree, Keys::CurrentPresetFileLocation).toString();
    if (isUsablePresetLocation (path))
        currentPresetFile = path;
}

void TopToolbar::followPresetName()
{
    const auto name = getStateProperty (presetTree, Keys::CurrentPresetName).toString();
    if (name.isNotEmpty())
        presetNameLabel.setText (name, juce::sendNotificationSync);
}

void TopToolbar::setCurrentPreset (const juce::String& presetName, const juce::String& path)
{
    if (presetTree.isValid())
    {
        // Both at once: a save on the host's thread records the name with its own location.
        const ScopedStateTreeLock lock (presetTree);
        setStateProperty (presetTree, Keys::CurrentPresetName, presetName);
        setStateProperty (presetTree, Keys::CurrentPresetFileLocation, path);
    }
    else
    {
        presetNameLabel.setText (presetName, juce::sendNotificationSync);
    }
}

bool TopToolbar::isUsablePresetLocation (const juce::String& path) const
{
    if (! juce::File::isAbsolutePath (path))
        return false;

    const juce::File file (path);
    return file.existsAsFile() && file.getFileExtension() == "." + presetExtension;
}

bool TopToolbar::isShowingCurrentPresetFile() const
{
    if (! juce::File::isAbsolutePath (currentPresetFile))
        return false;

    const juce::File file (currentPresetFile);
    if (! file.existsAsFile() || file.getFileName().isEmpty())
        return false;

    // A restored state may name another preset (or none) while the current file is still the one
    // last loaded or saved: the name shown, and the location recorded beside it, must be that
    // file's own.
    if (! presetTree.isValid())
        return presetNameLabel.getText() == presetNameOf (file);

    return getStateProperty (presetTree, Keys::CurrentPresetName).toString() == presetNameOf (file)
        && getStateProperty (presetTree, Keys::CurrentPresetFileLocation).toString() == currentPresetFile;
}

juce::File TopToolbar::getDialogStartFolder() const
{
    const auto folders = parsePresetFolders (presetFolders);
    return folders.isEmpty() ? juce::File::getSpecialLocation (juce::File::userDocumentsDirectory)
                             : folders.getFirst();
}

//==============================================================================
void TopToolbar::mouseMove (const juce::MouseEvent&)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void TopToolbar::resized()
{
    const auto w = (double) getWidth();
    const auto h = getHeight();
    const auto u = w / 5.5;

    presetNameLabel.setBounds (0, 0, (int) (1.5 * u), h);

    auto x = presetNameLabel.getRight();
    for (auto* holder : std::initializer_list<juce::Component*> { &saveMenu, &saveAsMenu, &loadPresetMenu, &settingsMenu })
    {
        holder->setBounds (x, 0, (int) u, h);
        x = holder->getRight();
    }
}
} // namespace vdn
