// End-to-end audio through TessaAudioProcessor: the whole signal path as a host drives it.

#include <processor/PluginProcessor.h>
#include <dsp/AllocationCounter.h>
#include <support/MessageLoop.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <thread>

#if defined(__SSE__) || defined(__x86_64__)
 #include <xmmintrin.h>
 #define TESSALINE_TEST_MXCSR 1
#endif

namespace
{
    using Set = juce::AudioChannelSet;

    // Builds the layout the processor is asked to accept: the main stereo (or other) input, a
    // second input bus for the side chain (which may be disabled), and one output bus with the
    // same channel set as the main input.
    juce::AudioProcessor::BusesLayout makeLayout (Set mainIn, Set sideChain)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (mainIn);
        layout.inputBuses.add (sideChain);
        layout.outputBuses.add (mainIn);
        return layout;
    }

    /** A processor with helpers to set it up and to run audio through it block by block. */
    struct Chain
    {
        Chain() = default;

        // Throws rather than carrying on with the default buses, so a test that needs a side chain
        // cannot silently run without one.
        explicit Chain (Set sideChain)
        {
            if (! processor.setBusesLayout (makeLayout (Set::stereo(), sideChain)))
                throw std::runtime_error ("layout refused");
        }

        // Takes the value in the parameter's own units (dB, Hz, ratio) and converts it through the
        // parameter's range to the normalised 0..1 value the host would send. An unknown id throws
        // at once instead of leaving the setting unchanged.
        void setParameter (const juce::String& id, float plainValue)
        {
            auto* parameter = processor.parameters.getParameter (id);

            if (parameter == nullptr)
                throw std::runtime_error ("no parameter " + id.toStdString());

            parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
        }

        // ValueTree is a handle to shared data, so properties set through this copy, or through
        // band() and child(), change the processor's own state tree and reach its listeners.
        juce::ValueTree root() { return processor.stateTree; }
        // Band index is zero-based: band (3) is the band whose parameters carry the prefix "4_".
        juce::ValueTree band (int index) { return root().getChildWithName (BANDS).getChild (index); }
        juce::ValueTree child (const juce::Identifier& type) { return root().getChildWithName (type); }

        /** Every band and end filter off, limiter off: nothing but gains, delay and matrices. */
        void makeNeutral()
        {
            // Switching the filters off is what leaves the path neutral: the bands' gains and
            // dynamics settings are then never applied.
            for (int i = 0; i < 6; ++i)
                band (i).setProperty (FILTER_ON, 0, nullptr);

            root().setProperty (LIMITER_STATE, 0, nullptr);
        }

        // The rate and block size are kept so that settle() can feed blocks of exactly the
        // prepared size.
        void prepare (double rate, int blockSize)
        {
            sampleRate = rate;
            preparedBlockSize = blockSize;
            processor.prepareToPlay (rate, blockSize);
        }

        // A host passes one buffer holding every input and output channel, so with a stereo side
        // chain this is 4, not the 2 channels that come out.
        int numHostChannels() const
        {
            return juce::jmax (processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels());
        }

        /** Runs silent blocks so that every crossfade raised by the set-up is over. */
        void settle (int numBlocks = 3)
        {
            // One buffer of the prepared size is reused; it is cleared before each block because
            // processBlock writes its output into it.
            juce::AudioBuffer<float> silence (numHostChannels(), preparedBlockSize);

            for (int i = 0; i < numBlocks; ++i)
            {
                silence.clear();
                processor.processBlock (silence, midi);
            }
        }

        /** Processes the input (all host channels) in consecutive blocks of blockSize and returns
            the whole buffer as it came back. */
        juce::AudioBuffer<float> run (const juce::AudioBuffer<float>& input, int blockSize)
        {
            // The result starts as a copy of the input so it has the same channel count and
            // length; each processed block then overwrites its span.
            juce::AudioBuffer<float> output (input);

            // The last block is shorter when the length is not a multiple of blockSize: 8000
            // samples in blocks of 333 are 24 full blocks (7992 samples) and a last block of 8.
            for (int start = 0; start < input.getNumSamples(); start += blockSize)
            {
                const auto length = juce::jmin (blockSize, input.getNumSamples() - start);
                // A fresh buffer per block gives processBlock a buffer whose sample count is
                // exactly this block's length, as a host would; the input must have at least
                // numHostChannels() channels.
                juce::AudioBuffer<float> block (numHostChannels(), length);

                for (int ch = 0; ch < block.getNumChannels(); ++ch)
                    block.copyFrom (ch, 0, input, ch, start, length);

                processor.processBlock (block, midi);

                for (int ch = 0; ch < block.getNumChannels(); ++ch)
                    output.copyFrom (ch, start, block, ch, 0, length);
            }

            return output;
        }

        // Each Chain owns its own processor, so tests that compare two instances fed the same
        // audio build two Chains.
        TessaAudioProcessor processor;
        juce::MidiBuffer midi;
        // Zero until prepare() is called.
        double sampleRate = 0.0;
        int preparedBlockSize = 0;
    };

    /** Uniform noise per channel, scaled. */
    juce::AudioBuffer<float> noise (int numChannels, int numSamples, float amplitude = 0.5f, int seed = 7)
    {
        // A fixed seed makes the noise the same on every run and in every instance, so two chains
        // fed noise() with the same seed see identical input.
        juce::AudioBuffer<float> buffer (numChannels, numSamples);
        juce::Random random (seed);

        for (int ch = 0; ch < numChannels; ++ch)
            for (int i = 0; i < numSamples; ++i)
                buffer.setSample (ch, i, amplitude * (random.nextFloat() * 2.0f - 1.0f));

        return buffer;
    }

    juce::AudioBuffer<float> sine (int numChannels, int numSamples, double frequency, double sampleRate, float amplitude)
    {
        juce::AudioBuffer<float> buffer (numChannels, numSamples);

        for (int ch = 0; ch < numChannels; ++ch)
            for (int i = 0; i < numSamples; ++i)
                buffer.setSample (ch, i, amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * frequency * i / sampleRate));

        return buffer;
    }

    // Returns false at the first NaN or infinity found in any channel.
    bool allFinite (const juce::AudioBuffer<float>& buffer)
    {
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                if (! std::isfinite (buffer.getSample (ch, i)))
                    return false;

        return true;
    }

    float rmsDecibels (const juce::AudioBuffer<float>& buffer, int channel, int start, int length)
    {
        // The floor of -200 dB keeps a silent span finite instead of giving minus infinity.
        return juce::Decibels::gainToDecibels (buffer.getRMSLevel (channel, start, length), -200.0f);
    }

    float peak (const juce::AudioBuffer<float>& buffer, int channel, int start, int length)
    {
        // The largest absolute sample value in the span.
        return buffer.getMagnitude (channel, start, length);
    }

    /** Full-on settings: every band with dynamics working, both end filters at their steepest,
        mid/side in and out, look-ahead, soft clip, gains. */
    void configureEverything (Chain& chain)
    {
        // Gains alternate +6 and -6 dB, and DYNAMICS_MODE and FILTER_TYPE both cycle through 0, 1,
        // 2, so each mode and each filter type is used by two bands.
        for (int i = 0; i < 6; ++i)
        {
            const auto prefix = juce::String (i + 1);
            chain.setParameter (prefix + "_gain", i % 2 == 0 ? 6.0f : -6.0f);
            chain.setParameter (prefix + "_threshold", -40.0f);
            chain.setParameter (prefix + "_ratio", 8.0f);
            chain.setParameter (prefix + "_attack", 1.0f);
            chain.setParameter (prefix + "_release", 50.0f);
            chain.band (i).setProperty (FILTER_ON, 1, nullptr);
            chain.band (i).setProperty (DYNAMICS_ON, true, nullptr);
            chain.band (i).setProperty (DYNAMICS_MODE, i % 3, nullptr);
            chain.band (i).setProperty (FILTER_TYPE, i % 3, nullptr);
        }

        chain.setParameter ("highpass_end_slope", 3.0f);
        chain.setParameter ("lowpass_end_slope", 3.0f);
        chain.child (END_FILTERS).getChildWithName (END_FILTER_HIGHPASS).setProperty (ENABLED, 1, nullptr);
        chain.child (END_FILTERS).getChildWithName (END_FILTER_LOWPASS).setProperty (ENABLED, 1, nullptr);
        chain.child (MIDSIDETREE).setProperty (MS_ENCODE_IN, true, nullptr);
        chain.child (MIDSIDETREE).setProperty (MS_ENCODE_OUT, true, nullptr);
        // The look-ahead is given in milliseconds, as the latency tests show: 10 gives 441 samples
        // at 44.1 kHz.
        chain.root().setProperty (LOOK_AHEAD_SAMPLES, 10.0, nullptr);
        // Limiter state 1 is the one the block-size test relies on to keep the output within 1.0.
        chain.root().setProperty (LIMITER_STATE, 1, nullptr);
        chain.setParameter ("inputGain", 6.0f);
        chain.setParameter ("outputGain", 3.0f);
    }

    /** The dynamics at their extremes: the first numBands bands on, each at the steepest ratio
        with its threshold at -20 dB and no attack, in the given mode and RMS window; band gains
        of +18 and -18 dB in turn, or 0 dB. */
    void configureSteepDynamics (Chain& chain, int mode, double rmsWindowMs, bool alternatingGains, int numBands = 6)
    {
        // All six bands get the same dynamics settings; numBands only decides which bands have
        // FILTER_ON set, so bands beyond it keep their settings but are switched off.
        for (int i = 0; i < 6; ++i)
        {
            const auto prefix = juce::String (i + 1);
            chain.setParameter (prefix + "_gain", alternatingGains ? (i % 2 == 0 ? 18.0f : -18.0f) : 0.0f);
            chain.setParameter (prefix + "_threshold", -20.0f);
            // 12.1 is used as the steepest ratio; the expansion test relies on a slope of 11.1,
            // which is this ratio minus one.
            chain.setParameter (prefix + "_ratio", 12.1f);
            chain.setParameter (prefix + "_attack", 0.0f);
            // Stored as a bool here, whereas the other helpers store 0 or 1.
            chain.band (i).setProperty (FILTER_ON, i < numBands, nullptr);
            chain.band (i).setProperty (DYNAMICS_ON, true, nullptr);
            chain.band (i).setProperty (DYNAMICS_MODE, mode, nullptr);
            chain.band (i).setProperty (RMS_WINDOW_TIME_MS, rmsWindowMs, nullptr);
        }
    }
}

