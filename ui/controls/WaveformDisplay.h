#pragma once

#include <ui/infra/CachedImageComponent.h>
#include <ui/infra/DelayedCallbackQueue.h>
#include <ui/infra/OpenGLLineDrawer.h>
#include <ui/infra/SharedInstanceManagers.h>

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

// A scrolling waveform display: recent audio drawn as an oscilloscope-like trace.
//
// A producer (typically the audio thread) pushes samples into a track's incoming FIFO. The shared
// 45 Hz recorder moves them, on the message thread, into each track's ring, which always holds
// the newest ring-length samples. Each waveform of a display follows one track: it reduces the
// samples that reach the ring to one (minimum, maximum) pair per display point. The shared
// background thread turns the points into paths, and the display hands the newest paths to its
// OpenGL line drawer.

namespace vdn::WaveformDisplay
{
/** Told by a track about what reached its ring. */
class TrackListener
{
public:
    virtual ~TrackListener() = default;

    /** Message thread: count more samples reached the ring, which is now written up to (not
        including) ringWritePosition. */
    virtual void samplesAdded (int count, int ringWritePosition) = 0;

    /** Message thread: the track's audio runs at sampleRate; sweeps start sweepOffset samples
        after a mark or a trigger. */
    virtual void prepare (double sampleRate, int sweepOffset) = 0;
};

/** One capture channel: an incoming FIFO filled by one producer thread and a ring filled from it
    by the recorder on the message thread. */
class Track
{
public:
    Track (int ringLengthSamples, int fifoLengthSamples);

    //==============================================================================
    // Producer side (one thread at a time).

    /** Appends samples to the incoming FIFO; what does not fit is dropped. */
    void pushSamples (const float* samples, int numSamples);

    /** Marks the sample that the next pushSamples call delivers at offset sampleOffset (a beat,
        say): tempo-synchronised sweeps start there. */
    void requestMark (int sampleOffset = 0);

    /** Likewise for a trigger: triggered sweeps start there, and a track that stops at its
        trigger starts capturing again. */
    void requestTrigger (int sampleOffset = 0);

    //==============================================================================
    // Message thread.

    /** Tells every listener the sample rate and the sweep offset, and keeps them for listeners
        that join later. */
    void prepare (double sampleRate, int sweepOffset);

    /** In stop-at-trigger mode the ring stops filling once it holds one whole ring after the
        trigger, until the next trigger. */
    void setStopAtTrigger (bool shouldStop);

    void addListener (TrackListener* listener);
    void removeListener (TrackListener* listener);

    /** The recorder's step: moves up to n samples from the FIFO into the ring. */
    void process (int n);

    /** The recorder's freeze step: drops whatever waits in the FIFO. */
    void discardWaiting();

    int getNumWaiting() const { return fifo.getNumReady(); }
    int getNumListeners() const;

    //==============================================================================
    // Any thread.

    int getRingLength() const noexcept { return ring.getNumSamples(); }
    int getWritePosition() const noexcept { return writePosition.load(); }
    /** A ring sample. Readers stay behind the write position. */
    float getSample (int ringIndex) const noexcept { return ring.getSample (0, ringIndex); }

    bool hasMark() const noexcept { return markedPosition.load() >= 0; }
    int getMarkedPosition() const noexcept { return markedPosition.load(); }
    bool isTriggered() const noexcept { return triggered.load(); }
    int getTriggerPosition() const noexcept { return triggerPosition.load(); }
    bool isStopped() const noexcept { return stopped.load(); }
    double getSampleRate() const noexcept { return sampleRate.load(); }
    int getSweepOffset() const noexcept { return sweepOffset.load(); }

    /** Raised when the recorder freezes; lowered when it moves samples again. */
    std::atomic<bool> resetRequested { false };

private:
    /** The FIFO position (counted over the track's life) of a requested mark or trigger. */
    struct Request
    {
        std::atomic<bool> pending { false };
        std::atomic<juce::int64> fifoPosition { 0 };
    };

    void request (Request& r, int sampleOffset);
    /** Where a request's FIFO position lands in the ring when the block starting at the current
        FIFO read position is written at ring position ringStart. */
    int ringPositionOf (const Request& r, int ringStart, int numSamples) const;
    void writeBlock (const float* samples, int numSamples);

