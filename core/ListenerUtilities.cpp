#include "ListenerUtilities.h"
#include "ProgrammingErrors.h"
#include "StateTreeLock.h"

namespace vdn
{
ValueTreeListener::ValueTreeListener (juce::ValueTree tree)
{
    listenTo (tree);
}

ValueTreeListener::~ValueTreeListener()
{
    stopListeningToAll();
}

void ValueTreeListener::listenTo (juce::ValueTree tree)
{
    auto* handle = trees.add (new juce::ValueTree (tree));

    // A write of a state tree on another thread walks the tree's listeners under its lock.
    const ScopedStateTreeLock lock (tree);
    handle->addListener (this);
}

void ValueTreeListener::stopListeningToAll()
{
    for (auto* tree : trees)
    {
        // Under the state tree's lock, so that a write on another thread is neither walking the
        // listeners nor still calling this one.
        const ScopedStateTreeLock lock (*tree);
        tree->removeListener (this);
    }

    clearTreeCopies();
}

void ValueTreeListener::clearTreeCopies()
{
    for (int i = trees.size(); --i >= 0;)
        trees.remove (i);

    trees.clear (true);
}

namespace ValueTreeCallbackUtility
{
    ValueTreeCallback<int>* makeIntCallback (juce::ValueTree tree, const juce::Identifier& property,
                                             const std::function<void (int)>& callback)
    {
        return new ValueTreeCallback<int> (tree, property, callback);
    }

    ValueTreeCallback<bool>* makeBoolCallback (juce::ValueTree tree, const juce::Identifier& property,
                                               const std::function<void (bool)>& callback)
    {
        return new ValueTreeCallback<bool> (tree, property, callback);
    }
}

TimerAction::~TimerAction()
{
    action = nullptr;
    stopTimer();
}

void TimerAction::start (int newIntervalMs)
{
    intervalMs = newIntervalMs;

    if (! isTimerRunning())
        startTimer (intervalMs);
}

void TimerAction::restart()
{
    startTimer (intervalMs);
}

void TimerAction::timerCallback()
{
    // A tick without a function is a caller's mistake; it must not throw on the message thread.
    if (action)
        action();
    else
        VDN_PROGRAMMING_ERROR();
}

ChangeListenerRAII::~ChangeListenerRAII()
{
    removeFromBroadcasters();
}

void ChangeListenerRAII::removeFromBroadcasters()
{
    for (auto* broadcaster : broadcasters)
        broadcaster->removeChangeListener (this);

    broadcasters.clear();
}

void ChangeListenerRAII::listenTo (juce::ChangeBroadcaster& broadcaster)
{
    broadcaster.addChangeListener (this);
    broadcasters.push_back (&broadcaster);
}

LabelListenerCallback::~LabelListenerCallback()
{
    for (auto& label : labels)
        if (label != nullptr)
            label->removeListener (this);
}

void LabelListenerCallback::listenTo (juce::Label& label)
{
    label.addListener (this);
    labels.emplace_back (&label);
}
} // namespace vdn
