/*
 * Two-way links between a control and a value source, which is either a host parameter or a
 * property of a state tree. The control side calls setValue or setValueAsText, which only store
 * the value and raise controlChanged; the source side raises sourceChanged from its listener
 * callback. timedAction later writes the control's value to the source and hands the source's
 * value to the control through callControl. ValueTreeAttachmentManager runs one timer that calls
 * timedAction on its listed entries, and the shared alive flag lets each step detect that a
 * callback destroyed the attachment.
 */
#include "ParameterAttachment.h"

#include <core/MathUtilities.h>
#include <core/ProgrammingErrors.h>
#include <core/StateTreeLock.h>

#include <cmath>

namespace vdn
{
// Only the start of the text is checked: an optional sign (spaces may follow it), then inf, a
// digit, or a dot followed by a digit. So "-3 dB", "+ inf", ".5" and "12abc" pass, while ".", "dB"
// and an empty text fail.
bool textHoldsNumber (const juce::String& text)
{
    auto trimmed = text.trim();

    if (trimmed.startsWithChar ('+') || trimmed.startsWithChar ('-'))
        trimmed = trimmed.substring (1).trimStart();

    if (trimmed.startsWithIgnoreCase ("inf"))
        return true;

    if (trimmed.isEmpty())
        return false;

    const auto first = trimmed[0];

    if (juce::CharacterFunctions::isDigit (first))
        return true;

    return first == '.' && trimmed.length() > 1 && juce::CharacterFunctions::isDigit (trimmed[1]);
}

void setComponentNameOnMessageThread (juce::Component& component, const juce::String& name)
{
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        component.setName (name);
        return;
    }

    // Off the message thread the rename is posted; the SafePointer drops it if the component is
    // deleted before it runs.
    juce::MessageManager::callAsync ([safeComponent = juce::Component::SafePointer<juce::Component> (&component), name]
    {
        if (safeComponent != nullptr)
            safeComponent->setName (name);
    });
}

//==============================================================================
ParameterAttachment::ParameterAttachment (std::function<void (float)> onValueFromSourceToUse)
    : onValueFromSource (std::move (onValueFromSourceToUse))
{
}

// Clears the shared flag, so a callControl or timedAction still running on this object sees that
// it was destroyed.
ParameterAttachment::~ParameterAttachment()
{
    *alive = false;
}

// A copy of alive is held across the callback, which may delete this attachment. The result is
// false in that case, and the caller must then not touch members. With no callback it returns
// true.
bool ParameterAttachment::callControl (float plainValue)
{
    if (onValueFromSource == nullptr)
        return true;

    const auto stillAlive = alive;
    onValueFromSource (plainValue);
    return *stillAlive;
}

//==============================================================================
APVTSAttachment::APVTSAttachment (juce::RangedAudioParameter& parameterToUse,
                                  std::function<void (float)> onValueFromSourceToUse)
    : ParameterAttachment (std::move (onValueFromSourceToUse)),
      parameter (parameterToUse)
{
    // APVTSAttachment keeps value normalised (0..1), unlike ValueTreeAttachment, which keeps plain
    // values.
    value.store (parameter.getValue());
    parameter.addListener (this);
}

APVTSAttachment::~APVTSAttachment()
{
    parameter.removeListener (this);
}

// A missing ID goes to VDN_PROGRAMMING_ERROR and found is returned as it is, so a caller may
// receive null.
juce::RangedAudioParameter* APVTSAttachment::findParameter (juce::AudioProcessorValueTreeState& apvts,
                                                            const juce::String& parameterID)
{
    auto* found = apvts.getParameter (parameterID);

    if (found == nullptr)
        VDN_PROGRAMMING_ERROR();

    return found;
}

// The text must pass the number check. The parameter parses it to a normalised value, which is
// clamped to 0..1, mapped to the plain range and snapped. A non-finite result at any step gives
// nullopt, and nothing is sent.
std::optional<float> APVTSAttachment::plainValueForText (juce::RangedAudioParameter& parameter, const juce::String& text)
{
    if (! textHoldsNumber (text))
        return std::nullopt;

    const float normalised = parameter.getValueForText (text);

    if (! std::isfinite (normalised))
        return std::nullopt;

    const auto& parameterRange = parameter.getNormalisableRange();
    const float plain = parameterRange.snapToLegalValue (parameterRange.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, normalised)));

    if (! std::isfinite (plain))
        return std::nullopt;

    return plain;
}

