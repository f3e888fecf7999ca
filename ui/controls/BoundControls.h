#pragma once

#include <core/MathUtilities.h>
#include <ui/controls/ParameterAttachment.h>
#include <ui/controls/RateLimitedSlider.h>
#include <ui/infra/OpenGLComposition.h>
#include <ui/infra/PopUpDisplayHolder.h>

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <type_traits>

namespace vdn
{
/** A slider range over source's ends whose mappings run source's own mapping in single precision,
    with source's interval and skew. */
template <typename ValueType>
juce::NormalisableRange<double> makeSliderRange (const juce::NormalisableRange<ValueType>& source)
{
    // The slider may pass other ends than the source's; only then is a copy with those ends made.
    // The mappings may run on the OpenGL thread while a cached slider paints, so they share no
    // mutable state.
    auto mapWith = [source] (double start, double end, auto&& map)
    {
        const auto narrowedStart = (ValueType) (float) start;
        const auto narrowedEnd = (ValueType) (float) end;

        if (::approximatelyEqual (narrowedStart, source.start) && ::approximatelyEqual (narrowedEnd, source.end))
            return (double) (float) map (source);

        auto withEnds = source;
        withEnds.start = narrowedStart;
        withEnds.end = narrowedEnd;
        return (double) (float) map (withEnds);
    };

    juce::NormalisableRange<double> result (
        (double) source.start, (double) source.end,
        [mapWith] (double start, double end, double v)
        {
            return mapWith (start, end, [v] (const auto& r) { return r.convertFrom0to1 ((ValueType) (float) v); });
        },
        [mapWith] (double start, double end, double v)
        {
            return mapWith (start, end, [v] (const auto& r) { return r.convertTo0to1 ((ValueType) (float) v); });
        },
        [mapWith] (double start, double end, double v)
        {
            return mapWith (start, end, [v] (const auto& r) { return r.snapToLegalValue ((ValueType) (float) v); });
        });

    result.interval = (double) source.interval;
    result.skew = (double) source.skew;
    result.symmetricSkew = source.symmetricSkew;
    return result;
}

/** Joins a rate-limited slider to one host parameter: the slider takes the parameter's range,
    texts, parse and default (double-click or Alt-click), follows the parameter at the attachment's
    60 Hz tick, and sends its user changes (not those made with the right mouse button held) to the
    parameter. Built only by APVTSComponent. */
class APVTSSliderAttachment
{
public:
    APVTSSliderAttachment (SliderUpdater::RateLimitedSlider& sliderToUse, juce::RangedAudioParameter& parameter);

    SliderUpdater::RateLimitedSlider& slider;
    APVTSAttachment attachment;

private:
    void applyValueFromParameter (float plainValue);

    JUCE_DECLARE_NON_COPYABLE (APVTSSliderAttachment)
};

/** Joins a rate-limited slider to one state-tree property: the slider takes the range and the
    texts, shows the property's value at once, follows it at the 24 Hz tick and sends its user
    changes to the tree. Built only by ValueTreeComponent. */
class ValueTreeSliderAttachment
{
public:
    ValueTreeSliderAttachment (SliderUpdater::RateLimitedSlider& sliderToUse, juce::ValueTree tree,
                               const juce::Identifier& property, juce::NormalisableRange<double> range,
                               ValueTreeAttachment::ValueToText valueToText,
                               ValueTreeAttachment::TextToValue textToValue);

    SliderUpdater::RateLimitedSlider& slider;
    ValueTreeAttachment attachment;

private:
    void applyValueFromTree (float plainValue);

    JUCE_DECLARE_NON_COPYABLE (ValueTreeSliderAttachment)
};

/** Points a parameter-bound slider (one with the members binding, parameterID, parameter and
    apvts) at the parameter named by id: the old binding stops before anything else changes, so
    the old parameter receives nothing; the slider's callbacks start afresh and a new binding
    follows the new parameter. An ID that names no parameter is refused (a programming error):
    false, and nothing changes. */
template <typename BoundSlider>
bool bindSliderToParameter (BoundSlider& slider, const juce::String& id)
{
    auto* found = APVTSAttachment::findParameter (slider.apvts, id);

    if (found == nullptr)
        return false;

    slider.binding.reset();
    slider.parameterID = id;
    slider.parameter = found;
    setComponentNameOnMessageThread (slider, id);
    slider.clearValueCallbacks();
    slider.addOwnValueCallbacks();
    slider.binding = std::make_unique<APVTSSliderAttachment> (slider, *found);
    return true;
}

/** A rate-limited slider (T: RateLimitedSlider or a subclass) bound to one host parameter. Its
    component name is the parameter ID. */
template <typename T = SliderUpdater::RateLimitedSlider>
class APVTSComponent : public T
{
public:
    APVTSComponent (juce::AudioProcessorValueTreeState& apvtsToUse, const juce::String& id)
        : apvts (apvtsToUse)
    {
        setParameterID (id);
    }

