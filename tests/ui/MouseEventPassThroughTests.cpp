/*
 * Tests a component that lies over another one and passes every mouse event on to it, and then how
 * the glass overlay and the logo paint. A CoveredWidget scene puts a hidden recorder and the
 * pass-through on the same bounds in a window. Real clicks go in through the window's peer, so the
 * framework's own hit-testing reaches the pass-through, and the recorder counts what it is handed.
 * Other tests call the handlers directly, delete targets to check that nothing reaches them, and
 * check the name, cursor and bounds the pass-through takes from its target. The painting tests
 * render a component into an image and measure the box of opaque pixels.
 */
#include "MouseTestSupport.h"

#include <ui/infra/GlassAndLogo.h>
#include <ui/infra/MouseEventPassThrough.h>

#include <gtest/gtest.h>

using namespace mouse_testing;

namespace
{
/** A window holding a hidden widget component and the pass-through laid over its place. */
struct CoveredWidget
{
    // The target is added hidden, so hit-testing can only find the pass-through on the same 60 x
    // 40 bounds. The pass-through is built after the target has its bounds and is added last, so
    // it lies in front.
    CoveredWidget()
    {
        target.setName ("knob");
        window.addChildComponent (target);
        target.setBounds (20, 20, 60, 40);
        passThrough = std::make_unique<vdn::MouseEventPassThrough> (target);
        window.addAndMakeVisible (*passThrough);
        passThrough->setBounds (20, 20, 60, 40);
    }

    // Members are destroyed in reverse order, so the pass-through goes before the target it refers
    // to, and both go before the window that holds them.
    juce::Component window;
    MouseRecorder target;
    std::unique_ptr<vdn::MouseEventPassThrough> passThrough;
};
}

TEST (MouseEventPassThrough, ForwardsRealClicksToTheHiddenComponentItCovers)
{
    CoveredWidget scene;
    putOnDesktop (scene.window, 200, 100);

    // (40, 30) lies inside the pass-through's bounds of 20..80 by 20..60, and (150, 80) lies
    // outside them, so exactly one down and one up should reach the target.
    clickAt (scene.window, { 40, 30 });
    clickAt (scene.window, { 150, 80 }); // outside the pass-through

    EXPECT_EQ (scene.target.downs, 1);
    EXPECT_EQ (scene.target.ups, 1);
    // mouseDown stores the event's eventComponent, so this checks that the event arrives still
    // naming the pass-through rather than being re-aimed at the recorder.
    EXPECT_EQ (scene.target.lastEventComponent, scene.passThrough.get()) << "the event is passed on unchanged";
    // At least one enter is expected, because the button-less move that clickAt sends first brings
    // the mouse over the pass-through.
    EXPECT_GE (scene.target.enters, 1);
}

TEST (MouseEventPassThrough, EveryKindOfEventReachesEveryLiveTargetAndNoneReachesADeletedOne)
{
    juce::Component owner;
    MouseRecorder first;
    auto second = std::make_unique<MouseRecorder>();
    vdn::MouseEventPassThrough passThrough (first);
    // A raw pointer to the second recorder goes straight into the public targets list; that
    // recorder is deleted later and must then be skipped.
    passThrough.targets.emplace_back (second.get());

    // A synthetic event whose event and original component are both the pass-through; its other
    // values don't matter, because the recorders only count calls.
    const auto e = juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                     &passThrough, &passThrough, juce::Time(), {}, juce::Time(), 1, false);
    const auto sendAll = [&]
    {
        passThrough.mouseMove (e);
        passThrough.mouseEnter (e);
        passThrough.mouseExit (e);
        passThrough.mouseDown (e);
        passThrough.mouseDrag (e);
        passThrough.mouseUp (e);
        passThrough.mouseDoubleClick (e);
        passThrough.mouseWheelMove (e, {});
        passThrough.mouseMagnify (e, 1.5f);
    };

    sendAll();
    for (auto* r : { &first, second.get() })
    {
        // sendAll sends each of these six kinds once, so every live target should total 6 here and
        // 3 for double-click, wheel and magnify.
        EXPECT_EQ (r->moves + r->enters + r->exits + r->downs + r->drags + r->ups, 6);
        EXPECT_EQ (r->doubleClicks + r->wheels + r->magnifies, 3);
    }

    second.reset();
    // Only first can still count, so its downs go from 1 to 2, while the deleted recorder must get
    // no call at all.
    sendAll(); // must not touch the deleted target
    EXPECT_EQ (first.downs, 2);
}

