/*
 * Applies the limiter's soft-clip curve to a block of samples in place. When the build enables
 * run-time AVX and the processor reports it, a 256-bit path widens four floats to doubles and
 * evaluates the curve in softClip's order. Whatever that path leaves, or every sample without it,
 * goes through Limiter<0>::softClip, starting at the count the path returns.
 */
#include "Limiter.h"
#include "ProcessorFeatures.h"

#include <limits>

#if VDN_AVX_AT_RUN_TIME
 #include <immintrin.h>
#endif

namespace vdn
{
namespace
{
   #if VDN_AVX_AT_RUN_TIME
    #pragma GCC push_options
    #pragma GCC target ("avx")
    /** The soft-clip curve four samples at a time, its operations in softClip's order and
        precision (no fused multiply-add); returns how many samples it did (a multiple of 4). */
    size_t softClipFours (float* samples, size_t numSamples, float ceiling) noexcept
    {
        const auto A = _mm256_set1_pd (SoftClipCurve::A);
        const auto B = _mm256_set1_pd (SoftClipCurve::B);
        const auto C = _mm256_set1_pd (SoftClipCurve::C);
        const auto D = _mm256_set1_pd (SoftClipCurve::D);
        const auto E = _mm256_set1_pd (SoftClipCurve::E);
        const auto c = _mm256_set1_pd ((double) ceiling);
        const auto signBit = _mm256_set1_pd (-0.0);
        const auto largest = _mm256_set1_pd ((double) std::numeric_limits<float>::max());
        const auto lowest = _mm256_set1_pd (-(double) std::numeric_limits<float>::max());

        size_t i = 0;

        // Only whole groups of four: with 10 samples the lanes do 8, return 8, and the scalar loop
        // finishes the last 2.
        for (; i + 4 <= numSamples; i += 4)
        {
            // Limiter<0>::boundedForClipping: NaN as 0, infinities as the largest floats.
            const auto raw = _mm256_cvtps_pd (_mm_loadu_ps (samples + i));
            // A lane compared with itself as ordered is all ones unless it is NaN, so the mask
            // zeroes NaN lanes.
            const auto ordered = _mm256_and_pd (raw, _mm256_cmp_pd (raw, raw, _CMP_ORD_Q));
            const auto x = _mm256_min_pd (_mm256_max_pd (ordered, lowest), largest);
            // Clearing the sign bit gives the magnitude, as std::abs does in softClip.
            const auto a = _mm256_andnot_pd (signBit, x);
            const auto s = _mm256_mul_pd (x, x);
            const auto numerator = _mm256_mul_pd (_mm256_add_pd (_mm256_mul_pd (_mm256_add_pd (_mm256_mul_pd (a, C), D), s),
                                                                  _mm256_add_pd (_mm256_mul_pd (a, A), A)),
                                                  x);
            const auto rising = _mm256_add_pd (_mm256_mul_pd (_mm256_mul_pd (x, E), a), x);
            // The andnot takes the magnitude of rising, matching std::abs in the scalar
            // denominator.
            const auto denominator = _mm256_add_pd (_mm256_mul_pd (_mm256_andnot_pd (signBit, rising), _mm256_add_pd (s, B)), B);
            _mm_storeu_ps (samples + i, _mm256_cvtpd_ps (_mm256_mul_pd (_mm256_div_pd (numerator, denominator), c)));
        }

        return i;
    }
    #pragma GCC pop_options
   #endif
}

void softClipBlock (float* samples, size_t numSamples, float ceiling) noexcept
{
    size_t done = 0;

   #if VDN_AVX_AT_RUN_TIME
    if (processorHasAvx())
        done = softClipFours (samples, numSamples, ceiling);
   #endif

    for (size_t i = done; i < numSamples; ++i)
        samples[i] = Limiter<0>::softClip (samples[i], ceiling);
}
} // namespace vdn
