/*
 * Drives small crossfading stages through process() to check the shared base. With nothing
 * pending, a block gets one plain pass. A raised key runs its registered callback and blends a
 * pass at the old setting with a pass at the new one across the block. The test stages register
 * one callback per key in their constructors, raise keys from setters and supply processPass,
 * which the base calls once or twice per block. Scratch space comes from prepareCrossfadeBuffer or
 * from a buffer lent through the constructor and sized with prepareCrossfadeScratch, and stages
 * sharing one lent buffer must not overwrite each other's copies.
 */
#include <dsp/ParameterCrossfadingProcessor.h>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{
    // Key that setGain raises and every GainStage registers; tests query isStateChangePending with
    // it.
    const juce::Identifier gainKey { "gain" };

    // A memoryless gain stage whose gain is a crossfaded setting.
    template <int N>
    class GainStage : public vdn::ParameterCrossfadingProcessor<GainStage<N>, N>
    {
        using Base = vdn::ParameterCrossfadingProcessor<GainStage<N>, N>;

    public:
        // Forwards the arguments unchanged to the base, so one template serves tests that build
        // stages with no arguments and tests that lend a scratch buffer.
        template <typename... Args>
        explicit GainStage (Args&... args) : Base (args...)
        {
            // Runs when the base applies the pending change and copies the value setGain stored;
            // the block argument is ignored.
            this->addStateChangeCallback (gainKey, [this] (juce::dsp::AudioBlock<float>) { gain = pendingGain.load(); });
        }

        void setGain (float g)
        {
            // The value is stored before the key is raised, so the callback reads the new gain
            // whenever it runs. A second call before the change is applied just replaces the
            // stored value, which the deferred-change test relies on.
            pendingGain.exchange (g);
            this->raiseStateChange (gainKey);
        }

        // The base calls this once for a plain block and twice for a crossfaded one, with gain
        // holding the old setting for one pass and the new setting for the other.
        void processPass (juce::dsp::AudioBlock<float>& block)
        {
            if (block.getNumSamples() > 0)
                block.multiplyBy (gain);
        }

        using Base::prepareCrossfadeBuffer;

        // Setting the pass multiplies by, starting at unity; only the callback or a test writes
        // it.
        float gain = 1.0f;
        // Holds the value between setGain and the callback.
        std::atomic<float> pendingGain { 1.0f };
    };

    // A stage that records which of its entries were applied, in order.
    class RecordingStage : public vdn::ParameterCrossfadingProcessor<RecordingStage, 1>
    {
    public:
        // Registers one callback per key that appends the key to applied. The lambda captures the
        // string by value, so it does not depend on the argument vector afterwards.
        explicit RecordingStage (const std::vector<std::string>& keys)
        {
            for (const auto& key : keys)
                addStateChangeCallback (juce::Identifier (key), [this, key] (juce::dsp::AudioBlock<float>) { applied.push_back (key); });
        }

        // Counts calls, so tests can tell a plain block (one pass) from a crossfaded one (two).
        void processPass (juce::dsp::AudioBlock<float>&) { ++passes; }

        std::vector<std::string> applied;
        int passes = 0;
    };

    // Channels differ in amplitude, sign and offset: channel 0 peaks at 0.5, while channel 1 is
    // scaled by -0.9 and lifted by 0.1. Audio copied into the wrong channel therefore shows up in
    // the comparisons.
    juce::AudioBuffer<float> makeSignal (int numChannels, int numSamples)
    {
        juce::AudioBuffer<float> buffer (numChannels, numSamples);

        for (int ch = 0; ch < numChannels; ++ch)
            for (int i = 0; i < numSamples; ++i)
                buffer.setSample (ch, i, (float) std::sin (0.05 * i + ch) * (ch == 0 ? 0.5f : -0.9f) + 0.1f * (float) ch);

        return buffer;
    }

    // Adds 1/numSamples j times in float instead of dividing j by numSamples, to reproduce the
    // fades' rounding so the expectations can use a tight tolerance; rampAt (100, 200) comes out
    // close to 0.5.
    float rampAt (int j, int numSamples)
    {
        // The ramp as the fades accumulate it.
        float r = 0.0f;
        for (int i = 0; i < j; ++i)
            r += 1.0f / (float) numSamples;
        return r;
    }
}

// Gain is set directly and nothing is raised, so process must give exactly one pass, bit-equal to
// applyGain (0.37).
TEST (ParameterCrossfadingProcessor, NothingPendingIsThePlainPass)
{
    GainStage<1> stage;
    stage.prepareCrossfadeBuffer ({ 48000.0, 64, 2 });
    stage.gain = 0.37f;

    auto signal = makeSignal (2, 64);
    auto expected = signal;
    expected.applyGain (0.37f);

    juce::dsp::AudioBlock<float> block (signal);
    stage.process (block);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 64; ++i)
            ASSERT_EQ (signal.getSample (ch, i), expected.getSample (ch, i));
}

