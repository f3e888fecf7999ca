#include <dsp/DynamicsEngine.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <iterator>
#include <memory>
#include <vector>

namespace
{
    constexpr double rate = 48000.0;
    constexpr int chunk = 128;

    float dbToGain (float dB) { return std::pow (10.0f, dB / 20.0f); }

    /** One engine prepared at 48 kHz, fed chunk by chunk from a detector buffer of its own. */
    struct EngineRig
    {
        explicit EngineRig (int numChannels = 1, float attackMs = 0.0f, float holdMs = 0.0f, float releaseMs = 0.0f)
            : engine (attackMs, holdMs, releaseMs, 1.0f, 0.0f, 0.0f),
              detector (numChannels, chunk)
        {
            engine.prepare ({ rate, (juce::uint32) chunk, (juce::uint32) numChannels });
        }

        void setDynamics (DynamicsMode mode, float ratio, float thresholdDb)
        {
            engine.setDynamicsMode ((int) mode);
            engine.setRatio (ratio);
            engine.setThreshold (thresholdDb);
        }

        /** Runs chunks of a constant (DC) detector level per channel; returns the last result. */
        float runConstant (std::vector<float> linearLevels, int numChunks, int chunkLength = chunk)
        {
            for (int c = 0; c < detector.getNumChannels(); ++c)
                juce::FloatVectorOperations::fill (detector.getWritePointer (c), linearLevels[(size_t) c], chunk);

            return runChunks (numChunks, chunkLength);
        }

        float runChunks (int numChunks, int chunkLength = chunk)
        {
            float result = 0.0f;
            juce::dsp::AudioBlock<float> block (detector);

            for (int i = 0; i < numChunks; ++i)
                result = engine.processLinked (block.getSubBlock (0, (size_t) chunkLength));

            return result;
        }

        /** Runs single-sample chunks and records the smoothed gain after each sample. */
        std::vector<double> traceConstant (float linearLevel, int numSamples)
        {
            std::vector<double> trace;
            juce::FloatVectorOperations::fill (detector.getWritePointer (0), linearLevel, chunk);
            juce::dsp::AudioBlock<float> block (detector);

            for (int i = 0; i < numSamples; ++i)
            {
                engine.processLinked (block.getSubBlock (0, 1));
                trace.push_back (engine.getGainState());
            }

            return trace;
        }

        DynamicsEngine engine;
        juce::AudioBuffer<float> detector;
    };

    /** First index at which the trace reaches the value, coming from either side. */
    int firstCrossing (const std::vector<double>& trace, double value, bool falling)
    {
        for (size_t i = 0; i < trace.size(); ++i)
            if (falling ? trace[i] <= value : trace[i] >= value)
                return (int) i;

        return -1;
    }
}

