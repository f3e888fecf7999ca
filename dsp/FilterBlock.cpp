/*
 * One band of a dynamic equaliser. It has one equaliser filter per channel, whose gain is the band
 * gain plus the change the dynamics engines work out from a detector signal. Listen filters serve
 * solo and key listening, and a high/low-pass pair filters the detector. Parameter and value-tree
 * callbacks store pending values and raise state changes; the callbacks registered in the
 * constructor apply them on the audio side. beginBlock takes a per-block look (mode, meter read)
 * that processPass and processInSeries keep for the whole block. processInSeries gathers
 * consecutive plain stereo bands into runs: their detectors and chunk gains are computed first,
 * then their equaliser filters run together chunk by chunk.
 */
#include "FilterBlock.h"

#include <core/Constants.h>

#include <algorithm>
#include <cmath>

namespace
{
    namespace Type = vdn::FilterTypeCode;

    /** The designer type and number of copies of one of the band's filters. */
    struct FilterShape
    {
        int type;
        // Handed to Filter::setType as its second argument, next to type.
        int copies;
    };

    /** How the band's filters are built for one filter type: the detector band filter, the solo
        filter (with the factor applied to the band frequency) and the equaliser filters with and
        without mute. */
    struct TypeConfiguration
    {
        // The code configurationFor returns this entry for; the lookup itself compares its
        // argument, not this field.
        int typeCode;
        FilterShape detectorBand;
        FilterShape solo;
        // Multiplies the band frequency for the solo filter: 0.5 puts a high shelf's solo
        // high-pass an octave below the band, 2.0 a low shelf's low-pass an octave above, 1.0 a
        // bell's band-pass on it.
        float soloFrequencyFactor;
        FilterShape equaliser;
        // Takes the place of equaliser while the band is muted: the opposite-side cascade for a
        // shelf, a notch for a bell.
        FilterShape equaliserMuted;
    };

    // Three function-local statics, built once on the first call; any code other than high or low
    // shelf gets the bell's entry, so an unknown code still yields a configuration.
    const TypeConfiguration& configurationFor (int typeCode) noexcept
    {
        static const TypeConfiguration highShelf { Type::highShelf, { Type::highPassCascade, 2 },
                                                   { Type::highPassCascade, 3 }, 0.5f,
                                                   { Type::highShelf, 1 }, { Type::lowPassCascade, 2 } };
        static const TypeConfiguration lowShelf { Type::lowShelf, { Type::lowPassCascade, 2 },
                                                  { Type::lowPassCascade, 3 }, 2.0f,
                                                  { Type::lowShelf, 1 }, { Type::highPassCascade, 2 } };
        static const TypeConfiguration bell { Type::peak, { Type::bandPass, 1 },
                                              { Type::bandPass, 1 }, 1.0f,
                                              { Type::peak, 1 }, { Type::notch, 1 } };

        if (typeCode == Type::highShelf) return highShelf;
        if (typeCode == Type::lowShelf)  return lowShelf;
        return bell;
    }

    /** "FILTER_TYPE": 1 high shelf, 2 low shelf, anything else a bell. */
    int typeCodeForProperty (int typeProperty) noexcept
    {
        if (typeProperty == 1) return Type::highShelf;
        if (typeProperty == 2) return Type::lowShelf;
        return Type::peak;
    }

    /** The band gain as the equaliser filters take it while no audio runs: silence at or below
        -100 dB, which the filters refuse (they keep their previous gain). */
    float bandGainToLinear (float gainDecibels) noexcept
    {
        // For example, -6 dB gives about 0.501, and -100 dB or anything lower gives exactly 0.
        return juce::Decibels::decibelsToGain (gainDecibels, -100.0f);
    }

    // An empty block when count is zero or negative, so the subset call is only made for at least
    // one channel; first is not checked here, and callers keep first + count inside the block.
    juce::dsp::AudioBlock<float> channelSubset (juce::dsp::AudioBlock<float> block, int first, int count)
    {
        if (count <= 0)
            return {};

        return block.getSubsetChannelBlock ((size_t) first, (size_t) count);
    }
}

// About 0.000316 (-70 dB): equaliserGainFor never returns less than this.
const float FilterBlock::gainFloor = std::pow (10.0f, -3.5f);

//==============================================================================
FilterBlock::ListenFilters::ListenFilters (juce::AudioBuffer<float>& scratch)
    : detectorBandFilter (Type::bandPass, 1, scratch),
      soloFilter (Type::bandPass, 1, scratch)
{
}

