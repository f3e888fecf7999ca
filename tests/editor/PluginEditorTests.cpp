/*
 * Tests the composed plug-in editor as a host uses it. Each editor is made through the processor
 * after a stored zoom is set, and its toolbar gets a recording interaction, so menus and alerts
 * can be inspected and menu actions run directly. Covered are sizing from the stored zoom and the
 * host's display scale, a zoom shared between editors, panel layout with and without a
 * key-listened band, the summed response curve and the meter's source band. Keyboard stepping, the
 * settings menu, GL-drawn pixels, presets, the shared look-and-feel and state restored on another
 * thread are checked too. Changes made from other threads are checked only after polling the
 * message loop.
 */
#include <editor/PluginEditor.h>
#include <core/Constants.h>
#include <processor/PluginProcessor.h>
#include <support/MessageLoop.h>
#include <ui/GLTestWindow.h>
#include <ui/MouseTestSupport.h>
#include <ui/ToolbarTestSupport.h>
#include <core/ApplicationProperties.h>

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

namespace
{
    // Upper bound for each message-loop poll in this file.
    constexpr int loopTimeoutMs = 5000;

    /** A processor whose stored zoom is set before its editor opens; the editor is made through
        the processor, as a host makes it, and its toolbar's alerts, dialogs and menus are recorded. */
    struct OpenEditor
    {
        // A void storedZoom removes the key, so the editor opens at its default zoom; any other
        // value is written first. beforeOpening runs before open, so whatever it sets is already
        // in place when the editor is built.
        explicit OpenEditor (juce::var storedZoom = 100, std::function<void (TessaAudioProcessor&)> beforeOpening = {})
        {
            if (storedZoom.isVoid())
            {
                processor.appProperties.getUserSettings()->removeValue (vdn::zoomPercentKey);
                processor.appProperties.saveIfNeeded();
            }
            else
            {
                vdn::writeUserSetting (processor.appProperties, vdn::zoomPercentKey, storedZoom);
            }

            if (beforeOpening)
                beforeOpening (processor);

            open();
        }

        // Writes 100 back to the user settings, which outlive this processor, so the next editor
        // does not inherit this one's zoom.
        ~OpenEditor()
        {
            close();
            vdn::writeUserSetting (processor.appProperties, vdn::zoomPercentKey, 100);
        }

        /** Closes the editor and opens a new one on the same processor, as a host does. */
        void reopen()
        {
            close();
            open();
        }

        void open()
        {
            // createEditor's result is cast to the concrete editor. The toolbar takes ownership of
            // the recorder, and a raw pointer to it is kept in ui.
            editor.reset (dynamic_cast<TessaAudioProcessorEditor*> (processor.createEditor()));
            auto recorder = std::make_unique<toolbar_testing::RecordingInteraction>();
            ui = recorder.get();
            editor->toolbar.setInteraction (std::move (recorder));
        }

        void close()
        {
            // The recorded menus refer to the editor's look-and-feel, which goes with the editor.
            ui->menus.clear();
            editor.reset();
        }

        /** Runs the message loop until the editor is the given width. */
        bool zoomApplied (int width)
        {
            return testing_support::runMessageLoopUntil ([&] { return editor->getWidth() == width; }, loopTimeoutMs);
        }

        /** The menu the toolbar showed last after pressing one of its buttons. */
        const juce::PopupMenu& menuAfterPressing (juce::Button& button)
        {
            // Counts the recorded menus before the click and polls until one more arrives. The
            // EXPECT reports when the count did not grow by exactly one; back() is then the newest
            // menu.
            const auto before = ui->menus.size();
            button.triggerClick();
            testing_support::runMessageLoopUntil ([&] { return ui->menus.size() > before; }, loopTimeoutMs);
            EXPECT_EQ (ui->menus.size(), before + 1);
            return ui->menus.back().menu;
        }

        juce::ValueTree& tree() { return processor.stateTree; }

        TessaAudioProcessor processor;
        std::unique_ptr<TessaAudioProcessorEditor> editor;
        toolbar_testing::RecordingInteraction* ui = nullptr;
    };

    /** The tap the gain-change meter follows. */
    const vdn::GainTap<float>* meterSource (TessaAudioProcessorEditor& editor)
    {
        return editor.gainReductionMeter.reader != nullptr ? editor.gainReductionMeter.reader->tap.get() : nullptr;
    }

    /** The part of a menu after its first n lines. */
    std::vector<std::string> linesAfter (const juce::PopupMenu& menu, size_t n)
    {
        auto lines = toolbar_testing::describeMenu (menu);
        // n is clamped to the line count, so asking for more lines than the menu has gives an
        // empty list.
        return { lines.begin() + (std::ptrdiff_t) std::min (n, lines.size()), lines.end() };
    }

    void choose (const juce::PopupMenu& menu, const juce::String& text)
    {
        const auto* item = toolbar_testing::findItem (menu, text);
        ASSERT_NE (item, nullptr) << text;
        // A failed ASSERT in this helper returns from choose only, not from the calling test.
        ASSERT_TRUE (item->action != nullptr) << text;
        item->action();
    }
}

