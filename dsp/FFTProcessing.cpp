#include "FFTProcessing.h"
#include "LevelTaps.h"

#include <cmath>
#include <limits>

namespace
{
    // Display coordinates are whole pixels; the tiny offset makes an exact half round up.
    float toWholePixel (double value)
    {
        return (float) juce::roundToInt (value + 1.5e-8);
    }
}

FFTProcessing::FFTProcessing()
    : juce::Thread ("FFT Thread"),
      binStates ((size_t) numBins)
{
    window.resize (fftSize);
    // Hann window scaled so that its coefficients sum to the frame length.
    juce::dsp::WindowingFunction<float>::fillWindowingTables (window.getRawDataPointer(), (size_t) fftSize,
                                                              juce::dsp::WindowingFunction<float>::hann, true);
    averageBuffer.clear();
}

FFTProcessing::~FFTProcessing()
{
    stopAnalysisThread();
}

void FFTProcessing::stopAnalysisThread()
{
    signalThreadShouldExit();
    dataArrived.signal();
    stopThread (-1);
}

void FFTProcessing::prepare (const juce::dsp::ProcessSpec& spec)
{
    // Two seconds of samples must be countable: a rate that is not a number or is beyond that
    // leaves the analyser as it was.
    if (! (spec.sampleRate >= 1.0 && spec.sampleRate < (double) (std::numeric_limits<int>::max() / 2)))
        return;

    const auto ringSize = 2 * (int) spec.sampleRate;

    {
        const juce::ScopedLock sl (spectrumLock);
        sampleRate = spec.sampleRate;
    }

    pollIntervalMs.store (juce::jlimit (1, pathWaitMilliseconds,
                                        (int) std::ceil (1000.0 * hopSize / spec.sampleRate)));

    {
        const juce::ScopedLock sl (ringLock);

        if (sampleRing.getNumChannels() != 1 || sampleRing.getNumSamples() != ringSize)
            sampleRing.setSize (1, ringSize, false, true, false);

        sampleFifo.setTotalSize (ringSize);
        zeroRun = 0;
        samplesWritten = 0;
        samplesRead = 0;
        zeroRunStart = 0;
    }

    if (! isThreadRunning())
        startThread();
}

void FFTProcessing::clearAverage()
{
    const juce::ScopedLock ringSl (ringLock);
    const juce::ScopedLock spectrumSl (spectrumLock);
    averageBuffer.clear();
    silentFramesInARow = 0;
}

void FFTProcessing::pushSamples (const juce::AudioBuffer<float>& buffer, int startChannel, int numChannels, int numSamples,
                                 bool samplesAreZero)
{
    if (numSamples <= 0 || numChannels <= 0 || startChannel < 0
        || startChannel + numChannels > buffer.getNumChannels()
        || numSamples > buffer.getNumSamples()
        || sampleRing.getNumSamples() == 0)
        return;

    if (sampleFifo.getFreeSpace() < numSamples)
        return;

    int start1, size1, start2, size2;
    sampleFifo.prepareToWrite (numSamples, start1, size1, start2, size2);

    auto* ring = sampleRing.getWritePointer (0);

    if (samplesAreZero)
    {
        // The slots about to be written last held what was written one ring length ago; those
        // that fall inside the zeros written since already hold zero and are left alone. After a
        // ring length of silence nothing is written at all.
        const auto ringSize = sampleRing.getNumSamples();
        const auto toClear = juce::jlimit (0, numSamples, ringSize - zeroRun);
        const auto firstPart = juce::jmin (toClear, size1);
        juce::FloatVectorOperations::clear (ring + start1, firstPart);
        juce::FloatVectorOperations::clear (ring + start2, toClear - firstPart);
        zeroRun = juce::jmin (ringSize, zeroRun + numSamples);
        finishWrite (size1 + size2);
        return;
    }

    zeroRun = 0;
    // Known zeros start after this block at the earliest; stored before the block is handed over.
    zeroRunStart.store (samplesWritten + numSamples, std::memory_order_relaxed);

    // The first channel, or the sum of the first two in one pass (the same sums as a copy
    // followed by an add, with the ring's slots written once and not read back); any further
    // channel is added to that.
    const auto* first = buffer.getReadPointer (startChannel);

    if (numChannels == 1)
    {
        juce::FloatVectorOperations::copy (ring + start1, first, size1);
        juce::FloatVectorOperations::copy (ring + start2, first + size1, size2);
    }
    else
    {
        const auto* second = buffer.getReadPointer (startChannel + 1);
        juce::FloatVectorOperations::add (ring + start1, first, second, size1);
        juce::FloatVectorOperations::add (ring + start2, first + size1, second + size1, size2);
    }

    for (int ch = startChannel + 2; ch < startChannel + numChannels; ++ch)
    {
        const auto* source = buffer.getReadPointer (ch);
        juce::FloatVectorOperations::add (ring + start1, source, size1);
        juce::FloatVectorOperations::add (ring + start2, source + size1, size2);
    }

    finishWrite (size1 + size2);
}

