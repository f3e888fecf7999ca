#include "PluginWithDebugger.h"

namespace vdn
{
std::atomic<juce::int32> PluginWithDebugger::liveInstances { 0 };

PluginWithDebugger::PluginWithDebugger (const juce::String&)
    // One fetch-and-add, so two instances made at the same time on different threads never
    // take the same number from a read that the other's increment has not yet seen.
    : instanceIndex (liveInstances.fetch_add (1))
{
}

PluginWithDebugger::~PluginWithDebugger()
{
    liveInstances.fetch_sub (1);
}

int PluginWithDebugger::getNumLiveInstances() noexcept
{
    return (int) liveInstances.load();
}
} // namespace vdn
