/*
 * Tests the layer of eight draggable handles over the spectrum: six bands at indices 0 to 5 and
 * the high-pass and low-pass end filters at 6 and 7. Scene puts the layer, built on a real
 * processor's parameters and state tree, into a desktop window and spreads the handles apart. The
 * tests then drive the mouse through drag_testing and check parameter values, gestures, tree
 * properties, enabled states and shown pictures. settle waits on the parameter tick witness after
 * each drag so attachments have written and echoed. The OpenGL tests read pixels from the frame
 * buffer, and the last test does the same inside the full plugin editor.
 */
#include <editor/PluginEditor.h>
#include <editor/SpectrumControls.h>

#include <core/Constants.h>
#include <processor/PluginProcessor.h>
#include <support/MessageLoop.h>
#include <ui/BindingTestSupport.h>
#include <ui/DragTestSupport.h>
#include <ui/GLTestWindow.h>
#include <ui/MouseTestSupport.h>
#include <core/ApplicationProperties.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using binding_tests::HostView;
using binding_tests::loopTimeoutMs;
using binding_tests::parameter;
using binding_tests::ParameterTickWitness;

namespace
{
    // Handle indices of the end filters, following the six bands; Scene::endFilter subtracts
    // highPass to reach END_FILTERS child 0 or 1.
    constexpr int highPass = 6, lowPass = 7;

    /** The spectrum layer at (20, 20, 560, 260) of a desktop window, on the real processor, drawn
        by the framework. Every item is placed apart first, so that no handle covers another: band
        n at 100 x 2^n Hz, alternately 6 dB above and below the middle; the end filters at 30 Hz and
        15 kHz. */
    struct Scene
    {
        Scene()
        {
            for (int band = 0; band < 6; ++band)
            {
                // For example, band index 2 (band 3) gets 100 x 2^3 = 800 Hz and +6 dB, since 2 is
                // even; band index 5 gets 6400 Hz and -6 dB.
                setPlain (juce::String (band + 1) + "_freq", 100.0f * (float) (1 << (band + 1)));
                setPlain (juce::String (band + 1) + "_gain", band % 2 == 0 ? 6.0f : -6.0f);
            }

            setPlain ("highpass_end_cutoff", 30.0f);
            setPlain ("lowpass_end_cutoff", 15000.0f);

            mouse_testing::putOnDesktop (window, 600, 300);
            window.addAndMakeVisible (controls);
            controls.setBounds (20, 20, 560, 260);
        }

        void setPlain (const juce::String& id, float value)
        {
            auto& p = parameter (processor, id);
            // Writes the plain value in normalised form and notifies the host, as a host-side
            // change would.
            p.setValueNotifyingHost (p.convertTo0to1 (value));
        }

        vdn::DraggableControl& handle (int i) { return *controls.handles[i]; }

        /** Handle i's centre in window coordinates. */
        juce::Point<float> centreOf (int i)
        {
            // Handle bounds are in the layer's coordinates, so the layer's position (20, 20) is
            // added to get window coordinates.
            return (handle (i).getHandleBounds().getCentre() + controls.getPosition()).toFloat();
        }

        juce::ValueTree band (int i) { return processor.stateTree.getChildWithName (BANDS).getChild (i); }
        juce::ValueTree endFilter (int i) { return processor.stateTree.getChildWithName (END_FILTERS).getChild (i - highPass); }
        juce::var rootValue (const juce::Identifier& property) { return processor.stateTree.getProperty (property); }

        void setIndex (const juce::Identifier& subtree, const juce::Identifier& property, int value)
        {
            processor.stateTree.getChildWithName (subtree).setProperty (property, value, nullptr);
        }

        /** Waits until the parameter tick served every attachment (a write, then its echo). */
        void settle() { ASSERT_TRUE (witness.waitForTicks (3)); }

        /** A double click on handle i, started well after any earlier click. */
        void doubleClick (int i)
        {
            drag_testing::skipTime (1000);
            drag_testing::click (window, centreOf (i));
            drag_testing::click (window, centreOf (i));
        }

        // Declared before controls because members are initialised in declaration order, and
        // controls is built from processor.parameters and processor.stateTree.
        TessaAudioProcessor processor;
        juce::Component window;
        SpectrumControls controls { processor.parameters, processor.stateTree };
        ParameterTickWitness witness;
    };

