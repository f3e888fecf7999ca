#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <utility>
#include <vector>

namespace vdn
{
/** A single-producer single-consumer queue of items held in a fixed ring of slots.

    One slot always stays empty, so at most capacity - 1 items wait. The writer moves items into
    slots; the reader takes only the newest waiting item and skips the older ones. Because the
    reader swaps its previous item into the slot it takes from, storage that the reader gives
    back is released by the writer's next push into that slot, never on the reader's side.

    Each index is stored only by its own side: the write index by the writer, the read index by
    the reader. */
template <typename T>
class LockFreeFifo
{
public:
    /** Creates capacity default-constructed slots and, when given, runs slotInitialiser once on
        every slot. */
    explicit LockFreeFifo (int capacityToUse, std::function<void (T&)> initialiser = {})
        : capacity (juce::jmax (2, capacityToUse)),
          slots ((size_t) capacity),
          slotInitialiser (std::move (initialiser))
    {
        jassert (capacityToUse >= 2); // a queue of one slot could never hold an item

        if (slotInitialiser)
            for (auto& slot : slots)
                slotInitialiser (slot);
    }

    int getCapacity() const noexcept { return capacity; }

    /** Items waiting to be read. Exact on the reader's side, a lower bound elsewhere. */
    int getNumReady() const noexcept
    {
        return wrap (writeIndex.load (std::memory_order_acquire) - readIndex.load (std::memory_order_acquire));
    }

    /** Slots the writer can still fill. Exact on the writer's side, a lower bound elsewhere. */
    int getFreeSpace() const noexcept { return capacity - getNumReady() - 1; }

    /** Writer only. Moves the item into the next free slot (releasing what the slot held) and
        returns true; when every slot is taken, leaves the item untouched and returns false. */
    bool push (T&& item)
    {
        const auto write = writeIndex.load (std::memory_order_relaxed);
        const auto read = readIndex.load (std::memory_order_acquire);

        if (capacity - wrap (write - read) - 1 <= 0)
            return false;

        slots[(size_t) write] = std::move (item);
        writeIndex.store (wrap (write + 1), std::memory_order_release);
        return true;
    }

    /** Reader only. When nothing is waiting, returns false and leaves item untouched. Otherwise
        consumes every waiting item, swaps the newest of them with item (the caller's previous
        item goes back into that slot) and returns true. */
    bool readNewest (T& item)
    {
        const auto read = readIndex.load (std::memory_order_relaxed);
        const auto write = writeIndex.load (std::memory_order_acquire);

        if (read == write)
            return false;

        using std::swap;
        swap (item, slots[(size_t) wrap (write - 1)]);
        readIndex.store (write, std::memory_order_release);
        return true;
    }

private:
    int wrap (int index) const noexcept { return ((index % capacity) + capacity) % capacity; }

    const int capacity;
    std::atomic<int> readIndex { 0 };
    std::atomic<int> writeIndex { 0 };
    std::vector<T> slots;
    std::function<void (T&)> slotInitialiser;

    JUCE_DECLARE_NON_COPYABLE (LockFreeFifo)
};
} // namespace vdn
