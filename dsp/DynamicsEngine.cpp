#include "DynamicsEngine.h"
#include "ProcessorFeatures.h"

#include <core/MathUtilities.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <algorithm>
#include <limits>

#if defined (__SSE2__)
 #include <emmintrin.h>
#endif

#if VDN_AVX_AT_RUN_TIME
 #include <immintrin.h>
#endif

namespace
{
    constexpr float maxLinearLevel = 200.0f;
    constexpr float floorDb = -100.0f;
    constexpr float infiniteRatio = 12.0f;
    constexpr float infiniteDownwardSlope = 999.0f;

    /** The largest expander maximum gain the settings offer; a stored value above it counts as
        it, one below 0 (or not a number) as 0. */
    constexpr float largestExpanderMaxGain = 24.0f;

    /** The ceiling of the gain change in the modes that never boost: their slope and range keep
        the gain change at or below 0 dB by themselves. */
    constexpr float noGainCeiling = std::numeric_limits<float>::max();

    /** The most an upward expander boosts, in dB. The curve's own largest boost is the slope
        times the expander maximum gain: 11.1 x 6 = 66.6 dB at the steepest ratio with the default
        maximum, which this leaves untouched, but up to 266 dB with the largest maximum. Six bands
        of +18 dB gain and this boost come to 540 dB, so a +20 dBFS input stays about 210 dB below
        the largest float, and a band's 90 dB is far inside the gains every bell design keeps
        stable. */
    constexpr float largestUpwardBoost = 72.0f;


    constexpr float floorLinearLevel = 1.0e-5f;

    /** 20 log10 (x) for a positive normal x, written so that the compiler can run it on several
        samples at once (the library's log10 is a call per sample): x = m 2^e with m within
        [sqrt(1/2), sqrt(2)), and ln m from the series 2 (t + t^3/3 + t^5/5 + t^7/7) in
        t = (m - 1) / (m + 1), |t| < 0.172, whose remainder is below 1e-8. */
   #if VDN_AVX_AT_RUN_TIME
    __attribute__ ((always_inline))
   #endif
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
   #if VDN_AVX_AT_RUN_TIME
    __attribute__ ((always_inline))
   #endif
    inline void convertToDecibels (float* values, int n, float scale, float lowest) noexcept
    {
        for (int i = 0; i < n; ++i)
        {
            const auto v = values[i] > lowest ? values[i] : lowest;
            const auto dB = scale * decibelsOf (v);
            values[i] = dB > floorDb ? dB : floorDb;
        }
    }

   #if VDN_AVX_AT_RUN_TIME
    #pragma GCC push_options
    #pragma GCC target ("avx")
    /** convertToDecibels four values at a time (the exponent's integer steps have 128-bit
        registers only): the same operations on each value, so the same results to the bit. */
    void convertToDecibelsWide (float* values, int n, float scale, float lowest) noexcept
    {
        convertToDecibels (values, n, scale, lowest);
    }
    #pragma GCC pop_options

    #pragma GCC push_options
    #pragma GCC target ("avx2")
    /** convertToDecibels eight values at a time, the same results to the bit. */
    void convertToDecibelsWider (float* values, int n, float scale, float lowest) noexcept
    {
        convertToDecibels (values, n, scale, lowest);
    }
    #pragma GCC pop_options
   #endif

