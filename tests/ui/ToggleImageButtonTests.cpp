/*
 * Exercises the cached toggle image button: it draws an on or off image chosen from its toggle
 * state and button state, falls back to a default or owner-supplied painter when an image is
 * missing, owns a centred label created from the first non-empty text, and follows a bound
 * juce::Value. Pixels are read from software snapshots of the button, and in the last test through
 * an OpenGL probe.
 */
#include "BindingTestSupport.h"
#include "ControlsTestSupport.h"
#include "GLTestWindow.h"
#include "MouseTestSupport.h"

#include <ui/controls/ToggleImageButtonCached.h>

#include <gtest/gtest.h>

using namespace controls_testing;

namespace
{
    // Two clearly different colours let near() tell which image a pixel came from.
    const auto onColour = juce::Colour (0xff20c040);
    const auto offColour = juce::Colour (0xff402010);

    juce::Colour centreOf (const juce::Image& image)
    {
        return image.getPixelAt (image.getWidth() / 2, image.getHeight() / 2);
    }

    // The default 30 by 10 images exactly fill the 30 by 10 buttons the tests use.
    void giveImages (vdn::ToggleImageButtonCached& button, int onWidth = 30, int offWidth = 30)
    {
        button.onImage = solid (onColour, onWidth, 10);
        button.offImage = solid (offColour, offWidth, 10);
    }
}

TEST (ToggleImageButton, ShowsTheOnImageWhileOnOrWhileANonTogglingButtonIsHeldDown)
{
    // A toggling button shows the on image only while its toggle state is on. A non-toggling one
    // also shows it while held down, but not while hovered.
    struct Case { bool clickingToggles; bool toggleState; juce::Button::ButtonState state; bool showsOn; };
    const Case cases[] {
        { true, false, juce::Button::buttonNormal, false },
        { true, true, juce::Button::buttonNormal, true },
        { true, false, juce::Button::buttonDown, false },
        { false, false, juce::Button::buttonDown, true },
        { false, false, juce::Button::buttonOver, false },
        { false, true, juce::Button::buttonNormal, true },
    };

    // A fresh button for each case, so no state carries over between cases.
    for (const auto& c : cases)
    {
        vdn::ToggleImageButtonCached button ("");
        giveImages (button);
        button.setSize (30, 10);
        button.setClickingTogglesState (c.clickingToggles);
        button.setToggleState (c.toggleState, juce::dontSendNotification);
        button.setState (c.state);

        EXPECT_EQ (button.showsOnLook(), c.showsOn);
        EXPECT_TRUE (near (centreOf (snapshot (button)), c.showsOn ? onColour : offColour))
            << c.clickingToggles << c.toggleState << (int) c.state;
    }
}

// With only the on image set, the default painter runs: white outline when off, filled white when
// on.
TEST (ToggleImageButton, WithoutBothImagesTheDefaultPainterDrawsAnOutlineOrAFilledArea)
{
    vdn::ToggleImageButtonCached button ("");
    button.onImage = solid (onColour, 30, 10);
    button.setSize (30, 10);

    auto picture = snapshot (button);
    // The corner belongs to the outline, while the centre stays fully transparent.
    EXPECT_EQ (picture.getPixelAt (0, 0).getARGB(), juce::Colours::white.getARGB());
    EXPECT_EQ (centreOf (picture).getAlpha(), 0) << "off: an outline only";

    button.setToggleState (true, juce::dontSendNotification);
    picture = snapshot (button);
    EXPECT_EQ (centreOf (picture).getARGB(), juce::Colours::white.getARGB()) << "on: filled";

    // An owner's painter takes over.
    bool painterSawOn = false;
    button.customPainter = [&] (juce::Graphics& g, juce::Rectangle<int> area, bool isOn, vdn::ToggleImageButtonCached&)
    {
        painterSawOn = isOn;
        g.setColour (juce::Colours::blue);
        g.fillRect (area);
    };
    // A repaint is requested after swapping in the painter, so the next snapshot uses it.
    button.requestRepaint (true);
    EXPECT_TRUE (near (centreOf (snapshot (button)), juce::Colours::blue));
    EXPECT_TRUE (painterSawOn);
}

TEST (ToggleImageButton, TheNarrowerImageIsDrawnSmallerByTheDifferenceSoBothKeepTheirSize)
{
    // Adjusted for the wider off image (30 wide): the 20-wide on image covers 20 columns.
    struct Case { bool on; int column; bool covered; };
    // The 20-wide on image inside a 30-wide button covers column 15 but not column 25. The 30-wide
    // off image covers column 25.
    const Case cases[] { { true, 15, true }, { true, 25, false }, { false, 25, true } };

    for (const auto& c : cases)
    {
        vdn::ToggleImageButtonCached button ("");
        giveImages (button, 20, 30);
        button.setSize (30, 10);
        button.setToggleState (c.on, juce::dontSendNotification);
        // Row 5 is the middle of the 10-pixel height.
        const auto alpha = snapshot (button).getPixelAt (c.column, 5).getAlpha();
        EXPECT_EQ (alpha == 255, c.covered) << c.on << " at " << c.column;
    }
}