void APVTSAttachment::sendInitialUpdate()
{
    // Routes the stored value through the listener path, so the control gets it at the next
    // timedAction rather than now.
    parameterValueChanged (parameter.getParameterIndex(), value.load());
}

void APVTSAttachment::setValueAsText (const juce::String& text)
{
    if (const auto plain = plainValueForText (parameter, text))
        setValue (*plain);
}

// Only records the value. With range 0..10 and interval 0.5, 3.3 snaps to 3.5 and is stored as
// 0.35; the parameter is written at the next timedAction.
void APVTSAttachment::setValue (float newPlainValue)
{
    if (! std::isfinite (newPlainValue))
        return;

    const auto& parameterRange = parameter.getNormalisableRange();
    value.store (parameterRange.convertTo0to1 (parameterRange.snapToLegalValue (newPlainValue)));
    controlChanged.store (true);
}

juce::NormalisableRange<double> APVTSAttachment::getRange()
{
    const auto& parameterRange = parameter.getNormalisableRange();
    return { parameterRange.start, parameterRange.end, parameterRange.interval, parameterRange.skew, false };
}

juce::String APVTSAttachment::getCurrentValueAsText()
{
    // The length of 999 keeps the parameter from shortening its text.
    return parameter.getText (parameter.getValue(), 999);
}

juce::String APVTSAttachment::getTextForValue (double plainValue)
{
    const auto& parameterRange = parameter.getNormalisableRange();
    return parameter.getText (parameterRange.convertTo0to1 (parameterRange.snapToLegalValue ((float) plainValue)), 999);
}

juce::String APVTSAttachment::getName()
{
    return parameter.getName (999);
}

void APVTSAttachment::parameterValueChanged (int, float newNormalisedValue)
{
    // Only atomics are touched here, because parameter listeners may run on whichever thread set
    // the parameter.
    value.exchange (newNormalisedValue);
    sourceChanged.exchange (true);
}

void APVTSAttachment::timedAction()
{
    // While updatingFromParameter is set nothing moves in either direction; both flags stay raised
    // for a later tick.
    if (updatingFromParameter)
        return;

    if (controlChanged.exchange (false))
    {
        const auto& parameterRange = parameter.getNormalisableRange();
        // The stored value is converted to plain, snapped and normalised again, so only a legal
        // value reaches the host.
        const float plain = parameterRange.snapToLegalValue (parameter.convertFrom0to1 (value.load()));
        const float normalised = parameterRange.convertTo0to1 (plain);

        // A value equal to the parameter's current one sends no gesture, although controlChanged
        // has already been cleared.
        if (std::isfinite (normalised) && ! ::approximatelyEqual (normalised, parameter.getValue()))
        {
            // One complete gesture per tick; the listener call also reaches this attachment, so the
            // control is given the snapped value back below.
            const auto stillAlive = alive;
            parameter.beginChangeGesture();
            parameter.setValue (normalised);
            parameter.sendValueChangedMessageToListeners (normalised);
            parameter.endChangeGesture();

            // If a listener destroyed this attachment during the calls above, no member may be
            // read.
            if (! *stillAlive)
                return;
        }
    }

    // The control receives plain values, converted from the normalised value stored by
    // parameterValueChanged.
    if (sourceChanged.exchange (false))
        callControl (parameter.convertFrom0to1 (value.load()));
}

//==============================================================================
ValueTreeAttachmentManager::ValueTreeAttachmentManager()
{
    timer.action = [this] { tick(); };
    timer.start (intervalMs);
}

ValueTreeAttachmentManager::~ValueTreeAttachmentManager()
{
    // The timer is stopped first, so no tick runs on a half-destroyed manager.
    timer.stopTimer();
}

std::shared_ptr<ValueTreeAttachmentManager> ValueTreeAttachmentManager::getShared()
{
    return SharedInstanceHolder<ValueTreeAttachmentManager>::getOrCreate();
}

bool ValueTreeAttachmentManager::isListed (const Entry* entry)
{
    const juce::SpinLock::ScopedLockType sl (lock);
    return std::find (instances.begin(), instances.end(), entry) != instances.end();
}

