/*
 * Checks the analyser's life cycle and its drawing. prepare starts the analysis thread and sizes
 * the sample ring, and destruction joins the thread. drawSpectrum hands its area to the analysis
 * and draws the latest published path. The drawing tests stop the thread, set the average with
 * fillAverage and publish paths by hand with publishPath.
 */
#include <dsp/SpectrumAnalyzer.h>
#include <gtest/gtest.h>

#include <memory>

namespace
{
    // Holds spectrumLock while writing every bin of channel 0 and marking the spectrum ready.
    void fillAverage (FFTProcessing& fft, float value)
    {
        const juce::ScopedLock sl (fft.spectrumLock);
        for (int k = 0; k < FFTProcessing::numBins; ++k)
            fft.averageBuffer.setSample (0, k, value);
        fft.spectrumReady = true;
    }
}

TEST (SpectrumAnalyzerB, OwnsAnAnalysisThreadStartedByPrepareAndJoinedOnDestruction)
{
    auto analyser = std::make_unique<SpectrumAnalyzerB> (nullptr);
    EXPECT_EQ (analyser->parameters, nullptr);
    EXPECT_FALSE (analyser->fftProcessing.isThreadRunning());
    EXPECT_FALSE (analyser->isTimerRunning());

    analyser->prepare ({ 44100.0, 256, 2 });
    analyser->clearAverage();
    EXPECT_TRUE (analyser->fftProcessing.isThreadRunning());
    // After prepare at 44100 Hz the ring holds 88200 samples, twice the sample rate.
    EXPECT_EQ (analyser->fftProcessing.sampleRing.getNumSamples(), 88200);

    juce::AudioBuffer<float> block (2, 256);
    block.clear();
    analyser->pushSamples (block, 0, 2, 256);
    // Pushing 256 samples must leave 256 ready modulo 1024.
    EXPECT_EQ (analyser->fftProcessing.getNumSamplesReady() % 1024, 256);

    analyser.reset(); // the thread is running and waiting for data
}

TEST (SpectrumAnalyzerB, DrawsTheNewestPathAndIgnoresAreasUnderFortyPixels)
{
    SpectrumAnalyzerB analyser (nullptr);
    auto& fft = analyser.fftProcessing;
    fft.prepare ({ 48000.0, 256, 2 });
    fft.stopAnalysisThread(); // paths are published by hand below
    fft.clearAverage();
    fft.drawingEnabled = true;

    juce::Image image (juce::Image::ARGB, 200, 100, true);
    juce::Graphics g (image);

    // An area lower than 40 pixels is not handed over, so a 39-pixel-high area leaves targetArea
    // empty.
    analyser.drawSpectrum (g, { 0, 0, 200, 39 }, juce::Colours::red);
    EXPECT_TRUE (fft.targetArea.isEmpty());

    // Before the first path: the area is handed over, nothing is drawn.
    analyser.drawSpectrum (g, { 0, 0, 200, 40 }, juce::Colours::red);
    EXPECT_EQ (fft.targetArea, juce::Rectangle<int> (0, 0, 200, 40));
    EXPECT_EQ (image.getPixelAt (100, 30).getAlpha(), 0);

    analyser.drawSpectrum (g, { 0, 0, 200, 100 }, juce::Colours::red);
    EXPECT_EQ (fft.targetArea, juce::Rectangle<int> (0, 0, 200, 100));

    fillAverage (fft, 1.0f); // every bin on the top edge
    ASSERT_TRUE (fft.publishPath());
    analyser.drawSpectrum (g, { 0, 0, 200, 100 }, juce::Colours::red);
    // With every bin at full scale, the filled path covers the middle of the image.
    EXPECT_EQ (image.getPixelAt (100, 50), juce::Colours::red);

    // The analysis keeps the last size of at least 40 px.
    analyser.drawSpectrum (g, { 0, 0, 300, 12 }, juce::Colours::red);
    EXPECT_EQ (fft.targetArea, juce::Rectangle<int> (0, 0, 200, 100));
}

TEST (SpectrumAnalyzerB, FilledSpectrumFollowsTheAverage)
{
    SpectrumAnalyzerB analyser (nullptr);
    auto& fft = analyser.fftProcessing;
    fft.prepare ({ 48000.0, 256, 2 });
    fft.stopAnalysisThread();
    fft.clearAverage();
    fft.drawingEnabled = true;
    fft.setTargetArea ({ 0, 0, 200, 100 });

    // Each case pairs a bin average with the image row where the fill should begin.
    struct Case { float sum; int topRow; };
    // Cube-root scale: 1/8 of full scale reaches half the height.
    for (const auto& c : { Case { 1.0f, 0 }, Case { 0.125f, 50 } })
    {
        // Resets the bin states so each case starts fresh rather than from what the previous case
        // left.
        fft.binStates.assign (FFTProcessing::numBins, {});
        fillAverage (fft, c.sum);
        ASSERT_TRUE (fft.publishPath());

        juce::Image image (juce::Image::ARGB, 200, 100, true);
        {
            juce::Graphics g (image);
            analyser.drawSpectrum (g, { 0, 0, 200, 100 }, juce::Colours::white);
        }

        // Checks two rows either side of the expected edge, so an edge off by a row still passes.
        EXPECT_EQ (image.getPixelAt (100, c.topRow + 2).getAlpha(), 255) << c.sum;
        if (c.topRow > 2)
        {
            EXPECT_EQ (image.getPixelAt (100, c.topRow - 2).getAlpha(), 0) << c.sum;
        }
    }
}
