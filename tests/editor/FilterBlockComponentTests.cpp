// The band control strip with the real processor: layout, texts, binding to each of the eight
// items, the buttons' writes, enable states, key listen and solo, and reactions to state changes
// made elsewhere (another thread, a state restore).

#include "editor/FilterBlockComponent.h"

#include <processor/PluginProcessor.h>

#include <gtest/gtest.h>
#include <support/MessageLoop.h>
#include <ui/GLTestWindow.h>

#include <cmath>
#include <map>
#include <thread>

namespace
{
    using Strip = FilterBlockComponent;

    // Looks a parameter up by its ID; the failure message carries the ID, so a failing test names
    // the parameter it could not find.
    juce::RangedAudioParameter& param (TessaAudioProcessor& p, const juce::String& id)
    {
        auto* found = p.parameters.getParameter (id);
        EXPECT_NE (found, nullptr) << id;
        return *found;
    }

    // Reads the parameter's normalised value and maps it back through its own range, so tests
    // compare plain values such as a Q of 5 rather than skewed 0 to 1 positions.
    float plain (TessaAudioProcessor& p, const juce::String& id)
    {
        auto& rp = param (p, id);
        return rp.convertFrom0to1 (rp.getValue());
    }

    // Converts the plain value to 0 to 1 through the parameter's range and sets it with host
    // notification, so the strip's attachments see it as a change made outside the strip.
    void setPlain (TessaAudioProcessor& p, const juce::String& id, float value)
    {
        auto& rp = param (p, id);
        rp.setValueNotifyingHost (rp.convertTo0to1 (value));
    }

    // Snapshots the normalised value of every ranged parameter, keyed by ID; comparing two
    // snapshots as maps shows whether any parameter moved at all, with exact float equality.
    std::map<juce::String, float> allParameterValues (TessaAudioProcessor& p)
    {
        std::map<juce::String, float> values;
        for (auto* parameter : p.getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
                values[ranged->getParameterID()] = ranged->getValue();
        return values;
    }

    /** Lets the attachments' ticks and posted messages run. */
    void settle() { testing_support::runMessageLoopFor (120); }

    /** Records every property written anywhere in a tree. */
    struct WriteRecorder : public juce::ValueTree::Listener
    {
        // Listens from construction to destruction, so a recorder's scope is the window being
        // recorded; a listener on the root also hears writes to descendants.
        explicit WriteRecorder (juce::ValueTree t) : tree (t) { tree.addListener (this); }
        ~WriteRecorder() override { tree.removeListener (this); }

        // Records "TYPE.property", for example "BAND_1.FILTER_ON"; a write of CURRENT_BAND on the
        // root ends in ".CURRENT_BAND", which the tests match with endsWith.
        void valueTreePropertyChanged (juce::ValueTree& changed, const juce::Identifier& property) override
        {
            writes.add (changed.getType().toString() + "." + property.toString());
        }

        // Held by value, so the recorder keeps its own reference to the tree it unregisters from.
        juce::ValueTree tree;
        juce::StringArray writes;
    };

    // Each test gets a fresh processor and a strip built on its parameters, state tree and the
    // image bank.
    class StripTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // Scale 1.0 and the 347 by 633 size are the design size that the layout test's pixel
            // table assumes.
            strip = std::make_unique<Strip> (processor, processor.parameters, processor.stateTree, images, 1.0);
            strip->setSize (347, 633);
        }

        // The strip goes first, while the processor and its state tree it listens to still exist.
        void TearDown() override { strip.reset(); }

        // Takes a 0-based band index; index 0 is the child named "BAND_1", as the recorded write
        // "BAND_1.FILTER_ON" below shows.
        juce::ValueTree band (int index) { return processor.stateTree.getChildWithName (BANDS).getChildWithName (filterNames[(size_t) index]); }
        juce::ValueTree endFilter (bool high)
        {
            return processor.stateTree.getChildWithName (END_FILTERS).getChildWithName (high ? END_FILTER_HIGHPASS : END_FILTER_LOWPASS);
        }
        // The stored index is -1 when no band is key-listened; soloIndex uses the same convention.
        int keyListenIndex() { return processor.stateTree.getChildWithName (KEY_LISTEN_SUBTREE)[KEY_LISTEN_BAND_INDEX]; }
        int soloIndex() { return processor.stateTree.getChildWithName (SOLO_SUBTREE)[SOLO_BAND_INDEX]; }
        // Writes CURRENT_BAND on the root with no undo manager; items 0 to 5 are bands, 6 the
        // high-pass and 7 the low-pass end filter.
        void select (int item) { processor.stateTree.setProperty (CURRENT_BAND, item, nullptr); }

        /** A click as the user makes it: delivered by the message loop. */
        void click (int button)
        {
            // triggerClick posts the click, so the loop runs until the toggle flips; a radio-group
            // button may already be on and not flip, so being in a group also ends the wait, with
            // a 1000 ms limit, and settle then lets the reactions run.
            auto& b = *strip->buttons[button];
            const bool before = b.getToggleState();
            b.triggerClick();
            testing_support::runMessageLoopUntil ([&] { return b.getToggleState() != before || b.getRadioGroupId() != 0; }, 1000);
            settle();
        }

        // The strip shows on or off by a label's text colour, which tests compare against
        // labelOnColour and labelOffColour.
        juce::Colour labelColour (int label) { return strip->buttonLabels[label]->findColour (juce::Label::textColourId); }

