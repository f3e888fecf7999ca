#include <ui/controls/FilterResponsePlotter.h>
#include <support/MessageLoop.h>
#include <ui/GLTestWindow.h>

#include <gtest/gtest.h>

#include <cmath>

namespace
{
    /** A drawable filter with one gain at every frequency, changeable from the test. */
    struct FlatFilter : public vdn::FilterWithDrawableResponse
    {
        explicit FlatFilter (double gainDb) : gain (gainDb)
        {
            computeResponse = [this] (const double*, double* magnitudes, double*, int numPoints)
            {
                responseChanged = false;
                ++calls;

                for (int i = 0; i < numPoints; ++i)
                    magnitudes[i] *= std::pow (10.0, gain.load() / 20.0);
            };
        }

        void setGain (double newGain)
        {
            gain = newGain;
            responseChanged = true;
        }

        std::atomic<double> gain;
        std::atomic<int> calls { 0 };
    };

    constexpr int W = 300, H = 180;

    /** A window with one plotter filling it, watching the given filters. */
    struct PlotterScene
    {
        explicit PlotterScene (std::vector<vdn::FilterWithDrawableResponse*> filters)
        {
            plotter.entries = std::move (filters);
            plotter.addToParent (editor.content, &editor, true);
            plotter.setBounds (0, 0, W, H);
        }

        ~PlotterScene()
        {
            probe.leaveRenderTree();
            plotter.leaveRenderTree();
        }

        gl_testing::TestEditor editor { W, H };
        vdn::FilterResponsePlotter plotter;
        gl_testing::ProbeNode probe { {} };
    };

    /** The frame-buffer row of the brightest pixel in a column, read through the probe. */
    int brightestRow (PlotterScene& scene, int x)
    {
        int best = -1;
        float bestBrightness = 0.1f;

        for (int y = 0; y < H; ++y)
        {
            const auto c = juce::Colour (scene.probe.pixelAt ({ x, y }) | 0xff000000u);

            if (c.getBrightness() > bestBrightness)
            {
                bestBrightness = c.getBrightness();
                best = y;
            }
        }

        return best;
    }
}

TEST (FilterResponsePlotter, JoinsTheSharedThreadAndDrawsOnlyThroughItsLineDrawer)
{
    vdn::FilterResponsePlotter plotter;

    EXPECT_EQ (plotter.getName(), juce::String ("filterResponsePlotter"));
    EXPECT_EQ (plotter.lineDrawer.getName(), juce::String ("Line Drawer for Filter Response Plotter"));
    EXPECT_EQ (plotter.lineDrawer.getParentComponent(), &plotter);
    EXPECT_FALSE (plotter.drawTexture);
    EXPECT_EQ (plotter.getNumPoints(), 300);
    EXPECT_TRUE (plotter.isTimerRunning());
    EXPECT_EQ (plotter.getTimerInterval(), 50);

    bool self = true, children = true;
    plotter.getInterceptsMouseClicks (self, children);
    EXPECT_FALSE (self);
    EXPECT_FALSE (children);

    auto manager = vdn::FilterResponsePlotter::Manager::getShared();
    EXPECT_TRUE (manager->isThreadRunning());
    EXPECT_DOUBLE_EQ (manager->getIntervalSeconds(), 0.05);
    EXPECT_EQ (manager->getInstances().size(), 1u);

    {
        vdn::FilterResponsePlotter second;
        EXPECT_EQ (manager->getInstances().size(), 2u);
    }

    EXPECT_EQ (manager->getInstances().size(), 1u);
}

TEST (FilterResponsePlotter, ComputesOnTheSharedThreadWhenAFilterChanges)
{
    FlatFilter filter (6.0);
    PlotterScene scene ({ &filter });
    auto& plotter = scene.plotter;

    // The first curve follows the resize.
    ASSERT_TRUE (testing_support::runMessageLoopUntil ([&] { return plotter.lineDrawer.getNumReadyLines() == 1; }, 5000));
    EXPECT_NEAR (20.0 * std::log10 (plotter.magnitudes[10]), 6.0, 1e-6);
    EXPECT_EQ (plotter.getNumPoints(), plotter.getViewport().getWidth() / 2);

    // A change of the filter reaches the curve through the timer's change check.
    filter.setGain (-9.0);
    ASSERT_TRUE (testing_support::runMessageLoopUntil ([&]
    {
        return std::abs (20.0 * std::log10 (plotter.magnitudes[10]) + 9.0) < 1e-6;
    }, 5000));

    // A hidden filter leaves the sum; its flag is taken back without a computation.
    filter.visible = false;
    const auto callsBefore = filter.calls.load();
    filter.setGain (3.0);
    ASSERT_TRUE (testing_support::runMessageLoopUntil ([&] { return plotter.magnitudes[10] == 1.0; }, 5000));
    EXPECT_FALSE (filter.responseChanged.load());
    EXPECT_EQ (filter.calls.load(), callsBefore + 1);
}

