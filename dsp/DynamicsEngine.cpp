#include "DynamicsEngine.h"

#include <core/MathUtilities.h>

#include <cmath>
#include <limits>

namespace
{
    constexpr float maxLinearLevel = 200.0f;
    constexpr float floorDb = -100.0f;
    constexpr float infiniteRatio = 12.0f;
    constexpr float infiniteDownwardSlope = 999.0f;


    /** Window length in samples for a time in ms, limited to [0, maxSamples]. */
    int windowSamples (float ms, float rate, int maxSamples) noexcept
    {
        const auto samples = (double) ms / 1000.0 * (double) rate;

        if (! (samples > 0.0))
            return 0;

        return samples >= (double) maxSamples ? maxSamples : (int) samples;
    }
}

//==============================================================================
DynamicsEngine::SlidingRms::SlidingRms()
    : ring (1, 44100)
{
    ring.clear();
}

//==============================================================================
DynamicsEngine::DynamicsEngine (float attackMs, float holdMs, float releaseMs, float ratioToUse,
                                float thresholdDb, float rmsWindowMsToUse)
    : threshold (thresholdDb),
      ratio (ratioToUse),
      attackPending (attackMs),
      holdPending (holdMs),
      releasePending (releaseMs),
      rmsWindowMs (rmsWindowMsToUse),
      attackCurrent (attackMs),
      holdCurrent (holdMs),
      releaseCurrent (releaseMs)
{
    overThreshold.setAttackTime (0.0f);
    overThreshold.setReleaseTime (20.0f);
}

double DynamicsEngine::timeToCoefficient (float ms, float rate)
{
    if (! (ms > 0.0f))
        return 1.0;

    return 1.0 - (double) std::exp (-1.0f / (ms * 0.001f * rate));
}

void DynamicsEngine::setRmsWindow (float ms)
{
    rmsWindowMs.store (ms);
    rms.pendingWindow.store (windowSamples (ms, sampleRate.load(), (int) sampleRate.load()));
}

//==============================================================================
void DynamicsEngine::prepare (const juce::dsp::ProcessSpec& spec)
{
    const auto rate = (float) spec.sampleRate;
    sampleRate.store (rate);

    // The smoother works in dB of gain change, where no change is 0.
    gainState = 0.0;
    chunkResult = 0.0;

    attackCoefficient = timeToCoefficient (attackCurrent, rate);
    releaseCoefficient = timeToCoefficient (releaseCurrent, rate);
    coefficientInUse = attackCoefficient;

    holdCurrent = holdPending.load();
    holdSamples = (int) (holdCurrent * 0.001f * rate);

    overThreshold.prepare ({ spec.sampleRate, spec.maximumBlockSize, 1 });

    levels.setSize (2, (int) spec.maximumBlockSize);
    levels.clear();

    rms.ring.clear();
    rms.runningSum = 0.0f;
    rms.ring.setSize (1, juce::jmax (1, (int) rate));
    rms.ring.clear();
    rms.pendingWindow.store (windowSamples (rmsWindowMs.load(), rate, rms.ring.getNumSamples()));
}

void DynamicsEngine::updateParameters()
{
    const auto rate = sampleRate.load();

    holdCurrent = holdPending.load();
    if (holdCurrent != holdApplied)
        holdSamples = (int) (holdCurrent * 0.001f * rate);
    holdApplied = holdCurrent;

    attackCurrent = attackPending.load();
    if (attackCurrent != attackApplied)
        attackCoefficient = timeToCoefficient (attackCurrent, rate);
    attackApplied = attackCurrent;

    releaseCurrent = releasePending.load();
    if (releaseCurrent != releaseApplied)
        releaseCoefficient = timeToCoefficient (releaseCurrent, rate);
    releaseApplied = releaseCurrent;

    // The mode and the ratio are read together here, once per chunk, so that the whole chunk
    // works with a matching pair.
    const auto modeCode = mode.load();
    const auto bandRatio = ratio.load();
    chunkDownward = modeCode == (int) DynamicsMode::downwardExpansion;
    chunkRatio = modeCode == (int) DynamicsMode::upwardExpansion ? 1.0f / bandRatio : bandRatio;
}

