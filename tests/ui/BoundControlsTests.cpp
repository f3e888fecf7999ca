/*
 * Checks the rate-limited slider, the controls bound to processor parameters and to value-tree
 * properties, and naming a component from another thread. Mouse events are synthesised on sliders
 * laid out so that an x position maps to one value; the tests then pump the message loop until a
 * shared timer has ticked. Witnesses are registered after the controls they watch, so once a
 * witness has ticked, those controls have been served in the same tick. HostView counts what the
 * processor's listeners receive, so gestures and echoes are judged as a host sees them.
 */
#include "BindingTestSupport.h"

#include <core/MathUtilities.h>
#include <core/ProgrammingErrors.h>
#include <ui/controls/BoundControls.h>
#include <ui/infra/CachedImageComponent.h>

#include <gtest/gtest.h>

using namespace binding_tests;

namespace
{
    using RateLimitedSlider = vdn::SliderUpdater::RateLimitedSlider;

    // The position is vertically centred; the event and its originator are both the component, so
    // x is in its local coordinates, and the same time and position serve as the mouse-down ones.
    juce::MouseEvent mouseEventAt (juce::Component& component, float x, juce::ModifierKeys mods = {}, int clicks = 1)
    {
        const juce::Point<float> position (x, (float) component.getHeight() * 0.5f);
        const auto now = juce::Time::getCurrentTime();
        return { juce::Desktop::getInstance().getMainMouseSource(), position, mods,
                 juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                 juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                 juce::MouseInputSource::defaultTiltY, &component, &component, now, position, now, clicks, false };
    }

    /** A horizontal bar without text box, so that a mouse position maps to one value. */
    void layOut (juce::Slider& slider)
    {
        // Both sliders of a test get this layout, so the same x gives the same value in each.
        slider.setSliderStyle (juce::Slider::LinearHorizontal);
        slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        // Without a text box the track takes the whole 200 px width.
        slider.setSize (200, 20);
    }

    /** Counts value changes through the slider's own list of callbacks. */
    struct CountingSlider : public RateLimitedSlider
    {
        // Counts each change the slider actually applies; tests that make the slider themselves
        // call this right after construction.
        void addOwnValueCallbacks() override { valueCallbacks.push_back ([this] { ++changes; }); }
        int changes = 0;
    };

    // The queue reaching zero means the updater's tick has applied or dropped every drag; false
    // after the timeout.
    bool waitUntilDragsApplied (RateLimitedSlider& slider)
    {
        return testing_support::runMessageLoopUntil ([&] { return slider.getNumQueuedDrags() == 0; }, loopTimeoutMs);
    }
}

//==============================================================================
TEST (RateLimitedSlider, FiftyDragsBetweenTwoTicksMoveTheSliderOnceToTheLastPosition)
{
    CountingSlider slider;
    slider.addOwnValueCallbacks();
    slider.setRange (0.0, 100.0);
    layOut (slider);

    // A plain slider with the same range and layout, dragged once to x = 160, the position of the
    // last of the 50 drags below (62 + 2 * 49), gives the value the rate-limited slider should end
    // at.
    juce::Slider reference;
    reference.setRange (0.0, 100.0);
    layOut (reference);
    reference.mouseDown (mouseEventAt (reference, 10.0f));
    reference.mouseDrag (mouseEventAt (reference, 160.0f));

    slider.mouseDown (mouseEventAt (slider, 10.0f));
    const auto valueAfterMouseDown = slider.getValue();
    // Only changes made by the drags are counted from here.
    slider.changes = 0;

    // Fifty drags at x = 62, 64, ..., 160, all sent before the updater's timer gets a chance to
    // fire.
    for (int i = 0; i < 50; ++i)
        slider.mouseDrag (mouseEventAt (slider, 62.0f + 2.0f * (float) i));

    EXPECT_EQ (slider.changes, 0) << "drags wait for the shared tick";
    EXPECT_TRUE (approximatelyEqual (slider.getValue(), valueAfterMouseDown));

    // The whole burst is applied as a single change, to the position of the last drag.
    ASSERT_TRUE (waitUntilDragsApplied (slider));
    EXPECT_EQ (slider.changes, 1);
    EXPECT_TRUE (approximatelyEqual (slider.getValue(), reference.getValue())) << slider.getValue();
}

