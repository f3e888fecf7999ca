#pragma once

#include <core/ListenerUtilities.h>
#include <core/ProgrammingErrors.h>

#include <juce_core/juce_core.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>

namespace vdn
{
/** Hands out the one live object of type Object for the whole process. The holder keeps only a
    weak reference: the object lives as long as someone holds the shared pointer it returned, and
    the next request after the last holder let go creates a fresh one. Each Object type has its own
    holder (a function-local static, so its first use is thread-safe). */
template <typename Object>
class SharedInstanceHolder
{
public:
    /** The live object, made with makeObject() (returning a std::shared_ptr<Object>) when there
        is none. A failing makeObject() propagates its exception and stores nothing. */
    template <typename Factory>
    static std::shared_ptr<Object> getOrCreate (Factory&& makeObject)
    {
        auto& holder = get();
        const juce::SpinLock::ScopedLockType lock (holder.lock);

        if (auto existing = holder.instance.lock())
            return existing;

        std::shared_ptr<Object> created = makeObject();
        holder.instance = created;
        return created;
    }

    /** The live object, default-constructed when there is none. */
    static std::shared_ptr<Object> getOrCreate()
    {
        return getOrCreate ([] { return std::shared_ptr<Object> (new Object()); });
    }

    /** The live object, or null; never creates one. */
    static std::shared_ptr<Object> getExisting()
    {
        auto& holder = get();
        const juce::SpinLock::ScopedLockType lock (holder.lock);
        return holder.instance.lock();
    }

private:
    juce::SpinLock lock;
    std::weak_ptr<Object> instance;

    static SharedInstanceHolder& get()
    {
        static SharedInstanceHolder holder;
        return holder;
    }
};

/** The part of an object of type T by which a GlobalInstanceManager<T> lists it. A base class,
    it exists for the object's whole life, so that the object can join and leave the registry from
    the constructors and destructors of its bases, where T itself is not built yet or is gone
    already: the registry keeps pointers to this part and turns them into T only to hand out
    objects that are whole. */
template <typename T>
class GlobalInstanceEntry
{
protected:
    GlobalInstanceEntry() = default;
    ~GlobalInstanceEntry() = default;
};

/** A registry of objects in order of registration, without duplicates, guarded by a spin lock.

    Objects must not join or leave while the registry walks them on the same thread (from inside a
    timed or threaded action of their own kind): the spin lock is not re-entrant. Such a call is
    reported as a programming error and handled without corrupting the walk: a joining object is
    appended (and served from the next walk on), a leaving one is taken out of the walk at once. */
template <typename T, typename LockType = juce::SpinLock>
class GlobalInstanceManager
{
public:
    using Entry = GlobalInstanceEntry<T>;

    GlobalInstanceManager() = default;
    virtual ~GlobalInstanceManager() = default;

    /** Appends the object unless it is already listed. */
    void add (Entry* object)
    {
        if (isWalkingOnThisThread())
        {
            VDN_PROGRAMMING_ERROR();
            appendUnlessListed (object);
            return;
        }

        const typename LockType::ScopedLockType sl (lock);
        appendUnlessListed (object);
    }

    /** Removes the first entry equal to the object; nothing when it is not listed. */
    void remove (Entry* object)
    {
        if (isWalkingOnThisThread())
        {
            VDN_PROGRAMMING_ERROR();
            // Blank the entry rather than erasing it: the walk in progress indexes the list.
            auto found = std::find (instances.begin(), instances.end(), object);
            if (found != instances.end())
            {
                *found = nullptr;
                hasBlankEntries = true;
            }
            return;
        }

        const typename LockType::ScopedLockType sl (lock);
        auto found = std::find (instances.begin(), instances.end(), object);
        if (found != instances.end())
            instances.erase (found);
    }

    /** A copy of the list, in order of registration. */
    std::vector<T*> getInstances() const
    {
        if (isWalkingOnThisThread())
        {
            VDN_PROGRAMMING_ERROR();
            return listedInstances();
        }

        const typename LockType::ScopedLockType sl (lock);
        return listedInstances();
    }

