// Band set-up and controls: how a band configures its filters and engines from its parameters
// and state-tree properties, its output modes, and what it reports to the response plots.

#include "BandTestHarness.h"

#include <dsp/PlottableFilter.h>

using namespace band_test;
namespace Type = vdn::FilterTypeCode;

namespace
{
    /** Runs blocks until none of the band's own crossfade entries is pending. */
    void drainCrossfades (BandHarness& harness)
    {
        // Eight blocks of the harness's block size are run, while the pending entries are applied
        // one per block (see the set-up test below), so all three are cleared with blocks to
        // spare. settle takes a sample count, so settle (blockSize) is one block.
        for (int i = 0; i < 8; ++i)
            harness.settle (harness.blockSize);

        // An ASSERT inside a void helper only returns from the helper: a failure is recorded, but
        // the calling test goes on running.
        ASSERT_FALSE (harness.band->isStateChangePending ("outputModeIdt"));
        ASSERT_FALSE (harness.band->isStateChangePending ("muteIdt"));
        ASSERT_FALSE (harness.band->isStateChangePending (DYNAMICS_ON));
    }

    // Every magnitude starts at 1.0, so the plot tests read an untouched 1.0 as "the band draws
    // nothing" at that frequency. The scratch buffer gets one zeroed slot per frequency, the same
    // length as the magnitudes.
    vdn::ResponsePlotData plotterAt (std::vector<double> frequencies)
    {
        vdn::ResponsePlotData plotter;
        plotter.frequencies = frequencies;
        plotter.magnitudes.assign (frequencies.size(), 1.0);
        plotter.scratch.assign (frequencies.size(), 0.0);
        return plotter;
    }
}

TEST (FilterBlockSetUp, NewBandFollowsTheDefaultsAndHasItsCrossfadesRaised)
{
    // The default harness builds band 1, whose parameter IDs start with "1"; this one builds band
    // 3, which has its own default frequency.
    BandHarness harness (3);
    const auto& band = *harness.band;

    EXPECT_EQ (band.getBandNumber(), 3);
    EXPECT_EQ (band.getFilterTypeCode(), Type::peak);
    EXPECT_TRUE (band.isFilterOn());
    EXPECT_EQ (band.getDetectorInput(), DetectorInput::band);
    EXPECT_EQ (band.getOutputMode(), BandOutputMode::normal);
    EXPECT_EQ (band.getDynamicsMode(), 0);

    for (int channel = 0; channel < 2; ++channel)
    {
        const auto& filter = band.getEqFilter (channel);
        EXPECT_EQ (filter.getType(), Type::peak);
        EXPECT_EQ (filter.getCopies(), 1);
        EXPECT_FLOAT_EQ (filter.getFrequency(), 353.0f);   // band 3's default frequency
        EXPECT_FLOAT_EQ (filter.getQ(), 0.7f);
        EXPECT_FLOAT_EQ (filter.getGain(), 1.0f);
        EXPECT_TRUE (filter.isMatched());
        EXPECT_TRUE (filter.isEnabled());
    }

    EXPECT_EQ (band.getDetectorBandFilter().getType(), Type::bandPass);
    EXPECT_FLOAT_EQ (band.getDetectorBandFilter().getFrequency(), 353.0f);
    EXPECT_EQ (band.getSoloFilter().getType(), Type::bandPass);
    EXPECT_FLOAT_EQ (band.getSoloFilter().getFrequency(), 353.0f);
    EXPECT_EQ (band.getDetectorHighPass().getType(), Type::highPassCascade);
    EXPECT_EQ (band.getDetectorHighPass().getCopies(), 2);
    EXPECT_FLOAT_EQ (band.getDetectorHighPass().getFrequency(), 20.0f);
    EXPECT_TRUE (band.getDetectorHighPass().isEnabled());
    EXPECT_EQ (band.getDetectorLowPass().getType(), Type::lowPassCascade);
    EXPECT_EQ (band.getDetectorLowPass().getCopies(), 2);
    EXPECT_FLOAT_EQ (band.getDetectorLowPass().getFrequency(), 20000.0f);
    EXPECT_TRUE (band.getDetectorLowPass().isEnabled());
    // The compressor starts stereo-linked; the dynamics tests call setStereoLinked (false) to
    // split the channels.
    EXPECT_TRUE (band.getCompressor().isLinked());

    // The construction-time callbacks leave the three entries raised; they are applied one per
    // block, in key order.
    EXPECT_TRUE (band.isStateChangePending (DYNAMICS_ON));
    EXPECT_TRUE (band.isStateChangePending ("muteIdt"));
    EXPECT_TRUE (band.isStateChangePending ("outputModeIdt"));

    // At 64-sample blocks, each settle (64) runs exactly one block, so the order in which the
    // three entries clear is visible one step at a time.
    harness.prepare (44100.0, 64);
    harness.settle (64);
    EXPECT_FALSE (band.isStateChangePending (DYNAMICS_ON));
    EXPECT_TRUE (band.isStateChangePending ("muteIdt"));
    harness.settle (64);
    EXPECT_FALSE (band.isStateChangePending ("muteIdt"));
    EXPECT_TRUE (band.isStateChangePending ("outputModeIdt"));
    harness.settle (64);
    EXPECT_FALSE (band.isStateChangePending ("outputModeIdt"));
}

