/*
 * Tests the pop-up box that shows a hovered widget's text next to the mouse. PopUpScene puts three
 * widgets into a 400 x 300 window, all sharing the display that the manager built on the content.
 * Tests move the mouse and then pump the message loop until the box reaches an expected position.
 * The cases cover the placement offset and justification, clamping to the canvas or a smaller
 * area, and a font kept from one widget to the next. They also cover a pass-through, the ring that
 * buffers positions between ticks, and deletion while shown.
 */
#include "MouseTestSupport.h"

#include <ui/infra/MouseEventPassThrough.h>
#include <ui/infra/PopUpDisplay.h>

#include <gtest/gtest.h>

using namespace mouse_testing;

namespace
{
/** A widget that can show the pop-up. */
struct Widget : public juce::Component,
                public vdn::PopUpDisplayHolder
{
    Widget (const juce::String& text, bool enabled)
    {
        setPopUpText (text);
        // A widget with popUpEnabled false hides the box when the mouse reaches it, instead of
        // showing its text.
        popUpEnabled = enabled;
    }
};

/** A 400 x 300 window whose content holds two enabled widgets, a disabled one, a pass-through
    standing for the second, and the manager with its display. */
struct PopUpScene
{
    PopUpScene()
    {
        window.addAndMakeVisible (content);
        content.setBounds (0, 0, 400, 300);

        // Each widget points at the manager's single display, so the box is shared and only
        // changes its holder.
        for (auto* w : { &gain, &freq, &off })
        {
            content.addAndMakeVisible (w);
            w->display = manager.display.get();
        }

        gain.setBounds (10, 10, 150, 100);
        off.setBounds (200, 10, 150, 100);
        // gain spans x 10..160 and y 10..110, off spans x 200..350 at the same height, and freq
        // covers x 10..390 and y 150..290.
        freq.setBounds (10, 150, 380, 140);
        // Added without being made visible, so the box stays hidden until the mouse is over an
        // enabled widget.
        content.addChildComponent (*manager.display);
        putOnDesktop (window, 400, 300);
    }

    /** Moves the mouse and pumps until the box shows at the expected top-left corner. */
    ::testing::AssertionResult boxArrivesAt (juce::Point<int> mouse, juce::Point<int> expected)
    {
        moveTo (window, mouse);

        // Waits up to 2000 ms for both visibility and the top-left corner to match.
        if (testing_support::runMessageLoopUntil ([&] { return box().isVisible() && box().getPosition() == expected; }, 2000))
            return ::testing::AssertionSuccess();

        return ::testing::AssertionFailure() << "box " << (box().isVisible() ? "shown" : "hidden") << " at "
                                             << box().getBounds().toString() << ", expected at " << expected.toString();
    }

    vdn::PopUpDisplay& box() { return *manager.display; }

    juce::Component window, content;
    Widget gain { "+3.0 dB", true }, freq { "1000 Hz", true }, off { "hidden", false };
    vdn::PopUpDisplayManager manager { content };
};
}

TEST (PopUpDisplay, FollowsTheMouseOverEnabledWidgetsAtTheOffset)
{
    PopUpScene scene;

    ASSERT_TRUE (scene.boxArrivesAt ({ 30, 40 }, { 38, 48 }));
    EXPECT_EQ (scene.box().label.getText(), "+3.0 dB");
    const auto font = scene.box().label.getFont();
    // The box is the text width plus 8 px wide and the font height plus 8 px tall.
    EXPECT_EQ (scene.box().getWidth(), (int) ((float) font.getStringWidth ("+3.0 dB") + 8.0f));
    EXPECT_EQ (scene.box().getHeight(), (int) (font.getHeight() + 8.0f));

    ASSERT_TRUE (scene.boxArrivesAt ({ 60, 70 }, { 68, 78 })) << "follows the mouse";
    ASSERT_TRUE (scene.boxArrivesAt ({ 100, 200 }, { 108, 208 })) << "over the next widget";
    EXPECT_EQ (scene.box().label.getText(), "1000 Hz");

    // Text pushed by the widget while shown reaches the box at once.
    scene.freq.setPopUpText ("2000 Hz");
    EXPECT_EQ (scene.box().label.getText(), "2000 Hz");

    // A disabled widget hides the box and clears its holder.
    moveTo (scene.window, { 250, 50 });
    // Hiding happens within the move itself. The pump that follows checks that no queued position
    // shows the box again.
    EXPECT_FALSE (scene.box().isVisible());
    EXPECT_EQ (scene.box().getHolder(), nullptr);
    testing_support::runMessageLoopFor (120);
    EXPECT_FALSE (scene.box().isVisible());
}