void DynamicsEngine::detectLevel (const juce::dsp::AudioBlock<float>& detector)
{
    jassert ((int) detector.getNumSamples() <= levelCapacity());

    const auto n = juce::jmin ((int) detector.getNumSamples(), levelCapacity());
    const auto numChannels = juce::jmin ((int) detector.getNumChannels(), levels.getNumChannels());

    if (n <= 0)
        return;

    levels.clear (0, n);

    for (int c = 0; c < numChannels; ++c)
        juce::FloatVectorOperations::abs (levels.getWritePointer (c),
                                          detector.getChannelPointer ((size_t) c), n);

    auto* level = levels.getWritePointer (0);

    if (numChannels > 1)
        juce::FloatVectorOperations::max (level, level, levels.getReadPointer (1), n);

    // Written so that a NaN level becomes 0.
    for (int i = 0; i < n; ++i)
        level[i] = juce::jmin (maxLinearLevel, std::max (0.0f, level[i]));

    const auto pending = juce::jlimit (0, rms.ring.getNumSamples(), rms.pendingWindow.load());

    if (pending != rms.currentWindow)
    {
        rms.currentWindow = pending;
        rms.ring.clear();
        rms.runningSum = 0.0f;
    }

    const auto window = rms.currentWindow;

    if ((float) window > 1.0f)
    {
        auto* ring = rms.ring.getWritePointer (0);

        if (rms.writeIndex >= window || rms.writeIndex < 0)
            rms.writeIndex = 0;

        for (int i = 0; i < n; ++i)
        {
            const auto square = level[i] * level[i];
            rms.runningSum += square - ring[rms.writeIndex];
            ring[rms.writeIndex] = square;

            if (++rms.writeIndex >= window)
                rms.writeIndex = 0;

            const auto mean = rms.runningSum / (float) window;
            level[i] = mean > 0.0f ? std::sqrt (mean) : 0.0f;
        }
    }

    for (int i = 0; i < n; ++i)
        level[i] = level[i] > 0.0f ? juce::jmax (floorDb, 20.0f * std::log10 (level[i])) : floorDb;
}

void DynamicsEngine::computeGain (int numSamples)
{
    const auto n = juce::jmin (numSamples, levelCapacity());
    const auto thresholdDb = threshold.load();
    const auto maxGain = expanderMaxGain.load();
    const auto r = chunkRatio;
    const auto downward = chunkDownward;

    float slope = 0.0f;

    if (! approximatelyEqual (r, 1.0f))
    {
        slope = downward ? r - 1.0f : -(1.0f - 1.0f / r);

        if (approximatelyEqual (slope, 0.0f))
            slope = 0.0f;

        if (r >= infiniteRatio)
            slope = downward ? infiniteDownwardSlope : -1.0f;
    }

    float low = 0.0f, high = maxGain;

    if (downward)
    {
        low = -70.0f;
        high = 0.0f;
    }
    else if (slope < 0.0f)
    {
        high = 100.0f;
    }

    auto* level = levels.getWritePointer (0);

    for (int i = 0; i < n; ++i)
    {
        auto v = overThreshold.processSample (0, level[i] - thresholdDb + 100.0f) - 100.0f;
        v = juce::jmin (high, std::max (low, v));
        level[i] = slope * v;
    }

    overThreshold.snapToZero();
}

void DynamicsEngine::smoothGain (int numSamples)
{
    const auto n = juce::jmin (numSamples, levelCapacity());
    const auto upward = chunkRatio < 1.0f;
    const auto downward = chunkDownward;
    const auto* target = levels.getReadPointer (0);

    double result = 0.0;

    for (int i = 0; i < n; ++i)
    {
        const auto g = (double) target[i];

        // The attack phase is the one in which a rising detector level drives the gain change:
        // down for compression, up for both expanders. A target equal to the state moves
        // nothing and keeps the phase: otherwise a state that has reached its target (at once
        // with an attack time of 0) would count as releasing and use up its hold before the
        // detector level even falls.
        if (g != gainState)
            attacking = (downward || upward) ? g > gainState : gainState > g;

        if (attacking != wasAttacking)
        {
            if (attacking)
            {
                coefficientInUse = attackCoefficient;
                holdCounter = 0;
            }
            else
            {
                coefficientInUse = releaseCoefficient;
                holdCounter = holdSamples;
            }

            wasAttacking = attacking;
        }

        if (holdCounter > 0 && holdSamples > 0)
            --holdCounter;
        else
            gainState += (g - gainState) * coefficientInUse;

        result = upward ? juce::jmax (result, gainState) : juce::jmin (result, gainState);
    }

    // A state decaying towards 0 dB would otherwise end up denormal.
    if (std::abs (gainState) < 1.0e-30)
        gainState = 0.0;

    chunkResult = result;
}

float DynamicsEngine::processLinked (const juce::dsp::AudioBlock<float>& detector)
{
    const auto n = (int) detector.getNumSamples();

    updateParameters();
    detectLevel (detector);
    computeGain (n);
    smoothGain (n);

    return (float) chunkResult;
}
