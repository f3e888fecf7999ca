/*
 * Tests the film-strip controls: how a proportion picks a frame, the painter that shows one frame
 * of a strip image, the knob that follows and sets a parameter, and the fader whose thumb floats
 * on its parent. Controls are built on a TessaAudioProcessor's parameters and moved by automation
 * from another thread or by real drags. Results are read from snapshots, or from frame-buffer
 * pixels read by an OpenGL probe. Attached controls hide themselves and take input through a
 * pass-through component in the parent, which the click and drag tests exercise.
 */
#include "BindingTestSupport.h"
#include "ControlsTestSupport.h"
#include "GLTestWindow.h"

#include <ui/controls/FilmStrip.h>

#include <gtest/gtest.h>

using namespace binding_tests;
using namespace controls_testing;

namespace
{
    using Knob = vdn::APVTSComponent<vdn::FilmStrip::Slider>;
    using Fader = vdn::APVTSComponent<vdn::FilmStrip::FloatingImageSlider>;

    // For the 20 x 20 painter this reads pixel (10, 10), well inside any stretched frame.
    juce::Colour centreOf (const juce::Image& image)
    {
        return image.getPixelAt (image.getWidth() / 2, image.getHeight() / 2);
    }

    /** A fader on "inputGain" whose thumb travels over the parameter's own range. */
    void giveThumb (Fader& fader, juce::Colour colour)
    {
        // The thumb's range is the parameter's own, so -70..18 dB of "inputGain" maps straight
        // onto the thumb's travel.
        fader.thumbRange = fader.parameter->getNormalisableRange();
        // A 32 x 62 thumb: its height leaves a 200-row fader 138 rows of travel, and its width
        // centres it 4 px in from a 40-px fader.
        fader.thumb.setImage (solid (colour, 32, 62));
    }
}

