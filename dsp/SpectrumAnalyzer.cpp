/*
 * Wraps one FFTProcessing analysis, forwarding the audio thread's samples, preparation and average
 * resets to it unchanged, and paints the outline it last produced. The drawing side hands each
 * area's size to the analysis before taking the newest path.
 */
#include "SpectrumAnalyzer.h"

SpectrumAnalyzerB::SpectrumAnalyzerB (juce::AudioProcessorValueTreeState* parameterStore)
    : parameters (parameterStore)
{
}

SpectrumAnalyzerB::~SpectrumAnalyzerB()
{
    fftProcessing.stopAnalysisThread();
}

void SpectrumAnalyzerB::pushSamples (const juce::AudioBuffer<float>& buffer, int startChannel, int numChannels, int numSamples,
                                     bool samplesAreZero)
{
    fftProcessing.pushSamples (buffer, startChannel, numChannels, numSamples, samplesAreZero);
}

void SpectrumAnalyzerB::prepare (const juce::dsp::ProcessSpec& spec)
{
    fftProcessing.prepare (spec);
}

void SpectrumAnalyzerB::clearAverage()
{
    fftProcessing.clearAverage();
}

void SpectrumAnalyzerB::drawSpectrum (juce::Graphics& g, juce::Rectangle<int> area, juce::Colour colour)
{
    // The check comes first, so an area under the minimum height leaves the analysis's target area
    // as it was.
    if (area.getHeight() < minimumDrawingHeight)
        return;

    fftProcessing.setTargetArea (area);
    const auto path = fftProcessing.getLatestPath();

    g.setColour (colour);
    g.fillPath (path);
}