//==============================================================================
FilterBlock::FilterBlock (juce::AudioProcessor& processorToUse,
                          juce::AudioBuffer<float>& detectorScratchToUse,
                          juce::AudioProcessorValueTreeState& parametersToUse,
                          const juce::AudioProcessorParameterGroup*,
                          juce::ValueTree bandTreeToUse,
                          int bandNumberToUse,
                          juce::AudioBuffer<float>& crossfadeScratch)
    : vdn::ParameterCrossfadingProcessor<FilterBlock, 0> (crossfadeScratch),
      processor (processorToUse),
      detectorScratch (detectorScratchToUse),
      parameters (parametersToUse),
      bandTree (bandTreeToUse),
            filterTypeCode (typeCodeForProperty ((int) bandTree.getProperty (FILTER_TYPE))),
      detectorHighPass (Type::highPassCascade, 2, crossfadeScratch),
      detectorLowPass (Type::lowPassCascade, 2, crossfadeScratch),
      bandNumber (bandNumberToUse)
{
    // Reads parameter "<bandNumber><suffix>", so band 3 reads "3_gain" and so on; a missing
    // parameter asserts in debug builds and gives 0.
    const auto rawParameter = [this] (const char* suffix)
    {
        auto* value = parameters.getRawParameterValue (juce::String (bandNumber) + suffix);
        jassert (value != nullptr);
        return value != nullptr ? value->load() : 0.0f;
    };

    // These cached values seed the engines and filters below; later changes arrive through
    // parameterChanged.
    gainDb = rawParameter ("_gain");
    frequency = rawParameter ("_freq");
    q = rawParameter ("_Q");
    thresholdDb = rawParameter ("_threshold");
    ratio = rawParameter ("_ratio");

    // The pending copy starts equal, so the DYNAMICS_ON state change callback leaves dynamicsOn as
    // it is until the tree really changes.
    dynamicsOn = (bool) bandTree.getProperty (DYNAMICS_ON);
    dynamicsOnPending = dynamicsOn;

    attackMs = rawParameter ("_attack");
    releaseMs = rawParameter ("_release");
    holdMs = rawParameter ("_hold");

    // Exactly two equaliser filters are made; eqFilters[0] and eqFilters[1] are indexed directly
    // throughout. Their frequency, Q and gain are overwritten just below.
    for (int channel = 0; channel < 2; ++channel)
        eqFilters.add (new Filter (Type::peak, 1000.0f, 0.707f, 1.0f, 1, crossfadeScratch));

    // The numbers given here are overwritten per engine right away with the band's own attack,
    // release, hold, threshold and ratio.
    compressor = std::make_unique<vdn::StereoCompressor<0>> (15.0f, 0.0f, 25.0f, 1.0f, 0.0f, 0.0f, crossfadeScratch);
    forEachEngine ([this] (DynamicsEngine& engine)
    {
        engine.setAttack (attackMs);
        engine.setRelease (releaseMs);
        engine.setHold (holdMs);
        engine.setThreshold (thresholdDb);
        engine.setRatio (ratio);
    });
    // Stereo linking starts on; setStereoLinked changes it later.
    compressor->setLinked (true);

    // One listener for each suffix in parameterSuffixes; the destructor removes the same set.
    for (const auto& suffix : parameterSuffixes)
        parameters.addParameterListener (juce::String (bandNumber) + suffix, this);

    for (auto* filter : eqFilters)
    {
        filter->setMatched (true);
        // At construction the filters get the plain linear band gain; while audio runs, each chunk
        // sets equaliserGainFor's value instead.
        filter->setGain (bandGainToLinear (gainDb));
        filter->setFrequency (frequency);
        filter->setQ (q);
    }

    // The listen filters share the crossfade scratch buffer and take their frequency and Q from
    // the band, like the equaliser.
    listenFilters = std::make_unique<ListenFilters> (crossfadeScratch);

    for (auto* filter : { &listenFilters->detectorBandFilter, &listenFilters->soloFilter })
    {
        filter->setMatched (true);
        filter->setFrequency (frequency);
        filter->setQ (q);
    }

    // The tree property is a var; it is read as a double and then narrowed to float.
    detectorHighPass.setFrequency ((float) (double) bandTree.getProperty (DETECTOR_HIGHPASS_CUTOFF));
    detectorLowPass.setFrequency ((float) (double) bandTree.getProperty (DETECTOR_LOWPASS_CUTOFF));
    detectorHighPass.setMatched (true);
    detectorLowPass.setMatched (true);

    // These run when the crossfading base applies the state change raised under that key. They
    // copy the pending value into what the audio path reads, so the switch lands at a crossfade
    // point.
    addStateChangeCallback (outputModeKey, [this] (juce::dsp::AudioBlock<float>) { appliedOutputMode = outputMode.load(); });
    addStateChangeCallback (muteKey, [this] (juce::dsp::AudioBlock<float>) { muted = mutedPending.load(); });
    addStateChangeCallback (DYNAMICS_ON, [this] (juce::dsp::AudioBlock<float>) { dynamicsOn = dynamicsOnPending.load(); });

    // outputMode is set before the first visibility update, which reads it.
    outputMode = BandOutputMode::normal;
    updatePlotVisibility();

    // Attached last: the callbacks reach the engines, the equaliser and listen filters and the
    // detector pair, all built above.
    attachStateCallbacks();
}

// Parameter listeners go first, then the tree callbacks, so no callback can run into members that
// are being destroyed.
FilterBlock::~FilterBlock()
{
    for (const auto& suffix : parameterSuffixes)
        parameters.removeParameterListener (juce::String (bandNumber) + suffix, this);

    // Stop listening to the trees before the filters and engines the callbacks reach go away.
    stateCallbacks.clear();
}

//==============================================================================
template <typename Function>
void FilterBlock::forEachEngine (Function&& function)
{
    // Calls function once for each engine the compressor holds.
    for (auto* engine : compressor->engines)
        function (*engine);
}

// Example: a low shelf at 15 kHz wants 30 kHz. At 48 kHz the ceiling is 48000 × 0.495 = 23760 Hz,
// so 23760 Hz is returned.
float FilterBlock::soloFrequencyFor (float bandFrequency, int typeCode) const noexcept
{
    // A low shelf's solo low-pass sits an octave above the band; keep it where the filter can
    // take it (the filters drop frequencies at or above Nyquist) at every sample rate.
    const auto wanted = bandFrequency * configurationFor (typeCode).soloFrequencyFactor;
    const auto highest = (float) (sampleRate.load() * 0.495);
    return juce::jmin (wanted, highest);
}

void FilterBlock::updateSoloFrequency (float bandFrequency)
{
    // Uses the current type code, so a type change followed by this call moves the solo frequency
    // by the new factor.
    listenFilters->soloFilter.setFrequency (soloFrequencyFor (bandFrequency, filterTypeCode.load()));
}