//==============================================================================
TEST (SignalPath, NeutralChainIsTheInputDelayedByTheReportedLatencyBitForBit)
{
    // The expected latency is the look-ahead in samples, truncated: 9 ms at 48 kHz is 432, 1.125
    // ms at 48 kHz is 54, 30 ms at 96 kHz is 2880, and 5 ms at 44.1 kHz is 220.5, reported as 220.
    struct Case { double rate; double lookAheadMs; int preparedBlock; int hostBlock; int expectedLatency; };
    const Case cases[] {
        { 44100.0, 0.0, 512, 512, 0 },
        { 48000.0, 9.0, 480, 480, 432 },      // the host is told exactly the delay that is applied
        { 48000.0, 1.125, 256, 100, 54 },
        { 44100.0, 10.0, 256, 256, 441 },
        { 96000.0, 30.0, 1024, 333, 2880 },
        { 44100.0, 5.0, 64, 200, 220 },       // host blocks larger than prepared
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.rate) + " Hz, " + juce::String (c.lookAheadMs) + " ms, blocks "
                      + juce::String (c.preparedBlock) + "/" + juce::String (c.hostBlock));
        Chain chain;
        chain.makeNeutral();
        chain.root().setProperty (LOOK_AHEAD_SAMPLES, c.lookAheadMs, nullptr);
        chain.prepare (c.rate, c.preparedBlock);
        // Blocks of silence first, so that no crossfade started by makeNeutral or the look-ahead
        // change overlaps the measured audio.
        chain.settle();

        const auto latency = chain.processor.getLatencySamples();
        EXPECT_EQ (latency, c.expectedLatency);
        // The delay actually applied must equal the latency reported to the host, or the host's
        // delay compensation would be off by the difference.
        EXPECT_EQ (latency, chain.processor.lookAheadDelay.getDelaySamples());

        const auto input = noise (2, 8000);
        // Host blocks of a different size than prepared (100 against 256, 333 against 1024, 200
        // against 64) check that the delay does not depend on how the audio is cut.
        const auto output = chain.run (input, c.hostBlock);

        for (int ch = 0; ch < 2; ++ch)
            {
            for (int i = 0; i < input.getNumSamples(); ++i)
            {
                // The first latency samples come out as zeros from the empty delay line; after
                // them every sample is the input shifted by exactly latency, compared with
                // ASSERT_EQ, so no rounding is allowed.
                const auto expected = i >= latency ? input.getSample (ch, i - latency) : 0.0f;
                ASSERT_EQ (output.getSample (ch, i), expected) << "channel " << ch << " sample " << i;
            }
        }
    }
}

TEST (SignalPath, LatencyFollowsTheLookAheadAndTheSampleRate)
{
    // The look-ahead is set before any prepare, so the processor has no rate to convert it with
    // yet.
    Chain chain;
    chain.root().setProperty (LOOK_AHEAD_SAMPLES, 10.0, nullptr);
    EXPECT_EQ (chain.processor.getLatencySamples(), 0); // nothing to delay before the first prepare

    chain.prepare (44100.0, 512);
    // 10 ms at 44.1 kHz is 441 samples.
    EXPECT_EQ (chain.processor.getLatencySamples(), 441);

    chain.prepare (96000.0, 512);
    // Preparing again at 96 kHz recomputes the same 10 ms as 960 samples, and the delay line
    // follows.
    EXPECT_EQ (chain.processor.getLatencySamples(), 960);
    EXPECT_EQ (chain.processor.lookAheadDelay.getDelaySamples(), 960);

    chain.root().setProperty (LOOK_AHEAD_SAMPLES, 5.0, nullptr);
    // Changing the look-ahead after prepare updates the latency at once, without a new prepare: 5
    // ms at 96 kHz is 480.
    EXPECT_EQ (chain.processor.getLatencySamples(), 480);

    chain.root().setProperty (LOOK_AHEAD_SAMPLES, 0.0, nullptr);
    EXPECT_EQ (chain.processor.getLatencySamples(), 0);
}

TEST (SignalPath, DifferenceListeningFadesInToSilenceAndOutAgain)
{
    // n is both the prepared and the host block size, so the fades examined below span exactly one
    // block.
    constexpr int n = 256;
    Chain chain;
    chain.makeNeutral();
    chain.root().setProperty (LOOK_AHEAD_SAMPLES, 2.0, nullptr);
    chain.prepare (48000.0, n);
    chain.settle();
    const auto latency = chain.processor.getLatencySamples();
    // 2 ms at 48 kHz is 96 samples, a fraction of the 256-sample block, so the delayed input of
    // the previous run fills the first 96 samples of the next block.
    ASSERT_EQ (latency, 96);

    const auto input = noise (2, 8 * n);
    chain.run (input, n); // fills the delay with this input's history

    // Sample i of the next block's delayed signal is the input sample latency places before the
    // end of the last run, which is what the delay line holds after chain.run.
    const auto delayed = [&] (int ch, int i) { return input.getSample (ch, input.getNumSamples() - latency + i); };

    chain.root().setProperty (FUG_MODE, true, nullptr);
    juce::AudioBuffer<float> block (2, n);
    // A silent block means that for its first latency samples the chain passes only the delayed
    // history, so the expected value is that history minus its faded-in copy: at i = 48, 1 -
    // 48/256 = 0.8125 of it remains.
    block.clear();
    chain.processor.processBlock (block, chain.midi);

    // Switching on: what the chain passes minus the delayed input faded in across the block.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < latency; ++i)
            ASSERT_NEAR (block.getSample (ch, i), delayed (ch, i) * (1.0f - (float) i / n), 1.0e-6f) << i;

    // Once the fade-in block is over: exact silence.
    const auto during = chain.run (noise (2, 6 * n, 0.5f, 99), n);
    // Exact zero: with the mode fully on, the subtraction cancels the delayed input bit for bit.
    EXPECT_EQ (during.getMagnitude (0, during.getNumSamples()), 0.0f);

    // Switching off fades the subtraction out; then the delayed input passes again.
    chain.root().setProperty (FUG_MODE, false, nullptr);
    // A new seed, so the output can be told apart from the noise still in the delay line.
    const auto after = noise (2, 4 * n, 0.5f, 5);
    const auto output = chain.run (after, n);

    for (int ch = 0; ch < 2; ++ch)
    {
        // The first latency samples still come from the previous noise and are not checked; from
        // there to the end of the block the subtraction is fading out, so the output is the
        // delayed input scaled by i/n: at i = 128 it is half.
        for (int i = latency; i < n; ++i)
            ASSERT_NEAR (output.getSample (ch, i), after.getSample (ch, i - latency) * (float) i / n, 1.0e-6f) << i;

        // From the second block on, the delayed input passes unchanged, compared exactly.
        for (int i = n; i < output.getNumSamples(); ++i)
            ASSERT_EQ (output.getSample (ch, i), after.getSample (ch, i - latency)) << i;
    }
}

