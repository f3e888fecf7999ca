/*
 * Tests the three attachments that bind a control to a processor parameter or to a ValueTree
 * property. Each case builds a fresh processor or tree and records what the control's updater
 * receives through ControlRecord. It then drives a change from the control side (setValue,
 * setValueAsText) or from the model side. Writes from the control reach the model only at a tick,
 * so each check after a write first waits for ticks through a witness. Only then does it read the
 * parameter or property, the gestures HostView counted, and what came back to the control.
 */
#include "BindingTestSupport.h"

#include <core/MathUtilities.h>
#include <core/ProgrammingErrors.h>

#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

using namespace binding_tests;

namespace
{
    /** What a bound control was given, and on which thread. */
    struct ControlRecord
    {
        // The returned callback captures this, so the record must outlive the attachment that
        // holds it. Each test declares the record before its attachment, which destroys the
        // attachment first.
        std::function<void (float)> updater()
        {
            return [this] (float v)
            {
                values.push_back (v);
                // Once any call arrives off the message thread this stays false, so a single stray
                // call fails the check at the end of the test.
                allOnMessageThread = allOnMessageThread && juce::MessageManager::existsAndIsCurrentThread();
            };
        }

        // Kept in order of arrival, so back() is the latest value the control was given.
        std::vector<float> values;
        bool allOnMessageThread = true;
    };
}

// The check right after automating proves the attachment did not call the control synchronously
// from the automation thread. The loop that follows proves the value still arrives later on the
// message thread.
TEST (APVTSAttachment, HostAutomationFromAnotherThreadReachesTheControlOnlyOnTheMessageThread)
{
    TessaAudioProcessor processor;
    auto& gain = parameter (processor, "1_gain");
    ControlRecord control;
    vdn::APVTSAttachment attachment (gain, control.updater());

    automateFromAnotherThread (gain, 6.0f);
    EXPECT_TRUE (control.values.empty()) << "the automation thread must not call the control";

    // Pumps the message loop until 6 dB has arrived, giving up after loopTimeoutMs.
    ASSERT_TRUE (testing_support::runMessageLoopUntil ([&] {
        return ! control.values.empty() && approximatelyEqual (control.values.back(), 6.0f);
    }, loopTimeoutMs));
    EXPECT_TRUE (control.allOnMessageThread);
}

