// The detector and look-ahead row with the real processor: layout, texts, typed values, binding to
// the current band, enable rules, visibility, reactions from other threads, and its pixels in
// software and under OpenGL.

#include "editor/DetectorSourcePanel.h"

#include <core/Constants.h>
#include <processor/PluginProcessor.h>

#include <gtest/gtest.h>
#include <support/MessageLoop.h>
#include <ui/ControlsTestSupport.h>
#include <ui/GLTestWindow.h>

#include <thread>

namespace
{
    using Panel = DetectorSourcePanel;

    /** A window holding the panel at the editor's size for it, so that its boxes can open their
        editors; the panel is shown. */
    class PanelTest : public ::testing::Test
    {
    protected:
        // The panel is built on the processor's state tree at font scale 1.0 and sized 868 by 100,
        // the size the layout test checks.
        void SetUp() override
        {
            panel = std::make_unique<Panel> (processor.stateTree, images, 1.0);
            window.setBounds (40, 40, 868, 100);
            window.addAndMakeVisible (*panel);
            panel->setBounds (0, 0, 868, 100);
            window.addToDesktop (0);
            window.setVisible (true);
        }

        // The panel is destroyed first, so nothing of it remains when the window leaves the
        // desktop. It also refers to processor and images, which outlive it as members declared
        // earlier.
        void TearDown() override
        {
            panel.reset();
            window.removeFromDesktop();
        }

        // Indexes 0 to 5 pick the BANDS child named in filterNames; the tests call index 0 band 1.
        juce::ValueTree band (int index) { return processor.stateTree.getChildWithName (BANDS).getChildWithName (filterNames[(size_t) index]); }
        // Writes CURRENT_BAND on the calling thread; items 6 and 7 are the end filters.
        void select (int item) { processor.stateTree.setProperty (CURRENT_BAND, item, nullptr); }

        /** Types a text into a box and commits it, as a user pressing return does, then waits for
            the attachment's tick to write the property. */
        void typeInto (vdn::ValueTreeValueBox& box, const juce::String& text)
        {
            box.showEditor();
            auto* editor = box.getCurrentTextEditor();
            ASSERT_NE (editor, nullptr);
            // The text is set without notification, then hideEditor (false) commits it as return
            // would.
            editor->setText (text, false);
            box.hideEditor (false);
            // Waits up to 2000 for the binding's controlChanged flag to clear, then runs the loop
            // 60 more, before the stored value and the box text are checked.
            testing_support::runMessageLoopUntil ([&] { return ! box.binding->attachment.controlChanged.load(); }, 2000);
            testing_support::runMessageLoopFor (60);
        }

        TessaAudioProcessor processor;
        EditorImageBank images;
        juce::Component window;
        std::unique_ptr<Panel> panel;
    };
}