TEST (SignalPath, HardLimiterClampsAtTheCeilingAndThePreLimiterTapSeesTheOutputGain)
{
    Chain chain;
    chain.makeNeutral();
    // Limiter state 2 is the hard clamp this test measures; state 1 is taken elsewhere as a soft
    // limit.
    chain.root().setProperty (LIMITER_STATE, 2, nullptr);
    chain.setParameter ("outputGain", 6.0f);
    chain.prepare (44100.0, 512);
    chain.settle();

    // 0.9 amplitude raised by 6 dB (about 1.995) peaks near 1.80, well above a ceiling of -0.3 dB
    // (about 0.966), so every peak of the sine is clamped.
    const auto input = sine (2, 8192, 440.0, 44100.0, 0.9f);
    const auto output = chain.run (input, 512);
    const auto ceiling = vdn::Limiter<0>::defaultCeiling();
    EXPECT_NEAR (juce::Decibels::gainToDecibels (ceiling), -0.3f, 1.0e-4f);

    for (int ch = 0; ch < 2; ++ch)
        EXPECT_EQ (peak (output, ch, 0, output.getNumSamples()), ceiling) << ch;

    // Below the ceiling, samples pass as the output gain made them.
    const auto gain = juce::Decibels::decibelsToGain (6.0f);
    for (int i = 0; i < output.getNumSamples(); ++i)
    {
        // Only samples comfortably below the ceiling are compared, so values right at the clamp
        // threshold are not held to the unclamped gain.
        if (std::abs (input.getSample (0, i) * gain) < ceiling * 0.99f)
        {
            ASSERT_NEAR (output.getSample (0, i), input.getSample (0, i) * gain, 1.0e-6f) << i;
        }
    }

    // The pre-limiter tap reads the level after the output gain but before the clamp: about 0.9 ×
    // 1.995 = 1.80, well above the ceiling.
    EXPECT_NEAR (chain.processor.preLimiterTap.value.load(), 0.9f * gain, 2.0e-3f);
    // The output gain's tap 0 is expected to read the clamped level, equal to the ceiling.
    EXPECT_NEAR (chain.processor.outputGain.taps.getTap (0)->value.load(), ceiling, 1.0e-6f);
}

TEST (SignalPath, InputAndOutputGainsAndTheirMeters)
{
    Chain chain;
    chain.makeNeutral();
    // +6 dB in and -12 dB out combine to about 1.995 × 0.251 = 0.501.
    chain.setParameter ("inputGain", 6.0f);
    chain.setParameter ("outputGain", -12.0f);
    chain.prepare (48000.0, 128);
    // One silent block is enough here, as the meters are refreshed after it and only the gains are
    // measured.
    chain.settle (1);

    // The meters hold the largest level since their last display refresh.
    chain.processor.inputGain.taps.getTap (0)->refresh();
    chain.processor.outputGain.taps.getTap (1)->refresh();

    const auto input = sine (2, 4096, 1000.0, 48000.0, 0.25f);
    const auto output = chain.run (input, 128);
    // Computed from the dB formula directly rather than from juce::Decibels, as an independent
    // check of the gain the processor applies.
    const auto gainIn = std::pow (10.0f, 0.05f * 6.0f);
    const auto gainOut = std::pow (10.0f, 0.05f * -12.0f);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < output.getNumSamples(); ++i)
            ASSERT_NEAR (output.getSample (ch, i), input.getSample (ch, i) * gainIn * gainOut, 1.0e-6f) << i;

    // Input tap 0 holds the peak after the input gain, 0.25 × 1.995 ≈ 0.499; output tap 1 holds it
    // after both gains, 0.25 × 0.501 ≈ 0.125.
    EXPECT_NEAR (chain.processor.inputGain.taps.getTap (0)->value.load(), 0.25f * gainIn, 1.0e-3f);
    EXPECT_NEAR (chain.processor.outputGain.taps.getTap (1)->value.load(), 0.25f * gainIn * gainOut, 1.0e-3f);

}

TEST (SignalPath, MidSideInAndOutRoundTrips)
{
    Chain chain;
    chain.makeNeutral();
    chain.child (MIDSIDETREE).setProperty (MS_ENCODE_IN, true, nullptr);
    chain.child (MIDSIDETREE).setProperty (MS_ENCODE_OUT, true, nullptr);
    chain.prepare (44100.0, 256);
    chain.settle();

    auto input = noise (2, 4096);
    // Right at 0.3 times the level of left, so a round trip that swapped or mixed the channels
    // would fail the comparison.
    input.applyGain (1, 0, input.getNumSamples(), 0.3f); // left and right differ in level too
    const auto output = chain.run (input, 256);

    // Two passes of the matrix give back left and right, scaled by 2 g^2 (+0.02 dB).
    const auto g = vdn::MidSideEncoder<1>::matrixGain();
    // Each pass computes (a + b)·g and (a − b)·g; applying it twice gives 2g²·L and 2g²·R, since
    // the cross terms cancel.
    const auto scale = 2.0f * g * g;
    EXPECT_NEAR (juce::Decibels::gainToDecibels (scale), 0.02f, 0.005f);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < input.getNumSamples(); ++i)
            ASSERT_NEAR (output.getSample (ch, i), input.getSample (ch, i) * scale, 1.0e-6f) << ch << " " << i;

    // Only the input matrix: the output carries mid and side.
    chain.child (MIDSIDETREE).setProperty (MS_ENCODE_OUT, false, nullptr);
    // Blocks of silence so the switch of the output matrix is fully crossfaded before the next
    // measurement.
    chain.settle();
    const auto encoded = chain.run (input, 256);

    for (int i = 0; i < input.getNumSamples(); ++i)
    {
        const auto left = input.getSample (0, i), right = input.getSample (1, i);
        // Mid is the sum and side the difference of left and right, each scaled once by g.
        ASSERT_NEAR (encoded.getSample (0, i), (left + right) * g, 1.0e-6f) << i;
        ASSERT_NEAR (encoded.getSample (1, i), (left - right) * g, 1.0e-6f) << i;
    }
}

TEST (SignalPath, EveryBlockSizeAndSampleRateGivesFiniteOutput)
{
    const double rates[] { 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 };
    // 1 and 7 test blocks far smaller than any internal chunk, and 511 and 8193 lengths that are
    // not powers of two; the block size is also the prepared size here.
    const int blockSizes[] { 1, 7, 64, 511, 4096, 8193 };

    for (const auto rate : rates)
    {
        for (const auto blockSize : blockSizes)
        {
            SCOPED_TRACE (juce::String (rate) + " Hz, " + juce::String (blockSize) + " samples");
            Chain chain;
            configureEverything (chain);
            chain.prepare (rate, blockSize);

            // Loud noise with a DC offset, then a tail of silence in which filters ring down
            // towards denormal levels.
            const auto length = juce::jmax (3 * blockSize, (int) (rate * 0.05));
            // The block size doubles as the seed, so every block size gets different noise.
            auto input = noise (2, length, 1.5f, blockSize);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < length; ++i)
                    input.setSample (ch, i, i < length / 2 ? input.getSample (ch, i) + 0.3f : 1.0e-30f);

            const auto output = chain.run (input, blockSize);
            ASSERT_TRUE (allFinite (output));
            // Only channel 0 is measured; the limiter left on by configureEverything must keep it
            // within 1.0 even though the input peaks near 1.8.
            EXPECT_LE (output.getMagnitude (0, output.getNumSamples()), 1.0f);
        }
    }
}

