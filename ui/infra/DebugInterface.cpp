/*
 * Builds the debug window's content on the process's debug store. Interface lays out four buttons,
 * a name panel, a grid of sliders bound to the store's debug controls, and a read-only monospaced
 * log. The store feeds the log through logCallback, which the constructor installs and the
 * destructor removes. ControlsPanel listens to the store's control set and rebuilds its sliders on
 * each change message, then asks Interface to lay itself out again so the panel's height follows
 * the row count. The flags menu combines the store's own flag items with two bulk items, and
 * Window holds an Interface and deletes itself when closed.
 */
#include "DebugInterface.h"

namespace vdn::Debug
{
namespace
{
    /** Shows the plug-in's name above the controls. */
    class UpperPanel : public juce::Component
    {
    public:
        explicit UpperPanel (const juce::String& pluginName)
        {
            name.setText (pluginName.isNotEmpty() ? pluginName : juce::String ("(no plug-in name)"),
                          juce::dontSendNotification);
            name.setJustificationType (juce::Justification::centredLeft);
            addAndMakeVisible (name);
        }

        // The name takes the top 24 px of the panel after a 4 px inset on every side.
        void resized() override { name.setBounds (getLocalBounds().reduced (4).removeFromTop (24)); }

    private:
        juce::Label name;
    };

    /** One slider per debug control, controlsPerRow to a row; rebuilt whenever a control is
        added, after which the owner lays the window out again. */
    class ControlsPanel : public juce::Component, private juce::ChangeListener
    {
    public:
        ControlsPanel (DebugControlSet& controlSet, std::function<void()> layoutChanged)
            : controls (controlSet), onLayoutChanged (std::move (layoutChanged))
        {
            // Subscribing keeps the grid in step with controls added while the window is open;
            // rebuild then covers the ones that already exist.
            controls.addChangeListener (this);
            rebuild();
        }

        // Unsubscribing stops the shared control set from calling back into a destroyed panel.
        ~ControlsPanel() override { controls.removeChangeListener (this); }

        void resized() override
        {
            // Integer division, so a 720 px panel gives 180 px cells; the cell at index 5 lands in
            // row 1, column 1, at x 180 and y 100.
            const auto cellWidth = getWidth() / DebugControlSet::controlsPerRow;

            for (size_t i = 0; i < cells.size(); ++i)
            {
                const auto row = (int) i / DebugControlSet::controlsPerRow;
                const auto column = (int) i % DebugControlSet::controlsPerRow;
                juce::Rectangle<int> cell (column * cellWidth, row * Interface::controlRowHeight,
                                           cellWidth, Interface::controlRowHeight);
                // The label takes the top 24 px of the 100 px cell, and the slider fills the
                // remaining 76 px less a 4 px inset.
                cells[i]->label.setBounds (cell.removeFromTop (24));
                cells[i]->slider.setBounds (cell.reduced (4));
            }
        }

        int getNumCells() const { return (int) cells.size(); }

    private:
        struct Cell
        {
            juce::Label label;
            juce::Slider slider { juce::Slider::LinearHorizontal, juce::Slider::TextBoxRight };
        };

        // The owner must run resized after the rebuild, because a new control can add a row and
        // change the panel's height.
        void changeListenerCallback (juce::ChangeBroadcaster*) override
        {
            rebuild();
            onLayoutChanged();
        }

        void rebuild()
        {
            // Every cell is rebuilt from a copy taken under the set's lock, so a control added
            // from another thread mid-loop waits for the next change message.
            cells.clear();

            for (const auto& control : controls.getControls())
            {
                auto cell = std::make_unique<Cell>();
                cell->label.setText (control.name, juce::dontSendNotification);
                cell->slider.setRange (control.range.getStart(), control.range.getEnd());
                // The slider shares the control's value source, so moving it changes the value
                // that code holding a copy of control.value reads.
                cell->slider.getValueObject().referTo (control.value);
                addAndMakeVisible (cell->label);
                addAndMakeVisible (cell->slider);
                cells.push_back (std::move (cell));
            }

            // Lays the new cells out at the current width without waiting for a size change.
            resized();
        }

