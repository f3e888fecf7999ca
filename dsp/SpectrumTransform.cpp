#include "SpectrumTransform.h"

#include <fftw3.h>

#include <cmath>
#include <limits>
#include <new>

#if defined (__SSE2__)
 #include <emmintrin.h>
#endif

namespace vdn
{
namespace
{
    /** FFTW's planner (plan creation and destruction) is not thread-safe: one lock for every
        plan this code makes or destroys, as the framework keeps one for its own. FFTW is linked
        privately into each binary, and nothing else of the plug-in plans with it. */
    juce::CriticalSection& plannerLock()
    {
        static juce::CriticalSection lock;
        return lock;
    }
} // namespace

SpectrumTransform::SpectrumTransform (int order)
    : size (1 << order)
{
    jassert (order > 0 && order < 30);

    const juce::ScopedLock sl (plannerLock());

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
}

SpectrumTransform::~SpectrumTransform()
{
    const juce::ScopedLock sl (plannerLock());
    fftwf_destroy_plan (static_cast<fftwf_plan> (plan));
    fftwf_free (input);
    fftwf_free (output);
}

const float* SpectrumTransform::perform() noexcept
{
    fftwf_execute (static_cast<fftwf_plan> (plan));
    return output;
}

void computeMagnitudes (const float* interleaved, float* magnitudes, int numBins) noexcept
{
    int k = 0;

   #if defined (__SSE2__)
    for (; k + 4 <= numBins; k += 4)
    {
        const auto first = _mm_loadu_ps (interleaved + 2 * k);      // re0 im0 re1 im1
        const auto second = _mm_loadu_ps (interleaved + 2 * k + 4); // re2 im2 re3 im3
        const auto firstSquares = _mm_mul_ps (first, first);
        const auto secondSquares = _mm_mul_ps (second, second);
        const auto re2 = _mm_shuffle_ps (firstSquares, secondSquares, _MM_SHUFFLE (2, 0, 2, 0));
        const auto im2 = _mm_shuffle_ps (firstSquares, secondSquares, _MM_SHUFFLE (3, 1, 3, 1));
        _mm_storeu_ps (magnitudes + k, _mm_sqrt_ps (_mm_add_ps (re2, im2)));
    }
   #endif

    for (; k < numBins; ++k)
    {
        const auto re = interleaved[2 * k];
        const auto im = interleaved[2 * k + 1];
        magnitudes[k] = std::sqrt (re * re + im * im);
    }
}

void replaceFrameInSum (float* sum, float* oldFrame, const float* newFrame, float scale, int numBins) noexcept
{
    int k = 0;

   #if defined (__SSE2__)
    const auto zero = _mm_setzero_ps();
    const auto scaleVector = _mm_set1_ps (scale);
    const auto absMask = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
    const auto infinity = _mm_set1_ps (std::numeric_limits<float>::infinity());

    for (; k + 4 <= numBins; k += 4)
    {
        auto value = zero;

        if (newFrame != nullptr)
        {
            value = _mm_mul_ps (_mm_loadu_ps (newFrame + k), scaleVector);
            // |value| < infinity is false for infinities and for NaN: those become 0.
            value = _mm_and_ps (value, _mm_cmplt_ps (_mm_and_ps (value, absMask), infinity));
        }

        const auto newSum = _mm_add_ps (_mm_sub_ps (_mm_loadu_ps (sum + k), _mm_loadu_ps (oldFrame + k)), value);
        // The second operand comes out where the first is not a number, and for -0.
        _mm_storeu_ps (sum + k, _mm_max_ps (newSum, zero));
        _mm_storeu_ps (oldFrame + k, value);
    }
   #endif

    for (; k < numBins; ++k)
    {
        auto value = newFrame != nullptr ? newFrame[k] * scale : 0.0f;

        if (! std::isfinite (value))
            value = 0.0f;

        const auto newSum = sum[k] - oldFrame[k] + value;
        sum[k] = newSum > 0.0f ? newSum : 0.0f;
        oldFrame[k] = value;
    }
}
} // namespace vdn