    /** The first opaque pixel of a handle picture in the given colour (a pixel of its ring), or
        (-1, -1). */
    juce::Point<int> ringPixelOf (const juce::Image& image, juce::Colour colour)
    {
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (const auto c = image.getPixelAt (x, y); c.getAlpha() == 255 && (c.getARGB() & 0xffffff) == (colour.getARGB() & 0xffffff))
                    return { x, y };

        return { -1, -1 };
    }

    /** Every parameter's normalised value. */
    std::vector<float> allValues (TessaAudioProcessor& processor)
    {
        std::vector<float> values;

        // Values follow getParameters order, so a parameter's getParameterIndex indexes this
        // vector.
        for (auto* p : processor.getParameters())
            values.push_back (p->getValue());

        return values;
    }
}

TEST (SpectrumControls, BandHandlesMoveFrequencyAndGainEndFilterHandlesOnlyTheirCutoff)
{
    Scene scene;
    HostView host (scene.processor);
    // The high-pass filter is switched on first because a switched-off item's handle is disabled,
    // as a later test shows.
    scene.endFilter (highPass).setProperty (ENABLED, true, nullptr);
    scene.settle();

    auto& freq = parameter (scene.processor, "3_freq");
    auto& gain = parameter (scene.processor, "3_gain");
    const auto startFreq = freq.getValue(), startGain = gain.getValue();
    const auto from = scene.centreOf (2);
    drag_testing::drag (scene.window, from, { from + juce::Point<float> (28.0f, -26.0f) });
    scene.settle();

    // Normalised values move linearly with the pointer: +28 px across 560 px adds 0.05 to the
    // frequency, and moving up 26 px of 260 px adds 0.1 to the gain.
    EXPECT_NEAR (freq.getValue(), startFreq + 28.0f / 560.0f, 0.01f);
    EXPECT_NEAR (gain.getValue(), startGain + 26.0f / 260.0f, 0.01f);

    for (auto* p : { &freq, &gain })
    {
        // Each drag opens at least one gesture, and each begin is matched by an end.
        EXPECT_GE (host.beginsOf (*p), 1) << p->paramID;
        EXPECT_EQ (host.beginsOf (*p), host.endsOf (*p)) << p->paramID;
    }

    // A diagonal drag of the high-pass handle moves its cutoff and nothing else.
    auto& cutoff = parameter (scene.processor, "highpass_end_cutoff");
    auto expected = allValues (scene.processor);
    // Only the cutoff is expected to change, by 40 / 560, about 0.071. The -50 px vertical part of
    // the drag must change nothing.
    expected[(size_t) cutoff.getParameterIndex()] = cutoff.getValue() + 40.0f / 560.0f;
    const auto start = scene.centreOf (highPass);
    drag_testing::drag (scene.window, start, { start + juce::Point<float> (40.0f, -50.0f) });
    scene.settle();

    const auto after = allValues (scene.processor);

    for (size_t i = 0; i < after.size(); ++i)
        EXPECT_NEAR (after[i], expected[i], 0.01f) << scene.processor.getParameters()[(int) i]->getName (99);

    // 130 is half of the layer's 260 px height.
    EXPECT_EQ (scene.handle (highPass).getHandleBounds().getCentre().y, 130) << "an end-filter handle stays at half height";
}

TEST (SpectrumControls, TheWheelTurnsABandsQOrAnEndFiltersSlope)
{
    Scene scene;
    scene.endFilter (lowPass).setProperty (ENABLED, true, nullptr);

    // Handle 1 is band 2, so an upward wheel of 0.5 must raise 2_Q; the low-pass handle raises its
    // slope.
    for (const auto& [handle, id] : { std::pair<int, const char*> { 1, "2_Q" }, { lowPass, "lowpass_end_slope" } })
    {
        auto& p = parameter (scene.processor, id);
        const auto before = p.getValue();
        drag_testing::wheelAt (scene.window, scene.centreOf (handle), 0.5f);
        scene.settle();
        EXPECT_GT (p.getValue(), before) << id;
    }
}

