#include "DelayedCallbackQueue.h"

namespace vdn
{
DelayedCallbackQueue::DelayedCallbackQueue()
{
    due.reserve (20);
    timer.action = [this] { timerTick(); };
}

DelayedCallbackQueue::~DelayedCallbackQueue()
{
    *alive = false;
    timer.stopTimer();
}

void DelayedCallbackQueue::callAfterDelay (double delaySeconds, std::function<void()> callback, int maxWakeMs)
{
    const juce::ScopedLock sl (lock);

    nextWakeMs = juce::jmin (nextWakeMs, maxWakeMs);

    auto entry = std::make_unique<Entry>();
    entry->createdMs = juce::Time::currentTimeMillis();
    entry->delaySeconds = delaySeconds;
    entry->callback = std::move (callback);
    entry->maxWakeMs = maxWakeMs;
    entries.push_back (std::move (entry));

    // A running timer keeps its period; the new interval applies from the next start.
    timer.start (nextWakeMs);
}

void DelayedCallbackQueue::clear()
{
    const juce::ScopedLock sl (lock);
    clearLocked();
}

void DelayedCallbackQueue::clearLocked()
{
    timer.stopTimer();

    while (! entries.empty())
        entries.pop_back();

    entries.shrink_to_fit();
    nextWakeMs = 1000;
}

int DelayedCallbackQueue::getNumPending() const
{
    const juce::ScopedLock sl (lock);
    return (int) entries.size();
}

void DelayedCallbackQueue::timerTick()
{
    {
        // Take the due entries out of the list under the lock, in scheduling order.
        const juce::ScopedLock sl (lock);

        for (auto it = entries.begin(); it != entries.end();)
        {
            const auto now = juce::Time::currentTimeMillis();

            if ((double) (now - (*it)->createdMs) * 0.001 > (*it)->delaySeconds)
            {
                (*it)->createdMs = now;
                due.push_back (std::move (*it));
                it = entries.erase (it);
            }
            else
            {
                ++it;
            }
        }
    }

    // Run them without the lock, so that they may schedule, clear or destroy the queue.
    auto stillAlive = alive;
    auto running = std::move (due);

    for (auto& entry : running)
    {
        if (entry->callback)
            entry->callback();

        if (! *stillAlive)
            return;

        entry.reset();
    }

    running.clear();

    const juce::ScopedLock sl (lock);

    if (due.capacity() < running.capacity())
        due = std::move (running); // keep the scratch storage for the next tick

    if (entries.empty())
        clearLocked();
}
} // namespace vdn
