#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include <core/ListenerUtilities.h>
#include <dsp/LevelTaps.h>
#include <dsp/MultiStateFilter.h>
#include <dsp/ParameterCrossfadingProcessor.h>
#include <dsp/PlottableFilter.h>
#include <dsp/StereoCompressor.h>

#include <array>
#include <atomic>
#include <memory>
#include <vector>


/** What a band does with a block; the value of FilterBlock's output mode. */
namespace BandOutputMode
{
    enum : int
    {
        normal = 0,     // detector, meter, dynamics and equaliser filters
        keyListen = 1,  // the block is replaced by the detector signal
        solo = 2,       // as normal, with the solo filter narrowing the output first
        bypassed = 3    // another band is key-listened or soloed: the block passes unchanged
    };
}

/** Where a band's detector takes its signal from; the value of "DETECTOR_INPUT_CHOICE". */
namespace DetectorInput
{
    enum : int
    {
        band = 0,       // the main input through the band's own band filter
        input = 1,      // the main input through the detector high-pass and low-pass
        sideChain = 2   // the side chain (or the main input without one) through the same pair
    };
}

/** One band of the equaliser: a bell or shelf filter per channel whose gain follows the band's
    gain parameter plus, while its dynamics are on, the gain change of a compressor/expander that
    listens to a detector signal (the band's own region, the whole input or the side chain).

    The band follows its eight host parameters and its state-tree properties through single
    atomic stores and the atomic setters of its filters and engines; no control path takes a lock
    or waits for the audio thread. Structural switches (output mode, mute, dynamics on/off) are
    crossfaded over one block by the crossfading base, whose process() is the band's audio entry
    point: process (mainBlock, keyBlock). */
