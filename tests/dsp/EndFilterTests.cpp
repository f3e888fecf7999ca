/*
 * Checks the high-pass and low-pass EndFilter against closed-form responses, against their own
 * unfiltered input and against each other. The fixture gives both filters one parameter store,
 * owned by a silent host processor, and one state tree. It binds each filter to that tree and then
 * prepares it for stereo at 48 kHz in 480-sample blocks. Tests change the filters through the
 * tree's ENABLED and NUM_IN_SERIES properties, through the parameter store, or by calling
 * parameterChanged directly, and usually run settle before measuring so that no crossfade is
 * pending. A result is either a steady-state sine gain in dB or a bit-exact comparison with a
 * regenerated pseudo-random block.
 */
#include "AllocationCounter.h"

#include <core/Constants.h>
#include <processor/PluginProcessor.h>
#include <dsp/EndFilter.h>
#include <dsp/PlottableFilter.h>
#include <support/SilentProcessor.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <thread>

namespace
{
    constexpr double sampleRate = 48000.0;
    // At 48 kHz a 480-sample block is 10 ms, and 48000 samples are exactly 100 such blocks, so
    // gainDb's one-second run ends on a block boundary.
    constexpr int blockSize = 480;

    /** The smallest processor that can own a parameter store with the plug-in's layout. */
    class ParameterHost : public testing_support::SilentProcessor
    {
    public:
        ParameterHost() : SilentProcessor ("host") {}

        // The store is built from the plug-in's own layout, so the parameter IDs used below, such
        // as "highpass_end_cutoff", and their ranges are the real ones; no undo manager is
        // attached.
        juce::AudioProcessorValueTreeState parameters { *this, nullptr, "Parameters",
                                                        TessaAudioProcessor::createParameterLayout() };
    };

    struct EndFilters : public ::testing::Test
    {
        EndFilters()
        {
            // Both filters share the fixture's tree; the series test builds a second tree for its
            // second pair so that their ENABLED switches stay separate.
            highPass.bindTo (root);
            lowPass.bindTo (root);

            for (auto* f : { &highPass, &lowPass })
                f->prepare ({ sampleRate, (juce::uint32) blockSize, 2 });
        }

        EndFilter& filter (bool high) { return high ? highPass : lowPass; }

        juce::ValueTree treeOf (bool high)
        {
            // Finds the chosen filter's child under END_FILTERS in the fixture's tree, where the
            // tests write ENABLED and NUM_IN_SERIES.
            return root.getChildWithName (END_FILTERS).getChildWithName (high ? END_FILTER_HIGHPASS : END_FILTER_LOWPASS);
        }

        // ENABLED is written as the integer 1 or 0 rather than a bool, with no undo manager.
        void setEnabled (bool high, bool on) { treeOf (high).setProperty (ENABLED, on ? 1 : 0, nullptr); }

        void setParameter (const juce::String& id, float value)
        {
            auto* p = host.parameters.getParameter (id);
            // setValueNotifyingHost takes a normalised value, so the plain value, for example a
            // 1000 Hz cutoff, is first mapped into 0..1 through the parameter's own range.
            p->setValueNotifyingHost (p->convertTo0to1 (value));
        }

        // Runs silence through the filter until no crossfade is pending.
        void settle (EndFilter& f)
        {
            // Four cleared blocks are 1920 samples (40 ms); the buffer is cleared each time
            // because process writes its result back into it.
            juce::AudioBuffer<float> silence (2, blockSize);
            for (int i = 0; i < 4; ++i)
            {
                silence.clear();
                f.process (juce::dsp::AudioBlock<float> (silence));
            }
        }

