/*
 * Tests a handle widget bound to one or two processor parameters: where it sits, which presses it
 * takes, how drags and the wheel write values inside host gestures, the modifier axis lock, the
 * x-only form, the disabled form, a collapsed area and drawing under OpenGL. Most tests build a
 * HandleScene, feed mouse events to the window's peer through drag_testing, then call settle so
 * the parameter tick has written the values and sent them back before anything is read.
 * expectedCentre repeats the handle's truncating position arithmetic, so expected pixels can be
 * compared exactly rather than within a tolerance.
 */
#include "BindingTestSupport.h"
#include "DragTestSupport.h"
#include "GLTestWindow.h"
#include "MouseTestSupport.h"

#include <ui/controls/DraggableControl.h>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace binding_tests;

namespace
{
    // Shared by HandleScene, expectedCentre and the OpenGL test; every expected pixel and every
    // normalised step such as 40 / areaWidth = 0.1 depends on these four numbers.
    constexpr int areaX = 50, areaY = 50, areaWidth = 400, areaHeight = 200;

    /** A desktop window with a 400 x 200 drag area at (50, 50) holding one 20 x 20 handle on the
        real processor's parameters, drawn by the framework (no OpenGL). */
    struct HandleScene
    {
        // Either ID may be null to leave that axis unattached; the x-only test passes nullptr for
        // y.
        explicit HandleScene (const char* xID = "1_freq", const char* yID = "1_gain")
        {
            // drag_testing sends events only through the window's peer, so the window must be on
            // the desktop before any test feeds it mouse events.
            mouse_testing::putOnDesktop (window, 500, 300);
            window.addAndMakeVisible (area);
            area.setBounds (areaX, areaY, areaWidth, areaHeight);
            area.addAndMakeVisible (handle);
            // The component covers the whole area, so its coordinates equal the area's; only the
            // 20 x 20 square inside it answers hits.
            handle.setBounds (area.getLocalBounds());

            // true binds the horizontal axis, false below binds the vertical one.
            if (xID != nullptr)
                handle.attachAxis (parameter (processor, xID), true);

            if (yID != nullptr)
                handle.attachAxis (parameter (processor, yID), false);

            // expectedCentre assumes this 20 x 20 size through its 10 px half-width.
            handle.setHandleSize (20, 20);
        }

        /** The square's centre in window coordinates. */
        juce::Point<float> centreInWindow() const
        {
            // Handle coordinates equal area coordinates, so adding the area's position gives
            // window coordinates: centre (200, 100) becomes (250, 150).
            return (handle.getHandleBounds().getCentre() + area.getPosition()).toFloat();
        }

        /** Waits until the parameter tick has served every attachment twice (a write, then the
            value coming back). */
        void settle() { ASSERT_TRUE (witness.waitForTicks (3)); }

        // Declared first so it is destroyed last, after the handle that holds its parameters.
        TessaAudioProcessor processor;
        juce::Component window, area;
        // Takes area by reference in its initialiser, so area must be declared above it, as it is.
        vdn::DraggableControl handle { area };
        ParameterTickWitness witness;
    };

    /** The square's centre for normalised positions (x, y) in the 400 x 200 area, as the handle
        truncates it. */
    juce::Point<int> expectedCentre (float x, float y)
    {
        // Example x = 0.5, y = 0.5: left = (int) (200 - 10) = 190 and top = (int) (100 - 10) = 90,
        // giving centre (200, 100). y is flipped, so y = 1 is the area's top edge, and the cast
        // truncates toward zero.
        const auto left = (int) ((float) areaWidth * x - 10.0f);
        const auto top = (int) ((float) areaHeight * (1.0f - y) - 10.0f);
        // Adding the 10 px half-size back turns the square's top-left corner into its centre.
        return { left + 10, top + 10 };
    }
}

