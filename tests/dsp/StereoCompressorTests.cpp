#include <dsp/StereoCompressor.h>
#include <gtest/gtest.h>

#include <cmath>

namespace
{
    constexpr double rate = 48000.0;
    constexpr int chunk = 128;

    float dbToGain (float dB) { return std::pow (10.0f, dB / 20.0f); }

    /** A compressor with the band's starting values, prepared at 48 kHz, and a detector chunk. */
    struct CompressorRig
    {
        CompressorRig (float attackMs = 0.0f, float releaseMs = 0.0f)
            : compressor (15.0f, 0.0f, 25.0f, 1.0f, 0.0f, 0.0f, crossfadeBuffer),
              detector (2, chunk)
        {
            for (auto* engine : compressor.engines)
            {
                engine->setAttack (attackMs);
                engine->setRelease (releaseMs);
                engine->setThreshold (-30.0f);
                engine->prepare ({ rate, (juce::uint32) chunk, 2 });
            }

            compressor.setRatio (4.0f);
        }

        vdn::StereoCompressor<0>::GainChanges run (float left, float right, int numChunks, int numChannels = 2)
        {
            juce::FloatVectorOperations::fill (detector.getWritePointer (0), left, chunk);
            juce::FloatVectorOperations::fill (detector.getWritePointer (1), right, chunk);
            const auto block = juce::dsp::AudioBlock<float> (detector).getSubsetChannelBlock (0, (size_t) numChannels);

            vdn::StereoCompressor<0>::GainChanges result;
            for (int i = 0; i < numChunks; ++i)
                result = compressor.computeGainChanges (block);

            return result;
        }

        juce::AudioBuffer<float> crossfadeBuffer;
        vdn::StereoCompressor<0> compressor;
        juce::AudioBuffer<float> detector;
    };
}

TEST (StereoCompressor, StartsLinkedWithTwoEngines)
{
    juce::AudioBuffer<float> scratch;
    vdn::StereoCompressor<0> compressor (15.0f, 0.0f, 25.0f, 1.0f, 0.0f, 0.0f, scratch);
    EXPECT_EQ (compressor.engines.size(), 2);
    EXPECT_TRUE (compressor.isLinked());
}

TEST (StereoCompressor, LinkedChannelsShareTheGainOfTheLouderDetector)
{
    // 20 dB over the threshold at ratio 4: -15 dB.
    CompressorRig rig;
    const auto linked = rig.run (dbToGain (-10.0f), 0.0f, 10);
    EXPECT_NEAR (linked.channel0, -15.0f, 0.01);
    EXPECT_EQ (linked.channel1, linked.channel0);

    const auto mirrored = rig.run (0.0f, dbToGain (-10.0f), 10);
    EXPECT_NEAR (mirrored.channel0, -15.0f, 0.01);
    EXPECT_EQ (mirrored.channel1, mirrored.channel0);
}

TEST (StereoCompressor, UnlinkedChannelsFollowTheirOwnDetectors)
{
    CompressorRig rig;
    rig.compressor.setLinked (false);

    const auto stereo = rig.run (dbToGain (-10.0f), dbToGain (-22.0f), 10);
    EXPECT_NEAR (stereo.channel0, -15.0f, 0.01);
    EXPECT_NEAR (stereo.channel1, -6.0f, 0.01);

    // A one-channel detector: engine 1 is not run and channel 1 repeats channel 0.
    const auto stateOfEngine1 = rig.compressor.engines[1]->getGainState();
    const auto mono = rig.run (dbToGain (-18.0f), dbToGain (-10.0f), 10, 1);
    EXPECT_NEAR (mono.channel0, -9.0f, 0.01);
    EXPECT_EQ (mono.channel1, mono.channel0);
    EXPECT_EQ (rig.compressor.engines[1]->getGainState(), stateOfEngine1);
}

TEST (StereoCompressor, Engine1ResumesFromItsStateWhenTheLinkIsSwitchedOff)
{
    // A slow release makes the resumed state visible in the first unlinked chunk.
    CompressorRig rig (0.0f, 1000.0f);
    rig.compressor.setLinked (false);
    const auto before = rig.run (0.0f, dbToGain (-10.0f), 10);
    EXPECT_NEAR (before.channel1, -15.0f, 0.01);

    rig.compressor.setLinked (true);
    rig.run (0.0f, 0.0f, 2000);   // a long silent linked passage: engine 0 releases, engine 1 rests
    EXPECT_NEAR (rig.compressor.engines[0]->getGainState(), 0.0, 0.2);
    EXPECT_NEAR (rig.compressor.engines[1]->getGainState(), -15.0, 0.01);

    rig.compressor.setLinked (false);
    const auto after = rig.run (0.0f, 0.0f, 1);
    EXPECT_NEAR (after.channel1, -15.0f, 0.1);
    EXPECT_NEAR (after.channel0, 0.0f, 0.2);
}

TEST (StereoCompressor, RatioAndModeReachBothEngines)
{
    CompressorRig rig;
    rig.compressor.setLinked (false);

    // Upward expansion at ratio 4, 2 dB over the threshold: +6 dB on both channels, whichever
    // setting came first.
    rig.compressor.setRatio (4.0f);
    rig.compressor.setDynamicsMode ((int) DynamicsMode::upwardExpansion);
    auto result = rig.run (dbToGain (-28.0f), dbToGain (-28.0f), 10);
    EXPECT_NEAR (result.channel0, 6.0f, 0.01);
    EXPECT_NEAR (result.channel1, 6.0f, 0.01);

    rig.compressor.setRatio (2.0f);
    result = rig.run (dbToGain (-28.0f), dbToGain (-28.0f), 10);
    EXPECT_NEAR (result.channel0, 2.0f, 0.01);
    EXPECT_NEAR (result.channel1, 2.0f, 0.01);

    // Downward expansion at ratio 2, 10 dB under the threshold: -10 dB.
    rig.compressor.setDynamicsMode ((int) DynamicsMode::downwardExpansion);
    result = rig.run (dbToGain (-40.0f), dbToGain (-40.0f), 10);
    EXPECT_NEAR (result.channel0, -10.0f, 0.01);
    EXPECT_NEAR (result.channel1, -10.0f, 0.01);
}

TEST (StereoCompressor, ModeSwitchMovesAtTheEngineRatesInsteadOfJumping)
{
    CompressorRig rig (200.0f, 200.0f);
    auto result = rig.run (dbToGain (-10.0f), dbToGain (-10.0f), 2000);
    EXPECT_NEAR (result.channel0, -15.0f, 0.01);

    // Upward expansion wants +18 dB (6 dB of range at a slope of 3); the engine's state keeps
    // its -15 dB and rises from there at the attack rate.
    rig.compressor.setDynamicsMode ((int) DynamicsMode::upwardExpansion);
    result = rig.run (dbToGain (-10.0f), dbToGain (-10.0f), 1);
    EXPECT_EQ (result.channel0, 0.0f);   // no boost yet
    EXPECT_NEAR (rig.compressor.engines[0]->getGainState(), -15.0 + 33.0 * (1.0 - std::exp (-128.0 / 9600.0)), 0.05);

    result = rig.run (dbToGain (-10.0f), dbToGain (-10.0f), 2000);
    EXPECT_NEAR (result.channel0, 18.0f, 0.01);
}