//==============================================================================
void FilterBlock::parameterChanged (const juce::String& parameterID, float value)
{
    // Builds the full ID for each comparison, e.g. "3_freq" for band 3.
    const auto is = [this, &parameterID] (const char* suffix)
    {
        return parameterID == juce::String (bandNumber) + suffix;
    };

    if (is ("_gain"))
    {
        gainDb = value;

        // While audio runs, the gain is set per chunk from gainDb, so only an idle band updates
        // its filters here.
        if (audioIdle.load())
            for (auto* filter : eqFilters)
                filter->setGain (bandGainToLinear (value));
    }
    else if (is ("_freq"))
    {
        // Every filter that follows the band frequency is updated before the cached frequency is
        // stored.
        for (auto* filter : eqFilters)
            filter->setFrequency (value);

        listenFilters->detectorBandFilter.setFrequency (value);
        updateSoloFrequency (value);
        frequency = value;
    }
    else if (is ("_Q"))
    {
        q = value;

        for (auto* filter : eqFilters)
            filter->setQ (value);

        listenFilters->detectorBandFilter.setQ (value);
        listenFilters->soloFilter.setQ (value);
    }
    else if (is ("_threshold"))
    {
        thresholdDb = value;
        // Each engine of the compressor gets the threshold in dB as given.
        forEachEngine ([value] (DynamicsEngine& engine) { engine.setThreshold (value); });
    }
    else if (is ("_ratio"))
    {
        // The engines derive their working ratio (R, or 1/R for upward expansion) from the
        // band's ratio and mode themselves, once per chunk, so the two always belong together.
        ratio = value;
        compressor->setRatio (value);
    }
    else if (is ("_attack"))
    {
        attackMs = value;
        forEachEngine ([value] (DynamicsEngine& engine) { engine.setAttack (value); });
    }
    else if (is ("_hold"))
    {
        holdMs = value;
        forEachEngine ([value] (DynamicsEngine& engine) { engine.setHold (value); });
    }
    else if (is ("_release"))
    {
        releaseMs = value;
        forEachEngine ([value] (DynamicsEngine& engine) { engine.setRelease (value); });
    }
}

// Forwarded to the compressor; it changes neither the engines' settings nor the filters.
void FilterBlock::setStereoLinked (bool shouldBeLinked)
{
    compressor->setLinked (shouldBeLinked);
}

void FilterBlock::setAudioIdle (bool idle)
{
    // Stored before the filters hear it; parameterChanged reads this flag to decide whether gain
    // goes straight to the filters.
    audioIdle = idle;

    for (auto* filter : { eqFilters[0], eqFilters[1], &detectorHighPass, &detectorLowPass,
                          &listenFilters->detectorBandFilter, &listenFilters->soloFilter })
        filter->setAudioIdle (idle);
}

void FilterBlock::setOutputMode (int newMode)
{
    outputMode = newMode;
    updatePlotVisibility();
}

// Example: mode solo with the filter on shows the solo filter and both equaliser filters. Key
// listen with a band detector input shows only the detector band filter. A bypassed or
// switched-off band shows nothing.
void FilterBlock::updatePlotVisibility()
{
    const auto mode = outputMode.load();
    const auto input = detectorInput.load();
    const auto active = filterOn.load() && mode != BandOutputMode::bypassed;
    const auto keyListened = active && mode == BandOutputMode::keyListen;

    listenFilters->detectorBandFilter.setVisible (keyListened && input == DetectorInput::band);
    listenFilters->soloFilter.setVisible (active && mode == BandOutputMode::solo);

    const auto detectorPairShown = keyListened && (input == DetectorInput::input || input == DetectorInput::sideChain);
    detectorHighPass.setVisible (detectorPairShown);
    detectorLowPass.setVisible (detectorPairShown);

    const auto equaliserShown = active && (mode == BandOutputMode::normal || mode == BandOutputMode::solo);
    eqFilters[0]->setVisible (equaliserShown);
    eqFilters[1]->setVisible (equaliserShown);
}