TEST (PluginEditor, OpensAtTheStoredZoomAndTakesTheSizeOfEveryZoomItem)
{
    struct Opening { juce::var stored; int width, height; };
    // Design size 1367 x 700 times (percent - 25) / 100, rounded up. 100 gives 1025.25 x 525,
    // hence 1026 x 525, and a void stored zoom opens at the same size. 180 gives 2118.85, hence
    // 2119 x 1085, and 50 gives 341.75, hence 342 x 175.
    const Opening openings[] { { juce::var(), 1026, 525 }, { 100, 1026, 525 }, { 180, 2119, 1085 }, { 50, 342, 175 } };

    for (const auto& o : openings)
    {
        // A host may size its window from the first size it asks for, before it shows the editor.
        OpenEditor open (o.stored);
        EXPECT_EQ (open.editor->getLocalBounds(), juce::Rectangle<int> (o.width, o.height)) << o.stored.toString();

        // A format adapter hands every new editor the host's display scale, 1.0 while the host
        // has reported none: that is no new scale, and the stored zoom stays.
        open.editor->setScaleFactor (1.0f);
        EXPECT_EQ (open.editor->getLocalBounds(), juce::Rectangle<int> (o.width, o.height)) << o.stored.toString();

        // A display scale the host reports later rescales the editor as a zoom does.
        open.editor->setScaleFactor (1.55f);
        // A scale of 1.55 gives the same 2119 x 1085 as the 180% zoom, whatever zoom was stored.
        EXPECT_EQ (open.editor->getLocalBounds(), juce::Rectangle<int> (2119, 1085)) << o.stored.toString();
    }

    // Every item of the zoom menu: the percentage is stored and the window is the design size
    // times (n - 25) / 100, rounded up.
    OpenEditor open;
    ASSERT_TRUE (open.zoomApplied (1026));

    for (const auto percent : vdn::PluginMainToolbar::zoomPercentages)
    {
        const auto& menu = open.menuAfterPressing (open.editor->toolbar.zoomButton);
        choose (menu, juce::String (percent) + "%");

        // The width must lie in [1367 * scale, 1367 * scale + 1), which is the product rounded up.
        // The 1e-3 slack allows for floating error when the product is a whole number.
        const auto scale = (percent - 25) / 100.0;
        EXPECT_DOUBLE_EQ (vdn::readZoomPercent (open.processor.appProperties), (double) percent);
        EXPECT_GE (open.editor->getWidth(), 1367 * scale - 1.0e-3) << percent;
        EXPECT_LT (open.editor->getWidth(), 1367 * scale + 1.0) << percent;
        EXPECT_GE (open.editor->getHeight(), 700 * scale - 1.0e-3) << percent;
        EXPECT_LT (open.editor->getHeight(), 700 * scale + 1.0) << percent;
        EXPECT_EQ (open.editor->content.getBounds(), juce::Rectangle<int> (1367, 700)) << "the canvas keeps its design size";

        // The zoom menu ticks the item shown.
        const auto& next = open.menuAfterPressing (open.editor->toolbar.zoomButton);
        const auto* item = toolbar_testing::findItem (next, juce::String (percent) + "%");
        ASSERT_NE (item, nullptr);
        EXPECT_TRUE (item->isTicked) << percent;
    }
}

TEST (PluginEditor, ZoomChosenInOneEditorRescalesEveryOpenEditor)
{
    OpenEditor first, second;
    ASSERT_TRUE (first.zoomApplied (1026));
    ASSERT_TRUE (second.zoomApplied (1026));

    // The second editor is resized by the time choose returns, without any message-loop run in
    // between.
    choose (first.menuAfterPressing (first.editor->toolbar.zoomButton), "50%");

    EXPECT_EQ (first.editor->getLocalBounds(), juce::Rectangle<int> (342, 175));
    EXPECT_EQ (second.editor->getLocalBounds(), juce::Rectangle<int> (342, 175));
    EXPECT_DOUBLE_EQ (vdn::readZoomPercent (first.processor.appProperties), 50.0);

    // Both instances share the settings file: the second one reads the new zoom too.
    second.processor.appProperties.getUserSettings()->reload();
    EXPECT_DOUBLE_EQ (vdn::readZoomPercent (second.processor.appProperties), 50.0);
}