TEST (APVTSAttachment, ControlValuesReachTheHostAsOneSnappedGesturePerTick)
{
    struct Case
    {
        const char* what;
        std::vector<float> controlValues;
        float expectedParameterValue;
        int expectedGestures;
    };

    std::vector<float> fiftyValues;
    for (int i = 0; i < 50; ++i)
        fiftyValues.push_back (-10.0f + 0.3f * (float) i);

    // The fifty values end at -10 + 0.3 * 49 = 4.7 dB, and only that last one should reach the
    // host, inside one begin/end pair. 6.04 snaps to 6.0 on the 0.1 dB interval, and 40 clamps to
    // the 18 dB end. A value equal to the 5 dB already held, or NaN, produces no gesture at all.
    const Case cases[] {
        { "fifty values between two ticks", fiftyValues, fiftyValues.back(), 1 },
        { "a value off the 0.1 dB grid", { 6.04f }, 6.0f, 1 },
        { "a value beyond the range", { 40.0f }, 18.0f, 1 },
        { "the value the parameter holds", { 5.0f }, 5.0f, 0 },
        { "a non-finite value", { std::numeric_limits<float>::quiet_NaN() }, 5.0f, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TessaAudioProcessor processor;
        auto& gain = parameter (processor, "1_gain");
        // Every case starts from 5 dB, so the cases expecting no change have a known value to
        // compare against.
        gain.setValueNotifyingHost (gain.convertTo0to1 (5.0f));
        HostView host (processor);
        ControlRecord control;
        vdn::APVTSAttachment attachment (gain, control.updater());
        ParameterTickWitness witness;

        for (const float v : c.controlValues)
            attachment.setValue (v);

        // Control values reach the parameter only at a tick, so nothing is checked until two ticks
        // have passed.
        ASSERT_TRUE (witness.waitForTicks (2));
        EXPECT_NEAR (plainValueOf (gain), c.expectedParameterValue, 1.0e-4f);
        EXPECT_EQ (host.beginsOf (gain), c.expectedGestures);
        EXPECT_EQ (host.endsOf (gain), c.expectedGestures);

        // Only a case that sent a gesture also sends the snapped value back to the control; the
        // no-change cases may leave the record empty.
        if (c.expectedGestures > 0)
        {
            // The snapped value comes back to the control in the tick that sent it.
            ASSERT_FALSE (control.values.empty());
            EXPECT_NEAR (control.values.back(), c.expectedParameterValue, 1.0e-4f);
        }
    }
}

TEST (APVTSAttachment, TypedTextSetsTheParameterOnlyWhenItHoldsANumber)
{
    struct Case
    {
        const char* text;
        float expectedDb;
        bool changes;
    };

    // Text is read only when it starts with a number. " 2.25" snaps to 2.3 on the 0.1 dB grid, 40
    // clamps to 18, and "-inf" lands on the -18 dB start. "abc", "", "nan" and "dB 7" leave 5 dB
    // and open no gesture.
    const Case cases[] {
        { "-3", -3.0f, true },
        { "+6.0 dB", 6.0f, true },
        { " 2.25", 2.3f, true },
        { "40", 18.0f, true },
        { "-inf", -18.0f, true },
        { "abc", 5.0f, false },
        { "", 5.0f, false },
        { "nan", 5.0f, false },
        { "dB 7", 5.0f, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        TessaAudioProcessor processor;
        auto& gain = parameter (processor, "1_gain");
        gain.setValueNotifyingHost (gain.convertTo0to1 (5.0f));
        HostView host (processor);
        vdn::APVTSAttachment attachment (gain, [] (float) {});
        ParameterTickWitness witness;

        attachment.setValueAsText (c.text);
        ASSERT_TRUE (witness.waitForTicks (2));

        // Guards the "-inf" and "nan" texts: neither may leave a non-finite normalised value in
        // the parameter.
        EXPECT_TRUE (std::isfinite (gain.getValue()));
        EXPECT_NEAR (plainValueOf (gain), c.expectedDb, 1.0e-4f);
        EXPECT_EQ (host.beginsOf (gain), c.changes ? 1 : 0);
    }
}

TEST (APVTSAttachment, TextsAndRangeComeFromTheParameter)
{
    TessaAudioProcessor processor;
    auto& gain = parameter (processor, "1_gain");
    vdn::APVTSAttachment attachment (gain, [] (float) {});

    // The text for 6.04 must equal the parameter's own text for 6.0, so the value is snapped to
    // the 0.1 dB interval before it is formatted.
    EXPECT_EQ (attachment.getTextForValue (6.04), gain.getText (gain.convertTo0to1 (6.0f), 999));
    EXPECT_EQ (attachment.getCurrentValueAsText(), gain.getText (gain.getValue(), 999));
    EXPECT_EQ (attachment.getName(), gain.getName (999));

    const auto range = attachment.getRange();
    EXPECT_TRUE (approximatelyEqual (range.start, -18.0));
    EXPECT_TRUE (approximatelyEqual (range.end, 18.0));
    EXPECT_NEAR (range.interval, 0.1, 1.0e-6);
}

//==============================================================================
TEST (ValueTreeAttachment, ControlValuesAreWrittenUnchangedOrSnappedByTheRangeLength)
{
    struct Case
    {
        const char* what;
        juce::NormalisableRange<double> range;
        float controlValue;
        double expectedProperty;
    };

    // A 0..1 range writes values exactly as given, even 3.0 outside it. The 0..30 range with a 0.5
    // interval snaps 7.3 to 7.5, clamps 45 to 30 and clamps -2 to 0.
    const Case cases[] {
        { "switch range keeps the value", { 0.0, 1.0 }, 0.37f, (double) 0.37f },
        { "switch range does not clamp", { 0.0, 1.0 }, 3.0f, 3.0 },
        { "long range snaps to its interval", { 0.0, 30.0, 0.5 }, 7.3f, 7.5 },
        { "long range clamps at its end", { 0.0, 30.0, 0.5 }, 45.0f, 30.0 },
        { "long range clamps at its start", { 0.0, 30.0, 0.5 }, -2.0f, 0.0 },
    };

    const juce::Identifier x ("x");

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        juce::ValueTree tree ("T");
        // The property starts at 10, a value no case expects, so a write that never happened shows
        // up as a failure.
        tree.setProperty (x, 10.0, nullptr);
        ControlRecord control;
        vdn::ValueTreeAttachment attachment (tree, x, c.range, control.updater());
        TreeTickWitness witness;

        attachment.setValue (c.controlValue);
        ASSERT_TRUE (witness.waitForTicks (2));

        EXPECT_TRUE (approximatelyEqual ((double) tree[x], c.expectedProperty)) << (double) tree[x];
        // The control is handed back the value the tree ended with, after snapping and clamping,
        // not the value it sent.
        ASSERT_FALSE (control.values.empty());
        EXPECT_TRUE (approximatelyEqual (control.values.back(), (float) c.expectedProperty));
    }
}

TEST (ValueTreeAttachment, AControlPushedBeyondTheEndTheTreeHoldsGetsTheEndBackAtOnce)
{
    const juce::Identifier x ("x");
    juce::ValueTree tree ("T");
    tree.setProperty (x, 30.0, nullptr);
    ControlRecord control;
    vdn::ValueTreeAttachment attachment (tree, x, { 0.0, 30.0, 0.5 }, control.updater());

    // No ticks are pumped here. The tree already holds 30, so the clamped write changes nothing in
    // the tree, and the clamped 30 must reach the control inside setValue itself.
    attachment.setValue (45.0f);

    ASSERT_EQ (control.values.size(), 1u);
    EXPECT_TRUE (approximatelyEqual (control.values.back(), 30.0f));
}

TEST (ValueTreeAttachment, PropertyChangesReachTheControlAtTheTickButNotWhileItIsUpdating)
{
    TessaAudioProcessor processor;
    auto band = bandTree (processor, 0);
    ControlRecord control;
    vdn::ValueTreeAttachment attachment (band, RMS_WINDOW_TIME_MS, { 1.0, 100.0, 0.5 }, control.updater());
    TreeTickWitness witness;

    // Delivers the tree's current value at once (5 ms for band 0), without waiting for a tick.
    attachment.sendInitialUpdate();
    ASSERT_EQ (control.values.size(), 1u);
    EXPECT_TRUE (approximatelyEqual (control.values.back(), 5.0f));
    EXPECT_EQ (attachment.getCurrentValueAsText(), "5.0000");

    // While updating is set, a property change is not delivered to the control. It arrives at the
    // first tick after the flag is cleared, snapped to the range: 1 + round((12.2 - 1) / 0.5) *
    // 0.5 = 12.0.
    attachment.updating = true;
    band.setProperty (RMS_WINDOW_TIME_MS, 12.2, nullptr);
    ASSERT_TRUE (witness.waitForTicks (2));
    EXPECT_EQ (control.values.size(), 1u);

    attachment.updating = false;
    ASSERT_TRUE (witness.waitForTicks());
    ASSERT_EQ (control.values.size(), 2u);
    EXPECT_TRUE (approximatelyEqual (control.values.back(), 12.0f)) << "snapped to the range's interval";
}

TEST (ValueTreeAttachment, TypedTextWithoutANumberChangesNothing)
{
    const juce::Identifier x ("x");
    juce::ValueTree tree ("T");
    tree.setProperty (x, 4.0, nullptr);
    vdn::ValueTreeAttachment attachment (tree, x, { 0.0, 10.0, 0.5 }, [] (float) {});
    TreeTickWitness witness;

    // "1e999" overflows to an infinite value and, like text holding no number, leaves 4.0 in
    // place. "7.7" then snaps to 7.5 on the 0.5 interval.
    for (const auto* text : { "abc", "", "nan", "1e999" })
    {
        attachment.setValueAsText (text);
        ASSERT_TRUE (witness.waitForTicks());
        EXPECT_TRUE (approximatelyEqual ((double) tree[x], 4.0)) << text;
    }

    attachment.setValueAsText ("7.7");
    ASSERT_TRUE (witness.waitForTicks());
    EXPECT_TRUE (approximatelyEqual ((double) tree[x], 7.5));
}

TEST (ValueTreeAttachment, ABindingToAMissingPropertyIsRefusedAndDoesNothing)
{
    const juce::Identifier x ("x");
    juce::ValueTree withoutProperty ("T");
    juce::ValueTree invalidTree;

    // Covers two failed bindings: a valid tree lacking the property, and an invalid tree. The
    // constructor must report exactly one programming error for each.
    for (auto* tree : { &withoutProperty, &invalidTree })
    {
        vdn::ScopedProgrammingErrorCatcher errors;
        ControlRecord control;
        vdn::ValueTreeAttachment attachment (*tree, x, { 0.0, 10.0 }, control.updater());
        TreeTickWitness witness;

        EXPECT_EQ (errors.getCount(), 1);
        EXPECT_FALSE (attachment.isBound());

        // With no binding, neither call may create the property or reach the control, even after
        // ticks have run.
        attachment.sendInitialUpdate();
        attachment.setValue (5.0f);
        ASSERT_TRUE (witness.waitForTicks (2));

        EXPECT_FALSE (tree->hasProperty (x));
        EXPECT_TRUE (control.values.empty());
    }
}

TEST (ValueTreeAttachment, CallbacksMayCreateAndDestroyAttachmentsDuringATick)
{
    const juce::Identifier a ("a"), b ("b"), c ("c");
    juce::ValueTree tree ("T");
    for (const auto& id : { a, b, c })
        tree.setProperty (id, 0.0, nullptr);

    vdn::ScopedProgrammingErrorCatcher errors;
    int bCalls = 0, cCalls = 0;
    std::unique_ptr<vdn::ValueTreeAttachment> second, third;

    // The first attachment's callback destroys the second (later in the same tick) and makes a
    // third, as a panel that rebinds its controls would.
    vdn::ValueTreeAttachment first (tree, a, {}, [&] (float)
    {
        second.reset();
        third = std::make_unique<vdn::ValueTreeAttachment> (tree, c, juce::NormalisableRange<double>(),
                                                            [&] (float) { ++cCalls; });
    });
    second = std::make_unique<vdn::ValueTreeAttachment> (tree, b, juce::NormalisableRange<double>(),
                                                         [&] (float) { ++bCalls; });
    TreeTickWitness witness;

    // Both properties change before the tick, so b's update is still pending when a's callback
    // destroys second.
    tree.setProperty (a, 1.0, nullptr);
    tree.setProperty (b, 1.0, nullptr);
    ASSERT_TRUE (witness.waitForTicks (2));

    // second's pending update must be dropped with it and never run its callback. third, created
    // during the tick, must still hear changes in later ticks, all without any programming error.
    EXPECT_EQ (second, nullptr);
    EXPECT_EQ (bCalls, 0);
    ASSERT_NE (third, nullptr);

    tree.setProperty (c, 1.0, nullptr);
    ASSERT_TRUE (testing_support::runMessageLoopUntil ([&] { return cCalls == 1; }, loopTimeoutMs));
    EXPECT_EQ (errors.getCount(), 0);
}

TEST (ValueTreeAttachment, ATreeListenerMayDestroyTheAttachmentWhoseWriteItHears)
{
    const juce::Identifier x ("x");
    juce::ValueTree tree ("T");
    tree.setProperty (x, 0.0, nullptr);

    int controlCalls = 0;
    auto attachment = std::make_unique<vdn::ValueTreeAttachment> (tree, x, juce::NormalisableRange<double>(),
                                                                  [&] (float) { ++controlCalls; });

    struct Destroyer : public juce::ValueTree::Listener
    {
        // Destroys the attachment from inside the property-change notification that its own
        // setValue caused.
        void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override { target.reset(); }
        std::unique_ptr<vdn::ValueTreeAttachment>& target;
        explicit Destroyer (std::unique_ptr<vdn::ValueTreeAttachment>& t) : target (t) {}
    } destroyer (attachment);
    tree.addListener (&destroyer);

    TreeTickWitness witness;
    attachment->setValue (0.5f);
    ASSERT_TRUE (witness.waitForTicks (2));

    tree.removeListener (&destroyer);
    EXPECT_EQ (attachment, nullptr);
    // The write itself still lands in the tree (0.5, unchanged by the default range). The
    // destroyed attachment never calls its control.
    EXPECT_TRUE (approximatelyEqual ((double) tree[x], 0.5));
    EXPECT_EQ (controlCalls, 0);
}

//==============================================================================
TEST (ValueTreeComboBoxAttachment, ItemsStandForTheRangeAndSelectionsReachTheTree)
{
    TessaAudioProcessor processor;
    auto& root = processor.stateTree;
    juce::ComboBox comboBox;
    const auto texts = [] (double v) { return juce::StringArray { "Off", "Soft", "Hard" }[(int) v]; };
    vdn::ValueTreeComboBoxAttachment attachment (comboBox, root, LIMITER_STATE, { 0.0, 2.0 }, texts);
    TreeTickWitness witness;

    // Item ids are the value plus one, since a ComboBox reserves id 0 for no selection.
    ASSERT_EQ (comboBox.getNumItems(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (comboBox.getItemId (i), i + 1);
    EXPECT_EQ (comboBox.getSelectedItemIndex(), 1) << "the tree's default, soft clipping";

    comboBox.setSelectedItemIndex (2, juce::sendNotificationSync);
    ASSERT_TRUE (witness.waitForTicks());
    EXPECT_EQ ((int) root[LIMITER_STATE], 2);

    root.setProperty (LIMITER_STATE, 0, nullptr);
    ASSERT_TRUE (witness.waitForTicks());
    EXPECT_EQ (comboBox.getSelectedItemIndex(), 0);
    // The tree still reads 0 after the tick, so selecting the item in response to the tree change
    // did not write a value back to it.
    EXPECT_EQ ((int) root[LIMITER_STATE], 0) << "the update is not sent back";
}

TEST (ValueTreeComboBoxAttachment, AValueWithoutTextGetsNoItemAndItsValueClearsTheSelection)
{
    const juce::Identifier mode ("mode");
    juce::ValueTree tree ("T");
    tree.setProperty (mode, 0, nullptr);
    juce::ComboBox comboBox;
    const auto texts = [] (double v) { return juce::StringArray { "Zero", "", "Two" }[(int) v]; };
    vdn::ValueTreeComboBoxAttachment attachment (comboBox, tree, mode, { 0.0, 2.0 }, texts);
    TreeTickWitness witness;

    // Value 1 has empty text and gets no item, yet the remaining ids still follow the value: value
    // 2 keeps id 3.
    ASSERT_EQ (comboBox.getNumItems(), 2);
    EXPECT_EQ (comboBox.getItemId (0), 1);
    EXPECT_EQ (comboBox.getItemId (1), 3);

    tree.setProperty (mode, 2, nullptr);
    ASSERT_TRUE (witness.waitForTicks());
    EXPECT_EQ (comboBox.getSelectedId(), 0);
    EXPECT_EQ ((int) tree[mode], 2);
}