//==============================================================================
void FilterBlock::attachStateCallbacks()
{
    // The shared subtrees hang off the band tree's grandparent and are found by name.
    auto root = bandTree.getParent().getParent();
    const auto expanderTree = root.getChildWithName (EXPANDER_MAX_SUBTREE);
    const auto keyListenTree = root.getChildWithName (KEY_LISTEN_SUBTREE);
    const auto soloTree = root.getChildWithName (SOLO_SUBTREE);

    // 1: the detector kind is shown by the editor; the RMS window alone decides the behaviour.
    stateCallbacks.add (new vdn::ValueTreeCallback<int> (bandTree, DETECTOR_TYPE, [] (int) {}));

    // The RMS window time is passed in milliseconds to every engine.
    stateCallbacks.add (new vdn::ValueTreeCallback<float> (bandTree, RMS_WINDOW_TIME_MS, [this] (float ms)
    {
        forEachEngine ([ms] (DynamicsEngine& engine) { engine.setRmsWindow (ms); });
    }));

    stateCallbacks.add (new vdn::ValueTreeCallback<int> (bandTree, DETECTOR_INPUT_CHOICE, [this] (int input)
    {
        // Stored before the visibility update, which reads it.
        detectorInput = input;
        updatePlotVisibility();
    }));

    stateCallbacks.add (new vdn::ValueTreeCallback<float> (bandTree, DETECTOR_HIGHPASS_CUTOFF, [this] (float hz)
    {
        detectorHighPass.setFrequency (hz);
        // A cutoff below 20 Hz keeps its frequency but switches the high-pass off; 10 Hz, say,
        // gives an unfiltered low end.
        detectorHighPass.setEnabled (hz >= 20.0f);
    }));

    stateCallbacks.add (new vdn::ValueTreeCallback<float> (bandTree, DETECTOR_LOWPASS_CUTOFF, [this] (float hz)
    {
        detectorLowPass.setFrequency (hz);
        // Likewise, a cutoff above 20 kHz switches the low-pass off.
        detectorLowPass.setEnabled (hz <= 20000.0f);
    }));

    stateCallbacks.add (new vdn::ValueTreeCallback<float> (expanderTree, EXPANDER_MAX_GAIN, [this] (float dB)
    {
        forEachEngine ([dB] (DynamicsEngine& engine) { engine.setExpanderMaxGain (dB); });
    }));

    stateCallbacks.add (new vdn::ValueTreeCallback<float> (bandTree, DYNAMICS_ON, [this] (float on)
    {
        // The property arrives as a float, and any non-zero value means on. The audio side
        // switches when the raised state change is applied.
        dynamicsOnPending = (on != 0.0f);
        raiseStateChange (DYNAMICS_ON);
    }));

    stateCallbacks.add (new vdn::ValueTreeCallback<int> (keyListenTree, KEY_LISTEN_BAND_INDEX, [this] (int index)
    {
        // exchange lets a repeated report of the same index change nothing. Solo and key listen
        // write the same outputMode, so the latest differing index of either decides.
        if (lastKeyListenIndex.exchange (index) != index)
            setOutputModeFromIndex (index, BandOutputMode::keyListen);
    }));

    stateCallbacks.add (new vdn::ValueTreeCallback<bool> (bandTree, FILTER_ON, [this] (bool on)
    {
        // Switching the filter on or off acts on the equaliser filters at once, without a raised
        // state change.
        filterOn = on;

        for (auto* filter : eqFilters)
            filter->setEnabled (on);

        updatePlotVisibility();
    }));

    stateCallbacks.add (new vdn::ValueTreeCallback<bool> (bandTree, MUTE_ON, [this] (bool shouldMute)
    {
        mutedPending = shouldMute;
        // The equaliser shape changes now; the muted flag the audio path reads changes when the
        // raised state change is applied.
        setEqFilterTypes (shouldMute);
        raiseStateChange (muteKey);
    }));

    stateCallbacks.add (new vdn::ValueTreeCallback<int> (soloTree, SOLO_BAND_INDEX, [this] (int index)
    {
        if (lastSoloIndex.exchange (index) != index)
            setOutputModeFromIndex (index, BandOutputMode::solo);
    }));

    stateCallbacks.add (new vdn::ValueTreeCallback<int> (bandTree, FILTER_TYPE, [this] (int typeProperty)
    {
        setFilterType (typeProperty);
    }));

    stateCallbacks.add (new vdn::ValueTreeCallback<int> (bandTree, DYNAMICS_MODE, [this] (int mode)
    {
        // Stored for the band and handed to the compressor, which derives its engines' working
        // ratio from it.
        dynamicsMode = mode;
        compressor->setDynamicsMode (mode);
    }));
}

// bandNumber counts from 1 and index from 0. With bandNumber 3, index 2 gives this band
// modeForThisBand, index 0 gives bypassed, and -1 gives normal.
void FilterBlock::setOutputModeFromIndex (int index, int modeForThisBand)
{
    if (index == -1)
        outputMode = BandOutputMode::normal;
    else if (index == bandNumber - 1)
        outputMode = modeForThisBand;
    else
        outputMode = BandOutputMode::bypassed;

    updatePlotVisibility();
    // outputMode is stored before the change is raised, which beginBlock's order of reads relies
    // on.
    raiseStateChange (outputModeKey);
}

// Maps the tree's value to a type code and reshapes the detector band filter, the solo filter and
// the equaliser filters to match.
void FilterBlock::setFilterType (int typeProperty)
{
    const auto typeCode = typeCodeForProperty (typeProperty);
    filterTypeCode = typeCode;

    const auto& configuration = configurationFor (typeCode);
    listenFilters->detectorBandFilter.setType (configuration.detectorBand.type, configuration.detectorBand.copies);
    listenFilters->soloFilter.setType (configuration.solo.type, configuration.solo.copies);
    // The solo frequency factor depends on the type, so the solo frequency is recomputed from the
    // current band frequency.
    updateSoloFrequency (eqFilters[0]->getFrequency());

    // Follows the pending mute state, so a mute raised but not yet applied already gets the muted
    // shape.
    setEqFilterTypes (mutedPending.load());
}

void FilterBlock::setEqFilterTypes (bool shouldMute)
{
    const auto& configuration = configurationFor (filterTypeCode.load());
    // shape is a copy of the chosen entry; both filters get the same type and count.
    const auto shape = shouldMute ? configuration.equaliserMuted : configuration.equaliser;

    for (auto* filter : eqFilters)
        filter->setType (shape.type, shape.copies);
}

//==============================================================================
void FilterBlock::collectFilters (vdn::ResponsePlotData& plotter)
{
    // All six filters are listed, whether visible or not.
    for (auto* filter : { eqFilters[0], eqFilters[1], &listenFilters->detectorBandFilter,
                          &listenFilters->soloFilter, &detectorHighPass, &detectorLowPass })
        plotter.entries.push_back (filter);
}

// Draws only what the current mode hears; a bypassed band draws nothing.
void FilterBlock::plotResponse (vdn::ResponsePlotData& plotter)
{
    const auto mode = outputMode.load();
    const auto on = filterOn.load();

    // Of the two equaliser filters, the one with the lower gain is drawn. With gains 0.5 and 0.8,
    // lower is 0; only when eqFilters[0] holds the higher gain is it 1.
    const auto lower = eqFilters[0]->getGain() > eqFilters[1]->getGain() ? 1 : 0;
    auto& lowerFilter = *eqFilters[lower];
    auto& otherFilter = *eqFilters[1 - lower];

    if (mode == BandOutputMode::keyListen)
    {
        if (! on)
            return;

        const auto input = detectorInput.load();

        if (input == DetectorInput::band)
        {
            plotter.addFilterResponse (listenFilters->detectorBandFilter);
        }
        else if (input == DetectorInput::input || input == DetectorInput::sideChain)
        {
            plotter.addFilterResponse (detectorHighPass);
            plotter.addFilterResponse (detectorLowPass);
        }
    }
    else if (mode == BandOutputMode::solo || mode == BandOutputMode::normal)
    {
        if (mode == BandOutputMode::solo && on)
            plotter.addFilterResponse (listenFilters->soloFilter);

        plotter.addFilterResponse (lowerFilter);
        // The other channel's filter is not drawn but still has its response refreshed.
        otherFilter.refreshResponse();
    }
}

