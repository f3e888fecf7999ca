#pragma once

#include <core/ListenerUtilities.h>
#include <ui/infra/SharedInstanceManagers.h>

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace vdn
{
/** True when typed text begins with a number a value parse can read: an optional sign, then a
    digit, a decimal point followed by a digit, or "inf". Anything else counts as no value. */
bool textHoldsNumber (const juce::String& text);

/** Asks for a component name; a call off the message thread posts the change to it. */
void setComponentNameOnMessageThread (juce::Component& component, const juce::String& name);

/** Joins one control to one value source (a host parameter or a state-tree property) and keeps
    the two in step without either side calling the other: each side stores its value in the one
    slot and raises its flag, and a shared message-thread timer moves the value across.

    Owners construct an attachment with the function that updates their control, call
    sendInitialUpdate() once the control is set up, and from then on call setValue() or
    setValueAsText() from the control's change handlers, never from the update function. */
class ParameterAttachment
{
public:
    explicit ParameterAttachment (std::function<void (float)> onValueFromSourceToUse);
    virtual ~ParameterAttachment();

    /** Gives the control the source's current value. */
    virtual void sendInitialUpdate() = 0;
    /** Sets the source from typed text; text that holds no number changes nothing. */
    virtual void setValueAsText (const juce::String& text) = 0;
    /** Sets the source from the control (plain units); non-finite values are ignored. */
    virtual void setValue (float newPlainValue) = 0;
    /** The source's value range. */
    virtual juce::NormalisableRange<double> getRange() = 0;
    /** The source's text of its current value. */
    virtual juce::String getCurrentValueAsText() = 0;
    /** The text the source shows for a plain value. */
    virtual juce::String getTextForValue (double plainValue) = 0;
    /** The source's name. */
    virtual juce::String getName() = 0;

    /** Raised by a control binding while it applies a value that came from the source, so that the
        control's own change notification is not sent back. */
    bool updating = false;

    /** Updates the control; called on the message thread with the source value in plain units. */
    std::function<void (float)> onValueFromSource;

    /** The one value slot of both directions: normalised for a parameter, plain for a tree. */
    std::atomic<float> value { 0.0f };
    std::atomic<bool> sourceChanged { false };
    std::atomic<bool> controlChanged { false };

    /** A tree attachment's snapping range; absent for parameters and for switch-like ranges. */
    std::unique_ptr<juce::NormalisableRange<double>> range;

protected:
    /** Calls the control-update function; false when this attachment died inside the call (a
        control may rebind itself in reaction to a value). */
    bool callControl (float plainValue);

    /** False once the destructor has begun; a tick checks it after every call that may destroy
        this object. */
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);

private:
    JUCE_DECLARE_NON_COPYABLE (ParameterAttachment)
};

/** Binds a control to one host parameter. The parameter may change on any thread (host automation
    on the audio thread included): that only stores the value and raises a flag. A 60 Hz tick on
    the message thread sends the control's newest value to the host as one complete gesture and
    then hands the parameter's value to the control. */
class APVTSAttachment : public ParameterAttachment,
                        public juce::AudioProcessorParameter::Listener,
                        public GlobalTimedActionInstance<APVTSAttachment, 60>
{
public:
    APVTSAttachment (juce::RangedAudioParameter& parameterToUse, std::function<void (float)> onValueFromSourceToUse);
    ~APVTSAttachment() override;

    /** The parameter of the store with this ID; reports a programming error and returns null when
        there is none (a binding must then leave its control as it is). */
    static juce::RangedAudioParameter* findParameter (juce::AudioProcessorValueTreeState& apvts,
                                                      const juce::String& parameterID);

    /** The plain value typed text stands for, parsed by the parameter, clamped to its range and
        snapped; nothing when the text holds no number or the result is not finite. */
    static std::optional<float> plainValueForText (juce::RangedAudioParameter& parameter, const juce::String& text);

    void sendInitialUpdate() override;
    void setValueAsText (const juce::String& text) override;
    void setValue (float newPlainValue) override;
    juce::NormalisableRange<double> getRange() override;
    juce::String getCurrentValueAsText() override;
    juce::String getTextForValue (double plainValue) override;
    juce::String getName() override;

    /** Any thread: stores the value and raises sourceChanged; no lock, no allocation. */
    void parameterValueChanged (int parameterIndex, float newNormalisedValue) override;
    /** Gestures that the host starts are not followed. */
    void parameterGestureChanged (int, bool) override {}

    /** The 60 Hz tick (message thread). */
    void timedAction() override;

    /** Raised by a control binding while it applies a parameter value to its control; the tick
        waits meanwhile. */
    bool updatingFromParameter = false;

    juce::RangedAudioParameter& parameter;
};

