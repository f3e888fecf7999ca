#pragma once

#include <juce_events/juce_events.h>

namespace testing_support
{
    /** Runs the JUCE message loop on the calling (message) thread for the given time, so that
        timers and asynchronous messages are delivered inside a test. */
    void runMessageLoopFor (int milliseconds);

    /** Runs the message loop until the condition holds or the time is up; returns the condition. */
    bool runMessageLoopUntil (const std::function<bool()>& condition, int timeoutMilliseconds);
}