TEST (PluginEditor, EveryPanelSitsAtItsDesignPlaceAndKeyListenShortensTheSpectrum)
{
    struct Expected
    {
        juce::Rectangle<int> spectrum, meter, detector;
        bool detectorShown;
    };
    // Key listening takes 100 pixels off the bottom of the spectrum (630 to 530) and places the
    // detector panel at y 600 in the space freed. It also shortens the meter from 305 to 255.
    // While no band is key-listened, the detector keeps an 868 x 250 size at the origin and stays
    // hidden.
    const Expected normal { { 78, 70, 868, 630 }, { 81, 75, 25, 305 }, { 0, 0, 868, 250 }, false };
    const Expected listening { { 78, 70, 868, 530 }, { 81, 75, 25, 255 }, { 78, 600, 868, 100 }, true };

    const auto checkLayout = [] (TessaAudioProcessorEditor& e, const Expected& x, const char* when)
    {
        const std::pair<juce::Component*, juce::Rectangle<int>> placed[] {
            { &e.backgroundImage, { 0, 0, 1367, 700 } },
            { &e.analyserRenderer, x.spectrum },
            { &e.spectrumLines, x.spectrum },
            { &e.responseDisplay, x.spectrum },
            { &e.responseDisplay.plotter, x.spectrum },
            { &e.responseDisplay.lineDrawer, x.spectrum },
            { &e.spectrumControls, x.spectrum },
            { &e.bandStrip, { 945, 67, 347, 633 } },
            { &e.toolbar, { 500, 0, 792, 67 } },
            { &e.logo, { 78, 0, 425, 67 } },
            { &e.limiterSelector, { 811, 70, 135, 47 } },
            { &e.inputGainControl, { 13, 10, 52, 680 } },
            { &e.outputGainControl, { 1306, 10, 52, 680 } },
            { &e.gainReductionMeter, x.meter },
        };

        // Each panel must be a direct child of the content canvas, sit at its design place, and be
        // visible.
        for (const auto& [component, bounds] : placed)
        {
            EXPECT_EQ (component->getParentComponent(), &e.content) << component->getName() << " " << when;
            EXPECT_EQ (component->getBounds(), bounds) << component->getName() << " " << when;
            EXPECT_TRUE (component->isVisible()) << component->getName() << " " << when;
        }

        // The grid lines also publish their bounds separately; these must equal the spectrum area.
        EXPECT_EQ (e.spectrumLines.getPublishedBounds(), x.spectrum) << when;

        // The detector panel sits under the spectrum and is shown only while a band is
        // key-listened, with every one of its controls.
        EXPECT_EQ (e.detectorPanel.getParentComponent(), &e.content) << when;
        EXPECT_EQ (e.detectorPanel.getBounds(), x.detector) << when;
        EXPECT_EQ (e.detectorPanel.isVisible(), x.detectorShown) << when;
        for (auto* control : { (juce::Component*) &e.detectorPanel.lookAheadBox, (juce::Component*) e.detectorPanel.filterLabels[1] })
            EXPECT_EQ (control->isVisible(), x.detectorShown) << control->getName() << " " << when;
    };

    {
        OpenEditor open;
        checkLayout (*open.editor, normal, "no band key-listened");
        EXPECT_FALSE (open.editor->keyListenActive);
        EXPECT_EQ (open.editor->logo.logoArea, juce::Rectangle<int> (42, 8, 300, 55));
        // Child index sets stacking order, so the pop-up display's index must exceed both the
        // meter's and the detector panel's.
        EXPECT_GT (open.editor->content.getIndexOfChildComponent (open.editor->popUpManager.display.get()),
                   open.editor->content.getIndexOfChildComponent (&open.editor->gainReductionMeter))
            << "the value pop-up stays above every widget";
        EXPECT_GT (open.editor->content.getIndexOfChildComponent (open.editor->popUpManager.display.get()),
                   open.editor->content.getIndexOfChildComponent (&open.editor->detectorPanel));
    }

    // A band key-listened when the editor opens; ending and restarting key listening from the
    // tree, also from another thread (a host restoring a state).
    OpenEditor open (100, [] (TessaAudioProcessor& p)
    {
        // Band index 2 is set before the editor is built, so the editor must take up key listening
        // when it is constructed.
        p.stateTree.getChildWithName (KEY_LISTEN_SUBTREE).setProperty (KEY_LISTEN_BAND_INDEX, 2, nullptr);
    });
    auto keyListen = open.tree().getChildWithName (KEY_LISTEN_SUBTREE);
    checkLayout (*open.editor, listening, "band 3 key-listened at opening");
    EXPECT_TRUE (open.editor->keyListenActive);

    // Set on the message thread, the new layout applies as soon as setProperty returns. The change
    // from another thread below needs polling.
    keyListen.setProperty (KEY_LISTEN_BAND_INDEX, -1, nullptr);
    checkLayout (*open.editor, normal, "key listening ended");

    // The lambda captures its own copy of the tree handle and is mutable, so it can call
    // setProperty on that copy. join makes sure the write has finished before polling begins.
    std::thread ([keyListen]() mutable { keyListen.setProperty (KEY_LISTEN_BAND_INDEX, 4, nullptr); }).join();
    ASSERT_TRUE (testing_support::runMessageLoopUntil ([&] { return open.editor->keyListenActive; }, loopTimeoutMs));
    checkLayout (*open.editor, listening, "band 5 key-listened from another thread");
}

