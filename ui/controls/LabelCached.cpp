/*
 * Paints a cached background image under a look-and-feel label, keeps its text editor near the
 * top, and builds two editable value boxes on it, one bound to a processor parameter and one to a
 * ValueTree property. Both boxes run one loop. A value change reaches the box through its
 * attachment's callback, which sets the text under the attachment's updating flag and then calls
 * onTextChange by hand; the handler sees the flag and only repaints. A user edit runs that handler
 * with the flag clear, so the text is parsed into a new value, or replaced by the current value's
 * text.
 */
#include "LabelCached.h"

namespace vdn
{
LabelCached::LabelCached (const juce::String& name, const juce::String& initialText)
    : juce::Label (name, initialText)
{
    setColour (juce::Label::outlineWhenEditingColourId, juce::Colour (0x00000000));
    setRepaintsOnMouseActivity (false);
    // A no-op handler, so onTextChange is never null until a derived box installs its own.
    onTextChange = [] {};
    onEditorShow = [this] { placeEditor(); };
    imageView.setImagePlacement (juce::RectanglePlacement::stretchToFit);
}

void LabelCached::paint (juce::Graphics& g)
{
    const auto background = imageView.getImage();

    // Stretched over the whole label; with no valid image only the look and feel's drawing shows.
    if (background.isValid())
        g.drawImage (background, getLocalBounds().toFloat(), juce::RectanglePlacement::stretchToFit);

    getLookAndFeel().drawLabel (g, *this);
}

void LabelCached::placeEditor()
{
    auto* textEditor = getCurrentTextEditor();

    if (textEditor == nullptr)
        return;

    if (textEditor->getJustificationType() != juce::Justification::centredTop)
        textEditor->setJustification (juce::Justification::centredTop);

    const float fontHeight = textEditor->getFont().getHeight();
    // Example: label 20 high, font 14, editor taller than the font gives y = 10 - 7 - 4 = -1. An
    // editor no taller than the font sits at y 0.
    const int y = (float) textEditor->getHeight() > fontHeight
                      ? (int) ((float) (getHeight() / 2) - fontHeight * 0.5f - 4.0f)
                      : 0;

    textEditor->setBounds (0, y, getWidth(), getHeight());
}

//==============================================================================
APVTSValueBox::Attachment::Attachment (APVTSValueBox& box, juce::RangedAudioParameter& parameterToUse)
    : label (box),
      parameter (&parameterToUse),
      attachment (parameterToUse, [this] (float v) { label.showParameterValue (attachment, v); })
{
}

APVTSValueBox::APVTSValueBox (juce::AudioProcessorValueTreeState& apvtsToUse, const juce::String& id)
    : LabelCached ("value box: " + id),
      apvts (apvtsToUse)
{
    // An unknown id leaves binding null, and an edit then only repaints.
    attachToParameter (id);
    setJustificationType (juce::Justification::centred);
    setColour (juce::Label::outlineWhenEditingColourId, juce::Colour (0x00FFFFFF));
    setEditable (true, false, false);
    onTextChange = [this] { textChangedByUser(); };
}

APVTSValueBox::~APVTSValueBox()
{
    // Dropped in the destructor body, so the attachment, whose callback writes into this box, goes
    // before the members and the LabelCached base are destroyed.
    binding.reset();
}

void APVTSValueBox::attachToParameter (const juce::String& id)
{
    auto* parameter = APVTSAttachment::findParameter (apvts, id);

    if (parameter == nullptr)
        return;

    parameterID = id;
    auto newBinding = std::make_unique<Attachment> (*this, *parameter);
    // The first update runs while binding still holds the previous attachment or none. The second
    // runs after the swap, when the text handler reads the flag of the same attachment that
    // showParameterValue has set, and so only repaints.
    newBinding->attachment.sendInitialUpdate();
    binding = std::move (newBinding);
    binding->attachment.sendInitialUpdate();

    // The name follows the parameter, as for the parameter-bound sliders.
    setComponentNameOnMessageThread (*this, "value box: " + id);
    setEditable (true, false, false);
    setMouseCursor (juce::MouseCursor::NormalCursor);
}

void APVTSValueBox::textChangedByUser()
{
    if (binding != nullptr && ! binding->attachment.updatingFromParameter)
    {
        // Text that does not parse, such as "abc", puts the current value's text back instead of
        // changing the parameter.
        if (const auto plain = APVTSAttachment::plainValueForText (*binding->parameter, getText()))
            binding->attachment.setValue (*plain);
        else
            setText (binding->attachment.getCurrentValueAsText(), juce::dontSendNotification);
    }

    repaint();
}

void APVTSValueBox::showParameterValue (APVTSAttachment& attachment, float plainValue)
{
    const juce::ScopedValueSetter<bool> applying (attachment.updatingFromParameter, true);
    setText (attachment.getTextForValue (plainValue), juce::dontSendNotification);

    // setText with dontSendNotification does not call onTextChange, so it is called here, while
    // the flag is still set.
    if (onTextChange != nullptr)
        onTextChange();
}

//==============================================================================
ValueTreeValueBox::Attachment::Attachment (ValueTreeValueBox& box, juce::ValueTree tree, const juce::Identifier& property,
                                           juce::NormalisableRange<double> range,
                                           ValueTreeAttachment::ValueToText valueToText,
                                           ValueTreeAttachment::TextToValue textToValue)
    : label (box),
      attachment (std::move (tree), property, std::move (range),
                  [this] (float v) { label.showTreeValue (attachment, v); },
                  std::move (valueToText), std::move (textToValue))
{
}

void ValueTreeValueBox::Attachment::setValueFromText (const juce::String& text)
{
    // Set while the tree's value is being shown, so the box's own setText does not echo back as a
    // new value.
    if (attachment.updating)
        return;

    if (const auto parsed = attachment.valueForText (text))
        attachment.setValue ((float) *parsed);
    else
        label.setText (attachment.getCurrentValueAsText(), juce::dontSendNotification);
}

ValueTreeValueBox::ValueTreeValueBox (juce::ValueTree tree, const juce::Identifier& property,
                                      juce::NormalisableRange<double> range,
                                      ValueTreeAttachment::ValueToText valueToText,
                                      ValueTreeAttachment::TextToValue textToValue)
    : LabelCached ("VTValuebox " + property.toString())
{
    // A tree or property that cannot be bound leaves the box unbound; edits then only repaint.
    setTree (std::move (tree), property, std::move (range), std::move (valueToText), std::move (textToValue));
    setEditable (true, false, false);
    setJustificationType (juce::Justification::centred);

    onTextChange = [this]
    {
        if (binding != nullptr)
            binding->setValueFromText (getText());

        repaint();
    };
}

ValueTreeValueBox::~ValueTreeValueBox()
{
    binding.reset();
}

void ValueTreeValueBox::rebind (juce::ValueTree tree, const juce::Identifier& property)
{
    // Keeps the current range and text conversions for the new tree; with no binding, a default
    // range and empty conversions are passed.
    if (binding != nullptr)
        setTree (std::move (tree), property, binding->attachment.getRange(),
                 binding->attachment.valueToText, binding->attachment.textToValue);
    else
        setTree (std::move (tree), property, {}, {}, {});
}

void ValueTreeValueBox::setTree (juce::ValueTree tree, const juce::Identifier& property,
                                 juce::NormalisableRange<double> range,
                                 ValueTreeAttachment::ValueToText valueToText,
                                 ValueTreeAttachment::TextToValue textToValue)
{
    // On failure the previous binding, if any, stays in place.
    if (! ValueTreeAttachment::canBind (tree, property))
        return;

    auto newBinding = std::make_unique<Attachment> (*this, std::move (tree), property, std::move (range),
                                                    std::move (valueToText), std::move (textToValue));
    // Unlike the parameter box, the initial update runs once, before the swap, while binding still
    // holds the previous attachment or none.
    newBinding->attachment.sendInitialUpdate();
    binding = std::move (newBinding);
    setComponentNameOnMessageThread (*this, "VTValuebox " + property.toString());
}

void ValueTreeValueBox::showTreeValue (ValueTreeAttachment& attachment, float plainValue)
{
    const juce::ScopedValueSetter<bool> applying (attachment.updating, true);
    setText (attachment.getTextForValue (plainValue), juce::dontSendNotification);

    if (onTextChange != nullptr)
        onTextChange();
}
} // namespace vdn