TEST (DynamicsEngine, StaticCurvesSettleAtTheirGainChange)
{
    struct Case
    {
        DynamicsMode mode;
        float ratio, thresholdDb, levelDb, expanderMaxGain, expectedDb;
    };

    using M = DynamicsMode;
    const Case cases[] {
        // compression: -(1 - 1/R) per dB above the threshold, the range ending 100 dB above it
        { M::compression, 4.0f, -20.0f, -8.0f, 6.0f, -9.0f },
        { M::compression, 2.0f, -30.0f, -10.0f, 6.0f, -10.0f },
        { M::compression, 4.0f, -20.0f, -30.0f, 6.0f, 0.0f },
        { M::compression, 12.0f, -20.0f, -8.0f, 6.0f, -12.0f },
        { M::compression, 12.1f, -40.0f, -10.0f, 6.0f, -30.0f },
        { M::compression, 4.0f, -70.0f, 40.0f, 6.0f, -75.0f },
        // downward expansion: (R - 1) per dB below the threshold, down to 70 dB below it
        { M::downwardExpansion, 2.0f, -20.0f, -40.0f, 6.0f, -20.0f },
        { M::downwardExpansion, 2.0f, -10.0f, -90.0f, 6.0f, -70.0f },
        { M::downwardExpansion, 3.0f, -20.0f, -25.0f, 6.0f, -10.0f },
        { M::downwardExpansion, 2.0f, -20.0f, -10.0f, 6.0f, 0.0f },
        { M::downwardExpansion, 12.0f, -20.0f, -21.0f, 6.0f, -999.0f },
        // upward expansion: (R - 1) per dB above the threshold, over at most the maximum gain
        { M::upwardExpansion, 3.0f, -20.0f, -18.0f, 6.0f, 4.0f },
        { M::upwardExpansion, 3.0f, -20.0f, -10.0f, 6.0f, 12.0f },
        { M::upwardExpansion, 12.1f, -40.0f, -20.0f, 6.0f, 66.6f },
        { M::upwardExpansion, 1.5f, -40.0f, -20.0f, 6.0f, 3.0f },
        { M::upwardExpansion, 2.0f, -30.0f, -20.0f, 3.0f, 3.0f },
        { M::upwardExpansion, 3.0f, -20.0f, -30.0f, 6.0f, 0.0f },
        { M::upwardExpansion, 3.0f, -40.0f, -10.0f, 24.0f, 48.0f },
        { M::upwardExpansion, 4.0f, -40.0f, -10.0f, 24.0f, 72.0f },
        // ... and never more than 72 dB of boost, which only the steepest settings reach
        { M::upwardExpansion, 5.0f, -40.0f, -10.0f, 24.0f, 72.0f },
        { M::upwardExpansion, 12.1f, -40.0f, -20.0f, 12.0f, 72.0f },
        { M::upwardExpansion, 12.1f, -40.0f, -20.0f, 24.0f, 72.0f },
        // a maximum gain from a damaged state counts as the nearest of 0 and 24 dB
        { M::upwardExpansion, 3.0f, -40.0f, -10.0f, 1.0e6f, 48.0f },
        { M::upwardExpansion, 12.1f, -40.0f, -20.0f, -6.0f, 0.0f },
        { M::upwardExpansion, 12.1f, -40.0f, -20.0f, std::numeric_limits<float>::quiet_NaN(), 0.0f },
    };

    for (const auto& c : cases)
    {
        EngineRig rig;
        rig.setDynamics (c.mode, c.ratio, c.thresholdDb);
        rig.engine.setExpanderMaxGain (c.expanderMaxGain);

        EXPECT_NEAR (rig.runConstant ({ dbToGain (c.levelDb) }, 20), c.expectedDb, 0.1)
            << "mode " << (int) c.mode << ", ratio " << c.ratio << ", threshold " << c.thresholdDb
            << ", level " << c.levelDb;
    }
}

TEST (DynamicsEngine, RatioOneIsNeutralInEveryMode)
{
    const float ratios[] { 1.0f, std::nextafter (1.0f, 2.0f) };
    const float levelsDb[] { -90.0f, -30.0f, -10.0f, 0.0f, 20.0f };

    for (auto mode : { DynamicsMode::compression, DynamicsMode::downwardExpansion, DynamicsMode::upwardExpansion })
        for (auto ratio : ratios)
            for (auto levelDb : levelsDb)
            {
                EngineRig rig;
                rig.setDynamics (mode, ratio, -20.0f);
                EXPECT_EQ (rig.runConstant ({ dbToGain (levelDb) }, 10), 0.0f)
                    << "mode " << (int) mode << ", level " << levelDb;
            }
}

TEST (DynamicsEngine, SilentDetectorReadsAsMinus100Decibels)
{
    // A threshold 10 dB above the floor: a silent detector lies 10 dB under it.
    EngineRig rig;
    rig.setDynamics (DynamicsMode::downwardExpansion, 2.0f, -90.0f);
    EXPECT_NEAR (rig.runConstant ({ 0.0f }, 10), -10.0f, 1.0e-3);
}

