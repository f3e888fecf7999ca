/*
 * Checks a mid/side matrix applied in place. In each case, mid = g(L+R) and side = g(L−R), where g
 * is the matrix gain. A one-channel block is left alone and a disabled encoder passes blocks
 * through. Channels past the second are scaled by g. The Encoder helper prepares at 48 kHz. When
 * switched on, it first processes one silent block, so the one-block switch-on crossfade is spent
 * before the block under test.
 */
#include <dsp/MidSideEncoder.h>

#include <gtest/gtest.h>

namespace
{
    constexpr int blockSize = 64;

    struct Encoder
    {
        explicit Encoder (int channels = 2, bool on = true)
        {
            encoder.prepare ({ 48000.0, (juce::uint32) blockSize, (juce::uint32) channels });

            if (on)
            {
                encoder.setEnabled (true);
                juce::AudioBuffer<float> settle (channels, blockSize);
                settle.clear();
                // Without this block, the first test block would be the crossfade block and would
                // not match the plain matrix values.
                encoder.process (juce::dsp::AudioBlock<float> (settle)); // the switch-on crossfade
            }
        }

        vdn::MidSideEncoder<1> encoder;
    };

    // Builds a buffer with one channel per listed value, each channel filled with that constant
    // for n samples.
    juce::AudioBuffer<float> constantBlock (std::initializer_list<float> channelValues, int n = blockSize)
    {
        juce::AudioBuffer<float> buffer ((int) channelValues.size(), n);
        int c = 0;
        for (auto v : channelValues)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (c++), v, n);
        return buffer;
    }
}

TEST (MidSideEncoder, MatrixGainIsMinusThreeDecibels)
{
    EXPECT_EQ (vdn::MidSideEncoder<1>::matrixGain(), 0.7079457640647888f);
    // 20·log10(g) = −3 dB, so g = 10^(−3/20).
    EXPECT_NEAR (20.0 * std::log10 ((double) vdn::MidSideEncoder<1>::matrixGain()), -3.0, 1.0e-6);
}

TEST (MidSideEncoder, EncodesMidAndSide)
{
    const auto g = vdn::MidSideEncoder<1>::matrixGain();

    struct Case { float left, right, mid, side; };
    const Case cases[] = {
        { 1.0f, 0.0f, g, g },
        { 0.5f, 0.5f, g, 0.0f },
        { 0.25f, -0.25f, 0.0f, 0.5f * g },
        { 0.75f, 0.25f, g, 0.5f * g },
    };

    for (const auto& c : cases)
    {
        Encoder e;
        // For example, L = 0.75 and R = 0.25 give mid g·1.0 = g and side g·0.5.
        auto buffer = constantBlock ({ c.left, c.right });
        e.encoder.process (juce::dsp::AudioBlock<float> (buffer));

        for (int i = 0; i < blockSize; ++i)
        {
            ASSERT_FLOAT_EQ (buffer.getSample (0, i), c.mid) << c.left << ", " << c.right;
            ASSERT_FLOAT_EQ (buffer.getSample (1, i), c.side) << c.left << ", " << c.right;
        }
    }
}

TEST (MidSideEncoder, EncodingTwiceReturnsLeftAndRightScaledByTwiceGainSquared)
{
    Encoder in, out;
    juce::Random random (42);
    juce::AudioBuffer<float> buffer (2, blockSize), original (2, blockSize);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < blockSize; ++i)
            buffer.setSample (c, i, random.nextFloat() * 2.0f - 1.0f);

    original.makeCopyOf (buffer);
    in.encoder.process (juce::dsp::AudioBlock<float> (buffer));
    // Encoding again gives g(mid+side) = g·g·2L on the first channel and g(mid−side) = 2g²R on the
    // second, so the original comes back scaled.
    out.encoder.process (juce::dsp::AudioBlock<float> (buffer));

    const auto g = (double) vdn::MidSideEncoder<1>::matrixGain();
    // g ≈ 0.70795 gives g² ≈ 0.501187 and 2g² ≈ 1.0023744.
    EXPECT_NEAR (2.0 * g * g, 1.0023744, 1.0e-7);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < blockSize; ++i)
            ASSERT_NEAR (buffer.getSample (c, i), original.getSample (c, i) * 1.0023744, 1.0e-6);
}