        // Steady-state gain in dB of a sine through the filter (both channels must agree).
        double gainDb (EndFilter& f, double frequency)
        {
            // The sine runs for one second (48000 samples, 100 blocks), but only the last 9600
            // samples (200 ms) are summed, so the first 38400 samples let the transient die away.
            const int total = (int) sampleRate;
            const int measured = 9600; // a whole number of periods for every test frequency
            juce::AudioBuffer<float> buffer (2, blockSize);
            double sumIn = 0.0, sumOut[2] = { 0.0, 0.0 };

            for (int start = 0; start < total; start += blockSize)
            {
                for (int i = 0; i < blockSize; ++i)
                {
                    const auto x = (float) std::sin (2.0 * juce::MathConstants<double>::pi * frequency * (start + i) / sampleRate);
                    buffer.setSample (0, i, x);
                    // Channel 1 carries the same sine at half amplitude, so both channels are
                    // exercised with different input.
                    buffer.setSample (1, i, 0.5f * x);
                }

                f.process (juce::dsp::AudioBlock<float> (buffer));

                for (int i = 0; i < blockSize; ++i)
                {
                    // Skips every sample before index 38400 of the run.
                    if (start + i < total - measured)
                        continue;

                    // The input is recomputed rather than read back, because the buffer now holds
                    // the output.
                    const auto x = std::sin (2.0 * juce::MathConstants<double>::pi * frequency * (start + i) / sampleRate);
                    sumIn += x * x;
                    sumOut[0] += (double) buffer.getSample (0, i) * buffer.getSample (0, i);
                    // Channel 1's power is multiplied by 4, since 0.5 squared is 0.25, so a linear
                    // filter that treats both channels alike gives the same dB figure on each.
                    sumOut[1] += 4.0 * (double) buffer.getSample (1, i) * buffer.getSample (1, i);
                }
            }

            // Gain is output power over input power; a ratio of 0.5 gives about -3.0103 dB.
            const auto db0 = 10.0 * std::log10 (sumOut[0] / sumIn);
            const auto db1 = 10.0 * std::log10 (sumOut[1] / sumIn);
            // Agreement to 0.001 dB fails if one channel is filtered differently or left
            // untouched.
            EXPECT_NEAR (db0, db1, 1.0e-3);
            return db0;
        }

        // The output of one block of a fixed test signal.
        juce::AudioBuffer<float> runTestBlock (EndFilter& f, int seed = 1)
        {
            // Samples are uniform in [-0.5, 0.5). The same seed always gives the same block, and
            // both isUnchanged and the reference comparisons rely on that.
            juce::Random random (seed);
            juce::AudioBuffer<float> buffer (2, blockSize);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < blockSize; ++i)
                    buffer.setSample (c, i, random.nextFloat() - 0.5f);

            f.process (juce::dsp::AudioBlock<float> (buffer));
            return buffer;
        }

        // Regenerates the seeded block in the same order, channel 0 and then channel 1 sample by
        // sample, and compares exactly, so anything other than a bit-exact pass-through fails.
        static bool isUnchanged (const juce::AudioBuffer<float>& out, int seed = 1)
        {
            juce::Random random (seed);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < blockSize; ++i)
                    if (out.getSample (c, i) != random.nextFloat() - 0.5f)
                        return false;
            return true;
        }

        ParameterHost host;
        juce::ValueTree root = TessaAudioProcessor::createStateTree();
        EndFilter highPass { 1, host.parameters };
        EndFilter lowPass { 0, host.parameters };
    };

    // First-order high-pass by the bilinear transform with prewarping, and the analog one-pole
    // low-pass (which the matched section follows closely far below Nyquist), per section.
    double expectedHighPassDb (double f, double cutoff)
    {
        // At f equal to the cutoff, t equals tc and the result is 20 log10 of 1/sqrt 2, about
        // -3.0103 dB; with a 1000 Hz cutoff, 250 Hz gives about -12.3 dB.
        const auto t = std::tan (juce::MathConstants<double>::pi * f / sampleRate);
        const auto tc = std::tan (juce::MathConstants<double>::pi * cutoff / sampleRate);
        return 20.0 * std::log10 (t / std::sqrt (t * t + tc * tc));
    }

    double expectedLowPassDb (double f, double cutoff)
    {
        // With a 1000 Hz cutoff, 2000 Hz gives -10 log10 5, about -6.99 dB, and 4000 Hz gives -10
        // log10 17, about -12.30 dB.
        return -10.0 * std::log10 (1.0 + (f / cutoff) * (f / cutoff));
    }
}