    ~APVTSComponent() override
    {
        binding.reset();
    }

    /** Moves the slider to another parameter; it shows that parameter's value from the next 60 Hz
        tick on. The old binding stops before anything else changes, so the old parameter receives
        nothing. An ID that names no parameter is refused (a programming error) and changes
        nothing. */
    void setParameterID (const juce::String& id)
    {
        bindSliderToParameter (*this, id);
    }

    std::unique_ptr<APVTSSliderAttachment> binding;
    juce::String parameterID;
    juce::RangedAudioParameter* parameter = nullptr;
    juce::AudioProcessorValueTreeState& apvts;
};

/** A rate-limited slider (T: RateLimitedSlider or a subclass) bound to one state-tree property,
    named "VTSlider " followed by the property name. When T is also a pop-up holder, its pop-up
    text follows the value while the pop-up is enabled. A juce::ComboBox has its own form below. */
template <typename T = SliderUpdater::RateLimitedSlider>
class ValueTreeComponent : public T
{
public:
    ValueTreeComponent (juce::ValueTree tree, const juce::Identifier& property, juce::NormalisableRange<double> range,
                        ValueTreeAttachment::ValueToText valueToText = {},
                        ValueTreeAttachment::TextToValue textToValue = {})
    {
        setTree (std::move (tree), property, std::move (range), std::move (valueToText), std::move (textToValue));
    }

    ~ValueTreeComponent() override
    {
        // A cached slider leaves the render tree before anything of it goes.
        if constexpr (std::is_base_of_v<OpenGLSubRenderer, T>)
            this->leaveRenderTree();

        binding.reset();
    }

    /** Moves the slider to another tree and property, keeping its range and texts; it shows the
        new property's value at once. A tree without the property is refused (a programming error)
        and changes nothing. */
    void rebind (juce::ValueTree tree, const juce::Identifier& property)
    {
        if (binding != nullptr)
            setTree (std::move (tree), property, binding->attachment.getRange(),
                     binding->attachment.valueToText, binding->attachment.textToValue);
        else
            setTree (std::move (tree), property, {}, {}, {});
    }

    std::unique_ptr<ValueTreeSliderAttachment> binding;

private:
    void setTree (juce::ValueTree tree, const juce::Identifier& property, juce::NormalisableRange<double> range,
                  ValueTreeAttachment::ValueToText valueToText, ValueTreeAttachment::TextToValue textToValue)
    {
        if (! ValueTreeAttachment::canBind (tree, property))
            return;

        binding.reset();
        this->clearValueCallbacks();
        this->addOwnValueCallbacks();
        binding = std::make_unique<ValueTreeSliderAttachment> (*this, std::move (tree), property, std::move (range),
                                                               std::move (valueToText), std::move (textToValue));
        setComponentNameOnMessageThread (*this, "VTSlider " + property.toString());

        if constexpr (std::is_base_of_v<PopUpDisplayHolder, T>)
        {
            this->setPopUpText (binding->attachment.getCurrentValueAsText());

            this->valueCallbacks.push_back ([this]
            {
                if (this->popUpEnabled && binding != nullptr)
                    this->setPopUpText (binding->attachment.getCurrentValueAsText());
            });
        }
    }
};

/** A juce::ComboBox bound to one state-tree property, named "VTComboBox " followed by the property
    name (see ValueTreeComboBoxAttachment for how items stand for values). */
template <>
class ValueTreeComponent<juce::ComboBox> : public juce::ComboBox
{
public:
    ValueTreeComponent (juce::ValueTree tree, const juce::Identifier& property, juce::NormalisableRange<double> range,
                        ValueTreeAttachment::ValueToText valueToText = {},
                        ValueTreeAttachment::TextToValue textToValue = {});
    ~ValueTreeComponent() override;

    /** Moves the combo box to another tree and property, keeping its range and texts. A tree
        without the property is refused (a programming error) and changes nothing. */
    void rebind (juce::ValueTree tree, const juce::Identifier& property);

    std::unique_ptr<ValueTreeComboBoxAttachment> binding;

private:
    void setTree (juce::ValueTree tree, const juce::Identifier& property, juce::NormalisableRange<double> range,
                  ValueTreeAttachment::ValueToText valueToText, ValueTreeAttachment::TextToValue textToValue);
};
} // namespace vdn
