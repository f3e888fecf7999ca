// Band-level audio: what one band does to sines and noise for each filter type, mute, key
// listen, solo and dynamics setting, at the two common sample rates.

#include "BandTestHarness.h"

using namespace band_test;

namespace
{
    class BandAudio : public ::testing::TestWithParam<double>
    {
    protected:
        double rate() const { return GetParam(); }
    };

    INSTANTIATE_TEST_SUITE_P (SampleRates, BandAudio, ::testing::Values (44100.0, 48000.0));
}

TEST_P (BandAudio, BellAndShelvesBoostAndCutAtTheirFrequency)
{
    struct Case
    {
        int filterType;       // "FILTER_TYPE"
        float frequency;
        float gainDb;
        double probe;         // frequency measured
        double expectedDb;
    };

    // The bell has exactly its gain at its centre and none far from it; a shelf has half its
    // gain (in dB) at its corner, all of it on its plateau and none on the other side.
    const Case cases[] = {
        { 0, 1000.0f,  6.0f, 1000.0,  6.0 }, { 0, 1000.0f,  6.0f,  50.0, 0.0 },
        { 0, 1000.0f, -9.0f, 1000.0, -9.0 }, { 0, 1000.0f, -9.0f, 15000.0, 0.0 },
        { 2,  200.0f,  6.0f,   20.0,  6.0 }, { 2,  200.0f,  6.0f,  200.0, 3.0 }, { 2, 200.0f, 6.0f, 8000.0, 0.0 },
        { 2,  200.0f, -8.0f,   20.0, -8.0 }, { 2,  200.0f, -8.0f,  200.0, -4.0 },
        { 1, 4000.0f,  6.0f, 18000.0, 6.0 }, { 1, 4000.0f,  6.0f, 4000.0, 3.0 }, { 1, 4000.0f, 6.0f, 100.0, 0.0 },
        { 1, 4000.0f, -8.0f, 18000.0, -8.0 }, { 1, 4000.0f, -8.0f, 4000.0, -4.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("type " + juce::String (c.filterType) + " at " + juce::String (c.frequency) + " Hz, "
                      + juce::String (c.gainDb) + " dB, probe " + juce::String (c.probe) + " Hz");
        BandHarness harness;
        harness.prepare (rate(), 512);
        harness.setProperty (FILTER_TYPE, c.filterType);
        harness.setParameter ("_freq", c.frequency);
        harness.setParameter ("_gain", c.gainDb);
        harness.settle();

        const auto tolerance = c.expectedDb == 0.0 ? 0.35 : 0.25;
        EXPECT_NEAR (measureGainDb (harness, c.probe, 0.25f, 0), c.expectedDb, tolerance);
        EXPECT_NEAR (measureGainDb (harness, c.probe, 0.25f, 1), c.expectedDb, tolerance);
    }
}

TEST_P (BandAudio, SwitchedOffBandIsSkippedAndPassesNoiseUnchanged)
{
    BandHarness harness;
    harness.prepare (rate(), 256);
    harness.setParameter ("_freq", 1000.0f);
    harness.setParameter ("_gain", 12.0f);
    harness.settle();

    harness.setProperty (FILTER_ON, 0);
    EXPECT_FALSE (harness.band->isFilterOn());

    // The processor doesn't run a band that is off. Run anyway, it fades its filters out over
    // one block and then passes the signal untouched.
    harness.settle (256);
    const auto input = noise (4096);
    const auto output = harness.run (input);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < input.getNumSamples(); ++i)
            ASSERT_EQ (output.getSample (ch, i), input.getSample (ch, i));

    harness.setProperty (FILTER_ON, 1);
    EXPECT_TRUE (harness.band->isFilterOn());
    harness.settle();
    EXPECT_NEAR (measureGainDb (harness, 1000.0), 12.0, 0.25);
}

