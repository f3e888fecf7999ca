#pragma once

#include <dsp/ParameterCrossfadingProcessor.h>

#include <atomic>
#include <cmath>
#include <limits>

namespace vdn
{
/** Codes of the output clipper's modes, as stored in "LIMITER_STATE". */
namespace LimiterMode
{
    constexpr int off = 0;
    constexpr int soft = 1;
    constexpr int hard = 2;
}

/** The coefficients of the soft clipper's saturating rational curve, shared by the per-sample
    and the block form. */
namespace SoftClipCurve
{
    constexpr double A = 2.45550750702956;
    constexpr double B = 2.44506634652299;
    constexpr double C = 0.821226666969744;
    constexpr double D = 0.893229853513558;
    constexpr double E = 0.814642734961073;
}

/** Limiter<N>::softClip over numSamples samples in place, several at a time where the processor
    has 256-bit registers (the same operations in every lane, so the same samples to the bit). */
void softClipBlock (float* samples, size_t numSamples, float ceiling) noexcept;

/** The output clipper: keeps the signal at or below a ceiling of -0.3 dBFS, either with a
    saturating rational curve (soft) or by clamping each sample (hard). A change of mode is
    crossfaded over one block by the base; the scratch buffer for that is lent by the owner, who
    sizes it (prepareCrossfadeScratch) for its largest block.

    Only the owner's callers' process() of the base is an entry point; the clipping pass itself is
    processPass. Mode codes other than soft and hard pass the samples unchanged. */
template <int N>
class Limiter : public ParameterCrossfadingProcessor<Limiter<N>, N>
{
    static_assert (N == 0, "the limiter works on a lent scratch buffer");

public:
    /** Key of the crossfade entry that takes over a new mode. */
    inline static const juce::Identifier modeKey { "modeParam" };
    /** Key of the crossfade entry that takes over a new ceiling. */
    inline static const juce::Identifier peakLimitKey { "peakLimitParam" };

    /** -0.3 dBFS: 10 to the power -0.015, computed in single precision. */
    static float defaultCeiling() noexcept { return std::pow (10.0f, -0.015f); }

    /** Starts in the given mode with the -0.3 dBFS ceiling and registers the two crossfade
        entries (mode first, then ceiling). */
    Limiter (juce::AudioBuffer<float>& lentScratch, int initialMode)
        : ParameterCrossfadingProcessor<Limiter<N>, N> (lentScratch),
          mode (initialMode), pendingMode (initialMode)
    {
        this->addStateChangeCallback (modeKey, [this] (juce::dsp::AudioBlock<float>) { mode = pendingMode.load(); });
        this->addStateChangeCallback (peakLimitKey, [this] (juce::dsp::AudioBlock<float>) { ceiling = pendingCeiling.load(); });
    }

    /** Stores a new mode; the next processed block crossfades from the old to the new mode.
        Any thread. */
    void setMode (int newMode)
    {
        pendingMode.exchange (newMode);
        this->raiseStateChange (modeKey);
    }

    /** The soft-clip curve for one sample: odd, slope ceiling * A / B at 0, approaching
        ceiling * C / E for large inputs. It slightly exceeds the ceiling near its peak (by design
        of the curve), e.g. 10.0 gives 0.96637 against a ceiling of 0.96605. */
    static float softClip (float sample, float ceilingToUse) noexcept
    {
        using namespace SoftClipCurve;

        const auto x = boundedForClipping (sample);
        const auto c = (double) ceilingToUse;
        const auto a = std::abs (x);
        const auto s = x * x;
        const auto numerator = ((a * C + D) * s + (a * A + A)) * x;
        const auto denominator = std::abs (x * E * a + x) * (s + B) + B;
        return (float) ((numerator / denominator) * c);
    }

    /** The sample as the clipping curves take it: a NaN as silence and an infinity as the
        largest float of its sign, so that the output stays within the ceiling whatever arrives
        (the curve itself would give NaN for an infinity). Finite samples are unchanged. */
    static double boundedForClipping (float sample) noexcept
    {
        constexpr auto largest = (double) std::numeric_limits<float>::max();
        const auto x = (double) sample;
        return x == x ? juce::jlimit (-largest, largest, x) : 0.0;
    }

    /** Current ceiling, linear; audio thread. */
    float ceiling = defaultCeiling();
    /** Ceiling taken over at the next "peakLimitParam" crossfade. */
    std::atomic<float> pendingCeiling { defaultCeiling() };
    /** Current mode; audio thread. */
    int mode = LimiterMode::soft;
    /** Mode taken over at the next "modeParam" crossfade. */
    std::atomic<int> pendingMode { LimiterMode::soft };

private:
    friend class ParameterCrossfadingProcessor<Limiter<N>, N>;

    void processPass (juce::dsp::AudioBlock<float>& block)
    {
        const auto currentMode = mode;
        const auto c = ceiling;

        if (currentMode != LimiterMode::soft && currentMode != LimiterMode::hard)
            return;

        for (size_t ch = 0; ch < block.getNumChannels(); ++ch)
        {
            auto* samples = block.getChannelPointer (ch);

            if (currentMode == LimiterMode::soft)
            {
                softClipBlock (samples, block.getNumSamples(), c);
            }
            else
            {
                for (size_t i = 0; i < block.getNumSamples(); ++i)
                {
                    const auto x = samples[i];
                    samples[i] = x < -c ? -c : (x > c ? c : (x == x ? x : 0.0f)); // NaN as silence
                }
            }
        }
    }
};
} // namespace vdn