TEST (SignalPath, ARateThatIsNotFiniteAndPositiveKeepsTheLastUsableOne)
{
    // Such a rate keeps the rate of the last usable prepare, or 44.1 kHz before any: the output
    // stays finite and is what a prepare at that rate gives, and the latency reported is the
    // look-ahead at that rate.
    const double badRates[] { 0.0, -48000.0, std::numeric_limits<double>::quiet_NaN(),
                              std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(), 1.0e30 };
    const auto input = noise (2, 48000, 0.5f, 11);

    for (const auto bad : badRates)
    {
        for (const auto earlier : { 0.0, 96000.0 })
        {
            SCOPED_TRACE (juce::String (bad) + " Hz after " + juce::String (earlier) + " Hz");
            // The rate the bad prepare must fall back to: the earlier one if there was one,
            // otherwise 44.1 kHz.
            const auto kept = earlier > 0.0 ? earlier : 44100.0;
            Chain chain, twin;

            for (auto* c : { &chain, &twin })
            {
                configureEverything (*c);
                // The limiter is turned off so that the comparison below measures the chain itself
                // and not only a ceiling both outputs would hit.
                c->root().setProperty (LIMITER_STATE, 0, nullptr);

                if (earlier > 0.0)
                    c->prepare (earlier, 512);
            }

            chain.prepare (bad, 512);
            twin.prepare (kept, 512);

            // configureEverything sets a 10 ms look-ahead, so the latency is 0.01 s times the kept
            // rate: 441 at 44.1 kHz, 960 at 96 kHz.
            EXPECT_EQ (chain.processor.getLatencySamples(), (int) (0.01 * kept));

            const auto output = chain.run (input, 512);
            ASSERT_TRUE (allFinite (output));

            const auto expected = twin.run (input, 512);
            // The twin prepared at the kept rate gives the reference peak; the bad-rate instance
            // must match it within 0.1 %.
            const auto peak = expected.getMagnitude (0, expected.getNumSamples());
            EXPECT_NEAR (output.getMagnitude (0, output.getNumSamples()), peak, 1.0e-3f * peak);
        }
    }
}

TEST (SignalPath, AfterABurstTheOutputIsWhatItWouldHaveBeenWithoutIt)
{
    // One block at the largest float (or of infinities or NaNs), then -12 dBFS noise, limiter
    // off: three seconds on, the output is that of an instance that never heard the burst.
    struct Setting { const char* name; int mode; double rmsWindowMs; };
    // Modes 0 and 2 with a 5 ms RMS window, and mode 2 with a window of 0, which the compression
    // test treats as peak detection.
    const Setting settings[] {
        { "compression, RMS 5 ms", 0, 5.0 },
        { "upward expansion, RMS 5 ms", 2, 5.0 },
        { "upward expansion, peak", 2, 0.0 },
    };
    const float bursts[] { std::numeric_limits<float>::max(), std::numeric_limits<float>::infinity(),
                           std::numeric_limits<float>::quiet_NaN() };
    constexpr double rate = 48000.0;
    constexpr int blockSize = 512;
    // A whole number of blocks, about 3.5 s: 168000 / 512 is 328 blocks, 167936 samples.
    const auto length = (int) (3.5 * rate) / blockSize * blockSize;
    // Only the last 0.5 s (24000 samples) is compared, so about three seconds follow the burst.
    const auto tail = (int) (0.5 * rate);

    for (const auto& setting : settings)
    {
        for (const auto burst : bursts)
        {
            SCOPED_TRACE (juce::String (setting.name) + ", burst " + juce::String (burst));
            juce::AudioBuffer<float> outputs[2];

            for (int heard = 0; heard < 2; ++heard)
            {
                Chain chain;
                configureSteepDynamics (chain, setting.mode, setting.rmsWindowMs, true);
                chain.root().setProperty (LIMITER_STATE, 0, nullptr);
                chain.prepare (rate, blockSize);

                // Both instances get the same seed-21 noise, so after the first block their inputs
                // are identical.
                auto input = noise (2, length, juce::Decibels::decibelsToGain (-12.0f), 21);

                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < blockSize; ++i)
                        input.setSample (ch, i, heard == 0 ? burst : 0.0f);

                outputs[heard] = chain.run (input, blockSize);
            }

            for (int ch = 0; ch < 2; ++ch)
            {
                // RMS over the tail of each channel; a NaN or infinity still held in a filter or
                // detector would make this non-finite or far off.
                const auto afterBurst = outputs[0].getRMSLevel (ch, length - tail, tail);
                const auto without = outputs[1].getRMSLevel (ch, length - tail, tail);
                ASSERT_TRUE (std::isfinite (afterBurst));
                // Within 0.1 dB of the instance that never heard the burst.
                EXPECT_NEAR (juce::Decibels::gainToDecibels (afterBurst), juce::Decibels::gainToDecibels (without), 0.1) << "channel " << ch;
            }
        }
    }
}

TEST (SignalPath, UpwardExpansionAtItsExtremesStaysFiniteAndWithinItsLargestBoost)
{
    // Upward expansion at the steepest ratio, 20 dB below loud noise, no attack: each band boosts
    // by its slope (11.1) times the expander maximum gain, but never by more than 72 dB, on top of
    // its own gain, so the output stays finite and within the sum of those boosts, at every rate;
    // a limiter mode keeps its ceiling.
    struct Setting { const char* name; int numBands; double maxGainDb; bool alternatingGains; double rmsWindowMs; };
    const Setting settings[] {
        { "six bands at +/-18 dB, maximum +24 dB, RMS 1 s", 6, 24.0, true, 1000.0 },
        { "one band, default maximum", 1, 6.0, false, 5.0 },
        { "six bands, default maximum", 6, 6.0, false, 5.0 },
    };
    struct Run { double rate; int limiterMode; };
    const Run runs[] {
        { 22050.0, 0 }, { 44100.0, 0 }, { 48000.0, 0 }, { 96000.0, 0 }, { 192000.0, 0 }, { 384000.0, 0 },
        { 48000.0, 1 }, { 48000.0, 2 },
    };
    const auto ceiling = vdn::Limiter<0>::defaultCeiling();
    // A ceiling scaled by a fixed ratio, used as the bound for limiter mode 1.
    const auto softLimit = (float) (ceiling * 0.821226666969744 / 0.814642734961073);
    constexpr int blockSize = 512;

    for (const auto& setting : settings)
    {
        // The largest gain the bands can give together, in dB.
        auto mostGainDb = 0.0;

        // Bands that are off add nothing: with one band only band 1 counts.
        for (int i = 0; i < setting.numBands; ++i)
            mostGainDb += (setting.alternatingGains ? (i % 2 == 0 ? 18.0 : -18.0) : 0.0)
                        + juce::jmin (11.1 * setting.maxGainDb, 72.0);

        for (const auto& run : runs)
        {
            // Noise at +10 and +20 dBFS, 30 and 40 dB above the -20 dB thresholds.
            for (const auto levelDb : { 10.0f, 20.0f })
            {
                SCOPED_TRACE (juce::String (setting.name) + ", " + juce::String (run.rate) + " Hz, limiter "
                              + juce::String (run.limiterMode) + ", +" + juce::String (levelDb) + " dBFS");
                Chain chain;
                configureSteepDynamics (chain, (int) DynamicsMode::upwardExpansion, setting.rmsWindowMs,
                                        setting.alternatingGains, setting.numBands);
                // The maximum gain is stored in a subtree of its own, separate from the band
                // parameters.
                chain.child (EXPANDER_MAX_SUBTREE).setProperty (EXPANDER_MAX_GAIN, setting.maxGainDb, nullptr);
                chain.root().setProperty (LIMITER_STATE, run.limiterMode, nullptr);
                chain.prepare (run.rate, blockSize);
                chain.settle();   // the limiter's change of mode is crossfaded over a block of silence

                const auto amplitude = juce::Decibels::decibelsToGain (levelDb);
                // 100 blocks of noise; seed 4 keeps the input the same in every run.
                const auto output = chain.run (noise (2, 100 * blockSize, amplitude, 4), blockSize);
                ASSERT_TRUE (allFinite (output));

                const auto peak = output.getMagnitude (0, output.getNumSamples());

                // Without a limiter the bound is four times the input amplitude raised by the
                // combined boost; with one, the output must stay under the soft or hard limit
                // whatever the expansion does.
                if (run.limiterMode == 0)
                    EXPECT_LT (peak, 4.0f * amplitude * juce::Decibels::decibelsToGain ((float) mostGainDb));
                else
                    EXPECT_LE (peak, run.limiterMode == 1 ? softLimit : ceiling);
            }
        }
    }
}