TEST (PopUpDisplay, PlacementFollowsJustificationAndStaysInsideTheCanvas)
{
    struct Case
    {
        std::optional<juce::Justification> justification;
        juce::Point<int> mouse;
        const char* what;
        std::function<juce::Point<int> (juce::Point<int> mouse, int w, int h)> expected;
    };

    // Worked numbers at (200, 200): right|top puts the right edge at 192 and the top at 208. In
    // the last case the default corner (393, 293) would leave the 400 x 300 canvas, so the box
    // moves to (400 - w, 300 - h).
    const Case cases[] {
        { std::nullopt, { 100, 200 }, "default: top-left at mouse + (8, 8)",
          [] (auto m, int, int) { return m + juce::Point<int> (8, 8); } },
        { juce::Justification (juce::Justification::right | juce::Justification::top), { 200, 200 }, "right edge 8 px left of the mouse",
          [] (auto m, int w, int) { return juce::Point<int> (m.x - 8 - w, m.y + 8); } },
        { juce::Justification (juce::Justification::horizontallyCentred | juce::Justification::bottom), { 200, 200 }, "centred above",
          [] (auto m, int w, int h) { return juce::Point<int> (m.x - w / 2, m.y - 8 - h); } },
        { juce::Justification (juce::Justification::centred), { 200, 200 }, "centred on the mouse",
          [] (auto m, int w, int h) { return juce::Point<int> (m.x - w / 2, m.y - h / 2); } },
        { std::nullopt, { 385, 285 }, "pushed back inside at the bottom-right corner",
          [] (auto, int w, int h) { return juce::Point<int> (400 - w, 300 - h); } },
    };

    for (const auto& c : cases)
    {
        PopUpScene scene;
        // Every mouse point in the cases lies over freq, so only its settings matter.
        scene.freq.popUpSettings.justification = c.justification;
        moveTo (scene.window, c.mouse);
        ASSERT_TRUE (testing_support::runMessageLoopUntil ([&] { return scene.box().isVisible(); }, 2000)) << c.what;
        // The expected corner is taken from the box's own size once shown, since that size depends
        // on the text and font.
        const auto expected = c.expected (c.mouse, scene.box().getWidth(), scene.box().getHeight());
        EXPECT_TRUE (testing_support::runMessageLoopUntil ([&] { return scene.box().getPosition() == expected; }, 2000))
            << c.what << ": at " << scene.box().getPosition().toString() << ", expected " << expected.toString();
    }
}

TEST (PopUpDisplay, ABoxLargerThanItsAreaIsShrunkToIt)
{
    PopUpScene scene;
    juce::Component smallArea;
    scene.content.addAndMakeVisible (smallArea);
    smallArea.setBounds (10, 150, 30, 10);
    // Over freq the box is confined to a 30 x 10 area, too small for it, so it must take exactly
    // that area's bounds.
    scene.freq.popUpSettings.parent = &smallArea;

    ASSERT_TRUE (scene.boxArrivesAt ({ 100, 200 }, { 10, 150 }));
    EXPECT_EQ (scene.box().getBounds(), juce::Rectangle<int> (10, 150, 30, 10));
}

