#pragma once

#include <dsp/LockFreeFifo.h>
#include <dsp/SpectrumTransform.h>

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>
#include <juce_graphics/juce_graphics.h>

#include <atomic>
#include <vector>

/** Spectrum analysis on a thread of its own ("FFT Thread").

    The audio thread only copies the mono sum of its channels into a sample ring. While audio
    flows the thread looks into the ring on its own: once per hop while paths are drawn, and only
    once a second (or once half the ring is filled) while nobody draws: the analysis goes on, in
    batches, with far fewer wake-ups. After a while without audio it sleeps until the audio
    thread wakes it, so the audio thread makes no system call per block. The thread cuts the
    ring into 2048-sample Hann-windowed frames overlapping by half,
    averages the magnitudes of the six most recent frames and, while drawing is enabled, turns
    each new average into a filled spectrum outline (a juce::Path in the drawing area's own
    coordinates) that it queues for the drawing thread. The drawing thread hands over the size
    of its area and picks up the newest outline.

    Locks, always taken in this order when nested:
    - ringLock: the ring's storage and the sample FIFO's size. The thread holds it while it takes
      a frame out of the ring and averages it; prepare holds it while it resizes the ring, and
      clearAverage while it zeroes the average, so neither can meet a frame half-way. The audio
      thread never takes it.
    - spectrumLock: the average and the per-bin display positions, and the sample rate the bins
      are placed with.
    - areaLock: the target area only. */
struct FFTProcessing : public juce::Thread
{
    static constexpr int fftOrder = 11;
    static constexpr int fftSize = 1 << fftOrder;     // 2048
    static constexpr int numBins = fftSize / 2;       // 1024 bins drawn
    static constexpr int hopSize = fftSize / 2;       // 50 % overlap
    static constexpr int numAveragedFrames = 6;
    static constexpr int pathQueueCapacity = 300;
    static constexpr float lowestFrequency = 20.0f;   // left edge of the drawing area
    static constexpr float octavesAcrossWidth = 10.0f;
    static constexpr float hiddenY = 9999.0f;         // below any drawing area
    static constexpr int pathWaitMilliseconds = 100;
    /** Looks into the ring without finding a frame before the thread sleeps until woken. */
    static constexpr int pollsBeforeSleeping = 8;
    /** Between looks into the ring while no path is drawn: half the ring's length, which
        leaves the other half for a late wake-up. */
    static constexpr int unwatchedPollMilliseconds = 1000;

    /** Smoothed display position of one bin. */
    struct BinDisplayState
    {
        float y = hiddenY;    // pixels from the top of the area (of displayHeight's height)
        float maxFall = 4.0f; // the most y may grow (move down) per built path
    };

    FFTProcessing();
    ~FFTProcessing() override;

    /** Host's prepare call. Sizes the ring to two seconds at the new sample rate (dropping what it
        held), empties it, and starts the thread if it is not running. A sample rate that gives
        no ring at all is ignored. */
    void prepare (const juce::dsp::ProcessSpec& spec);

    /** Zeroes the running sum and the six frames it is made of. */
    void clearAverage();

    /** Audio thread. Adds channels startChannel .. startChannel + numChannels - 1 of the first
        numSamples samples of buffer together into the ring; wakes the thread when it sleeps (is
        not running, or found no audio for a while) and a whole frame waits. A block that does
        not fit whole (or arrives before prepare, or names channels or samples the buffer does
        not have) is dropped and the thread is not woken. Allocates nothing; the only lock is the
        wake-up event's, taken only to wake a sleeping thread.

        samplesAreZero: the caller knows that every sample of those channels is zero. The ring
        then gets zeros without the buffer being read, and slots that already hold zero from
        the last lap are not written again. */
    void pushSamples (const juce::AudioBuffer<float>& buffer, int startChannel, int numChannels, int numSamples,
                      bool samplesAreZero = false);

    /** Audio thread, ahead of a pushSamples of numSamples samples: asks the processor to bring
        the ring slots that it will write (up to a few kilobytes of them) into the cache, so that
        those writes need not wait for memory when they come. The ring spans two seconds of
        audio, so with many instances running in turn its next slots have long left the caches.
        Changes nothing; does nothing before prepare or when the block would not fit. */
    void prefetchNextWrite (int numSamples) const noexcept;

    /** The analysis loop: one frame, then one path attempt, then a wait while starved. */
    void run() override;