TEST (SignalPath, BlocksLargerThanPreparedAreProcessedInPiecesOfThePreparedSize)
{
    constexpr int prepared = 256;
    constexpr int hostBlock = 1000;
    // Two identically configured instances: one is handed 1000-sample blocks, the other the pieces
    // those blocks should be cut into.
    Chain large, pieces;

    for (auto* chain : { &large, &pieces })
    {
        configureEverything (*chain);
        chain->prepare (48000.0, prepared);
    }

    const auto input = noise (2, 6 * hostBlock, 0.8f, 3);
    // Every host block here is larger than the 256 samples prepared.
    const auto fromLargeBlocks = large.run (input, hostBlock);

    // The same audio in the pieces the processor cuts a 1000-sample block into.
    juce::AudioBuffer<float> expected (input);

    for (int start = 0; start < input.getNumSamples(); start += hostBlock)
    {
        // Each 1000-sample block becomes pieces of 256, 256, 256 and a last one of 232 (1000 −
        // 768), fed in order.
        for (int offset = 0; offset < hostBlock; offset += prepared)
        {
            const auto length = juce::jmin (prepared, hostBlock - offset);
            juce::AudioBuffer<float> block (2, length);

            for (int ch = 0; ch < 2; ++ch)
                block.copyFrom (ch, 0, input, ch, start + offset, length);

            pieces.processor.processBlock (block, pieces.midi);

            for (int ch = 0; ch < 2; ++ch)
                expected.copyFrom (ch, start + offset, block, ch, 0, length);
        }
    }

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < input.getNumSamples(); ++i)
            ASSERT_EQ (fromLargeBlocks.getSample (ch, i), expected.getSample (ch, i)) << ch << " " << i;
}

TEST (SignalPath, UnpreparedAndEmptyBlocksDoNoHarm)
{
    // Before any prepare: the main channels pass unchanged, with and without a side chain.
    for (const auto& sideChain : { Set::disabled(), Set::stereo() })
    {
        Chain chain (sideChain);
        // With a stereo side chain the buffer has 4 channels; only the main pair is checked, as
        // the side chain is not an output.
        const auto input = noise (chain.numHostChannels(), 300);
        // No prepare is called, so processBlock runs on a processor that has never been told a
        // rate or block size.
        const auto output = chain.run (input, 300);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < input.getNumSamples(); ++i)
                ASSERT_EQ (output.getSample (ch, i), input.getSample (ch, i));
    }

    // A block of no samples changes nothing: afterwards the output is the same as without it.
    Chain withEmpty, without;

    for (auto* chain : { &withEmpty, &without })
    {
        configureEverything (*chain);
        // Difference listening is turned on too, so the empty blocks pass through its fade as
        // well.
        chain->root().setProperty (FUG_MODE, true, nullptr);
        chain->prepare (44100.0, 128);
    }

    juce::AudioBuffer<float> empty (2, 0);
    // A block of zero samples and then one with no channels are both given to the processor; any
    // state they advanced would show as a difference below.
    withEmpty.processor.processBlock (empty, withEmpty.midi);
    juce::AudioBuffer<float> noChannels (0, 128);
    withEmpty.processor.processBlock (noChannels, withEmpty.midi);

    const auto input = noise (2, 1024);
    const auto a = withEmpty.run (input, 128);
    const auto b = without.run (input, 128);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < input.getNumSamples(); ++i)
            ASSERT_EQ (a.getSample (ch, i), b.getSample (ch, i)) << ch << " " << i;
}

// The key buffer holds the two main channels plus any side-chain channels: 2, 3 or 4.
TEST (SignalPath, PrepareRecordsWhetherASideChainIsConnected)
{
    struct Case { const char* name; Set sideChain; bool available; int keyChannels; };
    const Case cases[] {
        { "none", Set::disabled(), false, 2 },
        { "mono", Set::mono(), true, 3 },
        { "stereo", Set::stereo(), true, 4 },
    };

    for (const auto& c : cases)
    {
        Chain chain (c.sideChain);
        int notifications = 0;
        // The count is reset after the callback is attached in case attaching it already reported
        // the current value.
        vdn::ValueTreeCallback<bool> watch (chain.root(), SIDE_CHAIN_AVAILABLE, [&] (bool) { ++notifications; });
        notifications = 0;

        chain.prepare (48000.0, 256);
        EXPECT_EQ ((bool) chain.root().getProperty (SIDE_CHAIN_AVAILABLE), c.available) << c.name;
        EXPECT_EQ (chain.processor.sideChainAvailable.load(), c.available) << c.name;
        EXPECT_EQ (chain.processor.numSideChainChannels, c.available ? c.sideChain.size() : 0) << c.name;
        if (c.available)
        {
            // Only checked when a side chain exists: changing from not available to available must
            // notify once.
            EXPECT_EQ (notifications, 1) << c.name;
        }

        // Preparing again with the same buses tells the listeners nothing new.
        notifications = 0;
        // A second prepare with the same buses but a new rate and block size must not report the
        // side chain again, yet the key buffer is resized to the new block size.
        chain.prepare (44100.0, 512);
        EXPECT_EQ (notifications, 0) << c.name;
        EXPECT_EQ (chain.processor.keyBuffer.getNumChannels(), c.keyChannels) << c.name;
        EXPECT_EQ (chain.processor.keyBuffer.getNumSamples(), 512) << c.name;
    }
}

TEST (SignalPath, InputAnalyserShowsTheSideChainOnlyWhileASideChainBandIsKeyListened)
{
    Chain chain (Set::stereo());
    chain.makeNeutral();

    // Main channels carry 1 and 2, the side chain 10 and 20: the analyser's ring holds their sum.
    const auto analysedSum = [&chain]
    {
        // Preparing before each measurement empties the ring, so it holds only this one block.
        chain.prepare (48000.0, 256); // empties the analyser's ring
        juce::AudioBuffer<float> block (4, 256);
        for (int ch = 0; ch < 4; ++ch)
            juce::FloatVectorOperations::fill (block.getWritePointer (ch), ch < 2 ? (float) (ch + 1) : (float) (10 * (ch - 1)), 256);

        chain.processor.processBlock (block, chain.midi);

        auto& analysis = chain.processor.inputAnalyser.fftProcessing;
        // The ring is read under its lock, the same lock the processor takes to write it.
        const juce::ScopedLock lock (analysis.ringLock);
        int start1, size1, start2, size2;
        analysis.sampleFifo.prepareToRead (analysis.sampleFifo.getNumReady(), start1, size1, start2, size2);
        // Every sample of the block is the same constant, so any sample stands for the whole; -1
        // is returned if the ring does not hold exactly the one block, and no expected value can
        // equal it.
        return size1 + size2 == 256 ? analysis.sampleRing.getSample (0, start1 + 100) : -1.0f;
    };

    // Detector input 2 selects the side chain, as the expected sums show; 1 makes the band listen
    // to the main input.
    const auto setDetector = [&chain] (int band, int input) { chain.band (band).setProperty (DETECTOR_INPUT_CHOICE, input, nullptr); };
    const auto keyListen = [&chain] (int band) { chain.child (KEY_LISTEN_SUBTREE).setProperty (KEY_LISTEN_BAND_INDEX, band, nullptr); };
    const auto select = [&chain] (int band) { chain.root().setProperty (CURRENT_BAND, band, nullptr); };

    EXPECT_EQ (analysedSum(), 3.0f);

    select (1);
    setDetector (1, 2);
    // Choosing the side chain alone is not enough: the analyser changes only while a band is also
    // key-listened.
    EXPECT_EQ (analysedSum(), 3.0f) << "side chain chosen, but no band key-listened";

    keyListen (1);
    EXPECT_EQ (analysedSum(), 30.0f);

    // Another band's detector input changes: the current band still listens to the side chain.
    setDetector (3, 1);
    // The processor tracks the detector input of the current band only, so changing band 4's has
    // no effect while band 2 is selected.
    EXPECT_EQ (chain.processor.currentBandDetectorInput.load(), 2);
    EXPECT_EQ (analysedSum(), 30.0f);

    // Selecting a band that listens to itself, or an end filter, shows the main input.
    select (3);
    EXPECT_EQ (chain.processor.currentBandDetectorInput.load(), 1);
    EXPECT_EQ (analysedSum(), 3.0f);
    setDetector (5, 2); // not the current band
    EXPECT_EQ (chain.processor.currentBandDetectorInput.load(), 1);
    EXPECT_EQ (analysedSum(), 3.0f);
    // Index 6 is past the six bands and gives a detector input of 0.
    select (6);
    EXPECT_EQ (chain.processor.currentBandDetectorInput.load(), 0);

    select (1);
    EXPECT_EQ (analysedSum(), 30.0f);
    // -1 means no band is key-listened.
    keyListen (-1);
    EXPECT_EQ (analysedSum(), 3.0f) << "key listen ended";
}