TEST (PluginEditor, TheSummedResponsePlotsEveryBandAndEndFilterOnTheParameterAxesAboveTheSpectra)
{
    OpenEditor open (125);
    auto& editor = *open.editor;
    auto& display = editor.responseDisplay;
    auto& p = open.processor;

    // The display holds the processor's six band pointers in order, plus both end filters with the
    // high-pass first.
    ASSERT_EQ (display.bands.size(), 6u);
    for (size_t i = 0; i < 6; ++i)
        EXPECT_EQ (display.bands[i], p.bands[(int) i]) << i;
    EXPECT_EQ (display.endFilters, (std::vector<vdn::PlottableFilter*> { &p.highpassEndFilter, &p.lowpassEndFilter }));

    // Both plot axes copy the band-1 parameter ranges, including their skew: the midpoints must
    // match as well as the ends.
    for (auto [axis, id] : { std::pair { &display.plotter.frequencyRange, "1_freq" }, std::pair { &display.plotter.gainRange, "1_gain" } })
    {
        const auto expected = p.parameters.getParameter (id)->getNormalisableRange();
        EXPECT_EQ (axis->start, expected.start) << id;
        EXPECT_EQ (axis->end, expected.end) << id;
        EXPECT_FLOAT_EQ (axis->convertFrom0to1 (0.5f), expected.convertFrom0to1 (0.5f)) << id;
    }

    auto& content = editor.content;
    EXPECT_GT (content.getIndexOfChildComponent (&display.lineDrawer), content.getIndexOfChildComponent (&editor.analyserRenderer))
        << "the curves lie over the analyser spectra";
    EXPECT_LT (content.getIndexOfChildComponent (&display.lineDrawer), content.getIndexOfChildComponent (&editor.spectrumControls))
        << "and under the band handles";

    // In the composed editor at scale 1, a +6 dB bell at 1 kHz reads +6 dB on the curve.
    const auto range = p.parameters.getParameter ("1_freq")->getNormalisableRange();
    auto* gain = p.parameters.getParameter ("1_gain");
    auto* frequency = p.parameters.getParameter ("1_freq");
    // Values are set in normalised form through setValueNotifyingHost, the same path a host
    // automation takes.
    frequency->setValueNotifyingHost (frequency->convertTo0to1 (1000.0f));
    gain->setValueNotifyingHost (gain->convertTo0to1 (6.0f));

    mouse_testing::putOnDesktop (editor, 1367, 700);
    ASSERT_TRUE (open.zoomApplied (1367));

    const auto spectrum = editor.getSpectrumArea();
    // The x of 1 kHz is computed from half the spectrum width and then doubled, so it is always
    // even. The path is then searched for a vertex at exactly that x.
    const auto x1k = 2 * juce::roundToInt (range.convertTo0to1 (1000.0f) * (float) (spectrum.getWidth() / 2));
    double level = -100.0;

    EXPECT_TRUE (testing_support::runMessageLoopUntil ([&]
    {
        editor.windowContext.context.triggerRepaint();
        const auto lines = display.lineDrawer.getReadyLinesCopy();

        if (lines.empty())
            return false;

        // The vertex's y maps linearly onto -18..+18 dB, with the top at +18. A y one third of the
        // way down reads (1 - 1/3) * 36 - 18 = +6.
        for (juce::Path::Iterator it (lines.front().path); it.next();)
            if (juce::approximatelyEqual (it.x1, (float) x1k))
                level = (1.0 - (double) it.y1 / spectrum.getHeight()) * 36.0 - 18.0;

        // level keeps its -100 start until a matching vertex is found; the last value reached is
        // streamed if the poll times out.
        return std::abs (level - 6.0) < 0.05;
    }, 10000)) << level;
}

TEST (PluginEditor, TheGainChangeMeterFollowsTheSelectedBandFromTheStart)
{
    // CURRENT_BAND is set before the editor opens, so the meter must follow band 3's detector tap
    // from construction on.
    OpenEditor open (100, [] (TessaAudioProcessor& p) { p.stateTree.setProperty (CURRENT_BAND, 3, nullptr); });
    auto& processor = open.processor;
    auto& editor = *open.editor;
    EXPECT_EQ (meterSource (editor), &processor.bands[3]->detectorTap) << "the band selected when the editor opens";

    struct Case { int item; const vdn::GainTap<float>* expected; };
    // Items 0..5 follow each band's detector tap. Items 6 and 7, the end filters, use the editor's
    // silent tap.
    const Case cases[] {
        { 6, &editor.silentTap }, { 0, &processor.bands[0]->detectorTap }, { 7, &editor.silentTap },
        { 5, &processor.bands[5]->detectorTap }, { 1, &processor.bands[1]->detectorTap },
    };

    for (const auto& c : cases)
    {
        // Set on the message thread, the meter switches before setProperty returns.
        open.tree().setProperty (CURRENT_BAND, c.item, nullptr);
        EXPECT_EQ (meterSource (editor), c.expected) << c.item;
    }

    // From another thread the meter follows on the message thread.
    std::thread ([&] { open.tree().setProperty (CURRENT_BAND, 6, nullptr); }).join();
    ASSERT_TRUE (testing_support::runMessageLoopUntil ([&] { return meterSource (editor) == &editor.silentTap; }, loopTimeoutMs));

    // An end filter shows no gain change.
    ASSERT_TRUE (testing_support::runMessageLoopUntil ([&] { return editor.gainReductionMeter.reader->lastValue == 0.0f; },
                                                       loopTimeoutMs));
    // Once its reader has read 0 from the silent tap, the meter's own level is 0 as well.
    EXPECT_EQ (editor.gainReductionMeter.level.load(), 0.0f);
}

