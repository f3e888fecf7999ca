#pragma once

#include <atomic>

namespace vdn
{
/** Reports a programming error that the calling code has recovered from (it carries on safely).
    Builds with assertions raise a JUCE assertion, unless a ScopedProgrammingErrorCatcher is alive:
    then the report is only counted, so that a test can show the code survives the error. */
void reportProgrammingError (const char* file, int line) noexcept;

/** While alive, counts programming-error reports instead of raising assertions. Catchers nest;
    create and destroy them on one thread while nothing else reports. */
class ScopedProgrammingErrorCatcher
{
public:
    ScopedProgrammingErrorCatcher() noexcept;
    ~ScopedProgrammingErrorCatcher();

    int getCount() const noexcept { return count.load(); }

private:
    friend void reportProgrammingError (const char*, int) noexcept;

    std::atomic<int> count { 0 };
    ScopedProgrammingErrorCatcher* previous = nullptr;

    ScopedProgrammingErrorCatcher (const ScopedProgrammingErrorCatcher&) = delete;
    ScopedProgrammingErrorCatcher& operator= (const ScopedProgrammingErrorCatcher&) = delete;
};
} // namespace vdn

#define VDN_PROGRAMMING_ERROR() ::vdn::reportProgrammingError (__FILE__, __LINE__)
