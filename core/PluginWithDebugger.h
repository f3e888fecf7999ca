#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

namespace vdn
{
/** Mix-in for an audio processor that numbers the live plug-in instances of the process.
    Each instance takes the number of instances alive when it was made as its index. */
class PluginWithDebugger
{
public:
    /** The name identifies the plug-in to the developer tools; it is not kept. */
    explicit PluginWithDebugger (const juce::String& pluginName);
    virtual ~PluginWithDebugger();

    /** How many instances were alive when this one was made. */
    juce::int32 instanceIndex = 0;

    /** The number of instances alive in the process right now. */
    static int getNumLiveInstances() noexcept;

private:
    static std::atomic<juce::int32> liveInstances;

    JUCE_DECLARE_NON_COPYABLE (PluginWithDebugger)
};
} // namespace vdn
