// The summed response display with the real processor's bands and end filters, drawn through
// OpenGL under Xvfb: the curve's levels read from the line drawer's published paths, the fills
// and outlines for the selection, the mouse and the colour switch, and their pixels in the frame.

#include <editor/TessaFilterResponsePlotter.h>

#include <core/Constants.h>
#include <processor/PluginProcessor.h>
#include <support/ProcessorDriving.h>

#include <gtest/gtest.h>
#include <support/MessageLoop.h>
#include <ui/GLTestWindow.h>

#include <cmath>
#include <map>

using namespace gl_testing;

namespace
{
constexpr int W = 600, H = 360;
constexpr int numPoints = W / 2;

using Line = vdn::OpenGLLineDrawer::Line;

/** What one published line is: its colour (alpha included) and its primitive. */
struct LineKind
{
    juce::uint32 colour;
    int drawMode;

    bool operator== (const LineKind& other) const { return colour == other.colour && drawMode == other.drawMode; }
};

std::ostream& operator<< (std::ostream& os, const LineKind& k)
{
    return os << std::hex << "{0x" << k.colour << (k.drawMode == GL_TRIANGLE_STRIP ? " fill}" : " line}") << std::dec;
}

juce::uint32 itemColour (int item, juce::uint8 alpha) { return bandColourTable[(size_t) item].withAlpha (alpha).getARGB(); }

const LineKind summed { 0xFFFFFFFF, GL_LINE_STRIP };
LineKind fill (int band) { return { itemColour (band, 31), GL_TRIANGLE_STRIP }; }
const LineKind endFilterCurve { 0x33D3D3D3, GL_LINE_STRIP };
LineKind selected (int item) { return { itemColour (item, 128), GL_TRIANGLE_STRIP }; }
LineKind hovered (int item) { return { itemColour (item, 38), GL_LINE_STRIP }; }

std::vector<LineKind> allFills (std::initializer_list<int> except = {})
{
    std::vector<LineKind> kinds;

    for (int band = 0; band < 6; ++band)
        if (std::find (except.begin(), except.end(), band) == except.end())
            kinds.push_back (fill (band));

    return kinds;
}

template <typename... More>
std::vector<LineKind> join (std::vector<LineKind> first, More... more)
{
    (first.insert (first.end(), more.begin(), more.end()), ...);
    return first;
}

/** The level in dB at every point of the summed curve, from its path: point i lies at x = 2i,
    y = (1 - (dB + 18) / 36) * H. */
std::map<int, double> levelsOf (const Line& line)
{
    std::map<int, double> levels;

    for (juce::Path::Iterator it (line.path); it.next();)
    {
        const auto x = (int) it.x1;

        if (x >= 2 && x % 2 == 0 && juce::approximatelyEqual ((float) x, it.x1))
            levels[x / 2] = (1.0 - (double) it.y1 / H) * 36.0 - 18.0;
    }

    return levels;
}

bool allVerticesFinite (const std::vector<Line>& lines)
{
    for (const auto& line : lines)
        for (juce::Path::Iterator it (line.path); it.next();)
            if (! std::isfinite (it.x1) || ! std::isfinite (it.y1))
                return false;

    return true;
}

class SummedResponse : public ::testing::Test
{
protected:
    void SetUp() override
    {
        processor.prepareToPlay (48000.0, 512);
    }

    void TearDown() override
    {
        // Removed while the context still lives, as an editor that closes a panel does.
        probe.leaveRenderTree();
        display.reset();
    }

    /** The display as the editor builds it, over the whole test window. */
    void build()
    {
        display = std::make_unique<TessaFilterResponsePlotter> (processor.stateTree);
        display->setRanges (range ("1_freq"), range ("1_gain"));
        display->addEndFilter (processor.highpassEndFilter);
        display->addEndFilter (processor.lowpassEndFilter);

        for (auto* band : processor.bands)
            display->addBand (*band);

        display->addToParent (editor.content, &editor, true);
        display->setBounds (0, 0, W, H);
    }

    void open (std::vector<juce::Point<int>> probePoints = {})
    {
        probe.points = std::move (probePoints);
        editor.open();
        probe.registerWithMaster (&editor, true);
    }

    juce::NormalisableRange<float> range (const juce::String& id)
    {
        return processor.parameters.getParameter (id)->getNormalisableRange();
    }

    void setParameter (const juce::String& id, float value)
    {
        testing_support::setPlainParameter (processor.parameters, id, value);
    }

    /** A few silent blocks, so that the audio side takes the new settings. */
    void process() { testing_support::processSilentBlocks (processor); }