//==============================================================================
void FilterBlock::prepare (const juce::dsp::ProcessSpec& spec)
{
    // Stored first: updateSoloFrequency below reads it for the Nyquist ceiling.
    sampleRate = spec.sampleRate;

    forEachEngine ([&spec] (DynamicsEngine& engine) { engine.prepare (spec); });

    for (auto* filter : { eqFilters[0], eqFilters[1], &listenFilters->detectorBandFilter,
                          &listenFilters->soloFilter, &detectorHighPass, &detectorLowPass })
        filter->prepare (spec);

    // The solo filter's frequency depends on the sample rate through its Nyquist limit.
    updateSoloFrequency (eqFilters[0]->getFrequency());

    // A ceiling division. Example: a 500-sample maximum block in chunks of 64 samples gives 8
    // chunks, and 16 gain slots (one per channel per chunk).
    const auto maxChunks = ((size_t) spec.maximumBlockSize + (size_t) chunkLength - 1) / (size_t) chunkLength;
    numChunkGains = 2 * maxChunks;

    // The fixed local array is used when it is large enough; otherwise the vector is resized here
    // in prepare, so processing itself never allocates for gains. Emptying the vector drops any
    // earlier allocation.
    if (numChunkGains <= localChunkGains.size())
    {
        spareChunkGains = {};
        chunkGains = localChunkGains.data();
    }
    else
    {
        spareChunkGains.resize (numChunkGains);
        chunkGains = spareChunkGains.data();
    }

    // Every slot starts at unity gain.
    std::fill (chunkGains, chunkGains + numChunkGains, 1.0f);
    // Two channels of the maximum block size: the copy a band's detector is filtered in when it
    // runs side by side with other bands.
    ownDetector.setSize (2, (int) spec.maximumBlockSize);
    detectorResting = false;
    detectorRanSideBySide = false;
}

float FilterBlock::equaliserGainFor (float totalDecibels) noexcept
{
    // Example: 0 dB gives 1.0, and -6 dB about 0.501. A total at or below gainCutoffDb gives 0,
    // which the floor then raises to about 0.000316, as it does any value below it.
    const auto linear = totalDecibels > gainCutoffDb ? std::pow (10.0f, totalDecibels * 0.05f) : 0.0f;
    return juce::jmax (linear, gainFloor);
}

// True only when no state change is pending and the band is bypassed, or its dynamics are off and
// every filter it would run is settled, has no tail and holds the gain the next chunk would give
// it.
bool FilterBlock::isAtRest() const noexcept
{
    if (isAnyStateChangePending())
        return false;

    const auto mode = outputMode.load();

    if (mode == BandOutputMode::bypassed)
        return true;

    if (dynamicsOn)
        return false;

    // A filter counts as quiet when it is settled and has no tail left to ring out.
    const auto quiet = [] (const Filter& filter) { return filter.isSettled() && ! filter.hasTail(); };

    // A detector that nothing listens to rests (cleared) and does not run at all.
    const auto detectorQuiet = ! needsDetector (mode, detectorTap.hasReaders())
                            || (detectorInput.load() == DetectorInput::band
                                   ? quiet (listenFilters->detectorBandFilter)
                                   : quiet (detectorHighPass) && quiet (detectorLowPass));

    if (! detectorQuiet)
        return false;

    if (mode == BandOutputMode::keyListen)
        return true;

    // The solo filter counts only while solo is the mode actually applied, since processChunk runs
    // it only then.
    if (appliedOutputMode == BandOutputMode::solo && ! quiet (listenFilters->soloFilter))
        return false;

    // Without dynamics each chunk hands the filters the band gain; one that differs from what
    // they hold would start a redesign.
    const auto gain = equaliserGainFor (gainDb.load());

    // A muted band's gains are never set per chunk, so for it only quietness is checked.
    for (auto* filter : eqFilters)
        if (! quiet (*filter) || (! muted && ! ::approximatelyEqual (gain, filter->getGain())))
            return false;

    return true;
}

void FilterBlock::processSilence() noexcept
{
    // The mode is applied as if a block ran. A non-bypassed band hands its meter a zero peak so
    // the meter keeps moving.
    const auto mode = outputMode.load();
    appliedOutputMode = mode;

    if (mode != BandOutputMode::bypassed)
        detectorTap.push (0.0f);
}

//==============================================================================
bool FilterBlock::needsDetector (int mode, bool meterRead) const noexcept
{
    // The detector's only listeners: the dynamics, the key-listened output and the band meter.
    return mode == BandOutputMode::keyListen || dynamicsOn || meterRead;
}

// Returns whether the band may need the key block this block. blockLookTaken is cleared first so
// the look is taken afresh, even over a stale one.
bool FilterBlock::beginBlock() noexcept
{
    // The pending count is read first: an output mode is stored before the change it raises, so
    // a mode change seen pending here is seen with its new mode.
    blockChangePending = isAnyStateChangePending();
    blockLookTaken = false;
    takeBlockLook();
    blockLookTaken = true;

    // A crossfade may switch the dynamics on inside the block: the band may then listen.
    return blockChangePending
        || (blockMode != BandOutputMode::bypassed && needsDetector (blockMode, blockMeterRead));
}

void FilterBlock::takeBlockLook() noexcept
{
    // Once taken, the look stays for the whole block, so processPass inside processInSeries uses
    // the same mode and meter state as beginBlock.
    if (blockLookTaken)
        return;

    blockMode = outputMode.load();
    blockMeterRead = detectorTap.hasReaders();
}

