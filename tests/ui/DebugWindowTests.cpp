/*
 * Tests of the debug store and its window. The store collects tagged messages from any thread, and
 * only a timer tick hands them to the visible log through logCallback. Per-tag flags decide what
 * is shown, while every message stays in a bounded history that refreshLog replays. Flags are
 * saved as XML attributes under the plug-in's element of a shared settings file. The Interface
 * tests drive its menu, buttons, layout and controls panel, and Window::open covers the desktop
 * window.
 */
#include <ui/infra/DebugData.h>
#include <ui/infra/DebugInterface.h>

#include <support/MessageLoop.h>

#include <gtest/gtest.h>

#include <thread>

using vdn::Debug::Data;

namespace
{
    /** The process's debug store, made fresh for each test with a plug-in name and the settings
        file removed, and ended with the test. Its timer is left alone: tests tick by hand. */
    class DebugStore : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // getInstance creates the store when none exists; since TearDown deletes it, each test
            // starts with a new store.
            data = Data::getInstance();
            ASSERT_NE (data, nullptr);
            // Each test starts without a settings file, because several tests check whether it
            // exists and what it holds.
            data->getSettingsFile().deleteFile();
        }

        void TearDown() override
        {
            Data::deleteInstance();
            // Confirms that the singleton is really gone, so the next SetUp builds a new store
            // instead of reusing this one.
            EXPECT_EQ (Data::getInstanceWithoutCreating(), nullptr);
        }

        /** What the store hands to the visible log, concatenated. */
        juce::String& captureLog()
        {
            // Replaces any callback the store holds. The returned reference lets a test clear or
            // preset the text between ticks.
            data->logCallback = [this] (const juce::String& text) { logged += text; };
            return logged;
        }

        std::unique_ptr<juce::XmlElement> savedFlags() const
        {
            // parseXML returns null for a missing or unreadable file, so callers assert non-null
            // before using the result.
            return juce::parseXML (data->getSettingsFile());
        }

        Data* data = nullptr;
        juce::String logged;
    };

    juce::StringArray linesOf (const juce::String& text)
    {
        // Each message ends with a newline; trimEnd drops the last one, so "a\nb\n" gives two
        // lines, not three with an empty one.
        return juce::StringArray::fromLines (text.trimEnd());
    }

    /** The action of the menu item with the given text (or null). */
    std::function<void()> actionOf (const juce::PopupMenu& menu, const juce::String& text)
    {
        // Returns the first item whose text matches. An empty function throws
        // std::bad_function_call when called, so a missing item makes the test fail loudly.
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (it.getItem().text == text)
                return it.getItem().action;

        return {};
    }
}

TEST_F (DebugStore, SettingsFileLivesInTheUsersConfigurationFolder)
{
    const auto expected = juce::File (juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {}))
                              .getChildFile ("Valdrin").getChildFile ("vdnDebugger.config");
    EXPECT_EQ (data->getSettingsFile(), expected);
    // Besides the exact path, the file must not sit under /var.
    EXPECT_FALSE (data->getSettingsFile().getFullPathName().startsWith ("/var"));
}

TEST_F (DebugStore, NewTagsAreShownAndHiddenTagsAreOnlyStored)
{
    auto& log = captureLog();

    // True means the message was queued; the first post of a tag also adds that tag to the flags,
    // switched on.
    EXPECT_TRUE (data->postMessage ("audio", "first"));
    EXPECT_TRUE (data->postMessage ("gui", "second"));
    // Nothing reaches the callback until a tick, which appends each shown message with a trailing
    // newline.
    data->timerTick();
    EXPECT_EQ (log, "first\nsecond\n");
    EXPECT_EQ (data->getFlags(), (std::map<juce::String, bool> { { "audio", true }, { "gui", true } }));

    data->setFlag ("gui", false);
    // A message under a hidden tag is stored but not shown.
    data->postMessage ("gui", "hidden");
    data->postMessage ("audio", "third");
    log.clear();
    data->timerTick();
    EXPECT_EQ (log, "third\n");

    // The hidden message was kept: showing its tag again brings it back into the rebuilt log.
    data->setFlag ("gui", true);
    log.clear();
    data->refreshLog();
    EXPECT_EQ (log, "first\nsecond\nhidden\nthird\n");

    // A tick with nothing waiting still hands over its (empty) output.
    log = "untouched";
    data->timerTick();
    EXPECT_EQ (log, "untouched");
}

