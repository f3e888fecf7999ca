// The editor's writes to the state tree against a host that saves and restores the state on
// threads of its own, with audio running: the band strip edits on the message thread exactly as a
// user's clicks do, and the strip and the toolbar read what the restores bring.

#include "editor/FilterBlockComponent.h"

#include <processor/PluginProcessor.h>
#include <processor/SavedState.h>

#include <gtest/gtest.h>
#include <support/MessageLoop.h>
#include <support/Polling.h>
#include <ui/toolbar/TessaToolbar.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <thread>
#include <utility>

namespace
{
    using Strip = FilterBlockComponent;

    juce::MemoryBlock saveState (TessaAudioProcessor& processor)
    {
        juce::MemoryBlock block;
        processor.getStateInformation (block);
        return block;
    }

    void restore (TessaAudioProcessor& processor, const juce::MemoryBlock& block)
    {
        processor.setStateInformation (block.getData(), (int) block.getSize());
    }

    /** A record naming a preset, whose first band has the given strip settings. Restored values
        arrive as text, so every restore that changes one of them puts a string into the live tree. */
    juce::MemoryBlock recordWithFirstBand (const juce::String& presetName, int dynamicsMode, bool dynamicsOn,
                                           bool muted, bool on, int filterType)
    {
        TessaAudioProcessor source;
        source.stateTree.setProperty (vdn::Keys::CurrentPresetName, presetName, nullptr);
        source.stateTree.setProperty (vdn::Keys::CurrentPresetFileLocation, "/presets/" + presetName + ".tessa", nullptr);

        auto band = source.stateTree.getChildWithName (BANDS).getChild (0);
        band.setProperty (DYNAMICS_MODE, dynamicsMode, nullptr);
        band.setProperty (DYNAMICS_ON, dynamicsOn, nullptr);
        band.setProperty (MUTE_ON, muted, nullptr);
        band.setProperty (FILTER_ON, on ? 1 : 0, nullptr);
        band.setProperty (FILTER_TYPE, filterType, nullptr);
        band.setProperty (RMS_WINDOW_TIME_MS, dynamicsOn ? 12.5 : 40.0, nullptr);
        return saveState (source);
    }

    /** Whether the tree holds every property and child that the element holds, with values that
        mean the same. The side-chain flag is not restored and is left out. */
    bool treeHolds (const juce::ValueTree& tree, const juce::XmlElement& element)
    {
        if (! tree.isValid())
            return false;

        for (int i = 0; i < element.getNumAttributes(); ++i)
        {
            const juce::Identifier name (element.getAttributeName (i));

            if (name != SIDE_CHAIN_AVAILABLE
                && ! (tree.hasProperty (name) && looselyEqual (tree[name], element.getAttributeValue (i))))
                return false;
        }

        for (auto* child : element.getChildIterator())
            if (! treeHolds (tree.getChildWithName (child->getTagName()), *child))
                return false;

        return true;
    }

    /** Whether a saved record parses and, restored into target, gives target every value it holds. */
    bool restoresWhole (TessaAudioProcessor& target, const juce::MemoryBlock& block)
    {
        const auto xml = TessaAudioProcessor::parseStateXml (block.getData(), (int) block.getSize());

        if (xml == nullptr || xml->getTagName() != "TessaState")
            return false;

        const auto* parameterXml = xml->getChildByName ("Parameters");
        const auto* treeXml = xml->getChildByName ("ROOT_TREE");

        if (parameterXml == nullptr || treeXml == nullptr)
            return false;

        restore (target, block);

        for (auto* parameterElement : parameterXml->getChildIterator())
        {
            auto* parameter = target.parameters.getParameter (parameterElement->getStringAttribute ("id"));
            const auto saved = (float) parameterElement->getDoubleAttribute ("value");

            if (parameter == nullptr
                || std::abs (parameter->convertFrom0to1 (parameter->getValue()) - saved) > 1.0e-3f * std::max (1.0f, std::abs (saved)))
                return false;
        }

        return treeHolds (target.stateTree, *treeXml);
    }
}