    /** Takes the oldest 2048 ready samples as a frame (advancing by half a frame), transforms it
        and folds it into the average. Returns false, doing nothing, when fewer are ready. */
    bool analyseNextFrame();

    /** Transforms a frame of 2048 samples, given in two parts (first size1 samples, then size2
        more; the ring wraps between them): Hann window and real forward transform. Returns bins
        0 .. 1024 as (re, im) pairs, valid until the next frame. FFT thread. */
    const float* transformFrame (const float* part1, int size1, const float* part2, int size2);

    /** Builds and queues a path when a new average exists, drawing is enabled, the queue has room
        and the target area is not empty. Returns whether a path was queued. */
    bool publishPath();

    /** Fills path with the spectrum outline for area (only its size is used). */
    void buildPath (juce::Path& path, float lowestFrequencyToShow, juce::Rectangle<int> area);

    /** Octaves from lowestFrequencyToShow up to the centre frequency of bin; 0 for bin 0. */
    float getOctaveOfBin (float bin, float lowestFrequencyToShow) const;

    /** Message thread: starts or stops the building of paths. Starting wakes the thread, so
        that paths follow at once and not at its next unhurried look into the ring. */
    void setDrawingEnabled (bool shouldDraw);

    /** Drawing thread: hands over the size of the drawing area. */
    void setTargetArea (juce::Rectangle<int> area);

    /** Drawing thread: the newest queued path, or the previous one when none is waiting. */
    juce::Path getLatestPath();

    /** Samples waiting in the ring. */
    int getNumSamplesReady() const;

    /** Asks the thread to exit, wakes it and waits until it has ended. It never kills the thread:
        a pass is short and the thread leaves at its next check. */
    void stopAnalysisThread();

    std::atomic<bool> spectrumReady { false };
    juce::WaitableEvent dataArrived;             // automatic reset
    std::atomic<bool> threadSleeping { true };   // the thread waits for dataArrived (or is not running)
    std::atomic<bool> batching { false };        // the thread waits a while, nobody drawing
    std::atomic<int> pollIntervalMs { 22 };      // one hop at the prepared sample rate
    juce::CriticalSection spectrumLock;
    /** The 2048-point real transform, with the windowed frame as its input. */
    vdn::SpectrumTransform transform { fftOrder };
    juce::Array<float> window;
    /** A frame of digital silence (every sample exactly zero, of either sign) has an all-zero
        spectrum: it is averaged in as zeros without being copied or transformed. The result is
        the same either way; false only to check that it is. Set while the thread is not
        running. */
    bool skipSilentFrames = true;
    juce::AudioBuffer<float> averageBuffer { 1 + numAveragedFrames, numBins }; // 0: sum, 1-6: frames
    std::vector<BinDisplayState> binStates;
    /** The area height binStates were last placed in; 0 before the first path. */
    float displayHeight = 0.0f;
    int averageSlot = 1;
    double sampleRate = 0.0;
    std::atomic<bool> audioIdle { true };
    std::atomic<bool> drawingEnabled { false };
    juce::CriticalSection ringLock;
    juce::AbstractFifo sampleFifo { 48000 };
    juce::AudioBuffer<float> sampleRing;
    juce::CriticalSection areaLock;
    juce::Rectangle<int> targetArea;
    juce::Rectangle<int> lastArea;
    juce::Path latestPath;
    vdn::LockFreeFifo<juce::Path> pathQueue { pathQueueCapacity };

private:
    float updateDisplayY (int bin, float height, float magnitudeSum);
    /** Carries the bins' smoothed positions over into an area of another height. */
    void rescaleDisplayPositions (float newHeight);
    void finishWrite (int numWritten);

    /** How many of the samples most recently written into the ring are zero (at most its
        length). Audio thread, and prepare. */
    int zeroRun = 0;

    /** Silent frames taken one after the other, up to one more than are averaged. FFT thread,
        and clearAverage (under the ring lock). */
    int silentFramesInARow = 0;

    /** Samples handed to the ring since prepare (audio thread), and taken out of it by this
        class's frames (FFT thread, under the ring lock; a reader that advances the sample FIFO
        itself leaves the count behind, which only means that more frames are looked at). */
    juce::int64 samplesWritten = 0, samplesRead = 0;

    /** Where, counted as samplesWritten counts, the zeros that the audio thread was told of
        begin: every sample handed over from there on is zero. Only grows (until prepare). */
    std::atomic<juce::int64> zeroRunStart { 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FFTProcessing)
};
