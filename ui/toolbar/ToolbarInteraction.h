#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace vdn
{
/** Turns the end of a modal state into a call of a stored function with the modal result. */
class ModalComponentAction : public juce::ModalComponentManager::Callback
{
public:
    /** The function must be set; it receives the modal result. */
    explicit ModalComponentAction (std::function<void (int)> actionToCall);

    void modalStateFinished (int returnValue) override;

private:
    std::function<void (int)> action;
};

/** Shows a menu asynchronously below the component, with the framework's default options aimed
    at it; the items carry their own actions. */
void showMenuAtComponent (const juce::PopupMenu& menu, juce::Component& component);

/** Everything through which the toolbar talks to the user outside its own components: alerts, the
    one kind of question, file and folder dialogs, popup menus and web links. All of it is
    asynchronous: answers arrive later, on the message thread, through the functions given. The
    toolbar uses NativeToolbarInteraction unless another one is given (tests replace it, so that no
    real window opens). */
class ToolbarInteraction
{
public:
    virtual ~ToolbarInteraction() = default;

    /** What a file dialog is for. */
    enum class FileDialogKind { openFile, saveFile, chooseFolder };

    struct FileDialogRequest
    {
        FileDialogKind kind;
        juce::String title;
        juce::File startingLocation;
        /** Wildcard patterns, separated by ";". */
        juce::String filters;
    };

    /** An alert without icon with the one button "Okay". */
    virtual void showAlert (const juce::String& title, const juce::String& message,
                            juce::Component* associatedComponent) = 0;

    /** An alert without icon with two buttons; the answer is 1 for the first, 0 for the second
        (or when the alert is dismissed). */
    virtual void askQuestion (const juce::String& title, const juce::String& message,
                              const juce::String& confirmButton, const juce::String& cancelButton,
                              juce::Component* associatedComponent, std::function<void (int)> onAnswer) = 0;

    /** A file dialog; onChosen receives the first chosen file or folder, or juce::File() when the
        dialog was cancelled. A new dialog replaces one still open. */
    virtual void chooseFile (const FileDialogRequest& request, std::function<void (const juce::File&)> onChosen) = 0;

    /** Shows a popup menu at the component (see showMenuAtComponent). */
    virtual void showMenu (const juce::PopupMenu& menu, juce::Component& target) = 0;

    /** Opens a web page in the user's browser. */
    virtual void openLink (const juce::URL& link) = 0;
};

/** The real alerts, dialogs, menus and browser. */
class NativeToolbarInteraction : public ToolbarInteraction
{
public:
    void showAlert (const juce::String& title, const juce::String& message, juce::Component* associatedComponent) override;
    void askQuestion (const juce::String& title, const juce::String& message,
                      const juce::String& confirmButton, const juce::String& cancelButton,
                      juce::Component* associatedComponent, std::function<void (int)> onAnswer) override;
    void chooseFile (const FileDialogRequest& request, std::function<void (const juce::File&)> onChosen) override;
    void showMenu (const juce::PopupMenu& menu, juce::Component& target) override;
    void openLink (const juce::URL& link) override;

private:
    /** The dialog while it is open; destroyed with this object. */
    std::unique_ptr<juce::FileChooser> fileChooser;
};
} // namespace vdn