// The solo filter's frequency depends on the type: a bell keeps 500 Hz, a low shelf (2) doubles it
// to 1000 Hz and a high shelf (1) halves it to 250 Hz. The equaliser and detector band filters
// always take the raw frequency.
TEST (FilterBlockSetUp, FrequencyPlacesTheSoloFilterByFilterType)
{
    struct Case
    {
        int filterType;
        float expectedSolo;
    };

    for (const auto c : { Case { 0, 500.0f }, Case { 2, 1000.0f }, Case { 1, 250.0f } })
    {
        SCOPED_TRACE (c.filterType);
        // A fresh harness for each case, so no type or frequency carries over from the case
        // before.
        BandHarness harness;
        harness.setProperty (FILTER_TYPE, c.filterType);
        harness.setParameter ("_freq", 500.0f);

        EXPECT_FLOAT_EQ (harness.band->getEqFilter (0).getFrequency(), 500.0f);
        EXPECT_FLOAT_EQ (harness.band->getEqFilter (1).getFrequency(), 500.0f);
        EXPECT_FLOAT_EQ (harness.band->getDetectorBandFilter().getFrequency(), 500.0f);
        EXPECT_FLOAT_EQ (harness.band->getSoloFilter().getFrequency(), c.expectedSolo);
    }
}

// Type property 1 maps to a high shelf and 2 to a low shelf, and every other value maps to a bell.
TEST (FilterBlockSetUp, FilterTypeConfiguresEveryFilter)
{
    BandHarness harness;
    harness.setParameter ("_freq", 400.0f);

    // Bell to low shelf: the solo filter moves to 800 Hz and the detector band filter becomes a
    // 12 dB/octave low-pass at the band frequency.
    harness.setProperty (FILTER_TYPE, 2);
    const auto& band = *harness.band;
    EXPECT_EQ (band.getFilterTypeCode(), Type::lowShelf);
    EXPECT_EQ (band.getDetectorBandFilter().getType(), Type::lowPassCascade);
    EXPECT_EQ (band.getDetectorBandFilter().getCopies(), 2);
    EXPECT_FLOAT_EQ (band.getDetectorBandFilter().getFrequency(), 400.0f);
    EXPECT_EQ (band.getSoloFilter().getType(), Type::lowPassCascade);
    // The solo filter uses three cascaded copies and the detector band filter two, at the same
    // shelf type but at different frequencies.
    EXPECT_EQ (band.getSoloFilter().getCopies(), 3);
    EXPECT_FLOAT_EQ (band.getSoloFilter().getFrequency(), 800.0f);
    EXPECT_EQ (band.getEqFilter (0).getType(), Type::lowShelf);

    harness.setProperty (FILTER_TYPE, 1);
    EXPECT_EQ (band.getFilterTypeCode(), Type::highShelf);
    EXPECT_EQ (band.getDetectorBandFilter().getType(), Type::highPassCascade);
    EXPECT_EQ (band.getDetectorBandFilter().getCopies(), 2);
    EXPECT_EQ (band.getSoloFilter().getType(), Type::highPassCascade);
    EXPECT_EQ (band.getSoloFilter().getCopies(), 3);
    EXPECT_FLOAT_EQ (band.getSoloFilter().getFrequency(), 200.0f);
    EXPECT_EQ (band.getEqFilter (1).getType(), Type::highShelf);

    // Anything but 1 and 2 is a bell.
    harness.setProperty (FILTER_TYPE, 7);
    EXPECT_EQ (band.getFilterTypeCode(), Type::peak);
    EXPECT_EQ (band.getDetectorBandFilter().getType(), Type::bandPass);
    EXPECT_EQ (band.getSoloFilter().getCopies(), 1);
    // Back at one copy and 400 Hz: leaving a shelf recomputes the solo filter from the band
    // frequency instead of keeping the shelf's doubled or halved value.
    EXPECT_FLOAT_EQ (band.getSoloFilter().getFrequency(), 400.0f);
    EXPECT_EQ (band.getEqFilter (0).getType(), Type::peak);
}