    juce::AudioBuffer<float> ring;
    int ringWrite = 0;
    juce::AudioBuffer<float> fifoBuffer;
    juce::AbstractFifo fifo;
    std::atomic<juce::int64> fifoPushed { 0 };
    juce::int64 fifoTaken = 0;
    std::atomic<int> writePosition { 0 };
    int samplesSinceNotified = 0;

    mutable juce::SpinLock listenerLock;
    std::vector<TrackListener*> listeners;

    Request markRequest, triggerRequest;
    std::atomic<int> markedPosition { -1 };
    std::atomic<int> triggerPosition { -1 };
    std::atomic<bool> triggered { false };
    std::atomic<bool> stopAtTrigger { false };
    std::atomic<bool> stopped { false };
    /** Samples written since the trigger, while stopping at it. */
    int writtenSinceTrigger = 0;

    std::atomic<double> sampleRate { 0.0 };
    std::atomic<int> sweepOffset { 0 };

    JUCE_DECLARE_NON_COPYABLE (Track)
};

/** Moves the samples of its tracks from their FIFOs into their rings, 45 times a second on the
    message thread, the same number for every track (the fewest any of them has waiting), so that
    the tracks stay in step. While frozen it moves nothing and the traces stand still. */
class Recorder : public GlobalTimedActionInstance<Recorder, 45>
{
public:
    Recorder() = default;
    ~Recorder() override = default;

    /** A new track, owned by the recorder. */
    Track& addTrack (int ringLengthSamples, int fifoLengthSamples);

    int getNumTracks() const { return tracks.size(); }
    Track& getTrack (int index) { return *tracks[index]; }

    /** Message thread: freezes or releases the traces from the next tick on. */
    void setFrozen (bool shouldFreeze) { requestedFrozen = shouldFreeze; }
    bool isFrozen() const noexcept { return frozen; }

    void timedAction() override;

private:
    juce::OwnedArray<Track> tracks;
    bool frozen = false;
    bool requestedFrozen = false;