TEST_P (BandAudio, MuteTurnsTheEqualiserIntoNotchHighPassOrLowPass)
{
    struct Case
    {
        int filterType;
        float frequency;
        double probe;
        double expectedDb;    // 1e9: at least 40 dB down
    };

    constexpr double deep = 1.0e9;
    const Case cases[] = {
        { 0, 1000.0f, 1000.0, deep }, { 0, 1000.0f, 100.0, 0.0 }, { 0, 1000.0f, 10000.0, 0.0 },
        // Muted high shelf: a 12 dB/octave low-pass at the band frequency (two matched
        // first-order sections, each 3 dB down there).
        { 1, 2000.0f, 2000.0, -6.02 }, { 1, 2000.0f, 100.0, 0.0 }, { 1, 2000.0f, 16000.0, -30.0 },
        // Muted low shelf: a 12 dB/octave high-pass at the band frequency.
        { 2, 400.0f, 400.0, -6.02 }, { 2, 400.0f, 10000.0, 0.0 }, { 2, 400.0f, 50.0, -36.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("type " + juce::String (c.filterType) + ", probe " + juce::String (c.probe) + " Hz");
        BandHarness harness;
        harness.prepare (rate(), 512);
        harness.setProperty (FILTER_TYPE, c.filterType);
        harness.setParameter ("_freq", c.frequency);
        harness.setParameter ("_gain", 9.0f);   // mute ignores the gain
        harness.setProperty (MUTE_ON, 1);
        harness.settle();

        const auto measured = measureGainDb (harness, c.probe);

        if (c.expectedDb == deep)
            EXPECT_LT (measured, -40.0);
        else if (c.expectedDb < -20.0)
            EXPECT_LT (measured, c.expectedDb);
        else
            EXPECT_NEAR (measured, c.expectedDb, 0.3);
    }
}

TEST_P (BandAudio, UnmutingBringsTheGainAndDynamicsBack)
{
    BandHarness harness;
    harness.prepare (rate(), 512);
    harness.setParameter ("_freq", 1000.0f);
    harness.setParameter ("_gain", 6.0f);
    harness.setProperty (MUTE_ON, 1);
    harness.settle();
    EXPECT_LT (measureGainDb (harness, 1000.0), -40.0);

    harness.setProperty (MUTE_ON, 0);
    harness.settle();
    EXPECT_NEAR (measureGainDb (harness, 1000.0), 6.0, 0.25);
}

TEST_P (BandAudio, KeyListenOutputsTheDetectorSignalOfEachInput)
{
    // Band 1 at 1 kHz; its detector high-pass and low-pass frame 500 Hz to 4 kHz.
    const auto prepare = [this] (BandHarness& harness, int detectorInput, int sideChainChannels)
    {
        harness.prepare (rate(), 512, 2, sideChainChannels);
        harness.setParameter ("_freq", 1000.0f);
        harness.setParameter ("_gain", 12.0f);   // the equaliser doesn't run while key-listened
        harness.setProperty (DETECTOR_INPUT_CHOICE, detectorInput);
        harness.setProperty (DETECTOR_HIGHPASS_CUTOFF, 500.0);
        harness.setProperty (DETECTOR_LOWPASS_CUTOFF, 4000.0);
        harness.setRootChildProperty (KEY_LISTEN_SUBTREE, KEY_LISTEN_BAND_INDEX, 0);
        harness.settle();
    };

    {
        SCOPED_TRACE ("band: the band-pass at the band frequency");
        BandHarness harness;
        prepare (harness, 0, 0);
        EXPECT_EQ (harness.band->getOutputMode(), BandOutputMode::keyListen);
        EXPECT_NEAR (measureGainDb (harness, 1000.0), 0.0, 0.2);
        EXPECT_LT (measureGainDb (harness, 125.0), -13.0);
        EXPECT_LT (measureGainDb (harness, 8000.0), -13.0);
    }

    for (const auto input : { 1, 2 })
    {
        SCOPED_TRACE ("input " + juce::String (input) + " without a side chain: the main input through the detector pair");
        BandHarness harness;
        prepare (harness, input, 0);
        // Two first-order sections on each side: each is 3 dB down at its cutoff.
        EXPECT_NEAR (measureGainDb (harness, 500.0), -6.15, 0.4);
        EXPECT_NEAR (measureGainDb (harness, 1414.0), -2.05, 0.4);
        EXPECT_LT (measureGainDb (harness, 50.0), -35.0);
        EXPECT_LT (measureGainDb (harness, 18000.0), -22.0);
    }

    {
        SCOPED_TRACE ("side chain: the side chain through the detector pair, not the main input");
        BandHarness harness;
        prepare (harness, 2, 2);

        const auto length = (int) rate();
        const auto main = sine (rate(), 1414.0, 0.25f, length);
        auto side = sine (rate(), 2000.0, 0.25f, length);
        side.addFrom (0, 0, sine (rate(), 50.0, 0.25f, length, 1), 0, 0, length);
        side.addFrom (1, 0, sine (rate(), 50.0, 0.25f, length, 1), 0, 0, length);
        const auto output = harness.run (main, &side);

        for (int ch = 0; ch < 2; ++ch)
        {
            EXPECT_LT (toDb (toneAmplitude (output, ch, rate(), 1414.0, length / 4) / 0.25), -80.0);
            EXPECT_NEAR (toDb (toneAmplitude (output, ch, rate(), 2000.0, length / 4) / 0.25), -3.0, 1.0);
            EXPECT_LT (toDb (toneAmplitude (output, ch, rate(), 50.0, length / 4) / 0.25), -35.0);
        }
    }
}

TEST_P (BandAudio, KeyListenedOutputIsTheUndelayedKeyBlock)
{
    // The processor delays the main signal but not the key block: a key-listened band outputs
    // the key block's (undelayed) signal, whatever the main block holds.
    BandHarness harness;
    harness.prepare (rate(), 256);
    harness.setProperty (DETECTOR_INPUT_CHOICE, 1);
    harness.setRootChildProperty (KEY_LISTEN_SUBTREE, KEY_LISTEN_BAND_INDEX, 0);
    harness.settle();

    const auto input = sine (rate(), 1000.0, 0.5f, 256);
    harness.keyBuffer.makeCopyOf (input);
    juce::AudioBuffer<float> main (2, 256);
    main.clear();
    juce::dsp::AudioBlock<float> mainBlock (main), keyBlock (harness.keyBuffer);
    harness.band->process (mainBlock, keyBlock);

    // Through the (nearly transparent) 20 Hz high-pass and 20 kHz low-pass.
    double error = 0.0, energy = 0.0;
    for (int i = 64; i < 256; ++i)
    {
        error += std::pow (main.getSample (0, i) - input.getSample (0, i), 2.0);
        energy += std::pow (input.getSample (0, i), 2.0);
    }
    EXPECT_LT (error / energy, 0.02);
}

TEST_P (BandAudio, SoloNarrowsTheOutputToTheBandsRegion)
{
    struct Case
    {
        int filterType;
        float frequency;
        double passes;     // heard at (nearly) full level
        double cut;        // far outside the band's region
        double cutBelowDb;
    };

    const Case cases[] = {
        { 0, 1000.0f, 1000.0,   125.0, -14.0 },  // band-pass at the band frequency
        { 0, 1000.0f, 1000.0,  8000.0, -14.0 },
        { 2,  500.0f,  100.0,  8000.0, -40.0 },  // 18 dB/octave low-pass at twice the frequency
        { 1, 2000.0f, 10000.0,  125.0, -40.0 },  // 18 dB/octave high-pass at half the frequency
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("type " + juce::String (c.filterType));
        BandHarness harness;
        harness.prepare (rate(), 512);
        harness.setProperty (FILTER_TYPE, c.filterType);
        harness.setParameter ("_freq", c.frequency);
        harness.setRootChildProperty (SOLO_SUBTREE, SOLO_BAND_INDEX, 0);
        harness.settle();

        EXPECT_EQ (harness.band->getOutputMode(), BandOutputMode::solo);
        EXPECT_NEAR (measureGainDb (harness, c.passes), 0.0, 0.6);
        EXPECT_LT (measureGainDb (harness, c.cut), c.cutBelowDb);
    }
}

TEST_P (BandAudio, SoloFilterOfALowShelfStaysBelowNyquist)
{
    // A low shelf at 20 kHz wants its solo low-pass at 40 kHz, beyond what the filter can take;
    // it is held just below Nyquist instead of keeping a stale frequency.
    BandHarness harness;
    harness.prepare (rate(), 512);
    harness.setProperty (FILTER_TYPE, 2);
    harness.setParameter ("_freq", 300.0f);
    harness.setParameter ("_freq", 20000.0f);

    EXPECT_LT (harness.band->getSoloFilter().getFrequency(), rate() / 2.0);
    EXPECT_GT (harness.band->getSoloFilter().getFrequency(), rate() * 0.49);

    harness.setRootChildProperty (SOLO_SUBTREE, SOLO_BAND_INDEX, 0);
    harness.settle();
    EXPECT_NEAR (measureGainDb (harness, 1000.0), 0.0, 0.3);
}

TEST_P (BandAudio, DynamicsMoveTheGainByTheStaticCurve)
{
    struct Case
    {
        const char* name;
        int mode;
        float threshold, ratio;
        double levelDb;        // the sine's RMS level, which the 5 ms RMS detector reads
        double expectedDb;
    };

    const Case cases[] = {
        { "compression", 0, -18.0f, 4.0f, -6.0, -9.0 },          // -(1 - 1/4) * 12
        { "compression, infinite ratio", 0, -24.0f, 12.1f, -12.0, -12.0 },
        { "downward expansion", 1, -18.0f, 2.0f, -30.0, -12.0 }, // (2 - 1) * -12
        { "upward expansion", 2, -20.0f, 3.0f, -18.0, 4.0 },     // (3 - 1) * 2
        { "upward expansion, range", 2, -30.0f, 1.5f, -20.0, 3.0 },  // (1.5 - 1) * 6 dB range
        { "upward expansion, steeper", 2, -30.0f, 3.0f, -20.0, 12.0 }, // (3 - 1) * 6 dB range
        { "ratio 1", 0, -40.0f, 1.0f, -6.0, 0.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        BandHarness harness;
        harness.prepare (rate(), 512);
        harness.setParameter ("_freq", 1000.0f);
        harness.setParameter ("_threshold", c.threshold);
        harness.setParameter ("_ratio", c.ratio);
        harness.setParameter ("_attack", 2.0f);
        harness.setParameter ("_release", 5.0f);
        harness.setProperty (DYNAMICS_MODE, c.mode);
        harness.setProperty (DYNAMICS_ON, true);
        harness.settle();

        // 1 kHz: the 5 ms RMS window holds whole periods at both rates (nearly so at 44.1 kHz).
        const auto amplitude = (float) (std::sqrt (2.0) * juce::Decibels::decibelsToGain (c.levelDb));
        EXPECT_NEAR (measureGainDb (harness, 1000.0, amplitude, 0, 1.0), c.expectedDb, 0.3);
        EXPECT_NEAR (measureGainDb (harness, 1000.0, amplitude, 1, 1.0), c.expectedDb, 0.3);
    }
}

TEST_P (BandAudio, TotalGainAtOrBelowMinus100DbGivesTheGainFloorNotSilence)
{
    // Downward expansion at an infinite ratio cuts by hundreds of dB below the threshold: the
    // total gain counts as silence and the equaliser filters get the -70 dB floor.
    BandHarness harness;
    harness.prepare (rate(), 512);
    harness.setParameter ("_freq", 1000.0f);
    harness.setParameter ("_gain", -18.0f);
    harness.setParameter ("_threshold", 6.0f);
    harness.setParameter ("_ratio", 12.1f);
    harness.setProperty (DYNAMICS_MODE, 1);
    harness.setProperty (DYNAMICS_ON, true);
    harness.settle();

    EXPECT_NEAR (measureGainDb (harness, 1000.0, 0.1f, 0, 1.0), -70.0, 0.5);
    EXPECT_FLOAT_EQ (harness.band->getEqFilter (0).getGain(), FilterBlock::gainFloor);
    EXPECT_FLOAT_EQ (harness.band->getEqFilter (1).getGain(), FilterBlock::gainFloor);
    EXPECT_NEAR (FilterBlock::gainFloor, 3.1623e-4f, 1.0e-7f);
}

TEST_P (BandAudio, UnlinkedChannelsFollowTheirOwnDetector)
{
    BandHarness harness;
    harness.prepare (rate(), 512);
    harness.setParameter ("_freq", 1000.0f);
    harness.setParameter ("_threshold", -30.0f);
    harness.setParameter ("_ratio", 4.0f);
    harness.setParameter ("_attack", 2.0f);
    harness.setParameter ("_release", 5.0f);
    harness.setProperty (DYNAMICS_ON, true);
    harness.band->setStereoLinked (false);
    harness.settle();

    // Left at -6 dB RMS is compressed by 18 dB; right at -40 dB RMS stays below the threshold.
    const auto length = (int) rate();
    auto input = sine (rate(), 1000.0, (float) (std::sqrt (2.0) * 0.5012), length);
    input.applyGain (1, 0, length, 0.01f / 0.5012f);
    const auto output = harness.run (input);

    const auto gainDb = [&] (int ch)
    {
        return toDb (toneAmplitude (output, ch, rate(), 1000.0, length / 4) / (input.getMagnitude (ch, 0, length)));
    };
    EXPECT_NEAR (gainDb (0), -18.0, 0.4);
    EXPECT_NEAR (gainDb (1), 0.0, 0.3);

    // Linked, both channels follow the louder one.
    harness.band->setStereoLinked (true);
    const auto linked = harness.run (input);
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_NEAR (toDb (toneAmplitude (linked, ch, rate(), 1000.0, length / 4) / input.getMagnitude (ch, 0, length)),
                     -18.0, 0.4);
}

TEST_P (BandAudio, DetectorBlockHasOnlyTheSourcesChannels)
{
    // The shared detector scratch holds a loud leftover in its second channel, as another band
    // would leave it. A mono source (mono side chain on a stereo instance, or mono main input
    // with a stereo side chain) must not pick it up in the meter or the dynamics.
    struct Case
    {
        int mainChannels, sideChainChannels, detectorInput;
    };

    for (const auto c : { Case { 2, 1, 2 }, Case { 1, 2, 0 }, Case { 1, 2, 1 } })
    {
        SCOPED_TRACE (juce::String (c.mainChannels) + " main, " + juce::String (c.sideChainChannels)
                      + " side-chain channels, detector input " + juce::String (c.detectorInput));
        BandHarness harness;
        harness.prepare (rate(), 512, c.mainChannels, c.sideChainChannels);
        harness.setParameter ("_freq", 1000.0f);
        harness.setParameter ("_threshold", -40.0f);
        harness.setParameter ("_ratio", 12.1f);
        harness.setProperty (DETECTOR_INPUT_CHOICE, c.detectorInput);
        harness.setProperty (DYNAMICS_ON, true);
        harness.settle();

        const auto length = (int) rate();
        const auto main = sine (rate(), 1000.0, 0.001f, length, c.mainChannels);   // far below the threshold
        const auto side = sine (rate(), 1000.0, 0.001f, length, c.sideChainChannels);

        const auto output = harness.run (main, &side, [&harness]
        {
            if (harness.detectorScratch.getNumChannels() > 1)
                for (int i = 0; i < harness.detectorScratch.getNumSamples(); ++i)
                    harness.detectorScratch.setSample (1, i, i % 2 == 0 ? 0.9f : -0.9f);
        });

        for (int ch = 0; ch < c.mainChannels; ++ch)
            EXPECT_NEAR (toDb (toneAmplitude (output, ch, rate(), 1000.0, length / 4) / 0.001), 0.0, 0.3);

        EXPECT_LT (harness.band->detectorTap.value.load(), 0.01f);
    }
}

TEST_P (BandAudio, MonoSideChainIsHeardOnBothChannelsWhenKeyListened)
{
    BandHarness harness;
    harness.prepare (rate(), 512, 2, 1);
    harness.setProperty (DETECTOR_INPUT_CHOICE, 2);
    harness.setRootChildProperty (KEY_LISTEN_SUBTREE, KEY_LISTEN_BAND_INDEX, 0);
    harness.settle();

    const auto length = (int) rate() / 2;
    const auto main = sine (rate(), 300.0, 0.25f, length);
    const auto side = sine (rate(), 2000.0, 0.25f, length, 1);
    const auto output = harness.run (main, &side, [&harness]
    {
        for (int i = 0; i < harness.detectorScratch.getNumSamples(); ++i)
            harness.detectorScratch.setSample (1, i, 0.9f);
    });

    for (int ch = 0; ch < 2; ++ch)
    {
        EXPECT_NEAR (toDb (toneAmplitude (output, ch, rate(), 2000.0, length / 4) / 0.25), 0.0, 0.3);
        EXPECT_LT (toDb (toneAmplitude (output, ch, rate(), 300.0, length / 4) / 0.25), -80.0);
    }
}

TEST_P (BandAudio, OtherBandIsolatedLeavesThisBandUntouched)
{
    BandHarness harness;
    harness.prepare (rate(), 256);
    harness.setParameter ("_gain", 12.0f);
    harness.settle();

    for (const auto& [subtree, key] : { std::pair (KEY_LISTEN_SUBTREE, KEY_LISTEN_BAND_INDEX),
                                        std::pair (SOLO_SUBTREE, SOLO_BAND_INDEX) })
    {
        SCOPED_TRACE (key.toString());
        harness.setRootChildProperty (subtree, key, 3);
        EXPECT_EQ (harness.band->getOutputMode(), BandOutputMode::bypassed);

        // Also the block that switches to the bypassed mode: both passes return their input,
        // and the crossfade of two equal signals leaves it as it was.
        const auto input = noise (1024);
        const auto output = harness.run (input);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < input.getNumSamples(); ++i)
                ASSERT_NEAR (output.getSample (ch, i), input.getSample (ch, i), 1.0e-6f);

        harness.setRootChildProperty (subtree, key, -1);
        EXPECT_EQ (harness.band->getOutputMode(), BandOutputMode::normal);
        harness.settle();
    }
}

TEST_P (BandAudio, BlockLengthsDoNotChangeTheResult)
{
    // Chunks of 128 with a shorter last one: a band without dynamics gives the same output
    // whatever the host's block length, and an empty block changes nothing.
    const auto input = noise (3000);
    juce::AudioBuffer<float> reference;

    for (const auto blockSize : { 3000, 300, 128, 100, 1 })
    {
        SCOPED_TRACE (blockSize);
        BandHarness harness;
        harness.prepare (rate(), 3000);
        harness.setParameter ("_gain", 5.0f);
        harness.blockSize = 100;   // several blocks, so that every pending crossfade is done
        harness.settle (1000);
        harness.blockSize = blockSize;

        juce::AudioBuffer<float> empty (2, 0);
        juce::dsp::AudioBlock<float> emptyBlock (empty);
        harness.band->process (emptyBlock, emptyBlock);

        const auto output = harness.run (input);
        ASSERT_TRUE (allFinite (output));

        if (reference.getNumSamples() == 0)
            reference.makeCopyOf (output);
        else
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < input.getNumSamples(); ++i)
                    ASSERT_NEAR (output.getSample (ch, i), reference.getSample (ch, i), 1.0e-5f);
    }
}

