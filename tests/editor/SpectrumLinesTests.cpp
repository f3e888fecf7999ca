#include <editor/SpectrumLines.h>
#include <processor/PluginProcessor.h>
#include <support/MessageLoop.h>
#include <ui/GLTestWindow.h>

#include <BinaryData.h>
#include <gtest/gtest.h>

#include <thread>

namespace
{
    constexpr int W = 1000, H = 500;

    juce::Image paintGrid (SpectrumLines& grid)
    {
        juce::Image image (juce::Image::ARGB, W, H, true);
        juce::Graphics g (image);
        grid.paintContent (g, image.getBounds());
        return image;
    }

    bool isGrid (juce::Colour c) { return c == SpectrumLines::gridColour(); }
    bool isBlack (juce::Colour c) { return c == juce::Colour (0xFF000000); }

    /** Whether any pixel of the box differs from the black background and the grid lines. */
    int textPixelsIn (const juce::Image& image, juce::Rectangle<int> box)
    {
        int count = 0;

        for (int y = box.getY(); y < box.getBottom(); ++y)
            for (int x = box.getX(); x < box.getRight(); ++x)
                if (const auto c = image.getPixelAt (x, y); ! isBlack (c) && ! isGrid (c))
                    ++count;

        return count;
    }

    juce::Image decodedSpectrumWindow()
    {
        return juce::PNGImageFormat::loadFrom (BinaryData::Large_spectrum_window_png,
                                               (size_t) BinaryData::Large_spectrum_window_pngSize);
    }
}

class SpectrumGrid : public ::testing::Test
{
protected:
    TessaAudioProcessor processor;
    SpectrumLines grid { processor.parameters };
};

TEST_F (SpectrumGrid, DrawsTheFrequencyLinesOnTheAxisOfBandOnesFrequency)
{
    const auto image = paintGrid (grid);
    const auto& range = processor.parameters.getParameterRange ("1_freq");

    // A row with neither level lines nor texts: between the -15 dB line and the bottom.
    const auto row = (grid.yOfLevel (-15.0f, H) + H) / 2;
    ASSERT_TRUE (isBlack (image.getPixelAt (5, row)));

    for (auto frequency : SpectrumLines::gridFrequencies)
    {
        const auto x = (int) (range.convertTo0to1 (frequency) * W);

        if (x >= W)
            continue; // 20 kHz lies at p = 1, just beyond the last column

        EXPECT_TRUE (isGrid (image.getPixelAt (x, row))) << frequency;
        EXPECT_TRUE (isGrid (image.getPixelAt (x, 0))) << frequency;
        EXPECT_TRUE (isGrid (image.getPixelAt (x, H - 1))) << frequency;
        EXPECT_TRUE (isBlack (image.getPixelAt (x + 1, row))) << frequency;
    }

    EXPECT_EQ (grid.xOfFrequency (27.5f, W), 46); // about 4.7 % of the width
    EXPECT_EQ (grid.xOfFrequency (20000.0f, W), W);
    EXPECT_TRUE (isBlack (image.getPixelAt (W - 1, row)));

    int columns = 0;
    for (int x = 0; x < W; ++x)
        columns += isGrid (image.getPixelAt (x, row)) ? 1 : 0;
    EXPECT_EQ (columns, 9);
}

TEST_F (SpectrumGrid, DrawsTheLevelLinesOnTheAxisOfBandOnesGain)
{
    const auto image = paintGrid (grid);

    // A column between the 2 kHz and 5 kHz lines, clear of their texts.
    const auto column = (grid.xOfFrequency (2000.0f, W) + grid.xOfFrequency (5000.0f, W)) / 2 + 25;
    ASSERT_GT (column, grid.xOfFrequency (2000.0f, W) + 50);

    std::vector<int> expectedRows;
    for (auto level : SpectrumLines::gridLevels)
        expectedRows.push_back ((int) ((1.0f - (level + 18.0f) / 36.0f) * H));

    std::vector<int> rows;
    for (int y = 0; y < H; ++y)
        if (isGrid (image.getPixelAt (column, y)))
            rows.push_back (y);

    // Eleven lines every 3 dB; the 0 dB line is the centre line.
    ASSERT_EQ (rows.size(), 11u);
    for (size_t i = 0; i < rows.size(); ++i)
        EXPECT_NEAR (rows[rows.size() - 1 - i], expectedRows[i], 1) << SpectrumLines::gridLevels[i];

    EXPECT_EQ (grid.yOfLevel (15.0f, H), 41);
    EXPECT_EQ (grid.yOfLevel (0.0f, H), H / 2);
    EXPECT_TRUE (isGrid (image.getPixelAt (column, H / 2)));
}