TEST (SpectrumControls, PressesSelectAndDoubleClicksSwitchUnlessABandIsListenedOrSoloed)
{
    Scene scene;
    auto& controls = scene.controls;

    // Band 5 soloed: band 3 can be selected, the high-pass filter cannot.
    scene.setIndex (SOLO_SUBTREE, SOLO_BAND_INDEX, 4);
    drag_testing::click (scene.window, scene.centreOf (2));
    EXPECT_EQ (scene.rootValue (CURRENT_BAND), juce::var (2));
    // Advancing the clock between the two presses keeps them from forming a double click.
    drag_testing::skipTime (1000);
    drag_testing::click (scene.window, scene.centreOf (highPass));
    EXPECT_EQ (scene.rootValue (CURRENT_BAND), juce::var (2));
    EXPECT_TRUE (controls.getShownImage (2) == controls.selectedImages[2]);

    scene.doubleClick (2);
    EXPECT_EQ (scene.band (2).getProperty (FILTER_ON), juce::var (1)) << "no switching while a band is soloed";
    scene.setIndex (SOLO_SUBTREE, SOLO_BAND_INDEX, -1);

    // A switched-off band: disabled picture; a double click selects it and switches it on.
    scene.band (3).setProperty (FILTER_ON, false, nullptr);
    EXPECT_FALSE (scene.handle (3).isEnabled());
    EXPECT_TRUE (controls.getShownImage (3) == controls.disabledImages[3]);
    scene.doubleClick (3);
    EXPECT_EQ (scene.rootValue (CURRENT_BAND), juce::var (3));
    EXPECT_EQ (scene.band (3).getProperty (FILTER_ON), juce::var (true));
    EXPECT_TRUE (scene.handle (3).isEnabled());
    EXPECT_TRUE (controls.getShownImage (3) == controls.selectedImages[3]);
    EXPECT_TRUE (controls.getShownImage (2) == controls.normalImages[2]) << "the band selected before shows its normal picture";

    // The end filters start switched off; a double click on the low-pass handle switches it on.
    EXPECT_TRUE (controls.getShownImage (lowPass) == controls.disabledImages[lowPass]);
    scene.doubleClick (lowPass);
    EXPECT_EQ (scene.endFilter (lowPass).getProperty (ENABLED), juce::var (true));
    EXPECT_EQ (scene.rootValue (CURRENT_BAND), juce::var (lowPass));

    // While a band is key-listened both end-filter handles are disabled, cannot be dragged, and
    // double clicks switch nothing.
    scene.endFilter (highPass).setProperty (ENABLED, true, nullptr);
    scene.setIndex (KEY_LISTEN_SUBTREE, KEY_LISTEN_BAND_INDEX, 1);
    EXPECT_FALSE (scene.handle (highPass).isEnabled());
    EXPECT_FALSE (scene.handle (lowPass).isEnabled());
    EXPECT_TRUE (controls.getShownImage (highPass) == controls.disabledImages[highPass]);

    auto& cutoff = parameter (scene.processor, "highpass_end_cutoff");
    const auto cutoffBefore = cutoff.getValue();
    drag_testing::skipTime (1000);
    const auto from = scene.centreOf (highPass);
    drag_testing::drag (scene.window, from, { from + juce::Point<float> (60.0f, 0.0f) });
    scene.settle();
    // Exact equality: a disabled handle writes no value at all.
    EXPECT_EQ (cutoff.getValue(), cutoffBefore);

    scene.doubleClick (0);
    EXPECT_EQ (scene.band (0).getProperty (FILTER_ON), juce::var (1));
    EXPECT_EQ (scene.rootValue (CURRENT_BAND), juce::var (0)) << "a band can still be selected";

    // Key listening ends: each end-filter handle follows its switch again.
    scene.setIndex (KEY_LISTEN_SUBTREE, KEY_LISTEN_BAND_INDEX, -1);
    EXPECT_TRUE (scene.handle (highPass).isEnabled());
    EXPECT_TRUE (scene.handle (lowPass).isEnabled());
}