void ValueTreeAttachmentManager::tick()
{
    // The last attachment may go during the walk; the manager must outlive the walk.
    const auto keepAlive = SharedInstanceHolder<ValueTreeAttachmentManager>::getExisting();

    // An entry that left may be gone, so it is only looked at once it is found listed again.
    struct Listed
    {
        Entry* entry;
        juce::uint64 serial;
    };

    std::vector<Listed> snapshot;
    {
        // Only the copy is made under the spin lock, so timedAction is never called with the lock
        // held.
        const juce::SpinLock::ScopedLockType sl (lock);
        snapshot.reserve (instances.size());

        // The serial is taken along with the address: a new attachment at a reused address has a
        // different serial and is skipped by this walk.
        for (auto* entry : instances)
            snapshot.push_back ({ entry, objectOf (*entry).serial });
    }

    // Each entry is checked again just before its call, because an earlier timedAction may have
    // removed or replaced it.
    for (const auto& listed : snapshot)
        if (isListed (listed.entry) && objectOf (*listed.entry).serial == listed.serial)
            objectOf (*listed.entry).timedAction();
}

//==============================================================================
namespace
{
    // Serials start at 1 and are unique across all attachments.
    juce::uint64 nextAttachmentSerial()
    {
        static std::atomic<juce::uint64> counter { 0 };
        return ++counter;
    }

    // A range spanning 1 or less, or a reversed range, counts as no range: 0..1 gives false and
    // 0..10 gives true.
    bool rangeIsLongerThanOne (const juce::NormalisableRange<double>& range)
    {
        return juce::jmax (range.end, range.start) - range.start > 1.0;
    }
}

ValueTreeAttachment::ValueTreeAttachment (juce::ValueTree treeToUse, const juce::Identifier& propertyToUse,
                                          juce::NormalisableRange<double> rangeToUse,
                                          std::function<void (float)> onValueFromSourceToUse,
                                          ValueToText valueToTextToUse, TextToValue textToValueToUse)
    : ParameterAttachment (std::move (onValueFromSourceToUse)),
      valueToText (std::move (valueToTextToUse)),
      textToValue (std::move (textToValueToUse)),
      tree (std::move (treeToUse)),
      property (propertyToUse),
      serial (nextAttachmentSerial())
{
    // Without a stored range, values are never snapped and getRange returns a default-constructed
    // range.
    if (rangeIsLongerThanOne (rangeToUse))
        range = std::make_unique<juce::NormalisableRange<double>> (std::move (rangeToUse));

    // By default, parsing takes the text's leading double, and display shows four decimal places.
    if (textToValue == nullptr)
        textToValue = [] (const juce::String& text) { return text.getDoubleValue(); };

    if (valueToText == nullptr)
        valueToText = [] (double v) { return juce::String (v, 4); };

    // An unbound attachment never listens, and its sendInitialUpdate, setValue and timedAction do
    // nothing.
    bound = canBind (tree, property);

    if (bound)
    {
        // A write of a state tree on another thread walks the tree's listeners under its lock.
        const ScopedStateTreeLock lock (tree);
        tree.addListener (this);
    }
}

ValueTreeAttachment::~ValueTreeAttachment()
{
    // Under the lock, so that a write on another thread is not still calling this attachment.
    const ScopedStateTreeLock lock (tree);
    tree.removeListener (this);
}

// The tree must be valid and already hold the property; otherwise VDN_PROGRAMMING_ERROR is raised
// and false is returned.
bool ValueTreeAttachment::canBind (const juce::ValueTree& tree, const juce::Identifier& property)
{
    const auto hasProperty = [&]
    {
        // Under the state lock: a host's restore may add properties to the node meanwhile,
        // reallocating its property list.
        const ScopedStateTreeLock lock (tree);
        return tree.isValid() && tree.hasProperty (property);
    }();

    if (hasProperty)
        return true;

    VDN_PROGRAMMING_ERROR();
    return false;
}

double ValueTreeAttachment::snap (double plainValue) const
{
    return range != nullptr ? range->snapToLegalValue (plainValue) : plainValue;
}

// With range 0..10 and interval 1, "3.6" gives 4, while "abc" or a non-finite parse gives nullopt.
std::optional<double> ValueTreeAttachment::valueForText (const juce::String& text) const
{
    if (! textHoldsNumber (text))
        return std::nullopt;

    const double parsed = textToValue (text);

    if (! std::isfinite (parsed))
        return std::nullopt;

    return snap (parsed);
}

void ValueTreeAttachment::sendInitialUpdate()
{
    if (! bound)
        return;

    // Unlike APVTSAttachment, this hands the current property to the control at once, unsnapped.
    const auto current = (float) (double) getStateProperty (tree, property);
    value.store (current);
    callControl (current);
}

void ValueTreeAttachment::setValueAsText (const juce::String& text)
{
    if (const auto parsed = valueForText (text))
        setValue ((float) *parsed);
}