TEST_F (PanelTest, LayoutNamesAndFontsAtTheEditorsSize)
{
    auto& p = *panel;
    // Bounds at scale 1. The look-ahead, high-pass and low-pass groups each run label, box, knob
    // from left to right, starting at x 13, 308 and 586. Every knob is 75 square at y 12, and
    // every box is 37 high at y 31.
    const std::pair<juce::Component*, juce::Rectangle<int>> table[] {
        { p.filterKnobs[0].get(), { 466, 12, 75, 75 } },
        { p.filterKnobs[1].get(), { 744, 12, 75, 75 } },
        { p.filterBoxes[0].get(), { 353, 31, 110, 37 } },
        { p.filterBoxes[1].get(), { 631, 31, 110, 37 } },
        { p.filterLabels[0], { 308, 12, 45, 75 } },
        { p.filterLabels[1], { 586, 12, 45, 75 } },
        { &p.lookAheadKnob, { 226, 12, 75, 75 } },
        { &p.lookAheadLabel, { 13, 12, 100, 75 } },
        { &p.lookAheadBox, { 113, 31, 110, 37 } },
    };
    for (const auto& [component, bounds] : table)
        EXPECT_EQ (component->getBounds(), bounds) << component->getName();

    EXPECT_EQ (p.lookAheadLabel.getName(), "lookahead label");
    EXPECT_EQ (p.lookAheadLabel.getText(), "Look Ahead:");
    EXPECT_EQ (p.filterLabels[0]->getName(), "HP: ");
    EXPECT_EQ (p.filterLabels[1]->getText(), "LP: ");
    // Knob and box names carry the property they drive.
    EXPECT_EQ (p.lookAheadKnob.getName(), "VTSlider LOOK_AHEAD_SAMPLES");
    EXPECT_EQ (p.filterKnobs[1]->getName(), "VTSlider DETECTOR_LOWPASS_CUTOFF");
    EXPECT_EQ (p.filterBoxes[0]->getName(), "VTValuebox DETECTOR_HIGHPASS_CUTOFF");
    EXPECT_EQ (p.lookAheadBox.getJustificationType(), juce::Justification (juce::Justification::centred));
    EXPECT_EQ (p.filterBoxes[1]->getJustificationType(), juce::Justification (juce::Justification::centred));
    EXPECT_EQ (p.lookAheadLabel.getJustificationType(), juce::Justification (juce::Justification::centred));
    // Both kinds of box draw a 105 by 40 background image.
    EXPECT_EQ (p.lookAheadBox.imageView.getImage().getBounds(), juce::Rectangle<int> (105, 40));
    EXPECT_EQ (p.filterBoxes[0]->imageView.getImage().getBounds(), juce::Rectangle<int> (105, 40));

    // Texts scale with the font scale.
    Panel scaled (processor.stateTree, images, 2.0);
    // At scale 2 the filter boxes use 32 against 34 for the other texts; at scale 1 a filter box
    // is 16.
    EXPECT_FLOAT_EQ (scaled.lookAheadBox.getFont().getHeight(), 34.0f);
    EXPECT_FLOAT_EQ (scaled.lookAheadLabel.getFont().getHeight(), 34.0f);
    EXPECT_FLOAT_EQ (scaled.filterBoxes[0]->getFont().getHeight(), 32.0f);
    EXPECT_FLOAT_EQ (scaled.filterLabels[1]->getFont().getHeight(), 34.0f);
    EXPECT_FLOAT_EQ (p.filterBoxes[1]->getFont().getHeight(), 16.0f);
}

TEST (DetectorSourcePanelTexts, ValueTextsAndRanges)
{
    struct CutoffCase { Panel::Filter filter; double hertz; const char* text; };
    // Below 20 Hz the high-pass reads "off", and above 20000 the low-pass does; the other filter
    // shows the nearest end instead. From 1000 Hz up the text rounds to whole hertz (1234.5 to
    // 1235, 999.96 to 1000), and below that to one decimal (123.45 to 123.5).
    const CutoffCase cutoffs[] {
        { Panel::highPass, 19.99999, "off" },   { Panel::highPass, 19.9, "off" },
        { Panel::highPass, 20.0, "20 Hz" },     { Panel::lowPass, 19.99999, "20 Hz" },
        { Panel::lowPass, 20000.0, "20000 Hz" }, { Panel::lowPass, 20000.001, "off" },
        { Panel::highPass, 20000.001, "20000 Hz" }, { Panel::lowPass, 999.96, "1000 Hz" },
        { Panel::highPass, 1234.5, "1235 Hz" }, { Panel::lowPass, 123.45, "123.5 Hz" },
        { Panel::highPass, 1000.0, "1000 Hz" }, { Panel::lowPass, 1000.4, "1000 Hz" },
    };
    for (const auto& c : cutoffs)
        EXPECT_EQ (Panel::cutoffText (c.filter, c.hertz), c.text) << c.hertz;

    // Look-ahead texts use one decimal, drop a trailing .0 and put "ms" with no space.
    const std::pair<double, const char*> lookAheads[] { { 0.0, "0ms" }, { 12.3, "12.3ms" }, { 30.0, "30ms" }, { 0.1, "0.1ms" } };
    for (const auto& [ms, text] : lookAheads)
        EXPECT_EQ (Panel::lookAheadText (ms), text);

    // parseNumber reads the leading number and returns 0 when there is none.
    EXPECT_DOUBLE_EQ (Panel::parseNumber ("12.34 ms"), 12.34);
    EXPECT_DOUBLE_EQ (Panel::parseNumber ("off"), 0.0);

    // The cutoff range runs just past 20 and 20000, the values that read "off", with the skew set
    // so 2000 Hz sits at mid-travel.
    const auto cutoff = Panel::cutoffRange();
    EXPECT_NEAR (cutoff.skew, 0.29985148535641815, 1.0e-12);
    EXPECT_NEAR (cutoff.convertTo0to1 (2000.0), 0.5, 1.0e-9);
    EXPECT_DOUBLE_EQ (cutoff.start, 19.99999);
    EXPECT_DOUBLE_EQ (cutoff.end, 20000.001);

    // The look-ahead steps by 0.1 up to 30.
    const auto lookAhead = Panel::lookAheadRange();
    EXPECT_DOUBLE_EQ (lookAhead.interval, 0.1);
    EXPECT_DOUBLE_EQ (lookAhead.end, 30.0);
}

