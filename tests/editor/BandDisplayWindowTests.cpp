/*
 * Tests BandDisplayWindow, which shows the state tree's CURRENT_BAND as label text and colour,
 * opens a band chooser menu when clicked, paints a picture rescaled from embedded PNG data, and
 * joins a GL render tree. CurrentBandWatcher counts CURRENT_BAND changes, so a click that should
 * change nothing can be checked. CapturedMenu replaces the display's showMenu hook. A click then
 * records the menu, its target and its items instead of opening a popup, and the chooser component
 * stays alive so the test can press its buttons.
 */
#include <editor/BandDisplayWindow.h>
#include <core/Constants.h>
#include <processor/PluginProcessor.h>
#include <support/MessageLoop.h>
#include <ui/GLTestWindow.h>
#include <ui/MouseTestSupport.h>

#include <BinaryData.h>
#include <gtest/gtest.h>

#include <thread>

namespace
{
    /** Counts the changes of "CURRENT_BAND". */
    struct CurrentBandWatcher : public juce::ValueTree::Listener
    {
        // The tree handle is kept so the destructor removes the listener from the same tree it was
        // added to.
        explicit CurrentBandWatcher (juce::ValueTree t) : tree (t) { tree.addListener (this); }
        ~CurrentBandWatcher() override { tree.removeListener (this); }

        // Only CURRENT_BAND changes are counted; other properties are ignored.
        void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& property) override
        {
            if (property == CURRENT_BAND)
                ++changes;
        }

        juce::ValueTree tree;
        int changes = 0;
    };

    /** The band chooser that a click on the display would show, taken from the menu it builds. */
    struct CapturedMenu
    {
        explicit CapturedMenu (BandDisplayWindow& display)
        {
            // The hook runs in place of showing a menu, and each call increments shown.
            display.showMenu = [this] (juce::PopupMenu& menu, const juce::PopupMenu::Options& options)
            {
                ++shown;
                target = options.getTargetComponent();
                area = options.getTargetScreenArea();

                for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
                {
                    auto& item = it.getItem();
                    ids.push_back (item.itemID);
                    titles.push_back (item.text);
                    // chooser and keepAlive hold the last item's component. dynamic_cast leaves
                    // chooser null if the component is not a BandSelectPopUp, and keepAlive's
                    // reference keeps the component alive after the menu is gone.
                    chooser = dynamic_cast<BandSelectPopUp*> (item.customComponent.get());
                    keepAlive = item.customComponent;
                }
            };
        }

        int shown = 0;
        juce::Component* target = nullptr;
        juce::Rectangle<int> area;
        std::vector<int> ids;
        std::vector<juce::String> titles;
        BandSelectPopUp* chooser = nullptr;
        juce::ReferenceCountedObjectPtr<juce::PopupMenu::CustomComponent> keepAlive;
    };
}

TEST (BandDisplayWindow, ShowsTheCurrentItemInItsColour)
{
    // Items 0 to 5 show as 1 to 6, item 6 as HP and item 7 as LP; the last two share one colour.
    struct Case { int item; const char* text; juce::uint32 colour; };
    const Case cases[] {
        { 0, "1", 0xFF42C1C7 }, { 3, "4", 0xFFEB008B }, { 5, "6", 0xFF0072BC },
        { 6, "HP", 0xFFC0C0C0 }, { 7, "LP", 0xFFC0C0C0 },
    };

    juce::ValueTree tree (TessaAudioProcessor::createStateTree());

    for (const auto& c : cases)
    {
        tree.setProperty (CURRENT_BAND, c.item, nullptr);
        // Each display is built after the property is set, so it reads the current item at
        // construction.
        BandDisplayWindow display (tree);
        EXPECT_EQ (display.bandLabel.getText(), juce::String (c.text));
        EXPECT_EQ (display.bandLabel.findColour (juce::Label::textColourId), juce::Colour (c.colour)) << c.text;
    }

    // Then it follows the tree, also when another thread writes it.
    BandDisplayWindow display (tree);
    // A write on the message thread shows at once.
    tree.setProperty (CURRENT_BAND, 2, nullptr);
    EXPECT_EQ (display.bandLabel.getText(), juce::String ("3"));

    // A write from another thread only shows after the message loop runs, hence the wait of up to
    // 5000.
    std::thread writer ([&] { tree.setProperty (CURRENT_BAND, 6, nullptr); });
    writer.join();
    ASSERT_TRUE (testing_support::runMessageLoopUntil ([&] { return display.bandLabel.getText() == "HP"; }, 5000));
    EXPECT_EQ (display.bandLabel.findColour (juce::Label::textColourId), juce::Colour (0xFFC0C0C0));
}

