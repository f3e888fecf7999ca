#pragma once

#include <dsp/LockFreeFifo.h>
#include <dsp/ParameterCrossfadingProcessor.h>

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <atomic>

namespace vdn
{
/** A multichannel audio ring with its own read and write positions, for one writer and one
    reader on two threads. One sample always stays empty. Each position is stored only by its
    own side. */
struct AudioBufferFifo
{
    /** The part of the ring a read or write covers: size1 samples from start, then size2 from the
        start of the ring. requested is the number asked for. */
    struct Region
    {
        int start = 0, size1 = 0, size2 = 0, requested = 0;
    };

    AudioBufferFifo() = default;
    AudioBufferFifo (int numChannels, int capacityInSamples);

    /** Resizes and empties the ring. Not while either side is using it. */
    void setSize (int numChannels, int capacityInSamples);

    int getNumChannels() const noexcept { return buffer.getNumChannels(); }
    int getNumReady() const noexcept;
    int getFreeSpace() const noexcept;

    Region prepareToRead (int numSamples) const noexcept;
    Region prepareToWrite (int numSamples) const noexcept;

    /** Moves index past the region; returns whether the region covered all that was requested. */
    bool finished (const Region& region, std::atomic<int>& index) noexcept;

    /** Reader: copies as many ready samples as fit into the block (the channels both have) and
        returns the block shortened to the number copied. */
    juce::dsp::AudioBlock<float> read (juce::dsp::AudioBlock<float> block) noexcept;

    /** Writer: copies as much of the block as there is room for (the channels both have); what
        does not fit is dropped. Returns whether the whole block fitted; false without writing
        anything while the ring is blocked. */
    bool write (juce::dsp::AudioBlock<const float> block) noexcept;

private:
    /** Up to numSamples of the available samples from start, wrapping to the ring's start but
        never past otherIndex (where the other side stands). */
    Region makeRegion (int numSamples, int available, int start, int otherIndex) const noexcept;

public:
    juce::AudioBuffer<float> buffer;
    int capacity = 0;
    std::atomic<int> readIndex { 0 };
    std::atomic<int> writeIndex { 0 };
    std::atomic<bool> blocked { false }; // while true, writes are refused

    JUCE_DECLARE_NON_COPYABLE (AudioBufferFifo)
};

/** An impulse response waiting to be loaded into a convolution. */
struct ImpulseResponse
{
    juce::AudioBuffer<float> samples;
    double sampleRate = 0.0;
    juce::dsp::Convolution::Stereo stereo = juce::dsp::Convolution::Stereo::yes;
    juce::dsp::Convolution::Trim trim = juce::dsp::Convolution::Trim::no;
    juce::dsp::Convolution::Normalise normalise = juce::dsp::Convolution::Normalise::no;
};

/** The framework's convolution behind a one-block crossfade of its enable switch, loading the
    newest of the impulse responses queued for it on the thread that processes it. */
class CrossfadedConvolution : public ParameterCrossfadingProcessor<CrossfadedConvolution, 1>
{
public:
    static constexpr int impulseResponseQueueCapacity = 8;
    static const juce::Identifier enabledKey;

    CrossfadedConvolution();

    /** Prepares the convolution and the crossfade buffer; not while processing. */
    void prepare (const juce::dsp::ProcessSpec& spec);

    /** One pass over the block, in place: loads the newest queued impulse response, resets when
        asked, then convolves (the block passes unchanged while no impulse response is held).
        Callers run process(), the crossfading entry point, which calls this. */
    void processPass (juce::dsp::AudioBlock<float>& block);

    /** Loads the newest queued impulse response, if any, skipping the older ones. */
    void loadQueuedImpulseResponse();

    /** The convolution is reset before the next pass; any thread. */
    void requestReset() noexcept { resetRequested = true; }

    /** Any thread: switches the enable state at the next processed block, under a crossfade.
        Disabling resets the convolution within that crossfade. */
    void setEnabled (bool shouldBeEnabled);

    bool currentEnabled = true;
    std::atomic<bool> pendingEnabled { true };
    juce::dsp::Convolution convolution;
    LockFreeFifo<ImpulseResponse> impulseResponseQueue { impulseResponseQueueCapacity };
    std::atomic<bool> resetRequested { false };
};

/** Convolves audio on a background thread: the feeding side writes into the input ring and wakes
    the thread (writeInput); the thread convolves whatever has arrived with the second convolver,
    writes the result into the output ring and signals blockDone for every block written whole.
    A block that does not fit whole into the output ring is counted in outputOverflows instead.

    The thread is started by its owner (juce::Thread::startThread) and waits on its own event
    while there is no input. */
class ConvolverSplit : public juce::Thread
{
public:
    static constexpr int inputWaitMilliseconds = 50;

    /** Prepares both convolvers for spec (mono or stereo), sizes the work buffer to
        spec.numChannels x spec.maximumBlockSize and both rings to ringCapacity samples. */
    ConvolverSplit (const juce::dsp::ProcessSpec& spec, int ringCapacity);

    /** Asks the thread to exit, wakes it and waits for it to end, then destroys the members. */
    ~ConvolverSplit() override;

    void run() override;

    /** One pass of the background loop: convolves (or, disabled, silences) what the input ring
        holds, up to the work buffer's length, and writes it to the output ring. Returns false
        when the input ring was empty. */
    bool processNextBlock();

    /** Feeding side: writes the block into the input ring and wakes the thread. Returns whether
        the whole block fitted. */
    bool writeInput (juce::dsp::AudioBlock<const float> block);

    std::atomic<bool> enabled { true };
    CrossfadedConvolution firstConvolver;
    CrossfadedConvolution secondConvolver;
    AudioBufferFifo inputRing;
    AudioBufferFifo outputRing;
    juce::AudioBuffer<float> workBuffer;
    juce::WaitableEvent blockDone;
    std::atomic<int> outputOverflows { 0 }; // blocks that did not fit whole into the output ring

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ConvolverSplit)
};
} // namespace vdn
