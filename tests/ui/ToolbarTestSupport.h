#pragma once

// Shared pieces of the toolbar tests: a stand-in for every alert, dialog, menu and link (so no
// real window opens), a folder of its own per test inside the private home, a toolbar on a real
// processor, and readable descriptions of popup menus.

#include <processor/PluginProcessor.h>
#include <core/ApplicationProperties.h>
#include <ui/toolbar/TessaToolbar.h>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace toolbar_testing
{
    /** Records every request and keeps the answer functions, for the test to call. */
    struct RecordingInteraction : vdn::ToolbarInteraction
    {
        struct Alert { juce::String title, message; };
        struct Question { juce::String title, message, confirm, cancel; std::function<void (int)> answer; };
        struct Dialog { FileDialogRequest request; std::function<void (const juce::File&)> choose; };
        struct Menu { juce::PopupMenu menu; juce::Component* target; };

        void showAlert (const juce::String& title, const juce::String& message, juce::Component*) override
        {
            alerts.push_back ({ title, message });
        }

        void askQuestion (const juce::String& title, const juce::String& message, const juce::String& confirm,
                          const juce::String& cancel, juce::Component*, std::function<void (int)> answer) override
        {
            questions.push_back ({ title, message, confirm, cancel, std::move (answer) });
        }

        void chooseFile (const FileDialogRequest& request, std::function<void (const juce::File&)> choose) override
        {
            dialogs.push_back ({ request, std::move (choose) });
        }

        void showMenu (const juce::PopupMenu& menu, juce::Component& target) override
        {
            menus.push_back ({ menu, &target });
        }

        void openLink (const juce::URL& link) override { links.push_back (link); }

        std::vector<Alert> alerts;
        std::vector<Question> questions;
        std::vector<Dialog> dialogs;
        std::vector<Menu> menus;
        std::vector<juce::URL> links;
    };

    /** A fresh folder inside the private home, removed afterwards. */
    struct ScratchFolder
    {
        ScratchFolder()
            : folder (juce::File::getSpecialLocation (juce::File::userHomeDirectory)
                          .getNonexistentChildFile ("presets", "", false))
        {
            folder.createDirectory();
        }

        ~ScratchFolder() { folder.deleteRecursively(); }

        juce::File file (const juce::String& relativePath, const juce::String& content = "x") const
        {
            auto f = folder.getChildFile (relativePath);
            f.getParentDirectory().createDirectory();
            f.replaceWithText (content);
            return f;
        }

        juce::File subFolder (const juce::String& relativePath) const
        {
            auto f = folder.getChildFile (relativePath);
            f.createDirectory();
            return f;
        }

        juce::File folder;
    };

    /** A processor and its toolbar, wired as the editor wires them, with the preset folders set
        to a scratch folder and every alert, dialog and menu recorded. */
    struct ToolbarOnProcessor
    {
        explicit ToolbarOnProcessor (const juce::String& folderList = {})
        {
            vdn::writeUserSetting (processor.appProperties, vdn::presetFoldersKey,
                                   folderList.isNotEmpty() ? folderList : presets.folder.getFullPathName());

            toolbar = std::make_unique<TessaToolbar> (processor.parameters, processor.appProperties, "Tessaline");
            auto recorder = std::make_unique<RecordingInteraction>();
            ui = recorder.get();
            toolbar->setInteraction (std::move (recorder));

            toolbar->getStateCallback = [this] (juce::MemoryBlock& block) { processor.getStateInformation (block); };
            toolbar->setStateCallback = [this] (const void* data, int size)
            {
                ++statesLoaded;
                processor.setStateInformation (data, size);
            };
            toolbar->bindPresetState (processor.stateTree);
        }

        juce::MemoryBlock state()
        {
            juce::MemoryBlock block;
            processor.getStateInformation (block);
            return block;
        }

        /** A preset file holding the processor's state with the given output gain. */
        juce::File writePreset (const juce::File& file, float outputGainDb)
        {
            const auto before = outputGain();
            setOutputGain (outputGainDb);
            const auto bytes = state();
            setOutputGain (before);
            file.getParentDirectory().createDirectory();
            file.replaceWithData (bytes.getData(), bytes.getSize());
            return file;
        }

        /** Restores, as a host project would, the current state naming the given preset name
            and location. */
        void restoreStateNaming (const juce::String& name, const juce::String& location)
        {
            auto tree = processor.stateTree.createCopy();
            tree.setProperty (vdn::Keys::CurrentPresetName, name, nullptr);
            tree.setProperty (vdn::Keys::CurrentPresetFileLocation, location, nullptr);

            juce::XmlElement record ("TessaState");
            record.addChildElement (processor.parameters.copyState().createXml().release());
            record.addChildElement (tree.createXml().release());

            juce::MemoryBlock bytes;
            juce::AudioProcessor::copyXmlToBinary (record, bytes);
            processor.setStateInformation (bytes.getData(), (int) bytes.getSize());
        }

        float outputGain()
        {
            auto* p = processor.parameters.getParameter ("outputGain");
            return p->convertFrom0to1 (p->getValue());
        }

        void setOutputGain (float db)
        {
            auto* p = processor.parameters.getParameter ("outputGain");
            p->setValueNotifyingHost (p->convertTo0to1 (db));
        }

        juce::String presetName() const { return processor.stateTree[vdn::Keys::CurrentPresetName].toString(); }
        juce::String presetLocation() const { return processor.stateTree[vdn::Keys::CurrentPresetFileLocation].toString(); }

        ScratchFolder presets;
        TessaAudioProcessor processor;
        std::unique_ptr<TessaToolbar> toolbar;
        RecordingInteraction* ui = nullptr;
        int statesLoaded = 0;
    };

    /** The items of a menu, one line each: sub-menus as "name/" with their items indented below,
        section headers as "# name", disabled items with a trailing " (off)" and ticked ones with " *". */
    inline void describeMenu (const juce::PopupMenu& menu, std::vector<std::string>& lines, int depth = 0)
    {
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            const auto& item = it.getItem();
            auto line = std::string ((size_t) depth * 2, ' ');

            if (item.isSectionHeader)
                line += "# " + item.text.toStdString();
            else
                line += item.text.toStdString() + (item.subMenu != nullptr ? "/" : "")
                      + (item.isEnabled ? "" : " (off)") + (item.isTicked ? " *" : "");

            lines.push_back (line);

            if (item.subMenu != nullptr)
                describeMenu (*item.subMenu, lines, depth + 1);
        }
    }

    inline std::vector<std::string> describeMenu (const juce::PopupMenu& menu)
    {
        std::vector<std::string> lines;
        describeMenu (menu, lines);
        return lines;
    }

    /** The first item with the given text, searched through sub-menus too. */
    inline const juce::PopupMenu::Item* findItem (const juce::PopupMenu& menu, const juce::String& text)
    {
        for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
            if (it.getItem().text == text && it.getItem().subMenu == nullptr)
                return &it.getItem();

        return nullptr;
    }

    /** A symbolic link at link pointing to target (a path, possibly relative to the link's folder). */
    inline juce::File makeLink (const juce::File& link, const juce::String& target)
    {
        std::filesystem::create_symlink (target.toStdString(), link.getFullPathName().toStdString());
        return link;
    }

    /** A named pipe (FIFO) at the path. */
    inline juce::File makePipe (const juce::File& file)
    {
        EXPECT_EQ (::mkfifo (file.getFullPathName().toRawUTF8(), 0600), 0);
        return file;
    }

    /** A real preset (a state record) padded with trailing bytes to the given size. */
    inline juce::File makeOversizedPreset (ToolbarOnProcessor& fixture, const juce::File& file, size_t size)
    {
        auto bytes = fixture.state();
        bytes.setSize (size, true);
        file.replaceWithData (bytes.getData(), bytes.getSize());
        return file;
    }

    inline juce::MemoryBlock bytesOf (const juce::File& file)
    {
        juce::MemoryBlock block;
        file.loadFileAsData (block);
        return block;
    }
}