TEST (BandDisplayWindow, AClickOpensTheChooserWhoseButtonsWriteTheCurrentItem)
{
    TessaAudioProcessor processor;
    auto& tree = processor.stateTree;
    CurrentBandWatcher watcher (tree);

    juce::Component window;
    BandDisplayWindow display (tree);
    window.addAndMakeVisible (display);
    display.setBounds (10, 10, 56, 56);
    mouse_testing::putOnDesktop (window, 100, 100);
    CapturedMenu captured (display);

    // The display spans 10 to 66 in the window, so (38, 38) lands in its middle.
    mouse_testing::clickAt (window, { 38, 38 });
    ASSERT_EQ (captured.shown, 1);
    // The menu has exactly one item, id 1, titled Band Chooser, aimed at the display's own screen
    // area.
    EXPECT_EQ (captured.ids, std::vector<int> { 1 });
    EXPECT_EQ (captured.titles, std::vector<juce::String> { "Band Chooser" });
    EXPECT_EQ (captured.target, &display);
    EXPECT_EQ (captured.area, display.getScreenBounds());
    ASSERT_NE (captured.chooser, nullptr);

    auto& chooser = *captured.chooser;
    int w = 0, h = 0;
    chooser.getIdealSize (w, h);
    EXPECT_EQ (w, 250);
    EXPECT_EQ (h, 30);
    chooser.setSize (w, h);

    // The buttons left to right, each 31 wide.
    const int xs[] { 0, 31, 62, 93, 125, 156, 187, 218 };
    // The order is HP, bands 1 to 6, LP, mapping to items 6, 0 to 5 and 7. The fifth button starts
    // at 125, one pixel later than a steady 31 step, so the last one ends at 249 of the 250.
    const char* texts[] { "HP", "1", "2", "3", "4", "5", "6", "LP" };
    const int items[] { 6, 0, 1, 2, 3, 4, 5, 7 };
    ASSERT_EQ (chooser.bandButtons.size(), 8);

    for (int i = 0; i < 8; ++i)
    {
        auto& button = *chooser.bandButtons[i];
        EXPECT_EQ (button.getBounds(), juce::Rectangle<int> (xs[i], 0, 31, 30)) << i;
        EXPECT_EQ (button.getButtonText(), juce::String (texts[i]));
        // Buttons do not toggle when clicked. Their look comes from colours: black fill and text
        // in the on state, and the item's colour for the off text and the on fill.
        EXPECT_FALSE (button.getClickingTogglesState());
        EXPECT_EQ (button.findColour (juce::TextButton::buttonColourId), juce::Colour (0xFF000000));
        EXPECT_EQ (button.findColour (juce::TextButton::textColourOnId), juce::Colour (0xFF000000));
        EXPECT_EQ (button.findColour (juce::TextButton::textColourOffId), BandDisplayWindow::colourForItem (items[i]));
        EXPECT_EQ (button.findColour (juce::TextButton::buttonOnColourId), BandDisplayWindow::colourForItem (items[i]));

        button.triggerClick();
        // Each click's write to CURRENT_BAND is awaited through the message loop, then the label
        // must show the same item.
        ASSERT_TRUE (testing_support::runMessageLoopUntil ([&] { return (int) tree.getProperty (CURRENT_BAND) == items[i]; }, 5000)) << i;
        EXPECT_EQ (display.bandLabel.getText(), BandDisplayWindow::textForItem (items[i]));
    }

    // Clicking the item already chosen changes nothing and tells no one.
    const auto changes = watcher.changes;
    chooser.bandButtons[7]->triggerClick();
    testing_support::runMessageLoopFor (50);
    EXPECT_EQ (watcher.changes, changes);
    EXPECT_TRUE (tree.getProperty (CURRENT_BAND).isInt());
}

TEST (BandDisplayWindow, ScalesItsPictureFromTheOriginalAtEveryResize)
{
    juce::ValueTree tree (TessaAudioProcessor::createStateTree());
    BandDisplayWindow display (tree);
    const auto original = juce::ImageCache::getFromMemory (BinaryData::Channel_Select_Box_png,
                                                           BinaryData::Channel_Select_Box_pngSize);

    // Shrinking to 13 and growing back to 56 shows that each size comes from the original picture,
    // not from the previous scaled image.
    for (int size : { 56, 13, 40, 56 })
    {
        display.setSize (size, size);
        const auto expected = original.rescaled (size, size);
        const auto image = display.getImage();
        ASSERT_EQ (image.getBounds(), expected.getBounds());

        // Three sample points per size, one of them 2 pixels from the left edge.
        for (auto p : { juce::Point<int> (size / 2, size / 2), juce::Point<int> (size / 4, size / 3),
                        juce::Point<int> (2, size / 2) })
            EXPECT_EQ (image.getPixelAt (p.x, p.y), expected.getPixelAt (p.x, p.y)) << size;

        // Drawn unscaled at the origin.
        juce::Image drawn (juce::Image::ARGB, size, size, true);
        {
            juce::Graphics g (drawn);
            // paintContent draws into a fresh transparent image the display's size, and its centre
            // pixel must match the rescaled original.
            display.paintContent (g, drawn.getBounds());
        }
        EXPECT_EQ (drawn.getPixelAt (size / 2, size / 2), expected.getPixelAt (size / 2, size / 2));
    }

    // The label at the band strip's size, and its font.
    display.setSize (56, 56);
    // Back at 56, the label sits at (3, 4), is 50 square and uses a 25-point font.
    EXPECT_EQ (display.bandLabel.getBounds(), juce::Rectangle<int> (3, 4, 50, 50));
    EXPECT_FLOAT_EQ (display.bandLabel.getFont().getHeight(), 25.0f);
    EXPECT_EQ (display.bandLabel.getFont().getTypefaceName(), myriadProRegular().getTypefaceName());
}

TEST (BandDisplayWindow, JoiningTheRenderTreeShowsTheLabelAndPassesClicksThrough)
{
    juce::ValueTree tree (TessaAudioProcessor::createStateTree());
    gl_testing::TestEditor editor (200, 100);
    BandDisplayWindow display (tree);
    // addToParent places the display in the editor's content, after which the label must be its
    // visible child.
    display.addToParent (editor.content, &editor, true);
    display.setBounds (0, 0, 56, 56);

    EXPECT_EQ (display.bandLabel.getParentComponent(), &display);
    EXPECT_TRUE (display.bandLabel.isVisible());

    // Both flags start true, so reading false after the call proves the label ignores clicks on
    // itself and on its children.
    bool self = true, children = true;
    display.bandLabel.getInterceptsMouseClicks (self, children);
    EXPECT_FALSE (self);
    EXPECT_FALSE (children);
    EXPECT_EQ (display.getName(), juce::String ("Band Display Window"));

    // The display leaves the render tree before it and the editor are destroyed.
    display.leaveRenderTree();
}
