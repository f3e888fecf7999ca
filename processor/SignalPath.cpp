// The processor's signal path: wiring at construction, prepare, the per-block order and the
// handlers that carry settings to the audio thread.

#include "PluginProcessor.h"

#include <algorithm>

namespace
{
    constexpr int audioActivityIntervalMs = 250;

    /** The rate the stages work at before any usable rate has been given to prepare. */
    constexpr double defaultSampleRate = 44100.0;

    /** Far above any audio interface's rate, and low enough that every buffer sized from the rate
        (the analysers hold two seconds, the look-ahead one) stays well within an int. */
    constexpr double highestSampleRate = 16777216.0;

    bool isUsableSampleRate (double rate) noexcept
    {
        return rate > 0.0 && rate <= highestSampleRate;   // false for NaN
    }

    /** Whether the first numSamples samples of the first numChannels channels are all zero (of
        either sign). */
    bool isSilent (const juce::AudioBuffer<float>& buffer, int numChannels, int numSamples) noexcept
    {
        for (int channel = 0; channel < numChannels; ++channel)
            if (! vdn::isDigitalSilence (buffer.getReadPointer (channel), numSamples))
                return false;

        return true;
    }
}

//==============================================================================
TessaAudioProcessor::AudioActivityWatcher::AudioActivityWatcher()
{
    timer.action = [this] { tick(); };
    timer.start (audioActivityIntervalMs);
}

void TessaAudioProcessor::AudioActivityWatcher::tick()
{
    const auto active = audioActive.exchange (false);

    if (active == lastReported)
        return;

    if (onChange)
        onChange (active);

    lastReported = active;
}

//==============================================================================
void TessaAudioProcessor::wireSignalPath()
{
    parameters.addParameterListener ("inputGain", this);
    parameters.addParameterListener ("outputGain", this);

    const auto groups = getParameterTree().getSubgroups (false);
    const auto bandsTree = stateTree.getChildWithName (BANDS);

    for (int i = 0; i < numBands; ++i)
        bands.add (new FilterBlock (*this, detectorScratch, parameters, groups[i], bandsTree.getChild (i), i + 1, crossfadeBuffer));

    listenTo (stateTree);

    // Every stage's parameter listener runs before the processor's listeners hear the change.
    addListener (&parameterChangeCounter);

    for (auto* band : bands)
        band->detectorTap.readerChangeCounter = &settingsChanges;

    highpassEndFilter.bindTo (stateTree);
    lowpassEndFilter.bindTo (stateTree);

    audioActivity.onChange = [this] (bool active) { audioActivityChanged (active); };
    audioActivity.onChange (audioActivity.audioActive.load());
    audioActivity.timer.start (audioActivityIntervalMs);

    sideChainAvailable.store ((bool) stateTree.getProperty (SIDE_CHAIN_AVAILABLE));
    updateCurrentBandDetectorInput();
}

//==============================================================================
void TessaAudioProcessor::prepareToPlay (double requestedSampleRate, int maximumExpectedSamplesPerBlock)
{
    // A host may pass 0, a negative rate, NaN or infinity: every filter design and every size
    // taken from the rate would then be meaningless. Such a rate keeps the last usable one (the
    // default before any), so the stages go on working as they did.
    const auto sampleRate = isUsableSampleRate (requestedSampleRate) ? requestedSampleRate
                          : isUsableSampleRate (processSpec.sampleRate) ? processSpec.sampleRate
                          : defaultSampleRate;

    const auto mainIn = getChannelCountOfBus (true, 0);
    auto maxIn = 0;

    for (int bus = 0; bus < getBusCount (true); ++bus)
        maxIn = std::max (maxIn, getChannelCountOfBus (true, bus));

    const auto totalIn = getTotalNumInputChannels();
    const auto largestBlock = std::max (0, maximumExpectedSamplesPerBlock);

    processSpec = { sampleRate, (juce::uint32) largestBlock, (juce::uint32) mainIn };
    const juce::dsp::ProcessSpec mainSpec { sampleRate, (juce::uint32) largestBlock, (juce::uint32) mainIn };

    midSide.inputEncoder.prepare (mainSpec);
    midSide.outputEncoder.prepare (mainSpec);

    // The host is told the delay the ring actually applies, so that its compensation matches
    // the audio sample for sample.
    lookAheadDelay.prepare (sampleRate, largestBlock, totalIn);
    setLatencySamples (lookAheadDelay.getDelaySamples());

    const auto* sideChainBus = getBus (true, 1);
    const auto available = sideChainBus != nullptr
                        && ! sideChainBus->getCurrentLayout().isDisabled()
                        && sideChainBus->getNumberOfChannels() > 0;
    sideChainAvailable.store (available);
    vdn::setStateProperty (stateTree, SIDE_CHAIN_AVAILABLE, available);
    numSideChainChannels = available ? sideChainBus->getNumberOfChannels() : 0;

    differenceListen.buffer.setSize (mainIn, largestBlock);
    keyBuffer.setSize (totalIn, largestBlock);
    detectorScratch.setSize (maxIn, largestBlock);
    vdn::prepareCrossfadeScratch (crossfadeBuffer, maxIn, largestBlock);

    for (auto* band : bands)
        band->prepare ({ sampleRate, (juce::uint32) largestBlock, (juce::uint32) std::max (mainIn, numSideChainChannels) });

    highpassEndFilter.prepare (mainSpec);
    lowpassEndFilter.prepare (mainSpec);

    for (auto* analyser : { &inputAnalyser, &outputAnalyser })
    {
        analyser->fftProcessing.prepare (mainSpec);
        analyser->fftProcessing.clearAverage();
    }

    inputGain.prepare (mainSpec);
    outputGain.prepare (mainSpec);

    restVerdictHolds = false;
}