bool FilterBlock::beginBlockInSeries (FilterBlock* const* bands, int numBands) noexcept
{
    // Every band, switched on or not: one switched on before processInSeries runs still goes by
    // this look.
    auto mayReadKey = false;

    // The call comes before the || so that it runs for every band, even once mayReadKey is already
    // true.
    for (int b = 0; b < numBands; ++b)
        mayReadKey = bands[b]->beginBlock() || mayReadKey;

    return mayReadKey;
}

// Clears the detector filters once when the detector stops being needed; later calls do nothing
// until copyDetectorSource marks it busy again.
void FilterBlock::restDetector() noexcept
{
    // The detector filters stop where nothing hears them and start again from silence, not from
    // a state left over from whenever they last ran (a cleared filter also has no tail).
    if (detectorResting)
        return;

    for (auto* filter : { &listenFilters->detectorBandFilter, &detectorHighPass, &detectorLowPass })
        filter->clearState();

    detectorResting = true;
}

// Example: stereo main input with a mono side chain selected gives first channel 2 and one
// channel. If the key block has only two channels, the limit leaves zero channels. The scratch
// buffer's channel count also caps the result.
juce::dsp::AudioBlock<float> FilterBlock::detectorSource (juce::dsp::AudioBlock<float> keyBlock) const
{
    // The side chain's channels when there are any and the detector asks for them, otherwise
    // the main input's.
    const auto mainChannels = processor.getChannelCountOfBus (true, 0);
    const auto sideChainChannels = processor.getChannelCountOfBus (true, 1);
    const auto useSideChain = sideChainChannels > 0 && detectorInput.load() == DetectorInput::sideChain;

    const auto firstSource = useSideChain ? mainChannels : 0;
    const auto keyChannels = (int) keyBlock.getNumChannels();
    auto sourceChannels = useSideChain ? sideChainChannels : mainChannels;
    sourceChannels = juce::jlimit (0, juce::jmax (0, keyChannels - firstSource), sourceChannels);
    sourceChannels = juce::jmin (sourceChannels, detectorScratch.getNumChannels());

    return channelSubset (keyBlock, firstSource, sourceChannels);
}

juce::dsp::AudioBlock<float> FilterBlock::copyDetectorSource (juce::AudioBuffer<float>& destination,
                                                              juce::dsp::AudioBlock<float> keyBlock, size_t numSamples)
{
    jassert (numSamples <= (size_t) destination.getNumSamples());

    const auto source = detectorSource (keyBlock);

    // The detector block has exactly the source's channels, so that a scratch channel the source
    // doesn't fill (a mono side chain on a stereo instance, say) can never carry an earlier
    // band's detector signal into this band's filters, meter or dynamics.
    juce::dsp::AudioBlock<float> detector (destination.getArrayOfWritePointers(),
                                           source.getNumChannels(), 0, numSamples);
    // A zero-sample block copies nothing. A source shorter than numSamples has the rest of the
    // detector zeroed.
    if (numSamples > 0)
    {
        detector.copyFrom (source);

        if (source.getNumSamples() < numSamples)
            detector.getSubBlock (source.getNumSamples()).clear();
    }

    // Marked busy, so the next restDetector clears the filters again.
    detectorResting = false;

    return detector;
}

// The caller's array must hold two pointers. Returns how many were filled: 1 for a band detector,
// 2 for the high/low-pass pair.
int FilterBlock::detectorFilters (Filter** filters) noexcept
{
    if (detectorInput.load() == DetectorInput::band)
    {
        filters[0] = &listenFilters->detectorBandFilter;
        return 1;
    }

    filters[0] = &detectorHighPass;
    filters[1] = &detectorLowPass;
    return 2;
}

juce::dsp::AudioBlock<float> FilterBlock::runDetector (juce::dsp::AudioBlock<float> keyBlock, size_t numSamples)
{
    // The source is copied into the shared scratch buffer, and the filters below run in place on
    // that copy, one after the other.
    auto detector = copyDetectorSource (detectorScratch, keyBlock, numSamples);

    Filter* filters[2];
    const auto numFilters = detectorFilters (filters);

    for (int f = 0; f < numFilters; ++f)
        filters[f]->process (detector);

    // The meter gets the peak of the filtered detector across its channels.
    detectorTap.push (vdn::peakMagnitude (detector));
    return detector;
}

void FilterBlock::processPass (juce::dsp::AudioBlock<float>& mainBlock, juce::dsp::AudioBlock<float> keyBlock)
{
    takeBlockLook();
    const auto mode = blockMode;
    // Recorded so that processChunk runs the solo filter for exactly the mode this pass uses.
    appliedOutputMode = mode;

    if (mode == BandOutputMode::bypassed)
        return;

    const auto numSamples = mainBlock.getNumSamples();
    juce::dsp::AudioBlock<float> detector;

    // The dynamics, key listening or a read meter need the detector; otherwise it rests and stays
    // empty.
    if (needsDetector (mode, blockMeterRead))
        detector = runDetector (keyBlock, numSamples);
    else
        restDetector();

    if (mode == BandOutputMode::keyListen)
    {
        if (numSamples == 0)
            return;

        // The detector takes the place of the output on the channels both have.
        mainBlock.copyFrom (detector);

        // Output channels the detector doesn't have hear its last channel (a mono detector is
        // heard in both channels); without a detector channel the output is silent.
        for (auto channel = detector.getNumChannels(); channel < mainBlock.getNumChannels(); ++channel)
        {
            auto target = mainBlock.getSingleChannelBlock (channel);

            if (detector.getNumChannels() == 0)
                target.clear();
            else
                target.copyFrom (detector.getSingleChannelBlock (detector.getNumChannels() - 1));
        }

        return;
    }

    // Example: 100 samples in chunks of 32 samples go as 32, 32, 32 and 4.
    for (size_t start = 0; start < numSamples; start += (size_t) chunkLength)
    {
        const auto length = juce::jmin ((size_t) chunkLength, numSamples - start);

        // A resting detector has no samples (and nothing reads it: the dynamics are off).
        processChunk (mainBlock.getSubBlock (start, length),
                      detector.getNumSamples() > 0 ? detector.getSubBlock (start, length) : detector);
    }
}

