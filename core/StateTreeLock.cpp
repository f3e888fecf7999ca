/*
 * Keeps a process-wide list pairing each registered state-tree root with a shared recursive lock.
 * A StateTreeLock adds its entry on construction and removes it on destruction;
 * ScopedStateTreeLock looks up the entry for a node's root and holds a shared_ptr copy of the
 * lock, so the lock outlives the entry while held. The registry's mutex guards only the list and
 * is released before any state lock is entered.
 */
#include "StateTreeLock.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace vdn
{
namespace
{
    /** The registered roots and their locks. Its own mutex is held only to look an entry up or to
        change the list, never while a state lock is taken. */
    struct Registry
    {
        struct Entry
        {
            juce::ValueTree root;
            // Shared, so a ScopedStateTreeLock's copy keeps the section alive after its
            // StateTreeLock has gone.
            std::shared_ptr<juce::CriticalSection> lock;
        };

        std::mutex mutex;
        std::vector<Entry> entries;

        static Registry& get()
        {
            static Registry registry;
            return registry;
        }

        // Returns null for an invalid node or a root with no entry; callers then lock nothing.
        std::shared_ptr<juce::CriticalSection> find (const juce::ValueTree& node)
        {
            if (! node.isValid())
                return {};

            // The root is found before the registry mutex is taken, so that mutex covers only the
            // list scan.
            const auto root = node.getRoot();
            const std::lock_guard<std::mutex> guard (mutex);

            for (const auto& entry : entries)
                if (entry.root == root)
                    return entry.lock;

            return {};
        }
    };
}

StateTreeLock::StateTreeLock (juce::ValueTree rootToUse)
    : root (std::move (rootToUse)),
      lock (std::make_shared<juce::CriticalSection>())
{
    auto& registry = Registry::get();
    const std::lock_guard<std::mutex> guard (registry.mutex);

    // Only debug builds check that a root has no lock yet; a release build would add a second
    // entry, and find returns the first match.
    jassert (std::none_of (registry.entries.begin(), registry.entries.end(),
                           [this] (const auto& entry) { return entry.root == root; }));
    registry.entries.push_back ({ root, lock });
}

StateTreeLock::~StateTreeLock()
{
    auto& registry = Registry::get();
    const std::lock_guard<std::mutex> guard (registry.mutex);

    // Entries are removed by their lock rather than by root, so only this object's entry goes,
    // even when another entry shares the root.
    registry.entries.erase (std::remove_if (registry.entries.begin(), registry.entries.end(),
                                            [this] (const auto& entry) { return entry.lock == lock; }),
                            registry.entries.end());
}

ScopedStateTreeLock::ScopedStateTreeLock (const juce::ValueTree& node)
    : lock (Registry::get().find (node))
{
    if (lock != nullptr)
        lock->enter();
}

ScopedStateTreeLock::~ScopedStateTreeLock()
{
    if (lock != nullptr)
        lock->exit();
}

void setStateProperty (juce::ValueTree node, const juce::Identifier& name, const juce::var& newValue)
{
    const ScopedStateTreeLock lock (node);
    node.setProperty (name, newValue, nullptr);
}

juce::var getStateProperty (const juce::ValueTree& node, const juce::Identifier& name, const juce::var& defaultValue)
{
    const ScopedStateTreeLock lock (node);
    return node.getProperty (name, defaultValue);
}
} // namespace vdn