//==============================================================================
void TessaAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const auto numSamples = buffer.getNumSamples();

    if (numSamples <= 0 || buffer.getNumChannels() <= 0)
        return;

    // Flush-to-zero and denormals-are-zero for the whole call; the caller's floating-point state
    // comes back when this goes out of scope.
    juce::ScopedNoDenormals noDenormals;

    const auto preparedBlockSize = (int) processSpec.maximumBlockSize;

    if (preparedBlockSize <= 0)
    {
        // Not prepared: the main channels pass unchanged, outputs that no input feeds are silent.
        for (auto channel = getTotalNumInputChannels(); channel < getTotalNumOutputChannels(); ++channel)
            if (channel < buffer.getNumChannels())
                buffer.clear (channel, 0, numSamples);

        return;
    }

    if (numSamples <= preparedBlockSize)
    {
        processSubBlock (buffer, numSamples);
        return;
    }

    // A block larger than the host promised: every buffer is sized for the prepared block, so the
    // block is processed in pieces of that size (views on the host's channels; no allocation for
    // the channel counts a layout allows).
    for (int start = 0; start < numSamples; start += preparedBlockSize)
    {
        const auto length = std::min (preparedBlockSize, numSamples - start);
        juce::AudioBuffer<float> piece (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, length);
        processSubBlock (piece, length);
    }
}

