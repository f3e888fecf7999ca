/*
 * Checks the plugin toolbar built by `ToolbarOnProcessor`. Each test reads the toolbar's layout,
 * menus, links and dialogs from what the fixture's `ui` records, since menus, URLs and file
 * dialogs land in `ui->menus`, `ui->links` and `ui->dialogs` instead of opening. The on-screen
 * tests put the toolbar or an editor on the desktop and run the message loop until clicks or state
 * changes arrive. They take it off the desktop again before it is destroyed.
 */
#include "ToolbarTestSupport.h"

#include "support/MessageLoop.h"

#include <ui/toolbar/PatchNotes.h>

using namespace toolbar_testing;

TEST (Toolbar, PlacesItsPiecesAtThePluginSize)
{
    ToolbarOnProcessor fixture;
    auto& t = *fixture.toolbar;
    // 792 by 67 is the size the expected rectangles below are worked out for.
    t.setBounds (0, 0, 792, 67);

    const auto buttons = t.getImageButtons();
    // A 44-pixel square first, then one 149-wide button, then four 129-wide buttons, each starting
    // 10 pixels after the last ends: 59 + 149 + 10 = 218, 218 + 129 + 10 = 357, and so on.
    const juce::Rectangle<int> expected[] {
        { 10, 11, 44, 44 }, { 59, 7, 149, 52 }, { 218, 7, 129, 52 }, { 357, 7, 129, 52 }, { 496, 7, 129, 52 }, { 635, 7, 129, 52 },
    };

    for (size_t i = 0; i < buttons.size(); ++i)
        EXPECT_EQ (buttons[i]->getBounds(), expected[i]) << i;

    EXPECT_EQ (t.presetNameLabel.getBounds(), t.presetButton.getBounds());

    const juce::Component* holders[] { &t.saveMenu, &t.saveAsMenu, &t.loadPresetMenu, &t.settingsMenu };
    const char* captions[] { "save", "saveAs", "loadPreset", "settings" };
    for (int k = 0; k < 4; ++k)
    {
        // The save, save-as, load and settings holders sit exactly over the third to sixth image
        // buttons, so index k maps to button k + 2.
        EXPECT_EQ (holders[k]->getBounds(), buttons[(size_t) k + 2]->getBounds()) << k;
        EXPECT_EQ (t.buttonLabels[k]->getName(), juce::String (captions[k]));
        EXPECT_EQ (t.buttonLabels[k]->getBounds(), buttons[(size_t) k + 2]->getBounds()) << k;
    }

    // Captions, the name and the holders let clicks through to the buttons below them.
    t.setVisible (true);
    // x 70 falls inside the second button (59 to 208), 250 inside the third (218 to 347) and 700
    // inside the sixth (635 to 764). `getComponentAt` finds nothing in a hidden component, hence
    // `setVisible` first.
    EXPECT_EQ (t.getComponentAt (70, 30), &t.presetButton);
    EXPECT_EQ (t.getComponentAt (250, 30), &t.saveButton);
    EXPECT_EQ (t.getComponentAt (700, 30), &t.settingsButton);
    EXPECT_EQ (t.presetNameLabel.getName(), juce::String ("presentName"));
}

