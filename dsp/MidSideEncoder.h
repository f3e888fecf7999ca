#pragma once

#include <dsp/ParameterCrossfadingProcessor.h>

#include <algorithm>
#include <atomic>
#include <cmath>

namespace vdn
{
/** One mid/side matrix stage: channel 0 becomes (L + R) * g and channel 1 (L - R) * g, with
    g = -3.0 dB; every further channel is scaled by g as well. Applied twice, the matrix returns
    left and right scaled by 2g^2 (+0.02 dB). Switching it on or off is crossfaded over one block
    by the base, with a scratch buffer of its own sized in prepare. A block with fewer than two
    channels is left unchanged. Callers run it through the base's process(). */
template <int N>
class MidSideEncoder : public ParameterCrossfadingProcessor<MidSideEncoder<N>, N>
{
    static_assert (N == 1, "the mid/side encoder owns its scratch buffer");

public:
    /** -3.0 dB: 10 to the power -0.15, computed in single precision. */
    static float matrixGain() noexcept { return std::pow (10.0f, -0.15f); }

    /** Off; registers the one crossfade entry, which takes over the new switch. */
    MidSideEncoder()
    {
        this->addStateChangeCallback (stateChangeKey, [this] (juce::dsp::AudioBlock<float>) { enabled = pendingEnabled.load(); });
    }

    /** Stores the switch and raises the crossfade entry, whether or not the value differs from
        the current one; the next processed block crossfades. Any thread. */
    void setEnabled (bool shouldBeEnabled)
    {
        pendingEnabled.exchange (shouldBeEnabled);
        this->raiseStateChange (stateChangeKey);
    }

    /** Sizes the crossfade buffer for the spec and the one-channel copy for its largest block.
        Not concurrent with processing. */
    void prepare (const juce::dsp::ProcessSpec& spec)
    {
        this->prepareCrossfadeBuffer (spec);

        const auto length = (int) spec.maximumBlockSize;

        if (sideCopy.getNumChannels() != 1 || sideCopy.getNumSamples() != length)
            sideCopy.setSize (1, length, false, false, true);
    }

    /** Copy of the right channel while the matrix runs; one channel of the largest block. */
    juce::AudioBuffer<float> sideCopy;
    /** Key of the crossfade entry for the switch. */
    const juce::Identifier stateChangeKey { "stateChange" };
    /** Current switch; audio thread. */
    bool enabled = false;
    /** Switch taken over at the next crossfade. */
    std::atomic<bool> pendingEnabled { false };
    /** The matrix gain g. */
    const float gain = matrixGain();

private:
    friend class ParameterCrossfadingProcessor<MidSideEncoder<N>, N>;

    void processPass (juce::dsp::AudioBlock<float>& block)
    {
        if (block.getNumChannels() < 2 || ! enabled)
            return;

        // A block longer than prepared is matrixed in pieces that fit the copy (the matrix
        // has no memory, so the result is the same).
        const auto pieceLength = (size_t) sideCopy.getNumSamples();

        if (pieceLength == 0)
            return;

        for (size_t start = 0; start < block.getNumSamples(); start += pieceLength)
        {
            const auto n = std::min (pieceLength, block.getNumSamples() - start);
            auto piece = block.getSubBlock (start, n);
            auto* left = piece.getChannelPointer (0);
            auto* right = piece.getChannelPointer (1);
            auto* side = sideCopy.getWritePointer (0);

            juce::FloatVectorOperations::copy (side, right, (int) n);
            juce::FloatVectorOperations::copy (right, left, (int) n);
            juce::FloatVectorOperations::add (left, side, (int) n);
            juce::FloatVectorOperations::addWithMultiply (right, side, -1.0f, (int) n);
            piece.multiplyBy (gain);
        }
    }
};
} // namespace vdn