TEST (MouseEventPassThrough, OutlivesItsTargetWithoutFailing)
{
    auto target = std::make_unique<MouseRecorder>();
    target->setName ("fader");
    vdn::MouseEventPassThrough passThrough (*target);
    // The target is deleted before the pass-through is ever placed, so the click and the hiding
    // below must not reach it.
    target.reset();

    juce::Component window;
    window.addAndMakeVisible (passThrough);
    putOnDesktop (window, 100, 100);
    passThrough.setBounds (0, 0, 50, 50);
    clickAt (window, { 10, 10 });
    passThrough.setVisible (false);

    EXPECT_EQ (passThrough.getTarget(), nullptr);
    // The name is made from "MouseBlock for: " and the target's name when it was built, and it
    // survives the target's deletion.
    EXPECT_EQ (passThrough.getName(), "MouseBlock for: fader");
}

TEST (MouseEventPassThrough, HiddenTargetFollowsItsBoundsAndAVisibleOneStays)
{
    CoveredWidget scene;
    putOnDesktop (scene.window, 300, 200);

    // While hidden, the component follows; a nested resize from its own layout is ignored.
    int nestedResizes = 0;
    // The target's own layout calls back into the pass-through with a 5 x 5 size; the target is
    // still expected to end at 30, 40, 100, 50, so that nested call must not win.
    scene.target.onResized = [&]
    {
        ++nestedResizes;
        scene.passThrough->setBounds (0, 0, 5, 5);
    };
    scene.passThrough->setBounds (30, 40, 100, 50);
    EXPECT_EQ (scene.target.getBounds(), juce::Rectangle<int> (30, 40, 100, 50));
    EXPECT_GE (nestedResizes, 1) << "the component is laid out for its new size";
    scene.target.onResized = nullptr;

    // Shown, it keeps its own bounds.
    scene.target.setVisible (true);
    // Now that the target is visible, resizing the pass-through leaves the target where the hidden
    // phase put it.
    scene.passThrough->setBounds (10, 10, 40, 40);
    EXPECT_EQ (scene.target.getBounds(), juce::Rectangle<int> (30, 40, 100, 50));
}

TEST (MouseEventPassThrough, NameAndCursorFollowTheTargetOnlyAtResizeOrVisibilityChange)
{
    MouseRecorder target;
    target.setName ("gain");
    target.setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
    vdn::MouseEventPassThrough passThrough (target);
    EXPECT_EQ (passThrough.getName(), "MouseBlock for: gain");
    EXPECT_EQ (passThrough.getMouseCursor(), target.getMouseCursor());
    const auto firstCursor = target.getMouseCursor();

    target.setName ("trim");
    target.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    // Renaming the target and changing its cursor do not reach the pass-through by themselves;
    // only a resize or a visibility change makes it copy them again.
    EXPECT_EQ (passThrough.getName(), "MouseBlock for: gain");

    EXPECT_EQ (passThrough.getMouseCursor(), firstCursor);

    passThrough.setBounds (0, 0, 10, 10);
    EXPECT_EQ (passThrough.getName(), "MouseBlock for: trim");

    // The pass-through was never shown, so this is a real visibility change, and it makes the
    // pass-through copy the new cursor.
    passThrough.setVisible (true);
    EXPECT_EQ (passThrough.getMouseCursor(), target.getMouseCursor());
}

