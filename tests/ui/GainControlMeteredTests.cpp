/*
 * Checks the metered gain control: where its seven children go in the default and editor layouts,
 * how they are named and set up from the gain parameter, which taps the meters, lights and readout
 * follow for mono and stereo, how presses and drags reach the fader or clear the clip lights, and
 * what it draws under OpenGL. The helpers read back child bounds, hand values to readers directly,
 * and set up or check the clip latch. That latch is shared by both peak lights and the readout.
 * The interactive tests call attachWithPictures before sizing and showing the editor, so that the
 * thumb and lights have pictures whose pixels can be recognised.
 */
#include "BindingTestSupport.h"
#include "ControlsTestSupport.h"
#include "GLTestWindow.h"
#include "MouseTestSupport.h"

#include <ui/controls/GainControlMetered.h>

#include <gtest/gtest.h>

using namespace binding_tests;
using namespace controls_testing;

namespace
{
    using Rect = juce::Rectangle<int>;

    // The bounds of the seven children, in the order placementOf reads them, so that the test's
    // expected values line up field by field.
    struct Placement { Rect leftMeter, rightMeter, leftPeak, rightPeak, fader, readout, valueBox; };

    // Copies each child's current bounds. It means something only after a setSize has run the
    // layout.
    Placement placementOf (vdn::MeteredGainFader& gain)
    {
        return { gain.leftMeter.getBounds(), gain.rightMeter.getBounds(), gain.leftPeak.getBounds(),
                 gain.rightPeak.getBounds(), gain.fader.getBounds(), gain.levelDisplay.getBounds(),
                 gain.valueBox.getBounds() };
    }

    // Sets lastValue before calling onValue, so a reader is left in the same state as after a real
    // delivery of v.
    void deliver (vdn::GainTap<float>::Reader& reader, float v)
    {
        reader.lastValue = v;
        reader.onValue (v);
    }

    /** Lights and read-out holding a clip. */
    void clip (vdn::MeteredGainFader& gain)
    {
        // A level of 1.0 is the clipping level. It sets both lights' latch and moves them to frame
        // 2.
        gain.leftPeak.levelStep (1.0f);
        gain.rightPeak.levelStep (1.0f);
        // Only the first readout reader gets the value. The readout holds the highest level over
        // its readers, so it shows "+0.0".
        deliver (*gain.levelDisplay.readers[0], 1.0f);
    }

    // True only if both lights are latched and still lit (state 1 or 2) and the readout still
    // holds 0 dB.
    bool holdsClip (vdn::MeteredGainFader& gain)
    {
        // The taps' own quiet levels turn "clipping now" into "clipped earlier"; the latch stays.
        return gain.leftPeak.clipped.load() && gain.rightPeak.clipped.load() && gain.leftPeak.state.load() > 0
            && gain.rightPeak.state.load() > 0 && gain.levelDisplay.getText() == "+0.0";
    }

    /** A blue thumb and three-frame lights, the control attached to the editor's content. */
    void attachWithPictures (vdn::MeteredGainFader& gain, gl_testing::TestEditor& editor)
    {
        // The thumb is 62 pixels high. That height fixes where the thumb sits at the bottom of the
        // fader in the last test below: 34 + 120 - 62 = 92.
        gain.fader.thumb.setImage (solid (juce::Colours::blue, 32, 62));
        // Each frame of the strip has its own colour, frameColour(n), so a pixel shows which frame
        // is drawn.
        gain.leftPeak.setFilmStrip (makeStrip (3, 10, 10));
        gain.rightPeak.setFilmStrip (makeStrip (3, 10, 10));
        // After this call the fader and the peak lights report floating, as the press test checks.
        gain.addToParent (editor.content, &editor, true);
    }

    // The state a press on a light must leave behind: both latches off, both lights at frame 0 and
    // the readout at "-inf".
    bool cleared (vdn::MeteredGainFader& gain)
    {
        return ! gain.leftPeak.clipped.load() && ! gain.rightPeak.clipped.load() && gain.leftPeak.state.load() == 0
            && gain.rightPeak.state.load() == 0 && gain.levelDisplay.getText() == "-inf";
    }
}

