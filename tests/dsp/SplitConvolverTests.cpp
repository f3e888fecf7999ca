/*
 * Checks vdn::AudioBufferFifo and vdn::ConvolverSplit. The caller fills the convolver's input
 * ring, each processNextBlock call consumes one block from it, and the results land in an output
 * ring that is signalled through blockDone. Each convolved result is compared sample by sample
 * with a direct reference convolution of seeded random signals. The ManualConvolver fixture calls
 * processNextBlock itself and uses settle to load the newest queued impulse response and clear the
 * switch-over before measuring; the last test lets the background thread do the same work. Other
 * cases cover empty input, silence while disabled, output overflow and destruction while running.
 */
#include <dsp/SplitConvolver.h>
#include <gtest/gtest.h>
#include <support/Polling.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 64;

    // One channel at the test rate with blocks of at most 64 samples; every convolver here is
    // built with this spec.
    juce::dsp::ProcessSpec monoSpec() { return { sampleRate, (juce::uint32) blockSize, 1 }; }

    // Uniform values in [-1, 1) from a seeded juce::Random, so the same seed gives the same signal
    // to the reference and to the convolver.
    std::vector<float> randomSignal (int length, juce::int64 seed)
    {
        juce::Random random (seed);
        std::vector<float> signal ((size_t) length);
        for (auto& s : signal)
            s = random.nextFloat() * 2.0f - 1.0f;
        return signal;
    }

    // Reference causal convolution cut to the input's length. The m <= n bound treats samples
    // before x[0] as zero, as for a convolver that starts from silence. For example, y[1] = h[0] *
    // x[1] + h[1] * x[0].
    std::vector<float> convolve (const std::vector<float>& x, const std::vector<float>& h)
    {
        std::vector<float> y (x.size(), 0.0f);
        for (size_t n = 0; n < x.size(); ++n)
            for (size_t m = 0; m < h.size() && m <= n; ++m)
                y[n] += h[m] * x[n - m];
        return y;
    }

    // A single-channel response at the test rate; setSize before setSample makes room for every
    // tap.
    vdn::ImpulseResponse makeResponse (const std::vector<float>& h)
    {
        vdn::ImpulseResponse response;
        response.samples.setSize (1, (int) h.size());
        for (size_t i = 0; i < h.size(); ++i)
            response.samples.setSample (0, (int) i, h[i]);
        response.sampleRate = sampleRate;
        response.stereo = juce::dsp::Convolution::Stereo::no;
        return response;
    }

    // Returns what ring.write returns, which the ring test shows is false when not every sample
    // fits.
    bool writeMono (vdn::AudioBufferFifo& ring, const float* samples, int count)
    {
        const float* channels[] = { samples };
        return ring.write (juce::dsp::AudioBlock<const float> (channels, 1, (size_t) count));
    }

    std::vector<float> readMono (vdn::AudioBufferFifo& ring, int count)
    {
        // Slots are prefilled with -99, then the resize trims the vector to the count the ring
        // actually delivered, so an empty ring yields an empty vector.
        std::vector<float> samples ((size_t) count, -99.0f);
        float* channels[] = { samples.data() };
        const auto got = ring.read (juce::dsp::AudioBlock<float> (channels, 1, (size_t) count));
        samples.resize (got.getNumSamples());
        return samples;
    }

}