TEST_F (EndFilters, NewInstancesAreOffUnshownWithOneSectionAndTheDefaultCutoffs)
{
    for (auto high : { true, false })
    {
        auto& f = filter (high);
        EXPECT_FALSE (f.isEnabledTarget());
        EXPECT_EQ (f.getSlope(), 1);
        EXPECT_EQ (f.getAppliedSlope(), 1);

        for (int slope = 1; slope <= 3; ++slope)
            EXPECT_FALSE (f.getFilter (slope).visible.load());

        // While the filter is off and no crossfade is pending, even the first block passes through
        // bit for bit.
        EXPECT_TRUE (isUnchanged (runTestBlock (f)));
    }

    // The cutoffs are the parameter defaults; 23 Hz is 3 dB down once the high-pass is on.
    for (int slope = 1; slope <= 3; ++slope)
    {
        EXPECT_EQ (highPass.getFilter (slope).getFrequency(), 23.0f);
        EXPECT_EQ (lowPass.getFilter (slope).getFrequency(), 17300.0f);
        EXPECT_EQ (highPass.getFilter (slope).getType(), 1);
        EXPECT_EQ (lowPass.getFilter (slope).getType(), 0);
        // The low-pass filter for slope n reports n copies, so each slope is one prebuilt cascade
        // of identical sections.
        EXPECT_EQ (lowPass.getFilter (slope).getCopies(), slope);
        EXPECT_TRUE (lowPass.getFilter (slope).isMatched());
    }

    setEnabled (true, true);
    settle (highPass);
    // One section measured at its own 23 Hz cutoff should be 3 dB down.
    EXPECT_NEAR (gainDb (highPass, 23.0), -3.0103, 0.02);
}

TEST_F (EndFilters, AttenuationAtTheCutoffAndOneAndTwoOctavesBeyondForEverySlope)
{
    const double cutoff = 1000.0;
    setParameter ("highpass_end_cutoff", (float) cutoff);
    setParameter ("lowpass_end_cutoff", (float) cutoff);

    for (auto high : { true, false })
    {
        auto& f = filter (high);
        setEnabled (high, true);

        for (int slope = 1; slope <= 3; ++slope)
        {
            setParameter (high ? "highpass_end_slope" : "lowpass_end_slope", (float) slope);
            settle (f);
            ASSERT_EQ (f.getAppliedSlope(), slope);

            for (int octaves = 0; octaves <= 2; ++octaves)
            {
                // For octaves 0 to 2 the high-pass is probed at 1000, 500 and 250 Hz, and the
                // low-pass at 1000, 2000 and 4000 Hz.
                const auto frequency = high ? cutoff / (1 << octaves) : cutoff * (1 << octaves);
                const auto perSection = high ? expectedHighPassDb (frequency, cutoff) : expectedLowPassDb (frequency, cutoff);
                // The matched low-pass section follows the analog one-pole closely, not exactly.
                const auto tolerance = high ? 0.01 : (octaves == 0 ? 0.01 : 0.1);
                // Sections in series add in dB, so both the expected value and the tolerance scale
                // with the slope; three low-pass sections at 4000 Hz expect about -36.9 dB, within
                // 0.3 dB.
                EXPECT_NEAR (gainDb (f, frequency), slope * perSection, slope * tolerance)
                    << (high ? "high-pass" : "low-pass") << ", slope " << slope << ", " << frequency << " Hz";
            }

            // In the pass band the filter is close to transparent.
            EXPECT_NEAR (gainDb (f, high ? 16000.0 : 62.5), 0.0, 0.02 * slope);
        }

        // Three sections: about 18 dB per octave far beyond the cutoff, well short of 24.
        if (high)
            EXPECT_NEAR (gainDb (f, cutoff / 16) - gainDb (f, cutoff / 32), 18.0, 0.1);
        else
            EXPECT_NEAR (gainDb (f, cutoff * 4) - gainDb (f, cutoff * 8), 18.0, 1.0);

        // Off: bit for bit unchanged once the switch-off crossfade has passed.
        setEnabled (high, false);
        // Switching off also crossfades, so the output is compared with the input only after
        // settling.
        settle (f);
        EXPECT_TRUE (isUnchanged (runTestBlock (f)));
    }
}