void TessaAudioProcessor::processSubBlock (juce::AudioBuffer<float>& buffer, int numSamples)
{
    const auto numHostChannels = buffer.getNumChannels();
    const auto totalIn = getTotalNumInputChannels();
    const auto totalOut = getTotalNumOutputChannels();
    const auto mainIn = std::min (getMainBusNumInputChannels(), numHostChannels);
    const auto n = (size_t) numSamples;

    audioActivity.audioActive.store (true);

    const auto keyListenBand = keyListenBandIndex.load();
    const auto showSideChain = keyListenBand != -1 && currentBandDetectorInput.load() == 2;

    juce::dsp::AudioBlock<float> mainBlock (buffer.getArrayOfWritePointers(), (size_t) mainIn, 0, n);

    // Silence in every input channel (main and side chain) while every stage is at rest: the
    // stages are skipped where they would only turn silence into silence.
    const auto inputChannels = std::min (totalIn, numHostChannels);
    const auto silentInput = skipSilence && isSilent (buffer, inputChannels, numSamples);
    const auto atRest = silentInput && isSignalPathStillAtRest();

    // Both analysers' rings are written in this block: their slots are fetched while the stages
    // before each write run (with many instances in a session they come from memory).
    if (! silentInput)
    {
        inputAnalyser.fftProcessing.prefetchNextWrite (numSamples);
        outputAnalyser.fftProcessing.prefetchNextWrite (numSamples);
    }

    if (atRest)
    {
        inputGain.processSilence (mainIn);
    }
    else
    {
        inputGain.process (mainBlock);
        inputGain.pushLevels (mainBlock);
        midSide.inputEncoder.process (mainBlock);
    }

    const auto sideChainChannels = inputChannels - mainIn;

    if (showSideChain && sideChainAvailable.load() && sideChainChannels > 0)
        inputAnalyser.pushSamples (buffer, mainIn, sideChainChannels, numSamples, silentInput);
    else
        inputAnalyser.pushSamples (buffer, 0, mainIn, numSamples, silentInput);

    for (auto channel = totalIn; channel < std::min (totalOut, numHostChannels); ++channel)
        buffer.clear (channel, 0, numSamples);

    if (silentInput)
    {
        const auto delayedSilent = lookAheadDelay.processSilence (mainBlock);

        if (atRest && delayedSilent)
        {
            processSilenceAfterDelay (buffer, mainIn, numSamples);
            ++numSilentBlocksSkipped;
            return;
        }
    }

    // This block is processed in full: the stages move, and the next one looks at them again.
    restVerdictHolds = false;

    // The undelayed input, the detector source of the bands: kept only in a block where a band's
    // detector may listen. The bands go by the same look at their settings when they run, so a
    // detector that gains a listener in between starts listening at the next block.
    const auto keyChannels = std::min (keyBuffer.getNumChannels(), numHostChannels);
    const auto keyHeard = FilterBlock::beginBlockInSeries (bands.begin(), bands.size());

    for (int channel = 0; channel < (keyHeard ? keyChannels : 0); ++channel)
    {
        if (silentInput)
            keyBuffer.clear (channel, 0, numSamples);
        else
            keyBuffer.copyFrom (channel, 0, buffer, channel, 0, numSamples);
    }

    if (! silentInput)
        lookAheadDelay.process (mainBlock);

    juce::dsp::AudioBlock<float> keyBlock (keyBuffer.getArrayOfWritePointers(), (size_t) (keyHeard ? keyChannels : 0), 0, n);

    // The delayed input, negated, for difference listening: only while it is heard or fades.
    differenceListen.blockTarget = differenceListen.requested.load();
    const auto differenceChanged = differenceListen.blockTarget != differenceListen.active;

    auto& difference = differenceListen.buffer;
    const auto differenceChannels = std::min (difference.getNumChannels(), mainIn);
    const auto differenceLength = std::min (difference.getNumSamples(), numSamples);

    if (differenceListen.blockTarget || differenceListen.active)
    {
        for (int channel = 0; channel < differenceChannels; ++channel)
        {
            auto* destination = difference.getWritePointer (channel);
            juce::FloatVectorOperations::negate (destination, buffer.getReadPointer (channel), differenceLength);
        }
    }

    FilterBlock::processInSeries (bands.begin(), bands.size(), mainBlock, keyBlock);

    // Whether each end filter acts (switched on, no band isolated) is decided inside it.
    EndFilter::processInSeries (highpassEndFilter, lowpassEndFilter, mainBlock);

    if (! differenceChanged && ! differenceListen.blockTarget)
    {
        differenceListen.active = false;
    }
    else
    {
        if (differenceLength > 0 && differenceChannels > 0)
        {
            juce::dsp::AudioBlock<float> differenceBlock (difference.getArrayOfWritePointers(),
                                                          (size_t) differenceChannels, 0, (size_t) differenceLength);

            if (differenceChanged)
                vdn::applyFade (differenceBlock, differenceListen.blockTarget, (float) differenceLength);

            for (int channel = 0; channel < differenceChannels; ++channel)
                juce::FloatVectorOperations::add (buffer.getWritePointer (channel),
                                                  difference.getReadPointer (channel), differenceLength);
        }

        differenceListen.active = differenceListen.blockTarget;
    }

    midSide.outputEncoder.process (mainBlock);
    outputGain.process (mainBlock);

    const auto outputChannels = (size_t) std::min (totalOut, numHostChannels);
    preLimiterTap.push (vdn::peakMagnitude (juce::dsp::AudioBlock<float> (buffer.getArrayOfWritePointers(), outputChannels, 0, n)));

    limiter.process (mainBlock);
    outputGain.pushLevels (mainBlock);
    outputAnalyser.pushSamples (buffer, 0, mainIn, numSamples);
}

bool TessaAudioProcessor::isSignalPathStillAtRest() noexcept
{
    // The count is read before the stages: a change counted after this read is seen by the next
    // block, and one counted before it was taken over by the stages before it was counted.
    const auto stamp = settingsChanges.load (std::memory_order_acquire);

    if (restVerdictHolds && stamp == restVerdictStamp)
        return true;

    restVerdictStamp = stamp;
    restVerdictHolds = isSignalPathAtRest();
    return restVerdictHolds;
}

