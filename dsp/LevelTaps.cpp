/*
 * Measures the largest sample magnitude and detects blocks of all-zero samples, and applies a
 * ramped gain whose levels feed per-channel taps. peakMagnitude uses the widest vector path there
 * is: AVX when the processor reports it at run time, SSE2 when compiled in. Each path takes the
 * longest prefix of its width, and plain code finishes the rest. MeteredGain stores an atomic
 * target from setGainDecibels, and process ramps from the last applied gain to that target across
 * one block. pushLevels and processSilence report peaks to the taps prepared for the channel count
 * that prepare sets.
 */
#include "LevelTaps.h"
#include "ProcessorFeatures.h"

#include <core/MathUtilities.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined (__SSE2__)
 #include <emmintrin.h>
#endif

#if VDN_AVX_AT_RUN_TIME
 #include <immintrin.h>
#endif

namespace
{
   #if defined (__SSE2__)
    /** The largest of the four lanes. */
    inline float largestLane (__m128 v) noexcept
    {
        // movehl brings lanes 2 and 3 down, so lanes 0 and 1 hold max(0,2) and max(1,3); the
        // shuffle then puts lane 1 into lane 0 for the last max.
        v = _mm_max_ps (v, _mm_movehl_ps (v, v));
        v = _mm_max_ss (v, _mm_shuffle_ps (v, v, 1));
        return _mm_cvtss_f32 (v);
    }

    /** The largest magnitude of the first multiple of 4 samples; done says how many. Each
        lane keeps the largest magnitude it saw; a NaN leaves it as it was (the maximum
        instruction gives its second operand when either is a NaN). */
    float peakOfFours (const float* samples, int numSamples, int& done) noexcept
    {
        // Clearing the sign bit gives |x| without a branch.
        const auto magnitudeMask = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
        auto peak = _mm_setzero_ps();
        // For 13 samples done is 12, and the last one is left to the caller.
        done = numSamples & ~3;

        for (int i = 0; i < done; i += 4)
            peak = _mm_max_ps (_mm_and_ps (_mm_loadu_ps (samples + i), magnitudeMask), peak);

        return largestLane (peak);
    }
   #endif

   #if VDN_AVX_AT_RUN_TIME
    #pragma GCC push_options
    #pragma GCC target ("avx")
    /** peakOfFours sixteen samples at a time, in two registers of eight. */
    float peakOfSixteens (const float* samples, int numSamples, int& done) noexcept
    {
        const auto magnitudeMask = _mm256_castsi256_ps (_mm256_set1_epi32 (0x7fffffff));
        auto a = _mm256_setzero_ps(), b = _mm256_setzero_ps();
        done = numSamples & ~15;

        for (int i = 0; i < done; i += 16)
        {
            a = _mm256_max_ps (_mm256_and_ps (_mm256_loadu_ps (samples + i), magnitudeMask), a);
            b = _mm256_max_ps (_mm256_and_ps (_mm256_loadu_ps (samples + i + 8), magnitudeMask), b);
        }

        const auto both = _mm256_max_ps (a, b);
        return largestLane (_mm_max_ps (_mm256_castps256_ps128 (both), _mm256_extractf128_ps (both, 1)));
    }
    #pragma GCC pop_options
   #endif
}

float vdn::peakMagnitude (const float* samples, int numSamples) noexcept
{
    auto peak = 0.0f;
    int i = 0;

   #if VDN_AVX_AT_RUN_TIME
    // For 45 samples, AVX takes 32, SSE takes 12 of the remaining 13, and the loop takes the last
    // one. Without AVX, i stays 0 and SSE starts at the beginning.
    if (processorHasAvx())
        peak = peakOfSixteens (samples, numSamples, i);
   #endif

   #if defined (__SSE2__)
    int fours = 0;
    peak = std::max (peak, peakOfFours (samples + i, numSamples - i, fours));
    i += fours;
   #endif

    for (; i < numSamples; ++i)
    {
        const auto magnitude = std::abs (samples[i]);
        // A NaN compares false, so it is skipped here just as in the vector paths.
        peak = magnitude > peak ? magnitude : peak;
    }

    return peak;
}