TEST (SignalPath, InputAnalyserShowsTheMainInputWhenNoSideChainIsConnected)
{
    Chain chain;
    chain.makeNeutral();
    chain.root().setProperty (CURRENT_BAND, 0, nullptr);
    // The band asks for the side chain and is key-listened, but the buses have none.
    chain.band (0).setProperty (DETECTOR_INPUT_CHOICE, 2, nullptr);
    chain.child (KEY_LISTEN_SUBTREE).setProperty (KEY_LISTEN_BAND_INDEX, 0, nullptr);
    chain.prepare (48000.0, 256);
    // Without a side chain the key buffer still has the two main channels.
    EXPECT_EQ (chain.processor.keyBuffer.getNumChannels(), 2);

    juce::AudioBuffer<float> block (2, 256);
    juce::FloatVectorOperations::fill (block.getWritePointer (0), 1.0f, 256);
    juce::FloatVectorOperations::fill (block.getWritePointer (1), 2.0f, 256);
    chain.processor.processBlock (block, chain.midi);

    auto& analysis = chain.processor.inputAnalyser.fftProcessing;
    const juce::ScopedLock lock (analysis.ringLock);
    ASSERT_EQ (analysis.sampleFifo.getNumReady(), 256);
    int start1, size1, start2, size2;
    analysis.sampleFifo.prepareToRead (256, start1, size1, start2, size2);
    // 1 + 2 = 3: the main input's sum, not silence, is shown.
    EXPECT_EQ (analysis.sampleRing.getSample (0, start1 + 10), 3.0f);
}

#if TESSALINE_TEST_MXCSR
TEST (SignalPath, TheCallersFloatingPointStateComesBack)
{
    Chain chain;
    configureEverything (chain);
    chain.prepare (44100.0, 64);
    const auto original = _mm_getcsr();

    for (const auto flags : { 0x0000u, 0x8040u, 0x8000u, 0x0040u })
    {
        // The two bits masked by 0x8040 are cleared and then set in each of their four
        // combinations, leaving the rest of the register as the test found it.
        _mm_setcsr ((original & ~0x8040u) | flags);
        const auto before = _mm_getcsr();
        chain.run (noise (2, 256), 64);
        // Whatever the processor changes in the register while it runs, the caller's value must be
        // back when processBlock returns.
        EXPECT_EQ (_mm_getcsr(), before) << std::hex << flags;
    }

    // The register is put back so later tests run with the state this one found.
    _mm_setcsr (original);
}
#endif

TEST (SignalPath, AudioActivityMarksTheAnalysersActiveAndIdle)
{
    Chain chain;
    chain.prepare (44100.0, 256);
    auto& analysis = chain.processor.outputAnalyser.fftProcessing;
    // A freshly prepared analyser starts idle.
    EXPECT_TRUE (analysis.audioIdle.load());

    // One block of silence is enough: activity follows processBlock calls, not the level of the
    // audio.
    chain.settle (1);
    // The flag is cleared on the message thread, so the loop is run until it changes, for up to
    // 1000 ms.
    EXPECT_TRUE (testing_support::runMessageLoopUntil ([&] { return ! analysis.audioIdle.load(); }, 1000));
    EXPECT_FALSE (chain.processor.inputAnalyser.fftProcessing.audioIdle.load());

    // With no further blocks the analyser goes idle again within 1500 ms.
    EXPECT_TRUE (testing_support::runMessageLoopUntil ([&] { return analysis.audioIdle.load(); }, 1500));
}

TEST (SignalPath, SettingsChangedFromOtherThreadsWhileAudioRuns)
{
    Chain chain (Set::stereo());
    // A stereo side chain gives the audio thread 4-channel blocks.
    chain.prepare (48000.0, 128);

    std::atomic<bool> stop { false };
    std::atomic<bool> finite { true };
    std::atomic<int> blocks { 0 };

    std::thread audio ([&]
    {
        // The same noise is processed every time; only the settings change between blocks.
        auto input = noise (4, 128);
        juce::AudioBuffer<float> block (4, 128);
        juce::MidiBuffer midi;

        while (! stop.load())
        {
            block.makeCopyOf (input, true);
            chain.processor.processBlock (block, midi);
            // Only this thread writes finite, so the read and the store need not be one atomic
            // step.
            finite = finite && allFinite (block);
            ++blocks;
        }
    });

    // Host automation of every parameter from a thread of its own.
    std::thread automation ([&]
    {
        juce::Random random (11);
        const auto& all = chain.processor.getParameters();

        while (! stop.load())
            for (auto* parameter : all)
                parameter->setValueNotifyingHost (random.nextFloat());
    });

    // State-tree changes on the message thread, as the editor makes them.
    juce::Random random (5);
    const auto end = juce::Time::getMillisecondCounter() + 1500;

    // At least 1.5 s, and longer if needed until 50 blocks have been processed, so a slow machine
    // still runs enough audio.
    while (juce::Time::getMillisecondCounter() < end || blocks.load() < 50)
    {
        const auto bandIndex = random.nextInt (6);
        auto band = chain.band (bandIndex);
        band.setProperty (FILTER_ON, random.nextBool(), nullptr);
        band.setProperty (FILTER_TYPE, random.nextInt (3), nullptr);
        band.setProperty (MUTE_ON, random.nextBool(), nullptr);
        band.setProperty (DYNAMICS_ON, random.nextBool(), nullptr);
        band.setProperty (DYNAMICS_MODE, random.nextInt (3), nullptr);
        band.setProperty (DETECTOR_INPUT_CHOICE, random.nextInt (3), nullptr);
        // nextInt (8) gives indices 0 to 7, past the six bands, and nextInt (7) - 1 below gives -1
        // (none) to 5.
        chain.root().setProperty (CURRENT_BAND, random.nextInt (8), nullptr);
        chain.child (KEY_LISTEN_SUBTREE).setProperty (KEY_LISTEN_BAND_INDEX, random.nextInt (7) - 1, nullptr);
        chain.child (SOLO_SUBTREE).setProperty (SOLO_BAND_INDEX, random.nextInt (7) - 1, nullptr);
        chain.child (MIDSIDETREE).setProperty (MS_ENCODE_IN, random.nextBool(), nullptr);
        chain.child (MIDSIDETREE).setProperty (MS_ENCODE_OUT, random.nextBool(), nullptr);
        chain.root().setProperty (LIMITER_STATE, random.nextInt (3), nullptr);
        chain.root().setProperty (FUG_MODE, random.nextBool(), nullptr);
        chain.root().setProperty (DYNAMICS_STEREO_LINK, random.nextBool(), nullptr);
        // Look-ahead from 0 to 30 ms, so the latency changes while audio runs.
        chain.root().setProperty (LOOK_AHEAD_SAMPLES, random.nextDouble() * 30.0, nullptr);
        chain.child (END_FILTERS).getChild (random.nextInt (2)).setProperty (ENABLED, random.nextBool(), nullptr);
        // Lets listeners that run on the message loop see the changes before the next set.
        testing_support::runMessageLoopFor (2);
    }

    stop = true;
    // The flag is set before both joins, so neither loop runs on.
    audio.join();
    automation.join();
    EXPECT_TRUE (finite.load());
    EXPECT_GE (blocks.load(), 50);
}