TEST (FilterResponsePlotter, DrawsTheCurveAtItsLevelInTheWindow)
{
    FlatFilter boost (6.0);
    PlotterScene scene ({ &boost });
    const int x = W / 2;

    for (int y = 0; y < H; ++y)
        scene.probe.points.push_back ({ x, y });

    scene.probe.registerWithMaster (&scene.editor, true);
    scene.editor.open();

    // +6 dB: a third of the height below the top; +12 dB: a sixth.
    for (auto [gain, fraction] : { std::pair { 6.0, 1.0 / 3.0 }, std::pair { 12.0, 1.0 / 6.0 } })
    {
        boost.setGain (gain);
        const auto expectedRow = (int) (H - 1 - fraction * H); // frame-buffer rows count from the bottom

        EXPECT_TRUE (testing_support::runMessageLoopUntil ([&]
        {
            scene.editor.windowContext.context.triggerRepaint();
            return std::abs (brightestRow (scene, x) - expectedRow) <= 1;
        }, 10000)) << gain << " dB: brightest row " << brightestRow (scene, x) << ", expected " << expectedRow;
    }
}

TEST (FilterResponsePlotter, DrawsNothingWhenExternallyDrawnOrTooNarrow)
{
    FlatFilter filter (6.0);

    {
        PlotterScene scene ({ &filter });
        scene.plotter.stopTimer();
        scene.plotter.externallyDrawn = true;
        scene.plotter.lineDrawer.clearLines();

        filter.setGain (3.0);
        scene.plotter.dirty = true;
        scene.plotter.setSize (200, 100);

        // Several runs of the shared thread pass without a line.
        const auto calls = filter.calls.load();
        testing_support::runMessageLoopFor (200);
        EXPECT_EQ (scene.plotter.lineDrawer.getNumReadyLines(), 0);
        EXPECT_EQ (filter.calls.load(), calls);
    }

    {
        PlotterScene scene ({ &filter });
        ASSERT_TRUE (testing_support::runMessageLoopUntil ([&] { return scene.plotter.lineDrawer.getNumReadyLines() == 1; }, 5000));

        // Three pixels give one point: the old curve goes and no new one comes.
        scene.plotter.setSize (3, H);
        scene.plotter.dirty = true;
        ASSERT_TRUE (testing_support::runMessageLoopUntil ([&] { return scene.plotter.getNumPoints() < 2; }, 5000));
        testing_support::runMessageLoopFor (100);
        EXPECT_EQ (scene.plotter.lineDrawer.getNumReadyLines(), 0);
    }
}

TEST (FilterResponsePlotter, DrawsSingleCurvesUnderTheCombinedOneHighlightedOnTop)
{
    // Both above the 0 dB line: +3 dB in red, +6 dB highlighted in green; the sum is +9 dB.
    FlatFilter a (3.0), b (6.0), hidden (-12.0);
    a.normalColour = juce::Colour (0x80ff0000);
    b.highlighted = true;
    b.highlightedColour = juce::Colour (0x8000ff00);
    hidden.showIndividually = false;
    hidden.visible = false;

    PlotterScene scene ({ &b, &a, &hidden });
    scene.plotter.drawIndividualCurves = true;

    const int x = 150; // a point's own column: its stroke runs from the curve to the 0 dB line
    const auto row = [] (double dB) { return (int) ((1.0 - (dB + 18.0) / 36.0) * H); };
    const auto fb = [] (int topRow) { return juce::Point<int> (x, H - 1 - topRow); };
    const auto both = (row (3.0) + H / 2) / 2;
    const auto greenOnly = (row (6.0) + row (3.0)) / 2;
    const auto sum = row (9.0);
    scene.probe.points = { fb (both), fb (greenOnly), fb (sum), fb (row (-12.0) - 5) };
    scene.probe.registerWithMaster (&scene.editor, true);
    scene.editor.open();

    const auto pixel = [&] (int topRow) { return juce::Colour (scene.probe.pixelAt (fb (topRow)) | 0xff000000u); };

    // Two single curves and the combined one.
    ASSERT_TRUE (testing_support::runMessageLoopUntil ([&]
    {
        scene.editor.windowContext.context.triggerRepaint();
        return scene.plotter.lineDrawer.getNumReadyLines() == 3 && pixel (greenOnly).getGreen() > 60;
    }, 10000));

    EXPECT_GT (pixel (both).getGreen(), pixel (both).getRed()) << "the highlighted curve lies on top";
    EXPECT_GT (pixel (both).getRed(), 30);
    EXPECT_LT (pixel (greenOnly).getRed(), 10);
    EXPECT_GT (pixel (sum).getBrightness(), 0.9f);
    EXPECT_LT (pixel (row (-12.0) - 5).getBrightness(), 0.05f) << "the filter shown on its own only is not drawn";

    // The sum leaves the hidden filter out, and the single curves left no trace in it. Every
    // repaint asks the plotter's thread for another pass, and within a pass the array holds each
    // single curve in turn, so it is read until it shows the end of a pass: a trace left behind
    // would never read 9 dB.
    EXPECT_TRUE (testing_support::runMessageLoopUntil ([&]
    {
        return std::abs (20.0 * std::log10 (scene.plotter.magnitudes[5]) - 9.0) < 1e-6;
    }, 5000));
}