float vdn::peakMagnitude (const juce::dsp::AudioBlock<float>& block) noexcept
{
    auto peak = 0.0f;

    // A block with no channels gives 0.
    for (size_t channel = 0; channel < block.getNumChannels(); ++channel)
        peak = std::max (peak, peakMagnitude (block.getChannelPointer (channel), (int) block.getNumSamples()));

    return peak;
}

bool vdn::isDigitalSilence (const float* samples, int numSamples) noexcept
{
    // OR-ing the bits with the sign cleared makes -0.0 count as silent, while any denormal or NaN
    // bit counts as sound. Checking once every 64 samples lets the function stop early. An empty
    // range gives true.
    constexpr int stride = 64;

    for (int start = 0; start < numSamples; start += stride)
    {
        const auto end = std::min (numSamples, start + stride);
        std::uint32_t bits = 0;

        for (int i = start; i < end; ++i)
        {
            std::uint32_t sampleBits;
            std::memcpy (&sampleBits, samples + i, sizeof (sampleBits));
            bits |= sampleBits & 0x7fffffffu;
        }

        if (bits != 0)
            return false;
    }

    return true;
}

void MeteredGain::setGainDecibels (float dB)
{
    // -6 dB gives about 0.501. -100 dB or lower gives exactly 0.
    targetGain.exchange (dB > -100.0f ? std::pow (10.0f, 0.05f * dB) : 0.0f);
}

void MeteredGain::prepare (const juce::dsp::ProcessSpec& spec)
{
    numChannels.exchange ((int) spec.numChannels);
    taps.prepare (spec);
}

void MeteredGain::process (const juce::dsp::AudioBlock<float>& block) noexcept
{
    const auto target = targetGain.load();
    const auto previous = currentGain;
    lastTarget = target;
    // currentGain is updated before the early returns, so an empty block moves straight to the
    // target without a ramp.
    currentGain = target;

    const auto channels = block.getNumChannels();
    const auto n = (int) block.getNumSamples();

    // Nearly equal gains take a constant multiply, which is skipped for exactly 1.
    if (approximatelyEqual (target, previous))
    {
        if (previous != 1.0f)
            block.multiplyBy (previous);

        return;
    }

    if (n <= 0)
        return;

    const auto step = (target - previous) / (float) n;
    auto gain = previous;

    for (int i = 0; i < n; ++i)
    {
        // Ramping 0 to 1 over 4 samples gives 0.25, 0.5, 0.75 and 1. The last sample is set to the
        // target itself so rounding in the steps cannot leave it short.
        gain = i < n - 1 ? gain + step : target;

        for (size_t c = 0; c < channels; ++c)
            block.getChannelPointer (c)[i] *= gain;
    }
}

void MeteredGain::pushLevels (const juce::dsp::AudioBlock<float>& block) noexcept
{
    const auto metered = numChannels.load();
    const auto n = (int) block.getNumSamples();

    // Only channels within the prepared count are metered, and a null tap is skipped.
    for (int c = 0; c < (int) block.getNumChannels() && c < metered; ++c)
    {
        if (auto* tap = taps.getTap (c))
        {
            tap->push (vdn::peakMagnitude (block.getChannelPointer ((size_t) c), n));
        }
    }
}

void MeteredGain::processSilence (int numBlockChannels) noexcept
{
    // Snapping to the target means the next process call starts without a ramp; each metered tap
    // gets a peak of 0.
    lastTarget = currentGain = targetGain.load();

    const auto metered = std::min (numBlockChannels, numChannels.load());

    for (int c = 0; c < metered; ++c)
        if (auto* tap = taps.getTap (c))
            tap->push (0.0f);
}
