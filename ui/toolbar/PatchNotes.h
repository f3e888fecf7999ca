#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace vdn
{
/** A small dark window with the release notes of the plug-in, a logo and an "Ok" button that
    ends its modal state with the result 1. With empty notes it shows and draws nothing. */
class PatchNotes : public juce::Component
{
public:
    explicit PatchNotes (const juce::String& notes);

    void resized() override;
    void paint (juce::Graphics&) override;

    static constexpr juce::uint32 backgroundColour = 0xff1a1a1a;

    const juce::String notesText;
    juce::TextEditor textEditor;
    juce::TextButton okButton;
    juce::Image logo;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PatchNotes)
};
} // namespace vdn