// The cases fit a frame of ceil (position x (frames - 1)), clamped to the strip. For example,
// 0.004 x 127 = 0.508 rounds up to frame 1, and 0.5 x 2 = 1 gives frame 1 of 3. Below 0, above 1
// and NaN give the first or last frame.
TEST (FilmStrip, AFrameIsTheNextWholeFrameAtOrAboveThePositionClampedToTheStrip)
{
    struct Case { int frames; float position; int expected; };
    const Case cases[] {
        { 128, 0.0f, 0 }, { 128, 0.004f, 1 }, { 128, 0.5f, 64 }, { 128, 1.0f, 127 },
        { 128, -0.5f, 0 }, { 128, 1.5f, 127 }, { 128, std::nanf (""), 0 },
        { 3, 0.0f, 0 }, { 3, 0.5f, 1 }, { 3, 1.0f, 2 }, { 1, 0.7f, 0 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (vdn::FilmStrip::frameForProportion (c.position, c.frames), c.expected)
            << c.frames << " frames at " << c.position;
}

// Each frame is expected to show as frameColour of its index, so the colour at the centre and the
// far corner tells which frame was drawn, and whether it fills the area.
TEST (FilmStrip, PainterDrawsTheChosenFrameStretchedOverItsAreaOrAnOutlineWithoutStrip)
{
    struct Case { int frames, frameHeight, extraRows; float position; int expectedFrame; const char* what; };
    const Case cases[] {
        { 3, 10, 0, 0.0f, 0, "3 frames at 0" },
        { 3, 10, 0, 0.5f, 1, "3 frames at 0.5" },
        { 3, 10, 0, 1.0f, 2, "3 frames at 1" },
        // 300 rows hold 128 frames of 2 rows; the 44 rows below them are never shown.
        { 128, 2, 44, 1.0f, 127, "last frame of a 300-row strip" },
    };

    for (const auto& c : cases)
    {
        vdn::FilmStrip::Painter painter;
        painter.setBounds (0, 0, 20, 20);
        // In the last case 128 frames of 2 rows sit above 44 spare rows, so the frame count must
        // come from the argument and not from the image height.
        painter.setFilmStrip (makeStrip (c.frames, 6, c.frameHeight, c.extraRows), c.frames);
        painter.setProportion (c.position, false);

        const auto image = snapshot (painter);
        EXPECT_TRUE (near (centreOf (image), frameColour (c.expectedFrame))) << c.what;
        EXPECT_TRUE (near (image.getPixelAt (19, 19), frameColour (c.expectedFrame))) << c.what << ": the whole area";
    }

    // A painter with no strip is expected to draw a white outline with a transparent inside and to
    // ignore mouse clicks.
    vdn::FilmStrip::Painter empty;
    empty.setBounds (0, 0, 20, 20);
    const auto image = snapshot (empty);
    EXPECT_EQ (image.getPixelAt (0, 10).getARGB(), juce::Colours::white.getARGB());
    EXPECT_EQ (image.getPixelAt (10, 10).getAlpha(), 0);
    // Both flags start true, so the check passes only if the call clears both.
    bool clicks = true, childClicks = true;
    empty.getInterceptsMouseClicks (clicks, childClicks);
    EXPECT_FALSE (clicks || childClicks);
}

TEST (FilmStrip, KnobFollowsItsParameterFrameByFrameAndSendsItsOwnChanges)
{
    TessaAudioProcessor processor;
    HostView host (processor);
    auto& gain = parameter (processor, "1_gain");
    Knob knob (processor.parameters, "1_gain");
    knob.setBounds (0, 0, 30, 30);
    // 128 frames of 10 rows; the knob range of -18..18 dB maps onto frames 0..127.
    knob.setFilmStrip (makeStrip (128, 10, 10));

    EXPECT_EQ (knob.getName(), "1_gain");
    EXPECT_EQ (knob.painter.getName(), "1_gain Film Strip");
    EXPECT_EQ (knob.getSliderStyle(), juce::Slider::RotaryVerticalDrag);
    EXPECT_EQ (knob.getPopUpText(), gain.getText (gain.getValue(), 999));
    // 0 dB is proportion 0.5, and 0.5 x 127 = 63.5 rounds up to 64.
    EXPECT_EQ (knob.painter.frameIndex.load(), 64) << "0 dB is the middle of -18..18";

    // -18 dB is position 0, +4.5 dB is 0.625 (frame ceil (79.375)), +18 dB the last frame.
    struct Case { float db; int frame; };
    for (const auto c : { Case { -18.0f, 0 }, Case { 4.5f, 80 }, Case { 18.0f, 127 } })
    {
        // The change arrives off the message thread, so the loop runs until the knob shows the new
        // value before the frame is checked.
        automateFromAnotherThread (gain, c.db);
        ASSERT_TRUE (testing_support::runMessageLoopUntil ([&] { return approximatelyEqual (knob.getValue(), (double) c.db); },
                                                           loopTimeoutMs));
        EXPECT_EQ (knob.painter.frameIndex.load(), c.frame) << c.db;
        EXPECT_TRUE (near (centreOf (snapshot (knob)), frameColour (c.frame))) << c.db;
    }

    // Automation must move the knob without the knob starting a gesture of its own toward the
    // host.
    EXPECT_EQ (host.beginsOf (gain), 0) << "values from the host are not sent back";

    // A change of the user's reaches the parameter.
    knob.popUpEnabled = true;
    // The change is sent synchronously, but the test waits two ticks of the witness before reading
    // the parameter.
    ParameterTickWitness witness;
    knob.setValue (-9.0, juce::sendNotificationSync);
    ASSERT_TRUE (witness.waitForTicks (2));
    EXPECT_NEAR (plainValueOf (gain), -9.0f, 1.0e-4f);
    // -9 dB is proportion (−9 + 18) / 36 = 0.25, and 0.25 x 127 = 31.75 rounds up to frame 32.
    EXPECT_EQ (knob.painter.frameIndex.load(), 32);
    EXPECT_EQ (knob.getPopUpText(), gain.getText (gain.getValue(), 999));
}

TEST (FilmStrip, AttachedKnobTakesClicksThroughItsPassThroughUnlessItOrItsParentIsDisabled)
{
    TessaAudioProcessor processor;
    gl_testing::TestEditor editor;
    juce::Component panel, below;
    editor.content.addAndMakeVisible (panel);
    panel.setBounds (0, 0, 200, 100);
    panel.addAndMakeVisible (below);
    below.setBounds (0, 0, 100, 100);

    Knob knob (processor.parameters, "1_gain");
    knob.setTooltip ("Gain");
    // Once attached, the knob is expected to be detached and hidden, with its pass-through put in
    // the panel at the knob's bounds and given its tooltip.
    knob.addToParent (panel, &editor, true);
    knob.setBounds (10, 10, 40, 40);

    EXPECT_TRUE (knob.dummyDetached);
    EXPECT_FALSE (knob.isVisible()) << "the framework component is hidden";
    EXPECT_TRUE (knob.visible.load()) << "the render tree still draws it";
    EXPECT_EQ (knob.painter.getName(), "Film Strip for: 1_gain");
    EXPECT_EQ (knob.passThrough.getParentComponent(), &panel);
    EXPECT_EQ (knob.passThrough.getBounds(), juce::Rectangle<int> (10, 10, 40, 40));
    EXPECT_EQ (knob.passThrough.getTooltip(), "Gain");

    struct Case { bool knobEnabled, panelEnabled; bool takesClick; };
    // The last case turns both back on, to show that clicks return after either one was disabled.
    const Case cases[] { { true, true, true }, { false, true, false }, { true, false, false }, { true, true, true } };

    for (const auto& c : cases)
    {
        knob.setEnabled (c.knobEnabled);
        panel.setEnabled (c.panelEnabled);
        // Point (30, 30) lies inside the pass-through at 10..50 and inside `below`. The hit test
        // shows which of the two takes the click.
        auto* hit = panel.getComponentAt (30, 30);
        EXPECT_EQ (hit == &knob.passThrough, c.takesClick) << c.knobEnabled << c.panelEnabled;
        EXPECT_EQ (hit == &below, ! c.takesClick) << c.knobEnabled << c.panelEnabled;
    }
}

TEST (FilmStrip, FaderThumbFloatsOnTheParentAtTheHeightOfItsValueAndDragsSetTheParameter)
{
    TessaAudioProcessor processor;
    auto& gain = parameter (processor, "inputGain");
    gl_testing::TestEditor editor (300, 260);
    Fader fader (processor.parameters, "inputGain");
    giveThumb (fader, juce::Colours::blue);

    fader.addToParent (editor.content, &editor, true);
    fader.setBounds (10, 20, 40, 200);
    editor.show();

    // Only the thumb and the pass-through join the editor's content; the fader stays without a
    // parent.
    EXPECT_EQ (fader.getParentComponent(), nullptr);
    EXPECT_FALSE (fader.isVisible());
    EXPECT_EQ (fader.thumb.getParentComponent(), &editor.content);
    EXPECT_EQ (fader.passThrough.getParentComponent(), &editor.content);
    EXPECT_EQ (fader.passThrough.getBounds(), juce::Rectangle<int> (10, 20, 40, 200));

    // The thumb is centred (x 10 + 4); its travel is the fader's height less its own, 138 rows.
    // 0 dB is (0 + 70) / 88 of -70..18: y = (int) (138 x 18 / 88) + 20 = 48.
    struct Case { float db; int thumbY; };
    // At -70 dB the position is 0, so y = 138 + 20 = 158. At +18 dB the position is 1, so y = 0 +
    // 20 = 20.
    for (const auto c : { Case { 0.0f, 48 }, Case { -70.0f, 158 }, Case { 18.0f, 20 } })
    {
        automateFromAnotherThread (gain, c.db);
        ASSERT_TRUE (testing_support::runMessageLoopUntil ([&] { return approximatelyEqual (fader.getValue(), (double) c.db); },
                                                           loopTimeoutMs));
        EXPECT_EQ (fader.thumb.getBounds(), juce::Rectangle<int> (14, c.thumbY, 32, 62)) << c.db;

        const auto picture = snapshot (editor.content);
        // Row thumbY + 31 is the middle of the 62-row thumb. Row 40 or 200, whichever is far from
        // the thumb, must stay transparent.
        EXPECT_TRUE (near (picture.getPixelAt (30, c.thumbY + 31), juce::Colours::blue)) << c.db;
        EXPECT_EQ (picture.getPixelAt (30, c.thumbY > 100 ? 40 : 200).getAlpha(), 0) << c.db;
    }

    // A real drag on the pass-through moves the hidden fader, a full height for the full range.
    automateFromAnotherThread (gain, -70.0f);
    ASSERT_TRUE (testing_support::runMessageLoopUntil ([&] { return approximatelyEqual (fader.getValue(), -70.0); }, loopTimeoutMs));
    ParameterTickWitness witness;
    // A 50-row drag up on the 200-row pass-through is a quarter of the range: -70 + 88 x 0.25 =
    // -48 dB, with the thumb at 138 x 0.75 + 20 = 123.5.
    dragOn (editor, { 30, 200 }, { 30, 150 }, [&] { return fader.getNumQueuedDrags() == 0; });
    ASSERT_TRUE (witness.waitForTicks (2));

    EXPECT_NEAR (plainValueOf (gain), -70.0f + 88.0f * 50.0f / 200.0f, 0.2f);
    EXPECT_NEAR (fader.thumb.getY(), 138.0f * (1.0f - 50.0f / 200.0f) + 20.0f, 1.0f);
}

//==============================================================================
namespace
{
    /** A window with a knob at (20, 20, 40, 40) and a fader at (100, 20, 40, 160), drawn through
        OpenGL, with a probe added last. Frame-buffer rows count from the bottom of the 300 x 200
        window. */
    struct ControlScene
    {
        ControlScene()
        {
            // The controls are given strips and parents before their bounds are set, and the probe
            // registers after both controls.
            knob.setFilmStrip (makeStrip (128, 10, 10));
            giveThumb (fader, juce::Colours::blue);
            knob.addToParent (editor.content, &editor, true);
            fader.addToParent (editor.content, &editor, true);
            knob.setBounds (20, 20, 40, 40);
            fader.setBounds (100, 20, 40, 160);
            probe.registerWithMaster (&editor, true);
        }

        juce::uint32 knobPixel() { return probe.pixelAt (knobCentre); }

        // Frame-buffer rows are 200 minus the component y. The knob centre (40, 40) becomes row
        // 160. The fader's thumb spans y 118..180 at the bottom, which holds row 50 (y 150). At
        // the top it spans y 20..82, which holds row 150 (y 50).
        static constexpr juce::Point<int> knobCentre { 40, 160 }, thumbAtBottom { 120, 50 }, thumbAtTop { 120, 150 };

        TessaAudioProcessor processor;
        gl_testing::TestEditor editor;
        Knob knob { processor.parameters, "1_gain" };
        Fader fader { processor.parameters, "inputGain" };
        gl_testing::ProbeNode probe { { knobCentre, thumbAtBottom, thumbAtTop } };
    };

    // Each pass of the loop asks the context to repaint, and then reads the probe again for up to
    // 5 seconds.
    bool showsColour (ControlScene& scene, juce::Point<int> p, juce::Colour expected)
    {
        return testing_support::runMessageLoopUntil ([&]
        {
            scene.editor.windowContext.context.triggerRepaint();
            // Alpha is forced to full, so only the colour channels are compared.
            return near (juce::Colour (0xff000000 | scene.probe.pixelAt (p)), expected);
        }, 5000);
    }
}

TEST (FilmStrip, UnderOpenGLTheKnobAndFaderFollowTheirParametersAcrossStripChangesAndNewContexts)
{
    ControlScene scene;
    auto& gain = parameter (scene.processor, "1_gain");
    auto& inputGain = parameter (scene.processor, "inputGain");
    scene.editor.open();

    EXPECT_TRUE (showsColour (scene, ControlScene::knobCentre, frameColour (64)));
    automateFromAnotherThread (gain, 18.0f);
    EXPECT_TRUE (showsColour (scene, ControlScene::knobCentre, frameColour (127)));

    automateFromAnotherThread (inputGain, -70.0f);
    EXPECT_TRUE (showsColour (scene, ControlScene::thumbAtBottom, juce::Colours::blue));
    // With the thumb at the bottom, the top probe point shows the black background.
    EXPECT_TRUE (showsColour (scene, ControlScene::thumbAtTop, juce::Colours::black));
    automateFromAnotherThread (inputGain, 18.0f);
    EXPECT_TRUE (showsColour (scene, ControlScene::thumbAtTop, juce::Colours::blue));
    EXPECT_TRUE (showsColour (scene, ControlScene::thumbAtBottom, juce::Colours::black));

    // A new strip shows from the next frame on, at the current position.
    auto inverted = makeStrip (128, 10, 10);
    // Only the last frame, rows 1270..1279, becomes magenta. Gain is still +18 dB, which is frame
    // 127, so seeing magenta proves the new strip is in use.
    inverted.clear ({ 0, 127 * 10, 10, 10 }, juce::Colours::magenta);
    scene.knob.setFilmStrip (inverted);
    EXPECT_TRUE (showsColour (scene, ControlScene::knobCentre, juce::Colours::magenta));

    // A new context gets the strip again without being given it.
    scene.editor.setVisible (false);
    // Hiding the editor must unload the texture. The loop waits for that, so the magenta seen
    // after showing it again comes from the new context's upload.
    ASSERT_TRUE (testing_support::runMessageLoopUntil ([&] { return ! scene.knob.painter.textureLoaded.load(); }, 5000));
    scene.editor.setVisible (true);
    EXPECT_TRUE (showsColour (scene, ControlScene::knobCentre, juce::Colours::magenta));
}

TEST (FilmStrip, UnderOpenGLARealDragOnTheHiddenKnobReachesItThroughThePassThrough)
{
    ControlScene scene;
    auto& gain = parameter (scene.processor, "1_gain");
    scene.editor.open();
    EXPECT_TRUE (showsColour (scene, ControlScene::knobCentre, frameColour (64)));

    ParameterTickWitness witness;
    // The drag runs from the knob's centre straight up by 40 px. The loop waits until the knob has
    // no queued drags left.
    dragOn (scene.editor, { 40, 40 }, { 40, 0 }, [&] { return scene.knob.getNumQueuedDrags() == 0; });
    ASSERT_TRUE (witness.waitForTicks (2));

    EXPECT_GT (plainValueOf (gain), 1.0f) << "dragging up turns the knob up";
    EXPECT_GT (scene.knob.painter.frameIndex.load(), 64);
    // The colour is checked against whatever frame the drag reached, not a fixed one.
    EXPECT_TRUE (showsColour (scene, ControlScene::knobCentre, frameColour (scene.knob.painter.frameIndex.load())));
}
