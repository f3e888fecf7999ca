#include "PopUpDisplayHolder.h"
#include "PopUpDisplay.h"

namespace vdn
{
void PopUpSettings::mergeFrom (const PopUpSettings& other)
{
    const auto take = [] (auto& mine, const auto& theirs)
    {
        if (theirs.has_value())
            mine = theirs;
    };

    take (font, other.font);
    take (textColour, other.textColour);
    take (justification, other.justification);
    take (offset, other.offset);
    take (delayMs, other.delayMs);
    take (parent, other.parent);
    take (followDrag, other.followDrag);
}

void PopUpDisplayHolder::setPopUpText (const juce::String& newText)
{
    {
        const juce::SpinLock::ScopedLockType sl (textLock);
        popUpText = newText;
    }

    if (display != nullptr && display->currentHolder == this)
        display->setText (newText);
}

juce::String PopUpDisplayHolder::getPopUpText() const
{
    const juce::SpinLock::ScopedLockType sl (textLock);
    return popUpText;
}

PopUpDisplay::PopUpDisplay()
{
    label.setName ("PopUpDisplayLabel");
    label.setColour (juce::Label::textColourId, juce::Colours::black);
    label.setInterceptsMouseClicks (false, true);
    setInterceptsMouseClicks (false, true);
    addAndMakeVisible (label);
    setSize (100, 20);
}

PopUpDisplay::~PopUpDisplay() = default;

void PopUpDisplay::setText (const juce::String& text)
{
    label.setText (text, juce::sendNotification);

    const auto font = label.getFont();
    setSize ((int) ((float) font.getStringWidth (text) + 8.0f), (int) (font.getHeight() + 8.0f));
    setVisible (text.isNotEmpty());
}

void PopUpDisplay::resized()
{
    label.setBounds (getLocalBounds());
}
} // namespace vdn
