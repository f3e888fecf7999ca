#include "DynamicsEngine.h"

#include <core/MathUtilities.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <algorithm>
#include <limits>

namespace
{
    constexpr float maxLinearLevel = 200.0f;
    constexpr float floorDb = -100.0f;
    constexpr float infiniteRatio = 12.0f;
    constexpr float infiniteDownwardSlope = 999.0f;


    constexpr float floorLinearLevel = 1.0e-5f;

    /** 20 log10 (x) for a positive normal x, written so that the compiler can run it on several
        samples at once (the library's log10 is a call per sample): x = m 2^e with m within
        [sqrt(1/2), sqrt(2)), and ln m from the series 2 (t + t^3/3 + t^5/5 + t^7/7) in
        t = (m - 1) / (m + 1), |t| < 0.172, whose remainder is below 1e-8. */
    inline float decibelsOf (float x) noexcept
    {
        std::int32_t bits;
        std::memcpy (&bits, &x, sizeof (bits));

        // Mantissas above sqrt(2) are halved (exponent field 126 instead of 127) and the exponent
        // raised by one; integer selects keep the loop free of branches.
        const auto mantissa = bits & 0x007fffff;
        const std::int32_t high = mantissa > 0x3504f3 ? 1 : 0;
        const auto exponent = (float) (((bits >> 23) & 0xff) - 127 + high);
        bits = mantissa | ((127 - high) << 23);

        float m;
        std::memcpy (&m, &bits, sizeof (m));

        const auto t = (m - 1.0f) / (m + 1.0f);
        const auto t2 = t * t;
        const auto lnM = 2.0f * t * (1.0f + t2 * (1.0f / 3.0f + t2 * (1.0f / 5.0f + t2 * (1.0f / 7.0f))));
        constexpr float ln2 = 0.693147181f;
        constexpr float decibelsPerNeper = 8.68588964f; // 20 / ln 10
        return (lnM + exponent * ln2) * decibelsPerNeper;
    }

    /** Replaces each value with scale x 20 log10 (value), where values at or below lowest (the
        -100 dB floor) read as the floor. Conversion error is about 1e-5 dB. */
    void toDecibels (float* values, int n, float scale, float lowest) noexcept
    {
        for (int i = 0; i < n; ++i)
        {
            const auto v = values[i] > lowest ? values[i] : lowest;
            const auto dB = scale * decibelsOf (v);
            values[i] = dB > floorDb ? dB : floorDb;
        }
    }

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

    overThresholdRelease = overThresholdReleaseFor (spec.sampleRate);
    overThresholdState = 0.0f;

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

    auto* level = levels.getWritePointer (0);

    // The louder of the first two channels, limited to [0, maxLinearLevel]; written so that a
    // NaN level becomes 0 (a NaN in the first channel gives way to the second).
    if (numChannels > 1)
    {
        const auto* first = detector.getChannelPointer (0);
        const auto* second = detector.getChannelPointer (1);

        for (int i = 0; i < n; ++i)
        {
            const auto a = std::abs (first[i]), b = std::abs (second[i]);
            level[i] = juce::jmin (maxLinearLevel, std::max (0.0f, a > b ? a : b));
        }
    }
    else if (numChannels == 1)
    {
        const auto* first = detector.getChannelPointer (0);

        for (int i = 0; i < n; ++i)
            level[i] = juce::jmin (maxLinearLevel, std::max (0.0f, std::abs (first[i])));
    }
    else
    {
        std::fill (level, level + n, 0.0f);
    }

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
        // The sliding mean of the squares; its root is taken in the dB conversion below
        // (20 log10 sqrt (p) = 10 log10 p), so no square root is needed per sample.
        auto* ring = rms.ring.getWritePointer (0);
        const auto reciprocal = 1.0f / (float) window;

        auto writeIndex = rms.writeIndex;
        auto runningSum = rms.runningSum;

        if (writeIndex >= window || writeIndex < 0)
            writeIndex = 0;

        for (int i = 0; i < n; ++i)
        {
            const auto square = level[i] * level[i];
            runningSum += square - ring[writeIndex];
            ring[writeIndex] = square;

            if (++writeIndex >= window)
                writeIndex = 0;

            level[i] = runningSum * reciprocal;
        }

        rms.writeIndex = writeIndex;
        rms.runningSum = runningSum;

        toDecibels (level, n, 0.5f, floorLinearLevel * floorLinearLevel);
    }
    else
    {
        toDecibels (level, n, 1.0f, floorLinearLevel);
    }
}

DynamicsEngine::StaticCurve DynamicsEngine::chunkCurve() const noexcept
{
    const auto r = chunkRatio;
    const auto downward = chunkDownward;

    StaticCurve curve;
    curve.threshold = threshold.load();

    if (! approximatelyEqual (r, 1.0f))
    {
        curve.slope = downward ? r - 1.0f : -(1.0f - 1.0f / r);

        if (approximatelyEqual (curve.slope, 0.0f))
            curve.slope = 0.0f;

        if (r >= infiniteRatio)
            curve.slope = downward ? infiniteDownwardSlope : -1.0f;
    }

    curve.low = 0.0f;
    curve.high = expanderMaxGain.load();

    if (downward)
    {
        curve.low = -70.0f;
        curve.high = 0.0f;
    }
    else if (curve.slope < 0.0f)
    {
        curve.high = 100.0f;
    }

    return curve;
}

float DynamicsEngine::overThresholdReleaseFor (double rate) noexcept
{
    // A release time of 20 ms in the form of a one-pole peak follower's constant,
    // exp (-2 pi 1000 / (rate 20)).
    const auto expFactor = -2.0 * juce::MathConstants<double>::pi * 1000.0 / rate;
    return (float) std::exp (expFactor / (double) overThresholdReleaseMs);
}