void FFTProcessing::prefetchNextWrite (int numSamples) const noexcept
{
    // Beyond this the processor's own stream prefetching keeps up once the writes have begun.
    constexpr int mostSamples = 1024;
    constexpr int floatsPerLine = 16;

    if (numSamples <= 0 || sampleRing.getNumSamples() == 0 || sampleFifo.getFreeSpace() < numSamples)
        return;

    int start1, size1, start2, size2;
    sampleFifo.prepareToWrite (juce::jmin (numSamples, mostSamples), start1, size1, start2, size2);
    const auto* ring = sampleRing.getReadPointer (0);

    for (int i = 0; i < size1; i += floatsPerLine)
        __builtin_prefetch (ring + start1 + i, 1);

    for (int i = 0; i < size2; i += floatsPerLine)
        __builtin_prefetch (ring + start2 + i, 1);
}

void FFTProcessing::finishWrite (int numWritten)
{
    samplesWritten += numWritten;
    sampleFifo.finishedWrite (numWritten);

    // While audio flows the thread looks for frames on its own; the audio thread wakes it (a
    // system call) only out of its long sleep once a whole frame waits, and out of an unhurried
    // wait once half the ring is filled (audio faster than real time), once per wait.
    const auto ready = sampleFifo.getNumReady();

    if ((threadSleeping.load() && ready >= fftSize)
        || (ready >= sampleRing.getNumSamples() / 2 && batching.exchange (false)))
        dataArrived.signal();
}

int FFTProcessing::getNumSamplesReady() const
{
    const juce::ScopedLock sl (ringLock);
    return sampleFifo.getNumReady();
}

void FFTProcessing::run()
{
    const juce::ScopedNoDenormals noDenormals;

    threadSleeping.store (false);
    int idlePolls = 0;

    while (! threadShouldExit())
    {
        if (analyseNextFrame())
            idlePolls = 0;

        if (threadShouldExit())
            break;

        publishPath();

        if (getNumSamplesReady() >= fftSize)
            continue;

        if (idlePolls < pollsBeforeSleeping)
        {
            // Audio is flowing: the next frame is about one hop away. Nobody needs it before the
            // next path, though: while none is drawn, the frames are taken in batches.
            ++idlePolls;

            if (drawingEnabled.load())
            {
                dataArrived.wait (pollIntervalMs.load());
            }
            else
            {
                batching.store (true);
                dataArrived.wait (unwatchedPollMilliseconds);
                batching.store (false);
            }
        }
        else
        {
            // Nothing has arrived for a while: sleep until the audio thread wakes us. The flag
            // goes up before the last look at the ring, so a frame completed in between still
            // signals the event (which stays signalled until this wait takes it).
            threadSleeping.store (true);

            if (getNumSamplesReady() < fftSize)
                dataArrived.wait (pathWaitMilliseconds);

            threadSleeping.store (false);
        }
    }

    threadSleeping.store (true);
}

bool FFTProcessing::analyseNextFrame()
{
    const juce::ScopedLock ringSl (ringLock);

    if (sampleRing.getNumSamples() == 0 || sampleFifo.getNumReady() < fftSize)
        return false;

    const auto* ring = sampleRing.getReadPointer (0);
    int start1, size1, start2, size2;
    sampleFifo.prepareToRead (fftSize, start1, size1, start2, size2);

    // Digital silence has an all-zero spectrum: such a frame is neither copied nor transformed.
    // A frame that lies wholly in a stretch the audio thread marked as zeros is known to be
    // silent without reading it; any other frame is looked at.
    const auto silent = skipSilentFrames
                        && (samplesRead >= zeroRunStart.load (std::memory_order_relaxed)
                            || (vdn::isDigitalSilence (ring + start1, size1) && vdn::isDigitalSilence (ring + start2, size2)));

    const float* spectrum = nullptr;

    if (silent)
    {
        silentFramesInARow = juce::jmin (silentFramesInARow + 1, numAveragedFrames + 1);
    }
    else
    {
        spectrum = transformFrame (ring + start1, size1, ring + start2, size2);
        silentFramesInARow = 0;
    }

    sampleFifo.finishedRead (hopSize);
    samplesRead += hopSize;

    {
        const juce::ScopedLock spectrumSl (spectrumLock);

        // Once the six averaged frames are all silent ones, every slot holds zeros and a further
        // silent frame changes no value: only the slot moves on.
        if (silentFramesInARow <= numAveragedFrames)
        {
            // Each frame contributes a sixth of its magnitude scaled by 1/1024, so a full-scale
            // sine centred on a bin sums to 1.0 there once six frames are in. A non-finite value
            // would stay in the running sum for good and counts as 0: a sample would have to
            // exceed about 1e15 (some 300 dB above full scale) before a square overflows, and
            // such a frame counts as silence, as a frame holding a NaN does. Rounding must not
            // leave a sum below zero (it would draw below the area). Bin 1024 (half the sample
            // rate) is not drawn.
            constexpr float frameScale = 1.0f / (float) (numBins * numAveragedFrames);
            vdn::foldMagnitudesIntoSum (averageBuffer.getWritePointer (0), averageBuffer.getWritePointer (averageSlot),
                                        spectrum, frameScale, numBins);
        }

        averageSlot = averageSlot % numAveragedFrames + 1;
        spectrumReady = true;
    }

    return true;
}

