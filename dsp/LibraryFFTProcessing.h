#pragma once

#include <dsp/FFTProcessing.h>

#include <atomic>

namespace vdn
{
/** The general-purpose relative of the plug-in's analysis thread: the same frames, window and
    six-frame average, but paths meant for a filled triangle strip (vertices alternate between the
    spectrum and a base line below the area), bins placed through a frequency axis and levels
    through a decibel axis, and a reset whenever the drawing area changes.

    A reset is only requested here and carried out by the analysis thread, through its own side
    of each queue: it drops the samples waiting in the ring (it is their reader), clears the
    average and the bins' display positions, and queues an empty path after the stale ones (it is
    the paths' writer; the drawing side always takes the newest). Nobody writes another thread's
    queue positions. */
class FFTProcessing : public ::FFTProcessing
{
public:
    static constexpr float minimumLevelDb = -100.0f;
    /** Paths are built only for areas higher than this. */
    static constexpr int minimumPathHeight = 50;
    static constexpr int starvedWaitMilliseconds = 30;

    FFTProcessing();
    ~FFTProcessing() override;

    /** Any thread: at the next analysis pass, waiting samples are dropped, the average starts
        again from zero and the drawing side's next path is empty. With no audio arriving, a flat
        path along the bottom edge follows at once. */
    void requestReset();

    /** Drawing side: hands over the area; false when it equals the area handed over last.
        A new area resets the analysis. */
    bool setTargetArea (juce::Rectangle<int> area);

    /** The area the next path is built for. */
    juce::Rectangle<int> getTargetArea() const;

    /** Drawing side: the newest path, or the previous one when none is waiting (empty after a
        reset until a new path arrives). */
    juce::Path getLatestPath();

    /** Audio thread: feeds samples as the plug-in's analysis does and wakes the thread once a
        whole frame is waiting. */
    void feed (const juce::AudioBuffer<float>& buffer, int startChannel, int numChannels, int numSamples);

    void run() override;

    /** Fills path for an area of width w and height h (see the class comment); FFT thread. */
    void buildLibraryPath (juce::Path& path, juce::Rectangle<int> area);

    /** One pass of the loop without the wait; true when a path was queued. For the thread and
        for tests that drive the analysis by hand. */
    bool runOnePass();

    std::atomic<bool> resetRequested { false };
    juce::NormalisableRange<float> frequencyAxis;
    juce::NormalisableRange<float> levelAxis { minimumLevelDb, 0.0f };

private:
    void carryOutReset();
    bool publishLibraryPath();
    float updateLevelY (int bin, float height, float magnitudeSum);

    JUCE_DECLARE_NON_COPYABLE (FFTProcessing)
};
} // namespace vdn