TEST (StateEditing, SavesRestoresAndBandEditsOnThreeThreadsWithAudioRunning)
{
    TessaAudioProcessor processor;
    processor.prepareToPlay (48000.0, 256);

    EditorImageBank images;
    Strip strip (processor, processor.parameters, processor.stateTree, images, 1.0);
    strip.setSize (347, 633);
    TessaToolbar toolbar (processor.parameters, processor.appProperties, "Tessaline");
    toolbar.bindPresetState (processor.stateTree);

    // The restores set the preset's name and location and every strip property of the first band
    // (the one shown) to the other value each time, as text; the strip's edits put numbers and
    // bools back.
    const juce::MemoryBlock records[] { recordWithFirstBand ("First", 2, true, true, false, 1),
                                        recordWithFirstBand ("Second", 1, false, false, true, 2) };

    // Every record a save takes is restored into this processor on the saving thread.
    TessaAudioProcessor restoreTarget;

    std::atomic<bool> stop { false };
    std::atomic<int> saves { 0 }, restores { 0 }, savesNotRestoringWhole { 0 };
    int edits = 0;

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        juce::Random random (7);

        while (! stop)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                    buffer.setSample (ch, i, random.nextFloat() * 0.5f - 0.25f);

            processor.processBlock (buffer, midi);
        }
    });

    std::thread saver ([&]
    {
        while (! stop)
        {
            if (! restoresWhole (restoreTarget, saveState (processor)))
                ++savesNotRestoringWhole;

            ++saves;
        }
    });

    std::thread restorer ([&]
    {
        for (int i = 0; ! stop; ++i)
        {
            restore (processor, records[i % 2]);
            ++restores;
        }
    });

    // The user's edits, on the message thread, through the strip's own handlers: the dynamics
    // switch, mute, on and shape buttons write at once; the dynamics-mode box through its
    // attachment's tick.
    vdn::TimerAction editing;
    editing.action = [&]
    {
        ++edits;
        const auto flip = [&] (int button) { strip.buttons[button]->setToggleState (! strip.buttons[button]->getToggleState(), juce::sendNotificationSync); };

        flip (Strip::dynamicsSwitch);
        flip (Strip::mute);

        if (edits % 4 == 0)
            flip (Strip::power);

        strip.buttons[Strip::lowShelf + edits % 3]->setToggleState (true, juce::sendNotificationSync);
        strip.dynamicsModeBox->setSelectedItemIndex (edits % 3, juce::sendNotificationSync);

        // What the strip and the toolbar show follows the restores, read on this thread.
        strip.refreshBandControls();
        toolbar.followPresetName();
        toolbar.followPresetLocation();
    };
    editing.start (1);

    const auto start = std::chrono::steady_clock::now();
    const bool ran = testing_support::runMessageLoopUntil ([&]
    {
        return std::chrono::steady_clock::now() - start > std::chrono::seconds (3) && saves > 50 && restores > 50 && edits > 50;
    }, 120000);

    editing.stopTimer();
    stop = true;
    audio.join();
    saver.join();
    restorer.join();

    EXPECT_TRUE (ran) << saves << " saves, " << restores << " restores, " << edits << " edits";
    EXPECT_EQ (savesNotRestoringWhole, 0) << "of " << saves << " saves";
}

TEST (StateEditing, ASaveOnAnotherThreadWaitsForAnEditInProgress)
{
    TessaAudioProcessor processor;
    EditorImageBank images;
    Strip strip (processor, processor.parameters, processor.stateTree, images, 1.0);
    strip.setSize (347, 633);

    const auto toggle = [&] (int button)
    {
        return [&, button] { strip.buttons[button]->setToggleState (! strip.buttons[button]->getToggleState(), juce::sendNotificationSync); };
    };

    const std::pair<const char*, std::function<void()>> cases[] {
        { "dynamics switch", toggle (Strip::dynamicsSwitch) },
        { "mute button", toggle (Strip::mute) },
        { "shape button", [&] { strip.buttons[Strip::lowShelf]->setToggleState (true, juce::sendNotificationSync); } },
        { "dynamics-mode box (written by its attachment's tick)", [&]
          {
              strip.dynamicsModeBox->setSelectedItemIndex (2, juce::sendNotificationSync);
              testing_support::runMessageLoopUntil ([&] { return (int) strip.bandTree[DYNAMICS_MODE] == 2; }, 2000);
          } },
    };

    for (const auto& [name, edit] : cases)
    {
        // At the edit's change of the tree (its listeners run inside the write), another thread
        // saves. The save has every chance to finish meanwhile; it must not, as it could copy a
        // value that the write is freeing.
        std::thread saver;
        std::atomic<bool> saved { false };
        bool savedDuringEdit = false;

        struct AtFirstChange : juce::ValueTree::Listener
        {
            void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override
            {
                if (auto call = std::exchange (action, nullptr))
                    call();
            }

            std::function<void()> action;
        } listener;

        listener.action = [&]
        {
            saver = std::thread ([&] { saveState (processor); saved = true; });
            savedDuringEdit = testing_support::waitFor ([&] { return saved.load(); }, std::chrono::milliseconds (300));
        };

        processor.stateTree.addListener (&listener);
        edit();
        processor.stateTree.removeListener (&listener);

        ASSERT_TRUE (saver.joinable()) << name;
        saver.join();
        EXPECT_FALSE (savedDuringEdit) << name;
    }
}