TEST (DraggableControl, SitsWhereItsParametersPointAndAnswersOnlyInsideItsSquare)
{
    HandleScene scene;
    auto& freq = parameter (scene.processor, "1_freq");
    auto& gain = parameter (scene.processor, "1_gain");
    int presses = 0;
    // Counts presses so the clicks at the end can show which ones reach the handle; the enabled
    // flag is ignored here.
    scene.handle.onMouseDown = [&] (bool) { ++presses; };

    // 999 is the maximum length passed to getName, large enough that neither name is shortened.
    EXPECT_EQ (scene.handle.getName(), "Draggable: " + freq.getName (999) + " " + gain.getName (999));
    EXPECT_EQ (scene.handle.getHandleBounds().getCentre(), expectedCentre (freq.getValue(), gain.getValue()))
        << "the handle starts at the parameters' values";

    // One value is set on the message thread and one from another thread; the square moves
    // asynchronously, so the loop is pumped until its centre reaches target.
    freq.setValueNotifyingHost (freq.convertTo0to1 (1000.0f));
    automateFromAnotherThread (gain, 6.0f);
    const auto target = expectedCentre (freq.convertTo0to1 (1000.0f), gain.convertTo0to1 (6.0f));
    ASSERT_TRUE (testing_support::runMessageLoopUntil ([&] { return scene.handle.getHandleBounds().getCentre() == target; },
                                                       loopTimeoutMs));
    // Moving the square never resizes it.
    EXPECT_EQ (scene.handle.getHandleBounds().getWidth(), 20);
    EXPECT_EQ (scene.handle.getBounds(), scene.area.getLocalBounds()) << "the component keeps the area's bounds";
    EXPECT_EQ (scene.handle.getPopUpText(), freq.getText (freq.getValue(), 999) + " " + gain.getText (gain.getValue(), 999));

    const auto square = scene.handle.getHandleBounds();
    // The square's left and top edges are inside it, while getRight and getBottom lie one pixel
    // past it and must miss.
    EXPECT_TRUE (scene.handle.hitTest (square.getX(), square.getY()));
    EXPECT_FALSE (scene.handle.hitTest (square.getRight(), square.getY()));
    EXPECT_FALSE (scene.handle.hitTest (square.getX(), square.getBottom()));

    // Without OpenGL the framework draws the square at its place in the area.
    scene.handle.paintHandle = [] (juce::Graphics& g, juce::Rectangle<int> r, juce::Point<int>, bool, bool, float, bool)
    {
        // Replaced with a plain red fill so snapshot pixels can be checked against a known colour.
        g.setColour (juce::Colours::red);
        g.fillRect (r.withSize (r.getWidth() + 1, r.getHeight() + 1));
    };
    scene.handle.requestRepaint (true);
    // target is in area coordinates, which are the snapshot's coordinates, so it indexes the
    // snapshot directly.
    const auto snapshot = scene.area.createComponentSnapshot (scene.area.getLocalBounds());
    EXPECT_EQ (snapshot.getPixelAt (target.x, target.y), juce::Colours::red);
    // 15 px right of the centre lies past the 10 px half-width, so nothing is drawn there.
    EXPECT_EQ (snapshot.getPixelAt (target.x + 15, target.y).getAlpha(), 0);
    EXPECT_EQ (snapshot.getPixelAt (5, 5).getAlpha(), 0);

    // A press beside the square, though inside the component, is not the handle's.
    drag_testing::click (scene.window, scene.centreInWindow() + juce::Point<float> (30.0f, 0.0f));
    // 30 px right of the centre fails hitTest, so the press never reaches the handle.
    EXPECT_EQ (presses, 0);
    drag_testing::click (scene.window, scene.centreInWindow());
    EXPECT_EQ (presses, 1);
}