TEST (GainControlMetered, DefaultAndEditorLayoutsPlaceTheSevenChildren)
{
    TessaAudioProcessor processor;
    vdn::MeteredGainFader gain (processor.inputGain, processor.parameters, "inputGain");

    // Example from the default case: in a 59-wide control the right peak light starts at x 30 and
    // is 29 wide, so it ends at the right edge. The value box starts at -6 and is 68 wide, so it
    // reaches past both edges.
    struct Case { bool editor; int width, height; Placement expected; };
    const Case cases[] {
        { false, 59, 136, { { 4, 14, 21, 115 }, { 37, 14, 21, 115 }, { 0, 5, 29, 29 }, { 30, 5, 29, 29 },
                            { 0, 34, 59, 120 }, { 0, 1, 59, 4 }, { -6, 131, 68, 4 } } },
        { true, 59, 680, { { 5, 64, 19, 555 }, { 35, 64, 19, 555 }, { 0, 25, 29, 29 }, { 30, 25, 29, 29 },
                           { 0, 54, 59, 600 }, { 0, 7, 59, 20 }, { 0, 655, 59, 20 } } },
    };

    for (const auto& c : cases)
    {
        // The layout is switched once and never set back. The editor case must come last, and the
        // final 10 x 10 check also runs with the editor layout.
        if (c.editor)
            gain.layout = &vdn::MeteredGainFader::editorLayout;

        // A size change makes the control lay out its children again, so each case's bounds come
        // from its own width and height.
        gain.setSize (c.width, c.height);
        const auto placed = placementOf (gain);
        const auto& e = c.expected;

        EXPECT_EQ (placed.leftMeter, e.leftMeter) << c.editor;
        EXPECT_EQ (placed.rightMeter, e.rightMeter) << c.editor;
        EXPECT_EQ (placed.leftPeak, e.leftPeak) << c.editor;
        EXPECT_EQ (placed.rightPeak, e.rightPeak) << c.editor;
        EXPECT_EQ (placed.fader, e.fader) << c.editor;
        EXPECT_EQ (placed.readout, e.readout) << c.editor;
        EXPECT_EQ (placed.valueBox, e.valueBox) << c.editor;
    }

    // A tiny editor area gives empty meters, never negative ones.
    gain.setSize (10, 10);
    EXPECT_EQ (gain.leftMeter.getWidth(), 0);
}

TEST (GainControlMetered, ChildrenAreNamedAndSetUpForTheGainParameter)
{
    TessaAudioProcessor processor;
    vdn::MeteredGainFader gain (processor.outputGain, processor.parameters, "outputGain");
    // The thumb's range must span the parameter's own normalisable range, start and end alike.
    auto& parameterRange = parameter (processor, "outputGain").getNormalisableRange();

    EXPECT_EQ (gain.leftMeter.getName(), "left meter outputGain");
    EXPECT_EQ (gain.rightMeter.getName(), "right meter outputGain");
    EXPECT_EQ (gain.fader.getName(), "outputGain");
    EXPECT_EQ (gain.valueBox.getName(), "value box: outputGain");
    EXPECT_EQ (gain.valueBox.getFont().getHeight(), 11.0f);
    EXPECT_EQ (gain.fader.thumbRange.start, parameterRange.start);
    EXPECT_EQ (gain.fader.thumbRange.end, parameterRange.end);
    EXPECT_FALSE (gain.fader.getVelocityBasedMode());
    EXPECT_EQ (gain.fader.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::UpDownResizeCursor));

    // The meters, lights and readout must take neither clicks nor child clicks, so that a press on
    // them reaches the component beneath.
    for (juce::Component* c : { (juce::Component*) &gain.leftMeter, (juce::Component*) &gain.rightMeter,
                                (juce::Component*) &gain.leftPeak, (juce::Component*) &gain.rightPeak,
                                (juce::Component*) &gain.levelDisplay })
    {
        // Both flags start true, so the check fails unless the getter sets each one to false.
        bool clicks = true, childClicks = true;
        c->getInterceptsMouseClicks (clicks, childClicks);
        EXPECT_FALSE (clicks || childClicks) << c->getName();
    }
}

TEST (GainControlMetered, MonoFollowsTheFirstTapEverywhereAndStereoMovesTheRightDisplaysToTheSecond)
{
    TessaAudioProcessor processor;
    auto& stage = processor.inputGain;
    stage.prepare ({ 48000.0, 512, 1 });
    vdn::MeteredGainFader gain (stage, processor.parameters, "inputGain");
    auto* first = stage.taps.getTap (0);
    auto* second = stage.taps.getTap (1);

    const auto follows = [&] (vdn::GainTap<float>* left, vdn::GainTap<float>* right)
    {
        return gain.leftMeter.reader->tap.get() == left && gain.leftPeak.reader->tap.get() == left
            && gain.rightMeter.reader->tap.get() == right && gain.rightPeak.reader->tap.get() == right
            && gain.levelDisplay.readers[0]->tap.get() == left && gain.levelDisplay.readers[1]->tap.get() == right;
    };

    // Checked right after construction, then again after the message loop has run, so that no
    // queued rebuild has moved a reader.
    EXPECT_TRUE (follows (first, first));
    ASSERT_TRUE (testing_support::runMessageLoopUntil ([&] { return follows (first, first); }, loopTimeoutMs));

    // Going to two channels rebinds the readers on the message loop, so the test waits for it
    // rather than checking at once.
    stage.prepare ({ 48000.0, 512, 2 });
    ASSERT_TRUE (testing_support::runMessageLoopUntil ([&] { return follows (first, second); }, loopTimeoutMs));

    // Only the second channel is loud: only the right displays move.
    ASSERT_TRUE (testing_support::runMessageLoopUntil ([&]
    {
        // Pushes on every poll, so the tap keeps delivering 1.0 until the right meter is full and
        // the right light is at the clip frame.
        second->push (1.0f);
        return gain.rightMeter.level.load() >= 1.0f && gain.rightPeak.state.load() == 2;
    }, loopTimeoutMs));
    // The left meter and light must stay silent, because they follow only the first tap.
    EXPECT_EQ (gain.leftMeter.level.load(), 0.0f);
    EXPECT_EQ (gain.leftPeak.state.load(), 0);
    // The readout holds the highest level over both of its readers, so the second channel alone is
    // enough to show 0 dB.
    EXPECT_EQ (gain.levelDisplay.getText(), "+0.0");
}