    juce::ValueTree child (const juce::Identifier& group, const juce::Identifier& name)
    {
        return processor.stateTree.getChildWithName (group).getChildWithName (name);
    }

    /** The point of the curve nearest a frequency on the display's axis. */
    int pointAt (float frequency)
    {
        return juce::roundToInt (range ("1_freq").convertTo0to1 (frequency) * (float) numPoints);
    }

    /** Pumps frames until the published lines satisfy the condition; returns the last ones. */
    std::vector<Line> waitForLines (const std::function<bool (const std::vector<Line>&)>& condition)
    {
        std::vector<Line> lines;
        testing_support::runMessageLoopUntil ([&]
        {
            editor.windowContext.context.triggerRepaint();
            lines = display->lineDrawer.getReadyLinesCopy();
            return condition (lines);
        }, 10000);
        return lines;
    }

    std::vector<LineKind> kindsOf (const std::vector<Line>& lines)
    {
        std::vector<LineKind> kinds;

        for (const auto& line : lines)
            kinds.push_back ({ line.strokes.at (0).colour, line.strokes.at (0).drawMode });

        return kinds;
    }

    /** Waits for a summed curve that satisfies the condition; returns its levels. */
    std::map<int, double> waitForCurve (const std::function<bool (std::map<int, double>&)>& condition)
    {
        std::map<int, double> levels;
        const auto lines = waitForLines ([&] (const std::vector<Line>& published)
        {
            if (published.empty())
                return false;

            levels = levelsOf (published.front());
            return levels.size() == (size_t) numPoints - 2 && condition (levels);
        });

        EXPECT_TRUE (allVerticesFinite (lines));
        return levels;
    }

    /** The frame-buffer row (from the bottom) where a level in dB is drawn. */
    static int rowOf (double dB) { return H - 1 - (int) ((1.0 - (dB + 18.0) / 36.0) * H); }

    juce::Colour pixel (int x, int row) { return juce::Colour (probe.pixelAt ({ x, row }) | 0xff000000u); }

    TessaAudioProcessor processor;
    TestEditor editor { W, H };
    std::unique_ptr<TessaFilterResponsePlotter> display;
    ProbeNode probe { {} };
};
} // namespace

TEST_F (SummedResponse, CurvePassesThroughTheBandsResponsesAndAddsThemInDecibels)
{
    processor.stateTree.setProperty (BAND_COLORS_ON, false, nullptr);
    setParameter ("1_freq", 1000.0f);
    setParameter ("1_gain", 6.0f);
    process();

    build();
    const auto x1k = 2 * pointAt (1000.0f);
    std::vector<juce::Point<int>> column;

    for (int row = 0; row < H; ++row)
        column.push_back ({ x1k, row });

    open (column);

    // One bell: +6 dB at its frequency, flat far from it.
    auto one = waitForCurve ([&] (auto& l) { return std::abs (l[pointAt (1000.0f)] - 6.0) < 0.05; });
    EXPECT_NEAR (one[pointAt (1000.0f)], 6.0, 0.05);
    EXPECT_NEAR (one[1], 0.0, 0.05);
    EXPECT_NEAR (one[numPoints - 2], 0.0, 0.05);
    EXPECT_EQ (display->lineDrawer.getNumReadyLines(), 1) << "colours off, mouse away: the summed curve only";

    // In the composed frame the white curve crosses the 1 kHz column at the +6 dB row.
    const auto brightestRow = [&]
    {
        int best = -1;
        float brightness = 0.5f;

        for (int row = 0; row < H; ++row)
        {
            if (const auto b = pixel (x1k, row).getBrightness(); b > brightness)
            {
                brightness = b;
                best = row;
            }
        }

        return best;
    };
    EXPECT_TRUE (testing_support::runMessageLoopUntil ([&]
    {
        editor.windowContext.context.triggerRepaint();
        return std::abs (brightestRow() - rowOf (6.0)) <= 1;
    }, 10000)) << "brightest row " << brightestRow() << ", +6 dB at " << rowOf (6.0);

    // A second band alone, then both: where they overlap, the levels add.
    setParameter ("1_gain", 0.0f);
    setParameter ("2_freq", 3000.0f);
    setParameter ("2_gain", 4.0f);
    process();
    auto other = waitForCurve ([&] (auto& l) { return std::abs (l[pointAt (3000.0f)] - 4.0) < 0.05 && l[pointAt (1000.0f)] < 3.0; });

    setParameter ("1_gain", 6.0f);
    process();
    auto both = waitForCurve ([&] (auto& l) { return l[pointAt (1000.0f)] > one[pointAt (1000.0f)] + 0.1; });

    EXPECT_GT (other[pointAt (1000.0f)], 0.2) << "the two bells overlap at 1 kHz";

    for (int i = 1; i < numPoints - 1; ++i)
        ASSERT_NEAR (both[i], one[i] + other[i], 0.01) << "point " << i;

    // Too narrow for two points: the curves go and nothing is drawn in their place.
    display->setSize (3, H);
    waitForLines ([] (const std::vector<Line>& lines) { return lines.empty(); });
    EXPECT_EQ (display->lineDrawer.getNumReadyLines(), 0);
}