        DebugControlSet& controls;
        std::function<void()> onLayoutChanged;
        std::vector<std::unique_ptr<Cell>> cells;
    };
}

// For example, the plug-in name "Comp" gives the title "Comp debug", and an empty name gives
// "vdnDebugger debug".
Interface::Interface (Data& dataToShow)
    : data (dataToShow),
      lookAndFeel (std::make_shared<juce::LookAndFeel_V4> (juce::LookAndFeel_V4::getDarkColourScheme())),
      title ((dataToShow.getPluginName().isNotEmpty() ? dataToShow.getPluginName() : juce::String ("vdnDebugger")) + " debug")
{
    setLookAndFeel (lookAndFeel.get());

    clearButton.onClick = [this] { logEditor->clear(); };

    // Held, the log stays where the reader scrolled it instead of following new lines.
    holdButton.setClickingTogglesState (true);
    // appendToLog still moves the caret to the end, so this only decides whether the view follows
    // it.
    holdButton.onClick = [this] { logEditor->setScrollToShowCursor (! holdButton.getToggleState()); };

    flagsButton.onClick = [this] { showFlagsMenu(); };

    onTopButton.setClickingTogglesState (true);
    onTopButton.onClick = [this] { getTopLevelComponent()->setAlwaysOnTop (onTopButton.getToggleState()); };

    for (auto* button : { &clearButton, &holdButton, &flagsButton, &onTopButton })
        addAndMakeVisible (button);

    upperPanel = std::make_unique<UpperPanel> (dataToShow.getPluginName());
    addAndMakeVisible (*upperPanel);

    controlsPanel = std::make_unique<ControlsPanel> (dataToShow.controls, [this] { resized(); });
    addAndMakeVisible (*controlsPanel);

    logEditor = std::make_unique<juce::TextEditor>();
    logEditor->setMultiLine (true);
    logEditor->setReadOnly (true);
    logEditor->setScrollbarsShown (true);
    logEditor->setFont (juce::Font (juce::Font::getDefaultMonospacedFontName(), 13.0f, juce::Font::plain));
    addAndMakeVisible (*logEditor);

    // If a tick calls the callback after this component has been deleted, the SafePointer turns
    // the call into a no-op.
    juce::Component::SafePointer<Interface> safeThis (this);
    data.logCallback = [safeThis] (const juce::String& text)
    {
        if (safeThis != nullptr)
            safeThis->appendToLog (text);
    };

    // Must follow the assignment above: refreshLog writes the stored history through logCallback,
    // so the log starts filled.
    data.refreshLog();
}

Interface::~Interface()
{
    setLookAndFeel (nullptr);
    // The store outlives the window, so without this its timer would keep calling into the gone
    // log.
    data.logCallback = nullptr;

    // The controls panel's destructor unsubscribes from the store's control set here, while data
    // is still reachable.
    upperPanel.reset();
    controlsPanel.reset();
    logEditor.reset();
}

void Interface::resized()
{
    const auto w = getWidth();
    const auto h = getHeight();
    const auto rowHeight = std::min (h, buttonHeight);

    // At a width of 720: Clear spans 0–50, Hold 50–115, Flags 115–180 and On top 645–720, each at
    // most 25 px high.
    clearButton.setBounds (0, 0, std::min (w, 50), rowHeight);

    const auto secondX = clearButton.getRight();
    holdButton.setBounds (secondX, 0, std::min (std::max (0, w - secondX), 65), rowHeight);

    const auto thirdX = holdButton.getRight();
    flagsButton.setBounds (thirdX, 0, std::min (std::max (0, w - thirdX), 65), rowHeight);

    const auto fourthWidth = std::min (w, 75);
    onTopButton.setBounds (w - fourthWidth, 0, fourthWidth, rowHeight);

    upperPanel->setBounds (0, buttonHeight, w, upperPanelHeight);
    auto top = upperPanel->getBottom();

    // Five controls give two rows, so the panel asks for 225 px, clamped to the height left under
    // the name panel.
    const auto rows = data.controls.getNumRows();
    controlsPanel->setVisible (rows > 0);

    if (rows > 0)
    {
        controlsPanel->setBounds (0, top, w, std::min (std::max (0, h - top), rows * controlRowHeight + 25));
        top = controlsPanel->getBottom();
    }

    // The log takes whatever height remains, or none.
    logEditor->setBounds (0, top, w, std::max (0, h - top));
}

juce::PopupMenu Interface::createFlagsMenu()
{
    juce::PopupMenu menu;
    menu.setLookAndFeel (lookAndFeel.get());
    data.addFlagItems (menu, *logEditor);
    menu.addSeparator();

    // The flags the menu lists, as it was built.
    std::vector<juce::String> tags;
    for (const auto& entry : data.getFlags())
        tags.push_back (entry.first);

    // A menu item chosen after the window has closed does nothing.
    juce::Component::SafePointer<Interface> safeThis (this);

    menu.addItem ("Clear all flags", [safeThis, tags] { if (safeThis != nullptr) safeThis->setFlags (tags, false); });
    menu.addItem ("Enable all flags", [safeThis, tags] { if (safeThis != nullptr) safeThis->setFlags (tags, true); });

    return menu;
}

// When switching on, each pass clears and rebuilds the log, so it ends as the full history of the
// tags shown; the file is written once at the end.
void Interface::setFlags (const std::vector<juce::String>& tags, bool shown)
{
    for (const auto& tag : tags)
    {
        data.setFlag (tag, shown);
        logEditor->clear();

        if (shown)
            data.refreshLog();
    }

    data.saveFlags();
}

void Interface::showFlagsMenu()
{
    // The menu closes by itself once this window has gone; the completion function, released
    // only after the menu's window, keeps the look-and-feel alive until then.
    createFlagsMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this),
                                     [keepAlive = lookAndFeel] (int) {});
}

void Interface::appendToLog (const juce::String& text)
{
    // Moving the caret first puts new text at the end even after the reader has clicked elsewhere
    // in the log.
    logEditor->moveCaretToEnd();
    logEditor->insertTextAtCaret (text);
}

//==============================================================================
Window::Window()
    : juce::DocumentWindow ("vdnDebugger", juce::Colours::darkgrey, juce::DocumentWindow::allButtons)
{
    // getInstance creates the store on first use; the window owns the content (setContentOwned)
    // and keeps its own size rather than the content's.
    auto* content = new Interface (*Data::getInstance());
    setName (content->getWindowTitle());
    setUsingNativeTitleBar (true);
    setContentOwned (content, false);
    setResizable (true, false);
    centreWithSize (720, 560);
}

Window* Window::open()
{
    // No one keeps the returned pointer to manage it; the window's only owner is its own close
    // button.
    auto* window = new Window();
    window->setVisible (true);
    return window;
}

void Window::closeButtonPressed()
{
    // Nothing may touch a member after this line.
    delete this;
}
} // namespace vdn::Debug
