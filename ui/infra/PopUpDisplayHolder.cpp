/*
 * Merges pop-up settings one field at a time and keeps a holder's value text behind a spin lock,
 * passing new text on to the shared display only while that display is showing this holder.
 */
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

    // The text goes to the display after the lock is released, and only for the current holder, so
    // text from other holders never reaches the box.
    if (display != nullptr && display->currentHolder == this)
        display->setText (newText);
}

juce::String PopUpDisplayHolder::getPopUpText() const
{
    const juce::SpinLock::ScopedLockType sl (textLock);
    return popUpText;
}
} // namespace vdn