// A crossfade from unity to unity must return the input within rounding, for lengths from one
// sample up to the full 512 the scratch was prepared for. Each iteration raises the key again, and
// the key must be cleared after its block.
TEST (ParameterCrossfadingProcessor, CrossfadeBetweenIdenticalSettingsIsUnity)
{
    juce::AudioBuffer<float> lent;
    vdn::prepareCrossfadeScratch (lent, 2, 512);
    GainStage<0> stage (lent);

    for (int numSamples : { 1, 2, 100, 512 })
    {
        auto signal = makeSignal (2, numSamples);
        const auto original = signal;

        stage.setGain (1.0f);
        juce::dsp::AudioBlock<float> block (signal);
        stage.process (block);

        EXPECT_FALSE (stage.isStateChangePending (gainKey));

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < numSamples; ++i)
                ASSERT_NEAR (signal.getSample (ch, i), original.getSample (ch, i), 1.0e-6f)
                    << "length " << numSamples << " channel " << ch << " sample " << i;
    }
}

// Steps the gain from 1 to 3 over a 200-sample block, within the prepared 256, and expects the new
// gain to be in place afterwards.
TEST (ParameterCrossfadingProcessor, StepToANewSettingFollowsTheComplementaryRamps)
{
    GainStage<1> stage;
    stage.prepareCrossfadeBuffer ({ 48000.0, 256, 2 });

    constexpr int numSamples = 200;
    auto signal = makeSignal (2, numSamples);
    const auto original = signal;

    stage.setGain (3.0f);
    juce::dsp::AudioBlock<float> block (signal);
    stage.process (block);

    EXPECT_EQ (stage.gain, 3.0f);

    for (int ch = 0; ch < 2; ++ch)
    {
        for (int i = 0; i < numSamples; ++i)
        {
            const auto r = (double) rampAt (i, numSamples);
            const auto x = (double) original.getSample (ch, i);
            // The old output is weighted by 1 - r² and the new one by r². At i = 100, r is about
            // 0.5, giving 0.75 x + 0.75 x = 1.5 x.
            const auto expected = x * (1.0 - r * r) + 3.0 * x * r * r;
            ASSERT_NEAR (signal.getSample (ch, i), expected, 1.0e-5) << "channel " << ch << " sample " << i;
        }

        // The first sample is all old state; the block ends close to the new one.
        EXPECT_EQ (signal.getSample (ch, 0), original.getSample (ch, 0));
    }

    // The following block is the plain new setting.
    auto next = makeSignal (2, numSamples);
    auto expected = next;
    expected.applyGain (3.0f);
    juce::dsp::AudioBlock<float> nextBlock (next);
    stage.process (nextBlock);

    // Compared bit for bit: with no ramp, the single pass is the same multiply that applyGain
    // performs.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < numSamples; ++i)
            ASSERT_EQ (next.getSample (ch, i), expected.getSample (ch, i));
}

// Five keys raised before the first block are applied one per block. Block n runs the n-th key's
// callback and two passes, while the later keys stay pending.
TEST (ParameterCrossfadingProcessor, PendingChangesAreAppliedOnePerBlockInKeyOrder)
{
    // Registered out of order; the keys sort by code point, so upper case comes first.
    RecordingStage stage ({ "outputModeIdt", "FilterType", "muteIdt", "Enabled", "DYNAMICS_ON" });
    stage.prepareCrossfadeBuffer ({ 44100.0, 32, 2 });

    // Raised in yet another order, so neither registration order nor raise order decides which key
    // goes first.
    for (auto* key : { "muteIdt", "FilterType", "outputModeIdt", "DYNAMICS_ON", "Enabled" })
        stage.raiseStateChange (juce::Identifier (key));

    juce::AudioBuffer<float> buffer (2, 32);
    buffer.clear();

    // 'D' (68), 'E' (69) and 'F' (70) all precede the lower-case 'm' and 'o'.
    const std::vector<std::string> order { "DYNAMICS_ON", "Enabled", "FilterType", "muteIdt", "outputModeIdt" };

    for (size_t call = 0; call < order.size(); ++call)
    {
        juce::dsp::AudioBlock<float> block (buffer);
        stage.process (block);

        ASSERT_EQ (stage.applied.size(), call + 1);
        EXPECT_EQ (stage.applied.back(), order[call]);
        EXPECT_EQ (stage.passes, 2 * (int) (call + 1)) << "a crossfaded block runs two passes";

        for (size_t later = call + 1; later < order.size(); ++later)
            EXPECT_TRUE (stage.isStateChangePending (juce::Identifier (order[later])));
    }

    // Nothing left: one plain pass.
    juce::dsp::AudioBlock<float> block (buffer);
    stage.process (block);
    EXPECT_EQ (stage.applied.size(), order.size());
    // Five crossfaded blocks of two passes each plus the final plain pass: 2 * 5 + 1 = 11.
    EXPECT_EQ (stage.passes, 2 * (int) order.size() + 1);
}

