#include <dsp/DelayBuffer.h>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
    // Runs a ramp signal through the delay in blocks of the given sizes (cycled) and returns the
    // output of channel 0; channel c of the input is the sample index plus 1 plus 1000000 * c, so any
    // misplaced sample or channel is visible.
    std::vector<float> runRamp (DelayBuffer& delay, int numChannels, int totalSamples, std::vector<int> blockSizes,
                                std::vector<std::vector<float>>* allChannels = nullptr)
    {
        std::vector<std::vector<float>> out ((size_t) numChannels);
        juce::AudioBuffer<float> buffer (numChannels, *std::max_element (blockSizes.begin(), blockSizes.end()));

        int position = 0;
        size_t which = 0;

        while (position < totalSamples)
        {
            const auto n = std::min (blockSizes[which++ % blockSizes.size()], totalSamples - position);

            for (int c = 0; c < numChannels; ++c)
                for (int i = 0; i < n; ++i)
                    buffer.setSample (c, i, (float) (position + i + 1) + 1000000.0f * (float) c);

            juce::dsp::AudioBlock<float> block (buffer.getArrayOfWritePointers(), (size_t) numChannels, (size_t) n);
            delay.process (block);

            for (int c = 0; c < numChannels; ++c)
                for (int i = 0; i < n; ++i)
                    out[(size_t) c].push_back (buffer.getSample (c, i));

            position += n;
        }

        if (allChannels != nullptr)
            *allChannels = out;

        return out[0];
    }

    // Expected output for the ramp: input of d samples earlier, silence before the start.
    void expectDelayedRamp (const std::vector<std::vector<float>>& out, int delaySamples)
    {
        for (size_t c = 0; c < out.size(); ++c)
        {
            for (size_t i = 0; i < out[c].size(); ++i)
            {
                const auto source = (int) i - delaySamples;
                const auto expected = source < 0 ? 0.0f : (float) (source + 1) + 1000000.0f * (float) c;

                if (out[c][i] != expected)
                {
                    ADD_FAILURE() << "channel " << c << " sample " << i << ": " << out[c][i] << " != " << expected;
                    return;
                }
            }
        }
    }
}

TEST (DelayBuffer, DelayInSamplesForTheEditorsRangeAtCommonRates)
{
    struct Case { double rate; float ms; int samples; };
    const Case cases[] = {
        { 44100.0, 0.0f, 0 }, { 44100.0, 5.0f, 220 }, { 44100.0, 10.0f, 441 }, { 44100.0, 30.0f, 1323 },
        { 48000.0, 0.0f, 0 }, { 48000.0, 5.0f, 240 }, { 48000.0, 10.0f, 480 }, { 48000.0, 30.0f, 1440 },
        { 96000.0, 0.0f, 0 }, { 96000.0, 5.0f, 480 }, { 96000.0, 10.0f, 960 }, { 96000.0, 30.0f, 2880 },
        // The single-precision 0.001 makes this product slightly larger than 54.
        { 48000.0, 1.125f, 54 },
    };

    for (const auto& c : cases)
    {
        for (const auto block : { 1, 64, 512, 4096, 96000 })
        {
            DelayBuffer delay;
            delay.setLookAhead (c.ms);
            delay.prepare (c.rate, block, 2);
            EXPECT_EQ (delay.getDelaySamples(), c.samples) << c.rate << " Hz, " << c.ms << " ms, block " << block;

            // Set after prepare, the same count.
            DelayBuffer other;
            other.prepare (c.rate, block, 2);
            other.setLookAhead (c.ms);
            EXPECT_EQ (other.getDelaySamples(), c.samples);
        }
    }
}

TEST (DelayBuffer, RingHoldsOneSecondAndAtLeastTheLargestBlockPlusThirtyMs)
{
    EXPECT_EQ (DelayBuffer::ringLengthFor (44100.0, 512), 44100);
    EXPECT_EQ (DelayBuffer::ringLengthFor (96000.0, 96000), 96000 + 2880);
    EXPECT_EQ (DelayBuffer::ringLengthFor (48000.0, 48000), 48000 + 1440);

    DelayBuffer delay;
    EXPECT_EQ (delay.getRingLength(), 0);
    delay.prepare (44100.0, 44100, 2);
    delay.setLookAhead (30.0f);
    EXPECT_EQ (delay.getRingLength(), 44100 + 1323);
    EXPECT_EQ (delay.getDelaySamples(), 1323);
}

TEST (DelayBuffer, OutputIsTheInputDelayedBitExactAcrossTheRingsEnd)
{
    struct Case { double rate; float ms; std::vector<int> blocks; int channels; };
    const Case cases[] = {
        { 44100.0, 0.0f, { 512 }, 2 },
        { 44100.0, 10.0f, { 512 }, 2 },
        { 44100.0, 10.0f, { 1, 7, 64, 511, 300 }, 2 },
        { 48000.0, 30.0f, { 480 }, 1 },          // 100 blocks end exactly at the ring's end
        { 96000.0, 30.0f, { 4096, 13, 2000 }, 3 },
        { 22050.0, 5.0f, { 22050 }, 2 },          // blocks as long as the default ring
    };

    for (const auto& c : cases)
    {
        DelayBuffer delay;
        const auto largest = *std::max_element (c.blocks.begin(), c.blocks.end());
        delay.prepare (c.rate, largest, c.channels);
        delay.setLookAhead (c.ms);
        const auto d = delay.getDelaySamples();

        std::vector<std::vector<float>> out;
        runRamp (delay, c.channels, (int) (c.rate * 2.5), c.blocks, &out);
        SCOPED_TRACE (testing::Message() << c.rate << " Hz " << c.ms << " ms");
        expectDelayedRamp (out, d);
    }
}

