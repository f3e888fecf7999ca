#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>

namespace vdn
{
class PopUpDisplay;

/** How the editor's value pop-up shows a widget's text. Every field is optional: a widget sets
    only what it wants to change, and the pop-up merges the widget's record over its defaults. */
struct PopUpSettings
{
    std::optional<juce::Font> font;               // font of the pop-up text
    std::optional<juce::Colour> textColour;
    std::optional<juce::Justification> justification; // where the box sits relative to the mouse
    std::optional<juce::Point<int>> offset;        // distance between the mouse and the box
    std::optional<int> delayMs;                    // show delay
    std::optional<juce::Component*> parent;        // the box stays inside this component's area
    std::optional<bool> followDrag;                // the box follows the mouse while a button is held

    /** Copies every field that is set in other, with its flag; a merge never clears a field. */
    void mergeFrom (const PopUpSettings& other);
};

/** What a widget that can show the editor's value pop-up carries: its value text, whether the
    pop-up is wanted at all, an optional painter for the box and the widget's pop-up settings. */
class PopUpDisplayHolder
{
public:
    PopUpDisplayHolder() = default;
    virtual ~PopUpDisplayHolder() = default;

    /** Replaces the value text as a whole; when the editor's pop-up currently shows this holder,
        it shows the new text at once. Message thread. */
    void setPopUpText (const juce::String& newText);

    /** A copy of the value text; safe from any thread. */
    juce::String getPopUpText() const;

    /** The editor's pop-up display; null until the widget is placed in an editor. */
    PopUpDisplay* display = nullptr;

    /** While false the holder counts as no holder: the pop-up never shows over it, and bound
        controls skip computing its texts. */
    bool popUpEnabled = false;

    /** Draws the box itself when set. */
    std::function<void (juce::Graphics&, juce::Rectangle<int>)> painter;

    PopUpSettings popUpSettings;

private:
    mutable juce::SpinLock textLock;
    juce::String popUpText;

    JUCE_DECLARE_NON_COPYABLE (PopUpDisplayHolder)
};
} // namespace vdn