const float* FFTProcessing::transformFrame (const float* part1, int size1, const float* part2, int size2)
{
    jassert (size1 + size2 == fftSize);

    // Windowed on the way from the ring into the transform's own buffer.
    auto* frame = transform.getInput();
    const auto* coefficients = window.getRawDataPointer();
    juce::FloatVectorOperations::multiply (frame, part1, coefficients, size1);
    juce::FloatVectorOperations::multiply (frame + size1, part2, coefficients + size1, size2);
    return transform.perform();
}

bool FFTProcessing::publishPath()
{
    if (! spectrumReady.load() || ! drawingEnabled.load() || pathQueue.getFreeSpace() <= 0)
        return false;

    juce::Rectangle<int> area;

    {
        const juce::ScopedLock sl (areaLock);
        area = targetArea;
    }

    if (area.getWidth() <= 0 || area.getHeight() <= 0)
        return false;

    juce::Path path;
    buildPath (path, lowestFrequency, area);
    return pathQueue.push (std::move (path));
}

float FFTProcessing::getOctaveOfBin (float bin, float lowestFrequencyToShow) const
{
    const auto frequency = (double) bin * sampleRate / (double) fftSize;

    if (frequency > (double) 0.01f)
        return (float) (std::log (frequency / (double) lowestFrequencyToShow) / (double) std::log (2.0f));

    return 0.0f;
}

float FFTProcessing::updateDisplayY (int bin, float height, float magnitudeSum)
{
    // Cube-root scale: 1.0 reaches the top edge, 0 the bottom edge; louder or negative values
    // stay inside the area.
    const auto target = juce::jlimit (0.0f, height, height - height * std::cbrt (magnitudeSum));

    auto& state = binStates[(size_t) bin];
    const auto y = state.y > target ? target : juce::jmin (state.y + state.maxFall, target);
    state.y = y;
    return toWholePixel (y);
}

void FFTProcessing::rescaleDisplayPositions (float newHeight)
{
    if (displayHeight > 0.0f && newHeight > 0.0f && ! juce::approximatelyEqual (newHeight, displayHeight))
    {
        // The same place in the new area: a steady spectrum stays where it is when the view is
        // zoomed, instead of creeping 4 px per path from where the old area's pixels put it.
        // Bins below the old area stay below the new one.
        const auto ratio = newHeight / displayHeight;

        for (auto& state : binStates)
            state.y = state.y > displayHeight ? hiddenY : state.y * ratio;
    }

    displayHeight = newHeight;
}

void FFTProcessing::buildPath (juce::Path& path, float lowestFrequencyToShow, juce::Rectangle<int> area)
{
    path.clear();
    path.preallocateSpace (3 * numBins + 8);

    const juce::ScopedLock sl (spectrumLock);

    const auto width = (float) area.getWidth();
    const auto height = (float) area.getHeight();
    rescaleDisplayPositions (height);
    const auto pixelsPerOctave = (double) area.getWidth() / (double) octavesAcrossWidth;
    const auto* sum = averageBuffer.getReadPointer (0);

    path.startNewSubPath (0.0f, height);

    auto xOfBin = [&] (int bin) { return toWholePixel (getOctaveOfBin ((float) bin, lowestFrequencyToShow) * pixelsPerOctave); };

    // Bins closer than 3 px to the current point merge into it, keeping the highest of them.
    auto currentX = xOfBin (0);
    auto currentY = updateDisplayY (0, height, sum[0]);

    for (int k = 1; k < numBins; ++k)
    {
        const auto x = xOfBin (k);
        const auto y = updateDisplayY (k, height, sum[k]);

        if (x > currentX + 2.0f)
        {
            path.lineTo (currentX, currentY);
            currentX = x;
            currentY = y;
        }
        else
        {
            currentY = juce::jmin (currentY, y);
        }
    }

    path.lineTo (width, height);
    path.lineTo (0.0f, height);
    path.closeSubPath();

    spectrumReady = false;
}

void FFTProcessing::setDrawingEnabled (bool shouldDraw)
{
    drawingEnabled = shouldDraw;

    if (shouldDraw)
        dataArrived.signal();
}

void FFTProcessing::setTargetArea (juce::Rectangle<int> area)
{
    if (area == lastArea)
        return;

    lastArea = area;

    const juce::ScopedLock sl (areaLock);
    targetArea = area;
}

juce::Path FFTProcessing::getLatestPath()
{
    pathQueue.readNewest (latestPath);
    return latestPath;
}
