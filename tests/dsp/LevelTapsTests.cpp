/*
 * Tests the level-metering pieces. They cover MeteredGain's decibel-to-linear conversion, its
 * per-block gain ramp and its per-channel peak pushes into its taps. They also cover
 * peakMagnitude's NaN-skipping peak, GainTap's hold between refreshes, the rise and fall its
 * readers see and its lifetime handling, and MultiChannelTaps' growth under a prepare on another
 * thread. Levels enter a tap through push, usually from an audio thread, and each refresh hands
 * the held level to the tap's registered Readers. Timer callbacks and change notifications arrive
 * only on the message thread, so several tests pump the message loop with the testing_support
 * helpers.
 */
#include <dsp/LevelTaps.h>
#include <gtest/gtest.h>
#include <support/MessageLoop.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

using Tap = vdn::GainTap<float>;

using testing_support::runMessageLoopFor;

TEST (MeteredGain, DecibelsToLinearGain)
{
    // -6 dB gives 10^(-6/20) ≈ 0.50119 and -40 dB gives 0.01. The table expects -100 dB and below,
    // and NaN, to give exactly zero rather than a tiny gain.
    const struct { float dB, expected; } cases[] {
        { 0.0f, 1.0f }, { -6.0f, 0.5011872f }, { 18.0f, 7.943283f },
        { -40.0f, 0.01f }, { -100.0f, 0.0f }, { -120.0f, 0.0f },
        { std::numeric_limits<float>::quiet_NaN(), 0.0f },
    };

    for (const auto& c : cases)
    {
        // A fresh instance per case, so each conversion starts from the default state with no ramp
        // left over.
        MeteredGain gain;
        gain.setGainDecibels (c.dB);
        EXPECT_FLOAT_EQ (gain.getTargetGain(), c.expected) << c.dB;
    }
}

TEST (MeteredGain, RampsAcrossTheBlockWhenTheGainChangesAndIsExactOtherwise)
{
    MeteredGain gain;
    juce::AudioBuffer<float> buffer (2, 4);
    juce::dsp::AudioBlock<float> block (buffer);

    // Unchanged unity gain leaves the audio bit for bit.
    buffer.setSample (0, 0, 0.123456f);
    buffer.setSample (1, 3, -0.987654f);
    // The default gain is unity and has not changed, so the block must pass bit for bit:
    // EXPECT_EQ, not a tolerance.
    gain.process (block);
    EXPECT_EQ (buffer.getSample (0, 0), 0.123456f);
    EXPECT_EQ (buffer.getSample (1, 3), -0.987654f);

    // 1 -> 0 over four samples: 0.75, 0.5, 0.25, 0 on every channel.
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (c), 1.0f, 4);

    // The target drops from 1 to 0 over 4 samples, a step of -0.25. The first sample already takes
    // one step (0.75), and the fourth lands on the target.
    gain.setGainDecibels (-120.0f);
    gain.process (block);

    for (int c = 0; c < 2; ++c)
    {
        EXPECT_FLOAT_EQ (buffer.getSample (c, 0), 0.75f);
        EXPECT_FLOAT_EQ (buffer.getSample (c, 1), 0.5f);
        EXPECT_FLOAT_EQ (buffer.getSample (c, 2), 0.25f);
        // The last sample is checked exactly, because the ramp must end on the target and not
        // merely near it.
        EXPECT_EQ (buffer.getSample (c, 3), 0.0f);
    }

    // A new gain is reached exactly on the last sample and then held exactly.
    juce::AudioBuffer<float> longBuffer (1, 100);
    juce::dsp::AudioBlock<float> longBlock (longBuffer);
    MeteredGain other;
    other.setGainDecibels (-6.0f);

    // Pass 0 ramps from 1 down to about 0.501 and must fall strictly on every sample. Pass 1 has
    // no change and must apply the target exactly. Filling with 1.0 makes each output sample equal
    // the gain applied.
    for (int pass = 0; pass < 2; ++pass)
    {
        juce::FloatVectorOperations::fill (longBuffer.getWritePointer (0), 1.0f, 100);
        other.process (longBlock);
        EXPECT_EQ (longBuffer.getSample (0, 99), other.getTargetGain());

        if (pass == 0)
            for (int i = 1; i < 100; ++i)
                ASSERT_LT (longBuffer.getSample (0, i), longBuffer.getSample (0, i - 1));
        else
            for (int i = 0; i < 100; ++i)
                ASSERT_EQ (longBuffer.getSample (0, i), other.getTargetGain());
    }
}