TEST_F (EndFilters, StandAsideWhileAnyBandIsKeyListenedOrSoloed)
{
    setParameter ("highpass_end_cutoff", 1000.0f);
    setEnabled (true, true);
    settle (highPass);
    EXPECT_TRUE (highPass.isEnabledTarget());
    // One section at 250 Hz with a 1000 Hz cutoff is about -12.3 dB.
    EXPECT_NEAR (gainDb (highPass, 250.0), expectedHighPassDb (250.0, 1000.0), 0.01);

    struct Step { const char* what; bool keyListen; bool solo; bool on; };
    const Step steps[] = {
        { "key listen", true, false, false },
        { "key listen and solo", true, true, false },
        { "solo, key listen cleared", false, true, false }, // clearing one must not bring it back
        { "neither", false, false, true },
        { "solo", false, true, false },
        { "solo and key listen", true, true, false },
        { "key listen, solo cleared", true, false, false },
        { "neither again", false, false, true },
    };

    for (const auto& s : steps)
    {
        highPass.setKeyListenActive (s.keyListen);
        highPass.setSoloActive (s.solo);
        // The target and the selected filter's visibility change as soon as the flags are set,
        // while the audio follows only after settle.
        EXPECT_EQ (highPass.isEnabledTarget(), s.on) << s.what;
        EXPECT_EQ (highPass.getSelectedFilter().visible.load(), s.on) << s.what;

        settle (highPass);
        if (s.on)
            EXPECT_NEAR (gainDb (highPass, 250.0), expectedHighPassDb (250.0, 1000.0), 0.01) << s.what;
        else
            EXPECT_TRUE (isUnchanged (runTestBlock (highPass))) << s.what;
    }

    // Switching "ENABLED" on while a band is soloed leaves the filter off; clearing the solo
    // turns it on.
    setEnabled (true, false);
    // The solo is set before ENABLED is switched on, to check that enabling does not override an
    // active solo.
    highPass.setSoloActive (true);
    setEnabled (true, true);
    EXPECT_FALSE (highPass.isEnabledTarget());
    settle (highPass);
    EXPECT_TRUE (isUnchanged (runTestBlock (highPass)));
    highPass.setSoloActive (false);
    // Clearing the solo alone restores the target, with no block processed in between.
    EXPECT_TRUE (highPass.isEnabledTarget());
}

TEST_F (EndFilters, SwitchingOnIsCrossfadedOverOneBlock)
{
    setParameter ("highpass_end_cutoff", 1000.0f);
    setEnabled (true, true);

    // The block in which the switch lands differs from both the plain input and the filtered
    // signal; it starts with the unfiltered input.
    const auto blended = runTestBlock (highPass, 7);
    EXPECT_FALSE (isUnchanged (blended, 7));

    juce::Random random (7);
    // The first sample of the switching block equals the dry input exactly, so the crossfade
    // starts fully unfiltered.
    EXPECT_EQ (blended.getSample (0, 0), random.nextFloat() - 0.5f);
}

TEST_F (EndFilters, SlopeChangesSwitchPrebuiltChainsWithoutAllocating)
{
    setParameter ("highpass_end_cutoff", 1000.0f);
    setEnabled (true, true);
    settle (highPass);

    juce::AudioBuffer<float> buffer (2, blockSize);
    buffer.clear();

    const juce::String slopeId ("highpass_end_slope");

    if (ScopedAllocationCounter::isCounting())
    {
        // Runs only when isCounting reports true; a unique_ptr to a vector of 100 ints needs at
        // least two allocations, the vector object and its elements, so a count of 2 or more shows
        // that allocations are being seen.
        ScopedAllocationCounter probe; // the counter does see allocations
        auto block = std::make_unique<std::vector<int>> (100);
        EXPECT_GE (probe.count(), 2);
    }

    // The sequence goes 1 to 3, 3 to 2, 2 to 1 and 1 to 3, so each chain is selected both going up
    // and going down.
    for (int slope : { 3, 2, 1, 3 })
    {
        {
            // A host may deliver automation on the audio thread: neither the slope change nor the
            // crossfaded block that follows allocates.
            ScopedAllocationCounter allocations;
            highPass.parameterChanged (slopeId, (float) slope);
            highPass.process (juce::dsp::AudioBlock<float> (buffer));
            // Two blocks are counted: the crossfaded change block and the block after it.
            highPass.process (juce::dsp::AudioBlock<float> (buffer));
            EXPECT_EQ (allocations.count(), 0) << "slope " << slope;
        }

        EXPECT_EQ (highPass.getAppliedSlope(), slope);

        // No filter is handed a new chain: the three are the ones built at construction.
        for (int s = 1; s <= 3; ++s)
            EXPECT_FALSE (highPass.getFilter (s).isStateChangePending ("FilterType"));
    }

    settle (highPass);
    // One section at 500 Hz with a 1000 Hz cutoff is about -7.0 dB, so three sections expect about
    // -21.0 dB.
    EXPECT_NEAR (gainDb (highPass, 500.0), 3.0 * expectedHighPassDb (500.0, 1000.0), 0.03);
}