TEST (DelayBuffer, ImpulseComesOutAfterTheDelayAndABlockEndingAtTheRingsEndWraps)
{
    DelayBuffer delay;
    delay.prepare (44100.0, 441, 1);
    delay.setLookAhead (10.0f);

    juce::AudioBuffer<float> buffer (1, 441);
    std::vector<float> out;

    for (int b = 0; b < 100; ++b)
    {
        buffer.clear();
        if (b == 0)
            buffer.setSample (0, 0, 1.0f);

        delay.process (juce::dsp::AudioBlock<float> (buffer));
        out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + 441);
    }

    // 100 blocks of 441 fill the one-second ring exactly: the write position is back at 0.
    EXPECT_EQ (delay.getWritePosition(), 0);
    EXPECT_EQ (out[441], 1.0f);
    EXPECT_EQ (std::count (out.begin(), out.end(), 0.0f), (long) out.size() - 1);
}

TEST (DelayBuffer, RestoredValuesOutsideTheEditorsRangeNeverReadOutsideTheRing)
{
    // Any look-ahead, however wild, is clamped to what the ring can deliver for the prepared
    // block size, and the output is still exactly the input delayed by the reported count.
    const float values[] = { -5.0f, -1.0e30f, 31.0f, 999.0f, 1000.0f, 5000.0f, 1.0e30f,
                             std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                             std::numeric_limits<float>::quiet_NaN() };

    for (const auto ms : values)
    {
        DelayBuffer delay;
        delay.prepare (48000.0, 512, 2);
        delay.setLookAhead (ms);

        const auto d = delay.getDelaySamples();
        EXPECT_GE (d, 0) << ms;
        EXPECT_LE (d, delay.getRingLength() - 512) << ms;

        std::vector<std::vector<float>> out;
        runRamp (delay, 2, 48000 * 3, { 512, 100 }, &out);
        SCOPED_TRACE (testing::Message() << ms << " ms -> " << d);
        expectDelayedRamp (out, d);
    }

    // Negative and non-finite times apply no delay; huge ones the largest the ring allows.
    DelayBuffer delay;
    delay.prepare (48000.0, 512, 2);
    delay.setLookAhead (-5.0f);
    EXPECT_EQ (delay.getDelaySamples(), 0);
    delay.setLookAhead (std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ (delay.getDelaySamples(), 0);
    delay.setLookAhead (1.0e30f);
    EXPECT_EQ (delay.getDelaySamples(), 48000 - 512);
}

TEST (DelayBuffer, BlocksLongerThanPreparedAndExtraChannelsStayInBounds)
{
    DelayBuffer delay;
    delay.prepare (44100.0, 64, 2);
    delay.setLookAhead (30.0f);
    const auto d = delay.getDelaySamples();
    ASSERT_EQ (d, 1323);

    // A host that breaks its promise of the largest block: still exactly delayed.
    std::vector<std::vector<float>> out;
    runRamp (delay, 2, 200000, { 100000, 64 }, &out);
    expectDelayedRamp (out, d);

    // More channels than prepared: the extra ones pass unchanged, the others are delayed.
    DelayBuffer twoChannels;
    twoChannels.prepare (44100.0, 256, 2);
    twoChannels.setLookAhead (1.0f);
    runRamp (twoChannels, 3, 4000, { 256 }, &out);
    EXPECT_EQ (out[2][10], 11.0f + 2000000.0f);
    EXPECT_EQ (out[1][100], 57.0f + 1000000.0f);
}

TEST (DelayBuffer, PrepareClearsTheRingAndFollowsTheNewRate)
{
    DelayBuffer unprepared;
    juce::AudioBuffer<float> buffer (2, 32);
    buffer.setSample (0, 3, 0.5f);
    unprepared.process (juce::dsp::AudioBlock<float> (buffer));
    EXPECT_EQ (buffer.getSample (0, 3), 0.5f); // nothing to read from before the first prepare

    DelayBuffer delay;
    delay.setLookAhead (10.0f);
    delay.prepare (44100.0, 256, 2);
    EXPECT_EQ (delay.getDelaySamples(), 441);

    std::vector<std::vector<float>> out;
    runRamp (delay, 2, 5000, { 256 }, &out);

    delay.prepare (96000.0, 256, 2);
    EXPECT_EQ (delay.getDelaySamples(), 960);
    EXPECT_EQ (delay.getLookAheadMs(), 10.0f);
    EXPECT_EQ (delay.getWritePosition(), 0);

    // After the prepare the first 960 samples come from the cleared ring.
    runRamp (delay, 2, 5000, { 256 }, &out);
    expectDelayedRamp (out, 960);
}
