/*
 * Tests the listener helpers. ValueTreeCallback reports one property, converted to its type, at
 * construction and on each change in trees of its own type. ValueTreeListener follows descendants
 * and deregisters. TimerAction keeps its running period until restart. ChangeListenerRAII and
 * LabelListenerCallback leave their sources on destruction.
 */
#include <core/ListenerUtilities.h>
#include <core/ProgrammingErrors.h>
#include <gtest/gtest.h>
#include <support/MessageLoop.h>

namespace
{
    // Records each change as "TYPE.PROPERTY", so the tests can check both which tree changed and
    // how often.
    struct RecordingListener : public vdn::ValueTreeListener
    {
        using vdn::ValueTreeListener::ValueTreeListener;

        void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override
        {
            changes.push_back (tree.getType().toString() + "." + property.toString());
        }

        std::vector<juce::String> changes;
    };

    const juce::Identifier watched ("WATCHED");
    const juce::Identifier other ("OTHER");
}

// A missing property reads as void, which converts to 0, false, 0.0f or a void var.
TEST (ValueTreeCallback, CallsOnceAtConstructionWithTheConvertedValue)
{
    juce::ValueTree empty ("NODE");

    int intValue = -1;
    bool boolValue = true;
    float floatValue = -1.0f;
    juce::var varValue ("x");

    vdn::ValueTreeCallback<int> a (empty, watched, [&] (int v) { intValue = v; });
    vdn::ValueTreeCallback<bool> b (empty, watched, [&] (bool v) { boolValue = v; });
    vdn::ValueTreeCallback<float> c (empty, watched, [&] (float v) { floatValue = v; });
    vdn::ValueTreeCallback<juce::var> d (empty, watched, [&] (juce::var v) { varValue = v; });

    EXPECT_EQ (intValue, 0);
    EXPECT_FALSE (boolValue);
    EXPECT_EQ (floatValue, 0.0f);
    EXPECT_TRUE (varValue.isVoid());

    juce::ValueTree holding ("NODE");
    holding.setProperty (watched, 0.1, nullptr);
    vdn::ValueTreeCallback<float> e (holding, watched, [&] (float v) { floatValue = v; });
    EXPECT_EQ (floatValue, 0.1f);

    // Text is converted as well, so "7" arrives as the int 7.
    holding.setProperty (watched, "7", nullptr); // a restored state holds text
    vdn::ValueTreeCallback<int> f (holding, watched, [&] (int v) { intValue = v; });
    EXPECT_EQ (intValue, 7);
}

TEST (ValueTreeCallback, FollowsOnlyItsPropertyOnTreesOfItsType)
{
    juce::ValueTree root ("NODE");
    juce::ValueTree differentType ("CHILD");
    juce::ValueTree sameType ("NODE");
    root.appendChild (differentType, nullptr);
    differentType.appendChild (sameType, nullptr);

    std::vector<int> calls;
    // The caller owns the callback made by makeIntCallback; wrapping it here lets the test destroy
    // it.
    auto callback = std::unique_ptr<vdn::ValueTreeCallback<int>> (
        vdn::ValueTreeCallbackUtility::makeIntCallback (root, watched, [&] (int v) { calls.push_back (v); }));

    root.setProperty (other, 5, nullptr);           // another property
    root.setProperty (watched, 3, nullptr);         // the property
    root.setProperty (watched, 3, nullptr);         // unchanged: no notification
    differentType.setProperty (watched, 9, nullptr); // a child of another type
    sameType.setProperty (watched, 4, nullptr);     // a descendant of the same type counts
    root.removeProperty (watched, nullptr);         // removal reads as void -> 0

    // The first 0 comes from construction, and the last 0 from the removal. Setting 3 a second
    // time and the change on the CHILD tree add nothing.
    EXPECT_EQ (calls, (std::vector<int> { 0, 3, 4, 0 }));

    callback.reset();
    root.setProperty (watched, 8, nullptr);
    EXPECT_EQ (calls.size(), 4u);
}

// A default ValueTree is invalid: the callback still runs once, with false, and never again.
TEST (ValueTreeCallback, OnAnInvalidTreeCallsOnlyAtConstruction)
{
    int calls = 0;
    vdn::ValueTreeCallback<bool> callback (juce::ValueTree(), watched, [&] (bool v) { ++calls; EXPECT_FALSE (v); });
    EXPECT_EQ (calls, 1);
}