class FilterBlock : public vdn::ParameterCrossfadingProcessor<FilterBlock, 0>,
                    public juce::AudioProcessorValueTreeState::Listener,
                    public vdn::PlottableFilter
{
public:
    using Filter = vdn::MultiStateFilter<0>;
    using IIRSectionFilter = vdn::IIRSectionFilter;

    /** Builds band bandNumber (1 to 6). bandTree must be the band's child of "BANDS" in the
        processor's state tree: the band reaches the shared subtrees (key listen, solo, expander
        range) through it. detectorScratch and crossfadeScratch are the processor's, shared by all
        bands, and must outlive the band. The parameter group is not used. */
    FilterBlock (juce::AudioProcessor& processor,
                 juce::AudioBuffer<float>& detectorScratch,
                 juce::AudioProcessorValueTreeState& parameters,
                 const juce::AudioProcessorParameterGroup* parameterGroup,
                 juce::ValueTree bandTree,
                 int bandNumber,
                 juce::AudioBuffer<float>& crossfadeScratch);

    ~FilterBlock() override;

    //==============================================================================
    // Control side (any thread for parameters, the tree's thread for the state callbacks)

    void parameterChanged (const juce::String& parameterID, float newValue) override;

    /** Whether the processor should run the band at all ("FILTER_ON"). */
    bool isFilterOn() const noexcept                 { return filterOn.load(); }

    /** Links or unlinks the two channels' dynamics. */
    void setStereoLinked (bool shouldBeLinked);

    /** Marks whether the processor currently receives audio; while it does not, gain changes are
        applied to the equaliser filters at once so that the response plots follow them. */
    void setAudioIdle (bool idle);

    void setOutputMode (int newMode);
    void updatePlotVisibility();

    //==============================================================================
    // Plot side (editor threads)

    void plotResponse (vdn::ResponsePlotData& plotter) override;
    void collectFilters (vdn::ResponsePlotData& plotter) override;
    /** The band's mirror of "FILTER_ON". */
    bool isSwitchedOn() const noexcept override { return isFilterOn(); }

    //==============================================================================
    // Audio side

    /** Prepares the engines and filters for the host's spec; the channel count is the larger
        of the main input's and the side-chain input's. Settings are kept. */
    void prepare (const juce::dsp::ProcessSpec& spec);

    /** Whether a block of silence (main and key input) would leave the band exactly as it is
        and silent: nothing waiting to be applied, dynamics off, and no filter that the band
        runs ringing or about to be redesigned. Audio thread. */
    bool isAtRest() const noexcept;

    /** Stands for process() on a silent block while the band is at rest: only its meter hears
        the (silent) detector. Audio thread. */
    void processSilence() noexcept;

    /** Runs the bands in order over the main block, skipping those switched off ("FILTER_ON"),
        with the same result as calling process (mainBlock, keyBlock) on each band that is on.
        Consecutive bands in normal mode with nothing to crossfade share their equaliser work:
        each works out its chunk gains from its detector first, then per chunk the sections of
        all their equaliser filters run as one pipelined cascade. Audio thread. */
    static void processInSeries (FilterBlock* const* bands, int numBands,
                                 juce::dsp::AudioBlock<float>& mainBlock, juce::dsp::AudioBlock<float> keyBlock);

    /** Takes each band's look at the coming block (its output mode, whether its meter is read,
        whether a crossfade waits) and returns whether any of them may read the key block in it.
        The next processInSeries goes by these looks, so that a band whose detector gains a
        listener after this call reads the key block only from the following block on: a
        caller may leave the key block unfilled when this returns false. Without this call,
        processInSeries takes the looks itself. Audio thread. */
    static bool beginBlockInSeries (FilterBlock* const* bands, int numBands) noexcept;

    /** Length of the pieces within which the equaliser gain stays constant. */
    static constexpr int chunkLength = 128;
    /** The lowest linear gain a band gives its equaliser filters (-70 dB). */
    static const float gainFloor;
    /** A total gain at or below this counts as silence before the floor is applied. */
    static constexpr float gainCutoffDb = -100.0f;

private:
    //==============================================================================
    // What the audio thread reads at every block, declared first so that it lies together.
    int appliedOutputMode = BandOutputMode::normal;
    std::atomic<int> outputMode { BandOutputMode::normal };
    std::atomic<bool> filterOn { true };
    bool dynamicsOn = false;
    bool muted = false;
    bool detectorResting = false;            // the detector filters skipped a block
    bool detectorRanSideBySide = false;

    // The band's look at the block, taken once before it and gone by in all of its passes.
    bool blockLookTaken = false;            // by beginBlock, for the block processInSeries runs next
    bool blockChangePending = false;        // a crossfade waited when the look was taken
    bool blockMeterRead = false;
    int blockMode = BandOutputMode::normal;

    std::atomic<float> gainDb, frequency, q, thresholdDb, ratio;
    juce::OwnedArray<Filter> eqFilters;
    // Per chunk of a block: channel 0 and 1 linear gains. Blocks of up to four chunks keep
    // them in the band itself, beside what a block reads; larger prepared blocks in spareChunkGains.
    float* chunkGains = nullptr;
    size_t numChunkGains = 0;
    std::array<float, 8> localChunkGains {};

public:
    //==============================================================================
    // Read by the editor and by tests

    int getBandNumber() const noexcept               { return bandNumber; }
    int getOutputMode() const noexcept               { return outputMode.load(); }
    int getFilterTypeCode() const noexcept           { return filterTypeCode.load(); }
    int getDetectorInput() const noexcept            { return detectorInput.load(); }
    int getDynamicsMode() const noexcept             { return dynamicsMode.load(); }

    /** The detector's peak, for the editor's band meter. */
    vdn::GainTap<float> detectorTap { 0.0f };

    /** The band's filters, exposed read-only for the editor's plots and for tests. */
    const Filter& getEqFilter (int channel) const    { return *eqFilters.getUnchecked (channel); }
    const Filter& getDetectorBandFilter() const      { return listenFilters->detectorBandFilter; }
    const Filter& getSoloFilter() const              { return listenFilters->soloFilter; }
    const Filter& getDetectorHighPass() const        { return detectorHighPass; }
    const Filter& getDetectorLowPass() const         { return detectorLowPass; }
    vdn::StereoCompressor<0>& getCompressor() const  { return *compressor; }

private:
    friend class vdn::ParameterCrossfadingProcessor<FilterBlock, 0>;

    /** The band's own processing of one pass, run by the crossfading base's process (once, or
        twice in a crossfaded block). Processes mainBlock (at most two channels) in place;
        keyBlock holds the undelayed input, main channels first, then the side-chain channels. */
    void processPass (juce::dsp::AudioBlock<float>& mainBlock, juce::dsp::AudioBlock<float> keyBlock);

    void processChunk (juce::dsp::AudioBlock<float> mainChunk, juce::dsp::AudioBlock<float> detectorChunk);

    /** Whether anything listens to the detector in this mode: the dynamics, the key-listened
        output or a reader of the meter (meterRead). Without a listener the detector rests. */
    bool needsDetector (int mode, bool meterRead) const noexcept;

    /** Takes the band's look at the coming block (see beginBlockInSeries); returns whether the
        band may read the key block in it. */
    bool beginBlock() noexcept;

    /** The output mode and meter-reader flag a pass goes by: those taken for the block, or the
        current ones when the band is run on its own. */
    void takeBlockLook() noexcept;

    /** Stops the detector (its filters cleared) until something listens to it again. */
    void restDetector() noexcept;

    /** The channels of the key block the detector listens to. */
    juce::dsp::AudioBlock<float> detectorSource (juce::dsp::AudioBlock<float> keyBlock) const;

    /** Copies the detector source out of the key block into destination; returns the detector
        block (the source's channels, numSamples samples). */
    juce::dsp::AudioBlock<float> copyDetectorSource (juce::AudioBuffer<float>& destination,
                                                     juce::dsp::AudioBlock<float> keyBlock, size_t numSamples);

    /** The detector filters for the detector input, in order; returns how many (1 or 2). */
    int detectorFilters (Filter** filters) noexcept;

    /** Copies the detector source into the detector scratch, filters it and meters it; returns
        the detector block. */
    juce::dsp::AudioBlock<float> runDetector (juce::dsp::AudioBlock<float> keyBlock, size_t numSamples);

    /** The stereo detectors of a run of bands, each in its band's own buffer, with the k-th
        sections of all of them running at once; metering and dynamics follow per band. */
    static void runDetectorsSideBySide (FilterBlock* const* run, int count,
                                        juce::dsp::AudioBlock<float> keyBlock, size_t numSamples);

    bool canJoinRun (const juce::dsp::AudioBlock<float>& mainBlock) const noexcept;
    static void processRun (FilterBlock* const* run, int count,
                            juce::dsp::AudioBlock<float>& mainBlock, juce::dsp::AudioBlock<float> keyBlock);
    /** The band's detector for this block in a run: the one that ran side by side (metered
        here), its own run of it, or none while it rests. */
    juce::dsp::AudioBlock<float> finishDetector (juce::dsp::AudioBlock<float> keyBlock, size_t numSamples);

    /** Every chunk's equaliser gains of a run's bands, with the dynamics engines of all of them
        working on a chunk together. */
    static void computeChunkGains (FilterBlock* const* run, int count,
                                   const juce::dsp::AudioBlock<float>* detectors, size_t numSamples);
    void applyChunkGains (size_t chunk) noexcept;

    static constexpr int maxBandsInSeries = 8;

    void attachStateCallbacks();
    void setFilterType (int typeProperty);
    void setEqFilterTypes (bool muted);
    void setOutputModeFromIndex (int index, int modeForThisBand);
    void updateSoloFrequency (float bandFrequency);

    template <typename Function>
    void forEachEngine (Function&& function);

    /** The linear gain a chunk hands the equaliser filters for a total gain in dB. */
    static float equaliserGainFor (float totalDecibels) noexcept;

    /** The solo filter's frequency for a band frequency and filter type, kept below Nyquist. */
    float soloFrequencyFor (float bandFrequency, int typeCode) const noexcept;

    struct ListenFilters
    {
        explicit ListenFilters (juce::AudioBuffer<float>& scratch);

        Filter detectorBandFilter;
        Filter soloFilter;
    };

    juce::AudioProcessor& processor;
    juce::AudioBuffer<float>& detectorScratch;
    juce::AudioProcessorValueTreeState& parameters;
    juce::ValueTree bandTree;
    juce::OwnedArray<vdn::ValueTreeCallbackUtility::ValueTreeCallbackBase> stateCallbacks;

    std::unique_ptr<vdn::StereoCompressor<0>> compressor;
    std::atomic<int> filterTypeCode;
    std::unique_ptr<ListenFilters> listenFilters;
    Filter detectorHighPass;
    Filter detectorLowPass;

    std::atomic<bool> audioIdle { true };
    std::atomic<bool> dynamicsOnPending { false };
    std::atomic<int> detectorInput { DetectorInput::band };
    std::atomic<int> dynamicsMode { 0 };
    std::atomic<float> attackMs, releaseMs, holdMs;
    std::atomic<bool> mutedPending { false };
    const juce::Identifier muteKey { "muteIdt" };
    std::atomic<int> lastKeyListenIndex { -99 };
    std::atomic<int> lastSoloIndex { -99 };
    const juce::Identifier outputModeKey { "outputModeIdt" };
    const int bandNumber;
    std::atomic<double> sampleRate { 44100.0 };
    juce::AudioBuffer<float> ownDetector;    // this band's detector while a run's detectors run side by side
    juce::dsp::AudioBlock<float> sideBySideDetector;
    std::vector<float> spareChunkGains;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FilterBlock)
};