TEST (MidSideEncoder, LeavesMonoAndDisabledBlocksAndScalesExtraChannels)
{
    // A mono bus is never matrixed, whatever the switch.
    Encoder mono (1);
    auto one = constantBlock ({ 0.3f });
    mono.encoder.process (juce::dsp::AudioBlock<float> (one));
    EXPECT_EQ (one.getSample (0, 7), 0.3f);

    // Off: the block is unchanged.
    Encoder off (2, false);
    auto two = constantBlock ({ 0.3f, -0.6f });
    off.encoder.process (juce::dsp::AudioBlock<float> (two));
    EXPECT_EQ (two.getSample (0, 7), 0.3f);
    EXPECT_EQ (two.getSample (1, 7), -0.6f);

    // Channels beyond the first two are scaled by the matrix gain.
    Encoder four (4);
    auto buffer = constantBlock ({ 1.0f, 0.0f, 0.5f, -1.0f });
    four.encoder.process (juce::dsp::AudioBlock<float> (buffer));
    const auto g = vdn::MidSideEncoder<1>::matrixGain();
    EXPECT_FLOAT_EQ (buffer.getSample (2, 3), 0.5f * g);
    // Channel 2 goes from 0.5 to 0.5g, and channel 3 goes from −1 to −g.
    EXPECT_FLOAT_EQ (buffer.getSample (3, 3), -g);
}

TEST (MidSideEncoder, BlockLongerThanPreparedIsMatrixedWhole)
{
    Encoder e;
    // 3·64 + 5 = 197 samples, more than the 64 prepared; every sample must still come out encoded.
    auto buffer = constantBlock ({ 1.0f, 0.0f }, blockSize * 3 + 5);
    e.encoder.process (juce::dsp::AudioBlock<float> (buffer));

    const auto g = vdn::MidSideEncoder<1>::matrixGain();
    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        ASSERT_FLOAT_EQ (buffer.getSample (0, i), g) << i;
        ASSERT_FLOAT_EQ (buffer.getSample (1, i), g) << i;
    }
}

TEST (MidSideEncoder, SwitchingOnIsCrossfadedOverOneBlock)
{
    Encoder e (2, false);
    e.encoder.setEnabled (true);
    // The new switch value is taken up only by the next process call.
    EXPECT_FALSE (e.encoder.enabled);

    // L = 1, R = 0: encoded both channels are g. The block in which the switch lands is the
    // unencoded block faded out as 1 - r^2 plus the encoded one faded in as r^2.
    const auto g = (double) vdn::MidSideEncoder<1>::matrixGain();
    auto buffer = constantBlock ({ 1.0f, 0.0f });
    e.encoder.process (juce::dsp::AudioBlock<float> (buffer));
    EXPECT_TRUE (e.encoder.enabled);

    for (int i = 0; i < blockSize; ++i)
    {
        const auto r = (double) i / blockSize;
        // At sample 32, r = 0.5 and r² = 0.25, so the left channel is 0.75 + 0.25g ≈ 0.927.
        EXPECT_NEAR (buffer.getSample (0, i), (1.0 - r * r) + r * r * g, 1.0e-5) << i;
        EXPECT_NEAR (buffer.getSample (1, i), r * r * g, 1.0e-5) << i;
    }

    // Raising the switch with the value it already has crossfades between two identical
    // settings, which leaves the signal unchanged.
    e.encoder.setEnabled (true);
    auto same = constantBlock ({ 1.0f, 0.0f });
    e.encoder.process (juce::dsp::AudioBlock<float> (same));
    for (int i = 0; i < blockSize; ++i)
        ASSERT_NEAR (same.getSample (0, i), g, 1.0e-6) << i;
}