        /** The Q knob's travel is its parameter's: the bottom is the minimum, the top the maximum,
            and every value sits where the parameter's own skew puts it. */
        void expectQKnobSpansItsParameter (int bandIndex)
        {
            // Index 2 is the Q knob for a band, bound to "<n>_Q"; its minimum and maximum must
            // equal the parameter range's start and end.
            auto& knob = *strip->knobs[2];
            const auto& range = param (processor, juce::String (bandIndex + 1) + "_Q").getNormalisableRange();
            EXPECT_DOUBLE_EQ (knob.getMinimum(), (double) range.start);
            EXPECT_DOUBLE_EQ (knob.getMaximum(), (double) range.end);

            // At each sample Q the knob's proportion of travel must equal the range's own
            // normalised value, so the knob uses the parameter's skew rather than a linear or
            // narrowed one.
            for (const float q : { 0.3f, 0.7f, 2.0f, 10.0f, 20.0f })
                EXPECT_NEAR (knob.valueToProportionOfLength (q), range.convertTo0to1 (q), 1.0e-5) << "Q " << q;
        }

        TessaAudioProcessor processor;
        EditorImageBank images;
        std::unique_ptr<Strip> strip;
    };
}

TEST_F (StripTest, LayoutAtDesignSize)
{
    // Each entry pairs a child with its exact bounds at scale 1.0; the labels over buttons share
    // their button's rectangle.
    struct Expected { juce::Component* c; juce::Rectangle<int> r; };
    auto& s = *strip;
    std::vector<Expected> table {
        { s.buttons[0], { 51, 15, 51, 84 } },
        { s.dynamicsModeBox.get(), { 20, 103, 110, 39 } },
        { s.rmsSlider.get(), { 20, 294, 80, 45 } },
        { &s.rmsBoxImage, { 20, 294, 80, 45 } },
        { &s.rmsLabel, { 0, 274, 120, 20 } },
        { s.sourceBox.get(), { 122, 294, 110, 45 } },
        { &s.sourceLabel, { 122, 274, 110, 20 } },
        { s.buttons[1], { 249, 294, 90, 45 } },
        { s.buttonLabels[0], { 249, 294, 90, 45 } },
        { &s.bandWindow, { 31, 508, 56, 56 } },
    };

    // Knobs 0 to 4 are 85 px square and knobs 5 to 7 68 px; captions sit 20 px above a knob and
    // value boxes overlap its bottom by 3 px, so knob 0 at (29, 391) gives caption (18, 371, 106,
    // 20) and value box (29, 473, 85, 29).
    const int knobX[] { 29, 139, 250, 143, 253, 37, 151, 261 };
    const int knobY[] { 391, 391, 391, 35, 35, 170, 170, 170 };
    const int captionX[] { 18, 128, 239, 132, 242, 28, 142, 252 };
    for (int i = 0; i < 8; ++i)
    {
        const int size = i < 5 ? 85 : 68;
        const int captionWidth = i < 5 ? 106 : 85;
        table.push_back ({ s.knobs[i], { knobX[i], knobY[i], size, size } });
        table.push_back ({ s.captions[i], { captionX[i], knobY[i] - 20, captionWidth, 20 } });
        table.push_back ({ s.valueBoxes[i], { knobX[i], knobY[i] + size - 3, size, 29 } });
    }

    // Buttons 2 to 4 step 75 px right from x 97, with labels 1 to 3 across their middle at y 529;
    // buttons 5 to 7 step 80 px from x 53, so k = 2 gives (247, 500) and (213, 573).
    for (int k = 0; k < 3; ++k)
    {
        table.push_back ({ s.buttons[2 + k], { 97 + 75 * k, 500, 75, 75 } });
        table.push_back ({ s.buttonLabels[1 + k], { 97 + 75 * k, 529, 75, 24 } });
        table.push_back ({ s.buttons[5 + k], { 53 + 80 * k, 573, 80, 48 } });
    }
    // The shape labels are listed apart because their x positions (59, 133, 206) do not follow the
    // buttons' 80 px step.
    table.push_back ({ s.buttonLabels[Strip::lowShelfLabel], { 59, 573, 80, 48 } });
    table.push_back ({ s.buttonLabels[Strip::peakLabel], { 133, 573, 80, 48 } });
    table.push_back ({ s.buttonLabels[Strip::highShelfLabel], { 206, 573, 80, 48 } });

    for (const auto& e : table)
        EXPECT_EQ (e.c->getBounds(), e.r) << e.c->getName() << " " << e.c->getBounds().toString();

    EXPECT_EQ (s.rmsSlider->getTextBoxWidth(), 26);
    EXPECT_EQ (s.rmsSlider->getTextBoxHeight(), 45);

    // The dynamics mode caption is shown, above its box, inside the strip and clear of every
    // other child (the switch above the box above all), with room for its text.
    const auto caption = s.dynamicsModeLabel.getBounds();
    // The loop compares the caption with every visible child except itself.
    EXPECT_FALSE (caption.isEmpty());
    EXPECT_TRUE (s.getLocalBounds().contains (caption)) << caption.toString();
    EXPECT_LT (caption.getY(), s.dynamicsModeBox->getY());
    for (auto* child : s.getChildren())
    {
        if (child != &s.dynamicsModeLabel && child->isVisible())
        {
            EXPECT_FALSE (caption.intersects (child->getBounds())) << child->getName() << " " << child->getBounds().toString();
        }
    }
    // The caption's own font must fit its text into the caption's width, so the text is not cut.
    EXPECT_LE (s.dynamicsModeLabel.getFont().getStringWidthFloat (s.dynamicsModeLabel.getText()), (float) caption.getWidth());
    EXPECT_TRUE (s.dynamicsModeLabel.isVisible());
}