TEST (DynamicsEngine, ModeAndRatioPairUpWhateverTheOrderOfTheirSetters)
{
    // The band hands over its ratio parameter and its mode unchanged; the engine derives its
    // working ratio from both at the start of each chunk, so the order in which the two settings
    // arrive (possibly on different threads) cannot leave the pair mismatched.
    for (const bool modeFirst : { true, false })
    {
        EngineRig rig;
        rig.setDynamics (DynamicsMode::compression, 4.0f, -20.0f);
        EXPECT_NEAR (rig.runConstant ({ dbToGain (-16.0f) }, 10), -3.0f, 0.01);

        if (modeFirst)
        {
            rig.engine.setDynamicsMode ((int) DynamicsMode::upwardExpansion);
            rig.engine.setRatio (3.0f);
        }
        else
        {
            rig.engine.setRatio (3.0f);
            rig.engine.setDynamicsMode ((int) DynamicsMode::upwardExpansion);
        }

        EXPECT_NEAR (rig.runConstant ({ dbToGain (-18.0f) }, 10), 4.0f, 0.01) << "mode first: " << modeFirst;

        // Back to compression: the same ratio now compresses.
        rig.engine.setDynamicsMode ((int) DynamicsMode::compression);
        EXPECT_NEAR (rig.runConstant ({ dbToGain (-17.0f) }, 10), -2.0f, 0.01);

        // Unknown codes compress.
        rig.engine.setDynamicsMode (7);
        EXPECT_NEAR (rig.runConstant ({ dbToGain (-17.0f) }, 10), -2.0f, 0.01);
    }
}

TEST (DynamicsEngine, AttackHoldAndReleaseTiming)
{
    // Attack: a step from silence to 20 dB over the threshold at an infinite ratio reaches
    // 1 - 1/e of its -20 dB after the attack time.
    {
        EngineRig rig (1, 10.0f, 0.0f, 100.0f);
        rig.setDynamics (DynamicsMode::compression, 12.0f, -40.0f);
        const auto trace = rig.traceConstant (dbToGain (-20.0f), 4800);
        const auto crossing = firstCrossing (trace, -20.0 * (1.0 - std::exp (-1.0)), true);
        EXPECT_NEAR (crossing, 480, 2);
        EXPECT_NEAR (trace.back(), -20.0, 0.01);

        // Release: back to silence, the cut falls to 1/e of its depth after the release time,
        // plus the few milliseconds the over-threshold detector needs to drop.
        const auto release = rig.traceConstant (0.0f, 48000);
        const auto releaseCrossing = firstCrossing (release, -20.0 * std::exp (-1.0), false);
        EXPECT_GE (releaseCrossing, 4800);
        EXPECT_LE (releaseCrossing, 4800 + 300);
        EXPECT_NEAR (release.back(), 0.0, 0.01);
    }

    // Hold: 10 ms at 48 kHz keeps the state for 480 samples after the detector falls.
    {
        EngineRig rig (1, 0.0f, 10.0f, 0.0f);
        rig.setDynamics (DynamicsMode::compression, 12.0f, -40.0f);
        rig.traceConstant (dbToGain (-20.0f), 100);
        const auto trace = rig.traceConstant (0.0f, 1000);

        for (int i = 0; i < 480; ++i)
            ASSERT_EQ (trace[(size_t) i], -20.0) << i;

        EXPECT_GT (trace[480], -20.0);
    }

    // A renewed rise during the hold ends it at once.
    {
        EngineRig rig (1, 0.0f, 10.0f, 0.0f);
        rig.setDynamics (DynamicsMode::compression, 12.0f, -40.0f);
        rig.traceConstant (dbToGain (-20.0f), 100);
        rig.traceConstant (0.0f, 100);
        const auto trace = rig.traceConstant (dbToGain (-10.0f), 1);
        EXPECT_NEAR (trace[0], -30.0, 1.0e-3);
    }
}