TEST_F (DebugStore, RebuiltLogStartsWithTheOldestMessageStillStored)
{
    auto& log = captureLog();
    // Exceeding historySize by 300 drops the 300 oldest messages, so the rebuilt log starts at
    // "message 300" and holds exactly historySize lines.
    const int total = Data::historySize + 300;

    // In batches that fit the queue, as the timer would take them.
    for (int i = 0; i < total; ++i)
    {
        data->postMessage ("tag", "message " + juce::String (i));
        // Ticks at i = 999, 1999 and so on, so at most 1000 messages wait between ticks; the tick
        // after the loop takes the rest.
        if (i % 1000 == 999)
            data->timerTick();
    }
    data->timerTick();

    log.clear();
    data->refreshLog();
    const auto lines = linesOf (log);
    ASSERT_EQ (lines.size(), Data::historySize);
    EXPECT_EQ (lines[0], "message 300");
    EXPECT_EQ (lines[lines.size() - 1], "message " + juce::String (total - 1));
}

TEST_F (DebugStore, SeveralProducersLoseNothingAndKeepTheirOrder)
{
    auto& log = captureLog();
    // All 4 × 400 = 1600 messages are posted before one tick, so the queue has to hold at least
    // that many.
    constexpr int producers = 4, perProducer = 400;

    std::vector<std::thread> threads;
    for (int p = 0; p < producers; ++p)
        threads.emplace_back ([this, p]
        {
            for (int i = 0; i < perProducer; ++i)
                data->postMessage ("producer", juce::String (p) + " " + juce::String (i));
        });

    for (auto& thread : threads)
        thread.join();

    data->timerTick();

    const auto lines = linesOf (log);
    ASSERT_EQ (lines.size(), producers * perProducer);

    // next[p] is the index expected next from producer p. Producers may interleave freely, but
    // each one's lines must arrive as 0, 1, 2 and so on.
    std::vector<int> next ((size_t) producers, 0);
    for (const auto& line : lines)
    {
        // A line such as "2 17" gives producer 2 and index 17.
        const auto p = line.upToFirstOccurrenceOf (" ", false, false).getIntValue();
        ASSERT_TRUE (p >= 0 && p < producers) << line;
        EXPECT_EQ (line.fromFirstOccurrenceOf (" ", false, false).getIntValue(), next[(size_t) p]++) << line;
    }
}

TEST (DebugMessageQueue, FullQueueDropsInsteadOfWaiting)
{
    // With capacity 3, the fourth push returns false at once instead of blocking.
    vdn::Debug::MessageQueue queue (3);

    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE (queue.push ("tag", juce::String (i)));
    EXPECT_FALSE (queue.push ("tag", "dropped"));

    vdn::Debug::Message message;
    ASSERT_TRUE (queue.pop (message));
    EXPECT_EQ (message.text, "0");
    // After one pop, a push succeeds again, and the pops return 1, 2, 3 in first-in, first-out
    // order.
    EXPECT_TRUE (queue.push ("tag", "3")) << "a taken slot is free again";

    juce::StringArray rest;
    while (queue.pop (message))
        rest.add (message.text);
    EXPECT_EQ (rest, juce::StringArray ({ "1", "2", "3" }));
}