TEST_F (StripTest, TextsFontsAndLabelsOverButtons)
{
    // The cases show value 0 reading PEAK, fractional times kept as typed, and mode and source
    // values above 2 reading the same text as 2.
    struct TextCase { double v; const char* rms; const char* mode; const char* source; };
    const TextCase cases[] {
        { 0.0, "PEAK", "Compression", "Band" },
        { 1.0, "1 ms", "Dn. Expander", "Input" },
        { 2.0, "2 ms", "Up. Expander", "Sidechain" },
        { 12.5, "12.5 ms", "Up. Expander", "Sidechain" },
        { 1000.0, "1000 ms", "Up. Expander", "Sidechain" },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (Strip::rmsWindowText (c.v), c.rms);
        EXPECT_EQ (Strip::dynamicsModeText (c.v), c.mode);
        EXPECT_EQ (Strip::detectorSourceText (c.v), c.source);
    }

    // getItemText takes a 0-based item index, so index 1 is the second mode.
    EXPECT_EQ (strip->dynamicsModeBox->getItemText (1), "Dn. Expander");
    EXPECT_EQ (strip->sourceBox->getNumItems(), 3);

    // The label index order runs from KEY LISTEN through LO SHELF.
    const char* labels[] { "KEY LISTEN", "ON", "MUTE", "SOLO", "HI SHELF", "PEAK", "LO SHELF" };
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ (strip->buttonLabels[i]->getText(), labels[i]);
    EXPECT_EQ (strip->captions[2]->getName(), "QLabel");
    EXPECT_EQ (strip->captions[7]->getText(), "RELEASE");

    // Captions keep 14 whatever the scale; the other texts scale.
    Strip scaled (processor, processor.parameters, processor.stateTree, images, 2.0);
    EXPECT_FLOAT_EQ (scaled.captions[0]->getFont().getHeight(), 14.0f);
    EXPECT_FLOAT_EQ (scaled.valueBoxes[0]->getFont().getHeight(), 28.0f);
    EXPECT_FLOAT_EQ (scaled.buttonLabels[Strip::onLabel]->getFont().getHeight(), 40.0f);
    EXPECT_FLOAT_EQ (scaled.rmsLabel.getFont().getHeight(), 32.0f);

    // A click on a label over a button lands on the button.
    strip->setVisible (true);
    for (int b : { (int) Strip::keyListen, (int) Strip::power, (int) Strip::peak, (int) Strip::lowShelf })
    {
        const auto centre = strip->buttons[b]->getBounds().getCentre();
        EXPECT_EQ (strip->getComponentAt (centre), strip->buttons[b]) << b;
    }
}

TEST_F (StripTest, EachItemBindsEveryControlWithoutWritingToThePreviousOne)
{
    // Lets construction's queued work finish before the first snapshot, so it is not counted as a
    // write caused by selecting.
    settle();

    // Runs forward through all eight items, wraps to 0 and jumps back to 6 and 3; ending on item 3
    // is what the checks after the loop build on.
    for (int item : { 1, 2, 3, 4, 5, 6, 7, 0, 6, 3 })
    {
        const auto before = allParameterValues (processor);
        WriteRecorder recorder (processor.stateTree);

        select (item);
        settle();

        EXPECT_EQ (strip->currentIndex, item);
        // Rebinding must neither push the old control values into the new parameters nor the
        // reverse; the recorder likewise allows only the CURRENT_BAND write.
        EXPECT_EQ (allParameterValues (processor), before) << "item " << item;

        for (const auto& w : recorder.writes)
            EXPECT_TRUE (w.endsWith ("CURRENT_BAND")) << "item " << item << ": " << w;

        // A band's IDs are its 1-based number plus the suffix, so item 3's knob 0 is "4_gain"; the
        // combos and RMS slider bind to that band's subtree and the Q knob drags at sensitivity
        // 250.
        if (item < 6)
        {
            const auto n = juce::String (item + 1);
            for (int i = 0; i < 8; ++i)
            {
                EXPECT_EQ (strip->knobs[i]->parameterID, n + parameterSuffixes[(size_t) i]);
                EXPECT_EQ (strip->valueBoxes[i]->parameterID, n + parameterSuffixes[(size_t) i]);
            }
            EXPECT_EQ (strip->dynamicsModeBox->binding->attachment.tree, band (item));
            EXPECT_EQ (strip->sourceBox->binding->attachment.tree, band (item));
            EXPECT_EQ (strip->rmsSlider->binding->attachment.tree, band (item));
            EXPECT_EQ (strip->bandTree, band (item));
            EXPECT_EQ (strip->knobs[2]->getMouseDragSensitivity(), 250);
        }
        else
        {
            // Only knobs 1 and 2 are checked for end filters, as cutoff and slope; the slope knob
            // drags at sensitivity 40.
            const juce::String prefix = item == 6 ? "highpass" : "lowpass";
            EXPECT_EQ (strip->knobs[1]->parameterID, prefix + "_end_cutoff");
            EXPECT_EQ (strip->valueBoxes[1]->parameterID, prefix + "_end_cutoff");
            EXPECT_EQ (strip->knobs[2]->parameterID, prefix + "_end_slope");
            EXPECT_EQ (strip->valueBoxes[2]->parameterID, prefix + "_end_slope");
            EXPECT_EQ (strip->endFilterTree, endFilter (item == 6));
            EXPECT_EQ (strip->knobs[2]->getMouseDragSensitivity(), 40);
        }
    }

    // An item outside 0 to 7 is ignored.
    select (9);
    settle();
    EXPECT_EQ (strip->currentIndex, 3);
    EXPECT_EQ (strip->knobs[0]->parameterID, "4_gain");

    // Controls moved to band 4 act on band 4 only.
    select (3);
    settle();
    // Combo ID 3 stores DYNAMICS_MODE 2, so stored modes are IDs minus one; band 3 keeps 0 and its
    // gain stays 0.
    strip->dynamicsModeBox->setSelectedId (3, juce::sendNotificationSync);
    strip->knobs[0]->setValue (6.0, juce::sendNotificationSync);
    settle();
    EXPECT_EQ ((int) band (3)[DYNAMICS_MODE], 2);
    EXPECT_EQ ((int) band (2)[DYNAMICS_MODE], 0);
    EXPECT_NEAR (plain (processor, "4_gain"), 6.0f, 0.05f);
    EXPECT_NEAR (plain (processor, "3_gain"), 0.0f, 1.0e-6f);
}