class ValueTreeAttachment;

/** Ticks every state-tree attachment 24 times a second (41 ms) on the message thread. A tick may
    write the tree, and tree listeners may create or destroy attachments in reaction, so the tick
    walks a copy of the registry and skips an entry that left the registry meanwhile: attachments
    made during a tick are served from the next one, and a destroyed one is never called. */
class ValueTreeAttachmentManager : public GlobalInstanceManager<ValueTreeAttachment>
{
public:
    static constexpr int intervalMs = 1000 / 24;

    ValueTreeAttachmentManager();
    ~ValueTreeAttachmentManager() override;

    static std::shared_ptr<ValueTreeAttachmentManager> getShared();

    void tick();

    TimerAction timer;

private:
    bool isListed (const Entry* entry);
};

/** Binds a control to one property of a juce::ValueTree. Property changes reach the control at
    the next 24 Hz tick; control values are written to the tree (without undo, under its state
    lock: see StateTreeLock) at the next tick.
    With a range longer than 1 the values are snapped to it; a shorter range (a switch) leaves
    values as they are. */
class ValueTreeAttachment : public ParameterAttachment,
                            public GloballyManagedInstance<ValueTreeAttachment, ValueTreeAttachmentManager, true>,
                            public juce::ValueTree::Listener
{
public:
    using ValueToText = std::function<juce::String (double)>;
    using TextToValue = std::function<double (const juce::String&)>;

    /** An invalid tree or a property the tree does not hold is refused: a programming error is
        reported and the attachment does nothing. Empty text functions become a plain number parse
        and a fixed four-decimal print. */
    ValueTreeAttachment (juce::ValueTree treeToUse, const juce::Identifier& propertyToUse,
                         juce::NormalisableRange<double> rangeToUse,
                         std::function<void (float)> onValueFromSourceToUse,
                         ValueToText valueToTextToUse = {}, TextToValue textToValueToUse = {});
    ~ValueTreeAttachment() override;

    /** True when the tree holds the property; otherwise reports a programming error. */
    static bool canBind (const juce::ValueTree& tree, const juce::Identifier& property);

    /** False when the attachment was refused at construction. */
    bool isBound() const noexcept { return bound; }

    /** The value typed text stands for, snapped to the range when there is one; nothing when the
        text holds no number or the parse is not finite. */
    std::optional<double> valueForText (const juce::String& text) const;

    void sendInitialUpdate() override;
    void setValueAsText (const juce::String& text) override;
    void setValue (float newPlainValue) override;
    juce::NormalisableRange<double> getRange() override;
    juce::String getCurrentValueAsText() override;
    juce::String getTextForValue (double plainValue) override;
    juce::String getName() override;

    void valueTreePropertyChanged (juce::ValueTree& changedTree, const juce::Identifier& changedProperty) override;

    /** The 24 Hz tick (message thread). */
    void timedAction();

    ValueToText valueToText;
    TextToValue textToValue;
    juce::ValueTree tree;
    juce::Identifier property;

    /** Distinguishes this attachment from a later one made at the same address. */
    const juce::uint64 serial;

private:
    double snap (double plainValue) const;

    bool bound = false;
};

/** Binds a juce::ComboBox to a state-tree property: item i (ID i + 1) stands for the value
    range start + i, named by the text functions; values whose text is empty get no item. */
class ValueTreeComboBoxAttachment : public juce::ComboBox::Listener
{
public:
    ValueTreeComboBoxAttachment (juce::ComboBox& comboBoxToUse, juce::ValueTree tree, const juce::Identifier& property,
                                 juce::NormalisableRange<double> range,
                                 ValueTreeAttachment::ValueToText valueToText = {},
                                 ValueTreeAttachment::TextToValue textToValue = {});
    ~ValueTreeComboBoxAttachment() override;

    /** Selects the item at the index (clears the selection when there is none) without sending it
        back to the tree. */
    void setSelectedValue (int index);

    void comboBoxChanged (juce::ComboBox*) override;

    juce::ComboBox& comboBox;
    ValueTreeAttachment attachment;

private:
    JUCE_DECLARE_NON_COPYABLE (ValueTreeComboBoxAttachment)
};
} // namespace vdn
