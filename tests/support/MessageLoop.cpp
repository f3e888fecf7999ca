#include "MessageLoop.h"

namespace juce
{
    // JUCE's platform message pump (the one its own dispatch loops use). Its modal loop helpers
    // are compiled out because plug-ins must not run modal loops.
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace testing_support
{
    bool runMessageLoopUntil (const std::function<bool()>& condition, int timeoutMilliseconds)
    {
        jassert (juce::MessageManager::getInstance()->isThisTheMessageThread());
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMilliseconds;

        while (! condition())
        {
            if (juce::Time::getMillisecondCounter() >= end)
                return false;

            if (! juce::dispatchNextMessageOnSystemQueue (true))
                juce::Thread::sleep (1);
        }

        return true;
    }

    void runMessageLoopFor (int milliseconds)
    {
        runMessageLoopUntil ([] { return false; }, milliseconds);
    }
}
