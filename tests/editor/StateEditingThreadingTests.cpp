// The editor's writes to the state tree against a host that saves and restores the state on
// threads of its own, with audio running: the band strip edits on the message thread exactly as a
// user's clicks do, and the strip and the toolbar read what the restores bring.

#include "editor/BandDisplayWindow.h"
#include "editor/DetectorSourcePanel.h"
#include "editor/FilterBlockComponent.h"
#include "editor/SpectrumControls.h"

#include <core/StateTreeLock.h>
#include <processor/PluginProcessor.h>
#include <processor/SavedState.h>

#include <gtest/gtest.h>
#include <support/MessageLoop.h>
#include <support/AtFirstChange.h>
#include <support/Polling.h>
#include <support/ProcessorDriving.h>
#include <ui/toolbar/TessaToolbar.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

namespace
{
    using Strip = FilterBlockComponent;

    using testing_support::restore;
    using testing_support::saveState;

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

    /** A record as a later version might write it: besides a preset name and first-band settings
        that alternate with k, it carries data of its own that this version does not know, so a
        restore adds it to the live tree: a property of the root and (for the first 32) of every
        band, and three subtrees under the root and three under "BANDS", all named after k. Forty
        such records together stay within the limits of a record. */
    juce::MemoryBlock recordWithLaterData (int k)
    {
        TessaAudioProcessor source;
        auto root = source.stateTree;
        root.setProperty (vdn::Keys::CurrentPresetName, "Later " + juce::String (k), nullptr);

        auto bands = root.getChildWithName (BANDS);
        auto firstBand = bands.getChild (0);
        firstBand.setProperty (DYNAMICS_ON, k % 2 == 0, nullptr);
        firstBand.setProperty (MUTE_ON, k % 2 == 0, nullptr);
        firstBand.setProperty (FILTER_TYPE, k % 3, nullptr);
        root.getChildWithName (SOLO_SUBTREE).setProperty (SOLO_BAND_INDEX, 1, nullptr);

        const auto name = [k] (const char* prefix, int j) { return juce::Identifier (prefix + juce::String (k) + "_" + juce::String (j)); };

        root.setProperty (name ("laterRoot", 0), k, nullptr);

        if (k < 32)
            for (auto band : bands)
                band.setProperty (name ("laterBand", 0), k, nullptr);

        for (int j = 0; j < 3; ++j)
        {
            root.appendChild (juce::ValueTree (name ("LATER_SUBTREE_", j), { { "value", k } }), nullptr);
            bands.appendChild (juce::ValueTree (name ("LATER_BAND_SUBTREE_", j), { { "value", k } }), nullptr);
        }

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

    std::thread audio ([&] { testing_support::processNoiseUntil (processor, stop); });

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

TEST (StateEditing, RestoresAddingLaterDataMeetTheEditorsReadsOnTheMessageThread)
{
    // Each record adds properties and subtrees of its own, so the live tree's property and child
    // arrays grow, and are reallocated, restore after restore until the state would no longer
    // save as a record within the size limits; from then on a restore adds nothing. Each round
    // therefore starts from a new processor, and its editor components read the growing tree on
    // the message thread while a host's thread restores.
    constexpr int numRecords = 40;
    std::vector<juce::MemoryBlock> records;

    for (int k = 0; k < numRecords; ++k)
        records.push_back (recordWithLaterData (k));

    EditorImageBank images;
    int rounds = 0, edits = 0, restoresKeepingLaterData = 0;
    const auto start = std::chrono::steady_clock::now();

    while (rounds < 6 || std::chrono::steady_clock::now() - start < std::chrono::seconds (4))
    {
        ++rounds;
        TessaAudioProcessor processor;
        processor.prepareToPlay (48000.0, 256);

        Strip strip (processor, processor.parameters, processor.stateTree, images, 1.0);
        strip.setSize (347, 633);
        SpectrumControls handles (processor.parameters, processor.stateTree);
        DetectorSourcePanel detectorPanel (processor.stateTree, images, 1.0);
        TessaToolbar toolbar (processor.parameters, processor.appProperties, "Tessaline");
        toolbar.bindPresetState (processor.stateTree);

        std::atomic<bool> stop { false }, editing { false };
        std::atomic<int> restores { 0 };
        int roundEdits = 0;

        std::thread audio ([&]
        {
            juce::AudioBuffer<float> buffer (2, 256);
            juce::MidiBuffer midi;

            while (! stop)
            {
                buffer.clear();
                buffer.setSample (0, 0, 0.25f);
                processor.processBlock (buffer, midi);
            }
        });

        std::thread restorer ([&]
        {
            while (! editing && ! stop)
                std::this_thread::yield();

            for (const auto& record : records)
            {
                if (stop)
                    break;

                restore (processor, record);
                ++restores;
            }
        });

        // What the editor does on the message thread: the strip's buttons, the handles' clicks and
        // double clicks, the band chooser's buttons (each click's chooser built anew, as the menu
        // does), the strip, the detector panel and the toolbar following the tree, and now and
        // then new components built on the tree.
        vdn::TimerAction ticks;
        ticks.action = [&]
        {
            editing = true;
            ++roundEdits;
            const auto flip = [&] (int button) { strip.buttons[button]->setToggleState (! strip.buttons[button]->getToggleState(), juce::sendNotificationSync); };

            flip (Strip::dynamicsSwitch);
            flip (Strip::mute);
            strip.buttons[Strip::lowShelf + roundEdits % 3]->setToggleState (true, juce::sendNotificationSync);
            strip.dynamicsModeBox->setSelectedItemIndex (roundEdits % 3, juce::sendNotificationSync);

            // A burst of clicks on the handles and on the chooser's buttons.
            for (int i = 0; i < SpectrumControls::maxHandles; ++i)
            {
                handles.selectHandle (i);
                BandSelectPopUp chooser (processor.stateTree);
                chooser.bandButtons[(i + roundEdits) % BandSelectPopUp::numButtons]->onClick();
            }

            // Double clicks on the handles, refused while a band is soloed (as the records have it).
            for (int i = 0; i < 200; ++i)
                handles.toggleHandle (i % SpectrumControls::maxHandles);

            strip.refreshBandControls();
            toolbar.followPresetName();
            toolbar.followPresetLocation();

            if (roundEdits % 4 == 0)
            {
                SpectrumControls moreHandles (processor.parameters, processor.stateTree);
                DetectorSourcePanel morePanel (processor.stateTree, images, 1.0);
            }
        };
        ticks.start (1);

        const bool ran = testing_support::runMessageLoopUntil ([&] { return restores == (int) records.size(); }, 120000);

        ticks.stopTimer();
        stop = true;
        audio.join();
        restorer.join();
        edits += roundEdits;

        ASSERT_TRUE (ran) << "round " << rounds << ": " << restores << " restores, " << roundEdits << " edits";

        // The restores did grow the tree: the first records' later data is there.
        const vdn::ScopedStateTreeLock lock (processor.stateTree);

        for (int k = 0; k < (int) records.size(); ++k)
            if (processor.stateTree.getChildWithName ("LATER_SUBTREE_" + juce::String (k) + "_0").isValid())
                ++restoresKeepingLaterData;
    }

    EXPECT_GE (restoresKeepingLaterData, rounds * 8) << rounds << " rounds, " << edits << " edits";
    RecordProperty ("rounds", rounds);
    RecordProperty ("edits", edits);
    RecordProperty ("restoresKeepingLaterData", restoresKeepingLaterData);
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

        testing_support::AtFirstChange listener;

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