TEST (PluginEditor, OpeningClosingAndReopeningLeavesTheKeyListenedOrSoloedBandWhereItIs)
{
    // A host restores a state that key-listens or solos band 3, then opens the editor; the item
    // selected before (the selection is not saved) may be any.
    struct Case { int keyListen, solo, selectedBefore, shown; };
    // Each case gives the key-listened band, the soloed band, the item selected before the restore
    // and the item expected afterwards. A key-listened or soloed band replaces the earlier
    // selection; with neither, the selection is kept.
    const Case cases[] {
        { 2, -1, 0, 2 }, { -1, 2, 0, 2 }, { 2, -1, 6, 2 }, { -1, 4, 7, 4 }, { -1, -1, 0, 0 }, { -1, -1, 3, 3 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.keyListen) + " " + juce::String (c.solo) + " " + juce::String (c.selectedBefore));

        TessaAudioProcessor source;
        source.stateTree.getChildWithName (KEY_LISTEN_SUBTREE).setProperty (KEY_LISTEN_BAND_INDEX, c.keyListen, nullptr);
        source.stateTree.getChildWithName (SOLO_SUBTREE).setProperty (SOLO_BAND_INDEX, c.solo, nullptr);
        juce::MemoryBlock state;
        // The state comes from a separate processor, so the one under test receives it only
        // through setStateInformation, as it would from a host.
        source.getStateInformation (state);

        OpenEditor open (100, [&] (TessaAudioProcessor& p)
        {
            p.stateTree.setProperty (CURRENT_BAND, c.selectedBefore, nullptr);
            p.setStateInformation (state.getData(), (int) state.getSize());
        });

        // The state must hold across three openings: the first after the restore, then two
        // reopenings on the same processor.
        for (int opening = 0; opening < 3; ++opening)
        {
            SCOPED_TRACE (opening);
            testing_support::runMessageLoopFor (100);

            auto& strip = open.editor->bandStrip;
            EXPECT_EQ ((int) open.tree().getChildWithName (KEY_LISTEN_SUBTREE)[KEY_LISTEN_BAND_INDEX], c.keyListen);
            EXPECT_EQ ((int) open.tree().getChildWithName (SOLO_SUBTREE)[SOLO_BAND_INDEX], c.solo);
            EXPECT_EQ ((int) open.tree()[CURRENT_BAND], c.shown);
            EXPECT_EQ (strip.currentIndex, c.shown);
            EXPECT_EQ (strip.buttons[FilterBlockComponent::keyListen]->getToggleState(), c.keyListen != -1);
            EXPECT_EQ (strip.buttons[FilterBlockComponent::solo]->getToggleState(), c.solo != -1);
            EXPECT_EQ (open.editor->keyListenActive, c.keyListen != -1);

            open.reopen();
        }
    }
}

TEST (PluginEditor, ArrowKeysStepTheSelectedBandAndOtherKeysPassThrough)
{
    OpenEditor open;
    auto& editor = *open.editor;
    mouse_testing::putOnDesktop (editor, 1367, 700);
    ASSERT_TRUE (testing_support::runMessageLoopUntil ([&] { return editor.hasKeyboardFocus (false); }, loopTimeoutMs))
        << "the editor takes the keyboard focus when it is shown";

    const juce::KeyPress right (juce::KeyPress::rightKey), left (juce::KeyPress::leftKey), up (juce::KeyPress::upKey);
    const juce::KeyPress shiftRight (juce::KeyPress::rightKey, juce::ModifierKeys::shiftModifier, 0);

    struct Case { int from; juce::KeyPress key; bool used; int to; };
    // Band steps wrap around: right from 5 goes to 0, and left from 0 goes to 5. From the
    // end-filter items, right goes to 1 from 6 and to 2 from 7, and left goes to 5 from 6 and to 0
    // from 7. Shift does not stop the step, while up is not used and leaves the item unchanged.
    const Case cases[] {
        { 5, right, true, 0 }, { 0, left, true, 5 }, { 2, right, true, 3 }, { 3, left, true, 2 },
        { 6, right, true, 1 }, { 7, right, true, 2 }, { 6, left, true, 5 }, { 7, left, true, 0 },
        { 4, shiftRight, true, 5 }, { 2, up, false, 2 }, { 6, up, false, 6 },
    };

    for (const auto& c : cases)
    {
        open.tree().setProperty (CURRENT_BAND, c.from, nullptr);

        // Delivered as the window system delivers a key: to the focused component and up.
        EXPECT_EQ (editor.getPeer()->handleKeyPress (c.key), c.used) << c.key.getTextDescription() << " from " << c.from;
        EXPECT_EQ (open.tree().getProperty (CURRENT_BAND), juce::var (c.to)) << c.key.getTextDescription() << " from " << c.from;
    }
}

