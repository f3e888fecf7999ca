/*
 * Tests how FilterResponseCurve spaces its points over frequency, maps the combined level onto a
 * path's height, and guards against too few points and non-finite values. It also covers the
 * filled path and the change flags. A fake filter multiplies a constant gain into the magnitudes
 * it is handed, so the levels of several filters add in dB. The fixture at the end plots the real
 * processor's bands and end filters. Curves are read back as vertices of the built paths.
 */
#include <ui/controls/FilterResponseCurve.h>
#include <processor/PluginProcessor.h>
#include <support/ProcessorDriving.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
    /** A drawable filter with the same gain at every frequency; counts its calls. */
    struct FlatFilter : public vdn::FilterWithDrawableResponse
    {
        explicit FlatFilter (double gainDb)
        {
            // Multiplies into the magnitudes in place, so the curve must set them to unity first.
            // Clears responseChanged the way the curve expects of a filter it has asked.
            computeResponse = [this, gainDb] (const double*, double* magnitudes, double*, int numPoints)
            {
                responseChanged = false;
                ++calls;

                // `calls` counts every call; `drawingCalls` counts only the calls that produced
                // points.
                if (numPoints > 0)
                    ++drawingCalls;

                for (int i = 0; i < numPoints; ++i)
                    magnitudes[i] *= std::pow (10.0, gainDb / 20.0);
            };
        }

        int calls = 0;
        int drawingCalls = 0;
    };

    double dB (double magnitude) { return 20.0 * std::log10 (magnitude); }

    /** The y of every vertex of a path, in order. */
    std::vector<juce::Point<float>> vertices (const juce::Path& path)
    {
        std::vector<juce::Point<float>> points;

        // For startNewSubPath and lineTo elements, (x1, y1) is the vertex itself.
        for (juce::Path::Iterator it (path); it.next();)
            points.push_back ({ it.x1, it.y1 });

        return points;
    }
}

TEST (FilterResponseCurve, PlacesOnePointEveryTwoPixelsOnTheLogarithmicAxis)
{
    vdn::FilterResponseCurve curve;
    EXPECT_EQ (curve.getNumPoints(), 300);

    // 600 pixels keep the first count: the frequencies are there already.
    curve.resizeBuffers (600);
    ASSERT_EQ (curve.getNumPoints(), 300);
    EXPECT_EQ (curve.frequencies.size(), 300u);
    EXPECT_EQ (curve.scratch.size(), 300u);
    EXPECT_DOUBLE_EQ (curve.frequencies[0], 20.0);
    // Point i of N is expected at 20 + 21980 x (1024^(i/N) − 1) / 1023. At i/N = 1/2 that is 20 +
    // 21980 x 31 / 1023.
    EXPECT_NEAR (curve.frequencies[150], 20.0 + 21980.0 * 31.0 / 1023.0, 0.01);
    EXPECT_LT (curve.frequencies[299], 22000.0);
    EXPECT_GT (curve.frequencies[299], 20000.0);

    for (size_t i = 1; i < curve.frequencies.size(); ++i)
        ASSERT_GT (curve.frequencies[i], curve.frequencies[i - 1]) << i;

    curve.resizeBuffers (1000);
    EXPECT_EQ (curve.getNumPoints(), 500);
    // Point 250 of 500 is again halfway, so it gets the same frequency.
    EXPECT_NEAR (curve.frequencies[250], 20.0 + 21980.0 * 31.0 / 1023.0, 0.01);

    // A negative width gives no points and does not fail.
    curve.resizeBuffers (-5);
    EXPECT_EQ (curve.getNumPoints(), 0);
}

