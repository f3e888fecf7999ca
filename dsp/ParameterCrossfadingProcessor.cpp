#include "ParameterCrossfadingProcessor.h"

namespace vdn
{
    void applyFade (juce::dsp::AudioBlock<float>& block, bool fadeIn, float length)
    {
        const auto rampLength = length > 0.0f ? length : (float) block.getNumSamples();

        if (rampLength <= 0.0f)
            return;

        const auto numRampSamples = juce::jmin ((size_t) (int) rampLength, block.getNumSamples());
        const auto step = (fadeIn ? 1.0f : -1.0f) / rampLength;

        if (numRampSamples == 0)
            return;

        for (size_t ch = 0; ch < block.getNumChannels(); ++ch)
        {
            auto* samples = block.getChannelPointer (ch);
            auto gain = fadeIn ? 0.0f : 1.0f;

            for (size_t j = 0; j < numRampSamples; ++j)
            {
                samples[j] *= gain;
                gain += step;
            }
        }
    }

    void applyCrossfadeOut (juce::dsp::AudioBlock<float>& block)
    {
        const auto numSamples = block.getNumSamples();

        if (numSamples == 0)
            return;

        const auto step = 1.0f / (float) numSamples;

        for (size_t ch = 0; ch < block.getNumChannels(); ++ch)
        {
            auto* samples = block.getChannelPointer (ch);
            auto ramp = 0.0f;

            for (size_t j = 0; j < numSamples; ++j)
            {
                samples[j] *= 1.0f - ramp * ramp;
                ramp += step;
            }
        }
    }

    void prepareCrossfadeScratch (juce::AudioBuffer<float>& scratch, int numChannels, int numSamples)
    {
        constexpr int nestingLevels = 2;
        scratch.setSize (juce::jmax (0, numChannels) * nestingLevels, juce::jmax (0, numSamples));
    }

    namespace detail
    {
        namespace
        {
            // The crossfades in progress on one thread, outermost first. Nesting happens only
            // through a crossfading processor's passes calling further crossfading processors,
            // so the regions form a stack per thread; a stack per thread (rather than per buffer)
            // needs no registration and no lock.
            struct ScratchClaims
            {
                static constexpr int maxDepth = 8;
                const juce::AudioBuffer<float>* buffer[maxDepth];
                int endChannel[maxDepth];
                int depth;
            };

           #if defined (__GNUC__) && ! defined (__APPLE__)
            // Static TLS: a shared library loaded at run time would otherwise get its thread-local
            // block allocated on first use, which may be on the audio thread.
            __attribute__ ((tls_model ("initial-exec")))
           #endif
            thread_local ScratchClaims claims {};
        }

        int claimScratch (const juce::AudioBuffer<float>& scratch, int numChannels, int numSamples) noexcept
        {
            auto& c = claims;

            if (c.depth >= ScratchClaims::maxDepth)
                return -1;

            int firstChannel = 0;

            for (int level = c.depth; --level >= 0;)
            {
                if (c.buffer[level] == &scratch)
                {
                    firstChannel = c.endChannel[level];
                    break;
                }
            }

            if (numChannels > 0
                && (firstChannel + numChannels > scratch.getNumChannels() || numSamples > scratch.getNumSamples()))
                return -1;

            c.buffer[c.depth] = &scratch;
            c.endChannel[c.depth] = firstChannel + juce::jmax (0, numChannels);
            ++c.depth;
            return firstChannel;
        }

        void releaseScratch() noexcept
        {
            auto& c = claims;
            jassert (c.depth > 0);

            if (c.depth > 0)
                --c.depth;
        }
    }
}
