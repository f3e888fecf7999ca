/*
 * Exercises shared per-type managers: timed-action managers keyed by a kind tag and a rate, each
 * owning a timer and a list of joined objects; a holder that hands out one shared instance per
 * type; and threaded-action managers that call each joined object from a background thread. An
 * object takes a shared pointer to its manager on construction, so the manager lives exactly as
 * long as some object holds it, and the holder's getExisting then reports nothing. The tests check
 * service in join order, removal and creation during a tick, objects whose managed base is not
 * their first base, and failed creation.
 */
#include <ui/infra/SharedInstanceManagers.h>

#include <gtest/gtest.h>
#include <support/MessageLoop.h>
#include <support/Polling.h>

#include <mutex>

namespace
{
    // Each test kind has its own manager, so the tests cannot see each other's objects.
    struct PainterKind {};
    struct BindingKind {};
    struct ReentrantKind {};
    struct LaterBaseKind {};

    // Appends its id to a shared log each time its manager serves it, so a test reads the order of
    // service straight from the log; the log is held by reference and must outlive the recorder.
    template <typename Kind, int rate>
    struct Recorder : public vdn::GlobalTimedActionInstance<Kind, rate>
    {
        Recorder (std::vector<int>& logToUse, int idToUse) : log (logToUse), id (idToUse) {}
        void timedAction() override { log.push_back (id); }

        std::vector<int>& log;
        int id;
    };

    using Painter = Recorder<PainterKind, 30>;
    using PainterManager = vdn::GlobalTimedActionInstanceManager<PainterKind, 30>;

    // Looks up the manager without creating one, returning nullptr when no object currently keeps
    // a manager of that type alive.
    template <typename Manager>
    std::shared_ptr<Manager> liveManager()
    {
        return vdn::SharedInstanceHolder<Manager>::getExisting();
    }
}

TEST (TimedManagers, IntervalsAreWholeMillisecondsOfTheRate)
{
    EXPECT_EQ ((vdn::GlobalTimedActionInstanceManager<PainterKind, 30>::intervalMs), 33);
    EXPECT_EQ ((vdn::GlobalTimedActionInstanceManager<PainterKind, 60>::intervalMs), 16);
    EXPECT_EQ ((vdn::GlobalTimedActionInstanceManager<PainterKind, 24>::intervalMs), 41);
    EXPECT_EQ ((vdn::GlobalTimedActionInstanceManager<PainterKind, 45>::intervalMs), 22);
    EXPECT_EQ ((vdn::GlobalTimedActionInstanceManager<PainterKind, 8>::intervalMs), 125);
}

TEST (TimedManagers, ObjectsShareOneManagerThatServesThemInJoinOrderAndDiesWithTheLast)
{
    std::vector<int> log;
    // Relies on no earlier test having left a Painter alive, since that would keep its manager in
    // the holder.
    EXPECT_EQ (liveManager<PainterManager>(), nullptr);

    auto first = std::make_unique<Painter> (log, 1);
    auto second = std::make_unique<Painter> (log, 2);
    auto third = std::make_unique<Painter> (log, 3);

    ASSERT_EQ (first->manager, second->manager);
    EXPECT_EQ (first->manager->timer.getTimerInterval(), 33);
    EXPECT_TRUE (first->manager->timer.isTimerRunning());

    // Removing the middle object before a tick shows it is dropped from the list, so the tick
    // serves 1 then 3.
    second.reset();
    first->manager->tick();
    EXPECT_EQ (log, (std::vector<int> { 1, 3 }));

    // The shared timer ticks by itself on the message thread.
    log.clear();
    // Pumps the message loop for up to 5000 ms; four entries need at least two timer firings, and
    // each firing serves 1 then 3 in join order.
    EXPECT_TRUE (testing_support::runMessageLoopUntil ([&] { return log.size() >= 4; }, 5000));
    EXPECT_EQ (log[0], 1);
    EXPECT_EQ (log[1], 3);

    // A weak pointer watches the manager without owning it, so its expiry shows exactly when the
    // last object lets go.
    std::weak_ptr<PainterManager> oldManager = first->manager;
    first.reset();
    // first is gone but third still shares ownership, so the manager survives.
    EXPECT_FALSE (oldManager.expired());
    third.reset();
    EXPECT_TRUE (oldManager.expired());
    EXPECT_EQ (liveManager<PainterManager>(), nullptr);

    // A later object gets a fresh manager with only itself listed and a running timer.
    Painter later (log, 4);
    EXPECT_TRUE (later.manager->timer.isTimerRunning());
    EXPECT_EQ (later.manager->getInstances().size(), 1u);
}

