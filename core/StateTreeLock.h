#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <memory>

namespace vdn
{
/** The lock that guards one state tree (a root and all its descendants) against the threads that
    use it at once: the message thread editing it, and the host saving or restoring the state on
    threads of its own. Setting a property frees the value it replaces, so a copy or a read made at
    the same moment on another thread could read freed memory; every write of such a tree goes
    through setStateProperty (or holds a ScopedStateTreeLock), and so does every read that can meet
    a write from another thread.

    The owner of a tree creates one StateTreeLock for its root, which registers the lock for that
    root until the StateTreeLock is destroyed. The lock is recursive: tree listeners run inside the
    write that holds it and may write or read the tree again. Since listeners run under the lock,
    a listener must never wait for another thread that may itself be waiting for the lock (the
    message thread included). The audio thread and the OpenGL render thread never take it. */
class StateTreeLock
{
public:
    /** Registers a new lock for the tree's root. A root has one lock at a time. */
    explicit StateTreeLock (juce::ValueTree root);
    ~StateTreeLock();

    /** The registered lock, for code that holds it over a longer operation (a whole save or
        restore). */
    const juce::CriticalSection& getLock() const noexcept { return *lock; }

private:
    juce::ValueTree root;
    std::shared_ptr<juce::CriticalSection> lock;

    JUCE_DECLARE_NON_COPYABLE (StateTreeLock)
};

/** Holds the lock registered for the root of the given tree node for its lifetime; a node of a
    tree without one holds nothing. The lock lives on while held, even if its StateTreeLock goes. */
class ScopedStateTreeLock
{
public:
    explicit ScopedStateTreeLock (const juce::ValueTree& node);
    ~ScopedStateTreeLock();

private:
    std::shared_ptr<juce::CriticalSection> lock;

    JUCE_DECLARE_NON_COPYABLE (ScopedStateTreeLock)
};

/** Sets a property of a state-tree node (without undo) while holding its tree's lock. Listeners
    are called synchronously on the calling thread, as with juce::ValueTree::setProperty, inside
    the lock. */
void setStateProperty (juce::ValueTree node, const juce::Identifier& name, const juce::var& newValue);

/** A copy of a property of a state-tree node (defaultValue when it has none), taken while holding
    its tree's lock, so that a write on another thread cannot free it while it is read. */
juce::var getStateProperty (const juce::ValueTree& node, const juce::Identifier& name, const juce::var& defaultValue = {});
} // namespace vdn