    /** Calls visit (T&) for each listed object in list order while holding the lock; visit returns
        false to end the walk early. Objects appended during the walk are not visited in it. */
    template <typename Visitor>
    void forEach (Visitor&& visit)
    {
        if (isWalkingOnThisThread())
        {
            VDN_PROGRAMMING_ERROR();
            return;
        }

        const typename LockType::ScopedLockType sl (lock);
        walkingThread.store (juce::Thread::getCurrentThreadId());

        const auto count = instances.size();
        for (size_t i = 0; i < count; ++i)
            if (auto* object = instances[i])
                if (! visit (objectOf (*object)))
                    break;

        walkingThread.store (nullptr);

        if (hasBlankEntries)
        {
            instances.erase (std::remove (instances.begin(), instances.end(), nullptr), instances.end());
            hasBlankEntries = false;
        }
    }

protected:
    LockType lock;
    std::vector<Entry*> instances;

    /** The whole object of a listed entry. */
    static T& objectOf (Entry& entry) noexcept { return static_cast<T&> (entry); }

private:
    std::atomic<juce::Thread::ThreadID> walkingThread { nullptr };
    bool hasBlankEntries = false;

    bool isWalkingOnThisThread() const noexcept
    {
        return walkingThread.load() == juce::Thread::getCurrentThreadId();
    }

    void appendUnlessListed (Entry* object)
    {
        if (std::find (instances.begin(), instances.end(), object) == instances.end())
            instances.push_back (object);
    }

    std::vector<T*> listedInstances() const
    {
        std::vector<T*> copy;
        for (auto* object : instances)
            if (object != nullptr)
                copy.push_back (&objectOf (*object));
        return copy;
    }

    JUCE_DECLARE_NON_COPYABLE (GlobalInstanceManager)
};

/** The part of a registered object that keeps its kind's shared manager alive.

    ManagerType is a GlobalInstanceManager of T with a static getShared(). With addInConstructor
    the object joins the registry in this constructor; otherwise the derived class calls join() at
    the very end of its own constructor, so that a manager's background thread never sees a
    half-built object. A registered object leaves the registry when destroyed; releasing the last
    shared pointer destroys the manager. Both go through the object's GlobalInstanceEntry, which
    exists while this part does (T does not yet, or no longer). */
template <typename T, typename ManagerType, bool addInConstructor>
class GloballyManagedInstance : public GlobalInstanceEntry<T>
{
public:
    GloballyManagedInstance() : manager (ManagerType::getShared())
    {
        registered = true;

        if constexpr (addInConstructor)
            manager->add (entry());
    }

    virtual ~GloballyManagedInstance()
    {
        if (registered)
            manager->remove (entry());

        manager.reset();
    }

    std::shared_ptr<ManagerType> manager;

    /** True once the object has taken part in registration; only then does it leave the registry
        when destroyed. */
    bool registered = false;

protected:
    /** Appends this object to its kind's registry (for objects that do not join in the
        constructor). */
    void join()
    {
        ManagerType::getShared()->add (entry());
        registered = true;
    }

    /** Removes this object from the registry at once, so that no service reaches it while the
        derived class's members are destroyed. */
    void leave()
    {
        ManagerType::getShared()->remove (entry());
        registered = false;
    }

private:
    GlobalInstanceEntry<T>* entry() noexcept { return this; }

    JUCE_DECLARE_NON_COPYABLE (GloballyManagedInstance)
};

template <typename Kind, int rateHz>
class GlobalTimedActionInstance;

/** Calls timedAction() of every registered object of one kind, in order of registration, from one
    timer on the message thread at rateHz (an interval of 1000 / rateHz ms, integer division). */
template <typename Kind, int rateHz>
class GlobalTimedActionInstanceManager : public GlobalInstanceManager<GlobalTimedActionInstance<Kind, rateHz>>
{
public:
    static_assert (rateHz > 0 && rateHz <= 1000, "the rate must give an interval of at least 1 ms");
    static constexpr int intervalMs = 1000 / rateHz;

    GlobalTimedActionInstanceManager()
    {
        timer.action = [this] { tick(); };
        timer.start (intervalMs);
    }

    ~GlobalTimedActionInstanceManager() override
    {
        timer.stopTimer();
    }

    static std::shared_ptr<GlobalTimedActionInstanceManager> getShared()
    {
        return SharedInstanceHolder<GlobalTimedActionInstanceManager>::getOrCreate();
    }

    /** One tick: every listed object's timedAction, in list order. */
    void tick()
    {
        // An object that (wrongly) destroys the last holder of this manager inside its action
        // must not destroy the manager under the walk.
        const auto keepAlive = SharedInstanceHolder<GlobalTimedActionInstanceManager>::getExisting();

        this->forEach ([] (GlobalTimedActionInstance<Kind, rateHz>& object)
        {
            object.timedAction();
            return true;
        });
    }

