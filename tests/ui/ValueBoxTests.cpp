/*
 * Checks text boxes that show and edit a value: `LabelCached` on its own, `APVTSValueBox` bound to
 * a processor parameter, and `ValueTreeValueBox` bound to a property of a band's state tree. Text
 * is typed and committed through `typeInto`, which needs the box on screen via `OnScreen` so its
 * editor can take focus. A committed value reaches the parameter or tree on a later tick, so tests
 * wait on a tick witness before reading it back. Host gesture counts from `HostView` show whether
 * a write began, and `ScopedProgrammingErrorCatcher` counts refused bindings.
 */
#include "BindingTestSupport.h"

#include <core/MathUtilities.h>
#include <core/ProgrammingErrors.h>
#include <ui/controls/LabelCached.h>

#include <gtest/gtest.h>

#include <cmath>

using namespace binding_tests;

namespace
{
    /** A window on the (virtual) screen, so that a label's editor can take the keyboard focus. */
    struct OnScreen
    {
        // The content is put in a 200 by 100 component on the desktop, and the destructor takes it
        // off again.
        explicit OnScreen (juce::Component& content)
        {
            window.setBounds (0, 0, 200, 100);
            window.addAndMakeVisible (content);
            window.addToDesktop (0);
            window.setVisible (true);
        }

        ~OnScreen() { window.removeFromDesktop(); }

        juce::Component window;
    };

    /** Types a text into the label's editor and commits it, as a user pressing return does. */
    void typeInto (juce::Label& label, const juce::String& text)
    {
        // `hideEditor (false)` keeps the editor's contents, committing the text just as pressing
        // return does.
        label.showEditor();
        auto* editor = label.getCurrentTextEditor();
        ASSERT_NE (editor, nullptr);
        editor->setText (text, false);
        label.hideEditor (false);
    }

    juce::String gainText (juce::RangedAudioParameter& gain, float db)
    {
        // The parameter's own text for a dB value, so expected texts match whatever formatting the
        // parameter uses.
        return gain.getText (gain.convertTo0to1 (db), 999);
    }
}

TEST (LabelCached, TheEditorOpensWithTypedTextJustAboveTheMiddle)
{
    struct Case
    {
        int labelHeight;
        float fontHeight;
        int expectedY;
    };

    // The editor keeps the label's size but is moved down by `expectedY`: 5 pixels for a 30-pixel
    // label with a 12-pixel font, none when the label is 20 or 12 pixels high.
    const Case cases[] { { 20, 12.0f, 0 }, { 30, 12.0f, 5 }, { 12, 12.0f, 0 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.labelHeight);
        vdn::LabelCached label ("caption", "12.0");
        label.setFont (juce::Font (c.fontHeight));
        label.setEditable (true, false, false);
        label.setSize (60, c.labelHeight);
        OnScreen screen (label);

        label.showEditor();
        auto* editor = label.getCurrentTextEditor();
        ASSERT_NE (editor, nullptr);
        EXPECT_EQ (editor->getBounds(), juce::Rectangle<int> (0, c.expectedY, 60, c.labelHeight));
        EXPECT_EQ (editor->getJustificationType(), juce::Justification (juce::Justification::centredTop));
        label.hideEditor (true);
    }
}

TEST (LabelCached, ABackgroundImageFillsTheBoxBeneathTheText)
{
    vdn::LabelCached label ("caption", "");
    label.setSize (40, 20);
    // A red 4 by 4 image; the corner and centre points checked below show it is stretched over the
    // whole 40 by 20 box.
    juce::Image background (juce::Image::ARGB, 4, 4, true);
    background.clear (background.getBounds(), juce::Colours::red);
    label.imageView.setImage (background);

    juce::Image canvas (juce::Image::ARGB, 40, 20, true);
    {
        juce::Graphics g (canvas);
        // Painting straight into an image needs no window.
        label.paint (g);
    }

    for (const auto& point : { juce::Point<int> (1, 1), juce::Point<int> (20, 10), juce::Point<int> (38, 18) })
        EXPECT_EQ (canvas.getPixelAt (point.x, point.y).getARGB(), juce::Colours::red.getARGB()) << point.toString();
}