    JUCE_DECLARE_NON_COPYABLE (Recorder)
};

/** A component drawing one trace per waveform, each following one track. It builds the traces on
    the shared background thread and draws them through an OpenGL line drawer: without an OpenGL
    context it shows nothing. The tracks must outlive the display. */
class Display : public CachedImageComponent<juce::Component>,
                public GlobalThreadedActionInstance<Display, false>
{
public:
    /** How a waveform lays its points over the width. */
    enum Mode
    {
        freeRunning = 0,     ///< the newest window scrolls in from the right
        tempoSynchronised,   ///< sweeps of a number of beats, restarting at the track's mark
        triggered            ///< one sweep from the track's trigger, then it holds
    };

    /** One point: the lowest and the highest sample it covers. */
    struct MinMax
    {
        float minimum = 0.0f;
        float maximum = 0.0f;
    };

    /** Fills a path from the points: x is the point's place (0 to numPoints - 1, starting with
        the point at startIndex and wrapping), y runs from 0 (sample value 1) to 1 (value -1). */
    using PathBuilder = std::function<void (juce::Path&, const std::vector<MinMax>& points, int numPoints, int startIndex)>;

    /** The trace of one track. Settings may be changed from the message thread at any time. */
    class Waveform : public TrackListener,
                     public GlobalTimedActionInstance<Waveform, 8>
    {
    public:
        Waveform (Display& owner, Track& trackToFollow);
        ~Waveform() override;

        void samplesAdded (int count, int ringWritePosition) override;
        void prepare (double sampleRate, int sweepOffset) override;

        /** Message thread, 8 times a second: takes up a requested mode and recomputes the window
            length. */
        void timedAction() override;

        void setMode (int newMode);
        void setTempo (double beatsPerMinute, float numberOfBeats);
        void setZoom (float horizontalZoom);
        void setResetValueToOne (bool shouldResetToOne) { resetToOne = shouldResetToOne; }
        void setVerticalLayout (bool shouldUseLayout, float scale, float position, bool showGuideLine);
        /** For triggered sweeps: a negative offset moves the trace right by that fraction of the width. */
        void setTriggerOffset (float offset) { triggerOffset = offset; }

        /** The window in samples for the mode, sample rate and tempo set: one second, or the
            whole samples of one beat times the number of beats; 0 without a sample rate or
            tempo. */
        static float computeWindowLength (int mode, double sampleRate, double beatsPerMinute, float beats);

        /** The samples the points cover: the window length for tempo-synchronised sweeps,
            otherwise the window length times the zoom, limited to the ring but at least three
            samples per point. */
        float windowInUse (int numPoints) const;

        /** The points in use: the display's count, limited to the point buffer. */
        int getNumPointsInUse() const;

        /** Background thread: reduces count more ring samples to points. */
        void consume (int count);

        /** Background thread: the trace as a path (see PathBuilder) over numPointsDrawn points.
            Empty when there is nothing to draw. */
        juce::Path buildPath (int& numPointsDrawn);

        /** A copy of the points, for inspection. */
        std::vector<MinMax> copyPoints() const;
        int getWriteIndex() const;

        Display& display;
        Track& track;
        PathBuilder pathBuilder;
        juce::Colour colour { juce::Colours::lightgrey };

        std::atomic<int> pendingSamples { 0 };
        std::atomic<int> ringWritePosition { 0 };
        std::atomic<bool> resetToOne { false };
        std::atomic<bool> verticalLayout { false };
        std::atomic<bool> guideLine { false };
        std::atomic<float> verticalScale { 1.0f };
        std::atomic<float> verticalPosition { 0.5f };
        std::atomic<float> zoom { 1.0f };
        std::atomic<float> triggerOffset { 0.0f };
        std::atomic<int> sweepOffset { 0 };
        std::atomic<double> tempo { 120.0 };
        std::atomic<float> beats { 4.0f };
        std::atomic<double> sampleRate { 0.0 };
        std::atomic<float> windowLength { 0.0f };
        std::atomic<float> numDisplayPoints { 0.0f };
        std::atomic<int> mode { freeRunning };
        std::atomic<int> requestedMode { freeRunning };

    private:
        /** getNumPointsInUse with the point lock held. */
        int pointsInUse() const;
        void resetPoints();
        void restartSweep (float sample, float samplesPerPoint);
        void addSample (float sample, int numPoints, float samplesPerPoint, int modeInForce);

        /** Guards the points and the reduction state: held by the background thread while it
            consumes or builds, and by the message thread while it resizes. */
        mutable juce::CriticalSection pointLock;
        std::vector<MinMax> points;
        MinMax accumulator;
        int writeIndex = -1;
        int remaining = 0;
        int readPosition = 0;
        int lastMode = -1;
        float lastZoom = 0.0f, lastWindow = -1.0f;
        int lastPoints = -1;

        JUCE_DECLARE_NON_COPYABLE (Waveform)
    };

    Display();
    ~Display() override;

    /** Message thread: a new trace following the track. */
    Waveform& addWaveform (Track& track);
    int getNumWaveforms() const;
    Waveform& getWaveform (int index);

    /** Background thread, from the shared manager: one render pass when one was asked for. */
    void runThreadedAction();

    /** One render pass: every waveform consumes what reached its ring, then the paths are built
        and queued for the next paint. */
    void renderPaths();

    void onResized() override;
    void paintContent (juce::Graphics& g, juce::Rectangle<int> area) override;
    void onOpenGLContextCreated() override;

    /** What one render pass leaves for the painter: one trace per waveform. */
    struct Trace
    {
        juce::Path path;
        juce::uint32 colour = 0xffffffff;
        int numPoints = 0;
        bool vertical = false, guide = false;
        float verticalScale = 1.0f, verticalPosition = 0.5f;
        /** Points to move the trace right by. */
        float shift = 0.0f;
    };

    using TraceSet = std::vector<Trace>;

    /** The painter's transform for a trace drawn w x h (logical pixels). */
    static juce::AffineTransform traceTransform (const Trace& trace, float w, float h);

    /** Guide-line colour: white at half opacity. */
    static constexpr juce::uint32 guideColour = 0x80ffffff;
    static constexpr int pathQueueSize = 4;

    std::atomic<bool> renderRequested { false };
    std::atomic<int> numSetsQueued { 0 };
    OpenGLLineDrawer lineDrawer;
    DelayedCallbackQueue delayedQueue;

private:
    juce::CriticalSection waveformLock;
    juce::OwnedArray<Waveform> waveforms;

    juce::AbstractFifo pathFifo { pathQueueSize };
    std::array<TraceSet, (size_t) pathQueueSize> pathSets;
    TraceSet currentSet;

    JUCE_DECLARE_NON_COPYABLE (Display)
};
} // namespace vdn::WaveformDisplay
