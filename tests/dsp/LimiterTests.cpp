#include <dsp/Limiter.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>

namespace
{
    struct LimiterFixture
    {
        explicit LimiterFixture (int mode, int blockSize = 64) : limiter (scratch, mode)
        {
            vdn::prepareCrossfadeScratch (scratch, 2, blockSize);
        }

        // Runs one block of the given constant value on two channels; returns the buffer.
        juce::AudioBuffer<float> run (float value, int n = 64)
        {
            juce::AudioBuffer<float> buffer (2, n);
            for (int c = 0; c < 2; ++c)
                juce::FloatVectorOperations::fill (buffer.getWritePointer (c), value, n);

            limiter.process (juce::dsp::AudioBlock<float> (buffer));
            return buffer;
        }

        juce::AudioBuffer<float> scratch;
        vdn::Limiter<0> limiter;
    };
}

TEST (Limiter, CeilingIsMinusPointThreeDecibels)
{
    const auto ceiling = vdn::Limiter<0>::defaultCeiling();
    EXPECT_EQ (ceiling, 0.9660508632659912f);
    EXPECT_NEAR (20.0 * std::log10 ((double) ceiling), -0.3, 1.0e-6);

    LimiterFixture f (vdn::LimiterMode::soft);
    EXPECT_EQ (f.limiter.ceiling, ceiling);
    EXPECT_EQ (f.limiter.pendingCeiling.load(), ceiling);
}

TEST (Limiter, SoftClipCurve)
{
    // Input -> output of the soft curve at the standard ceiling. The curve is odd, slightly
    // above the ceiling (0.96605) for inputs beyond about 8.56, which is kept as designed.
    struct Case { float in; float out; };
    const Case cases[] = {
        { 0.0f, 0.0f }, { 0.1f, 0.096614f }, { 1.0f, 0.73598f }, { 2.0f, 0.93100f },
        { 10.0f, 0.96637f }, { -10.0f, -0.96637f }, { -1.0f, -0.73598f },
    };

    // A new instance in the default mode (soft) limits from its first block.
    for (const auto& c : cases)
    {
        LimiterFixture f (vdn::LimiterMode::soft);
        const auto out = f.run (c.in);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < out.getNumSamples(); ++i)
                ASSERT_NEAR (out.getSample (ch, i), c.out, 5.0e-6) << "input " << c.in;
    }

    const auto c = vdn::Limiter<0>::defaultCeiling();
    EXPECT_NEAR (vdn::Limiter<0>::softClip (1.0e-4f, c) / 1.0e-4f, c * 2.45550750702956 / 2.44506634652299, 1.0e-6);
    EXPECT_NEAR (vdn::Limiter<0>::softClip (1.0e30f, c), c * 0.821226666969744 / 0.814642734961073, 1.0e-6);
    EXPECT_LT (vdn::Limiter<0>::softClip (8.5f, c), c);
    EXPECT_GT (vdn::Limiter<0>::softClip (8.7f, c), c);
}

TEST (Limiter, HardClipAtExactlyTheCeilingAndOffPassesUnchanged)
{
    const auto c = vdn::Limiter<0>::defaultCeiling();

    struct Case { int mode; float in; float out; };
    const Case cases[] = {
        { vdn::LimiterMode::hard, 1.5f, c }, { vdn::LimiterMode::hard, -2.0f, -c },
        { vdn::LimiterMode::hard, 0.9f, 0.9f }, { vdn::LimiterMode::hard, c, c },
        { vdn::LimiterMode::hard, std::nextafter (c, 2.0f), c },
        { vdn::LimiterMode::hard, 1.0e30f, c },
        { vdn::LimiterMode::off, 1.5f, 1.5f }, { vdn::LimiterMode::off, -7.25f, -7.25f },
        { 3, 1.5f, 1.5f }, { -1, 4.0f, 4.0f },
    };

    for (const auto& k : cases)
    {
        LimiterFixture f (k.mode);
        const auto out = f.run (k.in);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < out.getNumSamples(); ++i)
                ASSERT_EQ (out.getSample (ch, i), k.out) << "mode " << k.mode << " input " << k.in;
    }

    // A NaN has no sign to clip towards: it comes out as silence.
    LimiterFixture f (vdn::LimiterMode::hard);
    EXPECT_EQ (f.run (std::numeric_limits<float>::quiet_NaN()).getSample (0, 5), 0.0f);
}