// Kind and rate together pick the manager: the two BindingKind recorders differ only in rate yet
// get separate managers, at 1000 / 60 = 16 ms and 1000 / 24 = 41 ms.
TEST (TimedManagers, EachKindAndRateHasItsOwnManager)
{
    std::vector<int> log;
    Painter painter (log, 1);
    Recorder<BindingKind, 60> binding (log, 2);
    Recorder<BindingKind, 24> treeBinding (log, 3);

    EXPECT_EQ (painter.manager->getInstances().size(), 1u);
    EXPECT_EQ (binding.manager->getInstances().size(), 1u);
    EXPECT_EQ (binding.manager->timer.getTimerInterval(), 16);
    EXPECT_EQ (treeBinding.manager->timer.getTimerInterval(), 41);
}

TEST (TimedManagers, ObjectsMadeOrDestroyedInsideATickLeaveTheListIntact)
{
    // Counts its calls and can run a hook from inside its own timed action, which lets a test
    // change the manager's list in the middle of a walk over it.
    struct Reentrant : public vdn::GlobalTimedActionInstance<ReentrantKind, 30>
    {
        void timedAction() override
        {
            ++calls;
            if (onTick)
                onTick();
        }

        std::function<void()> onTick;
        int calls = 0;
    };

    auto first = std::make_unique<Reentrant>();
    auto victim = std::make_unique<Reentrant>();
    auto last = std::make_unique<Reentrant>();
    std::unique_ptr<Reentrant> created;

    // During first's turn the hook destroys the next listed object and creates a new one, then
    // clears itself so it runs on this tick only.
    first->onTick = [&]
    {
        victim.reset();
        created = std::make_unique<Reentrant>();
        first->onTick = nullptr;
    };

    // Counts programming-error reports while it lives; two are expected across this tick, in which
    // one object leaves and one joins.
    const vdn::ScopedProgrammingErrorCatcher catcher;
    first->manager->tick();

    EXPECT_EQ (catcher.getCount(), 2);
    EXPECT_EQ (last->calls, 1);   // the walk went on past the removed entry
    EXPECT_EQ (created->calls, 0); // a newcomer is served from the next tick on

    // The removed entry is gone and the newcomer sits after the existing entries, keeping join
    // order.
    const auto listed = first->manager->getInstances();
    ASSERT_EQ (listed.size(), 3u);
    EXPECT_EQ (listed[0], first.get());
    EXPECT_EQ (listed[1], last.get());
    EXPECT_EQ (listed[2], created.get());

    first->manager->tick();
    EXPECT_EQ (created->calls, 1);
}

TEST (TimedManagers, AnObjectWhoseManagedPartIsNotItsFirstBaseIsListedAndServedAsItself)
{
    // As in the editor and the tree attachments, the managed part sits behind another base, at
    // another address than the whole object; it joins and leaves while the object is not whole.
    struct Leading
    {
        virtual ~Leading() = default;
        double payload[3] {};
    };

    // Leading comes first and has a vtable and a payload, so the managed base lies at an offset
    // inside Mixed; recording this lets the test check that each object is called as itself and
    // not as a neighbour.
    struct Mixed : public Leading, public vdn::GlobalTimedActionInstance<LaterBaseKind, 30>
    {
        void timedAction() override { served.push_back (this); }
        std::vector<const Mixed*> served;
    };

    auto first = std::make_unique<Mixed>();
    auto second = std::make_unique<Mixed>();
    // Held weakly so the test itself does not keep the manager alive past the last object.
    std::weak_ptr<vdn::GlobalTimedActionInstanceManager<LaterBaseKind, 30>> manager = first->manager;

    const auto listed = first->manager->getInstances();
    ASSERT_EQ (listed.size(), 2u);
    EXPECT_EQ (listed[0], first.get());
    EXPECT_EQ (listed[1], second.get());

    first->manager->tick();
    EXPECT_EQ (first->served, (std::vector<const Mixed*> { first.get() }));
    EXPECT_EQ (second->served, (std::vector<const Mixed*> { second.get() }));

    first.reset();
    ASSERT_EQ (second->manager->getInstances().size(), 1u);
    EXPECT_EQ (second->manager->getInstances()[0], second.get());

    second.reset();
    EXPECT_TRUE (manager.expired());
}

