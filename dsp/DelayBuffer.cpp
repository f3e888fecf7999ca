/*
 * Delays audio through a per-channel ring buffer. prepare sizes the ring and sets the write
 * position to 0; setLookAhead stores the time and its sample count through atomics for the audio
 * thread. Each block, beginBlock fixes the delay, then the block is split into pieces of at most
 * blockSize; each piece is written at writePos before the delayed samples are read back into it.
 * silentHistory counts the silent samples behind writePos, so processSilence can skip the ring, or
 * only zero it, while nothing audible can come out.
 */
#include "DelayBuffer.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
    constexpr float maximumLookAheadMs = 30.0f;
}

int DelayBuffer::samplesForMilliseconds (float milliseconds, double rate) noexcept
{
    // The product is rounded to float before the rate multiplies it, as the header's formula
    // requires.
    const auto seconds = (float) (milliseconds * 0.001f);
    const auto samples = (double) seconds * rate;

    // Truncation of a value outside int's range is undefined: clamp in double first.
    if (! std::isfinite (samples) || samples <= 0.0)
        return 0;

    return (int) std::min (samples, (double) std::numeric_limits<int>::max());
}

int DelayBuffer::ringLengthFor (double rate, int largestBlock) noexcept
{
    // For example, rate 48000 and block 512 give max(48000, 512 + about 1440) = 48000; rate 1000
    // and block 4096 give 4096 + 30 = 4126.
    const auto oneSecond = (std::isfinite (rate) && rate > 0.0)
                               ? (int) std::min (rate, (double) std::numeric_limits<int>::max() / 2)
                               : 0;
    const auto block = std::max (1, largestBlock);
    return std::max (oneSecond, block + samplesForMilliseconds (maximumLookAheadMs, rate));
}

int DelayBuffer::getMaximumDelaySamples() const noexcept
{
    return maximumDelay.load();
}

int DelayBuffer::clampedDelayFor (float milliseconds) const noexcept
{
    return std::clamp (samplesForMilliseconds (milliseconds, sampleRate.load()), 0, maximumDelay.load());
}

void DelayBuffer::prepare (double newSampleRate, int newBlockSize, int newNumChannels)
{
    sampleRate.store (newSampleRate);
    blockSize = std::max (1, newBlockSize);
    numChannels = std::max (0, newNumChannels);

    const auto length = ringLengthFor (newSampleRate, blockSize);

    // A ring that already has the right size is kept, only cleared.
    if (ring.getNumChannels() != numChannels || ring.getNumSamples() != length)
    {
        // The old storage goes first, and the empty buffer counts as clear, so the new storage
        // comes zeroed from the allocator: its pages cost memory only once a delay writes them.
        ring.setSize (0, 0);
        ring.clear();
        ring.setSize (numChannels, length);
    }

    ring.clear(); // nothing to do unless a delay has written to it since
    silentHistory = length;
    historyKept = true;
    // With no channels there is no ring to delay through, so the maximum is 0; otherwise, say,
    // 48000 - 512 = 47488.
    maximumDelay.store (numChannels > 0 ? length - blockSize : 0);

    const auto ms = lookAheadMs.load();
    lookAheadMs.exchange (ms);
    // The stored time is converted again at the new rate and clamped to the new maximum.
    delaySamples.exchange (clampedDelayFor (ms));
    delayUsed = 0;
    writePos = 0;
}

void DelayBuffer::setLookAhead (float milliseconds)
{
    lookAheadMs.exchange (milliseconds);
    delaySamples.exchange (clampedDelayFor (milliseconds));
}

bool DelayBuffer::beginBlock() noexcept
{
    if (ring.getNumSamples() == 0 || ring.getNumChannels() == 0)
        return false;

    // Capping at length - blockSize keeps a read from reaching the samples this piece has just
    // written over.
    delayUsed = std::clamp (delaySamples.load(), 0, ring.getNumSamples() - blockSize);

    if (delayUsed == 0)
    {
        historyKept = false;
        return false;
    }

    // Blocks without a delay did not write the ring, so its contents no longer match the recent
    // signal; it restarts silent.
    if (! historyKept)
    {
        ring.clear();
        writePos = 0;
        silentHistory = ring.getNumSamples();
        historyKept = true;
    }

    return true;
}