TEST_F (StripTest, ShapeButtonsWriteTheTypeAndLimitQOnlyOnAShelfClick)
{
    // Stored FILTER_TYPE is 2 for low shelf, 0 for peak and 1 for high shelf; the sequence goes
    // shelf, peak, other shelf, peak.
    struct ShapeCase { int button; int type; };
    const ShapeCase cases[] {
        { Strip::lowShelf, 2 }, { Strip::peak, 0 }, { Strip::highShelf, 1 }, { Strip::peak, 0 },
    };

    // Q 5 is above 2, so a limit applied by a shelf click shows as a change.
    setPlain (processor, "1_Q", 5.0f);
    settle();

    for (const auto& c : cases)
    {
        click (c.button);
        EXPECT_EQ ((int) band (0)[FILTER_TYPE], c.type);
        EXPECT_TRUE (strip->buttons[c.button]->getToggleState());
        // After every click the Q knob still spans the whole parameter range; only the parameter
        // value is limited, not the knob's travel.
        expectQKnobSpansItsParameter (0);
    }

    // The first shelf click took Q down to 2; going back to peak leaves it there.
    EXPECT_NEAR (plain (processor, "1_Q"), 2.0f, 1.0e-3f);
}

TEST_F (StripTest, AShelfLoadedOrSetElsewhereKeepsItsQ)
{
    // Band 2 becomes a shelf with Q 5 from outside the strip, both while shown and while not.
    setPlain (processor, "2_Q", 5.0f);
    // Band 1 is shown and band 2 is not, so the shelf types written next arrive both for a hidden
    // band and for the shown one.
    setPlain (processor, "1_Q", 7.0f);
    band (1).setProperty (FILTER_TYPE, 1, nullptr);
    settle();
    band (0).setProperty (FILTER_TYPE, 2, nullptr);
    settle();

    // A shelf type written into the tree keeps Q 7; only a click on a shelf button limits Q.
    EXPECT_NEAR (plain (processor, "1_Q"), 7.0f, 1.0e-3f);
    EXPECT_TRUE (strip->buttons[Strip::lowShelf]->getToggleState());
    expectQKnobSpansItsParameter (0);

    // Showing band 2 lights the high shelf button, and the checks after it show that selecting it
    // wrote no type back.
    select (1);
    settle();
    EXPECT_NEAR (plain (processor, "2_Q"), 5.0f, 1.0e-3f);
    EXPECT_TRUE (strip->buttons[Strip::highShelf]->getToggleState());
    EXPECT_EQ ((int) band (1)[FILTER_TYPE], 1);
    EXPECT_EQ ((int) band (0)[FILTER_TYPE], 2);

    // A type outside the table selects no shape button and writes nothing.
    band (1).setProperty (FILTER_TYPE, 7, nullptr);
    settle();
    for (int b : { (int) Strip::lowShelf, (int) Strip::peak, (int) Strip::highShelf })
        EXPECT_FALSE (strip->buttons[b]->getToggleState());
    EXPECT_EQ ((int) band (1)[FILTER_TYPE], 7);
}

TEST_F (StripTest, TheQKnobsEndsAreTheParametersEndsForEveryShape)
{
    // The band shown first, then each shape set from elsewhere, then another band shown.
    struct Case { int bandIndex; int type; };
    // The first four cases keep band 1 shown and change its shape from outside; the last shows
    // band 5 as a high shelf.
    const Case cases[] { { 0, 0 }, { 0, 2 }, { 0, 1 }, { 0, 0 }, { 4, 1 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.bandIndex) + " " + juce::String (c.type));
        // The type is written before selecting, so for the first four cases the shape change
        // arrives while the band is already shown.
        band (c.bandIndex).setProperty (FILTER_TYPE, c.type, nullptr);
        select (c.bandIndex);
        settle();
        expectQKnobSpansItsParameter (c.bandIndex);

        // Turned to either end, the knob takes the parameter to that end.
        const auto id = juce::String (c.bandIndex + 1) + "_Q";
        auto& knob = *strip->knobs[2];
        // Proportion 1 must reach 20 and proportion 0 reach 0.3, the parameter's ends; the
        // parameter follows the knob through the message loop, hence the wait of up to 2000 ms.
        for (const auto& [proportion, expected] : { std::pair<double, float> { 1.0, 20.0f }, { 0.0, 0.3f } })
        {
            knob.setValue (knob.proportionOfLengthToValue (proportion), juce::sendNotificationSync);
            EXPECT_TRUE (testing_support::runMessageLoopUntil ([&] { return std::abs (plain (processor, id) - expected) < 1.0e-3f; }, 2000))
                << "proportion " << proportion << ": Q " << plain (processor, id);
        }
    }
}