TEST (DynamicsEngine, TimeChangesWaitForTheNextChangeOfPhase)
{
    EngineRig rig (1, 100.0f, 0.0f, 0.0f);
    rig.setDynamics (DynamicsMode::compression, 12.0f, -40.0f);
    rig.traceConstant (dbToGain (-20.0f), 10);   // attacking slowly

    rig.engine.setAttack (0.0f);
    const auto stillSlow = rig.traceConstant (dbToGain (-20.0f), 10);
    EXPECT_GT (stillSlow.back(), -5.0);

    rig.traceConstant (0.0f, 2000);              // release (instant) back to 0 dB
    const auto fast = rig.traceConstant (dbToGain (-20.0f), 1);
    EXPECT_NEAR (fast[0], -20.0, 1.0e-3);
}

TEST (DynamicsEngine, GainStateStartsAtZeroDecibelsAfterPrepare)
{
    // An upward expander with a detector below its threshold has nothing to boost, right from
    // the first chunk after prepare and after a re-prepare too.
    EngineRig rig (1, 100.0f, 0.0f, 100.0f);
    rig.setDynamics (DynamicsMode::upwardExpansion, 3.0f, -20.0f);
    EXPECT_EQ (rig.runConstant ({ dbToGain (-60.0f) }, 1), 0.0f);
    EXPECT_EQ (rig.engine.getGainState(), 0.0);

    rig.runConstant ({ dbToGain (-10.0f) }, 100);
    EXPECT_GT (rig.engine.getChunkResult(), 1.0);

    rig.engine.prepare ({ 44100.0, (juce::uint32) chunk, 1 });
    EXPECT_EQ (rig.engine.getGainState(), 0.0);
    EXPECT_EQ (rig.runConstant ({ dbToGain (-60.0f) }, 1), 0.0f);
}

TEST (DynamicsEngine, ChunkResultIsTheMostExtremeGainOfTheChunk)
{
    EngineRig rig (1, 0.0f, 0.0f, 0.0f);
    rig.setDynamics (DynamicsMode::compression, 12.0f, -40.0f);

    // Loud for the first 16 samples, silent after: the chunk applies the deepest cut.
    rig.detector.clear();
    juce::FloatVectorOperations::fill (rig.detector.getWritePointer (0), dbToGain (-20.0f), 16);
    EXPECT_NEAR (rig.runChunks (1), -20.0f, 1.0e-3);
    EXPECT_GT (rig.engine.getGainState(), -20.0);
}

TEST (DynamicsEngine, LinkedDetectionFollowsTheLouderChannel)
{
    const auto loud = dbToGain (-10.0f);

    EngineRig linked (2);
    linked.setDynamics (DynamicsMode::compression, 4.0f, -30.0f);
    EXPECT_NEAR (linked.runConstant ({ loud, 0.0f }, 10), -15.0f, 0.01);
    EXPECT_NEAR (linked.runConstant ({ 0.0f, loud }, 10), -15.0f, 0.01);

    // Per channel, each engine sees only its own channel.
    EngineRig left (1), right (1);
    left.setDynamics (DynamicsMode::compression, 4.0f, -30.0f);
    right.setDynamics (DynamicsMode::compression, 4.0f, -30.0f);
    EXPECT_NEAR (left.runConstant ({ loud }, 10), -15.0f, 0.01);
    EXPECT_EQ (right.runConstant ({ 0.0f }, 10), 0.0f);

    // The linked level is the per-sample maximum of the magnitudes, not their sum.
    EngineRig both (2);
    both.setDynamics (DynamicsMode::compression, 4.0f, -30.0f);
    EXPECT_NEAR (both.runConstant ({ -loud, loud }, 10), -15.0f, 0.01);
}

