/*
 * Hands the toolbar's requests to the framework's asynchronous alerts, file chooser, popup menus
 * and browser launch; each call returns at once and any answer reaches the given function later.
 * ModalComponentAction carries a question's answer back, and the file chooser is kept as a member
 * so that it lives until it reports.
 */
#include "ToolbarInteraction.h"

namespace vdn
{
ModalComponentAction::ModalComponentAction (std::function<void (int)> actionToCall)
    : action (std::move (actionToCall))
{
    // modalStateFinished checks the function again, so in release builds an empty one only drops
    // the answer.
    jassert (action != nullptr);
}

void ModalComponentAction::modalStateFinished (int returnValue)
{
    if (action != nullptr)
        action (returnValue);
}

void showMenuAtComponent (const juce::PopupMenu& menu, juce::Component& component)
{
    // showMenuAsync cannot be called on a const menu, so a copy is shown.
    juce::PopupMenu shown (menu);
    shown.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&component));
}

void NativeToolbarInteraction::showAlert (const juce::String& title, const juce::String& message,
                                          juce::Component* associatedComponent)
{
    // No callback is given: the Okay button only dismisses the alert.
    juce::AlertWindow::showAsync (juce::MessageBoxOptions()
                                      .withIconType (juce::MessageBoxIconType::NoIcon)
                                      .withTitle (title)
                                      .withMessage (message)
                                      .withButton ("Okay")
                                      .withAssociatedComponent (associatedComponent),
                                  nullptr);
}

void NativeToolbarInteraction::askQuestion (const juce::String& title, const juce::String& message,
                                            const juce::String& confirmButton, const juce::String& cancelButton,
                                            juce::Component* associatedComponent, std::function<void (int)> onAnswer)
{
    // The framework deletes the action object after calling it with the button's result.
    juce::AlertWindow::showAsync (juce::MessageBoxOptions()
                                      .withIconType (juce::MessageBoxIconType::NoIcon)
                                      .withTitle (title)
                                      .withMessage (message)
                                      .withButton (confirmButton)
                                      .withButton (cancelButton)
                                      .withAssociatedComponent (associatedComponent),
                                  new ModalComponentAction (std::move (onAnswer)));
}

void NativeToolbarInteraction::chooseFile (const FileDialogRequest& request,
                                           std::function<void (const juce::File&)> onChosen)
{
    // Assigning destroys any chooser still open, which closes its dialog.
    fileChooser = std::make_unique<juce::FileChooser> (request.title, request.startingLocation, request.filters);

    int flags = 0;
    switch (request.kind)
    {
        // Save mode lets the user type a new file name; choosing a folder needs openMode with
        // canSelectDirectories.
        case FileDialogKind::openFile:     flags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles; break;
        case FileDialogKind::saveFile:     flags = juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles; break;
        case FileDialogKind::chooseFolder: flags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories; break;
    }

    fileChooser->launchAsync (flags, [onChosen = std::move (onChosen)] (const juce::FileChooser& chooser)
    {
        // An empty function is skipped rather than called.
        if (onChosen != nullptr)
            onChosen (chooser.getResult());
    });
}

void NativeToolbarInteraction::showMenu (const juce::PopupMenu& menu, juce::Component& target)
{
    showMenuAtComponent (menu, target);
}

void NativeToolbarInteraction::openLink (const juce::URL& link)
{
    // Failures are the browser's to report.
    link.launchInDefaultBrowser();
}
} // namespace vdn
