/*
 * Checks a fixed-size ring of slots with one writer and one reader. It holds at most one item
 * fewer than it has slots. readNewest takes the latest item and drops any older ones. The reader's
 * previous value is swapped back into the slot it read, so the writer overwrites it on a later
 * push.
 */
#include <dsp/LockFreeFifo.h>
#include <gtest/gtest.h>

#include <memory>
#include <thread>

TEST (LockFreeFifo, KeepsOneSlotEmpty)
{
    // Four slots give room for three items, since one slot stays empty to tell a full ring from an
    // empty one.
    vdn::LockFreeFifo<int> fifo (4);
    EXPECT_EQ (fifo.getFreeSpace(), 3);

    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE (fifo.push (int (i)));

    EXPECT_EQ (fifo.getNumReady(), 3);
    EXPECT_EQ (fifo.getFreeSpace(), 0);
    EXPECT_FALSE (fifo.push (99));

    int item = -1;
    // Only the newest of the three ready items is returned, but all three are consumed, so the
    // ring is empty again.
    EXPECT_TRUE (fifo.readNewest (item));
    EXPECT_EQ (item, 2);
    EXPECT_EQ (fifo.getNumReady(), 0);
    EXPECT_EQ (fifo.getFreeSpace(), 3);
}

TEST (LockFreeFifo, ReadNewestSkipsOlderItemsAndLeavesItemAloneWhenEmpty)
{
    vdn::LockFreeFifo<int> fifo (5);
    int item = 42;
    EXPECT_FALSE (fifo.readNewest (item));
    EXPECT_EQ (item, 42);

    // Run the indices round the ring several times.
    for (int round = 0; round < 7; ++round)
    {
        // Two pushes per round over seven rounds make fourteen pushes into five slots, so the read
        // and write indices wrap more than twice.
        fifo.push (round * 10 + 1);
        fifo.push (round * 10 + 2);

        EXPECT_TRUE (fifo.readNewest (item));
        EXPECT_EQ (item, round * 10 + 2);
        EXPECT_FALSE (fifo.readNewest (item));
        EXPECT_EQ (item, round * 10 + 2);
    }
}

TEST (LockFreeFifo, ReaderGivesItsPreviousItemBackForTheWriterToRelease)
{
    auto first = std::make_shared<int> (1);
    auto second = std::make_shared<int> (2);
    std::weak_ptr<int> firstWatch = first, secondWatch = second;

    vdn::LockFreeFifo<std::shared_ptr<int>> fifo (2);
    std::shared_ptr<int> reader;

    fifo.push (std::move (first));
    ASSERT_TRUE (fifo.readNewest (reader));
    EXPECT_EQ (*reader, 1);

    fifo.push (std::move (second));
    ASSERT_TRUE (fifo.readNewest (reader));
    EXPECT_EQ (*reader, 2);

    // The first item went back into slot 1 with the swap; it lives until a push into that slot.
    EXPECT_FALSE (firstWatch.expired());
    // Slot 0 held an empty pointer, swapped in by the first read, so this push overwrites nothing
    // alive and the first item still survives.
    fifo.push (std::make_shared<int> (3)); // slot 0
    EXPECT_FALSE (firstWatch.expired());
    ASSERT_TRUE (fifo.readNewest (reader));
    EXPECT_EQ (*reader, 3);
    fifo.push (std::make_shared<int> (4)); // slot 1
    // Slot 1 held the first item since the second read, and this push overwrites it, dropping the
    // last owner.
    EXPECT_TRUE (firstWatch.expired());
    EXPECT_FALSE (secondWatch.expired()); // back in slot 0
}

TEST (LockFreeFifo, SlotInitialiserRunsOnEverySlot)
{
    int calls = 0;
    vdn::LockFreeFifo<std::vector<float>> fifo (6, [&calls] (std::vector<float>& slot)
    {
        slot.reserve (128);
        ++calls;
    });
    // The initialiser runs once per slot, six times, even though only five items fit.
    EXPECT_EQ (calls, 6);
    EXPECT_EQ (fifo.getCapacity(), 6);
}

TEST (LockFreeFifo, WriterAndReaderOnTwoThreadsSeeIncreasingValues)
{
    // The writer yields while the ring is full and the reader yields while it is empty. Since
    // readNewest only skips forward, each value read must exceed the last. front equal to back
    // shows that each vector arrives whole.
    vdn::LockFreeFifo<std::vector<int>> fifo (8);
    constexpr int count = 20000;

    std::thread writer ([&fifo]
    {
        for (int i = 1; i <= count;)
        {
            std::vector<int> item (16, i);
            if (fifo.push (std::move (item)))
                ++i;
            else
                std::this_thread::yield();
        }
    });

    std::vector<int> item;
    int last = 0;
    while (last < count)
    {
        if (fifo.readNewest (item))
        {
            ASSERT_EQ (item.size(), 16u);
            EXPECT_GT (item.front(), last);
            EXPECT_EQ (item.front(), item.back());
            last = item.front();
        }
        else
        {
            std::this_thread::yield();
        }
    }

    writer.join();
}
