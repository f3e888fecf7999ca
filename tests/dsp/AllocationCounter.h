#pragma once

/** Counts the heap allocations (malloc, and so every operator new) made on the calling thread
    while an instance lives. Used to show that audio-thread code allocates nothing. Under a
    sanitizer nothing is counted (isCounting() is false). */
class ScopedAllocationCounter
{
public:
    ScopedAllocationCounter();
    ~ScopedAllocationCounter();

    int count() const noexcept { return allocations; }

    static bool isCounting() noexcept;

private:
    int allocations = 0;
    ScopedAllocationCounter* previous = nullptr;
};