TEST (MeteredGain, PushesPerChannelPeaksOfMeteredChannelsOnly)
{
    MeteredGain gain;
    // Preparing with one channel leaves the two default taps in place; only the count of metered
    // channels drops.
    gain.prepare ({ 48000.0, 64, 1 });
    EXPECT_EQ (gain.taps.getNumTaps(), 2);

    juce::AudioBuffer<float> buffer (2, 64);
    buffer.clear();
    buffer.setSample (0, 10, 0.25f);
    buffer.setSample (0, 20, -0.5f);
    buffer.setSample (1, 5, 0.9f);
    gain.pushLevels (juce::dsp::AudioBlock<float> (buffer));

    // The peak drops the sign: max(|0.25|, |-0.5|) = 0.5.
    EXPECT_EQ (gain.taps.getTap (0)->value.load(), 0.5f);
    EXPECT_EQ (gain.taps.getTap (1)->value.load(), 0.0f);   // channel 1 is not metered

    // With two channels prepared, channel 1 is metered and its peak of 0.9 reaches tap 1.
    gain.prepare ({ 48000.0, 64, 2 });
    gain.pushLevels (juce::dsp::AudioBlock<float> (buffer));
    EXPECT_EQ (gain.taps.getTap (1)->value.load(), 0.9f);
}

// A block's peak is the larger magnitude of its minimum and maximum, at any length and any start
// in memory; a NaN sample is passed over, wherever it lies.
TEST (PeakMagnitude, IsTheLargerMagnitudeOfTheExtremesAndPassesOverNaN)
{
    juce::Random random (17);
    std::vector<float> samples (80);

    for (auto& s : samples)
        s = random.nextFloat() * 2.0f - 1.0f;

    // The maximum here is 1.25 but the peak is 1.5, so an implementation that read only the
    // maximum would fail.
    samples[37] = -1.5f;    // the largest magnitude, negative
    samples[61] = 1.25f;

    // Starts 0 to 3 shift the block's alignment one float at a time. Each length runs from empty
    // up to whatever fits.
    for (int start = 0; start < 4; ++start)
    {
        for (int length = 0; length + start <= (int) samples.size(); ++length)
        {
            const auto* block = samples.data() + start;
            const auto range = juce::FloatVectorOperations::findMinAndMax (block, length);
            // An empty block has a peak of 0.
            const auto expected = length > 0 ? std::max (std::abs (range.getStart()), std::abs (range.getEnd())) : 0.0f;
            ASSERT_EQ (vdn::peakMagnitude (block, length), expected) << "start " << start << ", length " << length;

            if (length == 0)
                continue;

            // The NaN is placed first, in the middle and last. For length 1 all three are index 0
            // and the expected peak is 0.
            for (const auto at : { 0, length / 2, length - 1 })
            {
                auto withNaN = std::vector<float> (block, block + length);
                const auto replaced = std::abs (withNaN[(size_t) at]);
                withNaN[(size_t) at] = std::numeric_limits<float>::quiet_NaN();

                auto largestOfTheRest = 0.0f;
                for (int i = 0; i < length; ++i)
                    if (i != at)
                        largestOfTheRest = std::max (largestOfTheRest, std::abs (withNaN[(size_t) i]));

                ASSERT_EQ (vdn::peakMagnitude (withNaN.data(), length), largestOfTheRest)
                    << "NaN at " << at << " of " << length << " (in place of " << replaced << ")";
            }
        }
    }
}