// Registering a second callback for an existing key must leave the first in place; the second one
// fails the test if it ever runs.
TEST (ParameterCrossfadingProcessor, FirstRegistrationOfAKeyStays)
{
    RecordingStage stage ({ "a" });
    stage.addStateChangeCallback (juce::Identifier ("a"), [] (juce::dsp::AudioBlock<float>) { FAIL() << "second registration ran"; });
    stage.prepareCrossfadeBuffer ({ 44100.0, 8, 1 });

    stage.raiseStateChange (juce::Identifier ("a"));
    juce::AudioBuffer<float> buffer (1, 8);
    buffer.clear();
    juce::dsp::AudioBlock<float> block (buffer);
    stage.process (block);

    EXPECT_EQ (stage.applied, std::vector<std::string> { "a" });
}

// A block with no samples, and one with no channels, must still take the pending change: the
// callback runs and the key is cleared.
TEST (ParameterCrossfadingProcessor, EmptyBlocksStillConsumeAndApplyTheChange)
{
    GainStage<1> stage;
    stage.prepareCrossfadeBuffer ({ 44100.0, 16, 2 });

    juce::AudioBuffer<float> buffer (2, 16);
    buffer.clear();

    stage.setGain (0.5f);
    juce::dsp::AudioBlock<float> noSamples (buffer.getArrayOfWritePointers(), 2, 0, 0);
    stage.process (noSamples);
    EXPECT_EQ (stage.gain, 0.5f);
    EXPECT_FALSE (stage.isStateChangePending (gainKey));

    stage.setGain (0.25f);
    juce::dsp::AudioBlock<float> noChannels (buffer.getArrayOfWritePointers(), 0, 0, 16);
    stage.process (noChannels);
    EXPECT_EQ (stage.gain, 0.25f);
}

namespace
{
    // Key the outer NestingStage raises; its inner stages use gainKey.
    const juce::Identifier bandKey { "band" };

    // Like a band: a crossfading processor whose pass runs one crossfading gain stage per
    // channel, all lent the same scratch buffer.
    class NestingStage : public vdn::ParameterCrossfadingProcessor<NestingStage, 0>
    {
    public:
        // The base and both inner stages receive the same lent buffer, so inner crossfades run
        // while the outer crossfade's copy sits in that buffer.
        explicit NestingStage (juce::AudioBuffer<float>& lent)
            : ParameterCrossfadingProcessor (lent), left (lent), right (lent)
        {
            addStateChangeCallback (bandKey, [this] (juce::dsp::AudioBlock<float>) { gain = pendingGain.load(); });
        }

        void setGain (float g)
        {
            pendingGain.exchange (g);
            raiseStateChange (bandKey);
        }

        // Scales the whole block, then processes each inner stage on its own channel, once per
        // outer pass.
        void processPass (juce::dsp::AudioBlock<float>& block)
        {
            block.multiplyBy (gain);
            left.process (block.getSingleChannelBlock (0));
            right.process (block.getSingleChannelBlock (1));
        }

        GainStage<0> left, right;
        float gain = 1.0f;
        std::atomic<float> pendingGain { 1.0f };
    };

    // Asserts every sample is within 2e-6 of the original; the label names the case in failure
    // messages.
    void expectUnchanged (const juce::AudioBuffer<float>& actual, const juce::AudioBuffer<float>& original, const char* what)
    {
        for (int ch = 0; ch < actual.getNumChannels(); ++ch)
            for (int i = 0; i < actual.getNumSamples(); ++i)
                ASSERT_NEAR (actual.getSample (ch, i), original.getSample (ch, i), 2.0e-6f)
                    << what << ": channel " << ch << " sample " << i;
    }
}

