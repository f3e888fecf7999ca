#pragma once

#include <core/ListenerUtilities.h>

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <vector>

namespace vdn
{
/** Runs one-shot callbacks on the message thread a given time after they were scheduled.

    Each entry falls due at the first timer tick at which more than its delay has passed, so even a
    zero delay never runs inside callAfterDelay. The timer runs only while entries wait; an idle
    queue that receives an entry starts it with the smaller of 1000 ms and the entry's maxWakeMs,
    and a running timer keeps its period. Callbacks run outside the queue's lock, in scheduling
    order: a callback may schedule on this queue (the new entry is examined at the next tick),
    cancel with clear() or even destroy the queue's owner. Destroying the queue drops whatever is
    pending without calling it. */
class DelayedCallbackQueue
{
public:
    DelayedCallbackQueue();
    ~DelayedCallbackQueue();

    /** Schedules one call of callback (which may be empty) on the message thread after more than
        delaySeconds. Any thread. */
    void callAfterDelay (double delaySeconds, std::function<void()> callback, int maxWakeMs);

    /** Cancels every pending entry without calling it and stops the timer. Any thread. */
    void clear();

    /** The number of entries waiting. */
    int getNumPending() const;

    /** Whether the queue's timer runs, and its current period. */
    bool isTimerRunning() const { return timer.isTimerRunning(); }
    int getTimerInterval() const { return timer.getTimerInterval(); }

private:
    struct Entry
    {
        juce::int64 createdMs = 0;
        double delaySeconds = 0.0;
        std::function<void()> callback;
        int maxWakeMs = 1000;
    };

    void timerTick();
    void clearLocked();

    std::vector<std::unique_ptr<Entry>> entries;
    TimerAction timer;
    int nextWakeMs = 1000;
    juce::CriticalSection lock;
    std::vector<std::unique_ptr<Entry>> due;
    /** Cleared when the queue is destroyed, so that a tick whose callback destroyed the queue
        touches nothing of it afterwards. */
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);

    JUCE_DECLARE_NON_COPYABLE (DelayedCallbackQueue)
};
} // namespace vdn