TEST (PluginEditor, SettingsMenuEndsWithThePluginItemsWhoseActionsWriteTheOppositeOfTheTick)
{
    OpenEditor open;
    auto& tree = open.tree();
    auto& toolbar = open.editor->toolbar;

    // The library's own items come first; the plug-in's follow them.
    toolbar.settingsMenu.extraSettingsItems = nullptr;
    // Shown once without the plug-in callback, the menu gives the number of library lines;
    // linesAfter then drops that many from each later menu.
    const auto libraryItems = toolbar_testing::describeMenu (open.menuAfterPressing (toolbar.settingsButton)).size();
    toolbar.settingsMenu.extraSettingsItems = [&] (juce::PopupMenu& m) { open.editor->buildSettingsMenu (m); };

    tree.setProperty (FUG_MODE, true, nullptr);
    tree.setProperty (DYNAMICS_STEREO_LINK, true, nullptr);
    tree.setProperty (BAND_COLORS_ON, false, nullptr);
    tree.getChildWithName (MIDSIDETREE).setProperty (MS_ENCODE_OUT, true, nullptr);
    tree.getChildWithName (EXPANDER_MAX_SUBTREE).setProperty (EXPANDER_MAX_GAIN, 6.0, nullptr);

    // A trailing '*' marks a ticked item, as the tick count further down also reads it. The stars
    // come from the values written just above.
    const std::vector<std::string> expected {
        "Expander Max Gain/", "  +6dB (Default) *", "  +12dB", "  +24dB (WARNING)",
        "Stereo Link Dynamics *",
        "Mid Side Encoding/", "  Encode Input", "  Encode Output *",
        "F-UG Mode *",
        "# VISUAL",
        "Band Colors Always On",
    };

    // Opened twice in a row, the menu shows the same ticks.
    const auto menu = open.menuAfterPressing (toolbar.settingsButton);
    EXPECT_EQ (linesAfter (menu, libraryItems), expected);
    EXPECT_EQ (linesAfter (open.menuAfterPressing (toolbar.settingsButton), libraryItems), expected);
    EXPECT_EQ (toolbar_testing::findItem (menu, "+6dB (Default)")->colour, juce::Colours::white);
    EXPECT_EQ (toolbar_testing::findItem (menu, "+24dB (WARNING)")->colour, juce::Colours::red);

    // Each action writes the opposite of the tick it showed, even when the tree changed since.
    tree.setProperty (FUG_MODE, false, nullptr);
    // The menu was built while FUG_MODE was true, so choosing it writes false even though the tree
    // already holds false.
    choose (menu, "F-UG Mode");
    EXPECT_EQ (tree.getProperty (FUG_MODE), juce::var (false));

    choose (menu, "Stereo Link Dynamics");
    EXPECT_EQ (tree.getProperty (DYNAMICS_STEREO_LINK), juce::var (false));
    choose (menu, "Band Colors Always On");
    EXPECT_EQ (tree.getProperty (BAND_COLORS_ON), juce::var (true));
    choose (menu, "Encode Input");
    EXPECT_EQ (tree.getChildWithName (MIDSIDETREE).getProperty (MS_ENCODE_IN), juce::var (true));
    choose (menu, "Encode Output");
    EXPECT_EQ (tree.getChildWithName (MIDSIDETREE).getProperty (MS_ENCODE_OUT), juce::var (false));

    auto expander = tree.getChildWithName (EXPANDER_MAX_SUBTREE);
    // Gains are chosen from high to low, so each choice changes the stored value, and each must be
    // stored as a double.
    for (const auto& [text, gain] : { std::pair<const char*, double> { "+24dB (WARNING)", 24.0 }, { "+12dB", 12.0 }, { "+6dB (Default)", 6.0 } })
    {
        choose (menu, text);
        EXPECT_TRUE (expander.getProperty (EXPANDER_MAX_GAIN).isDouble()) << text;
        EXPECT_EQ ((double) expander.getProperty (EXPANDER_MAX_GAIN), gain) << text;
    }

    // Ticks of the expander items: 24 ticks the third item, a value in between ticks none.
    struct ExpanderCase { double stored; const char* ticked; };
    for (const auto& c : { ExpanderCase { 24.0, "  +24dB (WARNING) *" }, ExpanderCase { 9.0, nullptr } })
    {
        expander.setProperty (EXPANDER_MAX_GAIN, c.stored, nullptr);
        const auto lines = linesAfter (open.menuAfterPressing (toolbar.settingsButton), libraryItems);
        const auto tickedLines = std::count_if (lines.begin() + 1, lines.begin() + 4, [] (const std::string& l) { return l.back() == '*'; });
        EXPECT_EQ (tickedLines, c.ticked != nullptr ? 1 : 0) << c.stored;
        if (c.ticked != nullptr)
        {
            EXPECT_EQ (lines[3], c.ticked);
        }
    }

    // Without the mid/side child both items show no tick and change nothing.
    tree.removeChild (tree.getChildWithName (MIDSIDETREE), nullptr);
    const auto withoutMidSide = open.menuAfterPressing (toolbar.settingsButton);
    const auto lines = linesAfter (withoutMidSide, libraryItems);
    EXPECT_EQ (lines[6], "  Encode Input");
    EXPECT_EQ (lines[7], "  Encode Output");
    // A deep copy taken before the two clicks lets isEquivalentTo show that neither action changed
    // the tree.
    const auto before = tree.createCopy();
    choose (withoutMidSide, "Encode Input");
    choose (withoutMidSide, "Encode Output");
    EXPECT_TRUE (tree.isEquivalentTo (before));
}