TEST_F (PanelTest, TypedValuesAreSnappedStoredAndShown)
{
    // Preparing at 48 kHz gives the processor a rate for turning the look-ahead into latency
    // samples.
    processor.prepareToPlay (48000.0, 512);
    // Band 1 listens to source 1, the setting under which the enable test shows its filter
    // controls enabled.
    band (0).setProperty (DETECTOR_INPUT_CHOICE, 1, nullptr);

    struct TypedCase { int box; const char* typed; double low, high; const char* shown; };
    // hpStart and lpEnd are the range ends that read "off".
    const double hpStart = Panel::cutoffRange().start, lpEnd = Panel::cutoffRange().end;
    // Each case gives the box (-1 look-ahead, 0 high-pass, 1 low-pass), the typed text, the bounds
    // the stored value must fall in, and the text shown afterwards. "12.34" snaps to the 0.1 step,
    // "45" and "25000" clamp to the range ends, and "-5" clamps to the start.
    const TypedCase cases[] {
        { -1, "12.34", 12.3 - 1e-9, 12.3 + 1e-9, "12.3ms" },
        { -1, "45", 30.0, 30.0, "30ms" },
        { 1, "25000", lpEnd, lpEnd, "off" },
        { 1, "1234.5", 1234.5, 1234.5, "1235 Hz" },
        // "off" sets the end of the range that reads "off", in any case and with blanks around.
        { 1, "OFF", 20000.0 + 1e-4, lpEnd, "off" },
        { 0, "300", 300.0, 300.0, "300 Hz" },
        { 0, " off ", hpStart - 1e-5, hpStart + 1e-5, "off" },
        { 0, "-5", hpStart - 1e-5, hpStart + 1e-5, "off" },
        { 1, "20", 20.0, 20.0, "20 Hz" },
        { 1, "Off", 20000.0 + 1e-4, lpEnd, "off" },
        // Other text without a number reads as 0 Hz: the range start, "20 Hz" in the low-pass box.
        { 1, "abc", hpStart - 1e-5, hpStart + 1e-5, "20 Hz" },
        { 0, "low", hpStart - 1e-5, hpStart + 1e-5, "off" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.typed);
        auto& box = c.box < 0 ? panel->lookAheadBox : *panel->filterBoxes[(size_t) c.box];
        const auto& property = c.box < 0 ? LOOK_AHEAD_SAMPLES : (c.box == 0 ? DETECTOR_HIGHPASS_CUTOFF : DETECTOR_LOWPASS_CUTOFF);
        // The look-ahead lives on the root tree, and the cutoffs on band 1.
        auto tree = c.box < 0 ? processor.stateTree : band (0);

        typeInto (box, c.typed);
        const double stored = tree[property];
        EXPECT_GE (stored, c.low);
        EXPECT_LE (stored, c.high);
        EXPECT_EQ (box.getText(), c.shown);
    }

    // The look-ahead reaches the processor: 30 ms at 48 kHz.
    EXPECT_EQ (processor.getLatencySamples(), 1440);
    // Band 2 was never typed into and still reads 20000 and 20.
    EXPECT_EQ ((double) band (1)[DETECTOR_LOWPASS_CUTOFF], 20000.0);
    EXPECT_EQ ((double) band (1)[DETECTOR_HIGHPASS_CUTOFF], 20.0);
}