TEST (PopUpDisplay, FontOfOneWidgetStaysForLaterOnesAndThePassThroughShowsItsTarget)
{
    PopUpScene scene;
    const juce::Font big (30.0f);
    scene.gain.popUpSettings.font = big;

    // freq is reached through a pass-through laid over a part of it.
    vdn::MouseEventPassThrough passThrough (scene.freq);
    scene.content.addAndMakeVisible (passThrough);
    passThrough.setBounds (300, 200, 50, 50);

    ASSERT_TRUE (scene.boxArrivesAt ({ 30, 40 }, { 38, 48 }));
    moveTo (scene.window, { 310, 210 });
    ASSERT_TRUE (testing_support::runMessageLoopUntil ([&]
    {
        // The mouse at (310, 210) is over the pass-through, which shows freq's text. The default
        // top would be 210 + 8 = 218, while the 30-point text pushes the right edge back to 400.
        return scene.box().isVisible() && scene.box().getRight() == 400 && scene.box().getY() == 218;
    }, 2000)) << "pushed back inside the canvas";
    EXPECT_EQ (scene.box().label.getText(), "1000 Hz");
    EXPECT_FLOAT_EQ (scene.box().label.getFont().getHeight(), 30.0f);
}

TEST (PopUpDisplay, ManyMovesBetweenTwoTicksKeepTheFirst199AndTheBoxJumpsToTheNewestKept)
{
    vdn::PopUpDisplayManager::PositionRing ring;

    for (int i = 0; i < 250; ++i)
        ring.push ({ i, i });

    // Of 250 pushes made before anything is taken, only the first 199 are kept. takeNewest hands
    // out the newest kept (198) and empties the ring, so a second call fails.
    EXPECT_EQ (ring.getNumWaiting(), 199);
    juce::Point<int> newest;
    ASSERT_TRUE (ring.takeNewest (newest));
    EXPECT_EQ (newest, juce::Point<int> (198, 198));
    EXPECT_FALSE (ring.takeNewest (newest));

    // After wrapping round, the ring still hands out the newest position.
    for (int i = 0; i < 150; ++i)
        ring.push ({ 1000 + i, 0 });
    ASSERT_TRUE (ring.takeNewest (newest));
    EXPECT_EQ (newest.x, 1149);
}

// Passes only if nothing touches a freed widget or manager; the ending has no assertions of its
// own.
TEST (PopUpDisplay, AWidgetDeletedWhileShownIsForgottenAndTheManagerLeavesItsParent)
{
    auto scene = std::make_unique<PopUpScene>();
    auto doomed = std::make_unique<Widget> ("-12 dB", true);
    doomed->display = scene->manager.display.get();
    scene->content.addAndMakeVisible (*doomed);
    doomed->setBounds (200, 150, 100, 100);

    ASSERT_TRUE (scene->boxArrivesAt ({ 250, 200 }, { 258, 208 }));
    EXPECT_EQ (scene->box().getHolder(), doomed.get());

    doomed.reset();
    // Deleting the holder clears it from both the box and the manager at once, before any pumping.
    EXPECT_EQ (scene->box().getHolder(), nullptr);
    EXPECT_EQ (scene->manager.getCurrentHolder(), nullptr);
    moveTo (scene->window, { 260, 210 });
    testing_support::runMessageLoopFor (120);

    // Without its manager, mouse events over the content reach nobody.
    juce::Component window, content;
    auto manager = std::make_unique<vdn::PopUpDisplayManager> (content);
    window.addAndMakeVisible (content);
    content.setBounds (0, 0, 100, 100);
    putOnDesktop (window, 100, 100);
    // The manager is destroyed before any mouse event reaches the content; the move and click that
    // follow must reach nothing.
    manager.reset();
    moveTo (window, { 50, 50 });
    clickAt (window, { 40, 40 });
}
