// The editor's life as a host gives it: opened and closed again and again, for several instances
// at once, while the host's audio thread keeps processing. Every editor of the process shares the
// one OpenGL render thread, so one instance's closing must not disturb another's frames.

#include <editor/PluginEditor.h>
#include <processor/PluginProcessor.h>
#include <ui/infra/Editor.h>

#include <gtest/gtest.h>
#include <support/EditorFrames.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 256;

    /** The host's audio thread: processes a block of a sine through every processor in turn, at
        the pace of a real device, until it is destroyed. */
    class AudioThread
    {
    public:
        explicit AudioThread (std::vector<TessaAudioProcessor*> processorsToRun)
            : processors (std::move (processorsToRun))
        {
            for (auto* p : processors)
                p->prepareToPlay (sampleRate, blockSize);

            thread = std::thread ([this] { run(); });
        }

        ~AudioThread()
        {
            running = false;
            thread.join();
        }

        /** Waits until the thread has processed a few more blocks; false when it is stuck. */
        bool advances() const
        {
            const auto target = blocks.load() + 4;
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (10);

            while (blocks.load() < target)
            {
                if (std::chrono::steady_clock::now() > deadline)
                    return false;

                std::this_thread::yield();
            }

            return true;
        }

    private:
        void run()
        {
            juce::AudioBuffer<float> buffer (2, blockSize);
            juce::MidiBuffer midi;
            double phase = 0.0;
            const auto blockTime = std::chrono::microseconds ((long) (1.0e6 * blockSize / sampleRate));
            auto next = std::chrono::steady_clock::now();

            while (running.load())
            {
                for (auto* p : processors)
                {
                    for (int i = 0; i < blockSize; ++i)
                    {
                        const auto sample = 0.25f * (float) std::sin (phase + 2.0 * M_PI * 1000.0 * i / sampleRate);
                        buffer.setSample (0, i, sample);
                        buffer.setSample (1, i, sample);
                    }

                    p->processBlock (buffer, midi);
                }

                phase = std::fmod (phase + 2.0 * M_PI * 1000.0 * blockSize / sampleRate, 2.0 * M_PI);
                ++blocks;

                next += blockTime;
                std::this_thread::sleep_until (next);
            }
        }

        std::vector<TessaAudioProcessor*> processors;
        std::atomic<bool> running { true };
        std::atomic<int> blocks { 0 };
        std::thread thread;
    };

    /** Ends the process with a message when the test has not finished in time: a deadlock would
        otherwise hold the test until the runner gives up on it without saying why. The limit is
        far above what the test takes on a loaded machine (about 1.5 minutes in a debug build,
        4 under AddressSanitizer) and below the runner's 10 minutes. */
    class Watchdog
    {
    public:
        explicit Watchdog (std::chrono::seconds limit)
            : thread ([this, limit]
              {
                  std::unique_lock<std::mutex> lock (mutex);

                  if (! finished.wait_for (lock, limit, [this] { return done; }))
                  {
                      std::fprintf (stderr, "Editors did not finish opening and closing in time: deadlock?\n");
                      std::abort();
                  }
              })
        {
        }

        ~Watchdog()
        {
            {
                const std::lock_guard<std::mutex> lock (mutex);
                done = true;
            }

            finished.notify_all();
            thread.join();
        }

    private:
        std::mutex mutex;
        std::condition_variable finished;
        bool done = false;
        std::thread thread;
    };

    /** The editor of a processor in a desktop window of its own, as a host shows it. Closing
        tells the processor and deletes the editor, as a host's format adapter does. */
    class HostedEditor
    {
    public:
        HostedEditor (TessaAudioProcessor& p, int x) : processor (p), editor (p.createEditorIfNeeded())
        {
            if (editor != nullptr)
            {
                editor->setTopLeftPosition (x, 0);
                editor->addToDesktop (0);
                editor->setVisible (true);
            }
        }

        ~HostedEditor() { close(); }

        void close()
        {
            if (editor != nullptr)
                processor.editorBeingDeleted (editor.get());

            editor.reset();
        }

        juce::AudioProcessorEditor* get() const noexcept { return editor.get(); }
        juce::AudioProcessorEditor& operator*() const noexcept { return *editor; }

    private:
        TessaAudioProcessor& processor;
        std::unique_ptr<juce::AudioProcessorEditor> editor;
    };
}

