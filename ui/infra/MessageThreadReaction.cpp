/*
 * Keeps everything a posted callback needs in one shared block, so a queued callAsync lambda holds
 * that block after this object is destroyed and then finds alive cleared.
 */
#include "MessageThreadReaction.h"

namespace vdn
{
MessageThreadReaction::MessageThreadReaction (juce::Component& component, std::function<void()> reaction)
    : shared (std::make_shared<Shared>())
{
    JUCE_ASSERT_MESSAGE_MANAGER_IS_LOCKED
    shared->component = &component;
    shared->reaction = std::move (reaction);
}

MessageThreadReaction::~MessageThreadReaction()
{
    JUCE_ASSERT_MESSAGE_MANAGER_IS_LOCKED
    shared->alive = false;
}

void MessageThreadReaction::trigger()
{
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        run (*shared);
        return;
    }

    // One post at a time is enough: the reaction reads the current value when it runs.
    if (shared->pending.exchange (true))
        return;

    juce::MessageManager::callAsync ([state = shared]
    {
        // Cleared before the reaction runs, so a trigger made during it posts again.
        state->pending = false;
        run (*state);
    });
}

void MessageThreadReaction::run (Shared& state)
{
    // The SafePointer becomes null once the component is deleted, so a late post does nothing.
    if (state.alive && state.component != nullptr && state.reaction)
        state.reaction();
}
} // namespace vdn