TEST (RateLimitedSlider, RightButtonDragsAndDragsOfADisabledSliderDoNotMoveIt)
{
    enum class Disable { nothing, slider, parent };

    struct Case
    {
        const char* what;
        juce::ModifierKeys dragModifiers;
        Disable disableBeforeTick;
    };

    // Three ways a queued drag must be dropped; the disabling cases happen after the drags are
    // queued, so the check is made when the tick applies them.
    const Case cases[] {
        { "right button held", juce::ModifierKeys::rightButtonModifier, Disable::nothing },
        { "slider disabled", {}, Disable::slider },
        { "parent disabled", {}, Disable::parent },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        juce::Component parent;
        CountingSlider slider;
        slider.addOwnValueCallbacks();
        slider.setRange (0.0, 100.0);
        layOut (slider);
        parent.addAndMakeVisible (slider);

        slider.mouseDown (mouseEventAt (slider, 10.0f));
        const auto before = slider.getValue();
        slider.changes = 0;

        for (int i = 0; i < 5; ++i)
            slider.mouseDrag (mouseEventAt (slider, 150.0f, c.dragModifiers));

        if (c.disableBeforeTick == Disable::slider)
            slider.setEnabled (false);
        else if (c.disableBeforeTick == Disable::parent)
            parent.setEnabled (false);

        // The queue still drains, but nothing moves the slider.
        ASSERT_TRUE (waitUntilDragsApplied (slider));
        EXPECT_EQ (slider.changes, 0);
        EXPECT_TRUE (approximatelyEqual (slider.getValue(), before));
    }
}

TEST (RateLimitedSlider, TheUpdaterGoesWithTheLastSliderAndComesBackWithTheNext)
{
    std::weak_ptr<vdn::SliderUpdater> firstUpdater;
    {
        // Two sliders alive at once share one updater whose timer runs every 33 ms.
        RateLimitedSlider first, second;
        EXPECT_EQ (first.updater, second.updater);
        EXPECT_TRUE (first.updater->timer.isTimerRunning());
        EXPECT_EQ (first.updater->timer.getTimerInterval(), 33);
        firstUpdater = first.updater;
    }
    // The updater goes once the last slider holding it is destroyed.
    EXPECT_TRUE (firstUpdater.expired());

    // A new slider gets a new, running updater holding only itself.
    RateLimitedSlider next;
    EXPECT_TRUE (next.updater->timer.isTimerRunning());
    EXPECT_EQ (next.updater->sliders.size(), 1u);
}

//==============================================================================
TEST (APVTSComponent, ADragOfManyEventsReachesTheHostAsOneGesture)
{
    TessaAudioProcessor processor;
    HostView host (processor);
    auto& gain = parameter (processor, "1_gain");
    vdn::APVTSComponent<> slider (processor.parameters, "1_gain");
    layOut (slider);
    // Made after the slider, so each of its ticks follows the attachment's.
    ParameterTickWitness witness;

    // The slider's name and range come from the bound parameter.
    EXPECT_EQ (slider.getName(), "1_gain");
    EXPECT_TRUE (approximatelyEqual (slider.getMinimum(), -18.0));
    EXPECT_TRUE (approximatelyEqual (slider.getMaximum(), 18.0));

    // The framework's own mouse-down moves the slider and sends its value as one gesture.
    slider.mouseDown (mouseEventAt (slider, 30.0f));
    // The mouse-down alone already makes one whole gesture (begin and end) at the host.
    ASSERT_TRUE (testing_support::runMessageLoopUntil ([&] { return host.endsOf (gain) == 1; }, loopTimeoutMs));

    for (int i = 0; i < 50; ++i)
        slider.mouseDrag (mouseEventAt (slider, 40.0f + 2.0f * (float) i));

    // First the slider applies the drags, then a few parameter ticks let the attachment send the
    // value and close the gesture.
    ASSERT_TRUE (waitUntilDragsApplied (slider));
    ASSERT_TRUE (witness.waitForTicks (3));

    // Two gestures: one from the mouse-down and one for all 50 drags together.
    EXPECT_EQ (host.beginsOf (gain), 2);
    EXPECT_EQ (host.endsOf (gain), 2);
    EXPECT_NEAR (plainValueOf (gain), (float) slider.getValue(), 1.0e-4f);
}

