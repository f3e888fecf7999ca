#pragma once

#include "PopUpDisplayHolder.h"

namespace vdn
{
/** The editor's floating value box: shows the value text of one holder at a time. */
class PopUpDisplay : public juce::Component
{
public:
    PopUpDisplay();
    ~PopUpDisplay() override;

    /** Shows the text: the box keeps its position, takes the text's size plus a margin of 4 on
        each side and is visible exactly when the text is not empty. */
    void setText (const juce::String& text);

    void resized() override;

    /** The holder whose text is shown, or null. */
    PopUpDisplayHolder* currentHolder = nullptr;

    juce::Label label;
};
} // namespace vdn