TEST (DraggableControl, ADragMovesBothParametersAsHostGesturesAndClampsAtTheAreasEdge)
{
    HandleScene scene;
    auto& freq = parameter (scene.processor, "1_freq");
    auto& gain = parameter (scene.processor, "1_gain");
    // Records begin, end and change calls per parameter as a host would see them.
    HostView host (scene.processor);
    int dragged = 0;
    scene.handle.onDragged = [&] { ++dragged; };

    const auto startX = freq.getValue();
    const auto startY = gain.getValue();
    const auto from = scene.centreInWindow();
    // Window y grows downward, so -30 px raises gain by 30 / 200 = 0.15 while +40 px raises freq
    // by 40 / 400 = 0.1.
    drag_testing::drag (scene.window, from, { from + juce::Point<float> (20.0f, -10.0f), from + juce::Point<float> (40.0f, -30.0f) });
    scene.settle();

    // The 0.01 tolerance absorbs pixel truncation in the handle's position.
    EXPECT_NEAR (freq.getValue(), startX + 40.0f / (float) areaWidth, 0.01f);
    EXPECT_NEAR (gain.getValue(), startY + 30.0f / (float) areaHeight, 0.01f);
    EXPECT_GE (dragged, 1);

    for (auto* p : { &freq, &gain })
    {
        EXPECT_GE (host.beginsOf (*p), 1) << p->paramID;
        // Each gesture opened during the drag must also be closed, for both parameters.
        EXPECT_EQ (host.beginsOf (*p), host.endsOf (*p)) << p->paramID << ": every gesture is closed";
    }

    // The square is placed from the values read back, not from the mouse position.
    EXPECT_EQ (scene.handle.getHandleBounds().getCentre(), expectedCentre (freq.getValue(), gain.getValue()))
        << "the handle follows the values that came back";

    // Far past the top right corner: both parameters stop at their range's end, and the square
    // stands half outside the area.
    const auto again = scene.centreInWindow();
    // A whole area's width right and height up is far past the top-right corner from anywhere
    // inside it.
    drag_testing::drag (scene.window, again, { again + juce::Point<float> (areaWidth, -areaHeight) });
    scene.settle();

    // 20000 and 18 are the plain-value range ends these parameters reach.
    EXPECT_FLOAT_EQ (plainValueOf (freq), 20000.0f);
    EXPECT_FLOAT_EQ (plainValueOf (gain), 18.0f);
    EXPECT_TRUE (scene.handle.wasOutside);
    // expectedCentre (1, 1) gives left 390 and top -10, so the centre is (400, 0) on the corner
    // and half the square lies outside.
    EXPECT_EQ (scene.handle.getHandleBounds().getCentre(), juce::Point<int> (areaWidth, 0));
}

TEST (DraggableControl, AModifierLocksTheDragToTheDirectionOfItsFirstFivePixels)
{
    HandleScene scene;
    auto& freq = parameter (scene.processor, "1_freq");
    auto& gain = parameter (scene.processor, "1_gain");
    const auto startX = freq.getValue();
    const auto startY = gain.getValue();
    const auto from = scene.centreInWindow();
    // Shift is held through the press and the first moves to start the axis lock.
    const auto shift = juce::ModifierKeys::shiftModifier;

    drag_testing::send (scene.window, from, juce::ModifierKeys (shift));
    drag_testing::send (scene.window, from, drag_testing::leftButton (shift));
    // The lock begins here, 6 px below the press (the first movement the framework counts as a
    // drag).
    drag_testing::send (scene.window, from + juce::Point<float> (0.0f, 6.0f), drag_testing::leftButton (shift));
    // 3 px right and 3 px down from where the lock began: undecided, so only y moves.
    drag_testing::send (scene.window, from + juce::Point<float> (3.0f, 9.0f), drag_testing::leftButton (shift));
    // So far y has moved 9 px down, a change of -9 / 200 = -0.045.
    scene.settle();

    EXPECT_FLOAT_EQ (freq.getValue(), startX);
    // 0.004 is tighter than one pixel (0.005), so any x drift or a wrong y would fail.
    EXPECT_NEAR (gain.getValue(), startY - 9.0f / (float) areaHeight, 0.004f);

    // Now mostly sideways and well past 5 px: horizontal from here on, y back at the lock's origin.
    drag_testing::send (scene.window, from + juce::Point<float> (40.0f, 14.0f), drag_testing::leftButton (shift));
    scene.settle();

    // x follows the full 40 px (0.1) while y returns to the lock's origin 6 px below the press: -6
    // / 200 = -0.03.
    EXPECT_NEAR (freq.getValue(), startX + 40.0f / (float) areaWidth, 0.01f);
    EXPECT_NEAR (gain.getValue(), startY - 6.0f / (float) areaHeight, 0.004f);

    // Released keys free both axes again.
    drag_testing::send (scene.window, from + juce::Point<float> (40.0f, 30.0f), drag_testing::leftButton());
    drag_testing::send (scene.window, from + juce::Point<float> (40.0f, 30.0f), {});
    scene.settle();

    // y now follows all 30 px: -30 / 200 = -0.15.
    EXPECT_NEAR (gain.getValue(), startY - 30.0f / (float) areaHeight, 0.01f);
    EXPECT_FALSE (scene.handle.lockStarted);
}

