/*
 * Checks the level widgets on their own: how the vector meter's bar and scale are drawn, how it
 * follows, changes and lets go of its tap, how the level display holds and clears a decibel
 * reading, and how the peak light latches a clip and shows the frame of its state. The bar and
 * scale are painted in software into images and sampled by row. Readers are fed through deliver,
 * or through a tap's push, which reaches them on the message loop. A hand-built mouse event calls
 * mouseDown directly without a window. The last two tests attach the widgets to a test editor and
 * check the pixels that are drawn.
 */
#include "ControlsTestSupport.h"
#include "GLTestWindow.h"
#include "MouseTestSupport.h"

#include <ui/controls/LevelMeters.h>

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

using namespace controls_testing;

namespace
{
    constexpr int loopTimeoutMs = 5000;

    // For example, -6 dB gives about 0.501 and -24 dB about 0.063.
    float dbToGain (float dB) { return std::pow (10.0f, dB / 20.0f); }

    /** The meter's bar alone, painted in software into an image of the given size. */
    juce::Image paintBar (vdn::VectorMeter& meter, int width, int height)
    {
        // The last argument clears the image, so pixels outside the bar stay fully transparent.
        juce::Image image (juce::Image::ARGB, width, height, true);
        juce::Graphics g (image);
        meter.paintContent (g, image.getBounds());
        return image;
    }

    /** The meter's scale painted into an image, on the calling thread. */
    juce::Image paintScale (vdn::VectorMeter& meter, int width, int height)
    {
        juce::Image image (juce::Image::ARGB, width, height, true);
        juce::Graphics g (image);
        // Needs only the graphics context and the meter's range, so it can be called from any
        // thread.
        meter.scalePainter (g, image.getBounds(), meter.meterRange);
        return image;
    }

    /** Delivers one value to a reader as its tap does. */
    void deliver (vdn::GainTap<float>::Reader& reader, float v)
    {
        reader.lastValue = v;
        reader.onValue (v);
    }

    juce::MouseEvent pressOn (juce::Component& c)
    {
        const auto now = juce::Time::getCurrentTime();
        // Both the event component and the originator are c, the position is the origin and the
        // click count is 1. That is enough for a mouseDown called directly.
        return { juce::Desktop::getInstance().getMainMouseSource(), {}, {}, juce::MouseInputSource::defaultPressure,
                 juce::MouseInputSource::defaultOrientation, juce::MouseInputSource::defaultRotation,
                 juce::MouseInputSource::defaultTiltX, juce::MouseInputSource::defaultTiltY, &c, &c, now, {}, now, 1, false };
    }
}

TEST (VectorMeter, BarSegmentsReachUpToTheLevelOrTheirOwnLimit)
{
    vdn::VectorMeter meter (nullptr);
    const auto background = meter.backgroundColour;
    const auto green = meter.lowColour, yellow = meter.midColour, red = meter.highColour;
    EXPECT_EQ (yellow.getARGB(), 0xFFC4C400u);
    EXPECT_EQ (red.getARGB(), 0xFFB60000u);

    struct Probe { int row; juce::Colour colour; };
    struct Case { float level; std::vector<Probe> probes; const char* what; };
    // Rows count down from the top of a 100-row bar. The level std::pow(10, -0.6) is exactly -12
    // dB, since 20 × -0.6 = -12. At 0 dB, rows 0 to 7 are red, 8 to 28 yellow, and 29 down green.
    const Case cases[] {
        { 0.0f, { { 99, background }, { 50, background } }, "silence shows no bar" },
        { dbToGain (-24.0f), { { 50, green }, { 49, background }, { 99, green } }, "-24 dB at the middle" },
        { std::pow (10.0f, -0.6f), { { 29, green }, { 28, background } }, "exactly -12 dB: green only" },
        { dbToGain (-6.0f), { { 29, green }, { 28, yellow }, { 16, yellow }, { 15, background } }, "-6 dB" },
        { 1.0f, { { 0, red }, { 7, red }, { 8, yellow }, { 28, yellow }, { 29, green } }, "0 dB" },
    };

    for (const auto& c : cases)
    {
        // The level is set directly rather than through a tap, so the next paint uses exactly this
        // value.
        meter.level = c.level;
        const auto image = paintBar (meter, 10, 100);

        for (const auto& p : c.probes)
            EXPECT_EQ (image.getPixelAt (5, p.row).getARGB(), p.colour.getARGB()) << c.what << ", row " << p.row;
    }

    // Just above -12 dB the yellow segment is at most one row high.
    meter.level = std::pow (10.0f, -0.6f) * 1.001f;
    // Only 0.1% above -12 dB, row 27 must still be background, so yellow can reach at most row 28.
    const auto image = paintBar (meter, 10, 100);
    EXPECT_EQ (image.getPixelAt (5, 27).getARGB(), background.getARGB());

    // An owner's bar painter replaces the segments.
    float painted = -1.0f;
    // Once set, the painter gets the level and the meter's own segments are not drawn. Row 99
    // staying background shows that.
    meter.barPainter = [&] (juce::Graphics&, juce::Rectangle<int>, float level, juce::NormalisableRange<float>&) { painted = level; };
    meter.level = 0.5f;
    EXPECT_EQ (paintBar (meter, 10, 100).getPixelAt (5, 99).getARGB(), background.getARGB());
    EXPECT_FLOAT_EQ (painted, 0.5f);
}