TEST (SpectrumControls, FollowsTheTreeFromAnyThreadAndIgnoresForeignTreesAndIndices)
{
    Scene scene;
    auto& controls = scene.controls;
    scene.processor.stateTree.setProperty (CURRENT_BAND, 1, nullptr);

    // A restore on another thread switches band 5 off while band 2 is current, and key-listens.
    auto band5 = scene.band (4);
    auto keyListen = scene.processor.stateTree.getChildWithName (KEY_LISTEN_SUBTREE);
    scene.endFilter (highPass).setProperty (ENABLED, true, nullptr);
    // The lambda holds its own ValueTree handles, which refer to the same trees, and is mutable so
    // that setProperty can be called on them.
    std::thread ([band5, keyListen]() mutable
    {
        band5.setProperty (FILTER_ON, false, nullptr);
        keyListen.setProperty (KEY_LISTEN_BAND_INDEX, 3, nullptr);
    }).join();

    // Unlike the processor's flags, the handles change only once the message loop runs, so the
    // test waits here instead of checking straight after join.
    ASSERT_TRUE (testing_support::runMessageLoopUntil ([&]
    {
        return ! scene.handle (4).isEnabled() && ! scene.handle (highPass).isEnabled();
    }, loopTimeoutMs));
    // A disabled handle also stops changing the cursor.
    EXPECT_FALSE (scene.handle (4).changesCursor);
    EXPECT_TRUE (controls.getShownImage (4) == controls.disabledImages[4]);
    EXPECT_TRUE (controls.getShownImage (1) == controls.selectedImages[1]);

    // A switch property on a tree that is not an item's is not an item's switch.
    juce::ValueTree stray ("BAND_1");
    scene.processor.stateTree.getChildWithName (SOLO_SUBTREE).appendChild (stray, nullptr);
    stray.setProperty (FILTER_ON, false, nullptr);
    scene.processor.stateTree.getChildWithName (MIDSIDETREE).setProperty (ENABLED, false, nullptr);
    scene.band (0).setProperty (ENABLED, false, nullptr);
    testing_support::runMessageLoopFor (50);

    // Handle 4 is skipped because band 5 was switched off above.
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE (scene.handle (i).isEnabled()) << i;

    EXPECT_TRUE (scene.handle (5).isEnabled());

    // A layer made while a band is key-listened starts with its end-filter handles disabled.
    SpectrumControls opened (scene.processor.parameters, scene.processor.stateTree);
    EXPECT_FALSE (opened.handles[highPass]->isEnabled());
    EXPECT_TRUE (opened.handles[0]->isEnabled());

    // Items outside the eight select no handle and reach no array.
    for (const int item : { 42, -3, 8 })
    {
        scene.processor.stateTree.setProperty (CURRENT_BAND, item, nullptr);

        for (int i = 0; i < SpectrumControls::maxHandles; ++i)
            EXPECT_FALSE (controls.getShownImage (i) == controls.selectedImages[(size_t) i]) << item << " " << i;
    }
}

TEST (SpectrumControls, TheHoveredHandleAndTheMouseOverTheSpectrumAreWrittenToTheTree)
{
    Scene scene;
    const auto background = juce::Point<float> (300.0f, 40.0f);
    // (300, 40) in the window is (280, 20) in the layer, which is checked to lie off handle 0.
    ASSERT_FALSE (scene.handle (0).getHandleBounds().contains ((background - scene.controls.getPosition().toFloat()).toInt()));

    // Empty modifiers make a plain mouse move.
    drag_testing::send (scene.window, background, {});
    EXPECT_EQ (scene.rootValue (MOUSE_OVER_SPECTRUM), juce::var (true));
    EXPECT_EQ (scene.rootValue (MOUSE_OVER_INDEX), juce::var (-1));

    drag_testing::send (scene.window, scene.centreOf (3), {});
    EXPECT_EQ (scene.rootValue (MOUSE_OVER_INDEX), juce::var (3));
    EXPECT_EQ (scene.rootValue (MOUSE_OVER_SPECTRUM), juce::var (false)) << "the handle is now under the mouse";

    drag_testing::send (scene.window, scene.centreOf (lowPass), {});
    EXPECT_EQ (scene.rootValue (MOUSE_OVER_INDEX), juce::var (lowPass)) << "straight from one handle to another";

    drag_testing::send (scene.window, background, {});
    EXPECT_EQ (scene.rootValue (MOUSE_OVER_INDEX), juce::var (-1));
    EXPECT_EQ (scene.rootValue (MOUSE_OVER_SPECTRUM), juce::var (true));

    // Leaving does not clear an index that someone else wrote meanwhile.
    drag_testing::send (scene.window, scene.centreOf (1), {});
    scene.processor.stateTree.setProperty (MOUSE_OVER_INDEX, 5, nullptr);
    // Leaving clears the index only while it still holds the value this layer wrote; 5 was written
    // by someone else, so it stays.
    drag_testing::send (scene.window, background, {});
    EXPECT_EQ (scene.rootValue (MOUSE_OVER_INDEX), juce::var (5));

    // (590, 290) lies outside the layer's (20, 20)–(580, 280) area, so the mouse is off the
    // spectrum.
    drag_testing::send (scene.window, { 590.0f, 290.0f }, {});
    EXPECT_EQ (scene.rootValue (MOUSE_OVER_SPECTRUM), juce::var (false));
}