TEST (GainTap, HoldsTheLargestPushBetweenRefreshes)
{
    Tap tap (0.0f);

    // Pushes compare by magnitude, so -0.8 is held over 0.5 and 0.3.
    for (auto level : { 0.5f, -0.8f, 0.3f })
        tap.push (level);

    EXPECT_EQ (tap.value.load(), 0.8f);

    // A refresh restarts the hold, so the next push alone sets the value.
    tap.refresh();
    tap.push (0.2f);
    EXPECT_EQ (tap.value.load(), 0.2f);

    // In min mode the hold restarts at 1 and keeps the smallest.
    tap.minMode = true;
    tap.refresh();
    tap.push (0.7f);
    tap.push (0.4f);
    tap.push (0.9f);
    EXPECT_EQ (tap.value.load(), 0.4f);
}

TEST (GainTap, ReadersSeeAnImmediateRiseAndATwoSecondFall)
{
    Tap tap (0.0f);
    Tap::Reader reader (&tap);
    std::vector<float> seen, seenByOnValue;
    reader.callback = [&seen] (float v, Tap::Reader&) { seen.push_back (v); };
    reader.onValue = [&seenByOnValue] (float v) { seenByOnValue.push_back (v); };

    // Readers are called on every refresh, even when nothing was pushed.
    tap.refresh();
    EXPECT_EQ (seen.back(), 0.0f);   // nothing pushed yet

    tap.push (0.8f);
    tap.refresh();
    EXPECT_EQ (seen.back(), 0.0f);   // the rise shows one refresh later
    tap.refresh();
    EXPECT_EQ (seen.back(), 0.8f);
    EXPECT_EQ (reader.lastValue, 0.8f);

    // No more pushes: a logarithmic fall to 0 over 36 refreshes.
    for (int i = 0; i < 36; ++i)
    {
        const auto before = seen.back();
        tap.refresh();
        EXPECT_LE (seen.back(), before);
    }

    // One refresh before the end the fall is still above zero, so silence arrives on exactly the
    // 36th refresh. At the 55 ms ticks used below, that is about 1.98 s.
    EXPECT_GT (seen[seen.size() - 2], 0.0f);
    EXPECT_EQ (seen.back(), 0.0f);

    // A lower level than the one shown is approached along the ramp, not jumped to.
    tap.push (0.8f);
    tap.refresh();
    tap.push (0.8f);
    tap.refresh();
    tap.push (0.1f);
    tap.refresh();
    // The shown level is still 0.8 here, because the lower push becomes visible only one refresh
    // later, as the rise did.
    EXPECT_EQ (seen.back(), 0.8f);
    tap.push (0.1f);
    tap.refresh();
    EXPECT_LT (seen.back(), 0.8f);
    EXPECT_GT (seen.back(), 0.1f);

    // The interface's form of the subscription hears exactly the same values.
    EXPECT_EQ (seenByOnValue, seen);
}

TEST (GainTap, ReadersAndTapsMayDieInEitherOrder)
{
    // Readers register on construction. The reader given nullptr is not counted, hence 2.
    auto tap = std::make_unique<Tap> (0.0f);
    auto first = std::make_unique<Tap::Reader> (tap.get());
    Tap::Reader second (tap.get());
    Tap::Reader none (nullptr);
    EXPECT_EQ (tap->getNumReaders(), 2);

    // Destroying a reader unregisters it from the live tap.
    first.reset();
    EXPECT_EQ (tap->getNumReaders(), 1);

    tap->push (0.5f);
    tap->refresh();
    tap->refresh();
    EXPECT_EQ (second.lastValue, 0.5f);

    // Destroying the tap first clears each surviving reader's tap pointer, while the reader keeps
    // its last value.
    tap.reset();
    EXPECT_EQ (second.tap.get(), nullptr);
    EXPECT_EQ (second.lastValue, 0.5f);
}