// In range, y / h is 1 − (dB + 18) / 36; for example, +6 dB gives 1 − 24/36 = 1/3. Levels outside
// -18..18 dB are not mapped linearly. They are placed half a height beyond the edge: +21 dB would
// give −1/12 but is expected at −0.5.
TEST (FilterResponseCurve, MapsLevelsOntoTheHeightAndSendsOutOfRangeLevelsOutOfSight)
{
    struct Case { std::vector<double> filterGains; float expectedYOverH; };
    const Case cases[] {
        { {}, 0.5f },                 // no filters: flat at 0 dB, half height
        { { 6.0 }, 1.0f / 3.0f },     // (1 - 24/36)
        { { 6.0, 6.0 }, 1.0f / 6.0f },// the product: +12 dB
        { { -9.0 }, 0.75f },
        { { 12.0, 9.0 }, -0.5f },     // +21 dB: half a height above the top
        { { -20.0 }, 1.5f },          // below the range: half a height below
    };

    for (const auto& c : cases)
    {
        vdn::FilterResponseCurve curve;
        // 40 px gives 20 points.
        curve.resizeBuffers (40);

        std::vector<std::unique_ptr<FlatFilter>> filters;
        for (auto gain : c.filterGains)
        {
            filters.push_back (std::make_unique<FlatFilter> (gain));
            curve.entries.push_back (filters.back().get());
        }

        curve.computeCombinedResponse();

        const float h = 300.0f;
        juce::Path path;
        curve.createResponsePath (path, h);
        const auto points = vertices (path);

        // (0, y1), (1, y1), then points 1 .. N-2 at i * 2 px.
        ASSERT_EQ (points.size(), 2u + 18u);
        EXPECT_EQ (points[0].x, 0.0f);
        EXPECT_EQ (points[1].x, 1.0f);
        // The last vertex is point 18, at 18 x 2 = 36 px.
        EXPECT_EQ (points.back().x, 18.0f * 2.0f);

        for (const auto& p : points)
            EXPECT_NEAR (p.y, c.expectedYOverH * h, 0.01f) << c.filterGains.size() << " filters";
    }
}

TEST (FilterResponseCurve, DrawsNothingWithFewerThanTwoPointsAndNeverANaNVertex)
{
    FlatFilter flat (3.0);

    // Widths 0 and 1 give no points and width 3 gives one, all below the two that a path needs.
    for (int width : { 0, 1, 3 })
    {
        vdn::FilterResponseCurve curve;
        curve.entries.push_back (&flat);
        curve.resizeBuffers (width);
        curve.computeCombinedResponse();

        juce::Path path, filled;
        // The path is not empty before the call, so the later isEmpty check shows that the call
        // clears it.
        path.startNewSubPath (5.0f, 5.0f);
        curve.createResponsePath (path, 100.0f);
        curve.createFilledResponsePath (filled, 100.0f);
        EXPECT_TRUE (path.isEmpty()) << width;
        EXPECT_TRUE (filled.isEmpty()) << width;
    }

    vdn::FilterResponseCurve curve;
    curve.resizeBuffers (20);
    // Ten magnitudes covering NaN, zero, a negative value, infinity and a near-zero value.
    curve.magnitudes = { 1.0, std::numeric_limits<double>::quiet_NaN(), 0.0, -1.0,
                         std::numeric_limits<double>::infinity(), 1e-300, 1.0, 1.0, 1.0, 1.0 };

    // Also a mapping of the owner's that gives no number.
    for (bool ownMapping : { false, true })
    {
        if (ownMapping)
            curve.magnitudeToProportion = [] (float, juce::NormalisableRange<float>&) { return std::nanf (""); };

        for (bool filled : { false, true })
        {
            juce::Path path;
            filled ? curve.createFilledResponsePath (path, 100.0f) : curve.createResponsePath (path, 100.0f);
            const auto points = vertices (path);
            ASSERT_FALSE (points.empty());

            for (const auto& p : points)
            {
                EXPECT_TRUE (std::isfinite (p.x) && std::isfinite (p.y)) << filled << ownMapping;
                // Vertices must stay within half a height beyond either edge: −0.5 x 100 to 1.5 x
                // 100.
                EXPECT_GE (p.y, -50.0f);
                EXPECT_LE (p.y, 150.0f);
            }
        }
    }

    // A NaN magnitude or silence reads as out of sight below.
    EXPECT_EQ (vdn::FilterResponseCurve::defaultMagnitudeToProportion (std::nanf (""), curve.gainRange), -0.5f);
    EXPECT_EQ (vdn::FilterResponseCurve::defaultMagnitudeToProportion (0.0f, curve.gainRange), -0.5f);
    // 0 dB maps to the middle of the range.
    EXPECT_EQ (vdn::FilterResponseCurve::defaultMagnitudeToProportion (1.0f, curve.gainRange), 0.5f);
}

