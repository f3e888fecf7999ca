/*
 * Builds the toolbar's visible buttons and caption labels, wires each button to its action and
 * lays them out, and implements the Load, Save As, Save and zoom actions on top of the base
 * toolbar's preset state. File choice, questions, alerts and menus all go through the interaction
 * object, and each asynchronous callback holds a SafePointer so it does nothing once the toolbar
 * is gone. Saving goes through storePreset, which names the preset before asking for the state
 * bytes and rolls the name back when nothing could be written.
 */
#include "PluginMainToolbar.h"

#include <core/ApplicationProperties.h>
#include <core/Constants.h>
#include <core/SaveData.h>
#include <core/StateTreeLock.h>

namespace vdn
{
// Menu entries; the scale applied is (percent + zoomOffset) / 100, so with the default offset of
// 25 the entry 100 gives 1.25 and the entry 50 gives 0.75.
const std::array<int, 19> PluginMainToolbar::zoomPercentages {
    50, 55, 60, 65, 70, 75, 80, 85, 90, 95, 100, 110, 120, 130, 140, 150, 160, 170, 180
};

PluginMainToolbar::PluginMainToolbar (juce::AudioProcessorValueTreeState& parametersToUse,
                                      juce::ApplicationProperties& settings,
                                      const juce::String& product, const juce::String& notes)
    : TopToolbar (parametersToUse, settings, product, notes)
{
    // Captions in the same order as resized lays them over the buttons (save, Save As, load,
    // settings), because resized indexes buttonLabels by that position.
    const std::pair<const char*, const char*> captions[] {
        { "save", "Save" }, { "saveAs", "Save As" }, { "loadPreset", "Load" }, { "settings", "Settings" }
    };
    for (const auto& [name, text] : captions)
        buttonLabels.add (new juce::Label (name, text));

    zoomButton.onClick = [this] { showZoomMenu(); };
    presetButton.onClick = [this] { showPresetMenu(); };
    settingsButton.onClick = [this] { settingsMenu.showSettingsMenu(); };
    loadButton.onClick = [this] { openLoadDialog(); };
    saveAsButton.onClick = [this] { openSaveAsDialog(); };
    saveButton.onClick = [this] { savePreset(); };
    zoomButton.setTooltip ("Zoom");

    for (auto* button : getImageButtons())
    {
        addAndMakeVisible (button);
        button->setMouseCursor (juce::MouseCursor::PointingHandCursor);
    }

    // Captions let clicks through, so pressing a caption presses the button beneath it.
    for (auto* label : buttonLabels)
    {
        addAndMakeVisible (label);
        label->setInterceptsMouseClicks (false, false);
    }

    // The name lies over the preset button; clicks pass through it and the holders to the buttons.
    // The button, which the mouse finds under the name, holds the whole name as its tooltip.
    presetNameLabel.toFront (false);
    presetNameLabel.nameTooltip = &presetButton;
    presetButton.setTooltip (presetNameLabel.getText());

    for (auto* holder : std::initializer_list<juce::Component*> { &settingsMenu, &loadPresetMenu, &saveAsMenu, &saveMenu })
        holder->setInterceptsMouseClicks (false, false);
}

PluginMainToolbar::~PluginMainToolbar() = default;

std::array<juce::ImageButton*, 6> PluginMainToolbar::getImageButtons()
{
    return { &zoomButton, &presetButton, &saveButton, &saveAsButton, &loadButton, &settingsButton };
}

//==============================================================================
void PluginMainToolbar::openLoadDialog()
{
    refreshPresetList();

    const juce::Component::SafePointer<PluginMainToolbar> safeThis (this);
    // Accepts both .xml files and files with the preset extension; the chosen file reaches
    // loadPreset only while the toolbar still exists.
    interaction->chooseFile ({ ToolbarInteraction::FileDialogKind::openFile, "Load Preset", getDialogStartFolder(),
                               "*.xml;*." + presetExtension },
                             [safeThis] (const juce::File& chosen)
                             {
                                 if (safeThis != nullptr)
                                     safeThis->loadPreset (chosen);
                             });
}

void PluginMainToolbar::openSaveAsDialog()
{
    const juce::Component::SafePointer<PluginMainToolbar> safeThis (this);
    interaction->chooseFile ({ ToolbarInteraction::FileDialogKind::saveFile, "Save Preset As", getDialogStartFolder(),
                               "*." + presetExtension },
                             [safeThis] (const juce::File& chosen)
                             {
                                 if (safeThis != nullptr)
                                     safeThis->writePreset (chosen);
                             });
}

void PluginMainToolbar::writePreset (const juce::File& chosenFile)
{
    // An empty path or file name ends here without writing or asking anything.
    if (chosenFile.getFullPathName().isEmpty() || chosenFile.getFileName().isEmpty())
        return;

    // The dialog adds no extension here, so the preset extension is added to a name without it.
    const auto target = chosenFile.getFileExtension() == "." + presetExtension
                            ? chosenFile
                            : chosenFile.getSiblingFile (chosenFile.getFileName() + "." + presetExtension);

    // A new file is written at once; an existing one only after the question below is answered.
    if (! target.exists())
    {
        storePreset (target);
        return;
    }

    const juce::Component::SafePointer<PluginMainToolbar> safeThis (this);
    interaction->askQuestion ("Replace Preset?",
                              "\"" + target.getFileName() + "\" already exists. Do you want to replace it?",
                              "Replace", "Cancel", this,
                              [safeThis, target] (int answer)
                              {
                                  // Only the Replace answer (1) writes; Cancel, or a toolbar
                                  // already destroyed, leaves the existing file as it was.
                                  if (safeThis != nullptr && answer == 1)
                                      safeThis->storePreset (target);
                              });
}

void PluginMainToolbar::savePreset()
{
    // Saving in place requires the shown name to belong to currentPresetFile; otherwise the user
    // picks a target.
    if (isShowingCurrentPresetFile())
    {
        storePreset (juce::File (currentPresetFile));
        return;
    }

    openSaveAsDialog();
}

bool PluginMainToolbar::storePreset (const juce::File& target)
{
    // Name, location and file are captured before renaming so a failed save can restore all three;
    // without a valid preset tree the previous name comes from the label.
    const auto previousName = presetTree.isValid() ? getStateProperty (presetTree, Keys::CurrentPresetName).toString()
                                                   : presetNameLabel.getText();
    const auto previousLocation = getStateProperty (presetTree, Keys::CurrentPresetFileLocation).toString();
    const auto previousFile = currentPresetFile;

    // Named first, so that the saved state carries its own name and location.
    setCurrentPreset (presetNameOf (target), target.getFullPathName());

    juce::MemoryBlock bytes;
    // Without a state callback the block stays empty and the save is refused below.
    if (getStateCallback != nullptr)
        getStateCallback (bytes);

    juce::String failure;
    if (bytes.isEmpty())
        failure = "There was no state to save. \"" + target.getFileName() + "\" was left unchanged.";
    else if (! writeFileAtomically (target, bytes))
        failure = "The preset could not be written to " + target.getFullPathName() + ".";

    // On either failure the earlier name and location are set back and currentPresetFile restored
    // before the alert, so the toolbar keeps pointing at the last file that was really saved.
    if (failure.isNotEmpty())
    {
        setCurrentPreset (previousName, previousLocation);
        currentPresetFile = previousFile;
        interaction->showAlert ("Preset Not Saved", failure, this);
        return false;
    }

    // Only a successful write makes the target the current file, which lets later Save presses
    // write over it.
    currentPresetFile = target.getFullPathName();
    return true;
}

//==============================================================================
void PluginMainToolbar::showZoomMenu()
{
    // With no scale source the current percent is 0, which matches no entry while zoomOffset is
    // 25. An entry is ticked when its percent plus zoomOffset equals the scale times 100: a scale
    // of 1.25 ticks 100 with the default offset.
    const auto currentPercent = (scaleSource != nullptr ? *scaleSource : 0.0f) * 100.0f;
    const juce::Component::SafePointer<PluginMainToolbar> safeThis (this);

    juce::PopupMenu menu;
    for (const auto percent : zoomPercentages)
    {
        juce::PopupMenu::Item item (juce::String (percent) + "%");
        item.itemID = percent;
        item.isTicked = juce::approximatelyEqual (currentPercent, (float) (zoomOffset + percent));
        item.action = [safeThis, percent]
        {
            if (safeThis != nullptr)
                safeThis->applyZoom (percent);
        };
        menu.addItem (std::move (item));
    }

    interaction->showMenu (menu, zoomButton);
    zoomButton.setState (juce::Button::buttonNormal);
}

void PluginMainToolbar::applyZoom (int percent)
{
    // The raw menu percent is stored, without zoomOffset added.
    if (appProperties != nullptr)
        writeUserSetting (*appProperties, zoomPercentKey, (double) percent);

    // For example 80 becomes (25 + 80) * 0.01 = 1.05 with the default offset.
    const auto scale = (float) (zoomOffset + percent) * 0.01f;

    // rescaleEditors, when set, takes precedence over editor; with neither, only the stored
    // setting changes.
    if (rescaleEditors != nullptr)
        rescaleEditors (scale);
    else if (editor != nullptr)
        editor->setScaleFactor (scale);
}

//==============================================================================
void PluginMainToolbar::resized()
{
    TopToolbar::resized();

    const auto w = getWidth();
    const auto h = getHeight();
    // The preset name area is presetLabelWidthFactor fifths of the width: with the default 1.5 and
    // a 500 px toolbar it is 150 px, and the four remaining buttons share the other 350 px at 87
    // px each.
    const auto g = presetLabelWidthFactor * ((float) w / 5.0f);

    presetNameLabel.setBounds (0, 0, (int) g, h);
    presetButton.setBounds (presetNameLabel.getBounds());

    const auto buttonWidth = (int) (((float) w - g) / 4.0f);
    auto x = presetButton.getRight();
    int i = 0;

    for (auto* button : { &saveButton, &saveAsButton, &loadButton, &settingsButton })
    {
        button->setBounds (x, 0, buttonWidth, h);
        buttonLabels[i++]->setBounds (button->getBounds());
        x = button->getRight();
    }
}
} // namespace vdn