void FilterBlock::processChunk (juce::dsp::AudioBlock<float> mainChunk, juce::dsp::AudioBlock<float> detectorChunk)
{
    // A muted band leaves its filter gains as they are. Otherwise each chunk sets them from the
    // band gain plus the dynamics' change; changes stays default-constructed when the dynamics are
    // off.
    if (! muted)
    {
        vdn::StereoCompressor<0>::GainChanges changes;

        if (dynamicsOn)
            changes = compressor->computeGainChanges (detectorChunk);

        eqFilters.getUnchecked (0)->setGain (equaliserGainFor (gainDb.load() + changes.channel0));
        eqFilters.getUnchecked (1)->setGain (equaliserGainFor (gainDb.load() + changes.channel1));
    }

    // The solo filter shapes the chunk before the equaliser filters run on it.
    if (appliedOutputMode == BandOutputMode::solo)
        listenFilters->soloFilter.process (mainChunk);

    const auto channels = juce::jmin (mainChunk.getNumChannels(), (size_t) eqFilters.size());

    // A stereo chunk goes through both filters in one processPair call; any other count runs
    // channel by channel, and channels past the second are left untouched.
    if (channels == 2)
    {
        vdn::MultiStateFilter<0>::processPair (*eqFilters.getUnchecked (0), mainChunk.getSingleChannelBlock (0),
                                               *eqFilters.getUnchecked (1), mainChunk.getSingleChannelBlock (1));
        return;
    }

    for (size_t channel = 0; channel < channels; ++channel)
        eqFilters.getUnchecked ((int) channel)->process (mainChunk.getSingleChannelBlock (channel));
}

//==============================================================================
void FilterBlock::processInSeries (FilterBlock* const* bands, int numBands,
                                   juce::dsp::AudioBlock<float>& mainBlock, juce::dsp::AudioBlock<float> keyBlock)
{
    // A run holds at most maxBandsInSeries bands; a full run takes no more, and the next band
    // waits for a flush.
    FilterBlock* run[maxBandsInSeries];
    int runLength = 0;

    // A band with no look yet (beginBlockInSeries was not called for it) takes one here.
    for (int b = 0; b < numBands; ++b)
        if (! bands[b]->blockLookTaken)
            bands[b]->beginBlock();

    const auto finishRun = [&]
    {
        if (runLength > 0)
            processRun (run, runLength, mainBlock, keyBlock);

        runLength = 0;
    };

    for (int b = 0; b < numBands; ++b)
    {
        auto* band = bands[b];

        // A switched-off band is skipped completely: no pass, no detector, no meter push.
        if (! band->isFilterOn())
            continue;

        // Consecutive bands that can join gather into one run. A band that cannot join first
        // flushes the run, which keeps the bands' order along the signal.
        if (runLength < maxBandsInSeries && band->canJoinRun (mainBlock))
        {
            run[runLength++] = band;
            continue;
        }

        finishRun();

        // A crossfade raised after the band's look waits for the next block, whose look sees it.
        if (band->blockChangePending)
            band->process (mainBlock, keyBlock);
        else
            band->processPass (mainBlock, keyBlock);
    }

    finishRun();

    // Looks are dropped so the next block takes fresh ones.
    for (int b = 0; b < numBands; ++b)
        bands[b]->blockLookTaken = false;
}

// Example: with 16 gain slots, numChunkGains / 2 is 8 chunks, so the block may be at most 8 ×
// chunkLength samples long.
bool FilterBlock::canJoinRun (const juce::dsp::AudioBlock<float>& mainBlock) const noexcept
{
    // A band in normal mode with nothing to crossfade, on a stereo block it has gain slots for:
    // its pass is then its detector, its chunk gains and its equaliser filters, nothing else.
    return mainBlock.getNumChannels() == 2
        && mainBlock.getNumSamples() <= numChunkGains / 2 * (size_t) chunkLength
        && blockMode == BandOutputMode::normal
        && ! blockChangePending
        && ! eqFilters.getUnchecked (0)->isAnyStateChangePending()
        && ! eqFilters.getUnchecked (1)->isAnyStateChangePending();
}

// Detectors first, then every band's chunk gains, then the equaliser filters of all bands in
// series chunk by chunk, each band's gain applied before every chunk.
void FilterBlock::processRun (FilterBlock* const* run, int count,
                              juce::dsp::AudioBlock<float>& mainBlock, juce::dsp::AudioBlock<float> keyBlock)
{
    const auto numSamples = mainBlock.getNumSamples();
    Filter* leftFilters[maxBandsInSeries];
    Filter* rightFilters[maxBandsInSeries];

    // The detectors read only the key block, so every band's chunk gains can be worked out
    // before any of the equaliser filters runs.
    runDetectorsSideBySide (run, count, keyBlock, numSamples);

    juce::dsp::AudioBlock<float> detectors[maxBandsInSeries];

    for (int b = 0; b < count; ++b)
    {
        // Each band's detector: the side-by-side result, a detector run on its own, or empty when
        // it rests.
        detectors[b] = run[b]->finishDetector (keyBlock, numSamples);
        leftFilters[b] = run[b]->eqFilters.getUnchecked (0);
        rightFilters[b] = run[b]->eqFilters.getUnchecked (1);
    }

    computeChunkGains (run, count, detectors, numSamples);

    size_t chunk = 0;

    for (size_t start = 0; start < numSamples; start += (size_t) chunkLength, ++chunk)
    {
        const auto length = juce::jmin ((size_t) chunkLength, numSamples - start);

        for (int b = 0; b < count; ++b)
            run[b]->applyChunkGains (chunk);

        // The bands' filters run in run order over the chunk, left and right channels in place.
        Filter::processInSeries (leftFilters, rightFilters, count,
                                 mainBlock.getChannelPointer (0) + start, mainBlock.getChannelPointer (1) + start,
                                 (int) length);
    }
}

