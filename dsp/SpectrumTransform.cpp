#include "SpectrumTransform.h"

#include <fftw3.h>

#include <cmath>
#include <limits>
#include <new>

#include <dsp/ProcessorFeatures.h>

#if defined (__SSE2__)
 #include <immintrin.h>
#endif

namespace vdn
{
namespace
{
    /** FFTW's planner (plan creation and destruction) is not thread-safe: one lock for every
        plan this code makes or destroys, as the framework keeps one for its own. FFTW is linked
        privately into each binary, and nothing else of the plug-in plans with it.

        The planner also keeps memory of its own for as long as the binary is loaded (what it has
        learnt and its tables), which no plan's destruction gives back. When the binary is
        unloaded (a host removing the plug-in library, or a program's end), this gives it back,
        provided no plan of ours is alive: a host that loads and unloads the plug-in again and
        again would otherwise lose that memory every time. */
    struct Planner
    {
        ~Planner()
        {
            const juce::ScopedLock sl (lock);

            if (livePlans == 0)
                fftwf_cleanup();
        }

        juce::CriticalSection lock;
        int livePlans = 0;
    };

    Planner& planner()
    {
        static Planner instance;
        return instance;
    }
} // namespace

SpectrumTransform::SpectrumTransform (int order)
    : size (1 << order)
{
    jassert (order > 0 && order < 30);

    auto& fftw = planner();
    const juce::ScopedLock sl (fftw.lock);

    input = fftwf_alloc_real ((size_t) size);
    output = reinterpret_cast<float*> (fftwf_alloc_complex ((size_t) size / 2 + 1));

    if (input != nullptr && output != nullptr)
    {
        // Planned without measuring (the same plan on every run, no time spent trying
        // alternatives); the input may serve as scratch space, as every frame writes it anew.
        plan = fftwf_plan_dft_r2c_1d (size, input, reinterpret_cast<fftwf_complex*> (output),
                                      FFTW_ESTIMATE | FFTW_DESTROY_INPUT);
    }

    if (plan == nullptr)
    {
        fftwf_free (input);
        fftwf_free (output);
        throw std::bad_alloc();
    }

    ++fftw.livePlans;
}

SpectrumTransform::~SpectrumTransform()
{
    auto& fftw = planner();
    const juce::ScopedLock sl (fftw.lock);
    fftwf_destroy_plan (static_cast<fftwf_plan> (plan));
    fftwf_free (input);
    fftwf_free (output);
    --fftw.livePlans;
}

const float* SpectrumTransform::perform() noexcept
{
    fftwf_execute (static_cast<fftwf_plan> (plan));
    return output;
}

namespace
{
   #if defined (__SSE2__)
    /** The bins of whole fours; returns how many were done. */
    int foldFours (float* sum, float* oldFrame, const float* interleaved, float scale, int numBins) noexcept
    {
        const auto zero = _mm_setzero_ps();
        const auto scaleVector = _mm_set1_ps (scale);
        const auto magnitudeMask = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
        const auto infinity = _mm_set1_ps (std::numeric_limits<float>::infinity());
        const auto done = numBins & ~3;

        for (int k = 0; k < done; k += 4)
        {
            auto value = zero;

            if (interleaved != nullptr)
            {
                const auto first = _mm_loadu_ps (interleaved + 2 * k);      // re0 im0 re1 im1
                const auto second = _mm_loadu_ps (interleaved + 2 * k + 4); // re2 im2 re3 im3
                const auto firstSquares = _mm_mul_ps (first, first);
                const auto secondSquares = _mm_mul_ps (second, second);
                const auto reSquares = _mm_shuffle_ps (firstSquares, secondSquares, _MM_SHUFFLE (2, 0, 2, 0));
                const auto imSquares = _mm_shuffle_ps (firstSquares, secondSquares, _MM_SHUFFLE (3, 1, 3, 1));
                value = _mm_mul_ps (_mm_sqrt_ps (_mm_add_ps (reSquares, imSquares)), scaleVector);
                // |value| < infinity fails for infinities and for NaN: those lanes become 0.
                value = _mm_and_ps (value, _mm_cmplt_ps (_mm_and_ps (value, magnitudeMask), infinity));
            }

            const auto newSum = _mm_add_ps (_mm_sub_ps (_mm_loadu_ps (sum + k), _mm_loadu_ps (oldFrame + k)), value);
            // The second operand comes out where the first is not a number, and for -0 and +0.
            _mm_storeu_ps (sum + k, _mm_max_ps (newSum, zero));
            _mm_storeu_ps (oldFrame + k, value);
        }

        return done;
    }
   #endif