TEST (FilterResponseCurve, FilledPathStrokesFromTheCurveToTheZeroLine)
{
    FlatFilter boost (9.0);
    vdn::FilterResponseCurve curve;
    // 10 px at 2 px per point.
    curve.resizeBuffers (10); // five points
    curve.computeSingleResponse (boost);

    juce::Path path;
    curve.createFilledResponsePath (path, 360.0f);
    const auto points = vertices (path);

    // +9 dB is proportion 27/36, so y = 0.25 x 360 = 90. The 0 dB line lies at half of 360, which
    // is 180.
    const float y = (1.0f - 27.0f / 36.0f) * 360.0f;
    const std::vector<juce::Point<float>> expected {
        { 0, y }, { 1, y }, { 4, y }, { 4, 180 }, { 6, y }, { 6, 180 }, { 8, y }, { 8, 180 }, { 10, y }
    };
    ASSERT_EQ (points.size(), expected.size());

    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_FLOAT_EQ (points[i].x, expected[i].x) << i;
        EXPECT_NEAR (points[i].y, expected[i].y, 0.01f) << i;
    }
}

TEST (FilterResponseCurve, ChangeCheckTakesBackOnlyTheFlagsOfHiddenFilters)
{
    FlatFilter shown (6.0), hidden (6.0);
    hidden.visible = false;

    vdn::FilterResponseCurve curve;
    curve.resizeBuffers (20);
    curve.entries = { &shown, &hidden };

    // No flag is set yet, so the check reports no change.
    EXPECT_FALSE (curve.checkFiltersChanged());

    hidden.responseChanged = true;
    EXPECT_TRUE (curve.checkFiltersChanged());
    // The check clears a hidden filter's flag itself, without asking the filter for a response.
    EXPECT_FALSE (hidden.responseChanged.load());
    EXPECT_EQ (hidden.drawingCalls, 0);
    EXPECT_FALSE (curve.checkFiltersChanged());

    // The computation that follows leaves the hidden filter out.
    curve.computeCombinedResponse();
    // Only the shown filter's +6 dB remains; the hidden filter's +6 dB is left out.
    EXPECT_NEAR (dB (curve.magnitudes[3]), 6.0, 1e-9);
    EXPECT_EQ (hidden.drawingCalls, 0);

    // A visible filter keeps its flag until a computation has asked it for its response.
    shown.responseChanged = true;
    EXPECT_TRUE (curve.checkFiltersChanged());
    // A visible filter's flag survives the check, so the check reports the change again. The
    // single call so far came from the computation above.
    EXPECT_TRUE (curve.checkFiltersChanged());
    EXPECT_EQ (shown.calls, 1);
    curve.computeCombinedResponse();
    EXPECT_FALSE (curve.checkFiltersChanged());

    // An entry without a response function contributes nothing and is never called.
    vdn::FilterWithDrawableResponse empty;
    empty.visible = false;
    empty.responseChanged = true;
    curve.entries.push_back (&empty);
    EXPECT_TRUE (curve.checkFiltersChanged());
    curve.computeCombinedResponse();
    EXPECT_NEAR (dB (curve.magnitudes[3]), 6.0, 1e-9);
}

//==============================================================================
/** The curve of the real processor's six bands and two end filters. */
class ProcessorResponseCurve : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Prepares the processor before its filters are added, and sizes the curve to 300 points
        // after all of them are in.
        processor.prepareToPlay (48000.0, 512);

        for (auto* band : processor.bands)
            curve.addPlottable (*band);

        curve.addPlottable (processor.highpassEndFilter);
        curve.addPlottable (processor.lowpassEndFilter);
        curve.resizeBuffers (600);
    }

    void setParameter (const juce::String& id, float value)
    {
        testing_support::setPlainParameter (processor.parameters, id, value);
    }

    /** A few silent blocks, so that the audio thread applies what changed. */
    void process() { testing_support::processSilentBlocks (processor); }

    // A linear search over all points; a tie keeps the lower index.
    size_t pointNearest (double frequency) const
    {
        size_t best = 0;

        for (size_t i = 0; i < curve.frequencies.size(); ++i)
            if (std::abs (curve.frequencies[i] - frequency) < std::abs (curve.frequencies[best] - frequency))
                best = i;

        return best;
    }

    TessaAudioProcessor processor;
    vdn::FilterResponseCurve curve;
};