TEST (EditorLifetime, TwoInstancesOpenAndCloseTwentyTimesWhileAudioRuns)
{
    const Watchdog watchdog (std::chrono::minutes (8));

    TessaAudioProcessor first, second;
    const AudioThread audio ({ &first, &second });
    ASSERT_TRUE (audio.advances());

    for (int cycle = 0; cycle < 20; ++cycle)
    {
        SCOPED_TRACE (cycle);

        HostedEditor firstEditor (first, 0), secondEditor (second, 1100);
        ASSERT_NE (firstEditor.get(), nullptr);
        ASSERT_NE (secondEditor.get(), nullptr);
        EXPECT_EQ (first.getActiveEditor(), firstEditor.get());
        EXPECT_EQ (second.getActiveEditor(), secondEditor.get());

        // Every other cycle the editors close as soon as they have started drawing, while they
        // are still covered; in between, once both are drawn whole. The order of closing
        // alternates too, so that either instance closes while the other's frames go on.
        if (cycle % 2 == 0)
        {
            EXPECT_TRUE (testing_support::nextFrameStarts (*firstEditor));
            EXPECT_TRUE (testing_support::nextFrameStarts (*secondEditor));
        }
        else
        {
            EXPECT_TRUE (testing_support::drawnWhole (*firstEditor));
            EXPECT_TRUE (testing_support::drawnWhole (*secondEditor));
        }

        EXPECT_TRUE (audio.advances()) << "the audio thread goes on while the editors are open";

        if (cycle % 4 < 2)
        {
            firstEditor.close();
            EXPECT_TRUE (testing_support::nextFrameStarts (*secondEditor)) << "the other editor goes on drawing";
            secondEditor.close();
        }
        else
        {
            secondEditor.close();
            EXPECT_TRUE (testing_support::nextFrameStarts (*firstEditor)) << "the other editor goes on drawing";
            firstEditor.close();
        }

        EXPECT_EQ (first.getActiveEditor(), nullptr);
        EXPECT_EQ (second.getActiveEditor(), nullptr);
    }

    EXPECT_TRUE (audio.advances()) << "the audio thread goes on after the last editor closed";
    EXPECT_EQ (vdn::EditorManager::getExisting(), nullptr) << "the last editor takes the editor list with it";
}

TEST (EditorLifetime, BuiltOnTheHostsThreadUnderTheMessageManagerLock)
{
    // The VST3 adapter on Linux builds the editor on the host's thread while it holds the message
    // manager's lock, before the host lends that thread to the plug-in's message loop; the
    // plug-in's own message thread (here the test's) waits meanwhile.
    TessaAudioProcessor processor;
    std::atomic<juce::AudioProcessorEditor*> made { nullptr };
    std::atomic<bool> done { false };

    std::thread host ([&]
    {
        const juce::MessageManagerLock lock;
        made = processor.createEditorIfNeeded();
        done = true;
    });

    EXPECT_TRUE (testing_support::runMessageLoopUntil ([&] { return done.load(); }, 60000));
    host.join();

    ASSERT_NE (made.load(), nullptr);
    EXPECT_EQ (processor.getActiveEditor(), made.load());

    std::unique_ptr<juce::AudioProcessorEditor> editor (made.load());
    editor->addToDesktop (0);
    editor->setVisible (true);
    EXPECT_TRUE (testing_support::drawnWhole (*editor));

    processor.editorBeingDeleted (editor.get());
}

TEST (EditorLifetime, AKeyListenRestoredOnTheHostsThreadWhileTheEditorClosesReachesNoDestroyedPart)
{
    // The host's thread restores states that start and end key listening while the editor is being
    // destroyed: here while its gain-change meter goes, after the editor's last members and before
    // its first ones. Each state is restored alone, with the message thread waiting, so that the
    // run shows the order of destruction and not the tree's own lack of locking.
    struct Closing : public juce::ComponentListener
    {
        explicit Closing (TessaAudioProcessor& p) : processor (p)
        {
            for (int band : { 2, -1, 4 })
            {
                TessaAudioProcessor source;
                source.stateTree.getChildWithName (KEY_LISTEN_SUBTREE).setProperty (KEY_LISTEN_BAND_INDEX, band, nullptr);
                source.getStateInformation (states.emplace_back());
            }
        }

        void componentBeingDeleted (juce::Component&) override
        {
            for (const auto& state : states)
                std::thread ([&] { processor.setStateInformation (state.getData(), (int) state.getSize()); }).join();

            ++closings;
        }

        TessaAudioProcessor& processor;
        std::vector<juce::MemoryBlock> states;
        int closings = 0;
    };

    TessaAudioProcessor processor;
    Closing closing (processor);

    for (int cycle = 0; cycle < 2; ++cycle)
    {
        SCOPED_TRACE (cycle);
        HostedEditor hosted (processor, 0);
        auto* editor = dynamic_cast<TessaAudioProcessorEditor*> (hosted.get());
        ASSERT_NE (editor, nullptr);
        ASSERT_TRUE (testing_support::drawnWhole (*editor));

        editor->gainReductionMeter.addComponentListener (&closing);
        hosted.close();
        EXPECT_EQ (closing.closings, cycle + 1);
        EXPECT_EQ ((int) processor.stateTree.getChildWithName (KEY_LISTEN_SUBTREE)[KEY_LISTEN_BAND_INDEX], 4);

        // What the restores posted for the editor's panels finds them gone.
        testing_support::runMessageLoopFor (100);
    }
}