bool TessaAudioProcessor::isSignalPathAtRest() const noexcept
{
    if (midSide.inputEncoder.isAnyStateChangePending() || midSide.outputEncoder.isAnyStateChangePending()
        || limiter.isAnyStateChangePending())
        return false;

    for (auto* band : bands)
        if (band->isFilterOn() && ! band->isAtRest())
            return false;

    return highpassEndFilter.isAtRest() && lowpassEndFilter.isAtRest();
}

void TessaAudioProcessor::processSilenceAfterDelay (const juce::AudioBuffer<float>& buffer, int mainIn, int numSamples)
{
    // The difference of silent delayed input is silent: only the switch moves.
    differenceListen.blockTarget = differenceListen.requested.load();
    differenceListen.active = differenceListen.blockTarget;

    for (auto* band : bands)
        if (band->isFilterOn())
            band->processSilence();

    preLimiterTap.push (0.0f);
    outputGain.processSilence (mainIn);
    outputAnalyser.pushSamples (buffer, 0, mainIn, numSamples, true);
}

//==============================================================================
void TessaAudioProcessor::parameterChanged (const juce::String& parameterID, float newValue)
{
    if (parameterID == "inputGain")
        inputGain.setGainDecibels (newValue);
    else if (parameterID == "outputGain")
        outputGain.setGainDecibels (newValue);
}

void TessaAudioProcessor::valueTreePropertyChanged (juce::ValueTree& changedTree, const juce::Identifier& property)
{
    // Counted once this reaction is done: the listeners of the changed tree and of the trees
    // between it and the root have already reacted.
    const juce::ScopeGuard countChange { [this] { noteSettingsChange(); } };
    const auto value = changedTree.getProperty (property);

    if (changedTree.hasType (MIDSIDETREE))
    {
        if (property == MS_ENCODE_IN)
            midSide.encodeIn = (bool) value;
        else if (property == MS_ENCODE_OUT)
            midSide.encodeOut = (bool) value;
        else
            return;

        midSide.inputEncoder.setEnabled (midSide.encodeIn);
        midSide.outputEncoder.setEnabled (midSide.encodeOut);
        return;
    }

    // The end filters stand aside while a band is key-listened or soloed; they keep the two
    // apart, so that ending one while the other lasts does not bring them back.
    if (property == KEY_LISTEN_BAND_INDEX)
    {
        const auto index = (int) value;
        keyListenBandIndex.exchange (index);
        highpassEndFilter.setKeyListenActive (index != -1);
        lowpassEndFilter.setKeyListenActive (index != -1);
    }
    else if (property == SOLO_BAND_INDEX)
    {
        const auto index = (int) value;
        highpassEndFilter.setSoloActive (index != -1);
        lowpassEndFilter.setSoloActive (index != -1);
    }
    else if (property == DETECTOR_INPUT_CHOICE || property == CURRENT_BAND)
    {
        updateCurrentBandDetectorInput();
    }
    else if (property == LIMITER_STATE)
    {
        limiter.setMode ((int) value);
    }
    else if (property == FUG_MODE)
    {
        differenceListen.requested.exchange ((bool) value);
    }
    else if (property == DYNAMICS_STEREO_LINK)
    {
        for (auto* band : bands)
            band->setStereoLinked ((bool) value);
    }
    else if (property == LOOK_AHEAD_SAMPLES)
    {
        lookAheadDelay.setLookAhead ((float) (double) value);
        setLatencySamples (lookAheadDelay.getDelaySamples());
    }
}

void TessaAudioProcessor::updateCurrentBandDetectorInput()
{
    // Always the current band's own choice, whichever band's setting or selection changed.
    const auto bandsTree = stateTree.getChildWithName (BANDS);
    const auto index = (int) stateTree.getProperty (CURRENT_BAND);
    auto detectorInput = 0;

    // Only the bands' own children: a restored record may have added others after them.
    if (index >= 0 && index < juce::jmin (numBands, bandsTree.getNumChildren()))
        detectorInput = (int) bandsTree.getChild (index).getProperty (DETECTOR_INPUT_CHOICE);

    currentBandDetectorInput.exchange (detectorInput);
}

void TessaAudioProcessor::audioActivityChanged (bool active)
{
    const auto idle = ! active;

    for (auto* band : bands)
        band->setAudioIdle (idle);

    highpassEndFilter.setAudioIdle (idle);
    lowpassEndFilter.setAudioIdle (idle);

    for (auto* analyser : { &inputAnalyser, &outputAnalyser })
        analyser->fftProcessing.audioIdle.exchange (idle);

    noteSettingsChange();
}