// A factory that throws must leave the holder empty, so getExisting still returns nullptr; the
// default overload then creates a Service, and a second call returns that same stored instance.
TEST (SharedInstanceHolder, AFailedCreationStoresNothing)
{
    struct Service { int value = 7; };

    EXPECT_THROW (vdn::SharedInstanceHolder<Service>::getOrCreate ([]() -> std::shared_ptr<Service> { throw std::bad_alloc(); }),
                  std::bad_alloc);
    EXPECT_EQ (vdn::SharedInstanceHolder<Service>::getExisting(), nullptr);

    auto made = vdn::SharedInstanceHolder<Service>::getOrCreate();
    EXPECT_EQ (vdn::SharedInstanceHolder<Service>::getOrCreate(), made);
}

namespace
{
    // Sets an interval, when one is given, before joining; since objects of one type share a
    // manager, the interval applies to all of them. The log is static and guarded by a mutex
    // because the manager's thread writes it while the test reads it.
    struct Served : public vdn::GlobalThreadedActionInstance<Served>
    {
        Served (int idToUse, double intervalSeconds = -1.0) : id (idToUse)
        {
            // A negative interval leaves the manager's current interval as it is.
            if (intervalSeconds >= 0.0)
                manager->setIntervalSeconds (intervalSeconds);

            join();
        }

        // Leaves in the destructor body, which runs before id and the other members are destroyed.
        ~Served() override { leave(); }

        void runThreadedAction()
        {
            const std::lock_guard<std::mutex> lock (mutex);
            // Zero means not yet served, which is why the test resets it before creating objects.
            if (firstServedMs == 0)
                firstServedMs = juce::Time::currentTimeMillis();
            order.push_back (id);
            // Left empty when the caller is not a juce::Thread.
            threadName = juce::Thread::getCurrentThread() != nullptr ? juce::Thread::getCurrentThread()->getThreadName() : juce::String();
        }

        std::vector<int> servedOrder()
        {
            const std::lock_guard<std::mutex> lock (mutex);
            return order;
        }

        static inline std::mutex mutex;
        static inline std::vector<int> order;
        static inline juce::int64 firstServedMs = 0;
        static inline juce::String threadName;
        int id;
    };

    // Its manager is created with false as the second argument; the later test shows that such a
    // manager does not start its thread on join.
    struct LazyServed : public vdn::GlobalThreadedActionInstance<LazyServed, false>
    {
        LazyServed() { join(); }
        ~LazyServed() override { leave(); }
        void runThreadedAction() { ++runs; }
        std::atomic<int> runs { 0 };
    };
}

TEST (ThreadedManagers, ServeObjectsInJoinOrderOnTheirOwnThreadAndStopWithTheLast)
{
    // The statics persist between tests and objects, so they are reset first.
    Served::order.clear();
    Served::firstServedMs = 0;

    std::weak_ptr<Served::Manager> oldManager;
    {
        const auto createdMs = juce::Time::currentTimeMillis();
        // first sets 0.05 s on the fresh manager, and second joins the same manager with that
        // interval.
        Served first (1, 0.05);
        Served second (2);
        oldManager = first.manager;

        ASSERT_TRUE (first.manager->isThreadRunning());
        EXPECT_EQ (first.manager->getIntervalSeconds(), 0.05);
        ASSERT_TRUE (testing_support::waitFor ([&] { return first.servedOrder().size() >= 4; }));

        const auto order = first.servedOrder();
        // Each pass serves every joined object in join order, so the first two passes give 1, 2,
        // 1, 2.
        EXPECT_EQ (std::vector<int> (order.begin(), order.begin() + 4), (std::vector<int> { 1, 2, 1, 2 }));
        // The first service comes at least one interval (50 ms) after the manager was created.
        EXPECT_GE (Served::firstServedMs - createdMs, 50); // not before more than one interval
        EXPECT_EQ (Served::threadName, "GlobalManagedThread");
    }

    // Both objects left the scope, so the last owner is gone and the manager with it.
    EXPECT_TRUE (oldManager.expired());

    // A new object gets a new manager with a running thread and the default interval.
    Served::order.clear();
    Served again (3);
    // The fresh manager does not inherit the old 0.05 s and starts at its default of 0.
    EXPECT_EQ (again.manager->getIntervalSeconds(), 0.0);
    EXPECT_TRUE (testing_support::waitFor ([&] { return ! again.servedOrder().empty(); }));
    EXPECT_EQ (again.servedOrder().front(), 3);
}

TEST (ThreadedManagers, AManagerThatDoesNotStartItselfWaitsForItsObjects)
{
    LazyServed object;
    EXPECT_FALSE (object.manager->isThreadRunning());
    EXPECT_EQ (object.runs.load(), 0);

    // Only this explicit start makes the thread run; runs above 1 shows it keeps serving
    // repeatedly.
    object.manager->startIfNotRunning();
    EXPECT_TRUE (testing_support::waitFor ([&] { return object.runs.load() > 1; }));
}
