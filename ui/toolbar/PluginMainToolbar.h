#pragma once

#include "TopToolbar.h"

#include <array>

namespace vdn
{
/** The toolbar with its visible buttons: zoom, preset name, Save, Save As, Load and Settings
    (images given by the editor), the captions over four of them, the Load, Save As and Save
    actions and the zoom menu. The editor supplies the state callbacks, its scale and itself. */
class PluginMainToolbar : public TopToolbar
{
public:
    PluginMainToolbar (juce::AudioProcessorValueTreeState& parameters, juce::ApplicationProperties& appProperties,
                       const juce::String& productName, const juce::String& patchNotes);
    ~PluginMainToolbar() override;

    /** The zoom percentages of the zoom menu, in menu order. */
    static const std::array<int, 19> zoomPercentages;

    /** Scans, then opens the Load dialog; the chosen file goes to loadPreset. */
    void openLoadDialog();
    /** Opens the Save As dialog; the chosen file goes to writePreset. */
    void openSaveAsDialog();
    /** Saves to the file chosen in the Save As dialog. The preset extension is added when the
        name lacks it; an existing file is replaced only after the user agreed. Nothing happens
        for an empty choice. */
    void writePreset (const juce::File& chosenFile);
    /** Saves over the current preset file when the toolbar shows that file's name (see
        isShowingCurrentPresetFile); otherwise opens the Save As dialog. */
    void savePreset();

    /** Shows the zoom menu at the zoom button. */
    void showZoomMenu();
    /** Stores the zoom percentage under "SCALE" and rescales the editor. */
    void applyZoom (int percent);

    /** The six image buttons: zoom, preset, save, Save As, load, settings. */
    std::array<juce::ImageButton*, 6> getImageButtons();

    void resized() override;

    juce::OwnedArray<juce::Label> buttonLabels;
    juce::ImageButton zoomButton, presetButton, settingsButton, loadButton, saveAsButton, saveButton;

    /** The editor's current scale factor; the zoom menu ticks the matching percentage. */
    const float* scaleSource = nullptr;
    /** The editor holding the toolbar. */
    juce::AudioProcessorEditor* editor = nullptr;
    /** Added to a zoom percentage before it becomes a scale factor. */
    int zoomOffset = 25;
    float presetLabelWidthFactor = 1.5f;
    /** Produces the bytes of a preset (the processor's state writer). */
    std::function<void (juce::MemoryBlock&)> getStateCallback;
    /** Applies a new scale factor to every open editor of the plug-in; without it the zoom menu
        scales only `editor`. */
    std::function<void (float)> rescaleEditors;

protected:
    /** Writes the state to the target as the current preset. On failure (no state, or the write
        failed) the user is told and the previous preset name, location and file are kept. */
    bool storePreset (const juce::File& target);

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginMainToolbar)
};
} // namespace vdn
