/*
 * Routes error reports to the innermost live catcher, which counts them. Catchers form a stack
 * linked through their saved previous pointers. With no catcher, a report is logged as an
 * assertion.
 */
#include "ProgrammingErrors.h"

#include <juce_core/juce_core.h>

namespace vdn
{
namespace
{
    std::atomic<ScopedProgrammingErrorCatcher*> currentCatcher { nullptr };
}

ScopedProgrammingErrorCatcher::ScopedProgrammingErrorCatcher() noexcept
    : previous (currentCatcher.exchange (this))
{
}

ScopedProgrammingErrorCatcher::~ScopedProgrammingErrorCatcher()
{
    currentCatcher.store (previous);
}

void reportProgrammingError (const char* file, int line) noexcept
{
    // When a catcher is alive, only the newest one counts the report, and no assertion is logged.
    if (auto* catcher = currentCatcher.load())
    {
        ++catcher->count;
        return;
    }

   #if JUCE_DEBUG || JUCE_LOG_ASSERTIONS
    juce::logAssertion (file, line);
   #else
    juce::ignoreUnused (file, line);
   #endif
}
} // namespace vdn