TEST (Limiter, NonFiniteSamplesComeOutWithinTheCeiling)
{
    // Whichever clipping mode is on, nothing beyond its ceiling leaves it: infinities come out at
    // the curve's limit of their sign, NaNs as silence. The block sizes take the four-at-a-time
    // path and the tail after it.
    const auto c = vdn::Limiter<0>::defaultCeiling();
    const auto softLimit = (float) (c * 0.821226666969744 / 0.814642734961073);
    constexpr auto infinity = std::numeric_limits<float>::infinity();
    const auto nan = std::numeric_limits<float>::quiet_NaN();

    struct Case { int mode; float in; float out; };
    const Case cases[] {
        { vdn::LimiterMode::soft, infinity, softLimit }, { vdn::LimiterMode::soft, -infinity, -softLimit },
        { vdn::LimiterMode::soft, nan, 0.0f }, { vdn::LimiterMode::soft, -nan, 0.0f },
        { vdn::LimiterMode::hard, infinity, c }, { vdn::LimiterMode::hard, -infinity, -c },
        { vdn::LimiterMode::hard, nan, 0.0f }, { vdn::LimiterMode::hard, -nan, 0.0f },
    };

    for (const auto& k : cases)
    {
        for (const auto n : { 64, 7 })
        {
            LimiterFixture f (k.mode, n);
            const auto out = f.run (k.in, n);

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < n; ++i)
                    ASSERT_NEAR (out.getSample (ch, i), k.out, 1.0e-6) << "mode " << k.mode << " input " << k.in << " sample " << i;
        }
    }
}

TEST (Limiter, ModeChangeIsCrossfadedOverOneBlock)
{
    const auto c = vdn::Limiter<0>::defaultCeiling();
    constexpr int n = 64;
    LimiterFixture f (vdn::LimiterMode::off, n);

    EXPECT_EQ (f.run (1.5f).getSample (0, 10), 1.5f);

    f.limiter.setMode (vdn::LimiterMode::hard);
    EXPECT_EQ (f.limiter.mode, vdn::LimiterMode::off); // nothing changes before the next block

    // The block in which the change lands blends the unclipped and the clipped signal: the
    // old path fades out as 1 - r^2, the new one is faded in before and after clipping.
    const auto blended = f.run (1.5f, n);
    EXPECT_EQ (f.limiter.mode, vdn::LimiterMode::hard);

    for (int i = 0; i < n; ++i)
    {
        const auto r = (double) i / n;
        const auto expected = (1.0 - r * r) * 1.5 + r * std::min (r * 1.5, (double) c);
        EXPECT_NEAR (blended.getSample (0, i), expected, 1.0e-5) << i;
        EXPECT_EQ (blended.getSample (1, i), blended.getSample (0, i));
    }

    EXPECT_EQ (blended.getSample (0, 0), 1.5f);
    EXPECT_GT (blended.getSample (0, n / 2), c);

    // From the next block on, clipped.
    const auto after = f.run (1.5f, n);
    for (int i = 0; i < n; ++i)
        ASSERT_EQ (after.getSample (0, i), c);
}

// The block form gives the one-sample curve's value to the bit for every sample, whatever its
// place in the block and however long the block, signed zeros, tiny, huge, infinite and NaN
// samples included.
TEST (Limiter, SoftClipOfABlockIsTheCurveOfEachSample)
{
    const float values[] { 0.0f, -0.0f, 1.0e-30f, -0.3f, 0.7f, 1.5f, -4.0f, 9.0f, 1.0e30f, -1.0e30f,
                           std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                           std::numeric_limits<float>::quiet_NaN(), 0.123f, -0.999f };
    constexpr auto count = std::size (values);
    const auto ceiling = vdn::Limiter<0>::defaultCeiling();

    for (size_t length = 1; length <= count; ++length)
    {
        float block[count];
        std::copy (values, values + length, block);
        vdn::softClipBlock (block, length, ceiling);

        for (size_t i = 0; i < length; ++i)
        {
            const auto expected = vdn::Limiter<0>::softClip (values[i], ceiling);
            ASSERT_EQ (0, std::memcmp (&expected, block + i, sizeof (float))) << "sample " << i << " of " << length;
        }
    }
}