TEST (DraggableControl, AnXOnlyHandleStaysAtHalfHeightAndMovesOnlySideways)
{
    // No y parameter, so the square sits at half height and only x moves.
    HandleScene scene ("highpass_end_cutoff", nullptr);
    auto& cutoff = parameter (scene.processor, "highpass_end_cutoff");
    const auto startX = cutoff.getValue();

    EXPECT_EQ (scene.handle.getHandleBounds().getCentre().y, areaHeight / 2);
    // With one axis the pop-up text is that parameter's text alone.
    EXPECT_EQ (scene.handle.getPopUpText(), cutoff.getText (cutoff.getValue(), 999)) << "no trailing blank";

    const auto from = scene.centreInWindow();
    // A hover with no button held, so the cursor is updated before any drag.
    drag_testing::send (scene.window, from, {});
    EXPECT_TRUE (scene.handle.getMouseCursor() == juce::MouseCursor::LeftRightResizeCursor);

    // The -60 px vertical part of this drag must be ignored.
    drag_testing::drag (scene.window, from, { from + juce::Point<float> (30.0f, -60.0f) });
    scene.settle();

    // 30 / 400 = 0.075 of the range.
    EXPECT_NEAR (cutoff.getValue(), startX + 30.0f / (float) areaWidth, 0.01f);
    EXPECT_EQ (scene.handle.getHandleBounds().getCentre().y, areaHeight / 2);
}

TEST (DraggableControl, ADisabledHandleReportsItsClicksButDoesNotMove)
{
    HandleScene scene;
    auto& freq = parameter (scene.processor, "1_freq");
    HostView host (scene.processor);
    std::vector<std::string> calls;
    // Records the enabled flag each callback receives, so disabled calls can be told apart.
    scene.handle.onMouseDown = [&] (bool enabled) { calls.push_back (enabled ? "down" : "down (disabled)"); };
    scene.handle.onDoubleClick = [&] (bool enabled) { calls.push_back (enabled ? "double" : "double (disabled)"); };
    scene.handle.setEnabled (false);

    // drag_testing gives the second click times just after the first, so its press counts as a
    // double click.
    drag_testing::click (scene.window, scene.centreInWindow());
    drag_testing::click (scene.window, scene.centreInWindow());
    // Both presses report, and only the second adds the double-click call.
    EXPECT_EQ (calls, (std::vector<std::string> { "down (disabled)", "down (disabled)", "double (disabled)" }));

    const auto before = freq.getValue();
    const auto from = scene.centreInWindow();
    drag_testing::skipTime (juce::MouseEvent::getDoubleClickTimeout() + 50); // so the press is not a third click
    drag_testing::drag (scene.window, from, { from + juce::Point<float> (50.0f, 30.0f) });
    scene.settle();

    // A disabled drag changes no value and opens no host gesture.
    EXPECT_FLOAT_EQ (freq.getValue(), before);
    EXPECT_EQ (host.beginsOf (freq), 0);
}

TEST (DraggableControl, TheWheelMovesOnlyItsOwnParameter)
{
    HandleScene scene;
    auto& freq = parameter (scene.processor, "1_freq");
    auto& gain = parameter (scene.processor, "1_gain");
    auto& q = parameter (scene.processor, "1_Q");
    HostView host (scene.processor);
    // Reads all three values at once so one comparison covers them.
    const auto values = [&] { return std::vector<float> { freq.getValue(), gain.getValue(), q.getValue() }; };
    const auto before = values();

    // Without a wheel parameter the turn must change none of the three.
    drag_testing::wheelAt (scene.window, scene.centreInWindow(), 0.5f);
    scene.settle();
    EXPECT_EQ (values(), before) << "no wheel parameter: nothing moves";

    // Only after this does the wheel write, and only to 1_Q.
    scene.handle.setWheelParameter (scene.processor.parameters, "1_Q");
    // A fresh witness counts ticks from this point, so ticks already seen earlier cannot satisfy
    // the wait.
    ParameterTickWitness laterWitness;
    drag_testing::wheelAt (scene.window, scene.centreInWindow(), 0.5f);
    ASSERT_TRUE (laterWitness.waitForTicks (2));

    // A positive deltaY raises the value.
    EXPECT_GT (q.getValue(), before[2]);
    EXPECT_EQ (freq.getValue(), before[0]);
    EXPECT_EQ (gain.getValue(), before[1]);
    EXPECT_EQ (host.beginsOf (q), host.endsOf (q));
    EXPECT_GE (host.beginsOf (q), 1);
}