TEST (ToggleImageButton, LabelComesWithTheFirstTextAndTakesItsColourAndInsetsFromTheButton)
{
    vdn::ToggleImageButtonCached unnamed ("");
    EXPECT_EQ (unnamed.label, nullptr);
    // The component name is the class name, a space, then the text, even when the text is empty;
    // an empty text creates no label.
    EXPECT_EQ (unnamed.getName(), "ToggleImageButtonCached ");

    vdn::ToggleImageButtonCached button ("SOLO");
    EXPECT_EQ (button.getName(), "ToggleImageButtonCached SOLO");
    ASSERT_NE (button.label, nullptr);
    EXPECT_EQ (button.label->getText(), "SOLO");
    EXPECT_EQ (button.label->getJustificationType(), juce::Justification (juce::Justification::centred));
    bool clicks = true, childClicks = true;
    // The label does not take clicks, so clicks on its text reach the button.
    button.label->getInterceptsMouseClicks (clicks, childClicks);
    EXPECT_FALSE (clicks);

    button.labelOnColour = juce::Colours::yellow;
    button.labelOffColour = juce::Colours::grey;
    button.setToggleState (true, juce::sendNotificationSync);
    EXPECT_EQ (button.label->findColour (juce::Label::textColourId), juce::Colours::yellow);

    // A state change without toggling (the mouse over the button) applies the colour again.
    button.labelOnColour = juce::Colours::orange;
    button.setState (juce::Button::buttonOver);
    EXPECT_EQ (button.label->findColour (juce::Label::textColourId), juce::Colours::orange);

    struct Case { int vertical, horizontal, offsetX, offsetY; juce::Rectangle<int> expected; };
    // Bounds are the button shrunk by each inset on both sides and then shifted by the offset:
    // with insets 2 and 5 and offset (1, -1), x = 5 + 1 = 6, y = 2 - 1 = 1, width 60 - 10 = 50,
    // height 20 - 4 = 16.
    const Case cases[] {
        { 0, 0, 0, 0, { 0, 0, 60, 20 } },
        { 2, 5, 1, -1, { 6, 1, 50, 16 } },
        { 15, 40, 0, 0, { 40, 15, 0, 0 } }, // insets beyond half the button: empty, never negative
    };

    for (const auto& c : cases)
    {
        button.labelInset = { c.vertical, c.horizontal };
        button.labelOffset = { c.offsetX, c.offsetY };
        button.setSize (60, 20);
        // setSize with an unchanged size does not call resized, so it is called directly for every
        // case after the first.
        button.resized();
        EXPECT_EQ (button.label->getBounds(), c.expected);
    }

    // A label can also be created later, once text is first set.
    unnamed.setLabelText ("LISTEN");
    ASSERT_NE (unnamed.label, nullptr);
    EXPECT_EQ (unnamed.label->getText(), "LISTEN");
}

TEST (ToggleImageButton, ARealClickSetsTheBoundStateAndTheButtonFollowsIt)
{
    TessaAudioProcessor processor;
    auto band = binding_tests::bandTree (processor, 0);
    const juce::Identifier dynamicsOn ("DYNAMICS_ON");

    juce::Component window;
    vdn::ToggleImageButtonCached button ("DYN");
    giveImages (button);
    button.setClickingTogglesState (true);
    // Binds the toggle state to the band's DYNAMICS_ON property, so a click writes the tree and
    // tree changes reach the button.
    button.getToggleStateValue().referTo (band.getPropertyAsValue (dynamicsOn, nullptr));
    window.addAndMakeVisible (button);
    button.setBounds (10, 10, 30, 10);
    mouse_testing::putOnDesktop (window, 100, 40);

    EXPECT_FALSE (button.showsOnLook());
    // Window point (20, 15) is button point (10, 5), inside the 30 by 10 button at (10, 10).
    mouse_testing::clickAt (window, { 20, 15 });
    EXPECT_TRUE ((bool) band[dynamicsOn]);
    EXPECT_TRUE (button.showsOnLook());
    // Away from the label's text.
    EXPECT_TRUE (near (snapshot (button).getPixelAt (1, 1), onColour));

    // The button hears of the tree through its value, asynchronously.
    band.setProperty (dynamicsOn, false, nullptr);
    // Value listeners are notified asynchronously, so the message loop is pumped until the button
    // catches up.
    ASSERT_TRUE (testing_support::runMessageLoopUntil ([&] { return ! button.showsOnLook(); }, 5000));
    EXPECT_TRUE (near (snapshot (button).getPixelAt (1, 1), offColour));
}

TEST (ToggleImageButton, UnderOpenGLTheButtonShowsTheImageOfItsState)
{
    gl_testing::TestEditor editor;
    vdn::ToggleImageButtonCached button ("ON");
    giveImages (button);
    button.addToParent (editor.content, &editor, true);
    button.setBounds (20, 20, 60, 20);
    const juce::Point<int> inside { 30, 170 };
    gl_testing::ProbeNode probe { { inside } };
    probe.registerWithMaster (&editor, true);
    editor.open();

    // Each poll forces a GL repaint and reads the probed pixel; full alpha is ORed in so only the
    // colour is compared.
    const auto shows = [&] (juce::Colour expected)
    {
        return testing_support::runMessageLoopUntil ([&]
        {
            editor.windowContext.context.triggerRepaint();
            return near (juce::Colour (0xff000000 | probe.pixelAt (inside)), expected);
        }, 5000);
    };

    EXPECT_TRUE (shows (offColour));
    button.setToggleState (true, juce::sendNotificationSync);
    EXPECT_TRUE (shows (onColour));
    // Even without a notification, the new toggle state changes the drawn image.
    button.setToggleState (false, juce::dontSendNotification);
    EXPECT_TRUE (shows (offColour));
}