TEST_F (DebugStore, SavingWritesThisPluginsFlagsAndKeepsTheOthers)
{
    const auto file = data->getSettingsFile();

    // Without a plug-in name nothing is written.
    data->setFlag ("audio", true);
    // No plug-in name has been set yet, so no file is created.
    data->saveFlags();
    EXPECT_FALSE (file.exists());

    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    // The file already holds another plug-in's element and a stale Tessaline attribute, so the
    // test can check that only this plug-in's element is rewritten.
    ASSERT_TRUE (file.replaceWithText (R"(<?xml version="1.0"?><vdnDebugger><Other a="1"/><Tessaline old="1"/></vdnDebugger>)"));

    data->setPluginName ("Tessaline");
    data->setFlag ("gui", false);
    data->setFlag ("2nd pass: detail", true); // not a valid XML name as it stands
    data->setFlag ("", true);                  // never written
    data->saveFlags();

    auto root = savedFlags();
    ASSERT_NE (root, nullptr);
    EXPECT_EQ (root->getTagName(), "vdnDebugger");
    ASSERT_NE (root->getChildByName ("Other"), nullptr) << "another plug-in's flags stay";
    EXPECT_EQ (root->getChildByName ("Other")->getStringAttribute ("a"), "1");

    auto* mine = root->getChildByName ("Tessaline");
    ASSERT_NE (mine, nullptr);
    // The three attributes are audio, gui and the converted name; the old attribute and the empty
    // tag are absent.
    EXPECT_EQ (mine->getNumAttributes(), 3) << "the old attributes are gone";
    EXPECT_EQ (mine->getStringAttribute ("audio"), "1");
    EXPECT_EQ (mine->getStringAttribute ("gui"), "0");
    // The leading digit gets a '_' prefix, and the space and colon become '_', giving
    // "_2nd_pass__detail".
    EXPECT_EQ (mine->getStringAttribute ("_2nd_pass__detail"), "1");
    // The written file uses CRLF line endings.
    EXPECT_TRUE (file.loadFileAsString().contains ("\r\n"));

    // An unreadable file is replaced by a new root holding only this plug-in's element.
    ASSERT_TRUE (file.replaceWithText ("not xml at all <<"));
    data->saveFlags();
    root = savedFlags();
    ASSERT_NE (root, nullptr);
    EXPECT_EQ (root->getTagName(), "vdnDebugger");
    EXPECT_EQ (root->getNumChildElements(), 1);
    EXPECT_NE (root->getChildByName ("Tessaline"), nullptr);
}

TEST (DebugXmlNames, InvalidCharactersAreReplaced)
{
    // The cases show that characters other than letters, digits, '-', '.' and '_' become '_', and
    // a leading digit or '-' gets a '_' prefix. For example, "a<b>&\"c\"" maps a, <, b, >, &, ",
    // c, " to "a_b___c_".
    const std::pair<const char*, const char*> cases[] {
        { "audio", "audio" },
        { "band-1.gain_x", "band-1.gain_x" },
        { "two words", "two_words" },
        { "1st", "_1st" },
        { "-x", "_-x" },
        { "a<b>&\"c\"", "a_b___c_" },
        { "ns:tag", "ns_tag" },
        { "", "" },
    };

    for (const auto& [text, expected] : cases)
        EXPECT_EQ (Data::toXmlName (text), juce::String (expected)) << text;
}

TEST_F (DebugStore, DestroyingTheStoreSavesTheFlags)
{
    data->setPluginName ("Tessaline");
    data->setFlag ("audio", false);
    // Deleting the store saves its flags; the getInstance that follows builds a new store, and
    // TearDown deletes that one.
    Data::deleteInstance();

    data = Data::getInstance(); // a new store: same file
    auto root = savedFlags();
    ASSERT_NE (root, nullptr);
    ASSERT_NE (root->getChildByName ("Tessaline"), nullptr);
    EXPECT_EQ (root->getChildByName ("Tessaline")->getStringAttribute ("audio"), "0");
}