TEST_F (StripTest, ShowingABandSelectsItsShapeWithoutAClickReachingAnotherBand)
{
    // Bands 3 and 5 get shelf types so that showing them has a shape button to select.
    band (2).setProperty (FILTER_TYPE, 2, nullptr);
    band (4).setProperty (FILTER_TYPE, 1, nullptr);

    // Quick switches: a click posted for one band would land on the next.
    WriteRecorder recorder (processor.stateTree);
    // Three selects with no settle between them: a shape click posted while showing band 3 or 5
    // would run after band 1 is shown and write its type into band 1.
    select (2);
    select (4);
    select (0);
    settle();

    for (const auto& w : recorder.writes)
        EXPECT_TRUE (w.endsWith ("CURRENT_BAND")) << w;

    EXPECT_EQ ((int) band (0)[FILTER_TYPE], 0);
    EXPECT_EQ ((int) band (2)[FILTER_TYPE], 2);
    EXPECT_EQ ((int) band (4)[FILTER_TYPE], 1);
    EXPECT_TRUE (strip->buttons[Strip::peak]->getToggleState());
}

TEST_F (StripTest, EnableStatesFollowTheBandAndTheEndFilter)
{
    // FILTER_ON is stored as an int and DYNAMICS_ON as a bool; EQ controls follow FILTER_ON alone,
    // while dynamics controls need both on.
    struct Case { int filterOn; bool dynamicsOn; bool eq; bool dynamics; };
    const Case cases[] {
        { 1, true, true, true }, { 1, false, true, false }, { 0, true, false, false }, { 0, false, false, false },
    };

    for (const auto& c : cases)
    {
        // No settle follows, so the enable states are set synchronously from the tree's callback
        // on this thread.
        band (0).setProperty (DYNAMICS_ON, c.dynamicsOn, nullptr);
        band (0).setProperty (FILTER_ON, c.filterOn, nullptr);

        for (auto* comp : strip->eqGroup)
            EXPECT_EQ (comp->isEnabled(), c.eq) << comp->getName();
        for (auto* comp : strip->dynamicsGroup)
            EXPECT_EQ (comp->isEnabled(), c.dynamics) << comp->getName();
        // The dynamics switch is usable only while the filter is on, whereas power stays enabled
        // in all four cases.
        EXPECT_EQ (strip->buttons[Strip::dynamicsSwitch]->isEnabled(), c.filterOn == 1);
        EXPECT_EQ (strip->buttons[Strip::dynamicsSwitch]->getToggleState(), c.dynamicsOn);
        EXPECT_EQ (strip->buttons[Strip::power]->getToggleState(), c.filterOn == 1);
        EXPECT_EQ (labelColour (Strip::onLabel), c.filterOn == 1 ? Strip::labelOnColour : Strip::labelOffColour);
        EXPECT_TRUE (strip->buttons[Strip::power]->isEnabled());
    }

    // The dynamics switch alone.
    band (0).setProperty (FILTER_ON, 1, nullptr);
    click (Strip::dynamicsSwitch);
    EXPECT_TRUE ((bool) band (0)[DYNAMICS_ON]);
    EXPECT_TRUE (strip->knobs[3]->isEnabled());
    click (Strip::dynamicsSwitch);
    EXPECT_FALSE ((bool) band (0)[DYNAMICS_ON]);
    EXPECT_FALSE (strip->knobs[3]->isEnabled());
    // With dynamics off and no key listen lit, KEY LISTEN is disabled.
    EXPECT_FALSE (strip->buttons[Strip::keyListen]->isEnabled());

    // An end filter: only ON, its label, cutoff and slope (while enabled) and the band window.
    for (bool enabled : { false, true })
    {
        // ENABLED is set before showing the high-pass item; select (0) closes each round so the
        // next select (6) is a change of item.
        endFilter (true).setProperty (ENABLED, enabled, nullptr);
        select (6);
        for (int i = 0; i < 8; ++i)
        {
            // Only cutoff (1) and slope (2) are usable, and only while the end filter is enabled;
            // every other knob, box and caption is disabled.
            const bool usable = enabled && (i == 1 || i == 2);
            EXPECT_EQ (strip->knobs[i]->isEnabled(), usable) << i;
            EXPECT_EQ (strip->valueBoxes[i]->isEnabled(), usable) << i;
            EXPECT_EQ (strip->captions[i]->isEnabled(), usable) << i;
        }
        for (int b = 0; b < 8; ++b)
            EXPECT_EQ (strip->buttons[b]->isEnabled(), b == Strip::power) << b;
        EXPECT_TRUE (strip->buttonLabels[Strip::onLabel]->isEnabled());
        EXPECT_FALSE (strip->rmsSlider->isEnabled());
        EXPECT_FALSE (strip->sourceBox->isEnabled());
        EXPECT_TRUE (strip->bandWindow.isEnabled());
        EXPECT_EQ (strip->buttons[Strip::power]->getToggleState(), enabled);
        select (0);
    }
}

