// A band's settings change on the message thread and on an automation thread while another
// thread runs its audio: everything crosses through atomics, crossfade entries and the filters'
// own hand-over, so the audio stays finite and nothing waits.

#include "BandTestHarness.h"

#include <thread>

using namespace band_test;

TEST (FilterBlockConcurrency, SettingsChangeWhileAudioRuns)
{
    BandHarness harness;
    harness.prepare (48000.0, 256, 2, 2);

    std::atomic<bool> stop { false };
    std::atomic<bool> allOutputFinite { true };
    std::atomic<int> blocks { 0 };

    std::thread audio ([&]
    {
        const auto input = noise (256, 2, 0.8f, 1);
        const auto side = noise (256, 2, 0.8f, 2);

        while (! stop.load())
        {
            if (! allFinite (harness.run (input, &side)))
                allOutputFinite = false;

            ++blocks;
        }
    });

    std::thread automation ([&]
    {
        juce::Random random (5);
        const char* suffixes[] = { "_gain", "_freq", "_Q", "_threshold", "_ratio", "_attack", "_hold", "_release" };

        while (! stop.load())
        {
            auto* parameter = harness.processor.parameters.getParameter (
                "1" + juce::String (suffixes[random.nextInt (8)]));
            parameter->setValueNotifyingHost (random.nextFloat());
            harness.band->setStereoLinked (random.nextBool());
        }
    });

    // The state tree is changed on this (the message) thread only, as the processor expects.
    juce::Random random (9);

    for (int i = 0; i < 400; ++i)
    {
        switch (random.nextInt (8))
        {
            case 0: harness.setProperty (FILTER_TYPE, random.nextInt (3)); break;
            case 1: harness.setProperty (MUTE_ON, random.nextBool()); break;
            case 2: harness.setProperty (DYNAMICS_ON, random.nextBool()); break;
            case 3: harness.setProperty (DYNAMICS_MODE, random.nextInt (3)); break;
            case 4: harness.setProperty (DETECTOR_INPUT_CHOICE, random.nextInt (3)); break;
            case 5: harness.setRootChildProperty (KEY_LISTEN_SUBTREE, KEY_LISTEN_BAND_INDEX, random.nextInt (3) - 1); break;
            case 6: harness.setRootChildProperty (SOLO_SUBTREE, SOLO_BAND_INDEX, random.nextInt (3) - 1); break;
            default: harness.setProperty (FILTER_ON, random.nextInt (4) != 0); break;
        }

        if (i % 50 == 0)
            harness.band->setAudioIdle (random.nextBool());

        std::this_thread::sleep_for (std::chrono::microseconds (200));
    }

    stop = true;
    audio.join();
    automation.join();

    EXPECT_TRUE (allOutputFinite.load());
    EXPECT_GT (blocks.load(), 0);
}