TEST_F (PanelTest, FollowsTheCurrentBandAndWritesOnlyToIt)
{
    // Each band gets its own cutoffs, 100 + i and 5000 + i, so the shown value identifies the
    // bound band.
    for (int i = 0; i < 6; ++i)
    {
        band (i).setProperty (DETECTOR_HIGHPASS_CUTOFF, 100.0 + i, nullptr);
        band (i).setProperty (DETECTOR_LOWPASS_CUTOFF, 5000.0 + i, nullptr);
    }

    for (int item : { 3, 5, 0, 6, 2, 7, 1 })
    {
        SCOPED_TRACE (item);
        select (item);
        // End filters 6 and 7 show band 1, index 0.
        const int shown = item < 6 ? item : 0;

        EXPECT_EQ (panel->currentBand, item);
        EXPECT_EQ (panel->bandTree, band (shown));
        // Both filter knobs' attachments move to the shown band's tree.
        for (auto* knob : { panel->filterKnobs[0].get(), panel->filterKnobs[1].get() })
            EXPECT_EQ (knob->binding->attachment.tree, band (shown));
        EXPECT_EQ (panel->filterBoxes[0]->getText(), juce::String (100 + shown) + " Hz");
        EXPECT_EQ (panel->filterBoxes[1]->getText(), juce::String (5000 + shown) + " Hz");
        EXPECT_NEAR (panel->filterKnobs[1]->getValue(), 5000.0 + shown, 1.0e-3);

        // All three knobs take the item's colour: white for an end filter.
        const auto strip = images.getLowerKnobStrip (item);
        EXPECT_EQ (panel->knobStrip, strip);
        for (auto* knob : { &panel->lookAheadKnob, panel->filterKnobs[0].get(), panel->filterKnobs[1].get() })
            EXPECT_EQ (knob->painter.paintImage, strip);
        // The look-ahead knob stays on the root tree whichever item is current.
        EXPECT_EQ (panel->lookAheadKnob.binding->attachment.tree, processor.stateTree);
    }

    // Controls moved to band 3 act on band 3 only; the look-ahead stays on the root.
    select (2);
    // With item 2 current, the filter knobs write to band 3. The wait below lets band 3's low-pass
    // be stored before the other values are read.
    panel->filterKnobs[0]->setValue (250.0, juce::sendNotificationSync);
    panel->filterKnobs[1]->setValue (8000.0, juce::sendNotificationSync);
    panel->lookAheadKnob.setValue (5.0, juce::sendNotificationSync);
    ASSERT_TRUE (testing_support::runMessageLoopUntil ([&] { return (double) band (2)[DETECTOR_LOWPASS_CUTOFF] == 8000.0; }, 2000));
    EXPECT_NEAR ((double) band (2)[DETECTOR_HIGHPASS_CUTOFF], 250.0, 1.0e-3);
    EXPECT_NEAR ((double) processor.stateTree[LOOK_AHEAD_SAMPLES], 5.0, 1.0e-9);
    // The other five bands keep the cutoffs set at the start.
    for (int i : { 0, 1, 3, 4, 5 })
    {
        EXPECT_EQ ((double) band (i)[DETECTOR_HIGHPASS_CUTOFF], 100.0 + i);
        EXPECT_EQ ((double) band (i)[DETECTOR_LOWPASS_CUTOFF], 5000.0 + i);
    }

    // Indices outside 0 to 7 are ignored.
    for (int bad : { 8, -1, 42 })
    {
        // Out-of-range items leave the panel on item 2 and band 3's tree.
        select (bad);
        EXPECT_EQ (panel->currentBand, 2);
        EXPECT_EQ (panel->bandTree, band (2));
    }
}