//==============================================================================
TEST (SignalPath, BellBoostMeasuresItsGainAtItsFrequency)
{
    struct Case { double rate; float gainDb; };
    const Case cases[] { { 48000.0, 6.0f }, { 44100.0, 6.0f }, { 96000.0, -6.0f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.rate) + " Hz, " + juce::String (c.gainDb) + " dB");
        Chain chain;
        chain.makeNeutral();
        // Band index 3 is band 4, whose filter is used as a bell at 1 kHz here.
        chain.band (3).setProperty (FILTER_ON, 1, nullptr); // band 4: a bell at 1 kHz
        chain.setParameter ("4_freq", 1000.0f);
        chain.setParameter ("4_gain", c.gainDb);
        chain.prepare (c.rate, 512);
        chain.settle();

        // One second of audio; only the second half is measured, so the filter's start-up does not
        // count.
        const auto length = (int) c.rate;
        const auto output = chain.run (sine (2, length, 1000.0, c.rate, 0.25f), 512);
        // A sine's RMS is its amplitude over √2: 0.25 gives about -15.05 dB.
        const auto inputLevel = juce::Decibels::gainToDecibels (0.25f / std::sqrt (2.0f));

        for (int ch = 0; ch < 2; ++ch)
            EXPECT_NEAR (rmsDecibels (output, ch, length / 2, length / 2) - inputLevel, c.gainDb, 0.05f) << ch;

        // Two octaves away the bell has little effect.
        const auto away = chain.run (sine (2, length, 4000.0, c.rate, 0.25f), 512);
        // Only channel 0 is checked away from the bell, to within 1.5 dB of the input.
        EXPECT_LT (std::abs (rmsDecibels (away, 0, length / 2, length / 2) - inputLevel), 1.5f);
    }
}

TEST (SignalPath, CompressingBandReducesASteadySineByItsStaticCurve)
{
    // The detector measures the peak level, or with an RMS window the RMS level (a sine's is
    // 3 dB lower).
    struct Case { float thresholdDb; float ratio; double rmsWindowMs; };
    const Case cases[] { { -18.0f, 4.0f, 0.0 }, { -12.0f, 2.0f, 0.0 }, { -30.0f, 8.0f, 0.0 }, { 0.0f, 4.0f, 0.0 },
                         { -18.0f, 4.0f, 5.0 }, { -30.0f, 8.0f, 5.0 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.thresholdDb) + " dB, ratio " + juce::String (c.ratio) + ", RMS window "
                      + juce::String (c.rmsWindowMs) + " ms");
        Chain chain;
        // The RMS window is set before makeNeutral; makeNeutral touches only FILTER_ON and the
        // limiter, so the window is kept.
        chain.band (3).setProperty (RMS_WINDOW_TIME_MS, c.rmsWindowMs, nullptr);
        chain.makeNeutral();
        chain.band (3).setProperty (FILTER_ON, 1, nullptr);
        chain.band (3).setProperty (DYNAMICS_ON, true, nullptr);
        chain.band (3).setProperty (DYNAMICS_MODE, 0, nullptr);
        chain.band (3).setProperty (DETECTOR_INPUT_CHOICE, 1, nullptr); // the whole input, 20 Hz to 20 kHz
        chain.setParameter ("4_freq", 1000.0f);
        chain.setParameter ("4_gain", 0.0f);
        chain.setParameter ("4_threshold", c.thresholdDb);
        chain.setParameter ("4_ratio", c.ratio);
        chain.setParameter ("4_attack", 1.0f);
        chain.setParameter ("4_hold", 0.0f);
        chain.setParameter ("4_release", 20.0f);
        chain.prepare (48000.0, 512);
        chain.settle();

        const auto* threshold = chain.processor.parameters.getRawParameterValue ("4_threshold");
        const auto* ratio = chain.processor.parameters.getRawParameterValue ("4_ratio");
        const auto amplitude = 0.5f;
        // For the peak detector the level is that of 0.5, about -6.02 dB; with an RMS window it is
        // 0.5/√2, about -9.03 dB.
        const auto level = juce::Decibels::gainToDecibels (c.rmsWindowMs > 0.0 ? amplitude / std::sqrt (2.0f) : amplitude);
        const auto over = juce::jmax (0.0f, level - threshold->load());
        // The values are read back from the parameters rather than taken from the case, so any
        // rounding the parameter applies is used. Threshold -18 dB, ratio 4, peak detector: over =
        // 11.98 dB, change = -11.98 × 0.75 ≈ -8.99 dB; with the RMS window, over = 8.97 dB and
        // change ≈ -6.73 dB.
        const auto expectedChange = -over * (1.0f - 1.0f / ratio->load());

        const auto length = 48000;
        const auto output = chain.run (sine (2, length, 1000.0, 48000.0, amplitude), 512);
        const auto inputLevel = juce::Decibels::gainToDecibels (amplitude / std::sqrt (2.0f));

        for (int ch = 0; ch < 2; ++ch)
            EXPECT_NEAR (rmsDecibels (output, ch, length / 2, length / 2) - inputLevel, expectedChange, 0.25f) << ch;
    }
}

TEST (SignalPath, EndFiltersStandAsideWhileAnyBandIsSoloedOrKeyListened)
{
    Chain chain;
    chain.makeNeutral();
    for (int i = 0; i < 6; ++i)
        chain.band (i).setProperty (FILTER_ON, 1, nullptr); // every band a flat bell

    chain.setParameter ("4_freq", 1000.0f);
    // Cutoff at 4 kHz, two octaves above the 1 kHz tone.
    chain.setParameter ("highpass_end_cutoff", 4000.0f);
    chain.setParameter ("highpass_end_slope", 3.0f);
    chain.child (END_FILTERS).getChildWithName (END_FILTER_HIGHPASS).setProperty (ENABLED, 1, nullptr);
    chain.prepare (48000.0, 512);
    chain.settle();

    const auto length = 24000;
    const auto input = sine (2, length, 1000.0, 48000.0, 0.25f);
    const auto inputLevel = juce::Decibels::gainToDecibels (0.25f / std::sqrt (2.0f));
    // Each measurement first runs silent blocks so any crossfade from the last solo or key-listen
    // change is over.
    const auto gainAt1k = [&]
    {
        chain.settle();
        const auto output = chain.run (input, 512);
        return rmsDecibels (output, 0, length / 2, length / 2) - inputLevel;
    };

    const auto solo = [&chain] (int band) { chain.child (SOLO_SUBTREE).setProperty (SOLO_BAND_INDEX, band, nullptr); };
    const auto keyListen = [&chain] (int band) { chain.child (KEY_LISTEN_SUBTREE).setProperty (KEY_LISTEN_BAND_INDEX, band, nullptr); };

    // Three first-order high-passes two octaves above the tone.
    const auto filtered = gainAt1k();
    // Three first-order slopes two octaves below cutoff give more than 30 dB of cut.
    EXPECT_LT (filtered, -30.0f);

    // Band 4 soloed: its band-pass at 1 kHz passes the tone, the end filter is out of the way.
    solo (3);
    EXPECT_NEAR (gainAt1k(), 0.0f, 0.5f);

    // A key listen comes and goes while the solo lasts: the end filter stays aside.
    keyListen (1);
    // A key listen that starts and ends while a solo lasts must not bring the end filter back.
    keyListen (-1);
    // A looser bound than for the solo alone, while still far from the filtered level.
    EXPECT_GT (gainAt1k(), -1.0f);

    solo (-1);
    // With neither solo nor key listen left, the end filter is back to the level first measured.
    EXPECT_NEAR (gainAt1k(), filtered, 0.5f);

    // And the other way round.
    keyListen (3);
    solo (2);
    solo (-1);
    // With the key listen still on after the solo ends, the filter must remain switched off.
    EXPECT_FALSE (chain.processor.highpassEndFilter.isEnabledTarget());
    keyListen (-1);
    // Ending the last key listen restores the filter.
    EXPECT_TRUE (chain.processor.highpassEndFilter.isEnabledTarget());
    EXPECT_NEAR (gainAt1k(), filtered, 0.5f);
}