TEST (ValueTreeListener, HearsDescendantsAndStopsCleanly)
{
    juce::ValueTree root ("ROOT");
    juce::ValueTree child ("CHILD");
    root.appendChild (child, nullptr);

    auto listener = std::make_unique<RecordingListener> (root);
    child.setProperty (watched, 1, nullptr);
    EXPECT_EQ (listener->changes, std::vector<juce::String> { "CHILD.WATCHED" });

    // Listening to the same data twice delivers every change twice.
    listener->listenTo (root);
    root.setProperty (watched, 2, nullptr);
    // The one set on root is heard twice, so 1 + 2 = 3 changes.
    EXPECT_EQ (listener->changes.size(), 3u);

    listener->stopListeningToAll();
    // stopListeningToAll empties trees as well as deregistering, so a later listenTo starts fresh.
    EXPECT_TRUE (listener->trees.isEmpty());
    root.setProperty (watched, 3, nullptr);
    EXPECT_EQ (listener->changes.size(), 3u);

    listener->listenTo (root);
    root.setProperty (watched, 4, nullptr);
    EXPECT_EQ (listener->changes.size(), 4u);

    // Reassigning the caller's handle does not move the listener, and destruction deregisters.
    root = juce::ValueTree ("ELSEWHERE");
    child.setProperty (other, 1, nullptr);
    // The listener stays on the original data, which still holds child, so the change is heard.
    EXPECT_EQ (listener->changes.size(), 5u);
    listener.reset();
    // The change after destruction must reach no listener.
    child.setProperty (other, 2, nullptr);
}

TEST (TimerAction, StartKeepsARunningPeriodUntilRestart)
{
    vdn::TimerAction timer;
    int ticks = 0;
    timer.action = [&] { ++ticks; };

    EXPECT_FALSE (timer.isTimerRunning());
    timer.start (20);
    EXPECT_TRUE (timer.isTimerRunning());
    EXPECT_EQ (timer.getTimerInterval(), 20);

    timer.start (500);
    // Calling start while the timer runs only records the new interval; the running period stays
    // 20 ms until restart applies it.
    EXPECT_EQ (timer.getTimerInterval(), 20);
    EXPECT_EQ (timer.intervalMs, 500);

    EXPECT_TRUE (testing_support::runMessageLoopUntil ([&] { return ticks > 2; }, 5000));

    timer.restart();
    EXPECT_EQ (timer.getTimerInterval(), 500);
}

TEST (TimerAction, TickWithoutAFunctionIsReportedAndHarmless)
{
    const vdn::ScopedProgrammingErrorCatcher catcher;
    vdn::TimerAction timer;
    timer.start (1);

    // With no action, each tick reports a programming error; reaching two reports shows the timer
    // keeps running after the first.
    EXPECT_TRUE (testing_support::runMessageLoopUntil ([&] { return catcher.getCount() >= 2; }, 5000));
    EXPECT_TRUE (timer.isTimerRunning());
}

TEST (ChangeListenerRAII, LeavesEveryBroadcasterWhenDestroyed)
{
    struct Counter : public vdn::ChangeListenerRAII
    {
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
        int count = 0;
    };

    juce::ChangeBroadcaster a, b;
    {
        Counter counter;
        counter.listenTo (a);
        counter.listenTo (b);
        a.sendSynchronousChangeMessage();
        b.sendSynchronousChangeMessage();
        EXPECT_EQ (counter.count, 2);
    }
    // No dangling listener: this would call into the destroyed counter.
    a.sendSynchronousChangeMessage();
    b.sendSynchronousChangeMessage();

    Counter leaving;
    leaving.listenTo (a);
    leaving.removeFromBroadcasters();
    a.sendSynchronousChangeMessage();
    EXPECT_EQ (leaving.count, 0);
    EXPECT_TRUE (leaving.broadcasters.empty());
}

TEST (LabelListenerCallback, ForwardsAndSkipsDeletedLabels)
{
    auto kept = std::make_unique<juce::Label>();
    auto deleted = std::make_unique<juce::Label>();

    {
        vdn::LabelListenerCallback callback;
        juce::Label* changed = nullptr;
        callback.onTextChanged = [&] (juce::Label* l) { changed = l; };
        callback.listenTo (*kept);
        callback.listenTo (*deleted);

        kept->setText ("x", juce::sendNotificationSync);
        EXPECT_EQ (changed, kept.get());

        // The label is deleted while the callback still listens to it, and the callback's
        // destruction afterwards must cope with that.
        deleted.reset();
    }

    // The callback is gone, so this change must reach nothing.
    kept->setText ("y", juce::sendNotificationSync);
}