TEST_F (PanelTest, DetectorFilterControlsAreEnabledOnlyWhileTheBandListensToInputOrSideChain)
{
    // The six detector filter controls; the look-ahead's three controls must stay enabled in every
    // case.
    const auto detectorControls = [&]
    {
        return std::vector<juce::Component*> { panel->filterKnobs[0].get(), panel->filterBoxes[0].get(), panel->filterLabels[0],
                                               panel->filterKnobs[1].get(), panel->filterBoxes[1].get(), panel->filterLabels[1] };
    };
    const auto expectEnabled = [&] (bool enabled)
    {
        for (auto* c : detectorControls())
            EXPECT_EQ (c->isEnabled(), enabled) << c->getName();
        for (auto* c : { (juce::Component*) &panel->lookAheadKnob, (juce::Component*) &panel->lookAheadBox, (juce::Component*) &panel->lookAheadLabel })
            EXPECT_TRUE (c->isEnabled()) << c->getName();
    };

    expectEnabled (false); // band 1 listens to itself after construction

    // Sources 1 and 2 enable the filter controls and 0 disables them, and detectorActive follows
    // the same rule.
    for (const auto& [source, enabled] : { std::pair { 1, true }, { 0, false }, { 2, true } })
    {
        SCOPED_TRACE (source);
        band (0).setProperty (DETECTOR_INPUT_CHOICE, source, nullptr);
        expectEnabled (enabled);
        EXPECT_EQ (panel->detectorActive, enabled);
    }

    // Another band's source changes nothing.
    band (3).setProperty (DETECTOR_INPUT_CHOICE, 0, nullptr);
    expectEnabled (true);

    // Selecting a band reads its source at once.
    select (3);
    // Band 3's source was set to 0 just above, so selecting it turns the controls off.
    expectEnabled (false);
    band (3).setProperty (DETECTOR_INPUT_CHOICE, 1, nullptr);
    expectEnabled (true);

    // An end filter shows band 1's filters, enabled by band 1's source as read at the switch; a
    // later change of band 1's source leaves them as they are.
    band (0).setProperty (DETECTOR_INPUT_CHOICE, 0, nullptr);
    // With band 1 on source 0, item 7 starts disabled. Switching band 1 to source 2 is not picked
    // up until the next selection, here item 6.
    select (7);
    expectEnabled (false);
    band (0).setProperty (DETECTOR_INPUT_CHOICE, 2, nullptr);
    expectEnabled (false);
    select (6);
    expectEnabled (true);

    // A panel built while band 2 is current and listens to the side chain starts enabled.
    band (1).setProperty (DETECTOR_INPUT_CHOICE, 2, nullptr);
    // Source 2 on band 2 (index 1) is read by the new panel's constructor.
    select (1);
    Panel another (processor.stateTree, images, 1.0);
    EXPECT_TRUE (another.detectorActive);
    EXPECT_TRUE (another.filterKnobs[1]->isEnabled());
    EXPECT_EQ (another.bandTree, band (1));
}

TEST_F (PanelTest, ControlsStartHiddenAndFollowThePanelsVisibility)
{
    // A fresh panel has default bounds of 100 by 100 and nine controls, all hidden.
    Panel fresh (processor.stateTree, images, 1.0);
    EXPECT_EQ (fresh.getBounds(), juce::Rectangle<int> (0, 0, 100, 100));
    EXPECT_EQ (fresh.getControls().size(), 9u);
    for (auto* c : fresh.getControls())
        EXPECT_FALSE (c->isVisible()) << c->getName();

    // The panel from SetUp starts visible, so the first false checks hiding, and the alternation
    // checks each direction twice.
    for (bool shown : { false, true, false, true })
    {
        panel->setVisible (shown);
        for (auto* c : panel->getControls())
            EXPECT_EQ (c->isVisible(), shown) << c->getName();
    }
}

