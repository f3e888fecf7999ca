/*
 * Binds sliders and a combo box both ways to a source value, either a host parameter through
 * APVTSAttachment or a state-tree property through ValueTreeAttachment. Each slider attachment
 * first installs the slider's text parsing, text formatting and range, then hands over to
 * completeBinding. completeBinding shows the source's value and only then adds the callback that
 * sends user edits back. Values coming from the source pass through showSourceValue, which raises
 * the attachment's own updating flag, so that callback ignores them. The combo-box component
 * builds a fresh ValueTreeComboBoxAttachment on every setTree, and rebind carries over the old
 * range and texts.
 */
#include "BoundControls.h"

namespace vdn
{
namespace
{
    /** Puts a value that came from the source on the slider with the binding's flag raised, so
        that the slider's own callback does not send it back. */
    void showSourceValue (SliderUpdater::RateLimitedSlider& slider, bool& applyingFlag, float plainValue)
    {
        // The flag stays raised until the callbacks below have run, so the send-back callback
        // returns early for this value; the setter puts back the flag's earlier value when it goes
        // out of scope.
        const juce::ScopedValueSetter<bool> applying (applyingFlag, true);
        // No Slider listeners are told of the change; the slider's own value callbacks are run
        // explicitly on the next line instead.
        slider.setValue (plainValue, juce::dontSendNotification);
        slider.callValueCallbacks();
    }

    /** The last steps of every slider binding: the source's value to the slider, the callbacks
        once, then the callback that sends user changes (not those made with the right mouse
        button held, nor values being applied from the source) to the source. */
    void completeBinding (SliderUpdater::RateLimitedSlider& slider, ParameterAttachment& attachment,
                          const bool& applyingFlag)
    {
        // This runs before the send-back callback exists, so the source's starting value is never
        // written back to the source.
        attachment.sendInitialUpdate();
        // Runs only the callbacks already on the slider (for example those added by
        // addOwnValueCallbacks), once, so they reflect the starting value.
        slider.callValueCallbacks();

        // Captures the slider, the attachment and the flag by reference, so it may run only while
        // the attachment object that owns them lives.
        slider.valueCallbacks.push_back ([&slider, &attachment, &applyingFlag]
        {
            // A change made with the right button held still moves the slider but stays on the
            // slider.
            if (applyingFlag || juce::ModifierKeys::currentModifiers.isRightButtonDown())
                return;

            // The slider's double is narrowed to float; the attachment takes plain (not
            // normalised) values.
            attachment.setValue ((float) slider.getValue());
        });
    }
}

// The slider member is declared before attachment, so it is already bound when the attachment's
// callback can first use it.
APVTSSliderAttachment::APVTSSliderAttachment (SliderUpdater::RateLimitedSlider& sliderToUse,
                                              juce::RangedAudioParameter& parameter)
    : slider (sliderToUse),
      attachment (parameter, [this] (float v) { applyValueFromParameter (v); })
{
    slider.valueFromTextFunction = [this, &parameter] (const juce::String& text)
    {
        // Text without a number leaves the slider where it is.
        if (const auto plain = APVTSAttachment::plainValueForText (parameter, text))
            return (double) *plain;

        // Unparsable text, such as "abc", returns the current value, so the slider does not move.
        return slider.getValue();
    };

    slider.textFromValueFunction = [&parameter] (double v)
    {
        const auto& parameterRange = parameter.getNormalisableRange();
        // The value is snapped to a legal step and normalised before the parameter formats it; for
        // example, with a range of 0 to 10 and a step of 1, 4.6 becomes 5 and is formatted as 0.5.
        return parameter.getText (parameterRange.convertTo0to1 (parameterRange.snapToLegalValue ((float) v)), 0);
    };

    const auto& parameterRange = parameter.getNormalisableRange();
    // The parameter's default is normalised; it is clamped to 0..1, mapped to plain and snapped,
    // so a default of 0.47 on 0 to 10 with a step of 1 gives 5.
    const auto defaultValue = parameterRange.snapToLegalValue (
        parameterRange.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, parameter.getDefaultValue())));
    slider.setDoubleClickReturnValue (true, defaultValue, juce::ModifierKeys::altModifier);
    // The slider maps values through the parameter's own range in single precision, so its
    // positions match the parameter's steps and skew.
    slider.setNormalisableRange (makeSliderRange (parameterRange));

    completeBinding (slider, attachment, attachment.updatingFromParameter);
}

void APVTSSliderAttachment::applyValueFromParameter (float plainValue)
{
    showSourceValue (slider, attachment.updatingFromParameter, plainValue);
}

//==============================================================================
ValueTreeSliderAttachment::ValueTreeSliderAttachment (SliderUpdater::RateLimitedSlider& sliderToUse, juce::ValueTree tree,
                                                      const juce::Identifier& property,
                                                      juce::NormalisableRange<double> range,
                                                      ValueTreeAttachment::ValueToText valueToText,
                                                      ValueTreeAttachment::TextToValue textToValue)
    : slider (sliderToUse),
      attachment (std::move (tree), property, range, [this] (float v) { applyValueFromTree (v); },
                  std::move (valueToText), std::move (textToValue))
{
    slider.valueFromTextFunction = [this] (const juce::String& text)
    {
        // Text without a number leaves the slider where it is.
        if (const auto parsed = attachment.valueForText (text))
            return (double) (float) *parsed;

        return slider.getValue();
    };

    slider.textFromValueFunction = [this] (double v) { return attachment.getTextForValue (v); };
    slider.setNormalisableRange (makeSliderRange (range));

    // The tree attachment's flag plays the role updatingFromParameter plays for parameters.
    completeBinding (slider, attachment, attachment.updating);
}

void ValueTreeSliderAttachment::applyValueFromTree (float plainValue)
{
    showSourceValue (slider, attachment.updating, plainValue);
}

//==============================================================================
ValueTreeComponent<juce::ComboBox>::ValueTreeComponent (juce::ValueTree tree, const juce::Identifier& property,
                                                        juce::NormalisableRange<double> range,
                                                        ValueTreeAttachment::ValueToText valueToText,
                                                        ValueTreeAttachment::TextToValue textToValue)
{
    setTree (std::move (tree), property, std::move (range), std::move (valueToText), std::move (textToValue));
}

ValueTreeComponent<juce::ComboBox>::~ValueTreeComponent()
{
    binding.reset();
}

void ValueTreeComponent<juce::ComboBox>::rebind (juce::ValueTree tree, const juce::Identifier& property)
{
    // With no binding yet, the range and text functions fall back to their defaults.
    if (binding != nullptr)
        setTree (std::move (tree), property, binding->attachment.getRange(),
                 binding->attachment.valueToText, binding->attachment.textToValue);
    else
        setTree (std::move (tree), property, {}, {}, {});
}

void ValueTreeComponent<juce::ComboBox>::setTree (juce::ValueTree tree, const juce::Identifier& property,
                                                  juce::NormalisableRange<double> range,
                                                  ValueTreeAttachment::ValueToText valueToText,
                                                  ValueTreeAttachment::TextToValue textToValue)
{
    // A refused tree leaves the current binding and the combo box untouched.
    if (! ValueTreeAttachment::canBind (tree, property))
        return;

    // The old attachment is destroyed before the new one is built, so the two never both drive the
    // combo box.
    binding.reset();
    binding = std::make_unique<ValueTreeComboBoxAttachment> (*this, std::move (tree), property, std::move (range),
                                                             std::move (valueToText), std::move (textToValue));
    setComponentNameOnMessageThread (*this, "VTComboBox " + property.toString());
}
} // namespace vdn