TEST_F (DebugStore, FlagsMenuListsTogglesAndSetsAllFlags)
{
    data->setPluginName ("Tessaline");
    data->postMessage ("gui", "g1");
    data->postMessage ("audio", "a1");
    data->timerTick();
    // The flag is changed after the tick, so both messages are already in the log; only the menu's
    // tick marks and later rebuilds see gui as off.
    data->setFlag ("gui", false);

    vdn::Debug::Interface window (*data);
    auto& log = *window.logEditor;
    auto menu = window.createFlagsMenu();

    juce::StringArray texts;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        if (it.getItem().isSeparator)
            continue;

        texts.add (it.getItem().text);

        // The first two non-separator entries are the tags, in map order; only audio is ticked,
        // because gui was switched off.
        if (texts.size() <= 2)
        {
            EXPECT_EQ (it.getItem().isTicked, texts[texts.size() - 1] == "audio");
        }
    }
    EXPECT_EQ (texts, juce::StringArray ({ "audio", "gui", "Clear all flags", "Enable all flags" }));

    // Choosing a flag inverts it, saves it and rebuilds the log.
    log.setText ("stale");
    actionOf (menu, "gui")();
    EXPECT_TRUE (data->getFlags().at ("gui"));
    EXPECT_EQ (log.getText(), "g1\na1\n");
    EXPECT_EQ (savedFlags()->getChildByName ("Tessaline")->getStringAttribute ("gui"), "1");

    actionOf (menu, "Clear all flags")();
    EXPECT_EQ (data->getFlags(), (std::map<juce::String, bool> { { "audio", false }, { "gui", false } }));
    // With every flag off, the rebuilt log is empty.
    EXPECT_TRUE (log.isEmpty());
    EXPECT_EQ (savedFlags()->getChildByName ("Tessaline")->getStringAttribute ("audio"), "0");

    actionOf (menu, "Enable all flags")();
    EXPECT_EQ (data->getFlags(), (std::map<juce::String, bool> { { "audio", true }, { "gui", true } }));
    EXPECT_EQ (log.getText(), "g1\na1\n");
    EXPECT_EQ (savedFlags()->getChildByName ("Tessaline")->getStringAttribute ("gui"), "1");
}

TEST_F (DebugStore, WindowShowsTheLogAndItsButtonsAct)
{
    data->postMessage ("audio", "before the window");
    data->timerTick();

    vdn::Debug::Interface window (*data);
    EXPECT_EQ (window.logEditor->getText(), "before the window\n") << "the stored log is shown at once";

    data->postMessage ("audio", "live");
    data->timerTick();
    EXPECT_EQ (window.logEditor->getText(), "before the window\nlive\n");

    window.clearButton.triggerClick();
    window.holdButton.triggerClick();
    // The effects of the clicks are awaited through the message loop before the final checks.
    testing_support::runMessageLoopUntil ([&] { return window.logEditor->isEmpty() && window.holdButton.getToggleState(); }, 2000);
    EXPECT_TRUE (window.logEditor->isEmpty());
    EXPECT_TRUE (window.holdButton.getToggleState());
}

TEST_F (DebugStore, ClosedWindowNoLongerReceivesTheLog)
{
    {
        // The window is destroyed when this scope ends.
        vdn::Debug::Interface window (*data);
    }

    data->postMessage ("audio", "after");
    data->timerTick(); // no window: nothing to call
    // Destroying the window leaves logCallback empty, so the tick has nothing to call.
    EXPECT_FALSE (data->logCallback);
}