TEST (APVTSComponent, HostAutomationMovesTheSliderWithoutAnEcho)
{
    TessaAudioProcessor processor;
    HostView host (processor);
    auto& gain = parameter (processor, "1_gain");
    vdn::APVTSComponent<CountingSlider> slider (processor.parameters, "1_gain");
    ParameterTickWitness witness;
    // One tick first, so the slider's initial sync is not counted below.
    ASSERT_TRUE (witness.waitForTicks());
    slider.changes = 0;

    // The value reaches the slider through the message loop, since it is set on another thread.
    automateFromAnotherThread (gain, -6.0f);
    ASSERT_TRUE (testing_support::runMessageLoopUntil ([&] { return approximatelyEqual (slider.getValue(), -6.0); },
                                                       loopTimeoutMs));
    // Two more ticks give any echo of the automated value time to reach the host.
    ASSERT_TRUE (witness.waitForTicks (2));

    EXPECT_EQ (slider.changes, 1);
    EXPECT_EQ (host.beginsOf (gain), 0) << "a value from the host is not sent back";
    // The one change is the automation's own; the slider sent nothing back.
    EXPECT_EQ (host.changesOf (gain), 1);
}

TEST (APVTSComponent, ChangesMadeWithTheRightButtonHeldAreNotSent)
{
    TessaAudioProcessor processor;
    HostView host (processor);
    auto& gain = parameter (processor, "1_gain");
    vdn::APVTSComponent<> slider (processor.parameters, "1_gain");
    ParameterTickWitness witness;

    const auto savedModifiers = juce::ModifierKeys::currentModifiers;
    // The right button is held only during the synchronous setValue and restored at once, so later
    // tests see the real modifiers.
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier);
    slider.setValue (5.0, juce::sendNotificationSync);
    juce::ModifierKeys::currentModifiers = savedModifiers;

    ASSERT_TRUE (witness.waitForTicks (2));
    EXPECT_EQ (host.beginsOf (gain), 0);
    // The parameter keeps its default 0.
    EXPECT_TRUE (approximatelyEqual (plainValueOf (gain), 0.0f));
}

TEST (APVTSComponent, RebindingMovesTheSliderToAnotherBandWithoutWritingTheFirst)
{
    TessaAudioProcessor processor;
    auto& first = parameter (processor, "1_gain");
    auto& second = parameter (processor, "2_gain");
    // Set before HostView exists, so this change is not counted.
    second.setValueNotifyingHost (second.convertTo0to1 (4.0f));
    HostView host (processor);

    vdn::APVTSComponent<CountingSlider> slider (processor.parameters, "1_gain");
    ParameterTickWitness witness;
    ASSERT_TRUE (witness.waitForTicks());

    // A user change still waiting for its tick when the slider moves to another band.
    slider.setValue (3.0, juce::sendNotificationSync);
    // Rebinding while the user's 3.0 still waits for its tick; that pending value must go to
    // neither parameter.
    slider.setParameterID ("2_gain");
    EXPECT_EQ (slider.getName(), "2_gain");

    ASSERT_TRUE (witness.waitForTicks (2));
    // The slider now shows the second band's 4.0, and the first band was never written.
    EXPECT_TRUE (approximatelyEqual (slider.getValue(), 4.0));
    EXPECT_EQ (host.changesOf (first), 0);
    EXPECT_EQ (host.beginsOf (first), 0);
    EXPECT_EQ (host.beginsOf (second), 0);
    EXPECT_TRUE (approximatelyEqual (plainValueOf (first), 0.0f));

    // The subclass's own callback runs once per change after the rebinding, never twice.
    slider.changes = 0;
    automateFromAnotherThread (second, -2.0f);
    ASSERT_TRUE (testing_support::runMessageLoopUntil ([&] { return approximatelyEqual (slider.getValue(), -2.0); },
                                                       loopTimeoutMs));
    // One change for one automated value: the subclass callback was not added a second time by the
    // rebinding.
    EXPECT_EQ (slider.changes, 1);

    slider.setValue (1.0, juce::sendNotificationSync);
    ASSERT_TRUE (witness.waitForTicks (2));
    // A user change after rebinding reaches the new parameter only.
    EXPECT_TRUE (approximatelyEqual (plainValueOf (second), 1.0f));
    EXPECT_TRUE (approximatelyEqual (plainValueOf (first), 0.0f));
}