TEST (GainControlMetered, APressBesideTheFaderClearsLightsAndReadoutAndTheFaderTakesDrags)
{
    TessaAudioProcessor processor;
    auto& inputGain = parameter (processor, "inputGain");
    gl_testing::TestEditor editor (200, 200);
    vdn::MeteredGainFader gain (processor.inputGain, processor.parameters, "inputGain");
    attachWithPictures (gain, editor);
    // Placed at the editor's origin, so editor coordinates equal the control's coordinates in the
    // default layout.
    gain.setBounds (0, 0, 59, 136);
    // The editor is shown without attaching a context, so the children draw through the framework.
    editor.show();

    EXPECT_TRUE (gain.fader.floating);
    EXPECT_TRUE (gain.leftPeak.floating);

    // On a light (which lets the press through to the widget).
    clip (gain);
    ASSERT_TRUE (holdsClip (gain));
    // The point (14, 15) lies inside the left light (0, 5, 29, 29) and above the fader, which
    // starts at y 34.
    mouse_testing::clickAt (editor, { 14, 15 });
    EXPECT_TRUE (cleared (gain));

    // On the fader: the lights keep their clip, and a drag moves the parameter.
    clip (gain);
    // The point (30, 100) lies inside the fader (0, 34, 59, 120). A press there must leave the
    // latch alone.
    mouse_testing::clickAt (editor, { 30, 100 });
    EXPECT_TRUE (holdsClip (gain));

    // Starts from a known value of -30 so the expected change after the drag can be computed.
    automateFromAnotherThread (inputGain, -30.0f);
    ASSERT_TRUE (testing_support::runMessageLoopUntil ([&] { return approximatelyEqual (gain.fader.getValue(), -30.0); }, loopTimeoutMs));
    ParameterTickWitness witness;
    const auto before = plainValueOf (inputGain);
    dragOn (editor, { 30, 120 }, { 30, 90 }, [&] { return gain.fader.getNumQueuedDrags() == 0; });
    ASSERT_TRUE (witness.waitForTicks (2));
    // A 30-pixel upward drag over the 120-pixel fader is a quarter of its 88 dB span. That is 22
    // dB, taking -30 to about -8.
    EXPECT_NEAR (plainValueOf (inputGain), before + 88.0f * 30.0f / 120.0f, 0.2f) << "the fader's height is the whole range";
    EXPECT_TRUE (holdsClip (gain));

    // The thumb follows the host.
    automateFromAnotherThread (inputGain, -70.0f);
    // At -70 the thumb's top sits at 34 + 120 - 62 = 92, the bottom of its travel in the fader.
    ASSERT_TRUE (testing_support::runMessageLoopUntil ([&] { return gain.fader.thumb.getY() == 34 + 120 - 62; }, loopTimeoutMs));
}

TEST (GainControlMetered, UnderOpenGLMetersThumbAndLightsFollowTheStage)
{
    TessaAudioProcessor processor;
    gl_testing::TestEditor editor;
    vdn::MeteredGainFader gain (processor.inputGain, processor.parameters, "inputGain");
    attachWithPictures (gain, editor);
    gain.setBounds (20, 20, 59, 136);

    // Frame-buffer rows count from the bottom of the 200-row window: the left meter's green, the
    // thumb at 0 dB and the left light.
    const juce::Point<int> meterGreen { 25, 105 }, thumb { 49, 104 }, light { 34, 161 };
    // Frame-buffer rows are 199 minus the window row. For the light, (34, 161) is window row 38,
    // which is control row 18 and column 14, inside the left light (0, 5, 29, 29).
    gl_testing::ProbeNode probe { { meterGreen, thumb, light } };
    probe.registerWithMaster (&editor, true);
    editor.open();

    const auto shows = [&] (juce::Point<int> p, juce::Colour expected)
    {
        return testing_support::runMessageLoopUntil ([&]
        {
            // Pushes full scale on every poll, so the meter stays full and the light stays at
            // frame 2 while the frames are drawn.
            processor.inputGain.taps.getTap (0)->push (1.0f);
            editor.windowContext.context.triggerRepaint();
            // pixelAt returns RGB only, and 0 for a point not read yet. Adding the alpha byte
            // makes an opaque colour for near to compare.
            return near (juce::Colour (0xff000000 | probe.pixelAt (p)), expected);
        }, loopTimeoutMs);
    };

    EXPECT_TRUE (shows (meterGreen, gain.leftMeter.lowColour));
    EXPECT_TRUE (shows (thumb, juce::Colours::blue));
    EXPECT_TRUE (shows (light, frameColour (2)));
}