// A 10-slot ring holds at most 9 samples, because one slot always stays free.
TEST (AudioBufferFifo, WrapsKeepsOneSampleFreeAndDropsWhatDoesNotFit)
{
    vdn::AudioBufferFifo ring (2, 10);
    EXPECT_EQ (ring.getFreeSpace(), 9);

    std::vector<float> ramp (20);
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = (float) i;

    EXPECT_TRUE (writeMono (ring, ramp.data(), 7));
    EXPECT_EQ (readMono (ring, 5), (std::vector<float> { 0, 1, 2, 3, 4 }));

    // 2 ready, 7 free: write 9 from index 7, wrapping; only 7 fit.
    EXPECT_FALSE (writeMono (ring, ramp.data() + 7, 9));
    // After the partial write, 9 samples are ready: 5 and 6 left over, plus 7 to 13. Reading 20
    // returns only those 9.
    EXPECT_EQ (ring.getNumReady(), 9);
    EXPECT_EQ (ring.getFreeSpace(), 0);
    EXPECT_EQ (readMono (ring, 20), (std::vector<float> { 5, 6, 7, 8, 9, 10, 11, 12, 13 }));
    EXPECT_EQ (readMono (ring, 4).size(), 0u);

    // Both positions now sit at 4: the write position went 7 + 7 and wrapped to 4, and the read
    // position went 5 + 9 and wrapped to 4. A request of 12 is therefore cut to the 9 free slots:
    // 6 up to the end of the storage and 3 from its start.
    const auto region = ring.prepareToWrite (12);
    EXPECT_EQ (region.requested, 12);
    EXPECT_EQ (region.start, 4);
    EXPECT_EQ (region.size1, 6);
    EXPECT_EQ (region.size2, 3);

    // With blocked set, the write fails and adds nothing.
    ring.blocked = true;
    EXPECT_FALSE (writeMono (ring, ramp.data(), 1));
    EXPECT_EQ (ring.getNumReady(), 0);
}

class ManualConvolver : public ::testing::Test
{
protected:
    /** Runs silent blocks through the convolver until the newest queued response is in use,
        then resets it so that nothing of the switch-over remains. */
    void settle (int expectedSize)
    {
        std::vector<float> silence (blockSize, 0.0f);
        // Silence keeps the convolver turning until the queued response is loaded. Draining the
        // output each round keeps the output ring from filling.
        ASSERT_TRUE (testing_support::waitFor ([&]
        {
            writeMono (convolver.inputRing, silence.data(), blockSize);
            convolver.processNextBlock();
            readMono (convolver.outputRing, 1 << 20);
            return convolver.secondConvolver.convolution.getCurrentIRSize() == expectedSize;
        }));

        // One more silent block runs after the reset request and its output is dropped, so
        // measurements start from an empty convolution state.
        convolver.secondConvolver.requestReset();
        writeMono (convolver.inputRing, silence.data(), blockSize);
        convolver.processNextBlock();
        readMono (convolver.outputRing, 1 << 20);
        // Clearing blockDone means the tests' wait (0) checks only see blocks the tests ran
        // themselves.
        convolver.blockDone.reset();
    }

    // Runs exactly one block and drains every sample that came out; 1 << 20 is only an upper bound
    // for the read.
    std::vector<float> runBlock (const float* input)
    {
        EXPECT_TRUE (writeMono (convolver.inputRing, input, blockSize));
        EXPECT_TRUE (convolver.processNextBlock());
        return readMono (convolver.outputRing, 1 << 20);
    }

    vdn::ConvolverSplit convolver { monoSpec(), 1024 };
};

TEST_F (ManualConvolver, ConvolvesBlockByBlockWithTheNewestQueuedResponse)
{
    // 300 taps reach past four 64-sample blocks, so the response's tail crosses block boundaries.
    const auto h = randomSignal (300, 1);

    // Three responses queued before one block: only the last one is loaded.
    ASSERT_TRUE (convolver.secondConvolver.impulseResponseQueue.push (makeResponse (randomSignal (100, 2))));
    ASSERT_TRUE (convolver.secondConvolver.impulseResponseQueue.push (makeResponse (randomSignal (200, 3))));
    ASSERT_TRUE (convolver.secondConvolver.impulseResponseQueue.push (makeResponse (h)));
    settle ((int) h.size());
    // All three queued responses were taken from the queue, though only the last one is in use.
    EXPECT_EQ (convolver.secondConvolver.impulseResponseQueue.getNumReady(), 0);

    const auto x = randomSignal (12 * blockSize, 4);
    const auto expected = convolve (x, h);

    // Each block's output must match the reference at the same offset, within 2e-4, so no latency
    // is added.
    for (int b = 0; b < 12; ++b)
    {
        const auto y = runBlock (x.data() + b * blockSize);
        ASSERT_EQ (y.size(), (size_t) blockSize);
        EXPECT_TRUE (convolver.blockDone.wait (0));

        for (int i = 0; i < blockSize; ++i)
            ASSERT_NEAR (y[(size_t) i], expected[(size_t) (b * blockSize + i)], 2.0e-4) << "block " << b << " sample " << i;
    }
}

