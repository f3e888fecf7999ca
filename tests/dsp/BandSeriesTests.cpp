/*
 * Checks that running a processor's six bands together through FilterBlock::processInSeries gives
 * exactly the same result as running each enabled band's own process one after another. It also
 * checks that a band whose detector rests still settles into the same dynamics once they are
 * switched on. BandBank owns a prepared processor and a key buffer, and copies each block's two
 * input channels into that buffer before any band touches the main block.
 * expectSeriesMatchesBandByBand drives two banks in lockstep through the same noise and the same
 * timed setting changes. After every block it compares samples, detector meters and both
 * compressor engines' gain states.
 */
#include "BandTestHarness.h"

#include <dsp/FilterBlock.h>
#include <processor/PluginProcessor.h>

#include <gtest/gtest.h>

#include <functional>

using namespace band_test;

namespace
{
    constexpr double seriesRate = 48000.0;

    /** A processor whose six bands are driven directly with a key block of their own, either one
        band after the other through each band's process or all together through processInSeries. */
    struct BandBank
    {
        explicit BandBank (int blockSizeToUse) : blockSize (blockSizeToUse)
        {
            // Each band is then marked not idle, as BandHarness::prepare does after preparing, so
            // both banks start from the same running state.
            processor.prepareToPlay (seriesRate, blockSize);

            for (auto* band : processor.bands)
                band->setAudioIdle (false);

            // The buffer spans every input channel, main plus side chain. process writes only
            // channels 0 and 1, so clearing here keeps any later channels silent for the whole
            // test.
            keyBuffer.setSize (processor.getTotalNumInputChannels(), blockSize);
            keyBuffer.clear();
        }

        void process (juce::AudioBuffer<float>& block, bool inSeries)
        {
            const auto n = block.getNumSamples();

            // The key is copied before the bands run, so it holds the raw input while the main
            // block is changed in place.
            for (int ch = 0; ch < 2; ++ch)
                keyBuffer.copyFrom (ch, 0, block, ch, 0, n);

            juce::dsp::AudioBlock<float> mainBlock (block);
            // This is trimmed to n samples so the key block is exactly as long as the main block.
            auto keyBlock = juce::dsp::AudioBlock<float> (keyBuffer).getSubBlock (0, (size_t) n);

            if (inSeries)
            {
                // The return keeps the band-by-band loop below from processing the same block a
                // second time.
                FilterBlock::processInSeries (processor.bands.begin(), processor.bands.size(), mainBlock, keyBlock);
                return;
            }

            // This is the reference path. Each enabled band filters mainBlock in place, so a later
            // band hears the earlier bands' output, while every band reads the same unprocessed
            // key.
            for (auto* band : processor.bands)
                if (band->isFilterOn())
                    band->process (mainBlock, keyBlock);
        }

        juce::ValueTree band (int index) { return processor.stateTree.getChildWithName (BANDS).getChild (index); }

        void setParameter (const juce::String& id, float value)
        {
            auto* parameter = processor.parameters.getParameter (id);
            // A fatal assertion here returns only from setParameter. The calling test carries on
            // after the failure is recorded.
            ASSERT_NE (parameter, nullptr);
            // convertTo0to1 maps the plain value, for example 1500 Hz, into the parameter's
            // normalised range before notifying.
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
        }

        TessaAudioProcessor processor;
        juce::AudioBuffer<float> keyBuffer;
        int blockSize;
    };

    using Setting = std::function<void (BandBank&)>;