    void toDecibels (float* values, int n, float scale, float lowest) noexcept
    {
       #if VDN_AVX_AT_RUN_TIME
        if (vdn::processorHasAvx2())
        {
            convertToDecibelsWider (values, n, scale, lowest);
            return;
        }

        if (vdn::processorHasAvx())
        {
            convertToDecibelsWide (values, n, scale, lowest);
            return;
        }
       #endif

        convertToDecibels (values, n, scale, lowest);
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

    rms.ring.setSize (1, juce::jmax (1, (int) rate));
    rms.clear();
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
    takePeakLevels (detector);

    DynamicsEngine* self[] { this };
    finishLevels (self, 1);
}

void DynamicsEngine::takePeakLevels (const juce::dsp::AudioBlock<float>& detector) noexcept
{
    jassert ((int) detector.getNumSamples() <= levelCapacity());

    const auto n = juce::jmin ((int) detector.getNumSamples(), levelCapacity());
    const auto numChannels = juce::jmin ((int) detector.getNumChannels(), levels.getNumChannels());
    peakLevelSamples = juce::jmax (0, n);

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
}

void DynamicsEngine::finishLevels (DynamicsEngine* const* engines, int count) noexcept
{
    constexpr int widest = 4;
    DynamicsEngine* sliding[widest];
    int numSliding = 0;

    const auto slide = [&]
    {
        switch (numSliding)
        {
            case 1:  slideRmsTogether<1> (sliding); break;
            case 2:  slideRmsTogether<2> (sliding); break;
            case 3:  slideRmsTogether<3> (sliding); break;
            case 4:  slideRmsTogether<4> (sliding); break;
            default: break;
        }

        numSliding = 0;
    };

    for (int e = 0; e < count; ++e)
    {
        auto& engine = *engines[e];
        auto& rms = engine.rms;
        const auto n = engine.peakLevelSamples;

        if (n <= 0)
            continue;

        const auto pending = juce::jlimit (0, rms.ring.getNumSamples(), rms.pendingWindow.load());

        if (pending != rms.currentWindow)
        {
            rms.currentWindow = pending;
            rms.clear();
        }

        if ((float) rms.currentWindow > 1.0f)
        {
            sliding[numSliding++] = &engine;

            if (numSliding == widest)
                slide();
        }
        else
        {
            toDecibels (engine.levels.getWritePointer (0), n, 1.0f, floorLinearLevel);
        }
    }

    slide();
}

namespace
{
    /** The first half of a sliding-RMS step over a stretch of the ring that does not wrap: each
        level's square replaces the oldest square in the ring, and the level becomes what the
        running sum changes by (the square less the one it replaces). Returns the largest square
        of the stretch (0 for none). */
    float exchangeSquares (float* level, float* ring, int n) noexcept
    {
        int i = 0;
        auto largest = 0.0f;

       #if defined (__SSE2__)
        auto largestFour = _mm_setzero_ps();

        for (; i + 4 <= n; i += 4)
        {
            const auto x = _mm_loadu_ps (level + i);
            const auto square = _mm_mul_ps (x, x);
            _mm_storeu_ps (level + i, _mm_sub_ps (square, _mm_loadu_ps (ring + i)));
            _mm_storeu_ps (ring + i, square);
            largestFour = _mm_max_ps (largestFour, square);
        }

        alignas (16) float four[4];
        _mm_store_ps (four, largestFour);
        largest = std::max ({ four[0], four[1], four[2], four[3] });
       #endif

        for (; i < n; ++i)
        {
            const auto square = level[i] * level[i];
            level[i] = square - ring[i];
            ring[i] = square;
            largest = square > largest ? square : largest;
        }

        return largest;
    }

