/*
 * Checks StateTreeLock and ScopedStateTreeLock. While a root is registered, holding a scoped lock
 * on any node of it blocks setStateProperty and getStateProperty on other threads, and the block
 * ends when the lock goes out of scope. Trees that were never registered, or whose registration
 * has ended, are not guarded. The lock is recursive and lets tree listeners run on the writing
 * thread while it is held.
 */
#include <core/StateTreeLock.h>
#include <gtest/gtest.h>
#include <support/Polling.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

namespace
{
    const juce::Identifier key ("KEY");

    /** A tree of a root and a child, the child holding key. */
    juce::ValueTree makeTree()
    {
        juce::ValueTree root ("ROOT"), child ("CHILD");
        child.setProperty (key, 0, nullptr);
        root.appendChild (child, nullptr);
        return root;
    }
}

TEST (StateTreeLock, GuardsEveryNodeOfItsRootOnlyWhileRegistered)
{
    auto root = makeTree();
    auto child = root.getChild (0);
    auto unregistered = makeTree();

    // Held in an optional so the registration can end partway through the test.
    std::optional<vdn::StateTreeLock> registration;
    registration.emplace (root);

    struct Case { const char* name; juce::ValueTree node; bool guarded; };
    const Case cases[] {
        { "registered root", root, true },
        { "child of the registered root", child, true },
        { "tree of another root", unregistered.getChild (0), false },
    };

    for (const auto& c : cases)
    {
        std::atomic<bool> written { false }, readDone { false };
        std::thread writer, reader;
        bool wrote = false, read = false;

        {
            // Held only for this block; both threads try to write and read while it is held.
            const vdn::ScopedStateTreeLock lock (c.node);
            writer = std::thread ([&] { vdn::setStateProperty (c.node, key, 1); written = true; });
            reader = std::thread ([&] { (void) vdn::getStateProperty (c.node, key); readDone = true; });

            // Each wait gives up after 200 ms. For a guarded node both waits fail, and the threads
            // finish only once the block ends and the lock is released.
            wrote = testing_support::waitFor ([&] { return written.load(); }, std::chrono::milliseconds (200));
            read = testing_support::waitFor ([&] { return readDone.load(); }, std::chrono::milliseconds (200));
        }

        writer.join();
        reader.join();
        // Success of a thread inside the window means the node was not guarded.
        EXPECT_EQ (wrote, ! c.guarded) << c.name;
        EXPECT_EQ (read, ! c.guarded) << c.name;
        // Guarded or not, the write happens eventually.
        EXPECT_EQ ((int) c.node[key], 1) << c.name;
        // Resets the key for the next case; the node is copied because c.node is const.
        juce::ValueTree (c.node).setProperty (key, 0, nullptr);
    }

    // The registration ends with its owner: the tree is then written at once.
    registration.reset();
    {
        // With the registration gone, this lock blocks nothing; joining inside the block would
        // hang if it still blocked the writer.
        const vdn::ScopedStateTreeLock lock (child);
        std::thread writer ([&] { vdn::setStateProperty (child, key, 2); });
        writer.join();
    }
    EXPECT_EQ ((int) child[key], 2);
}

TEST (StateTreeLock, ListenersRunOnTheWritingThreadInsideTheLock)
{
    auto root = makeTree();
    const vdn::StateTreeLock registration (root);

    struct Listener : juce::ValueTree::Listener
    {
        // Runs during the writer's setStateProperty, on the writer's thread and while its lock is
        // held.
        void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override
        {
            thread = std::this_thread::get_id();

            if (property == key)
            {
                // A listener may write the tree again: the lock is recursive.
                vdn::setStateProperty (tree, juce::Identifier ("ECHO"), vdn::getStateProperty (tree, key));

                // Another thread cannot take the lock meanwhile.
                other = std::thread ([this, tree] { (void) vdn::getStateProperty (tree, key); otherRead = true; });
                // Expected to time out because the writer still holds the lock.
                otherThreadReadMeanwhile = testing_support::waitFor ([this] { return otherRead.load(); }, std::chrono::milliseconds (200));
            }
        }

        std::thread::id thread;
        // Starts true so the check fails if the listener never ran.
        bool otherThreadReadMeanwhile = true;
        std::atomic<bool> otherRead { false };
        std::thread other;
    } listener;

    root.addListener (&listener);
    std::thread writer ([&] { vdn::setStateProperty (root.getChild (0), key, 5); });
    const auto writerId = writer.get_id();
    writer.join();
    root.removeListener (&listener);
    // Joined after the writer ends, when the other thread has been able to take the lock and
    // finish its read.
    listener.other.join();

    EXPECT_EQ (listener.thread, writerId);
    EXPECT_FALSE (listener.otherThreadReadMeanwhile);
    // The listener's nested write under the recursive lock reached the child.
    EXPECT_EQ ((int) root.getChild (0)["ECHO"], 5);
}