TEST (DynamicsEngine, RmsDetectionAndWindowChanges)
{
    // A 1 kHz sine at -20 dB peak: peak detection sees -20 dB, a window of whole periods sees
    // its RMS, 3.01 dB lower.
    auto runSine = [] (float windowMs)
    {
        EngineRig rig (1);
        rig.setDynamics (DynamicsMode::compression, 12.0f, -40.0f);
        rig.engine.setRmsWindow (windowMs);
        juce::dsp::AudioBlock<float> block (rig.detector);
        float result = 0.0f;

        for (int n = 0, position = 0; n < 200; ++n)
        {
            for (int i = 0; i < chunk; ++i, ++position)
                rig.detector.setSample (0, i, 0.1f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * position / rate));

            result = rig.engine.processLinked (block);
        }

        return result;
    };

    EXPECT_NEAR (runSine (0.0f), -20.0f, 0.05);
    EXPECT_NEAR (runSine (10.0f), -20.0f + 3.0103f, 0.05);
    EXPECT_NEAR (runSine (1.0f / 48.0f), -20.0f, 0.05);   // a window of one sample stays peak

    // A window change clears the history: a loud second in a one-second window, then a
    // shorter window over silence reads silence, not what the old window still held.
    EngineRig rig (1);
    rig.setDynamics (DynamicsMode::compression, 12.0f, -40.0f);
    rig.engine.setRmsWindow (1000.0f);
    EXPECT_NEAR (rig.runConstant ({ dbToGain (-20.0f) }, 48000 / chunk + 10), -20.0f, 0.01);
    rig.engine.setRmsWindow (500.0f);
    EXPECT_EQ (rig.runConstant ({ 0.0f }, 20), 0.0f);
}

TEST (DynamicsEngine, RmsWindowNeverReachesPastItsRing)
{
    // Windows longer than the one-second history are clamped to it, also when they arrive from
    // a restored state or survive a prepare at a lower sample rate.
    EngineRig rig (1);
    rig.setDynamics (DynamicsMode::compression, 12.0f, -40.0f);

    rig.engine.prepare ({ 96000.0, (juce::uint32) chunk, 1 });
    rig.engine.setRmsWindow (1.0e9f);
    rig.runConstant ({ dbToGain (-20.0f) }, 96000 / chunk + 10);
    EXPECT_NEAR (rig.engine.getChunkResult(), -20.0, 0.01);

    rig.engine.setRmsWindow (1000.0f);
    rig.runConstant ({ dbToGain (-20.0f) }, 600);   // write index far into the 96000-sample ring
    rig.engine.prepare ({ 44100.0, (juce::uint32) chunk, 1 });
    EXPECT_NEAR (rig.runConstant ({ dbToGain (-20.0f) }, 44100 / chunk + 10), -20.0f, 0.01);

    for (const auto bad : { -5.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() })
    {
        rig.engine.setRmsWindow (bad);
        EXPECT_TRUE (std::isfinite (rig.runConstant ({ dbToGain (-20.0f) }, 400)));
    }
}

