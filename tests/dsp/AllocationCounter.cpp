#include "AllocationCounter.h"

#include <cstddef>

// Counting happens at the C allocator: this program defines malloc itself (forwarding to the C
// library's implementation), so every operator new, whatever replaces it, is seen. Sanitizer
// runtimes intercept malloc themselves; under them nothing is counted.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
 #define TESSALINE_MALLOC_COUNTING 0
#elif defined(__has_feature)
 #if __has_feature(thread_sanitizer) || __has_feature(address_sanitizer)
  #define TESSALINE_MALLOC_COUNTING 0
 #endif
#endif
#ifndef TESSALINE_MALLOC_COUNTING
 #define TESSALINE_MALLOC_COUNTING 1
#endif

namespace
{
    thread_local int* activeCount = nullptr;
}

#if TESSALINE_MALLOC_COUNTING
extern "C"
{
    void* __libc_malloc (std::size_t size);

    void* malloc (std::size_t size)
    {
        if (activeCount != nullptr)
            ++*activeCount;

        return __libc_malloc (size);
    }
}
#endif

bool ScopedAllocationCounter::isCounting() noexcept
{
    return TESSALINE_MALLOC_COUNTING != 0;
}

thread_local ScopedAllocationCounter* currentCounter = nullptr;

ScopedAllocationCounter::ScopedAllocationCounter() : previous (currentCounter)
{
    currentCounter = this;
    activeCount = &allocations;
}

ScopedAllocationCounter::~ScopedAllocationCounter()
{
    currentCounter = previous;
    activeCount = previous != nullptr ? &previous->allocations : nullptr;
}