TEST_F (StripTest, OnAndMuteButtonsWriteTheirItem)
{
    {
        // One write per click: the reaction to a handler's own write writes nothing back.
        WriteRecorder recorder (processor.stateTree);
        // Dynamics is clicked first and power second, which fixes the order of the two expected
        // writes; the two clicks after the check put both back as they were.
        click (Strip::dynamicsSwitch);
        click (Strip::power);
        EXPECT_EQ (recorder.writes.joinIntoString (" "), "BAND_1.DYNAMICS_ON BAND_1.FILTER_ON");
        click (Strip::power);
        click (Strip::dynamicsSwitch);
    }

    click (Strip::power);
    // The power button stores FILTER_ON as the int 0 or 1, the form the band's tree holds.
    EXPECT_TRUE (band (0)[FILTER_ON].isInt());
    EXPECT_EQ ((int) band (0)[FILTER_ON], 0);
    EXPECT_FALSE (strip->knobs[0]->isEnabled());
    click (Strip::power);
    EXPECT_EQ ((int) band (0)[FILTER_ON], 1);

    click (Strip::mute);
    EXPECT_TRUE ((bool) band (0)[MUTE_ON]);
    EXPECT_EQ (labelColour (Strip::muteLabel), Strip::labelOnColour);

    // With item 7 shown, power writes only the low-pass ENABLED, as a bool; the high-pass and band
    // 1 stay untouched.
    select (7);
    click (Strip::power);
    EXPECT_TRUE (endFilter (false)[ENABLED].isBool());
    EXPECT_TRUE ((bool) endFilter (false)[ENABLED]);
    EXPECT_FALSE ((bool) endFilter (true)[ENABLED]);
    EXPECT_TRUE (strip->knobs[1]->isEnabled());
    EXPECT_EQ ((int) band (0)[FILTER_ON], 1);
}

TEST_F (StripTest, KeyListenAndSoloExcludeEachOtherAndFollowTheShownBand)
{
    // Band 2's dynamics must be on for KEY LISTEN to be usable when it is clicked; later selects
    // here run without settle, as the strip reacts synchronously.
    band (1).setProperty (DYNAMICS_ON, true, nullptr);
    select (1);
    click (Strip::keyListen);
    EXPECT_EQ (keyListenIndex(), 1);
    EXPECT_EQ (labelColour (Strip::keyListenLabel), Strip::labelOnColour);

    // The key-listen index moves with the shown band, so it becomes 3 even though band 4's
    // dynamics are off.
    select (3); // band 4, dynamics off: key listen moves along and stays switchable
    EXPECT_EQ (keyListenIndex(), 3);
    EXPECT_TRUE (strip->buttons[Strip::keyListen]->getToggleState());
    EXPECT_TRUE (strip->buttons[Strip::keyListen]->isEnabled());

    // Soloing clears key listen to -1, and the later key-listen click clears solo, so at most one
    // of the two is set.
    click (Strip::solo);
    EXPECT_EQ (soloIndex(), 3);
    EXPECT_EQ (keyListenIndex(), -1);
    EXPECT_FALSE (strip->buttons[Strip::keyListen]->getToggleState());
    EXPECT_EQ (labelColour (Strip::keyListenLabel), Strip::labelOffColour);

    select (5);
    EXPECT_EQ (soloIndex(), 5);
    EXPECT_TRUE (strip->buttons[Strip::solo]->getToggleState());

    band (5).setProperty (DYNAMICS_ON, true, nullptr);
    click (Strip::keyListen);
    EXPECT_EQ (keyListenIndex(), 5);
    EXPECT_EQ (soloIndex(), -1);
    EXPECT_FALSE (strip->buttons[Strip::solo]->getToggleState());
    EXPECT_EQ (labelColour (Strip::soloLabel), Strip::labelOffColour);

    select (6); // an end filter cancels both
    EXPECT_EQ (keyListenIndex(), -1);
    EXPECT_EQ (soloIndex(), -1);
    EXPECT_EQ (labelColour (Strip::keyListenLabel), Strip::labelOffColour);

    // Returning to a band does not bring back the key listen that showing an end filter cancelled.
    select (2);
    EXPECT_FALSE (strip->buttons[Strip::keyListen]->getToggleState());
    EXPECT_EQ (keyListenIndex(), -1);
}