TEST (VectorMeter, ScaleMarksSitOnTheirRowsAndTheScaleDrawsOnAnyThreadWithoutWaitingForTheMessageThread)
{
    vdn::VectorMeter meter (nullptr);

    struct Case { int dB, row; };
    // A mark at -3 dB sits on row 8 of 100 and one at -24 dB near the middle. The -24 and -48 dB
    // marks may be one row off.
    for (const auto c : { Case { -3, 8 }, Case { -6, 15 }, Case { -12, 29 }, Case { -18, 40 }, Case { -24, 50 },
                          Case { -36, 64 }, Case { -48, 75 }, Case { -60, 82 }, Case { -80, 90 } })
        EXPECT_NEAR (vdn::VectorMeter::rowOfMark (c.dB, 100, meter.meterRange), c.row, c.dB == -24 || c.dB == -48 ? 1 : 0) << c.dB;

    meter.setSize (40, 100);
    const juce::Image onMessageThread = paintScale (meter, 40, 100);

    // The render thread's drawing: here the message thread is blocked until it ends, so a scale
    // that waited for the message thread would never finish.
    juce::Image offMessageThread;
    // The thread is joined at once, so the test thread is blocked while the scale is painted off
    // it.
    std::thread renderer ([&] { offMessageThread = paintScale (meter, 40, 100); });
    renderer.join();

    for (const juce::Image* image : { &onMessageThread, (const juce::Image*) &offMessageThread })
    {
        // Row 8 is where rowOfMark put the -3 dB mark. Row 10, just below it, must be transparent
        // at the mark's column.
        EXPECT_EQ (image->getPixelAt (2, 8).getARGB(), juce::Colours::black.getARGB()) << "the -3 dB mark";
        EXPECT_EQ (image->getPixelAt (2, 10).getAlpha(), 0);
        EXPECT_EQ (image->getPixelAt (0, 50).getARGB(), juce::Colours::black.getARGB()) << "the outline";

        // The texts sit centred below their marks.
        int textPixels = 0;

        // The area from x 12 to 27 and y 9 to 22, just below the -3 dB mark, must hold more than
        // five strongly opaque text pixels.
        for (int x = 12; x < 28; ++x)
            for (int y = 9; y < 23; ++y)
                textPixels += image->getPixelAt (x, y).getAlpha() > 100 ? 1 : 0;

        EXPECT_GT (textPixels, 5);
    }
}

TEST (VectorMeter, FollowsItsTapOnTheMessageThreadAndLetsGoOfItWhenRepointedOrDeleted)
{
    // Held by a unique_ptr so the tap can be destroyed while the meter still follows it.
    auto tap = std::make_unique<vdn::GainTap<float>> (0.0f);
    vdn::GainTap<float> other (0.0f);
    auto meter = std::make_unique<vdn::VectorMeter> (tap.get(), "meter");
    EXPECT_EQ (meter->getName(), "meter");
    EXPECT_EQ (tap->getNumReaders(), 1);

    // Levels above full scale are clamped.
    ASSERT_TRUE (testing_support::runMessageLoopUntil ([&]
    {
        // Pushing 2.0 must settle at 1.0, not above it.
        tap->push (2.0f);
        return approximatelyEqual (meter->level.load(), 1.0f);
    }, loopTimeoutMs));

    // Repointing moves the single reader: the old tap is left with none and the new one gains one.
    meter->setTap (&other);
    EXPECT_EQ (tap->getNumReaders(), 0);
    EXPECT_EQ (other.getNumReaders(), 1);

    // A tap that goes away is no longer read; the meter keeps its last level.
    ASSERT_TRUE (testing_support::runMessageLoopUntil ([&]
    {
        other.push (0.25f);
        return approximatelyEqual (meter->level.load(), 0.25f);
    }, loopTimeoutMs));

    meter->setTap (tap.get());
    // The followed tap is destroyed. Refreshing the other tap afterwards must not change the
    // meter's level of 0.25.
    tap.reset();
    other.refresh();
    EXPECT_FLOAT_EQ (meter->level.load(), 0.25f);

    // A deleted meter leaves its tap.
    meter->setTap (&other);
    meter.reset();
    EXPECT_EQ (other.getNumReaders(), 0);
    // Pushing and refreshing after the meter is gone reaches no reader, since the count is already
    // zero.
    other.push (1.0f);
    other.refresh();
}