TEST_P (BandAudio, OutputStaysFiniteForExtremeSettings)
{
    // Parameter extremes, every filter type, mute, every output mode and detector input, the
    // three dynamics modes with both link settings and the RMS window at 0 and 1000 ms.
    juce::Random random (7);
    const auto input = noise (2048, 2, 1.0f, 3);

    for (int trial = 0; trial < 40; ++trial)
    {
        SCOPED_TRACE (trial);
        BandHarness harness;
        const auto sideChain = trial % 3 == 0 ? 2 : (trial % 3 == 1 ? 1 : 0);
        harness.prepare (rate(), trial % 2 == 0 ? 300 : 128, 2, sideChain);

        const auto pick = [&random] (std::initializer_list<float> values)
        {
            return *(values.begin() + random.nextInt ((int) values.size()));
        };

        harness.setParameter ("_gain", pick ({ -18.0f, 0.0f, 18.0f }));
        harness.setParameter ("_freq", pick ({ 20.0f, 1000.0f, 20000.0f }));
        harness.setParameter ("_Q", pick ({ 0.3f, 20.0f }));
        harness.setParameter ("_threshold", pick ({ -70.0f, 6.0f }));
        harness.setParameter ("_ratio", pick ({ 1.0f, 12.1f }));
        harness.setParameter ("_attack", pick ({ 0.0f, 500.0f }));
        harness.setParameter ("_hold", pick ({ 0.0f, 2000.0f }));
        harness.setParameter ("_release", pick ({ 0.0f, 5000.0f }));
        harness.setProperty (FILTER_TYPE, random.nextInt (4));
        harness.setProperty (MUTE_ON, random.nextBool());
        harness.setProperty (DYNAMICS_ON, random.nextInt (4) != 0);
        harness.setProperty (DYNAMICS_MODE, random.nextInt (3));
        harness.setProperty (DETECTOR_INPUT_CHOICE, random.nextInt (4));
        harness.setProperty (RMS_WINDOW_TIME_MS, pick ({ 0.0f, 5.0f, 1000.0f }));
        harness.setProperty (DETECTOR_HIGHPASS_CUTOFF, pick ({ 10.0f, 20.0f, 20000.0f }));
        harness.setProperty (DETECTOR_LOWPASS_CUTOFF, pick ({ 20.0f, 20000.0f, 30000.0f }));
        harness.setRootChildProperty (EXPANDER_MAX_SUBTREE, EXPANDER_MAX_GAIN, pick ({ 0.0f, 6.0f, 24.0f }));
        harness.band->setStereoLinked (random.nextBool());

        const auto isolation = random.nextInt (3);
        if (isolation == 1)
            harness.setRootChildProperty (KEY_LISTEN_SUBTREE, KEY_LISTEN_BAND_INDEX, 0);
        else if (isolation == 2)
            harness.setRootChildProperty (SOLO_SUBTREE, SOLO_BAND_INDEX, 0);

        const auto side = noise (2048, juce::jmax (1, sideChain), 1.0f, 5);
        const auto output = harness.run (input, sideChain > 0 ? &side : nullptr);
        EXPECT_TRUE (allFinite (output));
    }
}