TEST_F (EndFilters, SlopeIsClampedFromEverySource)
{
    struct Case { double value; int slope; };
    // Values outside 1 to 3 end at the nearer limit: 0 and -4 give 1, while 7, 3.9 and 1.0e12 give
    // 3.
    const Case restored[] = { { 2.0, 2 }, { 0.0, 1 }, { -4.0, 1 }, { 7.0, 3 }, { 3.9, 3 }, { 1.0e12, 3 } };

    for (const auto& c : restored)
    {
        treeOf (true).setProperty (NUM_IN_SERIES, c.value, nullptr);
        EXPECT_EQ (highPass.getSlope(), c.slope) << c.value;
        settle (highPass);
        // The applied slope catches up with the stored slope only after blocks have been
        // processed.
        EXPECT_EQ (highPass.getAppliedSlope(), c.slope) << c.value;
    }

    // A restored state brings the property as text.
    treeOf (false).setProperty (NUM_IN_SERIES, "2", nullptr);
    EXPECT_EQ (lowPass.getSlope(), 2);
    treeOf (false).setProperty (NUM_IN_SERIES, "nonsense", nullptr);
    // Text that does not parse as a number gives slope 1.
    EXPECT_EQ (lowPass.getSlope(), 1);

    // Parameter values outside 1..3 (or not numbers) reaching the listener directly.
    for (auto value : { 0.0f, -1.0f, 9.0f, std::numeric_limits<float>::quiet_NaN() })
    {
        // NaN is included; the test requires only that the slope stays within 1 to 3, not any
        // particular value.
        lowPass.parameterChanged ("lowpass_end_slope", value);
        EXPECT_GE (lowPass.getSlope(), 1);
        EXPECT_LE (lowPass.getSlope(), 3);
    }

    // Other IDs are ignored.
    lowPass.setSlope (2);
    // An unrelated parameter ID must leave the slope at 2.
    lowPass.parameterChanged ("outputGain", 3.0f);
    EXPECT_EQ (lowPass.getSlope(), 2);
}

TEST_F (EndFilters, CutoffFollowsTheParameterAndIgnoresValuesAtOrAboveHalfTheRate)
{
    setEnabled (true, true);
    setParameter ("highpass_end_cutoff", 2000.0f);
    settle (highPass);
    EXPECT_NEAR (gainDb (highPass, 2000.0), -3.0103, 0.01);

    // 24000 Hz is exactly half the 48 kHz rate and is rejected like 30000 Hz, so the -3 dB point
    // stays at 2000 Hz.
    highPass.parameterChanged ("highpass_end_cutoff", 24000.0f); // half of 48 kHz: dropped
    highPass.parameterChanged ("highpass_end_cutoff", 30000.0f);
    settle (highPass);
    EXPECT_NEAR (gainDb (highPass, 2000.0), -3.0103, 0.01);
}