TEST (Toolbar, ZoomMenuTicksTheCurrentScaleAndStoresTheChoice)
{
    ToolbarOnProcessor fixture;
    auto& t = *fixture.toolbar;
    // With an offset of -25, the ticked entry is scale × 100 + 25: 0.75 ticks 100%, 0.25 ticks
    // 50%, 1.55 ticks 180%, and 1.0 gives 125%, which is not in the menu, so nothing is ticked.
    t.zoomOffset = -25;

    std::vector<float> rescaled;
    t.rescaleEditors = [&rescaled] (float scale) { rescaled.push_back (scale); };

    struct Case { float scale; const char* ticked; };
    const Case cases[] { { 0.75f, "100%" }, { 0.25f, "50%" }, { 1.55f, "180%" }, { 1.0f, nullptr } };

    for (const auto& c : cases)
    {
        t.scaleSource = &c.scale;
        t.showZoomMenu();
        ASSERT_FALSE (fixture.ui->menus.empty());
        EXPECT_EQ (fixture.ui->menus.back().target, &t.zoomButton);
        const auto lines = describeMenu (fixture.ui->menus.back().menu);

        // 19 entries: 50% to 100% in steps of 5 (indices 0 to 10), then 110% to 180% in steps of
        // 10.
        ASSERT_EQ (lines.size(), 19u);
        EXPECT_EQ (lines.front().substr (0, 3), "50%");
        EXPECT_EQ (lines[10].substr (0, 4), "100%");
        EXPECT_EQ (lines[11].substr (0, 4), "110%");
        EXPECT_EQ (lines.back().substr (0, 4), "180%");

        // A line ending in " *" counts as ticked; the marker is cut off to leave the bare
        // percentage.
        std::vector<std::string> ticked;
        for (const auto& line : lines)
            if (line.size() > 2 && line.substr (line.size() - 2) == " *")
                ticked.push_back (line.substr (0, line.size() - 2));

        EXPECT_EQ (ticked, c.ticked != nullptr ? std::vector<std::string> { c.ticked } : std::vector<std::string> {});
    }

    // Choosing 50% passes 50 / 100 - 25 / 100 = 0.25 to `rescaleEditors` and stores 50 as the
    // percentage.
    findItem (fixture.ui->menus.back().menu, "50%")->action();
    ASSERT_EQ (rescaled.size(), 1u);
    EXPECT_FLOAT_EQ (rescaled[0], 0.25f);

    // A fresh `PropertiesFile` on the same storage parameters shows the choice reached the file,
    // not just the in-memory properties.
    juce::PropertiesFile onDisk (fixture.processor.appProperties.getStorageParameters());
    EXPECT_EQ (onDisk.getDoubleValue ("SCALE"), 50.0);
    EXPECT_EQ (vdn::readZoomPercent (fixture.processor.appProperties), 50.0);

    findItem (fixture.ui->menus.back().menu, "100%")->action();
    EXPECT_EQ (vdn::readZoomPercent (fixture.processor.appProperties), 100.0);
}

TEST (Toolbar, SettingsMenuListsItsEntriesInOrderAndOpensLinksThroughTheToolbar)
{
    ToolbarOnProcessor fixture;
    auto& holder = fixture.toolbar->settingsMenu;

    holder.showSettingsMenu();
    ASSERT_EQ (fixture.ui->menus.size(), 1u);
    EXPECT_EQ (fixture.ui->menus[0].target, &holder);

    const auto& menu = fixture.ui->menus[0].menu;
    // Entries starting "# " are section headers; the two general links precede the folder
    // preference.
    EXPECT_EQ (describeMenu (menu),
               (std::vector<std::string> { "# GENERAL", vdn::TopToolbar::makerSiteText.toStdString(), "Discord",
                                           "Support Docs", "# USER PREFERENCES", "Set Presets Folder Path" }));

    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        if (! it.getItem().isSectionHeader)
        {
            // JUCE popup menus return 0 when dismissed, so a selectable item with ID 0 could not
            // be told apart from no choice.
            EXPECT_NE (it.getItem().itemID, 0) << it.getItem().text;
        }
    }

    findItem (menu, "Discord")->action();
    findItem (menu, "Support Docs")->action();
    findItem (menu, vdn::TopToolbar::makerSiteText)->action();
    // Compared as texts: the framework's URL comparison hands the empty post data's null
    // pointer to memcmp.
    const auto text = [] (const juce::URL& link) { return link.toString (true); };
    // Links are recorded in click order, so the indices follow the three actions above.
    ASSERT_EQ (fixture.ui->links.size(), 3u);
    EXPECT_EQ (text (fixture.ui->links[0]), text (vdn::TopToolbar::communityInvitation));
    EXPECT_EQ (text (fixture.ui->links[1]), text (vdn::TopToolbar::supportDocuments));
    EXPECT_EQ (text (fixture.ui->links[2]), text (vdn::TopToolbar::makerSite));

    findItem (menu, "Set Presets Folder Path")->action();
    ASSERT_EQ (fixture.ui->dialogs.size(), 1u);
    // The folder entry asks the toolbar for a folder chooser rather than opening a link.
    EXPECT_EQ (fixture.ui->dialogs[0].request.kind, vdn::ToolbarInteraction::FileDialogKind::chooseFolder);

    // The editor's own entries follow.
    holder.extraSettingsItems = [] (juce::PopupMenu& m) { m.addItem (100, "Editor Item"); };
    holder.showSettingsMenu();
    // Entries added by `extraSettingsItems` come after the built-in ones.
    EXPECT_EQ (describeMenu (fixture.ui->menus.back().menu).back(), "Editor Item");
}

