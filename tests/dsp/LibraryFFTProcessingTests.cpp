#include <dsp/LibraryFFTProcessing.h>
#include <gtest/gtest.h>
#include <support/Polling.h>

#include <cmath>
#include <vector>

namespace
{
constexpr double rate = 48000.0;

/** The points of a path, in order (sub-path starts included). */
std::vector<juce::Point<float>> pointsOf (const juce::Path& path)
{
    std::vector<juce::Point<float>> points;

    for (juce::Path::Iterator it (path); it.next();)
        if (it.elementType == juce::Path::Iterator::startNewSubPath || it.elementType == juce::Path::Iterator::lineTo)
            points.emplace_back (it.x1, it.y1);

    return points;
}

/** An analysis thread, prepared at 48 kHz and drawing, whose reset for the given area has been
    carried out. */
struct Analysis
{
    explicit Analysis (juce::Rectangle<int> area)
    {
        fft.prepare ({ rate, 512, 1 });
        fft.clearAverage();
        fft.drawingEnabled = true;
        setArea (area);
    }

    void setArea (juce::Rectangle<int> area)
    {
        EXPECT_TRUE (fft.setTargetArea (area));
        EXPECT_TRUE (testing_support::waitFor ([this] { return ! fft.resetRequested.load(); }));
    }

    /** A sine of the given amplitude and frequency, fed in 512-sample blocks. */
    void feedSine (double frequency, float amplitude, int samples)
    {
        juce::AudioBuffer<float> block (1, 512);

        for (int done = 0; done < samples; done += 512)
        {
            for (int i = 0; i < 512; ++i)
                block.setSample (0, i, amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * frequency * (done + i) / rate));

            fft.feed (block, 0, 1, 512);
        }
    }

    /** Waits for a path for which accept holds. */
    juce::Path waitForPath (const std::function<bool (const juce::Path&)>& accept)
    {
        juce::Path path;
        testing_support::waitFor ([&]
        {
            path = fft.getLatestPath();
            return ! path.isEmpty() && accept (path);
        });
        return path;
    }

    vdn::FFTProcessing fft;
};

/** The highest spectrum point (smallest y) of a path. */
juce::Point<float> peakOf (const juce::Path& path)
{
    auto points = pointsOf (path);
    return *std::min_element (points.begin(), points.end(), [] (auto a, auto b) { return a.y < b.y; });
}
}

TEST (LibraryFFTProcessing, ASineBecomesAPathWithItsPeakAtTheSinesFrequency)
{
    const juce::Rectangle<int> area (0, 0, 1000, 300);

    for (const double frequency : { 187.5, 1007.8125, 6000.0 })
    {
        Analysis analysis (area);
        analysis.feedSine (frequency, 0.5f, 8 * 2048);

        const auto expectedX = analysis.fft.frequencyAxis.convertTo0to1 (analysis.fft.frequencyAxis.snapToLegalValue ((float) frequency)) * 1000.0f;
        const auto path = analysis.waitForPath ([] (const juce::Path& p) { return peakOf (p).y < 150.0f; });
        ASSERT_FALSE (path.isEmpty()) << frequency;

        const auto peak = peakOf (path);
        EXPECT_NEAR (peak.x, expectedX, 4.0f) << frequency << " Hz";
        EXPECT_LT (peak.y, 100.0f) << "a sine at half scale stands well up in the area";
    }
}

TEST (LibraryFFTProcessing, PathsRunFromBelowTheLeftEdgeToBelowTheRightEdgeAlternatingWithTheBaseLine)
{
    const juce::Rectangle<int> area (0, 0, 600, 200);
    Analysis analysis (area);
    analysis.feedSine (1000.0, 0.5f, 6 * 2048);

    const auto path = analysis.waitForPath ([] (const juce::Path& p) { return peakOf (p).y < 100.0f; });
    const auto points = pointsOf (path);
    ASSERT_GT (points.size(), 10u);

    EXPECT_EQ (points.front(), juce::Point<float> (-5.0f, 205.0f));
    EXPECT_EQ (points.back(), juce::Point<float> (605.0f, 205.0f));

    // Between the ends, pairs: a spectrum point, then the same x on the base line (400 here).
    for (size_t i = 1; i + 1 < points.size(); i += 2)
    {
        EXPECT_EQ (points[i + 1].x, points[i].x) << i;
        EXPECT_EQ (points[i + 1].y, 400.0f) << i;
        EXPECT_LE (points[i].y, 200.0f) << i;
    }

    // The path is not closed.
    bool closed = false;
    for (juce::Path::Iterator it (path); it.next();)
        closed = closed || it.elementType == juce::Path::Iterator::closePath;
    EXPECT_FALSE (closed);
}

TEST (LibraryFFTProcessing, ANewAreaResetsTheAnalysisAndALowAreaNeverGetsAPath)
{
    Analysis analysis ({ 0, 0, 600, 200 });
    analysis.feedSine (1000.0, 0.5f, 6 * 2048);
    ASSERT_FALSE (analysis.waitForPath ([] (const juce::Path& p) { return peakOf (p).y < 100.0f; }).isEmpty());

    // The same area again changes nothing.
    EXPECT_FALSE (analysis.fft.setTargetArea ({ 0, 0, 600, 200 }));

    // A new area: the drawing side sees nothing until a new path arrives; without audio the
    // reset builds a flat path on the bottom edge, every bin having left its old height.
    analysis.setArea ({ 0, 0, 800, 300 });
    for (auto p : pointsOf (analysis.fft.getLatestPath()))
        EXPECT_GE (p.y, 300.0f) << "nothing of the old spectrum";

    const auto flat = analysis.waitForPath ([] (const juce::Path&) { return true; });
    const auto flatPoints = pointsOf (flat);
    ASSERT_FALSE (flatPoints.empty());
    for (auto p : flatPoints)
        EXPECT_GE (p.y, 300.0f);
    EXPECT_EQ (flatPoints.back(), juce::Point<float> (805.0f, 305.0f));

    // 41 to 50 px high: handed over (and reset), but no path is ever built.
    for (const int height : { 41, 50 })
    {
        analysis.setArea ({ 0, 0, 800, height });
        analysis.feedSine (1000.0, 0.5f, 4 * 2048);
        EXPECT_TRUE (testing_support::waitFor ([&] { return analysis.fft.getNumSamplesReady() < 2048; }));
        EXPECT_TRUE (analysis.fft.getLatestPath().isEmpty()) << height;
    }
}

TEST (LibraryFFTProcessing, StopsPromptlyWhileStarved)
{
    auto analysis = std::make_unique<Analysis> (juce::Rectangle<int> (0, 0, 600, 200));
    const auto start = juce::Time::getMillisecondCounterHiRes();
    analysis.reset();
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 300.0);
}