TEST_F (EndFilters, PlotsTheSelectedSlopeWhileOn)
{
    setParameter ("lowpass_end_cutoff", 1000.0f);

    vdn::ResponsePlotData plotter;
    plotter.frequencies = { 1000.0, 2000.0, 4000.0 };
    // Magnitudes start at 1.0 so that afterwards they read as the filter's own linear gain at each
    // of the three frequencies.
    plotter.magnitudes.assign (3, 1.0);
    plotter.scratch.assign (3, 0.0);

    lowPass.collectFilters (plotter);
    // One entry is collected per slope, and all three are registered even while the filter is off.
    EXPECT_EQ (plotter.entries.size(), 3u);

    // Off: the curve is left alone.
    lowPass.plotResponse (plotter);
    // While ENABLED is off, plotResponse leaves the curve at 1.0.
    EXPECT_EQ (plotter.magnitudes, std::vector<double> (3, 1.0));

    setEnabled (false, true);
    lowPass.setKeyListenActive (false); // shows the filter, as the processor's handler does
    lowPass.setSlope (2);

    int shown = 0;
    for (auto* response : plotter.entries)
        shown += response->visible.load() ? 1 : 0;
    // Only the selected slope's filter is visible, so the plot never shows two cascades at once.
    EXPECT_EQ (shown, 1);
    EXPECT_TRUE (lowPass.getFilter (2).visible.load());

    lowPass.plotResponse (plotter);
    // Two sections at their shared cutoff give twice -3.0103 dB; at 2000 and 4000 Hz the matched
    // sections are held to the analog one-pole within 0.2 dB.
    EXPECT_NEAR (20.0 * std::log10 (plotter.magnitudes[0]), 2.0 * -3.0103, 0.01);
    EXPECT_NEAR (20.0 * std::log10 (plotter.magnitudes[1]), 2.0 * expectedLowPassDb (2000.0, 1000.0), 0.2);
    EXPECT_NEAR (20.0 * std::log10 (plotter.magnitudes[2]), 2.0 * expectedLowPassDb (4000.0, 1000.0), 0.2);

    // The plotted curve is what the audio measures.
    settle (lowPass);
    // After settling, the plotted value at 4000 Hz agrees with the measured audio gain to 0.01 dB.
    EXPECT_NEAR (20.0 * std::log10 (plotter.magnitudes[2]), gainDb (lowPass, 4000.0), 0.01);
}

TEST_F (EndFilters, SlopeChangeIsCrossfadedOverOneBlock)
{
    // Two identical high-passes; only the second changes from one to three sections.
    EndFilter reference (1, host.parameters);
    reference.bindTo (root);
    reference.prepare ({ sampleRate, (juce::uint32) blockSize, 2 });

    setParameter ("highpass_end_cutoff", 1000.0f);
    setEnabled (true, true);

    for (int block = 0; block < 4; ++block)
    {
        // Matching seeds give matching inputs, so the two filters must agree sample for sample,
        // including through their switch-on crossfade.
        const auto a = runTestBlock (reference, block);
        const auto b = runTestBlock (highPass, block);
        for (int i = 0; i < blockSize; ++i)
            ASSERT_EQ (a.getSample (0, i), b.getSample (0, i));
    }

    highPass.setSlope (3);
    const auto unchanged = runTestBlock (reference, 99);
    const auto blended = runTestBlock (highPass, 99);
    // The new slope counts as applied after a single block.
    EXPECT_EQ (highPass.getAppliedSlope(), 3);

    // The change block starts on the old slope's output and ends near the new one's.
    EXPECT_EQ (blended.getSample (0, 0), unchanged.getSample (0, 0));
    int differing = 0;
    for (int i = 0; i < blockSize; ++i)
        differing += blended.getSample (0, i) != unchanged.getSample (0, i) ? 1 : 0;
    // More than half the samples differ, so the fade takes effect across most of the block rather
    // than only near its end.
    EXPECT_GT (differing, blockSize / 2);

    settle (highPass);
    EXPECT_NEAR (gainDb (highPass, 500.0), 3.0 * expectedHighPassDb (500.0, 1000.0), 0.03);
    // The reference was never changed and still measures as a single section.
    EXPECT_NEAR (gainDb (reference, 500.0), expectedHighPassDb (500.0, 1000.0), 0.01);
}