//==============================================================================
TEST (APVTSValueBox, TypedValuesReachTheParameterAndTheBoxShowsItsText)
{
    struct Case
    {
        const char* typed;
        float expectedDb;
        bool changes;
    };

    // "40" lands on 18 dB, the top this test expects of the gain's range. Text with no number,
    // "nan" and empty text leave the 5 dB start untouched and begin no host gesture.
    const Case cases[] {
        { "6", 6.0f, true },
        { "-3.04 dB", -3.0f, true },
        { "40", 18.0f, true },
        { "abc", 5.0f, false },
        { "nan", 5.0f, false },
        { "", 5.0f, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.typed);
        TessaAudioProcessor processor;
        auto& gain = parameter (processor, "1_gain");
        // Every case starts from 5 dB, so an unchanged value is visible as 5.
        gain.setValueNotifyingHost (gain.convertTo0to1 (5.0f));
        HostView host (processor);
        vdn::APVTSValueBox box (processor.parameters, "1_gain");
        box.setSize (60, 20);
        OnScreen screen (box);
        ParameterTickWitness witness;
        ASSERT_TRUE (witness.waitForTicks());

        EXPECT_EQ (box.getName(), "value box: 1_gain");
        EXPECT_EQ (box.getText(), gainText (gain, 5.0f));

        typeInto (box, c.typed);
        // The typed value is written on a tick, so the test waits for ticks before reading the
        // parameter and the text.
        ASSERT_TRUE (witness.waitForTicks (2));

        EXPECT_TRUE (std::isfinite (gain.getValue()));
        EXPECT_NEAR (plainValueOf (gain), c.expectedDb, 1.0e-4f);
        // An accepted value begins exactly one host gesture; refused text begins none.
        EXPECT_EQ (host.beginsOf (gain), c.changes ? 1 : 0);
        EXPECT_EQ (box.getText(), gainText (gain, c.expectedDb));
    }
}

TEST (APVTSValueBox, TypingTheValueTheParameterHoldsKeepsTheTypedText)
{
    TessaAudioProcessor processor;
    auto& gain = parameter (processor, "1_gain");
    HostView host (processor);
    vdn::APVTSValueBox box (processor.parameters, "1_gain");
    OnScreen screen (box);
    ParameterTickWitness witness;
    ASSERT_TRUE (witness.waitForTicks());

    // 0 is the value the fresh parameter holds, so no gesture begins and the box keeps the text as
    // typed instead of the parameter's formatted text.
    typeInto (box, "0");
    ASSERT_TRUE (witness.waitForTicks (2));
    EXPECT_EQ (host.beginsOf (gain), 0);
    EXPECT_EQ (box.getText(), "0");
}

TEST (APVTSValueBox, FollowsHostAutomationAndMovesToAnotherParameterWithoutWritingTheFirst)
{
    TessaAudioProcessor processor;
    auto& first = parameter (processor, "1_gain");
    auto& second = parameter (processor, "2_gain");
    second.setValueNotifyingHost (second.convertTo0to1 (4.0f));
    HostView host (processor);
    vdn::APVTSValueBox box (processor.parameters, "1_gain");
    OnScreen screen (box);
    ParameterTickWitness witness;

    // A value set from another thread shows in the box once the message loop runs.
    automateFromAnotherThread (first, -6.0f);
    ASSERT_TRUE (testing_support::runMessageLoopUntil ([&] { return box.getText() == gainText (first, -6.0f); },
                                                       loopTimeoutMs));

    // A typed value still waiting for its tick when the box moves to another band.
    typeInto (box, "2");
    // Moving to another parameter before the tick drops the pending "2": the first keeps -6 dB,
    // the second keeps 4 dB, and neither gets a gesture.
    box.attachToParameter ("2_gain");
    ASSERT_TRUE (witness.waitForTicks (2));

    EXPECT_EQ (box.getName(), "value box: 2_gain");
    EXPECT_EQ (box.getText(), gainText (second, 4.0f));
    EXPECT_TRUE (approximatelyEqual (plainValueOf (first), -6.0f));
    EXPECT_EQ (host.beginsOf (first), 0);
    EXPECT_EQ (host.beginsOf (second), 0);

    // After the move, typing writes only the second parameter.
    typeInto (box, "1");
    ASSERT_TRUE (witness.waitForTicks (2));
    EXPECT_TRUE (approximatelyEqual (plainValueOf (second), 1.0f));
    EXPECT_TRUE (approximatelyEqual (plainValueOf (first), -6.0f));
}

TEST (APVTSValueBox, AnUnknownParameterIDIsRefusedAndChangesNothing)
{
    TessaAudioProcessor processor;
    vdn::ScopedProgrammingErrorCatcher errors;

    // An unknown ID leaves the box with no binding; typing into it then changes nothing.
    vdn::APVTSValueBox unbound (processor.parameters, "no_such_parameter");
    EXPECT_EQ (unbound.binding, nullptr);
    {
        OnScreen screen (unbound);
        typeInto (unbound, "3");
    }

    vdn::APVTSValueBox box (processor.parameters, "1_gain");
    // Re-attaching to an unknown ID keeps the old binding and name; each refusal counts one
    // programming error, two in all.
    box.attachToParameter ("no_such_parameter");
    ASSERT_NE (box.binding, nullptr);
    EXPECT_EQ (box.binding->parameter, &parameter (processor, "1_gain"));
    EXPECT_EQ (box.getName(), "value box: 1_gain");
    EXPECT_EQ (errors.getCount(), 2);
}