TEST_F (ManualConvolver, EmptyInputGivesNothingAndDisabledGivesSilencePerBlock)
{
    // With nothing in the input ring, processNextBlock returns false, writes nothing and does not
    // signal blockDone.
    EXPECT_FALSE (convolver.processNextBlock());
    EXPECT_EQ (convolver.outputRing.getNumReady(), 0);
    EXPECT_FALSE (convolver.blockDone.wait (0));

    convolver.enabled = false;
    const auto x = randomSignal (3 * blockSize, 5);
    // Three blocks are queued at once. Each call consumes one, so the ready count grows by 64 per
    // call.
    ASSERT_TRUE (writeMono (convolver.inputRing, x.data(), 3 * blockSize));

    for (int b = 0; b < 3; ++b)
    {
        ASSERT_TRUE (convolver.processNextBlock());
        EXPECT_TRUE (convolver.blockDone.wait (0));
        EXPECT_EQ (convolver.outputRing.getNumReady(), (b + 1) * blockSize);
    }

    // A fourth call finds no full block, and the read of up to 256 then returns just the 192
    // zeros.
    EXPECT_FALSE (convolver.processNextBlock());
    EXPECT_EQ (readMono (convolver.outputRing, 4 * blockSize), std::vector<float> ((size_t) (3 * blockSize), 0.0f));
}

TEST (ConvolverSplit, FullOutputRingIsReportedInsteadOfSignalled)
{
    vdn::ConvolverSplit convolver (monoSpec(), 100); // 99 samples fit
    convolver.enabled = false;
    const std::vector<float> block (blockSize, 0.5f);

    ASSERT_TRUE (convolver.writeInput (juce::dsp::AudioBlock<const float> (std::array<const float*, 1> { block.data() }.data(), 1, blockSize)));
    // The first 64 samples fit, so the block is signalled and no overflow is counted.
    ASSERT_TRUE (convolver.processNextBlock());
    EXPECT_TRUE (convolver.blockDone.wait (0));
    EXPECT_EQ (convolver.outputOverflows.load(), 0);

    // The second block brings 64 more samples with only 35 slots free. processNextBlock still
    // returns true, but the overflow counter rises instead of blockDone being set, and 64 + 35 =
    // 99 samples are ready.
    ASSERT_TRUE (writeMono (convolver.inputRing, block.data(), blockSize));
    ASSERT_TRUE (convolver.processNextBlock());
    EXPECT_FALSE (convolver.blockDone.wait (0));
    EXPECT_EQ (convolver.outputOverflows.load(), 1);
    EXPECT_EQ (convolver.outputRing.getNumReady(), 99); // the part that fitted
}

