/*
 * Checks how debugger-enabled plug-in instances are numbered. Each instance takes the
 * live-instance count at its construction, so numbers follow that count rather than staying unique
 * after a destruction. Construction from many threads at once must still hand out every number
 * exactly once and leave the count as it found it.
 */
#include <core/PluginWithDebugger.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <thread>
#include <vector>

TEST (PluginWithDebugger, NumbersLiveInstances)
{
    const auto base = vdn::PluginWithDebugger::getNumLiveInstances();

    auto first = std::make_unique<vdn::PluginWithDebugger> ("Tessaline");
    vdn::PluginWithDebugger second ("Tessaline");
    EXPECT_EQ (first->instanceIndex, base);
    EXPECT_EQ (second.instanceIndex, base + 1);

    first.reset();
    vdn::PluginWithDebugger third ("Tessaline");
    // First is gone, so the live count is base + 1 again and third repeats second's number.
    EXPECT_EQ (third.instanceIndex, base + 1);
    EXPECT_EQ (vdn::PluginWithDebugger::getNumLiveInstances(), base + 2);
}

// 8 threads × 200 instances make 1600. After sorting, the numbers must be exactly base..base +
// 1599, which fails if two constructions read the same count.
TEST (PluginWithDebugger, InstancesMadeConcurrentlyTakeDistinctNumbers)
{
    const auto base = vdn::PluginWithDebugger::getNumLiveInstances();
    constexpr int numThreads = 8, perThread = 200;

    // One list per thread, so the threads never push into a shared vector.
    std::vector<std::vector<std::unique_ptr<vdn::PluginWithDebugger>>> made (numThreads);
    {
        std::vector<std::thread> threads;
        for (int t = 0; t < numThreads; ++t)
            threads.emplace_back ([&made, t]
            {
                for (int i = 0; i < perThread; ++i)
                    made[(size_t) t].push_back (std::make_unique<vdn::PluginWithDebugger> ("Tessaline"));
            });

        for (auto& thread : threads)
            thread.join();
    }

    std::vector<int> indices;
    for (auto& list : made)
        for (auto& instance : list)
            indices.push_back (instance->instanceIndex);

    std::sort (indices.begin(), indices.end());
    for (size_t i = 0; i < indices.size(); ++i)
        ASSERT_EQ (indices[i], base + (int) i);

    made.clear();
    // Destroying all 1600 must bring the count back down by exactly 1600.
    EXPECT_EQ (vdn::PluginWithDebugger::getNumLiveInstances(), base);
}
