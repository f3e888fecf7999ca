#include "LibraryFFTProcessing.h"

#include <core/FrequencyRange.h>

#include <cmath>

namespace vdn
{
namespace
{
// Display coordinates are whole pixels; the tiny offset makes an exact half round up.
float toWholePixel (float value)
{
    return (float) juce::roundToInt ((double) value + 1.5e-8);
}

float proportionOn (const juce::NormalisableRange<float>& axis, float value)
{
    return axis.convertTo0to1 (axis.snapToLegalValue (juce::jlimit (axis.start, axis.end, value)));
}
} // namespace

FFTProcessing::FFTProcessing()
    : frequencyAxis (makeFrequencyRange (20.0f, 20000.0f))
{
}

FFTProcessing::~FFTProcessing()
{
    // The loop is this class's: it must end before any member of this class goes.
    signalThreadShouldExit();
    notify();
    stopThread (300);
}

void FFTProcessing::requestReset()
{
    resetRequested = true;
    notify();
}

bool FFTProcessing::setTargetArea (juce::Rectangle<int> area)
{
    // The message thread (layout) and the drawing thread both hand areas over: the comparison
    // with the last area is made under the lock as well.
    const juce::ScopedLock sl (areaLock);

    if (area == lastArea)
        return false;

    lastArea = area;
    targetArea = area;
    requestReset();
    return true;
}

juce::Rectangle<int> FFTProcessing::getTargetArea() const
{
    const juce::ScopedLock sl (areaLock);
    return targetArea;
}

juce::Path FFTProcessing::getLatestPath()
{
    pathQueue.readNewest (latestPath);
    return latestPath;
}

void FFTProcessing::feed (const juce::AudioBuffer<float>& buffer, int startChannel, int numChannels, int numSamples)
{
    pushSamples (buffer, startChannel, numChannels, numSamples);

    if (sampleFifo.getNumReady() >= fftSize)
        notify();
}

void FFTProcessing::carryOutReset()
{
    {
        // The analysis thread reads the ring: dropping what waits there is its own move.
        const juce::ScopedLock ringSl (ringLock);
        sampleFifo.finishedRead (sampleFifo.getNumReady());
    }

    {
        const juce::ScopedLock sl (spectrumLock);
        averageBuffer.clear();

        for (auto& state : binStates)
            state.y = hiddenY;
    }

    // The paths still waiting were made for the old area: an empty one queued behind them is
    // what the drawing side takes next, since it always reads the newest.
    pathQueue.push (juce::Path());

    if (audioIdle.load())
        spectrumReady = true;
}

bool FFTProcessing::runOnePass()
{
    if (resetRequested.exchange (false))
        carryOutReset();

    if (threadShouldExit())
        return false;

    analyseNextFrame();

    if (threadShouldExit())
        return false;

    return publishLibraryPath();
}

void FFTProcessing::run()
{
    const juce::ScopedNoDenormals noDenormals;

    while (! threadShouldExit())
    {
        runOnePass();

        if (threadShouldExit())
            return;

        if (getNumSamplesReady() < fftSize && ! resetRequested.load())
            wait (starvedWaitMilliseconds);
    }
}

bool FFTProcessing::publishLibraryPath()
{
    if (! spectrumReady.load() || ! drawingEnabled.load() || pathQueue.getFreeSpace() <= 0)
        return false;

    const auto area = getTargetArea();

    if (area.getWidth() <= 0 || area.getHeight() <= minimumPathHeight)
        return false;

    juce::Path path;
    buildLibraryPath (path, area);

    // A reset asked for while the path was built makes it stale: the next pass starts again.
    if (resetRequested.load())
        return false;

    return pathQueue.push (std::move (path));
}

float FFTProcessing::updateLevelY (int bin, float height, float magnitudeSum)
{
    const auto levelDb = magnitudeSum > 0.0f ? juce::jmax (minimumLevelDb, 20.0f * std::log10 (magnitudeSum))
                                             : minimumLevelDb;
    const auto target = height - height * proportionOn (levelAxis, levelDb);

    auto& state = binStates[(size_t) bin];
    const auto y = state.y > target ? target : juce::jmin (state.y + state.maxFall, target);
    state.y = y;
    return toWholePixel (y);
}

void FFTProcessing::buildLibraryPath (juce::Path& path, juce::Rectangle<int> area)
{
    path.clear();

    const juce::ScopedLock sl (spectrumLock);
    path.preallocateSpace (3 * numBins + 8);

    const auto w = (float) area.getWidth();
    const auto h = (float) area.getHeight();
    const auto base = juce::jmax (h + 5.0f, 400.0f);
    const auto* sum = averageBuffer.getReadPointer (0);
    const auto rate = (float) sampleRate;

    path.startNewSubPath (-5.0f, h + 5.0f);

    auto currentX = -5.0f;
    auto currentY = updateLevelY (0, h, sum[0]);

    for (int k = 1; k < numBins; ++k)
    {
        const auto frequency = (float) k * rate / (float) fftSize;
        const auto x = proportionOn (frequencyAxis, frequency) * w;
        const auto y = updateLevelY (k, h, sum[k]);

        if (x > currentX + 2.0f)
        {
            path.lineTo (currentX, currentY);
            path.lineTo (currentX, base);
            currentX = (float) (int) x;
            currentY = y;
        }
        else
        {
            currentY = juce::jmin (currentY, y);
        }
    }

    path.lineTo (w + 5.0f, h + 5.0f);
    spectrumReady = false;
}
} // namespace vdn
