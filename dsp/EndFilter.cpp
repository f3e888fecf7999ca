/*
 * Builds each end filter as three first-order cascades, one per slope, and keeps all three
 * following the cutoff and the on/off switch from the parameter store and the state tree. A slope
 * change is stored as pending and taken over on the audio thread through the crossfade base's
 * "Slope" entry. Only the selected filter processes audio; the others take their pending changes
 * each block so that a switch lands on a filter already designed for the current settings.
 * processInSeries hands the sections of two end filters to one stereo cascade when neither has a
 * crossfade waiting.
 */
#include "EndFilter.h"

#include <core/Constants.h>

#include <cmath>

namespace
{
    // Lets a filter take its pending crossfade entries (on/off, a new chain) without touching
    // audio: a crossfade over an empty block only applies the change.
    void takePendingChanges (vdn::MultiStateFilter<1>& filter)
    {
        filter.process (juce::dsp::AudioBlock<float>());
    }

    void takeAllPendingChanges (vdn::MultiStateFilter<1>& filter)
    {
        // One entry per call; there are two ("Enabled", "FilterType"), and a swap may re-raise.
        for (int i = 0; i < 4; ++i)
            takePendingChanges (filter);
    }
}

EndFilter::EndFilter (int filterType, juce::AudioProcessorValueTreeState& parameterStore)
    : isHighPass (filterType == 1), parameters (parameterStore)
{
    const auto type = isHighPass ? vdn::FilterTypeCode::highPassCascade : vdn::FilterTypeCode::lowPassCascade;

    // getRawParameterValue gives null for an unknown ID, in which case the filters start at 1000
    // Hz.
    auto cutoff = 1000.0f;
    if (auto* raw = parameters.getRawParameterValue (getCutoffParameterId()))
        cutoff = raw->load();

    for (size_t i = 0; i < filters.size(); ++i)
    {
        auto& filter = *(filters[i] = std::make_unique<vdn::MultiStateFilter<1>> (type, 1000.0f, 0.707f, 1.0f));

        // Slopes 2 and 3 get their chains here, once; they are swapped in before any audio runs.
        if (i > 0)
            filter.setType (type, (int) i + 1);

        filter.setMatched (true);
        filter.setFrequency (cutoff);
        // Starting disabled and then taking all pending entries means construction leaves no
        // change pending for the first audio block.
        filter.setEnabled (false);
        takeAllPendingChanges (filter);
    }

    // Runs on the audio thread when the crossfade takes the "Slope" entry, so currentSlope only
    // ever changes there; the second clamp keeps it within 1..3 as an index base.
    addStateChangeCallback (slopeKey, [this] (juce::dsp::AudioBlock<float>) { currentSlope = EndFilterSlope::clamp (pendingSlope.load()); });

    updateVisibility();
}

EndFilter::~EndFilter()
{
    // Listeners exist only once bindTo has run, so an unbound instance removes none.
    if (listeningToParameters)
    {
        parameters.removeParameterListener (getCutoffParameterId(), this);
        parameters.removeParameterListener (getSlopeParameterId(), this);
    }

    stopListeningToAll();
}

juce::String EndFilter::getCutoffParameterId() const
{
    return isHighPass ? "highpass_end_cutoff" : "lowpass_end_cutoff";
}

juce::String EndFilter::getSlopeParameterId() const
{
    return isHighPass ? "highpass_end_slope" : "lowpass_end_slope";
}

void EndFilter::bindTo (juce::ValueTree rootTree)
{
    parameters.addParameterListener (getCutoffParameterId(), this);
    parameters.addParameterListener (getSlopeParameterId(), this);
    listeningToParameters = true;

    listenTo (rootTree.getChildWithName (END_FILTERS).getChildWithName (isHighPass ? END_FILTER_HIGHPASS : END_FILTER_LOWPASS));
}

void EndFilter::parameterChanged (const juce::String& parameterID, float newValue)
{
    // Both cutoff IDs contain "cutoff" and both slope IDs contain "slope". Every filter is
    // retuned, not only the selected one.
    if (parameterID.contains ("cutoff"))
    {
        for (auto& filter : filters)
            filter->setFrequency (newValue);
    }
    else if (parameterID.contains ("slope"))
    {
        // Non-finite values are dropped, and the value is limited before the int cast so the cast
        // cannot overflow; a value such as 2.9 truncates to 2.
        if (std::isfinite (newValue))
            setSlope ((int) juce::jlimit (-1000.0f, 1000.0f, newValue));
    }
}

void EndFilter::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    if (property == ENABLED)
    {
        // On only while ENABLED is set and no band is key-listened or soloed.
        const auto on = (bool) tree.getProperty (ENABLED, false) && ! isBandIsolationActive();
        enabledTarget.exchange (on);

        for (auto& filter : filters)
            filter->setEnabled (on);
    }
    else if (property == NUM_IN_SERIES)
    {
        const auto value = (double) tree.getProperty (NUM_IN_SERIES);
        // A non-finite value falls back to one section; a value such as 5 is clamped to 3 by
        // setSlope.
        setSlope (std::isfinite (value) ? (int) juce::jlimit (-1000.0, 1000.0, value) : EndFilterSlope::minimum);
    }
}