TEST_F (DebugStore, LayoutFollowsTheWindowAndTheControlRows)
{
    vdn::Debug::Interface window (*data);

    // Expected bounds per window size and control count. At 600×700 the buttons are 25 high, the
    // upper panel covers y 25 to 150, and the log fills the rest (550 high). Five controls take
    // 225 of that, which leaves 325 for the log. At 90×20 the buttons are clipped: hold gets 40
    // wide, flags 0 wide, and onTop starts at 90 − 75 = 15.
    struct Case { int width, height, controls; juce::Rectangle<int> hold, flags, onTop, controlsPanel, log; };
    const Case cases[] {
        { 600, 700, 0, { 50, 0, 65, 25 }, { 115, 0, 65, 25 }, { 525, 0, 75, 25 }, {}, { 0, 150, 600, 550 } },
        { 600, 700, 5, { 50, 0, 65, 25 }, { 115, 0, 65, 25 }, { 525, 0, 75, 25 }, { 0, 150, 600, 225 }, { 0, 375, 600, 325 } },
        { 90, 20, 5, { 50, 0, 40, 20 }, { 90, 0, 0, 20 }, { 15, 0, 75, 20 }, { 0, 150, 90, 0 }, { 0, 150, 90, 0 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.width) + "x" + juce::String (c.height) + ", controls " + juce::String (c.controls));

        // Controls persist across cases because the store does, so the cases are ordered by a
        // rising control count.
        while (data->controls.getNumControls() < c.controls)
            data->controls.addControl ("c" + juce::String (data->controls.getNumControls()), 0.0, 1.0, 0.5);

        window.setSize (c.width, c.height);
        // resized is called explicitly, so the layout is checked even where setSize would not
        // trigger it.
        window.resized();

        EXPECT_EQ (window.clearButton.getBounds(), juce::Rectangle<int> (0, 0, std::min (c.width, 50), std::min (c.height, 25)));
        EXPECT_EQ (window.holdButton.getBounds(), c.hold);
        EXPECT_EQ (window.flagsButton.getBounds(), c.flags);
        EXPECT_EQ (window.onTopButton.getBounds(), c.onTop);
        EXPECT_EQ (window.upperPanel->getBounds(), juce::Rectangle<int> (0, 25, c.width, 125));
        EXPECT_EQ (window.controlsPanel->isVisible(), c.controls > 0);
        if (c.controls > 0)
        {
            EXPECT_EQ (window.controlsPanel->getBounds(), c.controlsPanel);
        }
        EXPECT_EQ (window.logEditor->getBounds(), c.log);
    }
}

TEST_F (DebugStore, ControlsPanelMovesTheControlsValue)
{
    auto value = data->controls.addControl ("threshold", -60.0, 0.0, 12.0);
    // addControl returns a Value; the starting 12 lies outside [-60, 0] and becomes 0.
    EXPECT_EQ ((double) value.getValue(), 0.0) << "the initial value is clamped into the range";

    vdn::Debug::Interface window (*data);
    window.setSize (600, 700);

    // Takes the first Slider among the panel's children.
    auto* slider = [&]() -> juce::Slider*
    {
        for (auto* child : window.controlsPanel->getChildren())
            if (auto* s = dynamic_cast<juce::Slider*> (child))
                return s;
        return nullptr;
    }();
    ASSERT_NE (slider, nullptr);
    EXPECT_EQ (slider->getMinimum(), -60.0);

    // Moving the slider writes straight through to the control's Value.
    slider->setValue (-20.0);
    EXPECT_EQ ((double) value.getValue(), -20.0);

    // A control added while the window is open appears after the change message.
    data->controls.addControl ("ratio", 1.0, 10.0, 2.0);
    // Two controls must give four children, so each control adds two child components here.
    EXPECT_TRUE (testing_support::runMessageLoopUntil ([&] { return window.controlsPanel->getNumChildComponents() == 4; }, 2000));
}

TEST_F (DebugStore, DesktopWindowCarriesTheNameAndStaysOnTopWhenAsked)
{
    data->setPluginName ("Tessaline");
    // SafePointer turns null once the window is deleted, which lets the test check that closing
    // deletes it.
    juce::Component::SafePointer<vdn::Debug::Window> window (vdn::Debug::Window::open());
    ASSERT_NE (window.getComponent(), nullptr);
    // The title is the plug-in name followed by " debug".
    EXPECT_EQ (window->getName(), "Tessaline debug");
    EXPECT_TRUE (window->isOnDesktop());

    auto* content = dynamic_cast<vdn::Debug::Interface*> (window->getContentComponent());
    ASSERT_NE (content, nullptr);
    content->onTopButton.triggerClick();
    // The always-on-top state is applied through the message loop, so the test waits for it.
    EXPECT_TRUE (testing_support::runMessageLoopUntil ([&] { return window->isAlwaysOnTop(); }, 2000));

    window->closeButtonPressed();
    EXPECT_EQ (window.getComponent(), nullptr);
    EXPECT_FALSE (data->logCallback);
}