TEST (PluginEditor, MouseOverTheEditorTheStripOrTheToolbarRaisesTheSpectrumFlag)
{
    OpenEditor open (125);
    auto& editor = *open.editor;
    mouse_testing::putOnDesktop (editor, 1367, 700);
    ASSERT_TRUE (open.zoomApplied (1367));
    // While the black cover shows, it takes the mouse.
    ASSERT_TRUE (testing_support::runMessageLoopUntil ([&] { return ! editor.blackPane->isVisible(); }, loopTimeoutMs));

    const auto flag = [&] { return open.tree().getProperty (MOUSE_OVER_SPECTRUM); };

    // A synthetic event is handed straight to the editor's enter and exit handlers. The toolbar
    // check below moves the mouse instead.
    const juce::MouseEvent event (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                  &editor, &editor, juce::Time::getCurrentTime(), {}, juce::Time::getCurrentTime(), 0, false);
    editor.mouseEnter (event);
    EXPECT_EQ (flag(), juce::var (true));
    editor.mouseExit (event);
    EXPECT_EQ (flag(), juce::var (false));

    // The band strip follows the mouse over the toolbar too (scale 1: window = canvas).
    mouse_testing::moveTo (editor, { 700, 30 });
    // At scale 1, window and canvas coordinates match. (700, 30) falls in the toolbar (x
    // 500..1292, y 0..67), and (200, 30) falls in the logo (x 78..503).
    EXPECT_EQ (flag(), juce::var (true)) << "over the toolbar";
    mouse_testing::moveTo (editor, { 200, 30 });
    EXPECT_EQ (flag(), juce::var (false)) << "from the toolbar to the logo";
}

TEST (PluginEditor, TheComposedWindowShowsTheBackgroundStripAndGridNotBlack)
{
    OpenEditor open (125);
    auto& editor = *open.editor;

    // Canvas points at scale 1; the frame buffer's origin is at the bottom left.
    const auto fb = [] (int x, int y) { return juce::Point<int> (x, 699 - y); };
    // The spectrum is black between its grid lines: the probe sits on the 440 Hz line.
    const auto gridLineX = 78 + editor.spectrumLines.xOfFrequency (440.0f, 868);
    // fb flips y, so canvas (5, 350) becomes frame-buffer (5, 349). gridLineX is the 440 Hz line's
    // x within the 868-wide spectrum, plus the spectrum's left edge at 78.
    const juce::Point<int> background = fb (5, 350), strip = fb (1100, 400), spectrum = fb (gridLineX, 400),
                           meterColumn = fb (40, 300);
    gl_testing::ProbeNode probe ({ background, strip, spectrum, meterColumn });
    probe.registerWithMaster (&editor, true);
    mouse_testing::putOnDesktop (editor, 1367, 700);
    ASSERT_TRUE (open.zoomApplied (1367));
    ASSERT_TRUE (testing_support::runMessageLoopUntil ([&] { return ! editor.blackPane->isVisible(); }, loopTimeoutMs));

    ASSERT_TRUE (testing_support::runMessageLoopUntil ([&]
    {
        editor.windowContext.context.triggerRepaint();
        // More than five frames must have been drawn, and every probed pixel must be non-black.
        return probe.frames.load() > 5 && probe.pixelAt (background) != 0 && probe.pixelAt (strip) != 0
            && probe.pixelAt (spectrum) != 0 && probe.pixelAt (meterColumn) != 0;
    }, 10000)) << std::hex << probe.pixelAt (background) << " " << probe.pixelAt (strip) << " "
               << probe.pixelAt (spectrum) << " " << probe.pixelAt (meterColumn);
}

TEST (PluginEditor, TheDetectorPanelIsComposedUnderTheSpectrumOnlyWhileABandIsKeyListened)
{
    OpenEditor open (125);
    auto& editor = *open.editor;
    auto keyListen = open.tree().getChildWithName (KEY_LISTEN_SUBTREE);

    // On the low-pass knob's arc: band 1's low-pass sits at its top end, so its arc is full and
    // teal. The frame buffer's origin is at the bottom left.
    const auto arc = juce::Point<int> (78 + 744 + 4, 699 - (600 + 12 + 37));
    // Canvas point (826, 649) is 78 + 744 + 4 across and 600 + 12 + 37 down; flipped, it becomes
    // frame-buffer y 50.
    gl_testing::ProbeNode probe ({ arc });
    probe.registerWithMaster (&editor, true);
    mouse_testing::putOnDesktop (editor, 1367, 700);
    ASSERT_TRUE (open.zoomApplied (1367));
    ASSERT_TRUE (testing_support::runMessageLoopUntil ([&] { return ! editor.blackPane->isVisible(); }, loopTimeoutMs));

    const auto arcIsTeal = [&] (bool expected)
    {
        return testing_support::runMessageLoopUntil ([&]
        {
            editor.windowContext.context.triggerRepaint();
            const auto pixel = juce::Colour (0xff000000 | probe.pixelAt (arc));
            // The pixel's alpha is forced to opaque before comparing, and each channel must lie
            // within 15 of its target.
            const bool teal = std::abs ((int) pixel.getRed() - 0x42) < 16 && std::abs ((int) pixel.getGreen() - 0xC1) < 16
                           && std::abs ((int) pixel.getBlue() - 0xC7) < 16;
            return probe.frames.load() > 5 && teal == expected;
        }, 10000);
    };

    // The arc is hidden at first, shown once band index 0 is key-listened, and hidden again after
    // -1 ends key listening.
    EXPECT_TRUE (arcIsTeal (false));
    keyListen.setProperty (KEY_LISTEN_BAND_INDEX, 0, nullptr);
    EXPECT_TRUE (arcIsTeal (true)) << std::hex << probe.pixelAt (arc);
    keyListen.setProperty (KEY_LISTEN_BAND_INDEX, -1, nullptr);
    EXPECT_TRUE (arcIsTeal (false)) << std::hex << probe.pixelAt (arc);
}