TEST (LevelDisplay, HoldsTheHighestLevelInDecibelsUntilPressed)
{
    struct Case { float level; const char* text; };
    // For example, 0.5 is 20·log10(0.5) ≈ -6.02, shown as "-6.0". A level of 1e-6 is -120 dB and
    // NaN also gives "-inf".
    for (const auto c : { Case { 0.0f, "-inf" }, Case { 1.0f, "+0.0" }, Case { 0.5f, "-6.0" }, Case { 2.0f, "+6.0" },
                          Case { 1.0e-6f, "-inf" }, Case { std::nanf (""), "-inf" } })
        EXPECT_EQ (vdn::LevelDisplay::textForLevel (c.level), juce::String (c.text)) << c.level;

    vdn::MultiChannelTaps<float> taps;
    vdn::LevelDisplay display (taps);
    // Nothing has been delivered yet, so the text is empty rather than "-inf".
    EXPECT_EQ (display.getText(), "");
    EXPECT_EQ (display.getFont().getHeight(), 12.0f);
    ASSERT_EQ (display.readers.size(), 2);

    // The display keeps the highest level seen on either reader. A lower level on the other reader
    // leaves it unchanged.
    deliver (*display.readers[0], 0.0f);
    EXPECT_EQ (display.getText(), "-inf");
    deliver (*display.readers[1], 0.5f);
    EXPECT_EQ (display.getText(), "-6.0");
    deliver (*display.readers[0], 0.25f);
    EXPECT_EQ (display.getText(), "-6.0") << "a lower level leaves the held one";

    // A press resets the held level, so the next delivery of 0.1 shows "-20.0" even though it is
    // below the earlier 0.5.
    display.mouseDown (pressOn (display));
    EXPECT_EQ (display.getText(), "-inf");
    deliver (*display.readers[0], 0.1f);
    EXPECT_EQ (display.getText(), "-20.0");

    // Through a tap's own timer.
    ASSERT_TRUE (testing_support::runMessageLoopUntil ([&]
    {
        // Pushes on every poll, so the value reaches the display through tap 1's own delivery on
        // the message loop.
        taps.getTap (1)->push (1.0f);
        return display.getText() == "+0.0";
    }, loopTimeoutMs));
}

TEST (LevelDisplay, FollowsTheFirstTapTwiceForOneChannelAndRebuildsWhenTheTapsChange)
{
    vdn::MultiChannelTaps<float> taps;
    vdn::LevelDisplay display (taps);
    EXPECT_EQ (display.readers[0]->tap.get(), taps.getTap (0));
    EXPECT_EQ (display.readers[1]->tap.get(), taps.getTap (1));

    // With one channel the second reader moves to tap 0, leaving tap 1 with no readers. There are
    // still two readers.
    taps.prepare ({ 48000.0, 512, 1 });
    ASSERT_TRUE (testing_support::runMessageLoopUntil ([&] { return display.readers[1]->tap.get() == taps.getTap (0); },
                                                       loopTimeoutMs));
    EXPECT_EQ (display.readers.size(), 2);
    EXPECT_EQ (taps.getTap (1)->getNumReaders(), 0);

    // Back to two channels, each tap again has one reader.
    taps.prepare ({ 48000.0, 512, 2 });
    ASSERT_TRUE (testing_support::runMessageLoopUntil ([&] { return display.readers[1]->tap.get() == taps.getTap (1); },
                                                       loopTimeoutMs));
    EXPECT_EQ (taps.getTap (0)->getNumReaders(), 1);
}