   #if VDN_AVX_AT_RUN_TIME
    #pragma GCC push_options
    #pragma GCC target ("avx")
    /** foldFours for whole eights of bins, in 256-bit registers. */
    int foldEights (float* sum, float* oldFrame, const float* interleaved, float scale, int numBins) noexcept
    {
        const auto zero = _mm256_setzero_ps();
        const auto scaleVector = _mm256_set1_ps (scale);
        const auto magnitudeMask = _mm256_castsi256_ps (_mm256_set1_epi32 (0x7fffffff));
        const auto infinity = _mm256_set1_ps (std::numeric_limits<float>::infinity());
        const auto done = numBins & ~7;

        for (int k = 0; k < done; k += 8)
        {
            auto value = zero;

            if (interleaved != nullptr)
            {
                const auto first = _mm256_loadu_ps (interleaved + 2 * k);      // pairs 0 1 | 2 3
                const auto second = _mm256_loadu_ps (interleaved + 2 * k + 8); // pairs 4 5 | 6 7
                // Pairs 0 1 | 4 5 and 2 3 | 6 7, so that the shuffles below (which stay within
                // each 128-bit half) put bins 0 to 7 in order.
                const auto low = _mm256_permute2f128_ps (first, second, 0x20);
                const auto high = _mm256_permute2f128_ps (first, second, 0x31);
                const auto lowSquares = _mm256_mul_ps (low, low);
                const auto highSquares = _mm256_mul_ps (high, high);
                const auto reSquares = _mm256_shuffle_ps (lowSquares, highSquares, _MM_SHUFFLE (2, 0, 2, 0));
                const auto imSquares = _mm256_shuffle_ps (lowSquares, highSquares, _MM_SHUFFLE (3, 1, 3, 1));
                value = _mm256_mul_ps (_mm256_sqrt_ps (_mm256_add_ps (reSquares, imSquares)), scaleVector);
                value = _mm256_and_ps (value, _mm256_cmp_ps (_mm256_and_ps (value, magnitudeMask), infinity, _CMP_LT_OQ));
            }

            const auto newSum = _mm256_add_ps (_mm256_sub_ps (_mm256_loadu_ps (sum + k), _mm256_loadu_ps (oldFrame + k)), value);
            _mm256_storeu_ps (sum + k, _mm256_max_ps (newSum, zero));
            _mm256_storeu_ps (oldFrame + k, value);
        }

        _mm256_zeroupper();
        return done;
    }
    #pragma GCC pop_options
   #endif
} // namespace

void foldMagnitudesIntoSum (float* sum, float* oldFrame, const float* interleaved, float scale, int numBins) noexcept
{
    int k = 0;

   #if VDN_AVX_AT_RUN_TIME
    if (processorHasAvx())
        k = foldEights (sum, oldFrame, interleaved, scale, numBins);
   #endif

   #if defined (__SSE2__)
    k += foldFours (sum + k, oldFrame + k, interleaved != nullptr ? interleaved + 2 * k : nullptr, scale, numBins - k);
   #endif

    for (; k < numBins; ++k)
    {
        auto value = 0.0f;

        if (interleaved != nullptr)
        {
            const auto re = interleaved[2 * k];
            const auto im = interleaved[2 * k + 1];
            value = std::sqrt (re * re + im * im) * scale;
        }

        if (! std::isfinite (value))
            value = 0.0f;

        const auto newSum = sum[k] - oldFrame[k] + value;
        sum[k] = newSum > 0.0f ? newSum : 0.0f;
        oldFrame[k] = value;
    }
}
} // namespace vdn