TEST (DynamicsEngine, AfterABurstTheDetectorReadsTheTrueLevelAgain)
{
    // A burst at the largest float, or of infinities or NaNs, followed by -12 dBFS noise: once the
    // RMS window and the release have passed, the engine gives what an engine that never heard
    // the burst gives. The slopes are 1 dB per dB, so a gain difference is a level difference.
    struct Case { DynamicsMode mode; float ratio, thresholdDb, windowMs; };
    const Case cases[] {
        { DynamicsMode::compression, 12.0f, -60.0f, 0.0f },
        { DynamicsMode::compression, 12.0f, -60.0f, 5.0f },
        { DynamicsMode::compression, 12.0f, -60.0f, 1000.0f },
        { DynamicsMode::upwardExpansion, 2.0f, -20.0f, 0.0f },
        { DynamicsMode::upwardExpansion, 2.0f, -20.0f, 5.0f },
        { DynamicsMode::upwardExpansion, 2.0f, -20.0f, 1000.0f },
    };
    const float bursts[] { std::numeric_limits<float>::max(), std::numeric_limits<float>::infinity(),
                           -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN() };
    constexpr float releaseMs = 10.0f;
    constexpr int burstLength = 512;

    for (const auto& c : cases)
    {
        for (const auto burst : bursts)
        {
            SCOPED_TRACE (testing::Message() << "mode " << (int) c.mode << ", window " << c.windowMs << " ms, burst " << burst);

            const auto settled = (burstLength + (int) ((c.windowMs + 10.0f * releaseMs + 100.0f) * 0.001 * rate)) / chunk * chunk;
            const auto length = settled + 20 * chunk;
            juce::Random random (5);
            std::vector<float> heard ((size_t) length), clean ((size_t) length);

            for (int i = 0; i < length; ++i)
            {
                const auto noise = dbToGain (-12.0f) * (2.0f * random.nextFloat() - 1.0f);
                heard[(size_t) i] = i < burstLength ? burst : noise;
                clean[(size_t) i] = i < burstLength ? 0.0f : noise;
            }

            std::vector<float> results[2];
            int which = 0;

            for (const auto* signal : { &heard, &clean })
            {
                EngineRig rig (1, 0.0f, 0.0f, releaseMs);
                rig.setDynamics (c.mode, c.ratio, c.thresholdDb);
                rig.engine.setExpanderMaxGain (24.0f);
                rig.engine.setRmsWindow (c.windowMs);
                juce::dsp::AudioBlock<float> block (rig.detector);

                for (int start = 0; start < length; start += chunk)
                {
                    std::copy (signal->begin() + start, signal->begin() + start + chunk, rig.detector.getWritePointer (0));
                    const auto result = rig.engine.processLinked (block);
                    ASSERT_TRUE (std::isfinite (result)) << start;
                    ASSERT_TRUE (std::isfinite (rig.engine.getGainState())) << start;

                    if (start >= settled)
                        results[which].push_back (result);
                }

                ++which;
            }

            for (size_t i = 0; i < results[0].size(); ++i)
                EXPECT_NEAR (results[0][i], results[1][i], 0.1) << "chunk " << i << " after the window and release";
        }
    }
}

TEST (DynamicsEngine, HoldSamplesFollowTheSampleRate)
{
    for (const auto sampleRate : { 44100.0, 48000.0, 96000.0 })
    {
        DynamicsEngine engine (0.0f, 10.0f, 0.0f, 12.0f, -40.0f, 0.0f);
        engine.prepare ({ sampleRate, 1, 1 });
        juce::AudioBuffer<float> detector (1, 1);
        juce::dsp::AudioBlock<float> block (detector);

        detector.setSample (0, 0, 0.1f);
        for (int i = 0; i < 10; ++i)
            engine.processLinked (block);

        detector.setSample (0, 0, 0.0f);
        int held = 0;
        while (engine.processLinked (block) == -20.0f && held < 100000)
            ++held;

        EXPECT_EQ (held, (int) (10.0 * 0.001 * sampleRate)) << sampleRate;
    }
}