TEST_F (ManualConvolver, DisablingResetsTheConvolutionInsideTheCrossfade)
{
    const auto h = randomSignal (300, 6);
    convolver.secondConvolver.impulseResponseQueue.push (makeResponse (h));
    settle ((int) h.size());

    std::vector<float> impulse (blockSize, 0.0f), silence (blockSize, 0.0f);
    impulse[0] = 1.0f;

    // An impulse at the start of a block returns the first 64 taps of h.
    auto y = runBlock (impulse.data());
    for (int i = 0; i < blockSize; ++i)
        ASSERT_NEAR (y[(size_t) i], h[(size_t) i], 2.0e-4);

    // The old-state pass plays the tail, faded out; the new-state pass starts from a reset
    // convolution and adds nothing.
    convolver.secondConvolver.setEnabled (false);
    y = runBlock (silence.data());
    EXPECT_FALSE (convolver.secondConvolver.currentEnabled);

    // The expected output is the tail h[64 + i] faded by 1 - ramp², where ramp = i / 64. At i =
    // 32, ramp is 0.5 and the factor is 0.75.
    float ramp = 0.0f;
    for (int i = 0; i < blockSize; ++i)
    {
        ASSERT_NEAR (y[(size_t) i], h[(size_t) (blockSize + i)] * (1.0f - ramp * ramp), 2.0e-4) << i;
        ramp += 1.0f / blockSize;
    }

    // Nothing of the response's tail is left.
    y = runBlock (silence.data());
    for (int i = 0; i < blockSize; ++i)
        ASSERT_NEAR (y[(size_t) i], 0.0f, 1.0e-6) << i;
}

TEST (ConvolverSplit, BackgroundThreadConvolvesWhatArrivesAndStopsCleanly)
{
    const auto h = randomSignal (150, 7);
    const auto x = randomSignal (40 * blockSize, 8);
    const auto expected = convolve (x, h);

    // A 4096-sample ring leaves room for the silence sent while waiting for the response.
    auto convolver = std::make_unique<vdn::ConvolverSplit> (monoSpec(), 4096);
    convolver->secondConvolver.impulseResponseQueue.push (makeResponse (h));
    convolver->startThread();

    // Let the response arrive, take back all the silence sent meanwhile, then restart from a
    // clean convolution.
    std::vector<float> silence (blockSize, 0.0f);
    size_t silenceSent = 0, silenceBack = 0;
    // Silence is fed and output drained until the response is loaded. writeInput may refuse a
    // block, so only accepted blocks count towards silenceSent.
    ASSERT_TRUE (testing_support::waitFor ([&]
    {
        const float* channels[] = { silence.data() };
        if (convolver->writeInput (juce::dsp::AudioBlock<const float> (channels, 1, blockSize)))
            silenceSent += blockSize;
        silenceBack += readMono (convolver->outputRing, 1 << 20).size();
        return convolver->secondConvolver.convolution.getCurrentIRSize() == (int) h.size();
    }));
    // Waits until every silent sample sent has come back, so none of it gets mixed into the
    // measured output.
    ASSERT_TRUE (testing_support::waitFor ([&]
    {
        silenceBack += readMono (convolver->outputRing, 1 << 20).size();
        return silenceBack == silenceSent;
    }));
    convolver->secondConvolver.requestReset();

    std::vector<float> output;
    // Writes one block, then waits on blockDone and drains until the output reaches that block's
    // end. The inner loop copes with a block arriving in pieces or a wait timing out.
    for (int b = 0; b < 40; ++b)
    {
        const float* channels[] = { x.data() + b * blockSize };
        ASSERT_TRUE (convolver->writeInput (juce::dsp::AudioBlock<const float> (channels, 1, blockSize)));

        while ((int) output.size() < (b + 1) * blockSize)
        {
            convolver->blockDone.wait (100);
            const auto got = readMono (convolver->outputRing, 1 << 20);
            output.insert (output.end(), got.begin(), got.end());
        }
    }

    // 40 blocks of 64 give 2560 samples, the reference's length.
    ASSERT_EQ (output.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        ASSERT_NEAR (output[i], expected[i], 2.0e-4) << i;

    // Destroyed while running with input waiting, and while idle.
    writeMono (convolver->inputRing, x.data(), 512);
    // 512 samples are still in the input ring when the convolver is destroyed with its thread
    // running.
    convolver.reset();

    // Destroyed at the end of the scope after 5 ms, with its thread started and no input ever
    // written.
    vdn::ConvolverSplit idle (monoSpec(), 256);
    idle.startThread();
    std::this_thread::sleep_for (std::chrono::milliseconds (5));
}