void EndFilter::setKeyListenActive (bool active)
{
    keyListenActive = active;
    updateEnabled();
}

void EndFilter::setSoloActive (bool active)
{
    soloActive = active;
    updateEnabled();
}

void EndFilter::updateEnabled()
{
    // Without a bound tree the filter counts as off.
    const auto enabled = trees.isEmpty() ? false : (bool) trees.getFirst()->getProperty (ENABLED, false);
    const auto on = enabled && ! isBandIsolationActive();

    enabledTarget.exchange (on);

    for (auto& filter : filters)
        filter->setEnabled (on);

    shown.exchange (on);
    updateVisibility();
}

void EndFilter::setSlope (int numSections)
{
    // The value is stored before the entry is raised, so the callback that takes the entry reads
    // the new slope.
    pendingSlope.exchange (EndFilterSlope::clamp (numSections));
    raiseStateChange (slopeKey);
    updateVisibility();
}

void EndFilter::updateVisibility()
{
    // Uses the pending slope, not the applied one, so the display shows a new slope before the
    // audio thread has switched; the clamp keeps the index within 0..2.
    const auto selected = (size_t) pendingSlope.load() - 1;
    const auto isShown = shown.load();

    for (size_t i = 0; i < filters.size(); ++i)
        filters[i]->setVisible (isShown && i == selected);
}

void EndFilter::prepare (const juce::dsp::ProcessSpec& spec)
{
    prepareCrossfadeBuffer (spec);

    for (auto& filter : filters)
    {
        filter->prepare (spec);
    }
}

void EndFilter::setAudioIdle (bool idle)
{
    for (auto& filter : filters)
        filter->setAudioIdle (idle);
}

void EndFilter::processPass (juce::dsp::AudioBlock<float>& block)
{
    const auto selected = (size_t) currentSlope - 1;

    for (size_t i = 0; i < filters.size(); ++i)
    {
        if (i == selected)
            filters[i]->process (block);
        else
            takePendingChanges (*filters[i]);
    }
}

void EndFilter::processInSeries (EndFilter& first, EndFilter& second, juce::dsp::AudioBlock<float>& block)
{
    const auto numSamples = (int) block.getNumSamples();

    // A block with nothing to crossfade is each filter's processPass, which runs the selected
    // filter's own pass: its sections can then join the other filter's in one cascade.
    const auto crossfadeWaits = [] (EndFilter& filter)
    {
        return filter.isAnyStateChangePending()
            || filter.filters[(size_t) filter.currentSlope - 1]->isAnyStateChangePending();
    };

    // Falls back to separate passes for a non-stereo or empty block, or while either end filter or
    // its running filter still has a change to take, since those need the crossfade path.
    if (block.getNumChannels() != 2 || numSamples == 0 || crossfadeWaits (first) || crossfadeWaits (second))
    {
        first.process (block);
        second.process (block);
        return;
    }

    // At most three sections from each of the two filters.
    constexpr int maxSections = 2 * EndFilterSlope::maximum;
    vdn::IIRSectionFilter* left[maxSections];
    vdn::IIRSectionFilter* right[maxSections];
    int count = 0;

    for (auto* endFilter : { &first, &second })
    {
        const auto selected = (size_t) endFilter->currentSlope - 1;

        for (size_t i = 0; i < endFilter->filters.size(); ++i)
            if (i != selected)
                takePendingChanges (*endFilter->filters[i]);

        // Writes into the arrays after the sections already gathered, limited to the space left; a
        // negative count adds nothing.
        const auto taken = endFilter->filters[selected]->takeStereoSections (left + count, right + count, maxSections - count);
        jassert (taken >= 0);
        count += juce::jmax (0, taken);
    }

    // The first filter's sections come before the second's, keeping the order of first.process
    // followed by second.process.
    vdn::IIRSectionFilter::processCascade (left, right, count, block.getChannelPointer (0), block.getChannelPointer (1), numSamples);
}

bool EndFilter::isAtRest() const noexcept
{
    if (isAnyStateChangePending())
        return false;

    for (size_t i = 0; i < filters.size(); ++i)
        if (! filters[i]->isSettled() || (i == (size_t) currentSlope - 1 && filters[i]->hasTail()))
            return false;

    return true;
}

void EndFilter::plotResponse (vdn::ResponsePlotData& plotter)
{
    plotter.addFilterResponse (getSelectedFilter());
}

void EndFilter::collectFilters (vdn::ResponsePlotData& plotter)
{
    for (auto& filter : filters)
        plotter.entries.push_back (filter.get());
}