TEST_F (PanelTest, StateChangesOnAnotherThreadAreShownOnTheMessageThread)
{
    band (4).setProperty (DETECTOR_HIGHPASS_CUTOFF, 432.0, nullptr);

    // The selection and the source change are made off the message thread; the panel reflects them
    // only after the loop runs.
    std::thread host ([&]
    {
        select (4);
        band (4).setProperty (DETECTOR_INPUT_CHOICE, 2, nullptr);
    });
    host.join();

    ASSERT_TRUE (testing_support::runMessageLoopUntil ([&] { return panel->currentBand == 4 && panel->detectorActive; }, 2000));
    // 432 was set on band 5 (index 4) before the thread ran.
    EXPECT_EQ (panel->filterBoxes[0]->getText(), "432 Hz");
    EXPECT_TRUE (panel->filterKnobs[0]->isEnabled());

    // A state restored on another thread while the panel is open.
    juce::MemoryBlock saved;
    {
        // The saved state sets BAND_5's source to 0, its low-pass to 7000 and the look-ahead to
        // 7.5; band (4) reads that low-pass after the restore.
        TessaAudioProcessor source;
        auto b5 = source.stateTree.getChildWithName (BANDS).getChildWithName ("BAND_5");
        b5.setProperty (DETECTOR_INPUT_CHOICE, 0, nullptr);
        b5.setProperty (DETECTOR_LOWPASS_CUTOFF, 7000.0, nullptr);
        source.stateTree.setProperty (LOOK_AHEAD_SAMPLES, 7.5, nullptr);
        source.getStateInformation (saved);
    }
    // setStateInformation runs on another thread. The wait below covers the source, the box text
    // and the look-ahead text all updating on the message thread.
    std::thread restore ([&] { processor.setStateInformation (saved.getData(), (int) saved.getSize()); });
    restore.join();

    ASSERT_TRUE (testing_support::runMessageLoopUntil ([&]
    {
        return ! panel->detectorActive && panel->filterBoxes[1]->getText() == "7000 Hz" && panel->lookAheadBox.getText() == "7.5ms";
    }, 2000));
    EXPECT_FALSE (panel->filterLabels[0]->isEnabled());
    EXPECT_EQ ((double) band (4)[DETECTOR_LOWPASS_CUTOFF], 7000.0);
}

TEST_F (PanelTest, EveryControlIsDrawnInSoftware)
{
    using controls_testing::near;
    // Sets band 1's low-pass to 20000 and runs the loop for 60 so the knob shows it.
    band (0).setProperty (DETECTOR_LOWPASS_CUTOFF, 20000.0, nullptr);
    testing_support::runMessageLoopFor (60);

    const auto image = controls_testing::snapshot (*panel);
    // Counts the pixels with any alpha in an area of the snapshot.
    const auto inkIn = [&] (juce::Rectangle<int> area)
    {
        int ink = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                ink += image.getPixelAt (x, y).getAlpha() > 0 ? 1 : 0;
        return ink;
    };

    // Captions and boxes put text (and the boxes their background) on the image; nothing lies
    // between the controls.
    for (auto* c : panel->getControls())
        EXPECT_GT (inkIn (c->getBounds()), 20) << c->getName();
    // Each control's bounds must hold more than 20 inked pixels, while the top 10 rows, above the
    // controls at y 12, stay empty.
    EXPECT_EQ (inkIn ({ 0, 0, 868, 10 }), 0);

    // Each knob shows its cap in the middle; the low-pass knob at its top end shows a full arc in
    // band 1's colour.
    const auto knobPoint = [] (juce::Component& knob, int x, int y) { return knob.getPosition() + juce::Point<int> (x, y); };
    // (37, 37) is the middle of a 75-pixel knob, and the cap colour is matched with a tolerance of
    // 8.
    for (auto* knob : { &panel->lookAheadKnob, panel->filterKnobs[0].get(), panel->filterKnobs[1].get() })
        EXPECT_TRUE (near (image.getPixelAt (knobPoint (*knob, 37, 37).x, knobPoint (*knob, 37, 37).y), juce::Colour (47, 51, 57), 8));
    const auto arc = knobPoint (*panel->filterKnobs[1], 4, 37);
    // (4, 37) lies at the left of the low-pass knob, on its arc.
    EXPECT_TRUE (near (image.getPixelAt (arc.x, arc.y), bandColourTable[0], 12)) << image.getPixelAt (arc.x, arc.y).toString();
}

//==============================================================================