TEST (APVTSComponent, DoubleClickReturnsToTheDefaultAndTypedTextNeedsANumber)
{
    TessaAudioProcessor processor;
    auto& gain = parameter (processor, "1_gain");
    // Set before the slider exists, so the slider starts at 6 and not at the default.
    gain.setValueNotifyingHost (gain.convertTo0to1 (6.0f));
    vdn::APVTSComponent<> slider (processor.parameters, "1_gain");
    layOut (slider);
    ParameterTickWitness witness;
    ASSERT_TRUE (witness.waitForTicks());
    ASSERT_TRUE (approximatelyEqual (slider.getValue(), 6.0));

    // The slider's text is the parameter's own text for that value, with no length limit (0).
    EXPECT_EQ (slider.getTextFromValue (6.0), gain.getText (gain.convertTo0to1 (6.0f), 0));
    EXPECT_TRUE (approximatelyEqual (slider.getValueFromText ("-3"), -3.0));
    // Text without a number leaves the current value, 6.
    EXPECT_TRUE (approximatelyEqual (slider.getValueFromText ("abc"), 6.0)) << "no number: the slider stays";

    // A double-click (click count 2) returns the slider and the parameter to the default 0.
    slider.mouseDoubleClick (mouseEventAt (slider, 50.0f, {}, 2));
    ASSERT_TRUE (witness.waitForTicks (2));
    EXPECT_TRUE (approximatelyEqual (slider.getValue(), 0.0));
    EXPECT_TRUE (approximatelyEqual (plainValueOf (gain), 0.0f));
}

TEST (APVTSComponent, AnUnknownParameterIDIsRefusedAndChangesNothing)
{
    TessaAudioProcessor processor;
    // Counts the programming errors reported while it is in scope.
    vdn::ScopedProgrammingErrorCatcher errors;

    vdn::APVTSComponent<> unbound (processor.parameters, "no_such_parameter");
    EXPECT_EQ (errors.getCount(), 1);
    // An unknown ID at construction reports one error and leaves the component unbound.
    EXPECT_EQ (unbound.binding, nullptr);

    vdn::APVTSComponent<> bound (processor.parameters, "1_gain");
    // An unknown ID when rebinding reports an error and keeps the old binding and name.
    bound.setParameterID ("no_such_parameter");
    EXPECT_EQ (errors.getCount(), 2);
    ASSERT_NE (bound.binding, nullptr);
    EXPECT_EQ (&bound.binding->attachment.parameter, &parameter (processor, "1_gain"));
    EXPECT_EQ (bound.getName(), "1_gain");
}