TEST_F (SummedResponse, FillsAndOutlinesFollowTheSelectionTheMouseAndTheColourSwitch)
{
    build();
    open();

    struct Case
    {
        const char* what;
        int current, hover;
        bool coloursOn, mouseOverSpectrum, highPassOn;
        int bandOff, keyListen;
        std::vector<LineKind> expected;
    };

    // Consecutive cases differ, so that each is seen only once it has been drawn.
    const Case cases[] {
        { "band 1 selected", 0, -1, true, false, false, -1, -1, join ({ summed }, allFills(), std::vector { selected (0) }) },
        { "band 4 under the mouse", 0, 3, true, false, false, -1, -1, join ({ summed }, allFills(), std::vector { selected (0), hovered (3) }) },
        { "mouse index past the end filters", 0, 8, true, false, false, -1, -1, join ({ summed }, allFills(), std::vector { selected (0) }) },
        { "selected index out of range", 9, -1, true, false, false, -1, -1, join ({ summed }, allFills()) },
        { "negative mouse index", 0, -4, true, false, false, -1, -1, join ({ summed }, allFills(), std::vector { selected (0) }) },
        { "band 3 off but selected", 2, -1, true, false, false, 2, -1, join ({ summed }, allFills ({ 2 }), std::vector { selected (2) }) },
        { "high-pass active, selected; low-pass under the mouse", 6, 7, true, false, true, -1, -1,
          join ({ summed }, allFills(), std::vector { endFilterCurve, selected (6), hovered (7) }) },
        { "inactive low-pass selected", 7, -1, true, false, false, -1, -1, join ({ summed }, allFills(), std::vector { selected (7) }) },
        { "colours off, mouse over the spectrum", 1, 5, false, true, false, -1, -1, join ({ summed }, allFills(), std::vector { selected (1), hovered (5) }) },
        { "key listen on band 2, selected", 1, 5, true, true, true, -1, 1, { summed } },
        { "key listen, selected out of range", 12, -1, true, true, false, -1, 1, {} },
        { "colours off, mouse away", 0, -1, false, false, false, -1, -1, { summed } },
        { "key listen, an end filter selected", 6, 2, true, false, false, -1, 1, {} },
    };

    for (const auto& c : cases)
    {
        auto& root = processor.stateTree;
        root.setProperty (BAND_COLORS_ON, c.coloursOn, nullptr);
        root.setProperty (MOUSE_OVER_SPECTRUM, c.mouseOverSpectrum, nullptr);
        child (END_FILTERS, END_FILTER_HIGHPASS).setProperty (ENABLED, c.highPassOn, nullptr);

        for (int band = 0; band < 6; ++band)
            child (BANDS, filterNames[(size_t) band]).setProperty (FILTER_ON, band == c.bandOff ? 0 : 1, nullptr);

        root.getChildWithName (KEY_LISTEN_SUBTREE).setProperty (KEY_LISTEN_BAND_INDEX, c.keyListen, nullptr);
        root.setProperty (CURRENT_BAND, c.current, nullptr);
        root.setProperty (MOUSE_OVER_INDEX, c.hover, nullptr);
        display->requestRepaint (true);

        const auto lines = waitForLines ([&] (const std::vector<Line>& published) { return kindsOf (published) == c.expected; });
        EXPECT_EQ (kindsOf (lines), c.expected) << c.what;
        EXPECT_TRUE (allVerticesFinite (lines)) << c.what;
    }

    // With colours off, the mouse over the spectrum alone draws nothing new until something else
    // asks for a redraw.
    processor.stateTree.setProperty (BAND_COLORS_ON, false, nullptr);
    processor.stateTree.getChildWithName (KEY_LISTEN_SUBTREE).setProperty (KEY_LISTEN_BAND_INDEX, -1, nullptr);
    processor.stateTree.setProperty (CURRENT_BAND, 0, nullptr);
    waitForLines ([&] (const std::vector<Line>& published) { return kindsOf (published) == std::vector { summed }; });

    // Let every filter change of the cases above be drawn, so that no timer redraw is pending.
    ASSERT_TRUE (testing_support::runMessageLoopUntil ([&]
    {
        editor.windowContext.context.triggerRepaint();
        return ! display->plotter.checkFiltersChanged() && ! display->needsUpload.load();
    }, 10000));

    processor.stateTree.setProperty (MOUSE_OVER_SPECTRUM, true, nullptr);
    ASSERT_TRUE (pumpFrames (editor, probe.frames, 5));
    testing_support::runMessageLoopFor (3 * TessaFilterResponsePlotter::timerIntervalMs);
    ASSERT_TRUE (pumpFrames (editor, probe.frames, 2));
    EXPECT_EQ (kindsOf (display->lineDrawer.getReadyLinesCopy()), std::vector { summed });

    processor.stateTree.setProperty (MOUSE_OVER_INDEX, 3, nullptr);
    const auto expected = join ({ summed }, allFills(), std::vector { selected (0), hovered (3) });
    EXPECT_EQ (kindsOf (waitForLines ([&] (const std::vector<Line>& l) { return kindsOf (l) == expected; })), expected);
}