TEST_F (ProcessorResponseCurve, WatchesEveryFilterOfTheBandsAndEndFilters)
{
    // Each of the six bands is expected to add six entries, and each end filter three: 36 + 3 + 3
    // = 42.
    EXPECT_EQ (curve.entries.size(), 6u * 6u + 3u + 3u);

    // Nothing set: flat.
    process();
    curve.computeCombinedResponse();

    for (auto m : curve.magnitudes)
        ASSERT_NEAR (dB (m), 0.0, 1e-6);
}

TEST_F (ProcessorResponseCurve, ABellOfSixDecibelsAtOneKilohertzReadsSixDecibelsThere)
{
    setParameter ("1_freq", 1000.0f);
    setParameter ("1_gain", 6.0f);
    // Runs silent blocks so the audio thread applies the new band settings before the curve reads
    // them.
    process();

    EXPECT_TRUE (curve.checkFiltersChanged());
    curve.computeCombinedResponse();

    // Both channels' equaliser filters are shown; the band still counts once.
    ASSERT_TRUE (processor.bands[0]->getEqFilter (0).visible.load());
    ASSERT_TRUE (processor.bands[0]->getEqFilter (1).visible.load());

    const auto at1k = pointNearest (1000.0);
    ASSERT_NEAR (curve.frequencies[at1k], 1000.0, 10.0);
    EXPECT_NEAR (dB (curve.magnitudes[at1k]), 6.0, 0.02);
    EXPECT_NEAR (dB (curve.magnitudes[pointNearest (20.0)]), 0.0, 0.1);
    EXPECT_NEAR (dB (curve.magnitudes[pointNearest (20000.0)]), 0.0, 0.1);

    juce::Path path;
    curve.createResponsePath (path, 360.0f);
    // The path starts with two vertices before point 1, so point at1k is vertex at1k + 1. +6 dB
    // sits at 360 / 3 = 120.
    EXPECT_NEAR (vertices (path)[at1k + 1].y, 360.0f / 3.0f, 0.3f);

    // The computation took back the flags of the filters that make up the curve.
    EXPECT_FALSE (curve.checkFiltersChanged());

    // Each of the band's equaliser filters alone shows the same bell.
    for (int channel : { 0, 1 })
    {
        // getEqFilter returns a const reference, but computeSingleResponse takes a mutable filter.
        curve.computeSingleResponse (const_cast<FilterBlock::Filter&> (processor.bands[0]->getEqFilter (channel)));
        EXPECT_NEAR (dB (curve.magnitudes[at1k]), 6.0, 0.02) << channel;
    }
}

TEST_F (ProcessorResponseCurve, CombinesBandsAndEndFiltersAsTheSumOfTheirLevels)
{
    setParameter ("2_freq", 200.0f);
    setParameter ("2_gain", -9.0f);
    setParameter ("5_freq", 5000.0f);
    setParameter ("5_gain", 4.0f);
    setParameter ("highpass_end_cutoff", 40.0f);
    setParameter ("highpass_end_slope", 1.0f);
    // The highpass end filter is switched on through the state tree, not through a parameter.
    processor.stateTree.getChildWithName (END_FILTERS).getChildWithName (END_FILTER_HIGHPASS)
        .setProperty (ENABLED, 1, nullptr);
    process();

    std::vector<std::vector<double>> singles;
    for (auto* object : std::initializer_list<vdn::PlottableFilter*> { processor.bands[1], processor.bands[4],
                                                                        &processor.highpassEndFilter })
    {
        // The filters multiply into the array, so it is reset to unity before each one plots
        // alone.
        std::fill (curve.magnitudes.begin(), curve.magnitudes.end(), 1.0);
        object->plotResponse (curve);
        singles.push_back (curve.magnitudes);
    }

    curve.computeCombinedResponse();

    // The highpass reads about -3 dB at its 40 Hz cutoff.
    EXPECT_NEAR (dB (singles[2][pointNearest (40.0)]), -3.01, 0.1);
    EXPECT_NEAR (dB (singles[0][pointNearest (200.0)]), -9.0, 0.05);
    EXPECT_NEAR (dB (singles[1][pointNearest (5000.0)]), 4.0, 0.05);

    // The combined level is the product of the single responses, so in dB it equals their sum at
    // every point.
    for (size_t i = 0; i < curve.magnitudes.size(); ++i)
        ASSERT_NEAR (dB (curve.magnitudes[i]), dB (singles[0][i]) + dB (singles[1][i]) + dB (singles[2][i]), 1e-6) << i;
}