//==============================================================================
TEST (ValueTreeComponent, ASliderFollowsItsPropertyBothWaysAndRebindsToAnotherBand)
{
    TessaAudioProcessor processor;
    auto band1 = bandTree (processor, 0);
    auto band2 = bandTree (processor, 1);
    // Set before the slider is made, so rebinding must pick it up.
    band2.setProperty (RMS_WINDOW_TIME_MS, 40.0, nullptr);
    const auto msText = [] (double v) { return juce::String (v, 1) + " ms"; };

    // Range 1 to 100 in steps of 0.5; msText formats the shown value.
    vdn::ValueTreeComponent<CountingSlider> slider (band1, RMS_WINDOW_TIME_MS, { 1.0, 100.0, 0.5 }, msText);
    TreeTickWitness witness;

    EXPECT_EQ (slider.getName(), "VTSlider RMS_WINDOW_TIME_MS");
    // Read at construction, without waiting for a tick.
    EXPECT_TRUE (approximatelyEqual (slider.getValue(), 5.0)) << "the property's value at once";
    EXPECT_FALSE (slider.isDoubleClickReturnEnabled());

    // A value off the range's grid is shown snapped, and the snapped value is not written back.
    band1.setProperty (RMS_WINDOW_TIME_MS, 20.2, nullptr);
    ASSERT_TRUE (witness.waitForTicks (2));
    EXPECT_TRUE (approximatelyEqual (slider.getValue(), 20.0));
    EXPECT_TRUE (approximatelyEqual ((double) band1[RMS_WINDOW_TIME_MS], 20.2));

    // 33.3 snaps to 33.5, the nearest step from 1 (1 + 65 * 0.5), and that snapped value is
    // written to the tree.
    slider.setValue (33.3, juce::sendNotificationSync);
    ASSERT_TRUE (witness.waitForTicks());
    EXPECT_TRUE (approximatelyEqual ((double) band1[RMS_WINDOW_TIME_MS], 33.5));
    EXPECT_TRUE (approximatelyEqual (slider.getValue(), 33.5)) << "the snapped value comes back";

    // The new band's value shows at once; the range and text function stay.
    slider.rebind (band2, RMS_WINDOW_TIME_MS);
    EXPECT_TRUE (approximatelyEqual (slider.getValue(), 40.0)) << "the new band's value at once";
    EXPECT_EQ (slider.getTextFromValue (40.0), "40.0 ms");
    EXPECT_TRUE (approximatelyEqual (slider.getMaximum(), 100.0));

    // Waiting two ticks shows the rebinding writes to neither band.
    ASSERT_TRUE (witness.waitForTicks (2));
    EXPECT_TRUE (approximatelyEqual ((double) band1[RMS_WINDOW_TIME_MS], 33.5));
    EXPECT_TRUE (approximatelyEqual ((double) band2[RMS_WINDOW_TIME_MS], 40.0));

    slider.changes = 0;
    // A change in the new band reaches the slider once.
    band2.setProperty (RMS_WINDOW_TIME_MS, 60.0, nullptr);
    ASSERT_TRUE (witness.waitForTicks());
    EXPECT_TRUE (approximatelyEqual (slider.getValue(), 60.0));
    EXPECT_EQ (slider.changes, 1) << "the subclass's callback once per change after rebinding";
}

TEST (ValueTreeComponent, RebindingToATreeWithoutThePropertyIsRefused)
{
    TessaAudioProcessor processor;
    auto band1 = bandTree (processor, 0);
    vdn::ValueTreeComponent<> slider (band1, RMS_WINDOW_TIME_MS, { 1.0, 100.0, 0.5 });
    vdn::ValueTreeComponent<juce::ComboBox> comboBox (band1, FILTER_TYPE, { 0.0, 2.0 });
    // Kept to show that the refused rebinds below leave the bindings in place.
    auto* sliderBinding = slider.binding.get();
    auto* comboBinding = comboBox.binding.get();

    vdn::ScopedProgrammingErrorCatcher errors;
    // The root state tree lacks the property, and the second call passes an invalid tree; both are
    // refused with an error each.
    slider.rebind (processor.stateTree, RMS_WINDOW_TIME_MS);
    comboBox.rebind (juce::ValueTree(), FILTER_TYPE);

    EXPECT_EQ (errors.getCount(), 2);
    EXPECT_EQ (slider.binding.get(), sliderBinding);
    EXPECT_EQ (comboBox.binding.get(), comboBinding);
}