TEST (SpectrumControls, UnderOpenGLEachHandleShowsItsPictureWhereItsParametersPoint)
{
    TessaAudioProcessor processor;
    gl_testing::TestEditor editor (600, 300);
    SpectrumControls controls (processor.parameters, processor.stateTree);
    controls.addToParent (editor.content, &editor, true);
    controls.setBounds (20, 20, 560, 260);

    auto& freq = parameter (processor, "2_freq");
    auto& gain = parameter (processor, "2_gain");
    freq.setValueNotifyingHost (freq.convertTo0to1 (3000.0f));
    gain.setValueNotifyingHost (gain.convertTo0to1 (12.0f));

    const auto bandColour = juce::Colour (bandColours[1]);
    const auto ring = ringPixelOf (controls.normalImages[1], bandColour);
    ASSERT_GE (ring.x, 0) << "the picture has a ring in the band's colour";

    // The frame-buffer point (origin bottom left) of the ring pixel for band 2 at these values.
    const auto framePoint = [&] (float x, float y)
    {
        // A handle's picture starts at (int)(size x value - 21) in the layer, which puts its
        // centre 21 px further on. Adding the layer offset 20 and the ring offset gives window
        // coordinates, and y is flipped for the 300-pixel frame. For example, x = 0.5 gives 259 +
        // 20 + ring.x.
        const auto left = (int) (560.0f * x - 21.0f) + 20 + ring.x;
        const auto top = (int) (260.0f * (1.0f - y) - 21.0f) + 20 + ring.y;
        return juce::Point<int> (left, 300 - 1 - top);
    };
    const auto here = framePoint (freq.convertTo0to1 (3000.0f), gain.convertTo0to1 (12.0f));
    const auto there = framePoint (freq.convertTo0to1 (500.0f), gain.convertTo0to1 (-12.0f));
    gl_testing::ProbeNode probe { { here, there } };
    probe.registerWithMaster (&editor, true);
    editor.open();

    const auto shows = [&] (juce::Point<int> p, juce::uint32 rgb)
    {
        return testing_support::runMessageLoopUntil ([&]
        {
            editor.windowContext.context.triggerRepaint();
            return probe.pixelAt (p) == rgb;
        }, loopTimeoutMs);
    };

    // The ring pixel shows at the current values, and the other place stays black.
    EXPECT_TRUE (shows (here, gl_testing::rgb (bandColour))) << std::hex << probe.pixelAt (here);
    EXPECT_TRUE (shows (there, 0));

    freq.setValueNotifyingHost (freq.convertTo0to1 (500.0f));
    gain.setValueNotifyingHost (gain.convertTo0to1 (-12.0f));
    // After the move the colours swap: the old place is cleared, not left with a stale picture.
    EXPECT_TRUE (shows (there, gl_testing::rgb (bandColour))) << std::hex << probe.pixelAt (there);
    EXPECT_TRUE (shows (here, 0));
}

