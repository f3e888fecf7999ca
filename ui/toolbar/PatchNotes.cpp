/*
 * Shows release notes in a read-only, scrolling text editor under a logo strip, with an Ok button
 * below it that ends the modal state with the result 1. The constructor, resized and paint each
 * return early when the notes are empty, so such a component has no children, no layout and no
 * drawing.
 */
#include "PatchNotes.h"

#include <BinaryData.h>

namespace vdn
{
PatchNotes::PatchNotes (const juce::String& notes)
    : notesText (notes)
{
    if (notesText.isEmpty())
        return;

    textEditor.setMultiLine (true, true);
    textEditor.setReadOnly (true);
    textEditor.setScrollbarsShown (true);
    textEditor.setColour (juce::TextEditor::backgroundColourId, juce::Colour (backgroundColour));
    textEditor.setFont (juce::Font (12.0f));
    textEditor.setText (notesText, false);
    addAndMakeVisible (textEditor);

    okButton.setButtonText ("Ok");
    okButton.addShortcut (juce::KeyPress (juce::KeyPress::returnKey));
    okButton.onClick = [this] { exitModalState (1); };
    addAndMakeVisible (okButton);

    logo = juce::ImageCache::getFromMemory (BinaryData::Patch_Notes_Logo_png, BinaryData::Patch_Notes_Logo_pngSize);
}

void PatchNotes::resized()
{
    if (notesText.isEmpty())
        return;

    // The header takes up to 25 px and the button row up to 30 px, so a component only 20 px tall
    // gets top 20, bottom 0 and an editor of zero height.
    const auto w = getWidth(), h = getHeight();
    const auto top = juce::jmin (h, 25);
    const auto bottom = juce::jmin (h - top, 30);

    textEditor.setBounds (0, top, w, h - top - bottom);
    okButton.setBounds (w / 2 - 16, top + textEditor.getHeight(), 40, 25);
}

void PatchNotes::paint (juce::Graphics& g)
{
    if (notesText.isEmpty())
        return;

    g.fillAll (juce::Colour (backgroundColour));
    g.setColour (juce::Colours::white);
    g.drawRect (textEditor.getBounds(), 1);

    if (logo.isValid())
        g.drawImage (logo, juce::Rectangle<int> (2, 1, getWidth() / 6, juce::jmin (getHeight(), 25) - 4).toFloat());
}
} // namespace vdn