namespace
{
// The image starts fully transparent (the true argument), so only what the component paints gets
// any alpha.
juce::Image paintToImage (juce::Component& c)
{
    juce::Image image (juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
    juce::Graphics g (image);
    c.paintEntireComponent (g, false);
    return image;
}

// Scans every pixel inside within and grows ink to the union of all pixels whose alpha is above
// 0x40; with no such pixel it returns an empty rectangle. A 10 x 10 red square at the origin
// yields (0, 0, 10, 10).
juce::Rectangle<int> inkBounds (const juce::Image& image, juce::Rectangle<int> within)
{
    juce::Rectangle<int> ink;
    for (int y = within.getY(); y < within.getBottom(); ++y)
        for (int x = within.getX(); x < within.getRight(); ++x)
            if (image.getPixelAt (x, y).getAlpha() > 0x40)
                ink = ink.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : ink.getUnion ({ x, y, 1, 1 });
    return ink;
}
}

TEST (GlassAndLogo, GlassDrawsItsPictureAtTheOrigin)
{
    juce::Image overlay (juce::Image::ARGB, 10, 10, true);
    overlay.clear ({ 0, 0, 10, 10 }, juce::Colours::red);

    vdn::Glass glass;
    glass.setSize (40, 40);
    EXPECT_EQ (inkBounds (paintToImage (glass), { 0, 0, 40, 40 }), juce::Rectangle<int>()) << "nothing without a picture";

    glass.setImage (overlay);
    // The 10 x 10 picture shows at its own size in the top-left corner of the 40 x 40 glass,
    // neither scaled nor moved.
    EXPECT_EQ (inkBounds (paintToImage (glass), { 0, 0, 40, 40 }), juce::Rectangle<int> (0, 0, 10, 10));
}

TEST (GlassAndLogo, LogoIsRescaledToItsAreaAndTheVersionStandsUprightBesideIt)
{
    juce::Image logo (juce::Image::ARGB, 200, 100, true);
    logo.clear ({ 0, 0, 200, 100 }, juce::Colours::red);

    vdn::LogoComponent component ("2.0.12", "");
    EXPECT_TRUE (component.logoArea.isEmpty()) << "built before it had bounds";
    component.setLogoImage (logo);
    component.setLogoArea ({ 10, 10, 40, 80 });
    component.setSize (120, 120);
    // The 200 x 100 image has to end at 40 x 80, the area's size, so the aspect ratio is not kept,
    // and a second resize still leaves it at that size.
    component.setSize (121, 121); // each resize rescales the stored image again

    EXPECT_EQ (component.logo.getWidth(), 40);
    EXPECT_EQ (component.logo.getHeight(), 80);

    const auto image = paintToImage (component);
    // (20, 20) lies inside the logo area, which spans 10..50 across and 10..90 down.
    EXPECT_EQ (image.getPixelAt (20, 20).getRed(), 0xff) << "logo at its area";

    // The search starts at x = 51, just past the area's right edge at 50, so only the version text
    // is measured.
    const auto text = inkBounds (image, { 51, 0, 70, 121 });
    ASSERT_FALSE (text.isEmpty());
    EXPECT_GE (text.getX(), 52) << "2 px right of the logo";
    EXPECT_GT (text.getHeight(), text.getWidth()) << "turned a quarter";
    EXPECT_GE (text.getY(), 10);
    EXPECT_LE (text.getY(), 12) << "starts at the logo's top edge";
}

TEST (GlassAndLogo, EmptyLogoAreaKeepsTheImageAndStillWritesTheVersion)
{
    juce::Image logo (juce::Image::ARGB, 30, 30, true);
    vdn::LogoComponent component ("2.0.12", "b");
    component.setLogoImage (logo);
    component.setSize (100, 100);

    EXPECT_EQ (component.logo.getWidth(), 30);
    // The suffix is appended to the version as it stands: "2.0.12" plus "b" gives "2.0.12b".
    EXPECT_EQ (component.versionText, "2.0.12b");
    EXPECT_FALSE (component.createVersionPath().isEmpty());
}
