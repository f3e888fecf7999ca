#pragma once

#include <core/ListenerUtilities.h>
#include <ui/controls/ParameterAttachment.h>
#include <ui/infra/PopUpDisplayHolder.h>

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace vdn
{
/** The label of the whole editor: a juce::Label that can be a value pop-up source, with no outline
    while editing, no repaint on mouse enter or exit, and its text editor placed so that typed text
    sits just above the middle of the box. An owner may give it a background image through
    imageView; the image is stretched over the whole label beneath the text. */
class LabelCached : public juce::Label,
                    public PopUpDisplayHolder
{
public:
    explicit LabelCached (const juce::String& name = {}, const juce::String& initialText = {});

    void paint (juce::Graphics& g) override;

    /** Places the open text editor: centred at the top, full width and height, moved down so that
        a line of its font sits 4 pixels above the label's centre (at the top when the font is as
        tall as the label). Runs whenever the editor opens. */
    void placeEditor();

    /** Holds the optional background image (stretch-to-fit). */
    juce::ImageComponent imageView;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LabelCached)
};

/** An editable box showing one host parameter's own value text, named "value box: " followed by
    the parameter ID. A single click opens the editor; a committed text reaches the parameter at
    the next 60 Hz tick, and the box then shows the parameter's text for the value stored. Text
    without a number changes nothing and the box shows the current value again. */
class APVTSValueBox : public LabelCached
{
public:
    APVTSValueBox (juce::AudioProcessorValueTreeState& apvtsToUse, const juce::String& id);
    ~APVTSValueBox() override;

    /** Binds the box to another parameter; the new binding is complete before the old one goes,
        and the old parameter receives nothing. An ID that names no parameter is refused (a
        programming error) and changes nothing. */
    void attachToParameter (const juce::String& id);

    /** The box's binding to one parameter. */
    struct Attachment : public LabelListenerCallback
    {
        Attachment (APVTSValueBox& box, juce::RangedAudioParameter& parameterToUse);

        APVTSValueBox& label;
        juce::RangedAudioParameter* parameter;
        APVTSAttachment attachment;

        JUCE_DECLARE_NON_COPYABLE (Attachment)
    };

    juce::AudioProcessorValueTreeState& apvts;
    juce::String parameterID;
    std::unique_ptr<Attachment> binding;

private:
    void textChangedByUser();
    void showParameterValue (APVTSAttachment& attachment, float plainValue);
};

/** An editable box showing one state-tree property through its text functions, named
    "VTValuebox " followed by the property name. Typed values are snapped as the attachment snaps
    them and come back to the box within the tick that writes the property. Text without a
    number changes nothing and the box shows the current value again. */
class ValueTreeValueBox : public LabelCached
{
public:
    ValueTreeValueBox (juce::ValueTree tree, const juce::Identifier& property, juce::NormalisableRange<double> range,
                       ValueTreeAttachment::ValueToText valueToText = {},
                       ValueTreeAttachment::TextToValue textToValue = {});
    ~ValueTreeValueBox() override;

    /** Moves the box to another tree and property, keeping its range and texts; it shows the new
        value at once. A tree without the property is refused (a programming error) and changes
        nothing. */
    void rebind (juce::ValueTree tree, const juce::Identifier& property);

    /** The box's binding to one property. */
    struct Attachment
    {
        Attachment (ValueTreeValueBox& box, juce::ValueTree tree, const juce::Identifier& property,
                    juce::NormalisableRange<double> range,
                    ValueTreeAttachment::ValueToText valueToText, ValueTreeAttachment::TextToValue textToValue);

        /** Sends a typed text to the property (unless a value from the tree is being shown). */
        void setValueFromText (const juce::String& text);

        ValueTreeValueBox& label;
        ValueTreeAttachment attachment;

        JUCE_DECLARE_NON_COPYABLE (Attachment)
    };

    std::unique_ptr<Attachment> binding;

private:
    void setTree (juce::ValueTree tree, const juce::Identifier& property, juce::NormalisableRange<double> range,
                  ValueTreeAttachment::ValueToText valueToText, ValueTreeAttachment::TextToValue textToValue);
    void showTreeValue (ValueTreeAttachment& attachment, float plainValue);
};
} // namespace vdn
