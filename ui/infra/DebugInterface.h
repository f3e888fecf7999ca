#pragma once

#include "DebugData.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace vdn::Debug
{
/** The developer debug window's content: the log of the debug store, four buttons above it
    (clear the log, hold the log where it is, the flags menu, keep the window on top), a panel
    for the plug-in's name and a panel with the debug controls. While it exists it receives the
    store's log output. The store must outlive the window. Message thread only. */
class Interface : public juce::Component
{
public:
    static constexpr int buttonHeight = 25;
    static constexpr int upperPanelHeight = 125;
    static constexpr int controlRowHeight = 100;

    explicit Interface (Data& data);
    ~Interface() override;

    void resized() override;

    /** The flags menu, then shown attached to this window. */
    void showFlagsMenu();

    /** The menu showFlagsMenu shows: one item per flag, a separator, "Clear all flags" and
        "Enable all flags". */
    juce::PopupMenu createFlagsMenu();

    /** The plug-in's name followed by " debug", for the window's title bar. */
    const juce::String& getWindowTitle() const noexcept { return title; }

    /** Moves the caret to the end of the log and inserts text there. */
    void appendToLog (const juce::String& text);

    juce::TextButton clearButton { "Clear" };
    juce::TextButton holdButton { "Hold" };
    juce::TextButton flagsButton { "Flags" };
    juce::TextButton onTopButton { "On top" };
    std::unique_ptr<juce::Component> upperPanel;
    std::unique_ptr<juce::Component> controlsPanel;
    std::unique_ptr<juce::TextEditor> logEditor;

private:
    /** Switches each flag of the list, clearing the log (and rebuilding it when switching on)
        for each one, then saves the flags. */
    void setFlags (const std::vector<juce::String>& tags, bool shown);

    Data& data;
    // Shared with the flags menu while it is open, so that a window closed under its open menu
    // leaves the menu something to draw with until the menu has gone.
    std::shared_ptr<juce::LookAndFeel_V4> lookAndFeel;
    juce::String title;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Interface)
};

/** A desktop window holding an Interface on the process's debug store, titled with the plug-in's
    name; it deletes itself when closed. */
class Window : public juce::DocumentWindow
{
public:
    Window();

    /** Opens a new window; it lives until the user closes it. */
    static Window* open();

    void closeButtonPressed() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Window)
};
} // namespace vdn::Debug
