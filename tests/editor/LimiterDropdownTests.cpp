/*
 * Tests the limiter mode dropdown and its clip light against a processor's state tree and a gain
 * tap. The combo box shows the stored LIMITER_STATE without writing it back, passes a choice on to
 * the tree and the limiter, and follows changes made elsewhere. Layout cases check where the box,
 * light, screen and glass sit and how they are stacked once attached to a GL test editor. Pixel
 * snapshots taken with and without the box show where it draws. The clip light is driven directly
 * with levelStep or through the pre-limiter tap's timer, and its state picks which frame of the
 * indicator strip it paints.
 */
#include <editor/LimiterDropdown.h>
#include <core/Constants.h>
#include <processor/PluginProcessor.h>
#include <support/MessageLoop.h>
#include <ui/GLTestWindow.h>
#include <ui/MouseTestSupport.h>

#include <BinaryData.h>
#include <gtest/gtest.h>

namespace
{
    /** Counts the writes to one property of a tree. */
    struct WriteCounter : public juce::ValueTree::Listener
    {
        // Keeps its own handle to the tree and listens from construction to destruction. It counts
        // only change callbacks for the one identifier; other properties and child changes are
        // ignored.
        WriteCounter (juce::ValueTree treeToWatch, juce::Identifier propertyToCount)
            : tree (treeToWatch), property (propertyToCount)
        {
            tree.addListener (this);
        }

        ~WriteCounter() override { tree.removeListener (this); }

        void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& changed) override
        {
            if (changed == property)
                ++writes;
        }

        juce::ValueTree tree;
        juce::Identifier property;
        int writes = 0;
    };

    // The indicator strip the light paints from, loaded through the image cache from embedded
    // binary data; the tests below treat it as three stacked frames.
    juce::Image stripImage()
    {
        return juce::ImageCache::getFromMemory (BinaryData::Indicator_light_png, BinaryData::Indicator_light_pngSize);
    }
}

TEST (LimiterDropdown, ShowsTheStoredModeAndWritesNothingUntilAChoice)
{
    struct Case { int stored; const char* shown; };

    // Stored modes 0..2 show as item ids 1..3, for example a stored 1 selects id 2, "Soft".
    for (const auto& c : { Case { 0, "Off" }, Case { 1, "Soft" }, Case { 2, "Hard" } })
    {
        TessaAudioProcessor processor;
        processor.stateTree.setProperty (LIMITER_STATE, c.stored, nullptr);
        // The counter is attached after the initial setProperty, so only writes made once the
        // dropdown exists are counted.
        WriteCounter counter (processor.stateTree, LIMITER_STATE);

        LimiterDropdown selector (processor.stateTree, &processor.preLimiterTap);
        selector.setBounds (0, 0, 135, 47);

        EXPECT_EQ (selector.modeBox.getName(), juce::String ("VTComboBox LIMITER_STATE"));
        ASSERT_EQ (selector.modeBox.getNumItems(), 3);
        EXPECT_EQ (selector.modeBox.getItemText (0), juce::String ("Off"));
        EXPECT_EQ (selector.modeBox.getItemId (2), 3);

        // Several ticks of the tree attachments pass.
        testing_support::runMessageLoopFor (150);
        EXPECT_EQ (selector.modeBox.getText(), juce::String (c.shown));
        EXPECT_EQ (selector.modeBox.getSelectedId(), c.stored + 1);
        // Zero here means that showing the stored mode never wrote the property back.
        EXPECT_EQ (counter.writes, 0) << c.shown;
        EXPECT_EQ ((int) processor.stateTree.getProperty (LIMITER_STATE), c.stored);
    }
}

TEST (LimiterDropdown, ChoosingAModeSetsTheProcessorsLimiter)
{
    TessaAudioProcessor processor;
    processor.stateTree.setProperty (LIMITER_STATE, 0, nullptr);
    LimiterDropdown selector (processor.stateTree, &processor.preLimiterTap);

    // Id 2 is mode 1. The test polls because the write may only land on a later message-loop tick.
    selector.modeBox.setSelectedId (2, juce::sendNotificationSync);

    ASSERT_TRUE (testing_support::runMessageLoopUntil ([&]
    {
        return (int) processor.stateTree.getProperty (LIMITER_STATE) == 1;
    }, 5000));

    // The tree stores the mode as a double, while the limiter's pendingMode holds the same mode as
    // an int.
    EXPECT_TRUE (processor.stateTree.getProperty (LIMITER_STATE).isDouble());
    EXPECT_EQ (processor.limiter.pendingMode.load(), 1);

    // A change made elsewhere shows in the box.
    processor.stateTree.setProperty (LIMITER_STATE, 2, nullptr);
    ASSERT_TRUE (testing_support::runMessageLoopUntil ([&] { return selector.modeBox.getText() == "Hard"; }, 5000));
}

