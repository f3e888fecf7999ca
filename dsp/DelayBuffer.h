#pragma once

#include <juce_dsp/juce_dsp.h>

#include <atomic>

/** The look-ahead delay of the main signal: a ring buffer per input channel, written and read
    once per block on the audio thread.

    The delay in samples is the look-ahead time in ms times 0.001 (single precision) times the
    sample rate (double precision), truncated, and then clamped to what the ring can deliver
    without a read reaching data that the same block overwrote: 0 to ringLength - blockSize. The
    ring holds one second, and at least the largest block plus 30 ms, at the prepared rate, so the
    editor's range of 0 to 30 ms is always applied unchanged. getDelaySamples() is the clamped
    count the next block applies; it is what the host must be told as latency. */
class DelayBuffer
{
public:
    DelayBuffer() = default;

    /** Sizes and clears the ring for the new rate, block size and channel count, recomputes the
        delay in samples for the current look-ahead time and restarts writing at index 0. Not
        concurrent with process(). */
    void prepare (double newSampleRate, int newBlockSize, int newNumChannels);

    /** Stores a new look-ahead time in ms and the delay in samples that follows from it at the
        current sample rate. Any thread; takes effect at the next block. */
    void setLookAhead (float milliseconds);

    /** Replaces the block, in place, with the signal delayed by the current delay. Blocks longer
        than the prepared largest block are handled in pieces of at most that length; channels
        beyond the prepared count are left unchanged. Before the first prepare nothing is done.
        Audio thread; allocates nothing.

        Without a delay the block passes unchanged and the ring is not touched; what passes then
        is not kept, so a delay set later starts from a silent ring, as after a prepare. */
    void process (juce::dsp::AudioBlock<float> block);

    /** process() for a block whose samples are all zero. Returns whether the delayed block is
        silent too; the block is then left as it is. Once every sample that any delay could read
        is silent, the ring is not written and its write position is held. Audio thread. */
    bool processSilence (juce::dsp::AudioBlock<float> block);

    /** The delay in samples that the next block applies (after clamping). */
    int getDelaySamples() const noexcept { return delaySamples.load(); }

    /** The look-ahead time in ms as last set (unclamped). */
    float getLookAheadMs() const noexcept { return lookAheadMs.load(); }

    /** Length of the ring in samples per channel (0 before the first prepare). */
    int getRingLength() const noexcept { return ring.getNumSamples(); }

    /** The largest delay in samples that the ring can apply: ringLength - blockSize. */
    int getMaximumDelaySamples() const noexcept;

    /** The ring length that prepare gives for a rate and largest block: one second, and at least
        the largest block plus 30 ms. */
    static int ringLengthFor (double sampleRate, int blockSize) noexcept;

    /** The delay in samples for a time in ms at a rate, before clamping:
        (int) ((float) (ms * 0.001f) * sampleRate), with 0 for a negative or non-finite result. */
    static int samplesForMilliseconds (float milliseconds, double sampleRate) noexcept;

    int getWritePosition() const noexcept { return writePos; }

private:
    int clampedDelayFor (float milliseconds) const noexcept;
    /** Takes the delay for the block; false when there is nothing to process. */
    bool beginBlock() noexcept;
    void processPieces (const juce::dsp::AudioBlock<float>& block);
    void processPiece (const juce::dsp::AudioBlock<float>& piece);
    void clearPiece (int numSamples, int numChannels);
    void write (const juce::dsp::AudioBlock<float>& piece, size_t numChannelsToUse);
    void readDelayed (juce::dsp::AudioBlock<float>& piece, size_t numChannelsToUse) const;

    // Written by prepare, read by setLookAhead on the state-tree thread.
    std::atomic<double> sampleRate { 44100.0 };
    int blockSize = 256;
    int numChannels = 2;
    juce::AudioBuffer<float> ring;
    int delayUsed = 0;
    std::atomic<int> delaySamples { 0 };
    std::atomic<float> lookAheadMs { 0.0f };
    int writePos = 0;
    /** How many samples before writePos the ring holds silence (at most its length). */
    int silentHistory = 0;
    /** False after blocks without a delay, which the ring did not keep. */
    bool historyKept = true;

    // Written by prepare only; read by setLookAhead on the state-tree thread to clamp.
    std::atomic<int> maximumDelay { 0 };
};