void DelayBuffer::process (juce::dsp::AudioBlock<float> block)
{
    if (! beginBlock())
        return;

    processPieces (block);
    // Real audio has been written, so no silence behind writePos is assumed any more.
    silentHistory = 0;
}

bool DelayBuffer::processSilence (juce::dsp::AudioBlock<float> block)
{
    if (! beginBlock())
        return true;

    // Every sample that any delay can read (up to the ring's length less a block) is silent, and
    // writing this block would keep it so.
    if (silentHistory >= ring.getNumSamples() - blockSize)
        return true;

    const auto total = block.getNumSamples();
    // The read starts delayUsed samples behind writePos; when that much history is silent,
    // everything read (including this zero block) is silent.
    const auto outputSilent = silentHistory >= delayUsed;

    if (outputSilent)
    {
        // Zeros are still written so that writePos keeps moving and the history stays aligned with
        // time.
        const auto channels = (int) std::min (block.getNumChannels(), (size_t) ring.getNumChannels());

        for (size_t start = 0; start < total; start += (size_t) blockSize)
            clearPiece ((int) std::min ((size_t) blockSize, total - start), channels);
    }
    else
    {
        processPieces (block);
    }

    // Capped at the ring length so that the count cannot overflow over a long silence.
    silentHistory = (int) std::min ((size_t) ring.getNumSamples(), (size_t) silentHistory + total);
    return outputSilent;
}

void DelayBuffer::processPieces (const juce::dsp::AudioBlock<float>& block)
{
    const auto total = block.getNumSamples();

    for (size_t start = 0; start < total; start += (size_t) blockSize)
        processPiece (block.getSubBlock (start, std::min ((size_t) blockSize, total - start)));
}

void DelayBuffer::clearPiece (int n, int channels)
{
    const auto length = ring.getNumSamples();
    // For example, length 48000, writePos 47900 and n 512 give 100 zeros at the end and 412 at the
    // start.
    const auto firstPart = std::min (n, length - writePos);

    for (int c = 0; c < channels; ++c)
    {
        auto* destination = ring.getWritePointer (c);
        std::fill (destination + writePos, destination + writePos + firstPart, 0.0f);
        std::fill (destination, destination + (n - firstPart), 0.0f);
    }

    writePos = (writePos + n) % length;
}

void DelayBuffer::processPiece (const juce::dsp::AudioBlock<float>& piece)
{
    const auto channels = std::min (piece.getNumChannels(), (size_t) ring.getNumChannels());
    auto block = piece;

    // The write comes first, so a delay shorter than the piece reads some of the piece's own new
    // samples.
    write (block, channels);
    readDelayed (block, channels);

    const auto length = ring.getNumSamples();
    writePos = (writePos + (int) piece.getNumSamples()) % length;
}

void DelayBuffer::write (const juce::dsp::AudioBlock<float>& piece, size_t channels)
{
    const auto length = ring.getNumSamples();
    const auto n = (int) piece.getNumSamples();
    const auto firstPart = std::min (n, length - writePos);

    for (size_t c = 0; c < channels; ++c)
    {
        const auto* source = piece.getChannelPointer (c);
        auto* destination = ring.getWritePointer ((int) c);

        std::copy (source, source + firstPart, destination + writePos);
        std::copy (source + firstPart, source + n, destination);
    }
}

void DelayBuffer::readDelayed (juce::dsp::AudioBlock<float>& piece, size_t channels) const
{
    const auto length = ring.getNumSamples();
    const auto n = (int) piece.getNumSamples();

    // For example, writePos 100 and delay 1440 on a 48000 ring give readPos 46660, which wraps to
    // the start after 1340 samples.
    auto readPos = writePos - delayUsed;

    if (readPos < 0)
        readPos += length;

    const auto firstPart = std::min (n, length - readPos);

    for (size_t c = 0; c < channels; ++c)
    {
        const auto* source = ring.getReadPointer ((int) c);
        auto* destination = piece.getChannelPointer (c);

        std::copy (source + readPos, source + readPos + firstPart, destination);
        std::copy (source, source + (n - firstPart), destination + firstPart);
    }
}
