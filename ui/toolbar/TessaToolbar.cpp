/*
 * Gives the toolbar's captions their font and lays out its row: the zoom button, the preset button
 * with the name label over it, then four buttons, each sharing its area with its caption and menu
 * holder.
 */
#include "TessaToolbar.h"

#include <core/Constants.h>

TessaToolbar::TessaToolbar (juce::AudioProcessorValueTreeState& parametersToUse,
                            juce::ApplicationProperties& settings, const juce::String& product)
    : vdn::PluginMainToolbar (parametersToUse, settings, product, {})
{
    for (auto* label : buttonLabels)
        label->setFont (myriadProRegular().withHeight (14.0f));
}

void TessaToolbar::resized()
{
    const auto w = getWidth();
    const auto h = getHeight();

    // All sizes scale with the toolbar; at 530 by 56 the buttons are 44 high, the zoom button 30
    // square, the preset button 100 wide and each other button 86 (13780 / 159, rounded down).
    const auto buttonHeight = h * 11 / 14;
    const auto zoomSide = w * 3 / 53;
    const auto presetWidth = w * 10 / 53;
    const auto buttonWidth = w * 26 / 159;

    zoomButton.setBounds (10, (int) ((double) (h / 2) - zoomSide * 0.5), zoomSide, zoomSide);

    const auto buttonY = (int) ((double) (h / 2) - buttonHeight * 0.5);
    presetButton.setBounds (zoomSide + 15, buttonY, presetWidth, buttonHeight);
    presetNameLabel.setBounds (presetButton.getBounds());

    juce::Component* holders[] { &saveMenu, &saveAsMenu, &loadPresetMenu, &settingsMenu };
    juce::ImageButton* buttons[] { &saveButton, &saveAsButton, &loadButton, &settingsButton };

    // The first button starts 10 px right of the preset button, and each next one a button width
    // plus 10 further.
    for (int k = 0; k < 4; ++k)
    {
        buttons[k]->setBounds (presetButton.getRight() + k * (buttonWidth + 10) + 10, buttonY, buttonWidth, buttonHeight);
        buttonLabels[k]->setBounds (buttons[k]->getBounds());
        holders[k]->setBounds (buttons[k]->getBounds());
    }
}