void ValueTreeAttachment::setValue (float newPlainValue)
{
    if (! bound || ! std::isfinite (newPlainValue))
        return;

    // The value is stored unsnapped; snapping happens when timedAction writes it.
    value.store (newPlainValue);
    controlChanged.store (true);

    if (range == nullptr)
        return;

    // At an end of the range the snapped value may equal the stored property, and the tree then
    // reports no change: give the control the snapped value at once.
    const auto stored = (float) (double) getStateProperty (tree, property);

    // Example with range 0..10 and the property at 10: typing 15 snaps to 10, so the tree reports
    // no change, and the control is given 10 here.
    if (::approximatelyEqual (stored, (float) range->start) || ::approximatelyEqual (stored, (float) range->end))
        callControl ((float) range->snapToLegalValue (newPlainValue));
}

juce::NormalisableRange<double> ValueTreeAttachment::getRange()
{
    return range != nullptr ? *range : juce::NormalisableRange<double>();
}

juce::String ValueTreeAttachment::getCurrentValueAsText()
{
    // Between setValue and the write, this is the typed, unsnapped value.
    return valueToText (value.load());
}

juce::String ValueTreeAttachment::getTextForValue (double plainValue)
{
    return valueToText (snap (plainValue));
}

juce::String ValueTreeAttachment::getName()
{
    return property.toString();
}

void ValueTreeAttachment::valueTreePropertyChanged (juce::ValueTree& changedTree, const juce::Identifier& changedProperty)
{
    if (changedProperty != property)
        return;

    // Values arriving from the tree are snapped before the control sees them.
    value.store ((float) snap ((double) changedTree.getProperty (changedProperty)));
    sourceChanged.store (true);
}

void ValueTreeAttachment::timedAction()
{
    // The combo box raises updating while it applies a value; during that time the tick does
    // nothing.
    if (! bound || updating)
        return;

    if (controlChanged.exchange (false))
    {
        // Tree listeners run inside this call and may destroy this attachment.
        const auto stillAlive = alive;
        // When the write changes the property, this attachment's listener raises sourceChanged, so
        // the control gets the snapped value in this same tick.
        setStateProperty (tree, property, snap ((double) value.load()));

        if (! *stillAlive)
            return;
    }

    if (sourceChanged.exchange (false))
        callControl (value.load());
}

//==============================================================================
ValueTreeComboBoxAttachment::ValueTreeComboBoxAttachment (juce::ComboBox& comboBoxToUse, juce::ValueTree tree,
                                                          const juce::Identifier& property,
                                                          juce::NormalisableRange<double> range,
                                                          ValueTreeAttachment::ValueToText valueToText,
                                                          ValueTreeAttachment::TextToValue textToValue)
    : comboBox (comboBoxToUse),
      attachment (std::move (tree), property, range,
                  [this] (float v) { setSelectedValue ((int) v); },
                  std::move (valueToText), std::move (textToValue))
{
    // One item per whole step from start to end, with item ID value + 1 because ComboBox IDs must
    // not be 0; range 0..2 gives IDs 1, 2 and 3. A value of -1 would map to ID 0 and is skipped,
    // as are empty texts.
    if (range.end - range.start > 0.0)
    {
        comboBox.clear (juce::dontSendNotification);

        for (double x = range.start; x <= range.end; x += 1.0)
        {
            const auto text = attachment.getTextForValue (x);
            const auto itemId = (int) (x + 1.0);

            if (text.isNotEmpty() && itemId != 0)
                comboBox.addItem (text, itemId);
        }
    }

    // The first selection is made before the listener is added, so it sends nothing back.
    attachment.sendInitialUpdate();
    comboBox.addListener (this);
}

ValueTreeComboBoxAttachment::~ValueTreeComboBoxAttachment()
{
    comboBox.removeListener (this);
}

void ValueTreeComboBoxAttachment::setSelectedValue (int index)
{
    // While updating is set, comboBoxChanged and timedAction ignore the change reported by the
    // synchronous notification; the flag is restored on return.
    const juce::ScopedValueSetter<bool> applying (attachment.updating, true);

    if (comboBox.getSelectedItemIndex() != index)
        comboBox.setSelectedId (comboBox.getItemId (index), juce::sendNotificationSync);
}

void ValueTreeComboBoxAttachment::comboBoxChanged (juce::ComboBox*)
{
    // The selected item index becomes the plain value, which is written to the tree at the next
    // tick.
    if (! attachment.updating)
        attachment.setValue ((float) comboBox.getSelectedItemIndex());
}
} // namespace vdn