    // This gives the bands frequencies from 60 Hz to 10 kHz with mixed boosts and cuts, plus the
    // same threshold, ratio and timings. The dynamics flag sets DYNAMICS_ON on every band.
    void sixBands (BandBank& bank, bool dynamics)
    {
        constexpr float frequencies[] { 60.0f, 180.0f, 500.0f, 1500.0f, 4000.0f, 10000.0f };
        constexpr float gains[] { 3.0f, -4.0f, 2.5f, -3.0f, 4.0f, -2.0f };
        constexpr int modes[] { 0, 0, 1, 0, 2, 0 };

        for (int b = 0; b < 6; ++b)
        {
            const auto prefix = juce::String (b + 1);
            bank.setParameter (prefix + "_freq", frequencies[b]);
            bank.setParameter (prefix + "_gain", gains[b]);
            bank.setParameter (prefix + "_threshold", -30.0f);
            bank.setParameter (prefix + "_ratio", 4.0f);
            bank.setParameter (prefix + "_attack", 2.0f);
            bank.setParameter (prefix + "_hold", 5.0f);
            bank.setParameter (prefix + "_release", 40.0f);
            // Tree children are indexed from 0, while parameter ids use b + 1 as their prefix.
            bank.band (b).setProperty (DYNAMICS_ON, dynamics, nullptr);
            bank.band (b).setProperty (DYNAMICS_MODE, modes[b], nullptr);
        }
    }

    /** Runs two identical banks, one band by band and one in series, through the same noise with
        the same setting changes at the same blocks, and expects the same samples bit for bit, the
        same meters and the same dynamics states. */
    void expectSeriesMatchesBandByBand (int blockSize, const Setting& setUp,
                                        const std::vector<std::pair<int, Setting>>& changes)
    {
        // Both banks get identical setups, so any mismatch comes from the processing path alone.
        BandBank bandByBand (blockSize), inSeries (blockSize);
        setUp (bandByBand);
        setUp (inSeries);

        // The 80 blocks of seed-3 noise are generated once, and both banks read the same slices.
        const auto input = noise (blockSize * 80, 2, 0.5f, 3);
        juce::AudioBuffer<float> a (2, blockSize), b (2, blockSize);

        for (int block = 0; block < 80; ++block)
        {
            // Changes scheduled for a block are applied to both banks before that block is copied
            // in. For example, at block 8 band 2's gain becomes 9 dB in each bank.
            for (const auto& [when, change] : changes)
            {
                if (when == block)
                {
                    change (bandByBand);
                    change (inSeries);
                }
            }

            for (int ch = 0; ch < 2; ++ch)
            {
                a.copyFrom (ch, 0, input, ch, block * blockSize, blockSize);
                b.copyFrom (ch, 0, input, ch, block * blockSize, blockSize);
            }

            bandByBand.process (a, false);
            inSeries.process (b, true);

            // ASSERT_EQ on floats demands bit-identical samples and stops at the first mismatch.
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < blockSize; ++i)
                    ASSERT_EQ (a.getSample (ch, i), b.getSample (ch, i)) << "block " << block << ", channel " << ch << ", sample " << i;

            for (int band = 0; band < 6; ++band)
            {
                auto& expected = *bandByBand.processor.bands[band];
                auto& actual = *inSeries.processor.bands[band];
                ASSERT_EQ (expected.detectorTap.value.load(), actual.detectorTap.value.load()) << "band " << band + 1;

                // Both engines of each band's compressor, indices 0 and 1, must carry identical
                // gain states.
                for (int engine = 0; engine < 2; ++engine)
                    ASSERT_EQ (expected.getCompressor().engines[engine]->getGainState(),
                               actual.getCompressor().engines[engine]->getGainState()) << "band " << band + 1;
            }
        }
    }
}

