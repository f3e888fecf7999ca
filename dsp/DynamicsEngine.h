#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <atomic>

/** What a band's dynamics section does with the level of its detector signal; stored as an int
    under the band's "DYNAMICS_MODE". Codes other than 1 and 2 act as compression. */
enum class DynamicsMode : int
{
    compression = 0,
    downwardExpansion = 1,
    upwardExpansion = 2
};

/** The compressor/expander core of one channel of one band.

    The band cuts each block into chunks (at most 128 samples) and, for each chunk, runs
    updateParameters, detectLevel, computeGain and smoothGain (or processLinked, which runs all
    four); afterwards getChunkResult() holds the chunk's gain change in dB, which the band adds to
    its equaliser gain.

    Settings are single atomics that any thread may set. The band hands the engine its ratio
    parameter R and the dynamics mode as they are; the engine derives from them, once per chunk on
    the audio thread, whether it expands downwards and which ratio it works with (R for
    compression and downward expansion, 1/R for upward expansion). Deriving the pair on the
    audio thread means that a mode change and a ratio change arriving on two different threads
    can never leave the engine with a mode and a ratio that don't belong together.

    Nothing is allocated and no lock is taken while chunks are processed; prepare sizes every
    buffer. */
class DynamicsEngine
{
public:
    DynamicsEngine (float attackMs, float holdMs, float releaseMs, float ratio, float thresholdDb,
                    float rmsWindowMs);

    //==============================================================================
    // Setters: one atomic store each, callable from any thread.

    void setThreshold (float dB)                 { threshold.store (dB); }

    /** The band's ratio parameter (1 to 12.1; 12 or more stands for an infinite ratio in
        compression and downward expansion). */
    void setRatio (float newRatio)               { ratio.store (newRatio); }

    /** A DynamicsMode code; the next chunk takes it over together with the ratio. */
    void setDynamicsMode (int modeCode)          { mode.store (modeCode); }

    /** The upward expander's maximum gain, in dB: it limits the range above the threshold over
        which the expander works, so the boost reaches the slope times this value. A value above
        24 counts as 24, one below 0 (or not a number) as 0; whatever the settings, the boost
        stays within 72 dB. */
    void setExpanderMaxGain (float dB)           { expanderMaxGain.store (dB); }

    void setAttack (float ms)                    { attackPending.store (ms); }
    void setHold (float ms)                      { holdPending.store (ms); }
    void setRelease (float ms)                   { releasePending.store (ms); }

    /** Sets the sliding RMS window; 0 (or a window of one sample) keeps peak detection. The
        window is converted to samples at the current sample rate and never exceeds the RMS
        history, which holds one second of samples. */
    void setRmsWindow (float ms);

    //==============================================================================
    /** Sizes the buffers for the spec's largest block and restarts the smoother at 0 dB and the
        RMS detector from silence. Never called while a chunk is being processed. */
    void prepare (const juce::dsp::ProcessSpec& spec);

    /** First step of a chunk: takes over the time settings, the mode and the ratio. */
    void updateParameters();

    /** Second step: the detector level of the chunk in dB (the louder of the first two
        channels, sample by sample; peak or sliding RMS). */
    void detectLevel (const juce::dsp::AudioBlock<float>& detector);

    /** The second step in two halves, for a caller that finishes the levels of several
        engines together: takePeakLevels takes the chunk's sample levels (the louder of the
        first two channels), then finishLevels turns them into detector levels in dB (sliding
        RMS where a window is set) for every engine given. detectLevel runs both. */
    void takePeakLevels (const juce::dsp::AudioBlock<float>& detector) noexcept;
    static void finishLevels (DynamicsEngine* const* engines, int count) noexcept;

    /** Third step: the static curve, giving the wanted gain change per sample. */
    void computeGain (int numSamples);

    /** Fourth step: attack/hold/release smoothing; sets the chunk result to the chunk's most
        extreme smoothed gain change. */
    void smoothGain (int numSamples);

    /** Third and fourth step in one pass, with the same result as computeGain followed by
        smoothGain (levels then still hold the detector levels). */
    void computeAndSmoothGain (int numSamples);

    /** computeAndSmoothGain for several engines whose first two steps have run on chunks of the
        same length, their per-sample recursions interleaved. */
    static void computeAndSmoothGains (DynamicsEngine* const* engines, int count, int numSamples) noexcept;