// Muting swaps the equaliser filters. A bell becomes a single notch, a high shelf (1) a two-copy
// low-pass and a low shelf (2) a two-copy high-pass. Unmuting restores the shelf or bell with one
// copy.
TEST (FilterBlockSetUp, MuteChangesTheEqualiserFiltersInTheTypesManner)
{
    BandHarness harness;
    const auto& band = *harness.band;
    const auto expectEq = [&band] (int type, int copies)
    {
        for (int channel = 0; channel < 2; ++channel)
        {
            EXPECT_EQ (band.getEqFilter (channel).getType(), type);
            EXPECT_EQ (band.getEqFilter (channel).getCopies(), copies);
        }
    };

    harness.setProperty (MUTE_ON, 1);
    expectEq (Type::notch, 1);

    harness.setProperty (FILTER_TYPE, 1);     // changed while muted: stays muted
    expectEq (Type::lowPassCascade, 2);
    harness.setProperty (FILTER_TYPE, 2);
    expectEq (Type::highPassCascade, 2);

    harness.setProperty (MUTE_ON, 0);
    // Unmuting while the type is 2 gives the low shelf back, so the type change made during mute
    // was kept.
    expectEq (Type::lowShelf, 1);
    harness.setProperty (FILTER_TYPE, 1);
    expectEq (Type::highShelf, 1);
}

TEST (FilterBlockSetUp, RepeatedIsolationIndexRaisesTheOutputModeOnce)
{
    BandHarness harness;
    harness.prepare (44100.0, 64);
    // The start-up entries are cleared first; otherwise "outputModeIdt" would already be pending
    // and the check below would prove nothing.
    drainCrossfades (harness);

    // Index 4 isolates band 5, so band 1 goes to bypassed.
    harness.setRootChildProperty (KEY_LISTEN_SUBTREE, KEY_LISTEN_BAND_INDEX, 4);
    EXPECT_TRUE (harness.band->isStateChangePending ("outputModeIdt"));
    harness.settle (64);
    EXPECT_FALSE (harness.band->isStateChangePending ("outputModeIdt"));

    // The same value again (a tree only notifies changes, so force the notification).
    harness.processor.stateTree.getChildWithName (KEY_LISTEN_SUBTREE)
        .sendPropertyChangeMessage (KEY_LISTEN_BAND_INDEX);
    // The repeated index leaves the mode at bypassed, so no new crossfade entry is raised.
    EXPECT_FALSE (harness.band->isStateChangePending ("outputModeIdt"));
    EXPECT_EQ (harness.band->getOutputMode(), BandOutputMode::bypassed);
}

// Six bands share one processor's state tree, and the most recently changed isolation subtree
// decides every band's mode. Setting solo to 4 after key listen 2 makes band 5 solo and band 3
// bypassed, even though the key-listen index is still 2.
TEST (FilterBlockSetUp, LastChangedIsolationIndexDecidesTheOutputModeOfEveryBand)
{
    TessaAudioProcessor processor;
    // One detector scratch and one crossfade scratch are handed to all six bands.
    juce::AudioBuffer<float> detectorScratch, crossfadeScratch;
    juce::OwnedArray<FilterBlock> bands;
    const auto bandsTree = processor.stateTree.getChildWithName (BANDS);

    // Band i + 1 gets child i of the bands tree, so an isolation index is the band number minus
    // one.
    for (int i = 0; i < 6; ++i)
        bands.add (new FilterBlock (processor, detectorScratch, processor.parameters, nullptr,
                                    bandsTree.getChild (i), i + 1, crossfadeScratch));

    auto keyListenTree = processor.stateTree.getChildWithName (KEY_LISTEN_SUBTREE);
    auto soloTree = processor.stateTree.getChildWithName (SOLO_SUBTREE);
    const auto expectModes = [&bands] (std::vector<int> modes)
    {
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ (bands[i]->getOutputMode(), modes[(size_t) i]) << "band " << i + 1;
    };

    using namespace BandOutputMode;
    keyListenTree.setProperty (KEY_LISTEN_BAND_INDEX, 2, nullptr);
    expectModes ({ bypassed, bypassed, keyListen, bypassed, bypassed, bypassed });

    soloTree.setProperty (SOLO_BAND_INDEX, 4, nullptr);
    expectModes ({ bypassed, bypassed, bypassed, bypassed, solo, bypassed });

    // Ending the key listen makes every band normal, although a band is still soloed.
    keyListenTree.setProperty (KEY_LISTEN_BAND_INDEX, -1, nullptr);
    expectModes ({ normal, normal, normal, normal, normal, normal });
}