TEST (Toolbar, OnScreenItShowsThePresetNameAndItsButtonsRespond)
{
    ToolbarOnProcessor fixture;
    auto& t = *fixture.toolbar;
    // The preset file takes the name shown in the label, without its extension.
    const auto file = fixture.writePreset (fixture.presets.folder.getChildFile ("Shown.tessalinepatch"), 1.0f);
    fixture.toolbar->loadPreset (file);

    t.setBounds (0, 0, 792, 67);
    t.addToDesktop (0);
    t.setVisible (true);

    EXPECT_EQ (t.presetNameLabel.getText(), juce::String ("Shown"));
    EXPECT_TRUE (t.presetNameLabel.isShowing());

    // Any pixel with alpha above zero within the label's area shows the name was painted.
    const auto snapshot = t.createComponentSnapshot (t.presetNameLabel.getBounds());
    bool drewText = false;
    for (int y = 0; y < snapshot.getHeight() && ! drewText; ++y)
        for (int x = 0; x < snapshot.getWidth() && ! drewText; ++x)
            drewText = snapshot.getPixelAt (x, y).getAlpha() > 0;
    EXPECT_TRUE (drewText);

    // Clicks arrive through the message loop, as the window system delivers them.
    struct Step { juce::Button* button; std::function<bool()> happened; };
    // Each check counts menus and dialogs so far, so the steps must run in this order; the last
    // one holds only if saving overwrote the loaded file with the current state.
    const Step steps[] {
        { &t.presetButton, [&] { return fixture.ui->menus.size() == 1; } },
        { &t.zoomButton, [&] { return fixture.ui->menus.size() == 2; } },
        { &t.settingsButton, [&] { return fixture.ui->menus.size() == 3; } },
        { &t.loadButton, [&] { return fixture.ui->dialogs.size() == 1; } },
        { &t.saveAsButton, [&] { return fixture.ui->dialogs.size() == 2; } },
        { &t.saveButton, [&] { return bytesOf (file) == fixture.state(); } },
    };

    // Moving the gain away from the loaded preset's value makes the later save change the file's
    // bytes.
    fixture.setOutputGain (-4.0f);

    for (const auto& step : steps)
    {
        step.button->triggerClick();
        EXPECT_TRUE (testing_support::runMessageLoopUntil (step.happened, 5000));
    }

    // The preset button opens its menu on the name label, and the settings button opens its menu
    // on the settings holder.
    EXPECT_EQ (fixture.ui->menus[0].target, &t.presetNameLabel);
    EXPECT_EQ (fixture.ui->menus[2].target, &t.settingsMenu);
    EXPECT_EQ (fixture.ui->dialogs[1].request.title, juce::String ("Save Preset As"));

    t.removeFromDesktop();
}