// A scratch from prepareCrossfadeScratch for 2 channels of 128 samples has room for the outer
// crossfade and the inner ones it encloses. Both inner changes must therefore be applied within
// this block.
TEST (ParameterCrossfadingProcessor, NestedCrossfadesKeepTheEnclosingCopy)
{
    constexpr int numSamples = 128;
    juce::AudioBuffer<float> lent;
    vdn::prepareCrossfadeScratch (lent, 2, numSamples);
    NestingStage band (lent);

    // Outer and inner changes that change nothing: the whole block must come out unchanged,
    // with each channel's own audio (a shared copy would put channel 1 into channel 0).
    band.setGain (1.0f);
    band.left.setGain (1.0f);
    band.right.setGain (1.0f);

    auto signal = makeSignal (2, numSamples);
    const auto original = signal;
    juce::dsp::AudioBlock<float> block (signal);
    band.process (block);

    expectUnchanged (signal, original, "nested crossfade");
    EXPECT_FALSE (band.left.isStateChangePending (gainKey));
    EXPECT_FALSE (band.right.isStateChangePending (gainKey));
}

TEST (ParameterCrossfadingProcessor, NestedCrossfadeWithoutRoomWaitsForTheNextBlock)
{
    // A scratch buffer with room for one level only: the inner change is deferred rather than
    // written over the enclosing crossfade's copy.
    constexpr int numSamples = 64;
    // A plain 2 x 64 buffer, not sized by prepareCrossfadeScratch.
    juce::AudioBuffer<float> lent (2, numSamples);
    NestingStage band (lent);

    band.setGain (1.0f);
    band.left.setGain (1.0f);

    auto signal = makeSignal (2, numSamples);
    const auto original = signal;
    juce::dsp::AudioBlock<float> block (signal);
    // The outer change crossfades here, so the inner left change finds no room and stays pending.
    band.process (block);

    expectUnchanged (signal, original, "outer crossfade");
    EXPECT_TRUE (band.left.isStateChangePending (gainKey));

    // Next block: no enclosing crossfade, so the inner one has room.
    band.left.setGain (2.0f);
    auto next = makeSignal (2, numSamples);
    juce::dsp::AudioBlock<float> nextBlock (next);
    // No outer key is pending, so this block is one plain outer pass and the inner crossfade gets
    // the scratch. It applies 2, the value setGain last stored, instead of the deferred 1.
    band.process (nextBlock);

    EXPECT_FALSE (band.left.isStateChangePending (gainKey));
    EXPECT_EQ (band.left.gain, 2.0f);
}

// The scratch is prepared for 32 samples but the block has 64. The change therefore stays pending,
// and the block gets one plain pass at the old unity gain.
TEST (ParameterCrossfadingProcessor, BlockLargerThanTheScratchDefersTheChange)
{
    juce::AudioBuffer<float> lent;
    vdn::prepareCrossfadeScratch (lent, 2, 32);
    GainStage<0> stage (lent);

    stage.setGain (2.0f);
    auto signal = makeSignal (2, 64);
    auto expected = signal;
    juce::dsp::AudioBlock<float> block (signal);
    stage.process (block);

    expectUnchanged (signal, expected, "deferred change");
    EXPECT_TRUE (stage.isStateChangePending (gainKey));
    EXPECT_EQ (stage.gain, 1.0f);
}

// A length of 4 ramps the first four samples of each channel, rising as i / 4 or falling as 1 - i
// / 4, and leaves the rest at 1.
TEST (ApplyFade, RampsTheGivenLengthAndLeavesTheRest)
{
    juce::AudioBuffer<float> buffer (2, 10);

    for (bool fadeIn : { true, false })
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 10; ++i)
                buffer.setSample (ch, i, 1.0f);

        juce::dsp::AudioBlock<float> block (buffer);
        vdn::applyFade (block, fadeIn, 4.0f);

        for (int ch = 0; ch < 2; ++ch)
        {
            for (int i = 0; i < 4; ++i)
                EXPECT_FLOAT_EQ (buffer.getSample (ch, i), fadeIn ? (float) i / 4.0f : 1.0f - (float) i / 4.0f);

            for (int i = 4; i < 10; ++i)
                EXPECT_EQ (buffer.getSample (ch, i), 1.0f);
        }
    }

    // Length 0 ramps the whole block.
    for (int i = 0; i < 10; ++i)
        buffer.setSample (0, i, 1.0f);

    auto channel = juce::dsp::AudioBlock<float> (buffer).getSingleChannelBlock (0);
    // Length 0 takes the block's own 10 samples, so sample i becomes i / 10: 0 at the first sample
    // and 0.9 at the last.
    vdn::applyFade (channel, true, 0.0f);
    EXPECT_EQ (buffer.getSample (0, 0), 0.0f);
    EXPECT_NEAR (buffer.getSample (0, 9), 0.9f, 1.0e-6f);
}