//==============================================================================
TEST (ValueTreeValueBox, TypedValuesAreSnappedByLongRangesAndComeBackInTheWritingTick)
{
    struct Case
    {
        const char* what;
        juce::NormalisableRange<double> range;
        const char* typed;
        double expectedProperty;
    };

    // On 1 to 100 with step 0.5, 7.3 snaps to the nearer 7.5 and 250 clamps to 100. On the 0 to 1
    // range, 0.37 is stored at float precision. "fast" and "1e999", which overflows to infinity,
    // are refused, leaving the starting 5.0.
    const Case cases[] {
        { "long range snaps", { 1.0, 100.0, 0.5 }, "7.3", 7.5 },
        { "long range clamps", { 1.0, 100.0, 0.5 }, "250", 100.0 },
        { "switch range stores as parsed", { 0.0, 1.0 }, "0.37", (double) 0.37f },
        { "no number", { 1.0, 100.0, 0.5 }, "fast", 5.0 },
        { "not finite", { 1.0, 100.0, 0.5 }, "1e999", 5.0 },
    };

    const auto msText = [] (double v) { return juce::String (v, 2) + " ms"; };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TessaAudioProcessor processor;
        auto band = bandTree (processor, 0);
        vdn::ValueTreeValueBox box (band, RMS_WINDOW_TIME_MS, c.range, msText);
        OnScreen screen (box);
        TreeTickWitness witness;

        EXPECT_EQ (box.getName(), "VTValuebox RMS_WINDOW_TIME_MS");
        // The box shows the property's text at construction, without waiting for a tick.
        EXPECT_EQ (box.getText(), "5.00 ms") << "the property's text at once";

        typeInto (box, c.typed);
        // One tick is enough here for the write to land.
        ASSERT_TRUE (witness.waitForTicks());

        EXPECT_TRUE (approximatelyEqual ((double) band[RMS_WINDOW_TIME_MS], c.expectedProperty))
            << (double) band[RMS_WINDOW_TIME_MS];
        EXPECT_EQ (box.getText(), msText (c.expectedProperty));
    }
}

TEST (ValueTreeValueBox, RebindingShowsTheOtherBandsValueAtOnceWithTheSameRangeAndTexts)
{
    TessaAudioProcessor processor;
    auto band1 = bandTree (processor, 0);
    auto band2 = bandTree (processor, 1);
    band2.setProperty (DETECTOR_HIGHPASS_CUTOFF, 250.0, nullptr);
    const auto hzText = [] (double v) { return juce::String ((int) v) + " Hz"; };

    vdn::ValueTreeValueBox box (band1, DETECTOR_HIGHPASS_CUTOFF, { 20.0, 20000.0, 1.0 }, hzText);
    OnScreen screen (box);
    TreeTickWitness witness;
    // Band 1 holds 20 Hz; band 2 was set to 250 Hz before the box existed.
    EXPECT_EQ (box.getText(), "20 Hz");

    box.rebind (band2, DETECTOR_HIGHPASS_CUTOFF);
    // Rebinding shows the new band's value at once, without a tick.
    EXPECT_EQ (box.getText(), "250 Hz");

    // 99999 clamps to 20000, showing the range given at construction still applies after
    // rebinding; band 1 stays at 20.
    typeInto (box, "99999");
    ASSERT_TRUE (witness.waitForTicks (2));
    EXPECT_TRUE (approximatelyEqual ((double) band2[DETECTOR_HIGHPASS_CUTOFF], 20000.0)) << "the same range";
    EXPECT_TRUE (approximatelyEqual ((double) band1[DETECTOR_HIGHPASS_CUTOFF], 20.0));
    EXPECT_EQ (box.getText(), "20000 Hz");

    vdn::ScopedProgrammingErrorCatcher errors;
    auto* binding = box.binding.get();
    // The processor's root tree is not a band, so the rebind is refused with one error and the
    // same binding object stays.
    box.rebind (processor.stateTree, DETECTOR_HIGHPASS_CUTOFF);
    EXPECT_EQ (errors.getCount(), 1);
    EXPECT_EQ (box.binding.get(), binding);
}