TEST (GainTap, TimerDeliversAudioThreadLevelsOnTheMessageThread)
{
    Tap tap (0.0f);
    Tap::Reader reader (&tap);
    std::atomic<int> calls { 0 };
    std::atomic<bool> offMessageThread { false };
    float last = 0.0f;

    reader.callback = [&] (float v, Tap::Reader&)
    {
        if (! juce::MessageManager::getInstance()->isThisTheMessageThread())
            offMessageThread = true;

        last = v;
        ++calls;
    };

    std::atomic<bool> stop { false };
    // Pushes come from a thread other than the message thread every 2 ms, as an audio callback
    // would.
    std::thread audio ([&]
    {
        while (! stop)
        {
            tap.push (0.6f);
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
    });

    // 55 ms ticks: ten of them take at least 9 intervals, however busy the machine is.
    const auto start = juce::Time::getMillisecondCounterHiRes();
    const auto reached = testing_support::runMessageLoopUntil ([&] { return calls.load() >= 10; }, 10000);
    const auto elapsedMs = juce::Time::getMillisecondCounterHiRes() - start;
    stop = true;
    audio.join();

    EXPECT_TRUE (reached);
    // Nine intervals of 55 ms are 495 ms. The 10 ms removed allow for timer jitter, giving a bound
    // of 485 ms.
    EXPECT_GE (elapsedMs, 9 * 55 - 10);
    EXPECT_FALSE (offMessageThread.load());
    EXPECT_EQ (last, 0.6f);
}

TEST (MultiChannelTaps, GrowsWithPrepareAndNeverShrinks)
{
    vdn::MultiChannelTaps<float> taps;
    // Before any prepare there are two taps and two channels.
    EXPECT_EQ (taps.getNumTaps(), 2);
    EXPECT_EQ (taps.numChannels.load(), 2);

    struct Counter : juce::ChangeListener
    {
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
        int count = 0;
    } counter;

    taps.addChangeListener (&counter);

    taps.prepare ({ 48000.0, 64, 4 });
    EXPECT_EQ (taps.getNumTaps(), 4);
    EXPECT_EQ (taps.numChannels.load(), 4);
    // After the first notification arrives, 20 ms more of the loop would reveal any duplicate, so
    // exactly one is expected per prepare.
    testing_support::runMessageLoopUntil ([&] { return counter.count >= 1; }, 5000);
    runMessageLoopFor (20);
    EXPECT_EQ (counter.count, 1);

    // Shrinking to one channel keeps all four taps but still lowers numChannels and broadcasts a
    // change.
    taps.prepare ({ 48000.0, 64, 1 });
    EXPECT_EQ (taps.getNumTaps(), 4);
    EXPECT_EQ (taps.numChannels.load(), 1);
    testing_support::runMessageLoopUntil ([&] { return counter.count >= 2; }, 5000);
    runMessageLoopFor (20);
    EXPECT_EQ (counter.count, 2);

    // getTap returns null for an index past the end or below zero.
    EXPECT_NE (taps.getTap (3), nullptr);
    EXPECT_EQ (taps.getTap (4), nullptr);
    EXPECT_EQ (taps.getTap (-1), nullptr);

    taps.removeChangeListener (&counter);
}

TEST (MultiChannelTaps, TapsAddedByAPrepareOnAnotherThreadAreWholeWhenSeen)
{
    vdn::MultiChannelTaps<float> taps;
    std::atomic<bool> done { false };

    std::thread host ([&]
    {
        // The channel counts climb past maxTaps, and the tap count is expected to stop at maxTaps.
        for (int channels = 3; channels <= vdn::MultiChannelTaps<float>::maxTaps + 4; ++channels)
            taps.prepare ({ 48000.0, 64, (juce::uint32) channels });
        done = true;
    });

    // The interface reads the taps by index while they are being added.
    int checks = 0;
    // The loop runs at least once even if the host thread finishes first. Every index below the
    // count read must already give a non-null tap reading zero.
    while (! done.load() || checks == 0)
    {
        const auto count = taps.getNumTaps();
        for (int i = 0; i < count; ++i)
        {
            auto* tap = taps.getTap (i);
            ASSERT_NE (tap, nullptr) << i;
            ASSERT_EQ (tap->value.load(), 0.0f) << i;
        }
        ++checks;
    }
    host.join();

    EXPECT_EQ (taps.getNumTaps(), vdn::MultiChannelTaps<float>::maxTaps);
    EXPECT_EQ (taps.getTap (vdn::MultiChannelTaps<float>::maxTaps), nullptr);
    runMessageLoopFor (20); // the change messages are delivered without listeners
}