/** One sample of the static curve: the level's distance above the threshold, offset by 100 dB so
    that it stays positive, through the over-threshold peak follower (instant rise, 20 ms fall),
    then clipped to the mode's range and scaled by the slope: the wanted gain change in dB. */
static inline float curveSample (float level, float offset, float release, float& follower,
                                 float low, float high, float slope) noexcept
{
    const auto over = std::abs (level + offset);
    const auto constant = over > follower ? 0.0f : release;
    follower = over + constant * (follower - over);

    auto v = follower - 100.0f;
    v = juce::jmin (high, std::max (low, v));
    return slope * v;
}

void DynamicsEngine::computeGain (int numSamples)
{
    const auto n = juce::jmin (numSamples, levelCapacity());
    const auto curve = chunkCurve();
    const auto offset = 100.0f - curve.threshold;
    auto* level = levels.getWritePointer (0);
    auto follower = overThresholdState;

    for (int i = 0; i < n; ++i)
        level[i] = curveSample (level[i], offset, overThresholdRelease, follower, curve.low, curve.high, curve.slope);

    overThresholdState = snappedToZero (follower);
}

DynamicsEngine::Smoother DynamicsEngine::takeSmoother() const noexcept
{
    Smoother s;
    s.gainState = gainState;
    s.coefficientInUse = coefficientInUse;
    s.attackCoefficient = attackCoefficient;
    s.releaseCoefficient = releaseCoefficient;
    s.holdCounter = holdCounter;
    s.holdSamples = holdSamples;
    s.attacking = attacking;
    s.wasAttacking = wasAttacking;
    s.upward = chunkRatio < 1.0f;
    s.attackWhenRising = chunkDownward || s.upward;
    return s;
}

void DynamicsEngine::returnSmoother (const Smoother& s) noexcept
{
    gainState = s.gainState;
    coefficientInUse = s.coefficientInUse;
    holdCounter = s.holdCounter;
    attacking = s.attacking;
    wasAttacking = s.wasAttacking;

    // A state decaying towards 0 dB would otherwise end up denormal.
    if (std::abs (gainState) < 1.0e-30)
        gainState = 0.0;

    chunkResult = s.result;
}

inline void DynamicsEngine::Smoother::step (double g) noexcept
{
    // The attack phase is the one in which a rising detector level drives the gain change:
    // down for compression, up for both expanders. A target equal to the state moves nothing
    // and keeps the phase: otherwise a state that has reached its target (at once with an
    // attack time of 0) would count as releasing and use up its hold before the detector level
    // even falls.
    if (g != gainState)
        attacking = attackWhenRising ? g > gainState : gainState > g;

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

void DynamicsEngine::smoothGain (int numSamples)
{
    const auto n = juce::jmin (numSamples, levelCapacity());
    const auto* target = levels.getReadPointer (0);
    auto s = takeSmoother();

    for (int i = 0; i < n; ++i)
        s.step ((double) target[i]);

    returnSmoother (s);
}

void DynamicsEngine::computeAndSmoothGain (int numSamples)
{
    DynamicsEngine* self[] { this };
    computeAndSmoothGains (self, 1, numSamples);
}

template <int K>
void DynamicsEngine::computeAndSmoothTogether (DynamicsEngine* const* engines, int numSamples) noexcept
{
    // Everything an engine's two recursions need, in locals: the follower's and the smoother's
    // steps of the K engines are independent, so the processor works on all of them at once.
    struct Lane
    {
        const float* level;
        StaticCurve curve;
        float offset, release, follower;
        Smoother smoother;
    };

    Lane lanes[(size_t) K];
    auto n = numSamples;

    for (int k = 0; k < K; ++k)
    {
        auto& engine = *engines[k];
        auto& lane = lanes[k];
        lane.level = engine.levels.getReadPointer (0);
        lane.curve = engine.chunkCurve();
        lane.offset = 100.0f - lane.curve.threshold;
        lane.release = engine.overThresholdRelease;
        lane.follower = engine.overThresholdState;
        lane.smoother = engine.takeSmoother();
        n = juce::jmin (n, engine.levelCapacity());
    }

    for (int i = 0; i < n; ++i)
    {
       #pragma GCC unroll 4
        for (int k = 0; k < K; ++k)
        {
            auto& lane = lanes[k];
            const auto g = curveSample (lane.level[i], lane.offset, lane.release, lane.follower,
                                        lane.curve.low, lane.curve.high, lane.curve.slope);
            lane.smoother.step ((double) g);
        }
    }

    for (int k = 0; k < K; ++k)
    {
        engines[k]->overThresholdState = snappedToZero (lanes[k].follower);
        engines[k]->returnSmoother (lanes[k].smoother);
    }
}

void DynamicsEngine::computeAndSmoothGains (DynamicsEngine* const* engines, int count, int numSamples) noexcept
{
    constexpr int widest = 4;

    for (int first = 0; first < count; first += widest)
    {
        switch (juce::jmin (widest, count - first))
        {
            case 1:  computeAndSmoothTogether<1> (engines + first, numSamples); break;
            case 2:  computeAndSmoothTogether<2> (engines + first, numSamples); break;
            case 3:  computeAndSmoothTogether<3> (engines + first, numSamples); break;
            default: computeAndSmoothTogether<4> (engines + first, numSamples); break;
        }
    }
}

float DynamicsEngine::snappedToZero (float value) noexcept
{
    return (value < -1.0e-8f || value > 1.0e-8f) ? value : 0.0f;
}

float DynamicsEngine::processLinked (const juce::dsp::AudioBlock<float>& detector)
{
    const auto n = (int) detector.getNumSamples();

    updateParameters();
    detectLevel (detector);
    computeAndSmoothGain (n);

    return (float) chunkResult;
}