TEST (PeakIndicator, LatchesAClipUntilPressedAndShowsTheFrameOfItsState)
{
    vdn::GainTap<float> tap (0.0f);
    vdn::FilmStrip::PeakIndicator light (&tap);
    light.setFilmStrip (makeStrip (3, 10, 10));
    light.setSize (20, 20);

    const auto showsFrame = [&] (int frame)
    {
        // The state, the painter's frame index and the painted pixel must all agree on the frame.
        return light.state.load() == frame && light.painter.frameIndex.load() == frame
            && near (snapshot (light).getPixelAt (10, 10), frameColour (frame));
    };

    EXPECT_TRUE (showsFrame (0));

    struct Step { float level; int frame; };
    // 0.99 is below the clip and lights nothing. 1.0 shows frame 2. Lower levels after that fall
    // to frame 1, not 0, while the latch holds.
    for (const auto s : { Step { 0.99f, 0 }, Step { 1.0f, 2 }, Step { 0.5f, 1 }, Step { 0.0f, 1 } })
    {
        deliver (*light.reader, s.level);
        EXPECT_TRUE (showsFrame (s.frame)) << s.level;
    }

    light.mouseDown (pressOn (light));
    EXPECT_TRUE (showsFrame (0));
    deliver (*light.reader, 1.0f);
    EXPECT_TRUE (showsFrame (2));

    // Through the tap's own timer, and not at all from a tap that is no longer followed.
    light.mouseDown (pressOn (light));
    ASSERT_TRUE (testing_support::runMessageLoopUntil ([&] { tap.push (1.5f); return light.state.load() == 2; }, loopTimeoutMs));
    // With no tap set, pushes and refreshes after the press must leave the state at 0.
    light.setTap (nullptr);
    light.mouseDown (pressOn (light));
    tap.push (1.5f);
    tap.refresh();
    tap.refresh();
    EXPECT_EQ (light.state.load(), 0);
}

TEST (PeakIndicator, AttachedLightSitsOnTheParentAndAClickThroughItsPassThroughClearsIt)
{
    gl_testing::TestEditor editor;
    vdn::FilmStrip::PeakIndicator light (nullptr);
    light.setFilmStrip (makeStrip (3, 10, 10));
    // A floating light stays invisible itself. Its painter and pass-through sit on the parent with
    // the same bounds.
    light.addToParent (editor.content, &editor, true);
    light.setBounds (30, 40, 20, 20);
    editor.show();

    EXPECT_TRUE (light.floating);
    EXPECT_FALSE (light.isVisible());
    EXPECT_EQ (light.painter.getParentComponent(), &editor.content);
    EXPECT_EQ (light.painter.getBounds(), juce::Rectangle<int> (30, 40, 20, 20));
    EXPECT_EQ (light.passThrough.getBounds(), juce::Rectangle<int> (30, 40, 20, 20));

    light.levelStep (1.0f);
    EXPECT_TRUE (near (snapshot (editor.content).getPixelAt (40, 50), frameColour (2)));

    // The point (40, 50) is the centre of the light at (30, 40, 20, 20). The press goes through
    // the pass-through and clears the light to frame 0.
    mouse_testing::clickAt (editor, { 40, 50 });
    EXPECT_EQ (light.state.load(), 0);
    EXPECT_TRUE (near (snapshot (editor.content).getPixelAt (40, 50), frameColour (0)));

    // Moving the light takes its picture along.
    light.setTopLeftPosition (60, 40);
    EXPECT_EQ (light.painter.getBounds(), juce::Rectangle<int> (60, 40, 20, 20));
}

TEST (VectorMeter, UnderOpenGLTheBarScaleAndClipLightFollowTheirTap)
{
    gl_testing::TestEditor editor;
    vdn::GainTap<float> tap (0.0f);
    vdn::VectorMeter meter (&tap);
    vdn::FilmStrip::PeakIndicator light (&tap);
    light.setFilmStrip (makeStrip (3, 10, 10));

    meter.addToParent (editor.content, &editor, true);
    light.addToParent (editor.content, &editor, true);
    meter.setBounds (20, 20, 20, 100);
    light.setBounds (60, 20, 30, 30);

    // Frame-buffer rows count from the bottom of the 200-row window.
    const juce::Point<int> redTop { 22, 175 }, greenMiddle { 22, 119 }, markAt3dB { 22, 171 }, lightCentre { 75, 164 };
    gl_testing::ProbeNode probe { { redTop, greenMiddle, markAt3dB, lightCentre } };
    probe.registerWithMaster (&editor, true);
    editor.open();

    const auto shows = [&] (juce::Point<int> p, juce::Colour expected)
    {
        return testing_support::runMessageLoopUntil ([&]
        {
            // Full scale is pushed on every poll, so the bar reaches the top and the light stays
            // at the clip frame.
            tap.push (1.0f);
            editor.windowContext.context.triggerRepaint();
            return near (juce::Colour (0xff000000 | probe.pixelAt (p)), expected);
        }, loopTimeoutMs);
    };

    EXPECT_TRUE (shows (redTop, meter.highColour));
    EXPECT_TRUE (shows (greenMiddle, meter.lowColour));
    EXPECT_TRUE (shows (markAt3dB, juce::Colours::black));
    EXPECT_TRUE (shows (lightCentre, frameColour (2)));
}