TEST (DynamicsEngine, OnePassMatchesTheFourStepsSampleForSample)
{
    // A swinging, noisy detector that crosses the threshold both ways, for each mode, with and
    // without RMS detection and hold; one engine runs the steps one by one, the other in one
    // pass. Chunk results and gain states agree bit for bit.
    struct Case { DynamicsMode mode; float ratio; float rmsMs; float holdMs; };
    const Case cases[] {
        { DynamicsMode::compression, 4.0f, 0.0f, 0.0f },
        { DynamicsMode::compression, 12.1f, 5.0f, 10.0f },
        { DynamicsMode::downwardExpansion, 2.0f, 0.0f, 5.0f },
        { DynamicsMode::upwardExpansion, 3.0f, 5.0f, 0.0f },
    };

    juce::Random random (7);

    for (const auto& c : cases)
    {
        DynamicsEngine steps (3.0f, c.holdMs, 60.0f, 1.0f, 0.0f, c.rmsMs);
        DynamicsEngine onePass (3.0f, c.holdMs, 60.0f, 1.0f, 0.0f, c.rmsMs);
        juce::AudioBuffer<float> detector (2, chunk);

        for (auto* engine : { &steps, &onePass })
        {
            engine->prepare ({ rate, (juce::uint32) chunk, 2 });
            engine->setDynamicsMode ((int) c.mode);
            engine->setRatio (c.ratio);
            engine->setThreshold (-24.0f);
        }

        for (int k = 0; k < 400; ++k)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < chunk; ++i)
                {
                    const auto t = (double) (k * chunk + i) / rate;
                    const auto swing = 0.5 + 0.5 * std::sin (juce::MathConstants<double>::twoPi * 3.0 * t);
                    detector.setSample (ch, i, (float) (swing * swing * (random.nextFloat() - 0.5f)));
                }

            const auto length = (k % 5 == 4) ? 37 : chunk;
            const auto block = juce::dsp::AudioBlock<float> (detector).getSubBlock (0, (size_t) length);

            steps.updateParameters();
            steps.detectLevel (block);
            steps.computeGain (length);
            steps.smoothGain (length);
            onePass.processLinked (block);

            ASSERT_EQ (steps.getChunkResult(), onePass.getChunkResult()) << "mode " << (int) c.mode << ", chunk " << k;
            ASSERT_EQ (steps.getGainState(), onePass.getGainState()) << "mode " << (int) c.mode << ", chunk " << k;
        }
    }
}

// Engines whose levels and per-sample steps run together (as a run of bands runs them) give what
// each gives on its own, bit for bit: every mode, peak and RMS detection, hold, an attack time of
// 0, and groups of every size from two engines up.
TEST (DynamicsEngine, EnginesRunTogetherMatchEachRunOnItsOwn)
{
    struct Setting { DynamicsMode mode; float ratio; float thresholdDb; float attackMs; float holdMs; float releaseMs; float rmsMs; };
    const Setting settings[] {
        { DynamicsMode::compression, 4.0f, -30.0f, 5.0f, 10.0f, 120.0f, 0.0f },
        { DynamicsMode::compression, 12.1f, -20.0f, 0.0f, 0.0f, 40.0f, 5.0f },
        { DynamicsMode::downwardExpansion, 2.0f, -26.0f, 3.0f, 5.0f, 60.0f, 0.0f },
        { DynamicsMode::upwardExpansion, 3.0f, -24.0f, 1.0f, 0.0f, 80.0f, 5.0f },
        { DynamicsMode::downwardExpansion, 12.1f, -18.0f, 0.0f, 20.0f, 10.0f, 5.0f },
        { DynamicsMode::upwardExpansion, 1.5f, -40.0f, 10.0f, 2.0f, 200.0f, 0.0f },
        { DynamicsMode::compression, 1.0f, -30.0f, 5.0f, 0.0f, 50.0f, 0.0f },
    };
    constexpr int count = (int) std::size (settings);

    std::vector<std::unique_ptr<DynamicsEngine>> alone, together;
    std::vector<juce::AudioBuffer<float>> detectors;

    for (const auto& s : settings)
    {
        for (auto* engines : { &alone, &together })
        {
            engines->push_back (std::make_unique<DynamicsEngine> (s.attackMs, s.holdMs, s.releaseMs, 1.0f, 0.0f, s.rmsMs));
            auto& engine = *engines->back();
            engine.prepare ({ rate, (juce::uint32) chunk, 2 });
            engine.setDynamicsMode ((int) s.mode);
            engine.setRatio (s.ratio);
            engine.setThreshold (s.thresholdDb);
        }

        detectors.emplace_back (2, chunk);
    }

    // Every ninth chunk one engine (in turn) changes its times and mode: a coefficient kept
    // from before a change until the phase next turns, a hold counter left running when the hold
    // is switched off, a state carried from one mode's smoothing into another's.
    struct Change { DynamicsMode mode; float attackMs; float holdMs; float releaseMs; };
    const Change changes[] {
        { DynamicsMode::upwardExpansion, 12.0f, 0.0f, 30.0f },
        { DynamicsMode::compression, 0.0f, 15.0f, 200.0f },
        { DynamicsMode::downwardExpansion, 2.0f, 0.0f, 90.0f },
        { DynamicsMode::compression, 30.0f, 40.0f, 20.0f },
        { DynamicsMode::compression, 5.0f, 0.0f, 60.0f },
    };

    juce::Random random (3);

    for (int k = 0; k < 300; ++k)
    {
        const auto length = (k % 7 == 6) ? 29 : chunk;

        if (k % 9 == 3)
        {
            const auto& change = changes[(size_t) (k / 9) % std::size (changes)];

            for (auto* engines : { &alone, &together })
            {
                auto& engine = *(*engines)[(size_t) (k / 9) % (size_t) count];
                engine.setDynamicsMode ((int) change.mode);
                engine.setAttack (change.attackMs);
                engine.setHold (change.holdMs);
                engine.setRelease (change.releaseMs);
            }
        }

        for (int e = 0; e < count; ++e)
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < length; ++i)
                {
                    const auto t = (double) (k * chunk + i) / rate;
                    const auto swing = 0.5 + 0.5 * std::sin (juce::MathConstants<double>::twoPi * (2.0 + e) * t);
                    detectors[(size_t) e].setSample (ch, i, (float) (swing * swing * (random.nextFloat() - 0.5f)));
                }

        // The first engines form one group and the rest another, in groups of changing sizes.
        const auto split = 2 + k % (count - 1);
        DynamicsEngine* group[count];

        for (int e = 0; e < count; ++e)
        {
            const auto block = juce::dsp::AudioBlock<float> (detectors[(size_t) e]).getSubBlock (0, (size_t) length);
            alone[(size_t) e]->processLinked (block);

            group[e] = together[(size_t) e].get();
            group[e]->updateParameters();
            group[e]->takePeakLevels (block);
        }

        DynamicsEngine::finishLevels (group, split);
        DynamicsEngine::finishLevels (group + split, count - split);
        DynamicsEngine::computeAndSmoothGains (group, split, length);
        DynamicsEngine::computeAndSmoothGains (group + split, count - split, length);

        for (int e = 0; e < count; ++e)
        {
            ASSERT_EQ (alone[(size_t) e]->getChunkResult(), together[(size_t) e]->getChunkResult()) << "engine " << e << ", chunk " << k;
            ASSERT_EQ (alone[(size_t) e]->getGainState(), together[(size_t) e]->getGainState()) << "engine " << e << ", chunk " << k;
        }
    }
}