    /** A running sum of squares that has held a square this many times larger than itself has
        lost too many of its low bits to that square's rounding: it is summed anew. */
    constexpr float unreliableSumRatio = 256.0f;
}

void DynamicsEngine::SlidingRms::clear() noexcept
{
    ring.clear();
    runningSum = 0.0f;
    largestSquare = 0.0f;
}

void DynamicsEngine::SlidingRms::keepSumReliable() noexcept
{
    // The running sum adds each new square and subtracts the one it replaces. In single
    // precision, a square far above the others (a burst at the detector's limit) leaves a
    // rounding residue when it goes that may exceed the whole sum of what follows, and that
    // residue would stay for good. Once a square much larger than the sum has passed through
    // it (or the sum has gone below 0), the sum is taken afresh from the window's squares.
    if (largestSquare <= runningSum * unreliableSumRatio)
        return;

    const auto* squares = ring.getReadPointer (0);
    const auto window = juce::jlimit (0, ring.getNumSamples(), currentWindow);
    double sum = 0.0;

    for (int i = 0; i < window; ++i)
        sum += (double) squares[i];

    runningSum = (float) sum;
    largestSquare = runningSum;
}

template <int K>
void DynamicsEngine::slideRmsTogether (DynamicsEngine* const* engines) noexcept
{
    // The sliding mean of the squares; its root is taken in the dB conversion
    // (20 log10 sqrt (p) = 10 log10 p), so no square root is needed per sample. First the
    // squares go into the rings, stretch by stretch between the rings' wraps (each stretch at
    // once); then the running sums take the changes in order, those of the K engines
    // independent, so the processor works on all of them at once.
    struct Lane
    {
        float* level;
        float runningSum, reciprocal;
        int n;
    };

    Lane lanes[(size_t) K];
    auto common = std::numeric_limits<int>::max();

    for (int k = 0; k < K; ++k)
    {
        auto& rms = engines[k]->rms;
        auto& lane = lanes[k];
        const auto window = rms.currentWindow;
        lane.level = engines[k]->levels.getWritePointer (0);
        lane.reciprocal = 1.0f / (float) window;
        lane.runningSum = rms.runningSum;
        lane.n = engines[k]->peakLevelSamples;
        common = juce::jmin (common, lane.n);

        auto* ring = rms.ring.getWritePointer (0);
        auto writeIndex = (rms.writeIndex >= window || rms.writeIndex < 0) ? 0 : rms.writeIndex;

        for (int i = 0; i < lane.n;)
        {
            const auto stretch = juce::jmin (lane.n - i, window - writeIndex);
            rms.largestSquare = std::max (rms.largestSquare, exchangeSquares (lane.level + i, ring + writeIndex, stretch));
            i += stretch;
            writeIndex += stretch;

            if (writeIndex >= window)
                writeIndex = 0;
        }

        rms.writeIndex = writeIndex;
    }

    const auto step = [] (Lane& lane, int i) noexcept
    {
        lane.runningSum += lane.level[i];
        lane.level[i] = lane.runningSum * lane.reciprocal;
    };

    for (int i = 0; i < common; ++i)
    {
       #pragma GCC unroll 4
        for (int k = 0; k < K; ++k)
            step (lanes[k], i);
    }

    for (int k = 0; k < K; ++k)
    {
        auto& lane = lanes[k];

        for (int i = common; i < lane.n; ++i)
            step (lane, i);

        engines[k]->rms.runningSum = lane.runningSum;
        engines[k]->rms.keepSumReliable();

        toDecibels (lane.level, lane.n, 0.5f, floorLinearLevel * floorLinearLevel);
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

    // The expander maximum gain bounds the range above the threshold that drives the boost; the
    // boost itself (the slope times that range) is bounded only at the steepest settings.
    const auto maxGain = expanderMaxGain.load();
    const auto boundedMaxGain = maxGain > 0.0f ? juce::jmin (maxGain, largestExpanderMaxGain) : 0.0f;

    curve.low = 0.0f;
    curve.high = boundedMaxGain;
    curve.ceiling = noGainCeiling;

    if (downward)
    {
        curve.low = -70.0f;
        curve.high = 0.0f;
    }
    else if (curve.slope < 0.0f)
    {
        curve.high = 100.0f;
    }
    else if (curve.slope > 0.0f)
    {
        curve.ceiling = largestUpwardBoost;   // the upward expander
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
                                 float low, float high, float slope, float ceiling) noexcept
{
    const auto over = std::abs (level + offset);
    const auto constant = over > follower ? 0.0f : release;
    follower = over + constant * (follower - over);

    auto v = follower - 100.0f;
    v = juce::jmin (high, std::max (low, v));
    const auto change = slope * v;
    return change < ceiling ? change : ceiling;
}

void DynamicsEngine::computeGain (int numSamples)
{
    const auto n = juce::jmin (numSamples, levelCapacity());
    const auto curve = chunkCurve();
    const auto offset = 100.0f - curve.threshold;
    auto* level = levels.getWritePointer (0);
    auto follower = overThresholdState;

    for (int i = 0; i < n; ++i)
        level[i] = curveSample (level[i], offset, overThresholdRelease, follower, curve.low, curve.high,
                                curve.slope, curve.ceiling);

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
                                        lane.curve.low, lane.curve.high, lane.curve.slope, lane.curve.ceiling);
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
   #if VDN_AVX_AT_RUN_TIME
    if (count > 1 && vdn::processorHasAvx())
    {
        for (int first = 0; first < count; first += 8)
        {
            const auto group = juce::jmin (8, count - first);

            if (group == 1)
                computeAndSmoothTogether<1> (engines + first, numSamples);
            else
                computeAndSmoothInLanes (engines + first, group, numSamples);
        }

        return;
    }
   #endif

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

#if VDN_AVX_AT_RUN_TIME
namespace
{
    /** The chunk's settings and running values of up to eight engines, one lane each, for the
        lane kernel below; booleans are lane masks (every bit set for true).

        The kernel works on each smoother in a mirrored form: where an engine attacks on a
        falling target (compression), its target and state are negated (flip holds the sign
        bit), so that every lane attacks on a rising target and one comparison decides for all.
        Negation is exact in every operation the smoother uses (rounding to nearest is
        symmetric), so the mirrored state is the negated state; the two can differ only in the
        sign of a zero, which no comparison sees and the state's snapping to zero removes. The
        chunk's extreme is kept as a maximum: of the state, or where the engine keeps the
        minimum, of the negated state (resultFlip mirrors the state where flip has not), which
        gives the negated minimum (negatedResult holds the sign bit there). */
    struct SmoothingLanes
    {
        static constexpr int maxLanes = 8;

        const float* level[maxLanes];
        alignas (32) float offset[maxLanes], release[maxLanes], follower[maxLanes];
        alignas (32) float low[maxLanes], high[maxLanes], slope[maxLanes], ceiling[maxLanes];
        alignas (32) double state[maxLanes], coefficient[maxLanes], attackCoefficient[maxLanes];
        alignas (32) double releaseCoefficient[maxLanes], holdCounter[maxLanes], holdSamples[maxLanes];
        alignas (32) double attacking[maxLanes], wasAttacking[maxLanes], holdOn[maxLanes];
        alignas (32) double flip[maxLanes], resultFlip[maxLanes], negatedResult[maxLanes], result[maxLanes];
        int numSamples = 0;
    };

    double laneMask (bool b) noexcept
    {
        const std::uint64_t bits = b ? ~std::uint64_t (0) : 0;
        double d;
        std::memcpy (&d, &bits, sizeof (d));
        return d;
    }

    bool isLaneSet (double mask) noexcept
    {
        std::uint64_t bits;
        std::memcpy (&bits, &mask, sizeof (bits));
        return (bits >> 63) != 0;
    }

    /** -0.0 (the sign bit alone) where negate is set, otherwise +0.0: an exclusive-or mask. */
    double signMask (bool negate) noexcept
    {
        return negate ? -0.0 : 0.0;
    }
}

 #pragma GCC push_options
 #pragma GCC target ("avx")

namespace
{
    /** Lane by lane: ifTrue where the mask's sign bit is set, otherwise ifFalse; one blend
        instruction. Written out because the compiler, allowed no 256-bit integer compares,
        would otherwise take the blend apart into a branch per lane. */
    inline __m256d blend (__m256d ifFalse, __m256d ifTrue, __m256d mask) noexcept
    {
        __m256d result;
        asm ("vblendvpd %3, %2, %1, %0" : "=x" (result) : "x" (ifFalse), "x" (ifTrue), "x" (mask));
        return result;
    }

    /** The followers of eight engines and the smoothers of 4 G of them (G is 1 or 2), engine k in
        lane k: the followers in one register of single-precision lanes, the smoothers in G
        registers of double-precision lanes, every decision a comparison and a blend. Each lane's
        arithmetic is that of curveSample and Smoother::step (mirrored, see SmoothingLanes), so
        every lane gives what its engine's own pass gives, to the bit. */
    template <int G>
    void smoothInLanes (SmoothingLanes& lanes) noexcept
    {
        const auto absMask = _mm256_castsi256_ps (_mm256_set1_epi32 (0x7fffffff));
        const auto hundred = _mm256_set1_ps (100.0f);
        const auto zero = _mm256_setzero_pd(), one = _mm256_set1_pd (1.0);

        const auto offset = _mm256_load_ps (lanes.offset);
        const auto release = _mm256_load_ps (lanes.release);
        const auto low = _mm256_load_ps (lanes.low);
        const auto high = _mm256_load_ps (lanes.high);
        const auto ceiling = _mm256_load_ps (lanes.ceiling);
        const auto slope = _mm256_load_ps (lanes.slope);
        auto follower = _mm256_load_ps (lanes.follower);

        constexpr auto size = (size_t) G;
        __m256d attackCoefficient[size], releaseCoefficient[size], holdSamples[size], holdOn[size], resultFlip[size];
        __m256d state[size], coefficient[size], holdCounter[size], attacking[size], wasAttacking[size], result[size];

        for (int r = 0; r < G; ++r)
        {
            const auto at = 4 * r;
            const auto flip = _mm256_load_pd (lanes.flip + at);
            attackCoefficient[r] = _mm256_load_pd (lanes.attackCoefficient + at);
            releaseCoefficient[r] = _mm256_load_pd (lanes.releaseCoefficient + at);
            holdSamples[r] = _mm256_load_pd (lanes.holdSamples + at);
            holdOn[r] = _mm256_load_pd (lanes.holdOn + at);
            resultFlip[r] = _mm256_load_pd (lanes.resultFlip + at);
            state[r] = _mm256_xor_pd (_mm256_load_pd (lanes.state + at), flip);
            coefficient[r] = _mm256_load_pd (lanes.coefficient + at);
            holdCounter[r] = _mm256_load_pd (lanes.holdCounter + at);
            attacking[r] = _mm256_load_pd (lanes.attacking + at);
            wasAttacking[r] = _mm256_load_pd (lanes.wasAttacking + at);
            result[r] = _mm256_load_pd (lanes.negatedResult + at);  // the result starts at 0
        }

        const auto* const* level = lanes.level;

        for (int i = 0; i < lanes.numSamples; ++i)
        {
            // curveSample, with the slope negated in mirrored lanes
            __m256 x;

            if constexpr (G == 1)
            {
                const auto four = _mm_set_ps (level[3][i], level[2][i], level[1][i], level[0][i]);
                x = _mm256_insertf128_ps (_mm256_castps128_ps256 (four), four, 1);
            }
            else
            {
                x = _mm256_set_ps (level[7][i], level[6][i], level[5][i], level[4][i],
                                   level[3][i], level[2][i], level[1][i], level[0][i]);
            }

            const auto over = _mm256_and_ps (_mm256_add_ps (x, offset), absMask);
            const auto constant = _mm256_andnot_ps (_mm256_cmp_ps (over, follower, _CMP_GT_OQ), release);
            follower = _mm256_add_ps (over, _mm256_mul_ps (constant, _mm256_sub_ps (follower, over)));
            auto v = _mm256_sub_ps (follower, hundred);
            v = _mm256_max_ps (v, low);    // std::max (low, v): v where low < v, else low
            v = _mm256_min_ps (v, high);   // jmin (high, v): v where v < high, else high
            // change < ceiling ? change : ceiling, as curveSample
            const auto targets = _mm256_min_ps (_mm256_mul_ps (slope, v), ceiling);
            const __m256d target[2] { _mm256_cvtps_pd (_mm256_castps256_ps128 (targets)),
                                      _mm256_cvtps_pd (_mm256_extractf128_ps (targets, 1)) };

            // Smoother::step
           #pragma GCC unroll 2
            for (int r = 0; r < G; ++r)
            {
                const auto g = target[r];

                // A target that differs from the state sets the phase: attack where it rises.
                const auto rising = _mm256_cmp_pd (g, state[r], _CMP_GT_OQ);
                const auto moves = _mm256_cmp_pd (g, state[r], _CMP_NEQ_UQ);
                attacking[r] = blend (attacking[r], rising, moves);

                const auto turned = _mm256_xor_pd (attacking[r], wasAttacking[r]);
                const auto phaseCoefficient = blend (releaseCoefficient[r], attackCoefficient[r], attacking[r]);
                coefficient[r] = blend (coefficient[r], phaseCoefficient, turned);
                holdCounter[r] = blend (holdCounter[r], _mm256_andnot_pd (attacking[r], holdSamples[r]), turned);
                wasAttacking[r] = attacking[r];

                // The counter counts down while holding; subtracting 0 leaves it as it is.
                const auto holding = _mm256_and_pd (_mm256_cmp_pd (holdCounter[r], zero, _CMP_GT_OQ), holdOn[r]);
                holdCounter[r] = _mm256_sub_pd (holdCounter[r], _mm256_and_pd (holding, one));
                const auto moved = _mm256_add_pd (state[r], _mm256_mul_pd (_mm256_sub_pd (g, state[r]), coefficient[r]));
                state[r] = blend (moved, state[r], holding);

                // The later of equal values is kept, as jmax and jmin keep the earlier result.
                result[r] = _mm256_max_pd (_mm256_xor_pd (state[r], resultFlip[r]), result[r]);
            }
        }

        _mm256_store_ps (lanes.follower, follower);

        for (int r = 0; r < G; ++r)
        {
            const auto at = 4 * r;
            _mm256_store_pd (lanes.state + at, _mm256_xor_pd (state[r], _mm256_load_pd (lanes.flip + at)));
            _mm256_store_pd (lanes.coefficient + at, coefficient[r]);
            _mm256_store_pd (lanes.holdCounter + at, holdCounter[r]);
            _mm256_store_pd (lanes.attacking + at, attacking[r]);
            _mm256_store_pd (lanes.wasAttacking + at, wasAttacking[r]);
            _mm256_store_pd (lanes.result + at, _mm256_xor_pd (result[r], _mm256_load_pd (lanes.negatedResult + at)));
        }
    }
}

 #pragma GCC pop_options

void DynamicsEngine::computeAndSmoothInLanes (DynamicsEngine* const* engines, int count, int numSamples) noexcept
{
    // Lanes without an engine repeat the first one and are thrown away.
    jassert (count >= 1 && count <= SmoothingLanes::maxLanes);

    SmoothingLanes lanes;
    auto n = numSamples;

    for (int k = 0; k < SmoothingLanes::maxLanes; ++k)
    {
        auto& engine = *engines[k < count ? k : 0];
        const auto curve = engine.chunkCurve();
        const auto s = engine.takeSmoother();
        const auto lane = (size_t) k;
        const auto mirrored = ! s.attackWhenRising;

        lanes.level[lane] = engine.levels.getReadPointer (0);
        lanes.offset[lane] = 100.0f - curve.threshold;
        lanes.release[lane] = engine.overThresholdRelease;
        lanes.follower[lane] = engine.overThresholdState;
        lanes.low[lane] = curve.low;
        lanes.high[lane] = curve.high;
        lanes.slope[lane] = mirrored ? -curve.slope : curve.slope;

        // Only the upward expander has a ceiling below the largest float, and it never mirrors.
        jassert (! mirrored || curve.ceiling == noGainCeiling);
        lanes.ceiling[lane] = curve.ceiling;

        lanes.state[lane] = s.gainState;
        lanes.coefficient[lane] = s.coefficientInUse;
        lanes.attackCoefficient[lane] = s.attackCoefficient;
        lanes.releaseCoefficient[lane] = s.releaseCoefficient;
        lanes.holdCounter[lane] = (double) s.holdCounter;
        lanes.holdSamples[lane] = (double) s.holdSamples;
        lanes.attacking[lane] = laneMask (s.attacking);
        lanes.wasAttacking[lane] = laneMask (s.wasAttacking);
        lanes.holdOn[lane] = laneMask (s.holdSamples > 0);

        // The mirrored state of compression is already the negated one whose maximum is wanted;
        // downward expansion keeps the minimum of an unmirrored state.
        lanes.flip[lane] = signMask (mirrored);
        lanes.resultFlip[lane] = signMask (! s.upward && ! mirrored);
        lanes.negatedResult[lane] = signMask (! s.upward);

        n = juce::jmin (n, engine.levelCapacity());
    }

    lanes.numSamples = n;

    if (count <= 4)
        smoothInLanes<1> (lanes);
    else
        smoothInLanes<2> (lanes);

    for (int k = 0; k < count; ++k)
    {
        auto& engine = *engines[k];
        const auto lane = (size_t) k;
        auto s = engine.takeSmoother();
        s.gainState = lanes.state[lane];
        s.coefficientInUse = lanes.coefficient[lane];
        s.holdCounter = (int) lanes.holdCounter[lane];
        s.attacking = isLaneSet (lanes.attacking[lane]);
        s.wasAttacking = isLaneSet (lanes.wasAttacking[lane]);
        s.result = lanes.result[lane];

        engine.overThresholdState = snappedToZero (lanes.follower[lane]);
        engine.returnSmoother (s);
    }
}
#endif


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