TEST_F (SummedResponse, SelectedAndHoveredBandsShowInTheirColoursInTheFrame)
{
    // Band 2 (red) +9 dB at 300 Hz, selected; band 4 (magenta) -9 dB at 2 kHz, only filled;
    // band 6 (blue) -6 dB at 10 kHz under the mouse, overlapped by band 5 at 6 kHz, so that band
    // 6's own curve runs apart from the summed one.
    setParameter ("2_freq", 300.0f);
    setParameter ("2_gain", 9.0f);
    setParameter ("4_freq", 2000.0f);
    setParameter ("4_gain", -9.0f);
    setParameter ("5_freq", 6000.0f);
    setParameter ("5_gain", -6.0f);
    setParameter ("6_freq", 10000.0f);
    setParameter ("6_gain", -6.0f);
    process();

    processor.stateTree.setProperty (CURRENT_BAND, 1, nullptr);
    processor.stateTree.setProperty (MOUSE_OVER_INDEX, -1, nullptr);

    const auto x300 = 2 * pointAt (300.0f), x2k = 2 * pointAt (2000.0f), x10k = 2 * pointAt (10000.0f);
    const auto midSelected = (rowOf (9.0) + rowOf (0.0)) / 2;
    const auto midFilled = (rowOf (-9.0) + rowOf (0.0)) / 2;
    std::vector<juce::Point<int>> points { { x300, midSelected }, { x2k, midFilled } };

    for (int row = rowOf (-6.0) - 4; row <= rowOf (-6.0) + 4; ++row)
        points.push_back ({ x10k, row });

    build();
    open (points);

    const auto withoutHover = join ({ summed }, allFills(), std::vector { selected (1) });
    waitForLines ([&] (const std::vector<Line>& l) { return kindsOf (l) == withoutHover; });
    ASSERT_TRUE (pumpFrames (editor, probe.frames, 3));

    // The selected band: its fill at alpha 31 under its selected fill at alpha 128.
    const auto red = pixel (x300, midSelected);
    EXPECT_GT (red.getRed(), 0x60) << red.toString();
    EXPECT_GT (red.getRed(), 3 * red.getGreen()) << red.toString();
    EXPECT_GT (red.getRed(), 3 * red.getBlue()) << red.toString();

    // Another band: only its faint fill.
    const auto magenta = pixel (x2k, midFilled);
    EXPECT_GT (magenta.getRed(), 0x10) << magenta.toString();
    EXPECT_LT (magenta.getRed(), 0x40) << magenta.toString();
    EXPECT_GT (magenta.getRed(), magenta.getGreen() + 0x10) << magenta.toString();

    std::vector<int> blueBefore;
    for (int row = rowOf (-6.0) - 4; row <= rowOf (-6.0) + 4; ++row)
        blueBefore.push_back (pixel (x10k, row).getBlue());

    // Under the mouse: band 6's own curve is outlined in its colour.
    processor.stateTree.setProperty (MOUSE_OVER_INDEX, 5, nullptr);
    const auto withHover = join (withoutHover, std::vector { hovered (5) });
    waitForLines ([&] (const std::vector<Line>& l) { return kindsOf (l) == withHover; });
    ASSERT_TRUE (pumpFrames (editor, probe.frames, 3));

    int largestRise = 0;
    for (int row = rowOf (-6.0) - 4, k = 0; row <= rowOf (-6.0) + 4; ++row, ++k)
        largestRise = std::max (largestRise, (int) pixel (x10k, row).getBlue() - blueBefore[(size_t) k]);

    EXPECT_GE (largestRise, 0x10) << "band 6's outline at -6 dB";
}