// Both ends are inclusive. The high-pass is enabled from 20 Hz up (19.99 switches it off), and the
// low-pass is enabled up to 20000 Hz (20000.5 switches it off).
TEST (FilterBlockSetUp, DetectorCutoffsSwitchTheDetectorPairAtTheRangeEnds)
{
    BandHarness harness;
    const auto& band = *harness.band;

    harness.setProperty (DETECTOR_HIGHPASS_CUTOFF, 19.99);
    EXPECT_FALSE (band.getDetectorHighPass().isEnabled());
    harness.setProperty (DETECTOR_HIGHPASS_CUTOFF, 20.0);
    EXPECT_TRUE (band.getDetectorHighPass().isEnabled());
    harness.setProperty (DETECTOR_HIGHPASS_CUTOFF, 150.0);
    EXPECT_FLOAT_EQ (band.getDetectorHighPass().getFrequency(), 150.0f);

    harness.setProperty (DETECTOR_LOWPASS_CUTOFF, 20000.0);
    EXPECT_TRUE (band.getDetectorLowPass().isEnabled());
    harness.setProperty (DETECTOR_LOWPASS_CUTOFF, 20000.5);
    EXPECT_FALSE (band.getDetectorLowPass().isEnabled());
    harness.setProperty (DETECTOR_LOWPASS_CUTOFF, 6000.0);
    EXPECT_TRUE (band.getDetectorLowPass().isEnabled());
    EXPECT_FLOAT_EQ (band.getDetectorLowPass().getFrequency(), 6000.0f);
}

// -6 dB is 10^(-6/20) = 0.501187, and +6 dB is 1.995262.
TEST (FilterBlockSetUp, GainReachesTheFiltersAtOnceOnlyWhileNoAudioRuns)
{
    BandHarness harness;

    harness.setParameter ("_gain", -6.0f);   // bands start idle
    EXPECT_NEAR (harness.band->getEqFilter (0).getGain(), 0.501187f, 1.0e-5f);
    EXPECT_NEAR (harness.band->getEqFilter (1).getGain(), 0.501187f, 1.0e-5f);

    harness.prepare (48000.0, 256);         // audio runs from here on
    harness.setParameter ("_gain", 6.0f);
    // After prepare, the new gain does not reach the filters until audio runs, so the old -6 dB
    // value is still there.
    EXPECT_NEAR (harness.band->getEqFilter (0).getGain(), 0.501187f, 1.0e-5f);

    // One sample of audio is enough to hand the waiting gain to both channels.
    harness.settle (1);
    EXPECT_NEAR (harness.band->getEqFilter (0).getGain(), 1.995262f, 1.0e-5f);
    EXPECT_NEAR (harness.band->getEqFilter (1).getGain(), 1.995262f, 1.0e-5f);
}

// Q reaches the equaliser, detector band and solo filters alike.
TEST (FilterBlockSetUp, ParametersReachFiltersAndStopWithTheBand)
{
    auto harness = std::make_unique<BandHarness>();
    harness->setParameter ("_Q", 4.0f);
    EXPECT_FLOAT_EQ (harness->band->getEqFilter (0).getQ(), 4.0f);
    EXPECT_FLOAT_EQ (harness->band->getDetectorBandFilter().getQ(), 4.0f);
    EXPECT_FLOAT_EQ (harness->band->getSoloFilter().getQ(), 4.0f);

    // Another band's IDs are ignored.
    harness->band->parameterChanged ("2_freq", 3000.0f);
    // A parameter ID must match the band's prefix and the suffix exactly: "2_freq" belongs to band
    // 2, and "1_gainx" is not a known suffix.
    harness->band->parameterChanged ("1_gainx", 3.0f);
    EXPECT_NE (harness->band->getEqFilter (0).getFrequency(), 3000.0f);

    // A destroyed band no longer listens to the parameter store.
    harness->band.reset();
    // These two calls are followed by no expectation. The test passes as long as notifications
    // after the band's destruction don't reach it.
    harness->setParameter ("_gain", 3.0f);
    harness->setParameter ("_freq", 3000.0f);
}