    /** Runs the four steps over the whole block and returns the chunk result in dB. */
    float processLinked (const juce::dsp::AudioBlock<float>& detector);

    /** The gain change of the last chunk, dB. */
    double getChunkResult() const noexcept       { return chunkResult; }

    /** The smoothed gain change after the last sample processed, dB. */
    double getGainState() const noexcept         { return gainState; }

    float getSampleRate() const noexcept         { return sampleRate.load(); }

    //==============================================================================
    /** Sliding RMS over a window of W samples held in a ring of squared samples. */
    struct SlidingRms
    {
        SlidingRms();

        int writeIndex = 0;
        int currentWindow = 4410;
        std::atomic<int> pendingWindow { 4410 };
        juce::AudioBuffer<float> ring;
        float runningSum = 0.0f;
        float largestSquare = 0.0f;     ///< the largest square added since the sum was last taken afresh

        /** Empties the ring and the sum. */
        void clear() noexcept;

        /** Takes the sum afresh from the window's squares where rounding may have left it far
            from their true sum; once per chunk, after the chunk's squares are in. */
        void keepSumReliable() noexcept;
    };

private:
    /** The static curve of the current chunk: threshold, slope and the range the distance from
        the threshold is clipped to. */
    struct StaticCurve
    {
        float threshold = 0.0f;
        float slope = 0.0f;
        float low = 0.0f;
        float high = 0.0f;
        float ceiling = 0.0f;   ///< the largest gain change the curve gives
    };

    int levelCapacity() const noexcept           { return levels.getNumSamples(); }
    static double timeToCoefficient (float ms, float rate);
    StaticCurve chunkCurve() const noexcept;
    static float overThresholdReleaseFor (double rate) noexcept;
    static float snappedToZero (float value) noexcept;

    /** The attack/hold/release smoother's state, taken into locals for a chunk. */
    struct Smoother
    {
        double gainState, coefficientInUse, attackCoefficient, releaseCoefficient;
        double result = 0.0;
        int holdCounter, holdSamples;
        bool attacking, wasAttacking, upward, attackWhenRising;

        /** One sample: moves the gain state towards the target g (dB) and keeps the chunk's
            most extreme state in result. */
        void step (double g) noexcept;
    };

    Smoother takeSmoother() const noexcept;
    void returnSmoother (const Smoother& smoother) noexcept;

    template <int K>
    static void computeAndSmoothTogether (DynamicsEngine* const* engines, int numSamples) noexcept;

    template <int K>
    static void slideRmsTogether (DynamicsEngine* const* engines) noexcept;

    /** The same for one to eight engines, each in a lane of the processor's registers (only
        where the processor has 256-bit registers). */
    static void computeAndSmoothInLanes (DynamicsEngine* const* engines, int count, int numSamples) noexcept;

    static constexpr float overThresholdReleaseMs = 20.0f;

    // Settings
    std::atomic<float> sampleRate { 44100.0f };
    std::atomic<float> threshold;
    std::atomic<float> ratio;
    std::atomic<int> mode { (int) DynamicsMode::compression };
    std::atomic<float> expanderMaxGain { 6.0f };
    std::atomic<float> attackPending, holdPending, releasePending;
    std::atomic<float> rmsWindowMs;

    // Taken over by updateParameters, used by the rest of the chunk
    float attackCurrent, holdCurrent, releaseCurrent;
    float attackApplied = -1.0f, holdApplied = -1.0f, releaseApplied = -1.0f;
    double attackCoefficient = 1.0, releaseCoefficient = 1.0;
    int holdSamples = 0;
    double coefficientInUse = 1.0;
    float chunkRatio = 1.0f;            // R, or 1/R in upward expansion
    bool chunkDownward = false;

    // Running state
    double gainState = 0.0;
    double chunkResult = 0.0;
    int holdCounter = 0;
    bool attacking = false, wasAttacking = false;
    juce::AudioBuffer<float> levels;
    int peakLevelSamples = 0;           // samples takePeakLevels left in levels
    float overThresholdState = 0.0f;     // peak follower of the distance above the threshold
    float overThresholdRelease = overThresholdReleaseFor (44100.0);
    SlidingRms rms;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DynamicsEngine)
};