TEST_F (SpectrumGrid, DrawsItsTextsFromTablesWithoutTheMessageThread)
{
    // Rendered on another thread while the message thread waits for it, as the render thread
    // does when OpenGL composes the grid: a grid that needed the message thread would stall here
    // or leave its texts out.
    juce::Image image;
    std::thread renderThread ([&] { image = paintGrid (grid); });
    renderThread.join();

    const auto textRow = (int) (H * 0.5f - 30.0f);

    for (size_t i = 0; i + 1 < SpectrumLines::gridFrequencies.size(); ++i)
    {
        const auto x = grid.xOfFrequency (SpectrumLines::gridFrequencies[i], W);
        EXPECT_GT (textPixelsIn (image, { x, textRow, 50, 30 }), 10) << SpectrumLines::frequencyLabelTexts[i];
    }

    for (auto level : SpectrumLines::labelLevels)
    {
        const auto y = (int) ((1.0f - (level + 18.0f) / 36.0f) * H - 30.0f);
        EXPECT_GT (textPixelsIn (image, { W - 55, y, 50, 30 }), 10) << level;
    }

    // Where the tables put no text there is none.
    EXPECT_EQ (textPixelsIn (image, { W - 55, grid.yOfLevel (3.0f, H) - 30, 50, 25 }), 0);
    EXPECT_EQ (textPixelsIn (image, { 100, 50, 50, 30 }), 0);
}

TEST_F (SpectrumGrid, GlassIsAWeakenedCopyThatLeavesTheSharedImageAlone)
{
    const auto decoded = decodedSpectrumWindow();
    const juce::Point<int> frame { 3, decoded.getHeight() / 2 };
    const auto originalAlpha = decoded.getPixelAt (frame.x, frame.y).getAlpha();
    ASSERT_GE (originalAlpha, 128);

    SpectrumLines second (processor.parameters);

    for (auto* lines : { &grid, &second })
    {
        const auto glass = lines->glass.getImage();
        ASSERT_EQ (glass.getBounds(), decoded.getBounds());
        EXPECT_NEAR (glass.getPixelAt (frame.x, frame.y).getAlpha(), originalAlpha * 0.8f, 1.5f);
    }

    const auto shared = juce::ImageCache::getFromMemory (BinaryData::Large_spectrum_window_png,
                                                         BinaryData::Large_spectrum_window_pngSize);
    EXPECT_EQ (shared.getPixelAt (frame.x, frame.y).getAlpha(), originalAlpha);

    // The glass covers the grid and lets no click stop on either.
    grid.setSize (600, 400);
    EXPECT_EQ (grid.glass.getBounds(), juce::Rectangle<int> (0, 0, 600, 400));
    bool interceptsSelf = true, interceptsChildren = true;
    grid.getInterceptsMouseClicks (interceptsSelf, interceptsChildren);
    EXPECT_FALSE (interceptsSelf);
    EXPECT_FALSE (interceptsChildren);
}

TEST (SpectrumGlassPane, EachResizeScalesTheOriginal)
{
    SpectrumGlass glass;
    const auto original = SpectrumLines::makeGlassImage();

    for (auto size : { juce::Point<int> (400, 300), juce::Point<int> (37, 21), juce::Point<int> (500, 360) })
    {
        glass.setSize (size.x, size.y);
        const auto expected = original.rescaled (size.x, size.y);
        ASSERT_EQ (glass.image.getBounds(), expected.getBounds());

        for (auto p : { juce::Point<int> (2, size.y / 2), juce::Point<int> (size.x / 3, size.y / 4),
                        juce::Point<int> (size.x - 2, size.y - 2) })
            EXPECT_EQ (glass.image.getPixelAt (p.x, p.y), expected.getPixelAt (p.x, p.y)) << size.x;
    }
}

TEST (SpectrumGridComposition, GridAndGlassAreDrawnThroughOpenGL)
{
    TessaAudioProcessor processor;
    gl_testing::TestEditor editor (400, 300);
    SpectrumLines grid (processor.parameters);
    grid.addToParent (editor.content, &editor, true);
    grid.setBounds (0, 0, 400, 300);

    // A probe on a 20 kHz-free column: the 1 kHz region has no line; the 440 Hz line has one.
    const auto lineX = grid.xOfFrequency (440.0f, 400);
    const auto row = (grid.yOfLevel (-15.0f, 300) + 300) / 2;
    // Frame-buffer rows count from the bottom.
    gl_testing::ProbeNode probe ({ { lineX, 300 - 1 - row }, { lineX + 3, 300 - 1 - row } });
    probe.registerWithMaster (&editor, true);

    editor.open();
    ASSERT_TRUE (gl_testing::pumpFrames (editor, probe.frames, 6));
    ASSERT_TRUE (testing_support::runMessageLoopUntil ([&]
    {
        editor.windowContext.context.triggerRepaint();
        return probe.pixelAt ({ lineX, 300 - 1 - row }) != probe.pixelAt ({ lineX + 3, 300 - 1 - row });
    }, 10000));

    // The line is grey under the glass, the field beside it dark; both lie under the pane.
    const auto line = juce::Colour (probe.pixelAt ({ lineX, 300 - 1 - row }) | 0xff000000u);
    const auto field = juce::Colour (probe.pixelAt ({ lineX + 3, 300 - 1 - row }) | 0xff000000u);
    EXPECT_GT (line.getBrightness(), field.getBrightness() + 0.2f);

    probe.leaveRenderTree();
    grid.leaveRenderTree();
}