// The entries are compared by pointer, so the plotter holds the band's own filter objects in the
// order: EQ left, EQ right, detector band, solo, detector high-pass, detector low-pass.
TEST (FilterBlockPlot, CollectsItsSixFiltersInOrder)
{
    BandHarness harness;
    vdn::ResponsePlotData plotter;
    harness.band->collectFilters (plotter);

    const auto& band = *harness.band;
    const std::vector<const vdn::FilterWithDrawableResponse*> expected {
        &band.getEqFilter (0), &band.getEqFilter (1), &band.getDetectorBandFilter(),
        &band.getSoloFilter(), &band.getDetectorHighPass(), &band.getDetectorLowPass()
    };

    ASSERT_EQ (plotter.entries.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ (plotter.entries[i], expected[i]) << i;
}

TEST (FilterBlockPlot, VisibilityFollowsOutputModeDetectorInputAndSwitch)
{
    BandHarness harness;
    const auto& band = *harness.band;
    const auto visibility = [&band]
    {
        // This order differs from the collection order: detector band, solo, high-pass, low-pass,
        // then the two equaliser filters.
        return std::vector<bool> { band.getDetectorBandFilter().visible.load(), band.getSoloFilter().visible.load(),
                                   band.getDetectorHighPass().visible.load(), band.getDetectorLowPass().visible.load(),
                                   band.getEqFilter (0).visible.load(), band.getEqFilter (1).visible.load() };
    };

    using V = std::vector<bool>;
    EXPECT_EQ (visibility(), (V { false, false, false, false, true, true }));

    // Solo on this band adds the solo filter next to the equaliser pair.
    harness.setRootChildProperty (SOLO_SUBTREE, SOLO_BAND_INDEX, 0);
    EXPECT_EQ (visibility(), (V { false, true, false, false, true, true }));

    // Key listen with detector input 0 shows only the detector band filter, and the equaliser is
    // hidden.
    harness.setRootChildProperty (KEY_LISTEN_SUBTREE, KEY_LISTEN_BAND_INDEX, 0);
    EXPECT_EQ (visibility(), (V { true, false, false, false, false, false }));

    // Key listen on the side chain shows the detector pair, side chain connected or not.
    harness.setProperty (DETECTOR_INPUT_CHOICE, 2);
    EXPECT_EQ (visibility(), (V { false, false, true, true, false, false }));
    // An out-of-range detector input (5) shows nothing at all.
    harness.setProperty (DETECTOR_INPUT_CHOICE, 5);
    EXPECT_EQ (visibility(), (V { false, false, false, false, false, false }));

    // Key listen on band 2 bypasses this band, so nothing is shown.
    harness.setRootChildProperty (KEY_LISTEN_SUBTREE, KEY_LISTEN_BAND_INDEX, 1);
    EXPECT_EQ (visibility(), (V { false, false, false, false, false, false }));

    harness.setRootChildProperty (KEY_LISTEN_SUBTREE, KEY_LISTEN_BAND_INDEX, -1);
    // With the isolation ended, the band is back in normal mode, and switching it off still hides
    // everything.
    harness.setProperty (FILTER_ON, 0);
    EXPECT_EQ (visibility(), (V { false, false, false, false, false, false }));
}

TEST (FilterBlockPlot, DrawsWhatTheOutputModeShows)
{
    BandHarness harness;
    harness.setParameter ("_freq", 1000.0f);
    harness.setParameter ("_gain", 6.0f);
    // With the high-pass at 2000 Hz, the detector pair's reading there is 0.7071 squared, which is
    // 0.5. That differs clearly from the untouched 1.0.
    harness.setProperty (DETECTOR_HIGHPASS_CUTOFF, 2000.0);

    const auto plotAt = [&harness] (double frequency)
    {
        auto plotter = plotterAt ({ frequency });
        harness.band->plotResponse (plotter);
        return plotter.magnitudes[0];
    };

    // Normal: the bell, +6 dB at its centre.
    EXPECT_NEAR (plotAt (1000.0), 1.995262, 1.0e-3);

    // Solo: the band-pass (0 dB at the centre, well down an octave and a half away) times the bell.
    harness.setRootChildProperty (SOLO_SUBTREE, SOLO_BAND_INDEX, 0);
    EXPECT_NEAR (plotAt (1000.0), 1.995262, 1.0e-3);
    EXPECT_LT (plotAt (100.0), 0.2);

    // Key listen: the detector band filter, or the detector pair.
    harness.setRootChildProperty (KEY_LISTEN_SUBTREE, KEY_LISTEN_BAND_INDEX, 0);
    EXPECT_NEAR (plotAt (1000.0), 1.0, 1.0e-3);
    harness.setProperty (DETECTOR_INPUT_CHOICE, 1);
    // Detector input 1 is drawn through the detector pair. The low-pass is still at 20 kHz, so it
    // costs almost nothing at 2 kHz.
    EXPECT_NEAR (plotAt (2000.0), 0.5, 0.02);   // two first-order high-pass sections, each 3 dB down
    harness.setProperty (DETECTOR_INPUT_CHOICE, 9);
    // Detector input 9 draws nothing, so the magnitude stays exactly 1.0.
    EXPECT_DOUBLE_EQ (plotAt (1000.0), 1.0);

    // Another band isolated, or this band off: nothing.
    harness.setRootChildProperty (KEY_LISTEN_SUBTREE, KEY_LISTEN_BAND_INDEX, 3);
    EXPECT_DOUBLE_EQ (plotAt (1000.0), 1.0);
    harness.setRootChildProperty (KEY_LISTEN_SUBTREE, KEY_LISTEN_BAND_INDEX, 0);
    harness.setProperty (FILTER_ON, 0);
    EXPECT_DOUBLE_EQ (plotAt (2000.0), 1.0);
}

// Unlinked compression with one loud channel. The plot must show the lower of the two equaliser
// gains, whichever channel carries it.
TEST (FilterBlockPlot, DrawsTheChannelWithTheLowerGain)
{
    BandHarness harness;
    harness.prepare (48000.0, 512);
    harness.setParameter ("_freq", 1000.0f);
    harness.setParameter ("_threshold", -30.0f);
    harness.setParameter ("_ratio", 4.0f);
    harness.setProperty (DYNAMICS_ON, true);
    harness.band->setStereoLinked (false);
    harness.settle();

    for (const auto loudChannel : { 0, 1 })
    {
        SCOPED_TRACE (loudChannel);
        auto input = sine (48000.0, 1000.0, 0.7f, 24000);
        // The other channel is scaled to 1 % (-40 dB), which keeps it under the -30 dB threshold.
        input.applyGain (1 - loudChannel, 0, input.getNumSamples(), 0.01f);
        harness.run (input);

        const auto loudGain = harness.band->getEqFilter (loudChannel).getGain();
        const auto quietGain = harness.band->getEqFilter (1 - loudChannel).getGain();
        // This guard makes sure the two gains differ by more than a factor of two, so the plot
        // check can tell which channel was drawn.
        ASSERT_LT (loudGain, 0.5f * quietGain);

        auto plotter = plotterAt ({ 1000.0 });
        harness.band->plotResponse (plotter);
        EXPECT_NEAR (plotter.magnitudes[0], loudGain, 1.0e-3 * loudGain);
    }
}

// Leaving the idle state must flag a changed response on all six filters.
TEST (FilterBlockSetUp, AudioIdleReachesEveryFilter)
{
    BandHarness harness;
    auto& band = *harness.band;
    std::vector<const vdn::FilterWithDrawableResponse*> filters {
        &band.getEqFilter (0), &band.getEqFilter (1), &band.getDetectorBandFilter(),
        &band.getSoloFilter(), &band.getDetectorHighPass(), &band.getDetectorLowPass()
    };

    // The vector holds const pointers, so refreshResponse is reached through const_cast. Each
    // response is refreshed before the idle change that is checked.
    for (auto* filter : filters)
        const_cast<vdn::FilterWithDrawableResponse*> (filter)->refreshResponse();

    band.setAudioIdle (false);
    for (auto* filter : filters)
        EXPECT_TRUE (filter->responseChanged.load());
}