TEST_F (EndFilters, SettingsChangeFromOtherThreadsWhileProcessing)
{
    setEnabled (true, true);
    std::atomic<bool> running { true };

    // Parameter automation on one thread, the state tree's thread on this one, audio on a third.
    std::thread automation ([&]
    {
        const juce::String cutoffId ("highpass_end_cutoff"), slopeId ("highpass_end_slope");
        // Cutoffs cycle from 20 to 2010 Hz in 10 Hz steps and slopes cycle through 1, 2 and 3 for
        // as long as the audio thread runs.
        for (int i = 0; running.load(); ++i)
        {
            highPass.parameterChanged (cutoffId, 20.0f + (float) (i % 200) * 10.0f);
            highPass.parameterChanged (slopeId, (float) (1 + i % 3));
            std::this_thread::yield();
        }
    });

    std::atomic<bool> finite { true };
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        for (int b = 0; b < 400; ++b)
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < blockSize; ++i)
                    buffer.setSample (c, i, (float) std::sin (0.05 * (b * blockSize + i)));

            highPass.process (juce::dsp::AudioBlock<float> (buffer));

            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < blockSize; ++i)
                    if (! std::isfinite (buffer.getSample (c, i)) || std::abs (buffer.getSample (c, i)) > 4.0f)
                        finite = false;
        }
    });

    // The state-tree side makes 200 rounds of key-listen, solo and ENABLED changes while the other
    // two threads run.
    for (int i = 0; i < 200; ++i)
    {
        highPass.setKeyListenActive (i % 3 == 0);
        highPass.setSoloActive (i % 5 == 0);
        setEnabled (true, i % 7 != 0);
        std::this_thread::yield();
    }

    // The audio thread is joined first, so automation keeps running through all 400 blocks.
    audio.join();
    running = false;
    automation.join();
    EXPECT_TRUE (finite.load());
}

// The two end filters run in series (one cascade when nothing crossfades) give exactly what the
// high-pass and then the low-pass give on their own, block after block, through switching on and
// off, slope and cutoff changes (the crossfaded blocks included) and blocks of other lengths.
TEST_F (EndFilters, InSeriesTheyGiveWhatEachGivesInTurnBitForBit)
{
    // The second pair gets its own tree so that its ENABLED switches are separate, but it shares
    // the host's parameters, so each setParameter moves both pairs at once.
    juce::ValueTree otherRoot = TessaAudioProcessor::createStateTree();
    EndFilter otherHighPass { 1, host.parameters };
    EndFilter otherLowPass { 0, host.parameters };
    otherHighPass.bindTo (otherRoot);
    otherLowPass.bindTo (otherRoot);

    for (auto* f : { &otherHighPass, &otherLowPass })
        f->prepare ({ sampleRate, (juce::uint32) blockSize, 2 });

    // Writes ENABLED to both trees so that the two pairs switch together.
    const auto enable = [&] (bool high, bool on)
    {
        setEnabled (high, on);
        otherRoot.getChildWithName (END_FILTERS).getChildWithName (high ? END_FILTER_HIGHPASS : END_FILTER_LOWPASS)
                 .setProperty (ENABLED, on ? 1 : 0, nullptr);
    };

    struct Step { const char* what; std::function<void()> change; int length; };
    const Step steps[] {
        { "both off", [] {}, blockSize },
        { "high-pass on", [&] { enable (true, true); }, blockSize },
        { "low-pass on", [&] { enable (false, true); }, blockSize },
        { "running", [] {}, blockSize },
        { "steepest slopes", [&] { setParameter ("highpass_end_slope", 3.0f); setParameter ("lowpass_end_slope", 3.0f); }, blockSize },
        { "running", [] {}, 64 },
        { "cutoffs move", [&] { setParameter ("highpass_end_cutoff", 120.0f); setParameter ("lowpass_end_cutoff", 9000.0f); }, 100 },
        { "one slope each", [&] { setParameter ("highpass_end_slope", 1.0f); setParameter ("lowpass_end_slope", 2.0f); }, blockSize },
        { "running", [] {}, 7 },
        { "high-pass off", [&] { enable (true, false); }, blockSize },
        { "running", [] {}, blockSize },
    };

    // One random stream runs across all steps, so each step gets fresh input of its own length.
    juce::Random random (5);

    for (const auto& step : steps)
    {
        step.change();

        juce::AudioBuffer<float> together (2, step.length);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < step.length; ++i)
                together.setSample (c, i, random.nextFloat() - 0.5f);

        // The copy is taken before either path runs, so both start from identical samples.
        auto separately = together;
        juce::dsp::AudioBlock<float> block (together);
        EndFilter::processInSeries (highPass, lowPass, block);
        otherHighPass.process (juce::dsp::AudioBlock<float> (separately));
        otherLowPass.process (juce::dsp::AudioBlock<float> (separately));

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < step.length; ++i)
                ASSERT_EQ (together.getSample (c, i), separately.getSample (c, i)) << step.what << ", channel " << c << ", sample " << i;
    }
}
