#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace testing_support
{
    /** Polls a condition that another thread will make true; false when it has not become true
        within the timeout. */
    inline bool waitFor (const std::function<bool()>& condition,
                         std::chrono::milliseconds timeout = std::chrono::seconds (10))
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (! condition())
        {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
        return true;
    }
}