TEST (DynamicsEngine, OverThresholdDetectorRisesAtOnceAndFallsLikeA20MsPeakFollower)
{
    // With an infinite ratio and instant attack and release the gain change is exactly minus the
    // over-threshold detector, which must follow the library's peak ballistics filter (attack 0,
    // release 20 ms) over the detector's level above the threshold.
    EngineRig rig (1, 0.0f, 0.0f, 0.0f);
    constexpr float thresholdDb = -40.0f;
    rig.setDynamics (DynamicsMode::compression, 12.0f, thresholdDb);

    juce::dsp::BallisticsFilter<float> reference;
    reference.setAttackTime (0.0f);
    reference.setReleaseTime (20.0f);
    reference.prepare ({ rate, 1, 1 });

    const float levelsDb[] { -20.0f, -35.0f, -60.0f, -10.0f, -45.0f };

    for (auto levelDb : levelsDb)
    {
        const auto trace = rig.traceConstant (dbToGain (levelDb), 2000);

        for (size_t i = 0; i < trace.size(); ++i)
        {
            const auto follower = reference.processSample (0, levelDb - thresholdDb + 100.0f) - 100.0f;
            const auto expected = -juce::jlimit (0.0f, 100.0f, follower);
            ASSERT_NEAR (trace[i], expected, 1.0e-3) << levelDb << " dB, sample " << i;
        }
    }
}