    TimerAction timer;
};

/** An object served by its kind's shared timer: timedAction() is called on the message thread
    at rateHz for as long as the object lives. Kind names the service (one manager per Kind and
    rate). */
template <typename Kind, int rateHz>
class GlobalTimedActionInstance
    : public GloballyManagedInstance<GlobalTimedActionInstance<Kind, rateHz>,
                                     GlobalTimedActionInstanceManager<Kind, rateHz>,
                                     true>
{
public:
    GlobalTimedActionInstance() = default;
    ~GlobalTimedActionInstance() override = default;

    /** The object's work for one tick of the shared timer. */
    virtual void timedAction() = 0;
};

template <typename T, bool startsWithManager>
class GlobalThreadedActionInstance;

/** Calls runThreadedAction() of every registered T, in order of registration, from one background
    thread named "GlobalManagedThread", at most once per intervalSeconds and waking every 10 ms.
    When startsWithManager is true the thread starts as the manager is made; otherwise the objects
    start it with startIfNotRunning(). */
template <typename T, bool startsWithManager>
class GlobalThreadedActionInstanceManager
    : public GlobalInstanceManager<GlobalThreadedActionInstance<T, startsWithManager>>
{
public:
    GlobalThreadedActionInstanceManager()
        : lastRunMs (juce::Time::currentTimeMillis())
    {
        if constexpr (startsWithManager)
            startIfNotRunning();
    }

    ~GlobalThreadedActionInstanceManager() override
    {
        thread.signalThreadShouldExit();
        thread.notify();
        thread.stopThread (1000);
    }

    static std::shared_ptr<GlobalThreadedActionInstanceManager> getShared()
    {
        return SharedInstanceHolder<GlobalThreadedActionInstanceManager>::getOrCreate();
    }

    void startIfNotRunning()
    {
        if (! thread.isThreadRunning())
            thread.startThread();
    }

    bool isThreadRunning() const { return thread.isThreadRunning(); }

    /** Sets the least time between two passes; waits until the thread is between two turns. */
    void setIntervalSeconds (double newIntervalSeconds)
    {
        const juce::ScopedLock sl (runLock);
        intervalSeconds = newIntervalSeconds;
    }

    double getIntervalSeconds() const
    {
        const juce::ScopedLock sl (runLock);
        return intervalSeconds;
    }

private:
    struct ManagedThread : public juce::Thread
    {
        explicit ManagedThread (GlobalThreadedActionInstanceManager& ownerToUse)
            : juce::Thread ("GlobalManagedThread"), owner (ownerToUse)
        {
        }

        void run() override { owner.runLoop(); }

        GlobalThreadedActionInstanceManager& owner;
    };

    void runLoop()
    {
        while (! thread.threadShouldExit())
        {
            const juce::ScopedLock sl (runLock);
            const auto now = juce::Time::currentTimeMillis();

            if ((double) (now - lastRunMs) * 0.001 > intervalSeconds)
            {
                lastRunMs = now;
                bool askedToExit = false;

                this->forEach ([this, &askedToExit] (GlobalThreadedActionInstance<T, startsWithManager>& object)
                {
                    if (thread.threadShouldExit())
                    {
                        askedToExit = true;
                        return false;
                    }

                    static_cast<T&> (object).runThreadedAction();
                    return true;
                });

                if (askedToExit)
                    return;
            }

            thread.wait (waitMs);
        }
    }

    ManagedThread thread { *this };
    const int waitMs = 10;
    juce::CriticalSection runLock;
    juce::int64 lastRunMs;
    double intervalSeconds = 0.0;
};

/** An object whose runThreadedAction() (a member of T) is called from its kind's shared
    "GlobalManagedThread". T derives from this class, calls join() as the last step of its own
    constructor and leave() as the first step of its destructor, so that the thread only ever
    sees a whole object. */
template <typename T, bool startsWithManager = true>
class GlobalThreadedActionInstance
    : public GloballyManagedInstance<GlobalThreadedActionInstance<T, startsWithManager>,
                                     GlobalThreadedActionInstanceManager<T, startsWithManager>,
                                     false>
{
public:
    using Manager = GlobalThreadedActionInstanceManager<T, startsWithManager>;

    GlobalThreadedActionInstance() = default;
    ~GlobalThreadedActionInstance() override = default;
};
} // namespace vdn