TEST (BandSeries, MatchesBandByBandProcessingBitForBit)
{
    const auto staticBells = [] (BandBank& bank) { sixBands (bank, false); };
    const auto dynamicBands = [] (BandBank& bank) { sixBands (bank, true); };

    // The schedule covers mute, filter type, bypass, solo on and off, stereo unlinking, and key
    // listen on band index 3 and back. Band 1's dynamics come on at block 64 with its gain at -30
    // dB.
    const std::vector<std::pair<int, Setting>> changes {
        { 8,  [] (BandBank& bank) { bank.setParameter ("2_gain", 9.0f); bank.setParameter ("4_freq", 2500.0f); } },
        { 12, [] (BandBank& bank) { bank.band (2).setProperty (MUTE_ON, true, nullptr); } },
        { 16, [] (BandBank& bank) { bank.band (1).setProperty (FILTER_TYPE, 1, nullptr); bank.band (4).setProperty (FILTER_TYPE, 2, nullptr); } },
        { 20, [] (BandBank& bank) { bank.band (3).setProperty (DYNAMICS_ON, false, nullptr); } },
        { 24, [] (BandBank& bank) { bank.band (5).setProperty (FILTER_ON, false, nullptr); } },
        { 28, [] (BandBank& bank) { bank.processor.stateTree.getChildWithName (SOLO_SUBTREE).setProperty (SOLO_BAND_INDEX, 1, nullptr); } },
        { 34, [] (BandBank& bank) { bank.processor.stateTree.getChildWithName (SOLO_SUBTREE).setProperty (SOLO_BAND_INDEX, -1, nullptr); } },
        { 40, [] (BandBank& bank) { bank.band (5).setProperty (FILTER_ON, true, nullptr); bank.band (2).setProperty (MUTE_ON, false, nullptr); } },
        { 46, [] (BandBank& bank) { for (auto* band : bank.processor.bands) band->setStereoLinked (false); } },
        { 52, [] (BandBank& bank) { bank.processor.stateTree.getChildWithName (KEY_LISTEN_SUBTREE).setProperty (KEY_LISTEN_BAND_INDEX, 3, nullptr); } },
        { 58, [] (BandBank& bank) { bank.processor.stateTree.getChildWithName (KEY_LISTEN_SUBTREE).setProperty (KEY_LISTEN_BAND_INDEX, -1, nullptr); } },
        { 64, [] (BandBank& bank) { bank.band (0).setProperty (DYNAMICS_ON, true, nullptr); bank.setParameter ("1_gain", -30.0f); } },
    };

    // 1024: more chunks than a band keeps in itself.
    for (const auto blockSize : { 512, 300, 64, 1024 })
    {
        // The trace tags every failure with the block size being run.
        SCOPED_TRACE ("block size " + std::to_string (blockSize));
        expectSeriesMatchesBandByBand (blockSize, staticBells, changes);
        expectSeriesMatchesBandByBand (blockSize, dynamicBands, changes);
    }
}

TEST (BandSeries, DetectorRestsWithoutListenersAndTheDynamicsSettleAsIfItHadRun)
{
    // Band A's meter has a reader, so its detector runs all the time; band B's detector rests
    // while its dynamics are off and nobody reads its meter.
    BandHarness a, b;
    // The reader gives band A's meter a listener.
    vdn::GainTap<float>::Reader reader (&a.band->detectorTap);

    for (auto* harness : { &a, &b })
    {
        harness->prepare (seriesRate, 512);
        harness->setParameter ("_freq", 1000.0f);
        harness->setParameter ("_threshold", -30.0f);
        harness->setParameter ("_ratio", 4.0f);
        harness->setParameter ("_attack", 5.0f);
        harness->setParameter ("_release", 80.0f);
        harness->settle();
    }

    const auto loud = sine (seriesRate, 1000.0, 0.3f, (int) seriesRate);
    // Band B's tap is zeroed so that a resting detector shows up as a meter that never leaves 0.
    b.band->detectorTap.value.store (0.0f);
    a.run (loud);
    b.run (loud);

    EXPECT_GT (a.band->detectorTap.value.load(), 0.1f);
    EXPECT_EQ (b.band->detectorTap.value.load(), 0.0f);   // not metered while resting

    for (auto* harness : { &a, &b })
    {
        // Dynamics are now switched on in both bands, and the same loud second is run again.
        harness->setProperty (DYNAMICS_ON, true);
        harness->run (loud);
    }

    const auto& engineA = *a.band->getCompressor().engines[0];
    const auto& engineB = *b.band->getCompressor().engines[0];
    // Band A cutting by more than 10 dB shows real compression took place. Band B must then match
    // it within 0.01 dB, both in engine state and in measured 1 kHz gain.
    EXPECT_LT (engineA.getGainState(), -10.0);
    EXPECT_NEAR (engineA.getGainState(), engineB.getGainState(), 0.01);
    EXPECT_NEAR (measureGainDb (a, 1000.0, 0.3f), measureGainDb (b, 1000.0, 0.3f), 0.01);
}
