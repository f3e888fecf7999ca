#pragma once

#include "StateTreeLock.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace vdn
{
/** A ValueTree listener that owns copies of the trees it listens to and deregisters itself from
    all of them when destroyed. Because it listens through its own handles, reassigning the
    caller's ValueTree afterwards does not move the listener. */
struct ValueTreeListener : public juce::ValueTree::Listener
{
    ValueTreeListener() = default;
    explicit ValueTreeListener (juce::ValueTree tree);
    ~ValueTreeListener() override;

    /** Starts listening to tree's data through a new handle. Listening to the same data twice
        delivers every change twice. */
    void listenTo (juce::ValueTree tree);

    /** Deregisters from every tree and forgets them; listenTo may be called again afterwards. */
    void stopListeningToAll();

    juce::OwnedArray<juce::ValueTree> trees;

private:
    void clearTreeCopies();

    JUCE_DECLARE_NON_COPYABLE (ValueTreeListener)
};

namespace ValueTreeCallbackUtility
{
    /** Lets an owner keep callbacks of different value types in one OwnedArray. */
    struct ValueTreeCallbackBase
    {
        virtual ~ValueTreeCallbackBase() = default;
    };

    template <typename T>
    T convertValue (const juce::var& value);

    template <> inline int convertValue<int> (const juce::var& value) { return (int) value; }
    template <> inline bool convertValue<bool> (const juce::var& value) { return (bool) value; }
    template <> inline float convertValue<float> (const juce::var& value) { return (float) (double) value; }
    template <> inline juce::var convertValue<juce::var> (const juce::var& value) { return value; }
}

/** Watches one property of one tree and calls a function with its value (converted to T with
    juce::var's conversions): once on the constructing thread before the constructor returns (the
    value read under the tree's state lock, see StateTreeLock), and then synchronously on whichever
    thread changes the property. A change in a descendant tree of the same type as the listened
    tree counts too. */
template <typename T>
class ValueTreeCallback : public ValueTreeCallbackUtility::ValueTreeCallbackBase,
                          public ValueTreeListener
{
public:
    ValueTreeCallback (juce::ValueTree tree, const juce::Identifier& propertyToWatch,
                       const std::function<void (T)>& callbackToUse)
        : ValueTreeListener (tree), property (propertyToWatch), callback (callbackToUse)
    {
        callback (ValueTreeCallbackUtility::convertValue<T> (getStateProperty (tree, property)));
    }

    ~ValueTreeCallback() override
    {
        // Deregister first so that no notification can arrive while the members are destroyed.
        stopListeningToAll();
    }

    void valueTreePropertyChanged (juce::ValueTree& changedTree, const juce::Identifier& changedProperty) override
    {
        const auto listenedType = trees.isEmpty() ? juce::Identifier() : trees.getFirst()->getType();

        if (changedTree.getType() != listenedType || changedProperty != property)
            return;

        callback (ValueTreeCallbackUtility::convertValue<T> (changedTree.getProperty (property)));
    }

    juce::Identifier property;
    std::function<void (T)> callback;
};

namespace ValueTreeCallbackUtility
{
    /** A new int callback, owned by the caller. */
    ValueTreeCallback<int>* makeIntCallback (juce::ValueTree tree, const juce::Identifier& property,
                                             const std::function<void (int)>& callback);
    /** A new bool callback, owned by the caller. */
    ValueTreeCallback<bool>* makeBoolCallback (juce::ValueTree tree, const juce::Identifier& property,
                                               const std::function<void (bool)>& callback);
}

/** A timer that calls a stored function on every tick, on the message thread. Ticking with an
    empty function does nothing and reports a programming error. */
class TimerAction : public juce::Timer
{
public:
    TimerAction() = default;
    ~TimerAction() override;

    /** Stores the interval and starts the timer if it is not running; a running timer keeps its
        current period until restart(). */
    void start (int newIntervalMs);

    /** (Re)starts the timer with intervalMs, restarting a running timer's countdown. */
    void restart();

    void timerCallback() override;

    std::function<void()> action;
    int intervalMs = 1000;
};

/** A change listener that remembers every broadcaster it joined and leaves them when destroyed.
    The broadcasters must outlive it. */
struct ChangeListenerRAII : public juce::ChangeListener
{
    ChangeListenerRAII() = default;
    ~ChangeListenerRAII() override;

    void listenTo (juce::ChangeBroadcaster& broadcaster);

    /** Leaves every broadcaster joined so far; the destructor does this too. */
    void removeFromBroadcasters();

    std::vector<juce::ChangeBroadcaster*> broadcasters;
};

/** A label listener that forwards its notifications to stored functions and deregisters from
    the labels that still exist when destroyed. */
class LabelListenerCallback : public juce::Label::Listener
{
public:
    LabelListenerCallback() = default;
    ~LabelListenerCallback() override;

    /** Registers with a label and remembers it. */
    void listenTo (juce::Label& label);

    void labelTextChanged (juce::Label* label) override { onTextChanged (label); }
    void editorShown (juce::Label* label, juce::TextEditor& editor) override { onEditorShown (label, editor); }
    void editorHidden (juce::Label* label, juce::TextEditor& editor) override { onEditorHidden (label, editor); }

    std::function<void (juce::Label*)> onTextChanged = [] (juce::Label*) {};
    std::function<void (juce::Label*, juce::TextEditor&)> onEditorShown = [] (juce::Label*, juce::TextEditor&) {};
    std::function<void (juce::Label*, juce::TextEditor&)> onEditorHidden = [] (juce::Label*, juce::TextEditor&) {};
    std::vector<juce::Component::SafePointer<juce::Label>> labels;
};
} // namespace vdn