TEST (PluginEditor, ToolbarSavesAndLoadsTheProcessorsStateAndShowsItsButtonPictures)
{
    OpenEditor open;
    auto& toolbar = open.editor->toolbar;

    // Pictures: the round zoom button, the wide preset button, four ordinary buttons.
    const std::pair<int, int> sizes[] { { 45, 45 }, { 155, 55 }, { 140, 55 }, { 140, 55 }, { 140, 55 }, { 140, 55 } };
    // One expected picture size per image button, in the order the toolbar returns them.
    const auto buttons = toolbar.getImageButtons();
    for (size_t i = 0; i < buttons.size(); ++i)
    {
        const auto normal = buttons[i]->getNormalImage(), over = buttons[i]->getOverImage(), down = buttons[i]->getDownImage();
        ASSERT_TRUE (normal.isValid()) << i;
        EXPECT_EQ (std::make_pair (normal.getWidth(), normal.getHeight()), sizes[i]) << i;
        EXPECT_TRUE (over.isValid() && down.isValid()) << i;
        EXPECT_TRUE (over == down) << "hover and pressed show the same picture " << i;
        EXPECT_FALSE (normal == over) << i;
    }
    EXPECT_EQ (toolbar.presetNameLabel.getJustificationType(), juce::Justification (juce::Justification::centred));
    for (auto* caption : toolbar.buttonLabels)
        EXPECT_EQ (caption->getJustificationType(), juce::Justification (juce::Justification::centred)) << caption->getText();

    // Save As writes the processor's own state bytes, and the name follows the state tree.
    toolbar_testing::ScratchFolder folder;
    // The file gets the .tessalinepatch extension added to the given name, while the label shows
    // the name without it.
    toolbar.writePreset (folder.folder.getChildFile ("Bright"));
    const auto saved = folder.folder.getChildFile ("Bright.tessalinepatch");
    ASSERT_TRUE (saved.existsAsFile());
    juce::MemoryBlock state;
    open.processor.getStateInformation (state);
    EXPECT_EQ (toolbar_testing::bytesOf (saved), state);
    EXPECT_EQ (toolbar.presetNameLabel.getText(), juce::String ("Bright"));

    // Loading it puts its state back into the processor.
    auto* gain = open.processor.parameters.getParameter ("outputGain");
    const auto savedGain = gain->getValue();
    // Moving the output gain to 0.1 normalised means the load must visibly bring back the saved
    // value, and no alert may be recorded along the way.
    gain->setValueNotifyingHost (0.1f);
    toolbar.loadPreset (saved);
    EXPECT_FLOAT_EQ (gain->getValue(), savedGain);
    EXPECT_TRUE (open.ui->alerts.empty());
}

TEST (PluginEditor, TwoOpenEditorsShareTheLookAndFeelAndTooltipUntilTheLastCloses)
{
    OpenEditor first;
    auto second = std::make_unique<OpenEditor>();
    // Both editors hold the same look-and-feel handle and the same tooltip window, and that
    // look-and-feel is also the default one.
    EXPECT_EQ (first.editor->lookAndFeelHandle, second->editor->lookAndFeelHandle);
    EXPECT_EQ (first.editor->tooltipWindow, second->editor->tooltipWindow);
    EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), first.editor->lookAndFeelHandle.get());

    second.reset();
    // After the second editor closes, the first holds the only reference, and the shared
    // look-and-feel is still the default.
    EXPECT_EQ (first.editor->lookAndFeelHandle.use_count(), 1);
    EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), first.editor->lookAndFeelHandle.get());
}

TEST (PluginEditor, AStateRestoredOnAnotherThreadWhileOpenIsShownOnTheMessageThread)
{
    OpenEditor open;
    auto& editor = *open.editor;
    mouse_testing::putOnDesktop (editor, 1367, 700);

    // A state with another preset name and a key-listened band, as a host restores it.
    TessaAudioProcessor other;
    other.stateTree.setProperty (vdn::Keys::CurrentPresetName, "Restored", nullptr);
    other.stateTree.getChildWithName (KEY_LISTEN_SUBTREE).setProperty (KEY_LISTEN_BAND_INDEX, 1, nullptr);
    juce::MemoryBlock state;
    other.getStateInformation (state);

    // The restore runs on a worker thread and is joined. The preset label and the key-listen flag
    // must then catch up on the message thread.
    std::thread ([&] { open.processor.setStateInformation (state.getData(), (int) state.getSize()); }).join();

    ASSERT_TRUE (testing_support::runMessageLoopUntil ([&]
    {
        return editor.toolbar.presetNameLabel.getText() == "Restored" && editor.keyListenActive;
    }, loopTimeoutMs));
    // Key listening from the restored state shortens the analyser to 530, as in the layout test.
    EXPECT_EQ (editor.analyserRenderer.getHeight(), 530);
}