TEST (SpectrumControls, InThePluginEditorTheHandlesCoverTheSpectrumAreaAndAreComposedOnTop)
{
    TessaAudioProcessor processor;
    auto& freq = parameter (processor, "2_freq");
    auto& gain = parameter (processor, "2_gain");
    freq.setValueNotifyingHost (freq.convertTo0to1 (2000.0f));
    gain.setValueNotifyingHost (gain.convertTo0to1 (9.0f));

    // At 125 % the canvas is drawn at scale 1, so window, canvas and frame buffer agree.
    vdn::writeUserSetting (processor.appProperties, vdn::zoomPercentKey, 125);
    // Zoom is read from the user settings when the editor is created, so 125 is written before
    // createEditor.
    std::unique_ptr<TessaAudioProcessorEditor> editor (dynamic_cast<TessaAudioProcessorEditor*> (processor.createEditor()));
    ASSERT_NE (editor, nullptr);
    auto& controls = editor->spectrumControls;

    EXPECT_EQ (controls.getParentComponent(), &editor->content);
    EXPECT_EQ (controls.getBounds(), juce::Rectangle<int> (78, 70, 868, 630));
    EXPECT_EQ (controls.handles.size(), 8);
    // Every handle's bounds span the whole 868 x 630 layer; only the square inside them moves.
    EXPECT_EQ (controls.handles[1]->getBounds(), juce::Rectangle<int> (868, 630));

    // Band 2's ring pixel, at the place the band's values give in the 868 x 630 area.
    const auto bandColour = juce::Colour (bandColours[1]);
    const auto ring = ringPixelOf (controls.normalImages[1], bandColour);
    ASSERT_GE (ring.x, 0);
    const auto square = controls.handles[1]->getHandleBounds();
    EXPECT_EQ (square.getCentre().x, 21 + (int) (868.0f * freq.getValue() - 21.0f));
    const auto canvasPoint = square.getPosition() + ring + controls.getPosition();
    // 699 is the 700-pixel window height minus one, turning canvas y into frame-buffer y.
    const juce::Point<int> framePoint (canvasPoint.x, 699 - canvasPoint.y);

    gl_testing::ProbeNode probe ({ framePoint });
    probe.registerWithMaster (editor.get(), true);
    mouse_testing::putOnDesktop (*editor, 1367, 700);
    ASSERT_TRUE (testing_support::runMessageLoopUntil ([&] { return editor->getWidth() == 1367; }, loopTimeoutMs));
    // Probing waits until the window has its 1367 px width and the black pane has gone.
    ASSERT_TRUE (testing_support::runMessageLoopUntil ([&] { return ! editor->blackPane->isVisible(); }, loopTimeoutMs));
    EXPECT_TRUE (testing_support::runMessageLoopUntil ([&]
    {
        editor->windowContext.context.triggerRepaint();
        return probe.pixelAt (framePoint) == gl_testing::rgb (bandColour);
    }, 10000)) << std::hex << probe.pixelAt (framePoint);

    // A press on the handle in the editor window selects the band, and a drag moves it.
    ParameterTickWitness witness;
    const auto from = (square.getCentre() + controls.getPosition()).toFloat();
    drag_testing::drag (*editor, from, { from + juce::Point<float> (-30.0f, 20.0f) });
    ASSERT_TRUE (witness.waitForTicks (3));
    EXPECT_EQ (processor.stateTree.getProperty (CURRENT_BAND), juce::var (1));
    // The drag goes 20 px down, which lowers the normalised gain by 20 / 630. Its press also makes
    // band index 1 current.
    EXPECT_NEAR (gain.getValue(), gain.convertTo0to1 (9.0f) - 20.0f / 630.0f, 0.01f);

    // Key listening shortens the spectrum area, and the handles with it.
    processor.stateTree.getChildWithName (KEY_LISTEN_SUBTREE).setProperty (KEY_LISTEN_BAND_INDEX, 0, nullptr);
    EXPECT_EQ (controls.getBounds(), juce::Rectangle<int> (78, 70, 868, 530));
    EXPECT_EQ (controls.handles[1]->getBounds(), juce::Rectangle<int> (868, 530));

    // The probe is taken out of the render tree before the editor it was registered with is
    // destroyed.
    probe.leaveRenderTree();
    editor.reset();
    // The zoom setting is written back to 100 so that the 125 set above does not stay in the user
    // settings.
    vdn::writeUserSetting (processor.appProperties, vdn::zoomPercentKey, 100);
}