TEST (DetectorSourcePanelUnderOpenGL, KnobsAreDrawnInTheCurrentColourOnlyWhileShownAndTakeRealDrags)
{
    using controls_testing::near;

    TessaAudioProcessor processor;
    EditorImageBank images;

    gl_testing::TestEditor editor (868, 100);
    DetectorSourcePanel panel (processor.stateTree, images, 1.0);
    editor.content.addChildComponent (panel);
    panel.setBounds (0, 0, 868, 100);
    // The knobs join the editor's render tree while the panel is still a hidden child.
    panel.addKnobsToRenderTree (&editor);

    // Frame-buffer rows count from the bottom of the 100-pixel window.
    const auto fb = [] (juce::Point<int> p) { return juce::Point<int> (p.x, 100 - p.y); };
    // The same points as the software test: the low-pass arc at (4, 37) of the knob at x 744, and
    // the three caps at each knob's x plus 37, y 49.
    const auto lpArc = fb ({ 744 + 4, 12 + 37 });
    const juce::Point<int> caps[] { fb ({ 226 + 37, 49 }), fb ({ 466 + 37, 49 }), fb ({ 744 + 37, 49 }) };
    std::vector<juce::Point<int>> points { lpArc };
    points.insert (points.end(), std::begin (caps), std::end (caps));
    // The probe reads these framebuffer pixels on each frame.
    gl_testing::ProbeNode probe { points };
    probe.registerWithMaster (&editor, true);
    editor.open();

    // Triggers repaints until the probed pixel, forced opaque, is within 12 of the colour, for up
    // to 5000.
    const auto shows = [&] (juce::Point<int> p, juce::Colour expected)
    {
        return testing_support::runMessageLoopUntil ([&]
        {
            editor.windowContext.context.triggerRepaint();
            return near (juce::Colour (0xff000000 | probe.pixelAt (p)), expected, 12);
        }, 5000);
    };

    // Built hidden: nothing but the black backdrop.
    ASSERT_TRUE (gl_testing::pumpFrames (editor, probe.frames, 4));
    // Four frames are pumped before sampling.
    for (auto p : points)
        EXPECT_TRUE (shows (p, juce::Colours::black));

    panel.setVisible (true);
    for (auto p : caps)
        EXPECT_TRUE (shows (p, juce::Colour (47, 51, 57)));

    // Band 2's low-pass is at its top end: a full red arc; then the white strip of an end filter.
    processor.stateTree.setProperty (CURRENT_BAND, 1, nullptr);
    // Item 1's arc shows bandColourTable[1], and item 6 shows the white of an end filter.
    EXPECT_TRUE (shows (lpArc, bandColourTable[1]));
    processor.stateTree.setProperty (CURRENT_BAND, 6, nullptr);
    EXPECT_TRUE (shows (lpArc, juce::Colours::white));

    // A real drag on a knob reaches it through its pass-through and moves the shown band's
    // cutoff, only while the band's detector filters are in use.
    auto band2 = processor.stateTree.getChildWithName (BANDS).getChildWithName ("BAND_2");
    processor.stateTree.setProperty (CURRENT_BAND, 1, nullptr);
    auto& hpKnob = *panel.filterKnobs[0];
    // Drags 40 pixels up from the high-pass knob's middle (466 + 37 = 503) and waits until the
    // knob has no queued drags.
    const auto dragUp = [&] { controls_testing::dragOn (editor, { 503, 49 }, { 503, 9 }, [&] { return hpKnob.getNumQueuedDrags() == 0; }); };
    dragUp();
    testing_support::runMessageLoopFor (100);
    // With band 2's filters disabled by its source, the drag leaves the cutoff at 20.
    EXPECT_EQ ((double) band2[DETECTOR_HIGHPASS_CUTOFF], 20.0);

    // Source 1 enables them, so the same drag raises band 2's cutoff above 30 while band 1's stays
    // at 20.
    band2.setProperty (DETECTOR_INPUT_CHOICE, 1, nullptr);
    dragUp();
    EXPECT_TRUE (testing_support::runMessageLoopUntil ([&] { return (double) band2[DETECTOR_HIGHPASS_CUTOFF] > 30.0; }, 2000));
    EXPECT_EQ ((double) processor.stateTree.getChildWithName (BANDS).getChildWithName ("BAND_1")[DETECTOR_HIGHPASS_CUTOFF], 20.0);

    // Hiding the panel returns every probed point to black.
    panel.setVisible (false);
    for (auto p : points)
        EXPECT_TRUE (shows (p, juce::Colours::black));
}