TEST_P (BandAudio, GainChangesStepPerChunkAndActOnTheirOwnChunk)
{
    // The gain of a 128-sample chunk comes from the whole chunk's detector signal and holds for
    // the whole chunk: a quiet stretch at the start of the chunk in which the signal gets loud
    // is already turned down, the chunk before is not.
    BandHarness harness;
    harness.prepare (rate(), 2048);
    harness.setParameter ("_freq", 5000.0f);
    harness.setParameter ("_Q", 0.3f);
    harness.setParameter ("_threshold", -30.0f);
    harness.setParameter ("_ratio", 12.1f);
    harness.setParameter ("_attack", 0.0f);
    harness.setParameter ("_release", 0.0f);
    harness.setProperty (RMS_WINDOW_TIME_MS, 0.0);
    harness.setProperty (DYNAMICS_ON, true);
    harness.settle (8192);

    constexpr int stepChunk = 10, stepOffset = 64;
    auto input = sine (rate(), 5000.0, 1.0f, 2048);
    input.applyGain (0, stepChunk * 128 + stepOffset, 0.01f);   // quiet (-40 dB) until the step
    const auto output = harness.run (input);

    const auto gainDbOver = [&] (int start, int length)
    {
        return toDb (output.getRMSLevel (0, start, length) / input.getRMSLevel (0, start, length));
    };

    EXPECT_NEAR (gainDbOver ((stepChunk - 1) * 128 + 16, 96), 0.0, 0.5);
    EXPECT_NEAR (gainDbOver (stepChunk * 128 + 16, stepOffset - 16), -30.0, 3.0);
    EXPECT_NEAR (gainDbOver ((stepChunk + 1) * 128 + 16, 96), -30.0, 3.0);
}