TEST (LimiterDropdown, LaysTheBoxAndLightOutAndCoversItselfWithTheScreenAndGlass)
{
    struct Case { int w, h; juce::Rectangle<int> box, light; };
    // In both cases the box starts at 40% of the width (54 of 135, 40 of 100) and the light takes
    // the full height. The light is 44 wide at 135 and 33 wide at 100.
    const Case cases[] {
        { 135, 47, { 54, 5, 81, 35 }, { 0, 0, 44, 47 } },
        { 100, 40, { 40, 5, 60, 30 }, { 0, 0, 33, 40 } },
    };

    juce::ValueTree tree (TessaAudioProcessor::createStateTree());
    vdn::GainTap<float> tap (0.0f);
    LimiterDropdown selector (tree, &tap);

    for (const auto& c : cases)
    {
        selector.setSize (c.w, c.h);
        EXPECT_EQ (selector.modeBox.getBounds(), c.box);
        EXPECT_EQ (selector.peakLight.getBounds(), c.light);
        // Both the components and their images are checked, so the image data must be resized
        // along with the bounds.
        EXPECT_EQ (selector.displayImage.getBounds(), selector.getLocalBounds());
        EXPECT_EQ (selector.glassImage.getBounds(), selector.getLocalBounds());
        EXPECT_EQ (selector.displayImage.getImage().getBounds(), selector.getLocalBounds());
        EXPECT_EQ (selector.glassImage.getImage().getBounds(), selector.getLocalBounds());
    }

    // The box's background is fully transparent, so the screen beneath it shows through.
    EXPECT_EQ (selector.modeBox.findColour (juce::ComboBox::backgroundColourId), juce::Colour (0x00000000));
    EXPECT_EQ (selector.modeBox.getJustificationType(), juce::Justification (juce::Justification::centred));

    // Attached, the screen shows over the whole control: opaque pixels above and below the box,
    // right of the light, where nothing else draws.
    gl_testing::TestEditor editor (200, 100);
    editor.content.addAndMakeVisible (selector);
    selector.attachChildren (&editor);
    selector.setBounds (0, 0, 135, 47);

    // Back to front: screen, glass, the light's picture with the pass-through over it, the box.
    const auto indexOf = [&] (juce::Component& c) { return selector.getIndexOfChildComponent (&c); };
    EXPECT_EQ (indexOf (selector.displayImage), 0);
    EXPECT_EQ (indexOf (selector.glassImage), 1);
    EXPECT_GT (indexOf (selector.peakLight.painter), indexOf (selector.glassImage));
    EXPECT_GT (indexOf (selector.peakLight.passThrough), indexOf (selector.peakLight.painter));
    EXPECT_GT (indexOf (selector.modeBox), indexOf (selector.peakLight.passThrough));
    // peakLight itself stays hidden; its painter and pass-through are the selector's children that
    // take its 44 x 47 place.
    EXPECT_FALSE (selector.peakLight.isVisible());
    EXPECT_EQ (selector.peakLight.painter.getBounds(), juce::Rectangle<int> (0, 0, 44, 47));
    EXPECT_EQ (selector.peakLight.passThrough.getBounds(), juce::Rectangle<int> (0, 0, 44, 47));

    const auto snapshot = selector.createComponentSnapshot (selector.getLocalBounds());
    // (120, 2) lies above the box's top edge at y 5 and right of the light; (60, 44) lies below
    // the box's bottom edge at y 40. Full alpha at those points has to come from the screen image.
    EXPECT_EQ (snapshot.getPixelAt (120, 2).getAlpha(), 255);
    EXPECT_EQ (snapshot.getPixelAt (60, 44).getAlpha(), 255);
}

TEST (LimiterDropdown, BoxOutlineStaysOnTheDisplaysScreen)
{
    juce::ValueTree tree (TessaAudioProcessor::createStateTree());
    vdn::GainTap<float> tap (0.0f);
    LimiterDropdown selector (tree, &tap);
    gl_testing::TestEditor editor (200, 100);
    editor.content.addAndMakeVisible (selector);
    selector.attachChildren (&editor);

    for (const auto size : { juce::Point<int> (135, 47), juce::Point<int> (100, 40) })
    {
        selector.setBounds (0, 0, size.x, size.y);
        const auto box = selector.modeBox.getBounds();

        selector.modeBox.setVisible (false);
        const auto without = selector.createComponentSnapshot (selector.getLocalBounds());
        selector.modeBox.setVisible (true);
        const auto with = selector.createComponentSnapshot (selector.getLocalBounds());

        // The screen's bezel sits 82/85 of the way across the display picture: from it to the
        // selector's right edge the box draws nothing.
        const auto bezel = 82 * size.x / 85;
        // At 135 wide the bezel is at 82 * 135 / 85 = 130 with integer division; at 100 wide it is
        // at 96. Every pixel from there to the right edge, across the box's rows, must match the
        // snapshot taken without the box.
        for (int y = box.getY(); y < box.getBottom(); ++y)
            for (int x = bezel; x < size.x; ++x)
                ASSERT_EQ (with.getPixelAt (x, y), without.getPixelAt (x, y)) << size.x << ": (" << x << ", " << y << ")";

        // On the screen the outline is there, along the box's top edge.
        int outlined = 0;
        // Four pixels are skipped at each end of the top edge. More than half of the span from the
        // box to the bezel must change, for example more than (130 - 54) / 2 = 38 pixels at 135
        // wide.
        for (int x = box.getX() + 4; x < bezel - 4; ++x)
            outlined += with.getPixelAt (x, box.getY()) != without.getPixelAt (x, box.getY()) ? 1 : 0;
        EXPECT_GT (outlined, (bezel - box.getX()) / 2) << size.x;
    }
}

