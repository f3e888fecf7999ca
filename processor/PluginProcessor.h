#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <core/Constants.h>
#include <core/ListenerUtilities.h>
#include <core/StateTreeLock.h>

#include <dsp/DelayBuffer.h>
#include <dsp/EndFilter.h>
#include <dsp/FilterBlock.h>
#include <dsp/LevelTaps.h>
#include <dsp/Limiter.h>
#include <dsp/MidSideEncoder.h>
#include <dsp/SpectrumAnalyzer.h>
#include <core/PluginWithDebugger.h>

#include <atomic>
#include <cstdint>
#include <functional>

/** The plug-in: one object per instance in the host. */
class TessaAudioProcessor : public juce::AudioProcessor,
                            public juce::AudioProcessorValueTreeState::Listener,
                            public vdn::ValueTreeListener,
                            public vdn::PluginWithDebugger
{
public:
    TessaAudioProcessor();
    ~TessaAudioProcessor() override;

    /** Tag of the saved state's root element; also registered under "SaveDataAppTag" as the one
        state tag this plug-in accepts. */
    static const juce::String stateTag;
    /** The version written into every saved state. */
    static const juce::String saveDataVersion;

    /** The 54 host parameters in nine groups (six bands, high-pass, low-pass, I/O gain). */
    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
    /** The "iogain" group holding the two gain parameters in the given order. */
    static std::unique_ptr<juce::AudioProcessorParameterGroup> createIOGainGroup (
        std::unique_ptr<juce::AudioParameterFloat> inputGainParameter,
        std::unique_ptr<juce::AudioParameterFloat> outputGainParameter);
    /** A new ROOT_TREE holding every non-parameter setting at its default. */
    static juce::ValueTree createStateTree();

    const juce::String getName() const override { return "Tessaline"; }

    /** Sizes and prepares every stage. A rate that is not finite and positive (or is beyond
        any audio rate) keeps the last usable one, or 44.1 kHz before any. */
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    // The one program carries a name: hosts and format checkers treat an unnamed program as
    // broken. Nothing stored depends on it.
    const juce::String getProgramName (int) override { return "Default"; }
    void changeProgramName (int, const juce::String&) override {}

    bool hasEditor() const override { return true; }
    juce::AudioProcessorEditor* createEditor() override;

    /** Replaces destData with the saved-state record: a "TessaState" element holding the
        parameters and the state tree (without its display-only properties), in the framework's
        binary XML form. */
    void getStateInformation (juce::MemoryBlock& destData) override;
    /** Merges a saved-state record (binary XML form or plain XML text) into the live parameters
        and state tree. Data that is not such a record changes nothing. */
    void setStateInformation (const void* data, int sizeInBytes) override;

    /** The XML element held by a saved-state record: the framework's binary XML form, or else
        the bytes read as XML text. Null when neither gives an element. */
    static std::unique_ptr<juce::XmlElement> parseStateXml (const void* data, int sizeInBytes);

    /** Writes the accepted state tags into the common settings under "SaveDataAppTag". */
    void registerSaveDataAppTag();

    /** The two gain parameters: stores the new gain of inputGain or outputGain for the next
        block. Any thread. */
    void parameterChanged (const juce::String& parameterID, float newValue) override;

    /** State-tree changes that the audio thread must see: stored in atomics or raised as
        crossfades. Runs on the thread that changes the tree. */
    void valueTreePropertyChanged (juce::ValueTree& changedTree, const juce::Identifier& property) override;

    /** Marks every filter and analyser as receiving audio or idle. Message thread. */
    void audioActivityChanged (bool active);

    /** Reports, every 250 ms on the message thread, when audio starts or stops arriving. */
    struct AudioActivityWatcher
    {
        AudioActivityWatcher();

        /** The tick: reports a change of "a block was processed since the last tick". */
        void tick();

        /** Set by every processed block. */
        std::atomic<bool> audioActive { false };
        bool lastReported = false;
        vdn::TimerAction timer;
        std::function<void (bool)> onChange;

        JUCE_DECLARE_NON_COPYABLE (AudioActivityWatcher)
    };

    /** Difference listening: the negated, delayed input of the block, added to the output. */
    struct DifferenceListenState
    {
        bool active = false;
        bool blockTarget = false;
        std::atomic<bool> requested { false };
        juce::AudioBuffer<float> buffer;
    };

    /** The mid/side matrices at the input and at the output. */
    struct MidSideStage
    {
        bool encodeIn = false;
        bool encodeOut = false;
        vdn::MidSideEncoder<1> inputEncoder;
        vdn::MidSideEncoder<1> outputEncoder;
    };

    juce::AudioProcessorValueTreeState parameters;
    juce::ValueTree stateTree;
    juce::ApplicationProperties appProperties;

    /** Counted up after every change that can end the signal path's rest (a parameter, a
        state-tree property, a meter reader of a band's detector, audio starting or stopping),
        once the stages have taken the change over. Declared before the stages, whose taps
        point at it. */
    std::atomic<std::uint32_t> settingsChanges { 0 };

    // The signal path, in the order it is built.
    juce::dsp::ProcessSpec processSpec { 0.0, 0, 0 };
    SpectrumAnalyzerB inputAnalyser { &parameters };
    SpectrumAnalyzerB outputAnalyser { &parameters };
    /** The six bands in processing order, band 1 first. */
    juce::OwnedArray<FilterBlock> bands;
    EndFilter highpassEndFilter { 1, parameters };
    EndFilter lowpassEndFilter { 0, parameters };
    juce::AudioBuffer<float> detectorScratch;
    /** The undelayed input of the block, main channels first, then the side chain. */
    juce::AudioBuffer<float> keyBuffer;
    /** Crossfade scratch lent to the limiter and the bands. */
    juce::AudioBuffer<float> crossfadeBuffer;
    std::atomic<int> keyListenBandIndex { -1 };
    AudioActivityWatcher audioActivity;
    /** The detector input of the band shown in the editor. */
    std::atomic<int> currentBandDetectorInput { 0 };
    std::atomic<bool> sideChainAvailable { false };
    MeteredGain inputGain;
    MeteredGain outputGain;
    vdn::GainTap<float> preLimiterTap { 0.0f };
    /** The output clipper, in the mode the state tree holds from the first block on. */
    vdn::Limiter<0> limiter { crossfadeBuffer, (int) stateTree.getProperty (LIMITER_STATE) };
    DifferenceListenState differenceListen;
    DelayBuffer lookAheadDelay;
    MidSideStage midSide;
    int numSideChainChannels = 0;
    int numBands = 6;

    /** Whether a silent block is skipped once every stage is at rest (the output, meters and
        analysers are the same either way; tests turn it off to compare with full processing).
        Set it before processing starts. */
    bool skipSilence = true;

    /** Blocks skipped on silence since construction. */
    int getNumSilentBlocksSkipped() const noexcept { return numSilentBlocksSkipped; }

private:
    /** Connects the signal path to the parameters and the state tree; the constructor's last step. */
    void wireSignalPath();

    /** One block of at most the prepared size. */
    void processSubBlock (juce::AudioBuffer<float>& buffer, int numSamples);

    /** Whether a silent block would leave every stage after the delay exactly as it is, and
        silent. Audio thread. */
    bool isSignalPathAtRest() const noexcept;

    /** isSignalPathAtRest(), taken over from the previous block when that block was skipped and
        nothing has changed since (a skipped block moves no state that the answer depends on).
        Audio thread. */
    bool isSignalPathStillAtRest() noexcept;

    /** Counts a change for settingsChanges. Any thread. */
    void noteSettingsChange() noexcept { settingsChanges.fetch_add (1, std::memory_order_release); }

    /** Hears every parameter change after the parameter's own listeners (the stages) have. */
    struct ParameterChangeCounter : public juce::AudioProcessorListener
    {
        explicit ParameterChangeCounter (TessaAudioProcessor& p) : owner (p) {}
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override { owner.noteSettingsChange(); }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        TessaAudioProcessor& owner;
    };

    ParameterChangeCounter parameterChangeCounter { *this };
    /** The last block was skipped at rest, with settingsChanges at restVerdictStamp. */
    bool restVerdictHolds = false;
    std::uint32_t restVerdictStamp = 0;

    /** The steps after the delay for a silent block while the signal path is at rest: only the
        state that full processing would move moves, and the meters and the output analyser get
        the silence. */
    void processSilenceAfterDelay (const juce::AudioBuffer<float>& buffer, int mainIn, int numSamples);

    int numSilentBlocksSkipped = 0;

    /** The current band's detector input, read from the state tree. */
    void updateCurrentBandDetectorInput();

    /** True when the state tree with the restored tree copied into it (and the current parameters)
        would save as a record that a restore accepts. Called with the state lock held. */
    bool savesAsRestorableRecord (const juce::ValueTree& restored);

    /** The state tree's lock, registered for its root: held by every write of the tree (the
        editor's go through vdn::setStateProperty), while getStateInformation copies the state and
        while setStateInformation merges a restored one. Hosts call both on threads of their own,
        beside the editor's edits on the message thread. Never taken on the audio thread. */
    vdn::StateTreeLock stateLock { stateTree };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TessaAudioProcessor)
};
