#pragma once

namespace vdn
{
   #if defined (__SSE2__) && defined (__GNUC__) && ! defined (__AVX__)
    // Four double lanes where the processor has them, chosen at run time: the build itself
    // assumes no more than SSE2. Code for them is compiled under "#pragma GCC target".
    #define VDN_AVX_AT_RUN_TIME 1

    /** Whether the processor (and the system) run 256-bit instructions; asked once. */
    inline bool processorHasAvx() noexcept
    {
        static const bool result = []
        {
            __builtin_cpu_init();
            return __builtin_cpu_supports ("avx") != 0;
        }();

        return result;
    }

    /** Whether the processor also has the 256-bit integer instructions; asked once. */
    inline bool processorHasAvx2() noexcept
    {
        static const bool result = []
        {
            __builtin_cpu_init();
            return __builtin_cpu_supports ("avx2") != 0;
        }();

        return result;
    }
   #else
    #define VDN_AVX_AT_RUN_TIME 0
   #endif
}