TEST (LimiterDropdownClipLight, LatchesAtFullScaleUntilClickedThroughItsPassThrough)
{
    vdn::GainTap<float> tap (0.0f);
    juce::ValueTree tree (TessaAudioProcessor::createStateTree());
    LimiterDropdown selector (tree, &tap);
    auto& light = selector.peakLight;

    gl_testing::TestEditor editor (200, 100);
    editor.content.addAndMakeVisible (selector);
    selector.attachChildren (&editor);
    selector.setBounds (10, 10, 135, 47);
    editor.show();

    struct Step { float level; bool click; int state; };
    // A level of 0.99 leaves the light at 0, and 1.0 latches it at 2. Falling levels move it to 1
    // but never to 0, even at 0.0. Only a click brings it back to 0, and levels above full scale
    // such as 1.7 keep it at 2.
    const Step steps[] {
        { 0.99f, false, 0 }, { 1.0f, false, 2 }, { 0.5f, false, 1 }, { 0.0f, false, 1 },
        { 0.0f, true, 0 }, { 1.0f, false, 2 }, { 1.7f, false, 2 }, { 0.2f, false, 1 }, { 0.0f, true, 0 },
    };

    // A click lands at (32, 33), the centre of the 44 x 47 light: the selector's offset (10, 10)
    // plus (22, 23).
    for (const auto& step : steps)
    {
        // The light itself is hidden: a click on its place reaches it through the pass-through.
        if (step.click)
            mouse_testing::clickAt (editor, { 10 + 22, 10 + 23 });
        else
            light.levelStep (step.level);

        EXPECT_EQ (light.state.load(), step.state) << step.level << (step.click ? " click" : "");
        // The painter's frame index follows the state, so each state shows its own frame.
        EXPECT_EQ (light.painter.frameIndex.load(), step.state);
    }
}

TEST (LimiterDropdownClipLight, ShowsTheFrameOfItsStateAndFollowsThePreLimiterTap)
{
    TessaAudioProcessor processor;
    LimiterDropdown selector (processor.stateTree, &processor.preLimiterTap);
    auto& light = selector.peakLight;

    const auto strip = stripImage();
    // The light is sized to exactly one of the three stacked frames, so the centre of what it
    // paints can be compared with the centre of a frame.
    const auto frameHeight = strip.getHeight() / 3;
    light.setBounds (0, 0, strip.getWidth(), frameHeight);

    const auto drawnCentre = [&]
    {
        juce::Image image (juce::Image::ARGB, light.getWidth(), light.getHeight(), true);
        juce::Graphics g (image);
        light.painter.paintContent (g, image.getBounds());
        return image.getPixelAt (image.getWidth() / 2, image.getHeight() / 2);
    };

    const auto frameCentre = [&] (int frame)
    {
        return strip.getPixelAt (strip.getWidth() / 2, frame * frameHeight + frameHeight / 2);
    };

    // Frames 0 and 2 must differ; otherwise the comparisons below could pass with the wrong frame.
    ASSERT_NE (frameCentre (0), frameCentre (2));
    EXPECT_EQ (drawnCentre(), frameCentre (0));

    // Exactly full scale before the limiter lights it, through the tap's own timer.
    processor.preLimiterTap.push (1.0f);
    // No levelStep call is made here; the state changes only when the tap's timer picks up the
    // pushed value.
    ASSERT_TRUE (testing_support::runMessageLoopUntil ([&] { return light.state.load() == 2; }, 5000));
    EXPECT_EQ (drawnCentre(), frameCentre (2));

    // With nothing else pushed, the light drops to state 1 on its own and frame 1 is then painted.
    ASSERT_TRUE (testing_support::runMessageLoopUntil ([&] { return light.state.load() == 1; }, 5000));
    EXPECT_EQ (drawnCentre(), frameCentre (1));
}
