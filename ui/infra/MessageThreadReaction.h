#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <memory>

namespace vdn
{
/** A component's reaction to a state-tree or parameter change, always run on the message thread.

    Tree and parameter listeners fire on whatever thread made the change (the host's thread during
    a state restore, the audio-prepare thread, ...), where components must not be touched. The
    owner (usually the component itself, holding this as a member) calls trigger() from its
    listener callback: on the message thread the reaction runs at once; on any other thread it is
    posted to the message thread with a safe pointer to the component and runs there unless the
    component or this object has gone in the meantime. Posts that pile up before the message thread
    gets to them run the reaction once, so the reaction must read the current value itself rather
    than take the value of the change that triggered it. */
class MessageThreadReaction
{
public:
    /** Create and destroy on the message thread, or on a thread that holds the message manager's
        lock while the message thread waits (a plug-in format adapter may build the editor so). */
    MessageThreadReaction (juce::Component& component, std::function<void()> reaction);
    ~MessageThreadReaction();

    /** Runs the reaction now on the message thread, or posts it from any other thread. */
    void trigger();

private:
    struct Shared
    {
        juce::Component::SafePointer<juce::Component> component;
        std::function<void()> reaction;
        std::atomic<bool> pending { false };
        bool alive = true; // message thread, or under the message manager's lock
    };

    static void run (Shared& shared);

    std::shared_ptr<Shared> shared;

    JUCE_DECLARE_NON_COPYABLE (MessageThreadReaction)
};
} // namespace vdn
