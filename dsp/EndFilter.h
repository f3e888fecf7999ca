#pragma once

#include <core/ListenerUtilities.h>
#include <dsp/MultiStateFilter.h>
#include <dsp/ParameterCrossfadingProcessor.h>
#include <dsp/PlottableFilter.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <memory>

/** Slope settings of an end filter: the number of identical first-order sections in series
    (the "24dB/Oct" setting is three sections, 18 dB per octave). */
namespace EndFilterSlope
{
    constexpr int minimum = 1;
    constexpr int maximum = 3;

    /** A slope code from any source (parameter, restored state) brought into 1..3. */
    inline int clamp (int code) noexcept { return code < minimum ? minimum : (code > maximum ? maximum : code); }
}

/** One of the two end filters after the bands: a high-pass (filter type 1) or a low-pass (filter
    type 0, matched first-order sections), with a cutoff, a slope of one to three first-order
    sections and an on/off switch.

    The three slopes are three filters built once, at construction; a slope change only selects
    another one, switched on the audio thread under a one-block crossfade (the base's "Slope"
    entry), so a slope change never allocates and never takes a lock, whichever thread delivers
    it. Every filter follows the cutoff and the on/off switch, and the filters that are not
    selected take their pending changes each block without processing audio, so a selected filter
    is always designed for the current settings.

    The filter is on while its "ENABLED" property is set and no band is key-listened or soloed.
    Callers run it through the base's process(). */
class EndFilter : public juce::AudioProcessorValueTreeState::Listener,
                  public vdn::ValueTreeListener,
                  public vdn::PlottableFilter,
                  public vdn::ParameterCrossfadingProcessor<EndFilter, 1>
{
public:
    /** filterType: 1 for the high-pass, 0 for the low-pass instance. The cutoff is read from the
        parameter store ("highpass_end_cutoff" or "lowpass_end_cutoff"); the filter starts off,
        not shown, with one section. */
    EndFilter (int filterType, juce::AudioProcessorValueTreeState& parameterStore);
    ~EndFilter() override;

    /** Listens to the instance's cutoff and slope parameters and to its child of "END_FILTERS"
        in rootTree ("END_FILTER_HIGHPASS" or "END_FILTER_LOWPASS"). Call once. */
    void bindTo (juce::ValueTree rootTree);

    /** The parameter IDs of this instance. */
    juce::String getCutoffParameterId() const;
    juce::String getSlopeParameterId() const;

    /** Cutoff (Hz) or slope code (truncated, then clamped to 1..3); other IDs are ignored. */
    void parameterChanged (const juce::String& parameterID, float newValue) override;

    /** "ENABLED" switches the filter (still off while a band is isolated); "NUM_IN_SERIES" sets
        the slope like the slope parameter, clamped to 1..3. */
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;

    /** Whether a band is key-listened / soloed. The filter stands aside while either is active;
        the two are tracked separately so clearing one leaves the other in force. State-tree
        thread. */
    void setKeyListenActive (bool active);
    void setSoloActive (bool active);
    bool isBandIsolationActive() const noexcept { return keyListenActive.load() || soloActive.load(); }

    /** Selects the slope (1..3 sections, clamped); the next block crossfades to it. Any thread;
        allocates nothing. */
    void setSlope (int numSections);

    /** Sizes the crossfade buffers and prepares the three filters. Not concurrent with
        processing. */
    void prepare (const juce::dsp::ProcessSpec& spec);

    /** Audio activity, passed on to the filters (which then refresh their responses themselves
        while idle). Message thread. */
    void setAudioIdle (bool idle);

    /** Runs two end filters over the block, first then second, with the same result as
        first.process (block) followed by second.process (block). On a stereo block with no
        crossfade waiting in either, the sections of both run as one pipelined cascade. Audio
        thread. */
    static void processInSeries (EndFilter& first, EndFilter& second, juce::dsp::AudioBlock<float>& block);

    /** Whether a silent block would leave the filter exactly as it is and silent: nothing
        waiting, every slope's filter settled and the running one not ringing. Audio thread. */
    bool isAtRest() const noexcept;

    /** Whether the filter is (to be) switched on: "ENABLED" and no band isolated. Any thread. */
    bool isEnabledTarget() const noexcept { return enabledTarget.load(); }
    /** The same flag as the interface names it: the end filter is active (and plotted) while
        true. */
    bool isActive() const noexcept { return isEnabledTarget(); }

    /** The slope selected last (pending or applied), and the one the audio thread runs. */
    int getSlope() const noexcept { return pendingSlope.load(); }
    int getAppliedSlope() const noexcept { return currentSlope; }

    /** The filter of the given slope (1..3) and the one of the selected slope. */
    vdn::MultiStateFilter<1>& getFilter (int slope) noexcept { return *filters[(size_t) EndFilterSlope::clamp (slope) - 1]; }
    vdn::MultiStateFilter<1>& getSelectedFilter() noexcept { return getFilter (getSlope()); }

    /** Multiplies the selected filter's magnitude response into the plotter's curve (nothing
        while off). */
    void plotResponse (vdn::ResponsePlotData& plotter) override;

    /** Appends the drawable responses of the three slope filters; only the selected one is
        shown. */
    void collectFilters (vdn::ResponsePlotData& plotter) override;

    /** The active flag: "ENABLED" and no band isolated. */
    bool isSwitchedOn() const noexcept override { return isActive(); }

    /** Key of the crossfade entry that takes over a new slope. */
    inline static const juce::Identifier slopeKey { "Slope" };

    const bool isHighPass;

private:
    friend class vdn::ParameterCrossfadingProcessor<EndFilter, 1>;

    void processPass (juce::dsp::AudioBlock<float>& block);
    void updateEnabled();
    void updateVisibility();

    juce::AudioProcessorValueTreeState& parameters;
    std::array<std::unique_ptr<vdn::MultiStateFilter<1>>, 3> filters;

    int currentSlope = 1;                 // audio thread
    std::atomic<int> pendingSlope { 1 };  // any thread
    std::atomic<bool> enabledTarget { false };
    std::atomic<bool> shown { false };

    // Written on the state-tree thread; read by the interface too.
    std::atomic<bool> keyListenActive { false };
    std::atomic<bool> soloActive { false };
    bool listeningToParameters = false; // state-tree thread only

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EndFilter)
};
