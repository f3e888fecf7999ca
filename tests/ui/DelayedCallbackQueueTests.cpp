#include <ui/infra/DelayedCallbackQueue.h>

#include <gtest/gtest.h>
#include <support/MessageLoop.h>

#include <thread>

namespace
{
    bool pumpUntil (const std::function<bool()>& condition)
    {
        return testing_support::runMessageLoopUntil (condition, 5000);
    }
}

TEST (DelayedCallbackQueue, RunsEntriesOnLaterTicksInOrderAndStopsWhenEmpty)
{
    vdn::DelayedCallbackQueue queue;
    std::vector<int> calls;

    EXPECT_FALSE (queue.isTimerRunning());

    queue.callAfterDelay (0.0, [&] { calls.push_back (1); }, 10);
    queue.callAfterDelay (0.0, nullptr, 10); // an empty callback is just dropped when due
    queue.callAfterDelay (0.0, [&] { calls.push_back (2); }, 10);
    EXPECT_TRUE (calls.empty()); // never inside callAfterDelay
    EXPECT_TRUE (queue.isTimerRunning());
    EXPECT_EQ (queue.getTimerInterval(), 10);

    ASSERT_TRUE (pumpUntil ([&] { return calls.size() == 2; }));
    EXPECT_EQ (calls, (std::vector<int> { 1, 2 }));
    EXPECT_EQ (queue.getNumPending(), 0);
    EXPECT_FALSE (queue.isTimerRunning());

    // Idle again: the next entry starts the timer with the smaller of 1000 ms and its cap. A
    // running timer keeps its period when a faster entry arrives.
    const auto scheduledMs = juce::Time::currentTimeMillis();
    juce::int64 ranAfterMs = -1;
    queue.callAfterDelay (0.25, [&] { ranAfterMs = juce::Time::currentTimeMillis() - scheduledMs; }, 62);
    EXPECT_EQ (queue.getTimerInterval(), 62);
    queue.callAfterDelay (0.001, [&] { calls.push_back (3); }, 10);
    EXPECT_EQ (queue.getTimerInterval(), 62);

    ASSERT_TRUE (pumpUntil ([&] { return ranAfterMs >= 0; }));
    EXPECT_GT (ranAfterMs, 250);
    EXPECT_EQ (calls.back(), 3);
    EXPECT_FALSE (queue.isTimerRunning());

    queue.callAfterDelay (0.0, {}, 2000);
    EXPECT_EQ (queue.getTimerInterval(), 1000);
}

TEST (DelayedCallbackQueue, ClearAndDestructionDropEntriesUncalled)
{
    int calls = 0;

    vdn::DelayedCallbackQueue queue;
    queue.clear(); // idle: nothing changes
    EXPECT_FALSE (queue.isTimerRunning());

    queue.callAfterDelay (0.0, [&] { ++calls; }, 10);
    queue.callAfterDelay (0.0, [&] { ++calls; }, 10);
    queue.clear();
    EXPECT_EQ (queue.getNumPending(), 0);
    EXPECT_FALSE (queue.isTimerRunning());

    {
        vdn::DelayedCallbackQueue doomed;
        doomed.callAfterDelay (0.0, [&] { ++calls; }, 10);
    }

    testing_support::runMessageLoopFor (60);
    EXPECT_EQ (calls, 0);
}

TEST (DelayedCallbackQueue, CallbacksMayScheduleClearOrDestroyTheirOwnQueue)
{
    std::vector<juce::String> calls;
    auto queue = std::make_unique<vdn::DelayedCallbackQueue>();

    // Schedules on its own queue: the new entry runs at a later tick, after the other due one.
    queue->callAfterDelay (0.0, [&]
    {
        calls.push_back ("first");
        queue->callAfterDelay (0.0, [&] { calls.push_back ("scheduled"); }, 10);
    }, 10);
    queue->callAfterDelay (0.0, [&] { calls.push_back ("second"); }, 10);

    ASSERT_TRUE (pumpUntil ([&] { return calls.size() == 3; }));
    EXPECT_EQ (calls, (std::vector<juce::String> { "first", "second", "scheduled" }));

    // Clears its own queue: the entry waiting longer is dropped.
    calls.clear();
    queue->callAfterDelay (0.0, [&] { calls.push_back ("clearing"); queue->clear(); }, 10);
    queue->callAfterDelay (0.2, [&] { calls.push_back ("dropped"); }, 10);
    ASSERT_TRUE (pumpUntil ([&] { return ! calls.empty(); }));
    EXPECT_FALSE (queue->isTimerRunning());
    EXPECT_EQ (queue->getNumPending(), 0);
    EXPECT_EQ (calls, (std::vector<juce::String> { "clearing" }));

    // Destroys its owner: the entry due in the same tick is not called.
    calls.clear();
    queue->callAfterDelay (0.0, [&] { calls.push_back ("destroying"); queue.reset(); }, 10);
    queue->callAfterDelay (0.0, [&] { calls.push_back ("after destruction"); }, 10);
    ASSERT_TRUE (pumpUntil ([&] { return queue == nullptr; }));
    testing_support::runMessageLoopFor (50);
    EXPECT_EQ (calls, (std::vector<juce::String> { "destroying" }));
}

TEST (DelayedCallbackQueue, EntriesScheduledFromAnotherThreadRunOnTheMessageThread)
{
    vdn::DelayedCallbackQueue queue;
    std::atomic<int> ranOnMessageThread { 0 };

    std::thread other ([&]
    {
        for (int i = 0; i < 3; ++i)
            queue.callAfterDelay (0.001, [&]
            {
                if (juce::MessageManager::getInstance()->isThisTheMessageThread())
                    ++ranOnMessageThread;
            }, 10);
    });
    other.join();

    EXPECT_TRUE (pumpUntil ([&] { return ranOnMessageThread == 3; }));
}