TEST_F (StripTest, KeyListenAndSoloButtonsFollowARestoreAndALitKeyListenEndsIt)
{
    // Band 1 is shown; the restored state key-listens or solos band 3, with band 1's dynamics on
    // or off (KEY LISTEN is then usable only because it is lit).
    struct Case { int keyListen, solo; bool dynamicsOn, onAnotherThread; };
    // Case {0, -1, false, false} key-listens the shown band itself with its dynamics off; the last
    // case solos instead and restores on another thread.
    const Case cases[] {
        { 2, -1, true, false }, { 2, -1, false, true }, { 0, -1, false, false }, { -1, 2, true, true },
    };

    // Builds a separate processor, sets the indices and band 1's dynamics, and returns its
    // serialised state; the source is destroyed when the lambda returns.
    const auto stateWith = [] (int keyListen, int solo, bool dynamicsOn)
    {
        TessaAudioProcessor source;
        source.stateTree.getChildWithName (KEY_LISTEN_SUBTREE).setProperty (KEY_LISTEN_BAND_INDEX, keyListen, nullptr);
        source.stateTree.getChildWithName (SOLO_SUBTREE).setProperty (SOLO_BAND_INDEX, solo, nullptr);
        source.stateTree.getChildWithName (BANDS).getChildWithName ("BAND_1").setProperty (DYNAMICS_ON, dynamicsOn, nullptr);
        juce::MemoryBlock saved;
        source.getStateInformation (saved);
        return saved;
    };

    // The thread is joined before returning, so afterwards only updates queued for the message
    // thread remain, which buttonsShow waits for.
    const auto restore = [&] (const juce::MemoryBlock& saved, bool onAnotherThread)
    {
        if (onAnotherThread)
            std::thread ([&] { processor.setStateInformation (saved.getData(), (int) saved.getSize()); }).join();
        else
            processor.setStateInformation (saved.getData(), (int) saved.getSize());
    };

    // Polls for up to 2000 ms until both toggles and both label colours match the expected states,
    // and returns whether they did.
    const auto buttonsShow = [&] (bool keyListenOn, bool soloOn)
    {
        return testing_support::runMessageLoopUntil ([&]
        {
            return strip->buttons[Strip::keyListen]->getToggleState() == keyListenOn
                && strip->buttons[Strip::solo]->getToggleState() == soloOn
                && labelColour (Strip::keyListenLabel) == (keyListenOn ? Strip::labelOnColour : Strip::labelOffColour)
                && labelColour (Strip::soloLabel) == (soloOn ? Strip::labelOnColour : Strip::labelOffColour);
        }, 2000);
    };

    settle();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.keyListen) + " " + juce::String (c.solo) + " " + juce::String ((int) c.dynamicsOn));
        const auto listening = stateWith (c.keyListen, c.solo, c.dynamicsOn);
        // This state differs from the listening one only in the two indices, so its restore
        // changes nothing else.
        const auto none = stateWith (-1, -1, c.dynamicsOn);

        // Restored while open, then ended by another restore: the buttons follow both.
        restore (listening, c.onAnotherThread);
        ASSERT_TRUE (buttonsShow (c.keyListen != -1, c.solo != -1));
        // The restore leaves band 1 shown.
        EXPECT_EQ (strip->currentIndex, 0);
        restore (none, c.onAnotherThread);
        ASSERT_TRUE (buttonsShow (false, false));
        // Once nothing is lit, KEY LISTEN is usable only if band 1's dynamics are on.
        EXPECT_EQ (strip->buttons[Strip::keyListen]->isEnabled(), c.dynamicsOn);

        // A click on the lit button ends the restored key listen or solo, wherever it was.
        restore (listening, c.onAnotherThread);
        ASSERT_TRUE (buttonsShow (c.keyListen != -1, c.solo != -1));
        settle();
        // The lit button belongs to a band other than the shown one in three of the cases, yet it
        // is enabled and its click clears both indices.
        const int lit = c.keyListen != -1 ? Strip::keyListen : Strip::solo;
        EXPECT_TRUE (strip->buttons[lit]->isEnabled());
        click (lit);
        EXPECT_EQ (keyListenIndex(), -1);
        EXPECT_EQ (soloIndex(), -1);
        EXPECT_TRUE (buttonsShow (false, false));
        EXPECT_EQ (strip->buttons[Strip::keyListen]->isEnabled(), c.dynamicsOn);
    }
}

TEST_F (StripTest, SideChainItemRmsDetectorAndMouseFlag)
{
    // Source combo ID 3 is the Sidechain item; its enabled state follows SIDE_CHAIN_AVAILABLE,
    // while ID 2 (Input) stays enabled.
    auto sidechainEnabled = [&] { return strip->sourceBox->isItemEnabled (3); };

    processor.stateTree.setProperty (SIDE_CHAIN_AVAILABLE, true, nullptr);
    EXPECT_TRUE (sidechainEnabled());
    processor.stateTree.setProperty (SIDE_CHAIN_AVAILABLE, false, nullptr);
    EXPECT_FALSE (sidechainEnabled());
    EXPECT_TRUE (strip->sourceBox->isItemEnabled (2));

    // The RMS control: typed 20 reaches the shown band and makes its detector RMS; 0 makes it peak.
    strip->rmsSlider->setValue (20.0, juce::sendNotificationSync);
    settle();
    EXPECT_EQ ((double) band (0)[RMS_WINDOW_TIME_MS], 20.0);
    EXPECT_EQ ((int) band (0)[DETECTOR_TYPE], 1);
    EXPECT_EQ (strip->rmsSlider->getTextFromValue (strip->rmsSlider->getValue()), "20 ms");
    band (0).setProperty (RMS_WINDOW_TIME_MS, 0.0, nullptr);
    EXPECT_EQ ((int) band (0)[DETECTOR_TYPE], 0);

    auto source = juce::Desktop::getInstance().getMainMouseSource();
    // A synthetic event with the strip as both event and original component; mouseEnter and
    // mouseExit are called directly and set or clear MOUSE_OVER_SPECTRUM on the root.
    const juce::MouseEvent event (source, {}, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, strip.get(), strip.get(),
                                  juce::Time::getCurrentTime(), {}, juce::Time::getCurrentTime(), 1, false);
    strip->mouseEnter (event);
    EXPECT_TRUE ((bool) processor.stateTree[MOUSE_OVER_SPECTRUM]);
    strip->mouseExit (event);
    EXPECT_FALSE ((bool) processor.stateTree[MOUSE_OVER_SPECTRUM]);
}

