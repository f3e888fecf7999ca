/*
 * Implements a two-thread audio ring, a convolution whose enable switch is crossfaded, and a
 * background thread that convolves audio passing between two rings. Each ring read or write asks
 * makeRegion for a Region, copies each channel in up to two pieces, then advances its own index
 * through finished(): read() moves only readIndex and write() only writeIndex. ConvolverSplit
 * fills inputRing through writeInput. Its run loop drains that ring into workBuffer, convolves
 * with secondConvolver (or silences), and writes the result to outputRing, signalling blockDone
 * for each whole write.
 */
#include "SplitConvolver.h"

namespace vdn
{
//==============================================================================
AudioBufferFifo::AudioBufferFifo (int numChannels, int capacityInSamples)
{
    setSize (numChannels, capacityInSamples);
}

void AudioBufferFifo::setSize (int numChannels, int capacityInSamples)
{
    buffer.setSize (juce::jmax (0, numChannels), juce::jmax (0, capacityInSamples));
    buffer.clear();
    // capacity comes from the buffer after the jmax clamps, so negative sizes give 0, and
    // getNumReady and getFreeSpace then report 0.
    capacity = buffer.getNumSamples();
    readIndex = 0;
    writeIndex = 0;
}

int AudioBufferFifo::getNumReady() const noexcept
{
    if (capacity <= 0)
        return 0;

    // The outer "+ capacity) % capacity" turns C++'s negative remainder into a count. With
    // capacity 8, write 2 and read 6, (2 - 6) % 8 is -4, and -4 + 8 gives 4 ready samples.
    return ((writeIndex.load() - readIndex.load()) % capacity + capacity) % capacity;
}

int AudioBufferFifo::getFreeSpace() const noexcept
{
    // One slot stays empty so that equal indices mean empty, not full: capacity 8 holds at most 7
    // samples, and with 7 ready this is 0.
    return juce::jmax (0, capacity - getNumReady() - 1);
}

AudioBufferFifo::Region AudioBufferFifo::makeRegion (int numSamples, int available, int start, int otherIndex) const noexcept
{
    Region region;
    region.requested = numSamples;

    const auto n = juce::jmin (numSamples, available);

    if (n <= 0)
        return region;

    region.start = start;
    // The first piece stops at the ring's end. With capacity 8, start 6 and n 5, size1 is 2, and
    // size2 is the remaining 3, cut to otherIndex.
    region.size1 = juce::jmin (n, capacity - region.start);
    // The wrapped piece never runs past the other side's index, so a read never reaches unwritten
    // samples and a write never overwrites unread ones.
    region.size2 = n - region.size1 > 0 ? juce::jmin (n - region.size1, otherIndex) : 0;
    return region;
}

AudioBufferFifo::Region AudioBufferFifo::prepareToRead (int numSamples) const noexcept
{
    return makeRegion (numSamples, getNumReady(), readIndex.load(), writeIndex.load());
}

AudioBufferFifo::Region AudioBufferFifo::prepareToWrite (int numSamples) const noexcept
{
    return makeRegion (numSamples, getFreeSpace(), writeIndex.load(), readIndex.load());
}

bool AudioBufferFifo::finished (const Region& region, std::atomic<int>& index) noexcept
{
    const auto done = region.size1 + region.size2;

    // With no capacity the index stays put; the region is empty then anyway, since available was
    // 0.
    if (capacity > 0)
        index = (index.load() + done) % capacity;

    // A request for 0 samples counts as whole.
    return done == region.requested;
}

juce::dsp::AudioBlock<float> AudioBufferFifo::read (juce::dsp::AudioBlock<float> block) noexcept
{
    const auto region = prepareToRead ((int) block.getNumSamples());
    const auto numChannels = juce::jmin ((size_t) buffer.getNumChannels(), block.getNumChannels());

    for (size_t ch = 0; ch < numChannels; ++ch)
    {
        const auto* source = buffer.getReadPointer ((int) ch);
        auto* destination = block.getChannelPointer (ch);
        juce::FloatVectorOperations::copy (destination, source + region.start, region.size1);
        juce::FloatVectorOperations::copy (destination + region.size1, source, region.size2);
    }

    // The index moves only after the copy, so the writer cannot count these samples as free space
    // before they have been read out. The return value is ignored; the shortened block shows a
    // partial read.
    finished (region, readIndex);
    return block.getSubBlock (0, (size_t) (region.size1 + region.size2));
}

bool AudioBufferFifo::write (juce::dsp::AudioBlock<const float> block) noexcept
{
    if (blocked.load())
        return false;

    const auto region = prepareToWrite ((int) block.getNumSamples());
    const auto numChannels = juce::jmin ((size_t) buffer.getNumChannels(), block.getNumChannels());

    for (size_t ch = 0; ch < numChannels; ++ch)
    {
        const auto* source = block.getChannelPointer (ch);
        auto* destination = buffer.getWritePointer ((int) ch);
        juce::FloatVectorOperations::copy (destination + region.start, source, region.size1);
        juce::FloatVectorOperations::copy (destination, source + region.size1, region.size2);
    }

    // Advancing writeIndex after the copies means the reader only ever sees samples that are
    // already in the buffer.
    return finished (region, writeIndex);
}

//==============================================================================
const juce::Identifier CrossfadedConvolution::enabledKey { "Enabled" };

CrossfadedConvolution::CrossfadedConvolution()
{
    // Turning off also requests a reset, which processPass carries out at the start of its next
    // pass.
    addStateChangeCallback (enabledKey, [this] (juce::dsp::AudioBlock<float>)
    {
        currentEnabled = pendingEnabled.load();

        if (! currentEnabled)
            requestReset();
    });
}

void CrossfadedConvolution::prepare (const juce::dsp::ProcessSpec& spec)
{
    prepareCrossfadeBuffer (spec);
    convolution.prepare (spec);
}

void CrossfadedConvolution::setEnabled (bool shouldBeEnabled)
{
    // The new value is stored before the state change is raised, so the callback reads it.
    pendingEnabled.exchange (shouldBeEnabled);
    raiseStateChange (enabledKey);
}

void CrossfadedConvolution::loadQueuedImpulseResponse()
{
    ImpulseResponse response;

    if (! impulseResponseQueue.readNewest (response))
        return;

    // An empty response or one without a sample rate cannot be loaded; the current one stays.
    if (response.samples.getNumChannels() == 0 || response.samples.getNumSamples() == 0
        || ! (response.sampleRate > 0.0))
        return;

    convolution.loadImpulseResponse (std::move (response.samples), response.sampleRate,
                                     response.stereo, response.trim, response.normalise);
}

void CrossfadedConvolution::processPass (juce::dsp::AudioBlock<float>& block)
{
    loadQueuedImpulseResponse();

    // The exchange reads and clears the flag in one step, so a request from another thread is
    // honoured once, and one arriving during the pass is kept for the next.
    if (resetRequested.exchange (false))
        convolution.reset();

    // With no impulse response held, or an empty block, the block passes through unchanged.
    if (convolution.getCurrentIRSize() > 0 && block.getNumSamples() > 0)
        convolution.process (juce::dsp::ProcessContextReplacing<float> (block));
}

//==============================================================================
ConvolverSplit::ConvolverSplit (const juce::dsp::ProcessSpec& spec, int ringCapacity)
    : juce::Thread ("Split Convolver"),
      inputRing ((int) spec.numChannels, ringCapacity),
      outputRing ((int) spec.numChannels, ringCapacity),
      workBuffer ((int) spec.numChannels, (int) spec.maximumBlockSize)
{
    jassert (spec.numChannels == 1 || spec.numChannels == 2); // the convolution is mono or stereo
    firstConvolver.prepare (spec);
    secondConvolver.prepare (spec);
    workBuffer.clear();
}

ConvolverSplit::~ConvolverSplit()
{
    signalThreadShouldExit();
    notify();
    stopThread (-1); // a pass is short; never kill the thread while it may hold the members
}

void ConvolverSplit::run()
{
    const juce::ScopedNoDenormals noDenormals;

    while (! threadShouldExit())
    {
        // writeInput's notify() ends the wait early; otherwise the 50 ms timeout brings the loop
        // back to check threadShouldExit.
        if (! processNextBlock())
            wait (inputWaitMilliseconds);
    }
}

bool ConvolverSplit::processNextBlock()
{
    if (inputRing.getNumReady() == 0)
        return false;

    // workBuffer is spec.maximumBlockSize long, so one pass takes at most that many samples from
    // the ring.
    juce::dsp::AudioBlock<float> work (workBuffer); // takes write pointers: the buffer is no longer clear
    auto block = inputRing.read (work);

    if (block.getNumSamples() == 0)
        return false;

    // While disabled, silence is still written out, so the output ring keeps pace with the input.
    if (enabled.load())
        secondConvolver.process (block);
    else
        block.clear();

    // A partial write keeps the part that fitted in the ring, but it raises no blockDone and
    // counts as an overflow.
    if (outputRing.write (block))
        blockDone.signal();
    else
        ++outputOverflows;

    return true;
}

bool ConvolverSplit::writeInput (juce::dsp::AudioBlock<const float> block)
{
    const auto wholeBlock = inputRing.write (block);
    // The thread is woken even when only part of the block fitted.
    notify();
    return wholeBlock;
}
} // namespace vdn