TEST (ValueTreeComponent, AComboBoxFollowsItsPropertyBothWaysAndRebindsToAnotherBand)
{
    TessaAudioProcessor processor;
    auto band1 = bandTree (processor, 0);
    auto band2 = bandTree (processor, 1);
    band2.setProperty (FILTER_TYPE, 2, nullptr);
    const auto typeText = [] (double v) { return juce::StringArray { "Bell", "High shelf", "Low shelf" }[(int) v]; };

    // The items come from the range 0 to 2 with typeText as their text: three items.
    vdn::ValueTreeComponent<juce::ComboBox> comboBox (band1, FILTER_TYPE, { 0.0, 2.0 }, typeText);
    TreeTickWitness witness;

    EXPECT_EQ (comboBox.getName(), "VTComboBox FILTER_TYPE");
    EXPECT_EQ (comboBox.getNumItems(), 3);
    EXPECT_EQ (comboBox.getSelectedItemIndex(), 0);

    // Choosing an item writes its index to the bound band.
    comboBox.setSelectedItemIndex (1, juce::sendNotificationSync);
    ASSERT_TRUE (witness.waitForTicks());
    EXPECT_EQ ((int) band1[FILTER_TYPE], 1);

    // The new band's 2 is selected at once.
    comboBox.rebind (band2, FILTER_TYPE);
    EXPECT_EQ (comboBox.getSelectedItemIndex(), 2);
    EXPECT_EQ (comboBox.getItemText (2), "Low shelf");

    band2.setProperty (FILTER_TYPE, 0, nullptr);
    ASSERT_TRUE (witness.waitForTicks (2));
    EXPECT_EQ (comboBox.getSelectedItemIndex(), 0);
    // Changing band 2 leaves band 1 at 1.
    EXPECT_EQ ((int) band1[FILTER_TYPE], 1);
}

TEST (ValueTreeComponent, ACachedSlidersPopUpTextFollowsTheValueOnlyWhileItsPopUpIsEnabled)
{
    using PopUpSlider = vdn::CachedImageComponent<RateLimitedSlider>;

    TessaAudioProcessor processor;
    auto band = bandTree (processor, 0);
    const auto msText = [] (double v) { return juce::String (v, 1) + " ms"; };
    // A cached-image slider bound to the band; its pop-up is disabled until popUpEnabled is set
    // below.
    vdn::ValueTreeComponent<PopUpSlider> slider (band, RMS_WINDOW_TIME_MS, { 1.0, 100.0, 0.5 }, msText);
    TreeTickWitness witness;

    // The pop-up text is computed once at construction.
    EXPECT_EQ (slider.getPopUpText(), "5.0 ms");

    band.setProperty (RMS_WINDOW_TIME_MS, 20.0, nullptr);
    ASSERT_TRUE (witness.waitForTicks());
    EXPECT_EQ (slider.getPopUpText(), "5.0 ms") << "pop-up disabled: its text is not computed";

    // From here each change recomputes the pop-up text.
    slider.popUpEnabled = true;
    band.setProperty (RMS_WINDOW_TIME_MS, 30.0, nullptr);
    ASSERT_TRUE (witness.waitForTicks());
    EXPECT_EQ (slider.getPopUpText(), "30.0 ms");
}

TEST (ComponentNaming, ANameSetOffTheMessageThreadArrivesThroughTheMessageQueue)
{
    juce::Component component;
    // Called on another thread, the name is posted to the message thread and not set yet.
    std::thread other ([&] { vdn::setComponentNameOnMessageThread (component, "VTSlider FUG_MODE"); });
    other.join();

    EXPECT_TRUE (component.getName().isEmpty());
    // The name arrives once the message loop runs.
    EXPECT_TRUE (testing_support::runMessageLoopUntil ([&] { return component.getName() == "VTSlider FUG_MODE"; },
                                                       loopTimeoutMs));
}