TEST_F (StripTest, ARestoreWhileOpenLeavesEveryLoadedValueAsLoaded)
{
    juce::MemoryBlock saved;
    {
        TessaAudioProcessor source;
        // Band 3 is loaded as a low shelf with Q 6, above 2, so any shelf limit applied on load
        // would show; band 1 is a hidden high shelf with Q 9.
        auto bandTree = source.stateTree.getChildWithName (BANDS).getChildWithName ("BAND_3");
        bandTree.setProperty (FILTER_TYPE, 2, nullptr);
        bandTree.setProperty (FILTER_ON, 0, nullptr);
        bandTree.setProperty (MUTE_ON, true, nullptr);
        bandTree.setProperty (DYNAMICS_ON, true, nullptr);
        bandTree.setProperty (DYNAMICS_MODE, 1, nullptr);
        bandTree.setProperty (RMS_WINDOW_TIME_MS, 30.0, nullptr);
        source.stateTree.getChildWithName (BANDS).getChildWithName ("BAND_1").setProperty (FILTER_TYPE, 1, nullptr);
        setPlain (source, "3_Q", 6.0f);
        setPlain (source, "1_Q", 9.0f);
        setPlain (source, "3_gain", -4.0f);
        source.getStateInformation (saved);
    }

    for (bool onAnotherThread : { false, true })
    {
        // Band 3 is shown during the restore so its controls are bound to the values being
        // replaced.
        select (2);
        settle();

        if (onAnotherThread)
        {
            std::thread host ([&] { processor.setStateInformation (saved.getData(), (int) saved.getSize()); });
            host.join();
        }
        else
        {
            processor.setStateInformation (saved.getData(), (int) saved.getSize());
        }

        // Two settles let reactions queued by the first one run too.
        settle();
        settle();

        EXPECT_NEAR (plain (processor, "3_Q"), 6.0f, 1.0e-3f);
        EXPECT_NEAR (plain (processor, "1_Q"), 9.0f, 1.0e-3f);
        EXPECT_NEAR (plain (processor, "3_gain"), -4.0f, 1.0e-3f);
        EXPECT_EQ ((int) band (2)[FILTER_TYPE], 2);
        EXPECT_EQ ((int) band (0)[FILTER_TYPE], 1);
        EXPECT_EQ ((int) band (2)[FILTER_ON], 0);
        EXPECT_TRUE ((bool) band (2)[MUTE_ON]);
        EXPECT_EQ ((int) band (2)[DYNAMICS_MODE], 1);
        EXPECT_EQ ((double) band (2)[RMS_WINDOW_TIME_MS], 30.0);

        // The strip shows what was loaded.
        EXPECT_FALSE (strip->buttons[Strip::power]->getToggleState());
        EXPECT_TRUE (strip->buttons[Strip::mute]->getToggleState());
        EXPECT_TRUE (strip->buttons[Strip::lowShelf]->getToggleState());
        EXPECT_FALSE (strip->knobs[0]->isEnabled());

        // Put a different state in place for the next round.
        band (2).setProperty (FILTER_TYPE, 0, nullptr);
        band (2).setProperty (FILTER_ON, 1, nullptr);
        setPlain (processor, "3_Q", 1.0f);
        settle();
    }
}

TEST_F (StripTest, AStateChangeOnAnotherThreadIsShownOnTheMessageThread)
{
    // The write happens off the message thread; the strip shows it only once the message loop
    // runs, hence the polling.
    std::thread other ([&] { band (0).setProperty (FILTER_ON, 0, nullptr); });
    other.join();

    EXPECT_TRUE (testing_support::runMessageLoopUntil ([&] { return ! strip->buttons[Strip::power]->getToggleState(); }, 2000));
    EXPECT_FALSE (strip->knobs[0]->isEnabled());

    // CURRENT_BAND written from another thread still rebinds the strip, to high-pass IDs, on the
    // message thread.
    std::thread selector ([&] { select (6); });
    selector.join();
    EXPECT_TRUE (testing_support::runMessageLoopUntil ([&] { return strip->currentIndex == 6; }, 2000));
    EXPECT_EQ (strip->knobs[1]->parameterID, "highpass_end_cutoff");
}

//==============================================================================

TEST (FilterBlockUnderOpenGL, DrawsItsChildrenFollowsTheStateAndSurvivesANewContext)
{
    TessaAudioProcessor processor;
    EditorImageBank images;
    // A test OpenGL editor at the design size hosts the strip through addToParent.
    gl_testing::TestEditor editor (347, 633);
    FilterBlockComponent strip (processor, processor.parameters, processor.stateTree, images, 1.0);
    strip.addToParent (editor.content, &editor, true);
    strip.setBounds (0, 0, 347, 633);

    // Above the "ON" text on the ON button; frame-buffer rows count from the bottom.
    const juce::Point<int> onButton { 134, 633 - 515 };
    // The probe samples one frame-buffer pixel, whose rows count from the bottom, so screen y 515
    // becomes 633 - 515 = 118.
    gl_testing::ProbeNode probe { { onButton } };
    probe.registerWithMaster (&editor, true);
    editor.open();

    // Repaints and samples until the pixel is nonzero and differs from, or equals, the previous
    // one as asked; it returns the last sample even if the 5000 ms limit passes.
    const auto pixelSettlesAt = [&] (juce::uint32 previous, bool shouldDiffer)
    {
        juce::uint32 now = 0;
        testing_support::runMessageLoopUntil ([&]
        {
            editor.windowContext.context.triggerRepaint();
            now = probe.pixelAt (onButton);
            return now != 0 && (now != previous) == shouldDiffer;
        }, 5000);
        return now;
    };

    // Four frames must be drawn before the first sample is taken.
    ASSERT_TRUE (gl_testing::pumpFrames (editor, probe.frames, 4));
    const auto onLook = pixelSettlesAt (0, true);
    EXPECT_NE (onLook, 0u);

    auto band = processor.stateTree.getChildWithName (BANDS).getChildWithName ("BAND_1");
    band.setProperty (FILTER_ON, 0, nullptr);
    const auto offLook = pixelSettlesAt (onLook, true);
    EXPECT_NE (offLook, onLook);

    // Other items under the open context, then a new context.
    for (int item : { 6, 2, 7, 0 })
        processor.stateTree.setProperty (CURRENT_BAND, item, nullptr);
    editor.setVisible (false);
    testing_support::runMessageLoopFor (50);
    editor.setVisible (true);
    editor.attach();
    band.setProperty (FILTER_ON, 1, nullptr);
    // Turning band 1 back on must reproduce exactly the first "on" pixel under the new context,
    // and item 0 must be bound to "1_gain" again.
    EXPECT_EQ (pixelSettlesAt (offLook, true), onLook);
    EXPECT_EQ (strip.knobs[0]->parameterID, "1_gain");
}