TEST (SignalPath, BandsAreSkippedWhileSwitchedOff)
{
    Chain chain;
    chain.makeNeutral();
    chain.setParameter ("4_freq", 1000.0f);
    // The gain is set while band 4 is off, so the first run checks that a switched-off band is
    // skipped entirely.
    chain.setParameter ("4_gain", 12.0f);
    chain.prepare (48000.0, 256);
    chain.settle();

    const auto input = sine (2, 9600, 1000.0, 48000.0, 0.1f);
    auto output = chain.run (input, 256);

    for (int i = 0; i < input.getNumSamples(); ++i)
        ASSERT_EQ (output.getSample (0, i), input.getSample (0, i)) << i;

    chain.band (3).setProperty (FILTER_ON, 1, nullptr);
    chain.settle();
    output = chain.run (input, 256);
    // Measured over the second half, 4800 to 9600, once the switch-on crossfade is over: +12 dB
    // within 0.1 dB.
    EXPECT_NEAR (rmsDecibels (output, 0, 4800, 4800) - rmsDecibels (input, 0, 4800, 4800), 12.0f, 0.1f);
}

TEST (SignalPath, AudioThreadAllocatesNothing)
{
    // The test is skipped when the counter cannot count.
    if (! ScopedAllocationCounter::isCounting())
        GTEST_SKIP() << "allocations are not counted under a sanitizer";

    {
        ScopedAllocationCounter probe; // the counter does see allocations in this program
        auto vector = std::make_unique<std::vector<int>> (100);
        // A probe that proves the counter works: the unique_ptr and the vector's storage are two
        // allocations, so a zero count below means nothing was allocated, not that nothing was
        // seen.
        EXPECT_GE (probe.count(), 2);
    }

    Chain chain (Set::stereo());
    configureEverything (chain);
    chain.prepare (48000.0, 256);
    chain.settle();

    // Four channels for the main pair and the stereo side chain, four blocks long.
    const auto input = noise (4, 4 * 256);
    juce::AudioBuffer<float> block (4, 256);
    // 1000 samples against a prepared 256, so the processor's splitting of oversized blocks is
    // counted too.
    juce::AudioBuffer<float> oversized (4, 1000);
    oversized.clear();

    // Every structural switch raised, so that the blocks below crossfade them.
    chain.band (2).setProperty (MUTE_ON, 1, nullptr);
    chain.band (4).setProperty (DYNAMICS_ON, false, nullptr);
    chain.band (1).setProperty (FILTER_TYPE, 1, nullptr);
    chain.child (MIDSIDETREE).setProperty (MS_ENCODE_OUT, false, nullptr);
    chain.root().setProperty (LIMITER_STATE, 2, nullptr);
    chain.root().setProperty (FUG_MODE, true, nullptr);
    chain.root().setProperty (CURRENT_BAND, 1, nullptr);
    chain.band (1).setProperty (DETECTOR_INPUT_CHOICE, 2, nullptr);
    chain.child (KEY_LISTEN_SUBTREE).setProperty (KEY_LISTEN_BAND_INDEX, 1, nullptr);
    // All these changes are made before counting starts, on this thread, so the blocks below
    // process their crossfades inside the counted scope.
    chain.setParameter ("highpass_end_slope", 1.0f);

    {
        ScopedAllocationCounter allocations;

        for (int i = 0; i < 12; ++i)
        {
            for (int ch = 0; ch < 4; ++ch)
                block.copyFrom (ch, 0, input, ch, (i % 4) * 256, 256);

            chain.processor.processBlock (block, chain.midi);
        }

        chain.processor.processBlock (oversized, chain.midi);
        // Every block, the crossfades and the oversized block together must allocate nothing.
        EXPECT_EQ (allocations.count(), 0);
    }
}

TEST (SignalPath, ANewInstanceSoftClipsFromItsFirstBlock)
{
    // makeNeutral is not used here, so the limiter keeps the state a new instance starts in.
    Chain chain;
    for (int i = 0; i < 6; ++i)
        chain.band (i).setProperty (FILTER_ON, 0, nullptr);

    chain.prepare (44100.0, 256);
    // 441 Hz at 44.1 kHz is 100 samples per cycle; amplitude 4 drives the signal far past the
    // ceiling.
    const auto input = sine (2, 256, 441.0, 44100.0, 4.0f);
    const auto output = chain.run (input, 256);

    for (int i = 0; i < input.getNumSamples(); ++i)
        ASSERT_EQ (output.getSample (0, i), vdn::Limiter<0>::softClip (input.getSample (0, i), vdn::Limiter<0>::defaultCeiling())) << i;
}

//==============================================================================
TEST (SignalPath, ADetectorThatGainsAListenerMidStreamHearsTheInputFromItsNextBlock)
{
    // The undelayed input is kept only while some band's detector listens. Two processors run
    // the same programme; in the second, band 6's meter is read from the start, so the input is
    // kept at every block. Once band 1's detector gains a listener, both must give the same
    // band 1 meter and output, block by block: the first processor must have kept the input
    // of the block that band 1 first listens to.
    struct Listener
    {
        const char* name;
        // Attaches a listener to band 1 of the given chain; the reader slot is filled only by the
        // meter-reader case.
        std::function<void (Chain&, std::unique_ptr<vdn::GainTap<float>::Reader>&)> attach;
    };

    const Listener listeners[] {
        { "meter reader", [] (Chain& chain, auto& reader)
          { reader = std::make_unique<vdn::GainTap<float>::Reader> (&chain.processor.bands[0]->detectorTap); } },
        { "key listen", [] (Chain& chain, auto&)
          { chain.child (KEY_LISTEN_SUBTREE).setProperty (KEY_LISTEN_BAND_INDEX, 0, nullptr); } },
        { "dynamics", [] (Chain& chain, auto&)
          {
              // Turning on band 1's dynamics with a -40 dB threshold is the third.
              chain.setParameter ("1_threshold", -40.0f);
              chain.setParameter ("1_ratio", 8.0f);
              chain.band (0).setProperty (DYNAMICS_ON, true, nullptr);
          } },
    };

    constexpr int blockSize = 512;
    const auto input = noise (2, 40 * blockSize, 0.5f, 11);

    for (const auto& listener : listeners)
    {
        Chain plain, alwaysKept;
        std::unique_ptr<vdn::GainTap<float>::Reader> plainReader, keptReader;
        // Band 6's detector is read from the start in the second processor only, so that processor
        // keeps the input at every block while the first keeps none until block 12.
        const vdn::GainTap<float>::Reader bandSixReader (&alwaysKept.processor.bands[5]->detectorTap);

        for (auto* chain : { &plain, &alwaysKept })
        {
            // Both processors get the same band 1 frequency and gain and are prepared the same
            // way.
            chain->setParameter ("1_freq", 2000.0f);
            chain->setParameter ("1_gain", 6.0f);
            chain->prepare (48000.0, blockSize);
        }

        for (int block = 0; block < 40; ++block)
        {
            // Both processors gain the same listener just before block 12 is processed.
            if (block == 12)
            {
                listener.attach (plain, plainReader);
                listener.attach (alwaysKept, keptReader);
            }

            // Two copies of the same block, one for each processor.
            juce::AudioBuffer<float> first (2, blockSize), second (2, blockSize);

            for (int ch = 0; ch < 2; ++ch)
            {
                first.copyFrom (ch, 0, input, ch, block * blockSize, blockSize);
                second.copyFrom (ch, 0, input, ch, block * blockSize, blockSize);
            }

            plain.processor.processBlock (first, plain.midi);
            alwaysKept.processor.processBlock (second, alwaysKept.midi);

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < blockSize; ++i)
                    ASSERT_EQ (first.getSample (ch, i), second.getSample (ch, i)) << listener.name << " block " << block;

            const auto plainLevel = plain.processor.bands[0]->detectorTap.value.load();
            // Band 1's meter must match exactly, including the first block it is listened to.
            ASSERT_EQ (plainLevel, alwaysKept.processor.bands[0]->detectorTap.value.load()) << listener.name << " block " << block;

            if (block >= 12)
            {
                // From block 12 on the meter must show the noise, so the first listened block was
                // not measured from silence.
                ASSERT_GT (plainLevel, 0.01f) << listener.name << " block " << block;
            }
        }
    }
}