TEST (Toolbar, LongPresetNameShowsOnOneLineCutWithAnEllipsisAndWholeInTheTooltip)
{
    ToolbarOnProcessor fixture;
    auto& t = *fixture.toolbar;
    t.setBounds (0, 0, 792, 67);
    t.setVisible (true);

    const juce::String longName ("Mastering chain for the late night jazz session, vocals take twelve");
    // The label follows the state tree asynchronously, so the test runs the message loop until the
    // text arrives.
    fixture.processor.stateTree.setProperty (vdn::Keys::CurrentPresetName, longName, nullptr);
    ASSERT_TRUE (testing_support::runMessageLoopUntil ([&] { return t.presetNameLabel.getText() == longName; }, 5000));

    // The mouse finds the button under the name; its tooltip holds the whole name.
    EXPECT_EQ (t.presetButton.getTooltip(), longName);

    // The rows and columns with ink in the label's picture.
    const auto picture = t.presetNameLabel.createComponentSnapshot (t.presetNameLabel.getLocalBounds());
    // `top` starts at the height and `bottom` and `right` start at -1, so `bottom >= top` holds
    // only if some pixel had ink.
    int top = picture.getHeight(), bottom = -1, right = -1;
    for (int y = 0; y < picture.getHeight(); ++y)
        for (int x = 0; x < picture.getWidth(); ++x)
            if (picture.getPixelAt (x, y).getAlpha() > 64)
            {
                top = juce::jmin (top, y);
                bottom = juce::jmax (bottom, y);
                right = juce::jmax (right, x);
            }

    ASSERT_GE (bottom, top) << "the name is drawn";
    const auto fontHeight = t.presetNameLabel.getFont().getHeight();
    // Ink no taller than 1.2 font heights means the name was not wrapped onto a second line.
    EXPECT_LE ((float) (bottom - top + 1), fontHeight * 1.2f) << "one line";
    // Ink reaching past three quarters of the width means the text was cut at the label's edge
    // rather than scaled down to fit.
    EXPECT_GT (right, picture.getWidth() * 3 / 4) << "cut at the label's width, not shrunk";

    // The last few pixels of ink are the ellipsis's dots: all in the lower part of the line.
    const auto dotsTop = top + 0.6f * (float) (bottom - top);
    // Only the rightmost half font height of columns, where the ellipsis is drawn, is scanned.
    for (int y = 0; y < picture.getHeight(); ++y)
        for (int x = right - (int) (0.5f * fontHeight); x <= right; ++x)
        {
            if (picture.getPixelAt (x, y).getAlpha() > 64)
            {
                ASSERT_GE ((float) y, dotsTop) << "ink above the dots at (" << x << ", " << y << ")";
            }
        }

    // A short name shows whole and is the tooltip too.
    fixture.processor.stateTree.setProperty (vdn::Keys::CurrentPresetName, "Vocals", nullptr);
    ASSERT_TRUE (testing_support::runMessageLoopUntil ([&] { return t.presetNameLabel.getText() == "Vocals"; }, 5000));
    EXPECT_EQ (t.presetButton.getTooltip(), juce::String ("Vocals"));
}

TEST (Toolbar, PatchNotesOpenOverTheEditorAndCloseWithOk)
{
    struct BareEditor : juce::AudioProcessorEditor
    {
        explicit BareEditor (juce::AudioProcessor& p) : juce::AudioProcessorEditor (p) { setSize (1026, 525); }
    };

    TessaAudioProcessor processor;
    {
        // A toolbar built without patch-notes text leaves `showPatchNotes` empty.
        const TessaToolbar plugInToolbar (processor.parameters, processor.appProperties, "Tessaline");
        EXPECT_EQ (plugInToolbar.settingsMenu.showPatchNotes, nullptr);
    }

    vdn::PluginMainToolbar toolbar (processor.parameters, processor.appProperties, "Tessaline", "Fixed things.\nAdded more.");
    ASSERT_NE (toolbar.settingsMenu.showPatchNotes, nullptr);

    // Without an editor around it, nothing opens.
    toolbar.showPatchNotes();
    // No modal component opened, because the toolbar has no editor parent yet.
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);

    BareEditor editor (processor);
    editor.addAndMakeVisible (toolbar);
    editor.addToDesktop (0);
    editor.setVisible (true);

    const auto findWindow = [&editor]() -> vdn::PatchNotes*
    {
        for (auto* child : editor.getChildren())
            if (auto* notes = dynamic_cast<vdn::PatchNotes*> (child))
                return notes;
        return nullptr;
    };

    toolbar.settingsMenu.showPatchNotes();
    auto* window = findWindow();
    ASSERT_NE (window, nullptr);
    // The window is two thirds of the 1026 by 525 editor (684 by 350), centred: (1026 - 684) / 2 =
    // 171 and (525 - 350) / 2 = 87.5, truncated to 87.
    EXPECT_EQ (window->getBounds(), juce::Rectangle<int> (171, 87, 684, 350));
    EXPECT_EQ (window->textEditor.getText(), juce::String ("Fixed things.\nAdded more."));
    EXPECT_TRUE (window->textEditor.isReadOnly());
    // The expression gives (326, 320), a 40 by 25 button centred 16 pixels left of the window's
    // middle.
    EXPECT_EQ (window->okButton.getBounds(), juce::Rectangle<int> (684 / 2 - 16, 25 + 350 - 25 - 30, 40, 25));
    EXPECT_TRUE (window->logo.isValid());
    EXPECT_TRUE (window->isCurrentlyModal());

    window->okButton.triggerClick();
    // The window leaves the editor's children after the click, through the message loop.
    EXPECT_TRUE (testing_support::runMessageLoopUntil ([&] { return findWindow() == nullptr; }, 5000));

    editor.removeChildComponent (&toolbar);
    editor.removeFromDesktop();
}