TEST (DraggableControl, ADragOverAnAreaWithoutSizeSendsNothing)
{
    HandleScene scene;
    auto& freq = parameter (scene.processor, "1_freq");
    auto& gain = parameter (scene.processor, "1_gain");
    HostView host (scene.processor);
    const auto from = scene.centreInWindow();

    // The press lands on the handle before the area collapses.
    drag_testing::send (scene.window, from, {});
    drag_testing::send (scene.window, from, drag_testing::leftButton());
    // The area collapses while the button is held; the drag goes on to the handle.
    scene.area.setSize (0, 0);

    // Moves after the press still go to the handle although the area no longer has any size.
    for (float dx : { 0.0f, 10.0f, -30.0f })
        drag_testing::send (scene.window, from + juce::Point<float> (dx, 20.0f), drag_testing::leftButton());

    drag_testing::send (scene.window, from, {});
    scene.settle();

    EXPECT_EQ (host.changesOf (freq) + host.changesOf (gain), 0);
    EXPECT_TRUE (std::isfinite (scene.handle.xAxis.position.load()));
    EXPECT_TRUE (std::isfinite (scene.handle.yAxis.position.load()));
    EXPECT_TRUE (std::isfinite (freq.getValue()) && std::isfinite (gain.getValue()));
}

TEST (DraggableControl, UnderOpenGLTheSquareIsDrawnWhereItsParametersPoint)
{
    TessaAudioProcessor processor;
    auto& freq = parameter (processor, "1_freq");
    auto& gain = parameter (processor, "1_gain");
    gl_testing::TestEditor editor (500, 300);
    juce::Component area;
    editor.content.addAndMakeVisible (area);
    area.setBounds (areaX, areaY, areaWidth, areaHeight);

    vdn::DraggableControl handle (area);
    // Adds the handle under the editor's rendering so OpenGL, not the framework's painter, draws
    // the square.
    handle.addToParent (area, &editor, true);
    handle.setBounds (area.getLocalBounds());
    handle.paintHandle = [] (juce::Graphics& g, juce::Rectangle<int> r, juce::Point<int>, bool, bool, float, bool)
    {
        g.setColour (juce::Colours::red);
        g.fillRect (r.withSize (r.getWidth() + 1, r.getHeight() + 1));
    };
    handle.attachAxis (gain, false);
    handle.attachAxis (freq, true);
    handle.setHandleSize (20, 20);

    // Frame-buffer points (origin bottom left) of the square's centre for normalised values.
    const auto framePoint = [&] (float x, float y)
    {
        // Area to editor coordinates, then y flipped against the 300 px height because the frame
        // buffer's origin is bottom left; a centre at editor y 60 becomes frame y 240.
        const auto c = expectedCentre (x, y) + area.getPosition();
        return juce::Point<int> (c.x, 300 - c.y);
    };
    const auto first = framePoint (freq.getValue(), gain.getValue());
    const auto second = framePoint (freq.convertTo0to1 (5000.0f), gain.convertTo0to1 (-12.0f));
    // The third point is 40 px above the first in the frame buffer, outside the 10 px half-height,
    // so it stays black.
    gl_testing::ProbeNode probe { { first, second, first + juce::Point<int> (0, 40) } };
    probe.registerWithMaster (&editor, true);
    editor.open();

    const auto shows = [&] (juce::Point<int> p, juce::Colour c)
    {
        return testing_support::runMessageLoopUntil ([&]
        {
            // A repaint is forced on each poll so every check reads a freshly rendered frame.
            editor.windowContext.context.triggerRepaint();
            return probe.pixelAt (p) == gl_testing::rgb (c);
        }, loopTimeoutMs);
    };

    EXPECT_TRUE (shows (first, juce::Colours::red));
    EXPECT_TRUE (shows (second, juce::Colours::black));
    EXPECT_TRUE (shows (first + juce::Point<int> (0, 40), juce::Colours::black));

    // After the values change, the square must leave the first point and appear at the second.
    freq.setValueNotifyingHost (freq.convertTo0to1 (5000.0f));
    gain.setValueNotifyingHost (gain.convertTo0to1 (-12.0f));
    EXPECT_TRUE (shows (second, juce::Colours::red));
    EXPECT_TRUE (shows (first, juce::Colours::black));
}