// Runs a band's detector here only when it is needed, its source has exactly two channels, none of
// its detector filters has a change pending, and its chains have at most maxSections sections in
// all. Every other band is left to finishDetector.
void FilterBlock::runDetectorsSideBySide (FilterBlock* const* run, int count,
                                          juce::dsp::AudioBlock<float> keyBlock, size_t numSamples)
{
    constexpr int maxSections = 8;
    IIRSectionFilter* left[maxBandsInSeries][maxSections];
    IIRSectionFilter* right[maxBandsInSeries][maxSections];
    int numSections[maxBandsInSeries] {};
    int deepest = 0;

    for (int b = 0; b < count; ++b)
    {
        auto& band = *run[b];
        // Reset every block, so finishDetector never uses a result from an earlier block.
        band.detectorRanSideBySide = false;

        if (! band.needsDetector (BandOutputMode::normal, band.blockMeterRead) || band.detectorSource (keyBlock).getNumChannels() != 2)
            continue;

        Filter* filters[2];
        const auto numFilters = band.detectorFilters (filters);
        auto stages = 0;
        auto waiting = false;

        for (int f = 0; f < numFilters; ++f)
        {
            stages += filters[f]->getActiveChain().stages.size();
            waiting = waiting || filters[f]->isAnyStateChangePending();
        }

        // A crossfade of a detector filter is its own process's business.
        if (waiting || stages > maxSections)
            continue;

        // Each band copies into its own buffer, not the shared scratch, since every band's
        // detector must live at once during the passes below.
        band.sideBySideDetector = band.copyDetectorSource (band.ownDetector, keyBlock, numSamples);

        for (int f = 0; f < numFilters; ++f)
            numSections[b] += filters[f]->takeStereoSections (left[b] + numSections[b], right[b] + numSections[b],
                                                              maxSections - numSections[b]);

        band.detectorRanSideBySide = true;
        deepest = juce::jmax (deepest, numSections[b]);
    }

    // Section k of every band's detector chain at once, then section k + 1.
    for (int k = 0; k < deepest; ++k)
    {
        IIRSectionFilter* leftSections[maxBandsInSeries];
        IIRSectionFilter* rightSections[maxBandsInSeries];
        float* leftSamples[maxBandsInSeries];
        float* rightSamples[maxBandsInSeries];
        int n = 0;

        for (int b = 0; b < count; ++b)
        {
            if (! run[b]->detectorRanSideBySide || numSections[b] <= k)
                continue;

            leftSections[n] = left[b][k];
            rightSections[n] = right[b][k];
            leftSamples[n] = run[b]->sideBySideDetector.getChannelPointer (0);
            rightSamples[n] = run[b]->sideBySideDetector.getChannelPointer (1);
            ++n;
        }

        IIRSectionFilter::processSideBySide (leftSections, rightSections, leftSamples, rightSamples, n, (int) numSamples);
    }
}

juce::dsp::AudioBlock<float> FilterBlock::finishDetector (juce::dsp::AudioBlock<float> keyBlock, size_t numSamples)
{
    // A run holds only normal-mode bands, so normal is what this block applies.
    appliedOutputMode = BandOutputMode::normal;

    if (detectorRanSideBySide)
    {
        detectorTap.push (vdn::peakMagnitude (sideBySideDetector));
        return sideBySideDetector;
    }

    if (needsDetector (BandOutputMode::normal, blockMeterRead))
        return runDetector (keyBlock, numSamples);

    restDetector();
    return {};
}

// Per chunk, every active engine of every band first takes its levels; then levels and smoothed
// gains are finished for all of them together. Each unmuted band then stores one gain per channel.
// Muted bands get no gains, and applyChunkGains skips them too.
void FilterBlock::computeChunkGains (FilterBlock* const* run, int count,
                                     const juce::dsp::AudioBlock<float>* detectors, size_t numSamples)
{
    size_t chunk = 0;

    for (size_t start = 0; start < numSamples; start += (size_t) chunkLength, ++chunk)
    {
        const auto length = juce::jmin ((size_t) chunkLength, numSamples - start);

        // The engines of every band take this chunk's levels first; then their per-sample
        // smoothing runs for all of them together.
        DynamicsEngine* engines[2 * maxBandsInSeries];
        int numEngines = 0;

        for (int b = 0; b < count; ++b)
            if (! run[b]->muted && run[b]->dynamicsOn)
                numEngines += run[b]->compressor->beginChunk (detectors[b].getSubBlock (start, length), engines + numEngines);

        DynamicsEngine::finishLevels (engines, numEngines);
        DynamicsEngine::computeAndSmoothGains (engines, numEngines, (int) length);

        for (int b = 0; b < count; ++b)
        {
            auto& band = *run[b];

            if (band.muted)
                continue;

            vdn::StereoCompressor<0>::GainChanges changes;

            if (band.dynamicsOn)
                changes = band.compressor->endChunk();

            band.chunkGains[2 * chunk] = equaliserGainFor (band.gainDb.load() + changes.channel0);
            band.chunkGains[2 * chunk + 1] = equaliserGainFor (band.gainDb.load() + changes.channel1);
        }
    }
}

// Reads the two slots computeChunkGains wrote for this chunk: left at 2 × chunk, right at 2 ×
// chunk + 1.
void FilterBlock::applyChunkGains (size_t chunk) noexcept
{
    if (muted)
        return;

    eqFilters.getUnchecked (0)->setGain (chunkGains[2 * chunk]);
    eqFilters.getUnchecked (1)->setGain (chunkGains[2 * chunk + 1]);
}
