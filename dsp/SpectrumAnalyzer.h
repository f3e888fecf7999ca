#pragma once

#include <dsp/FFTProcessing.h>

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

/** One spectrum analyser of the processor (it owns two: input and output). It holds the analysis
    thread with its queues, which the processor prepares and feeds directly, and paints the newest
    spectrum outline for the editor's spectrum view. */
class SpectrumAnalyzerB : public juce::Timer
{
public:
    /** Drawing areas lower than this show no spectrum and are not handed to the analysis. */
    static constexpr int minimumDrawingHeight = 40;

    /** The thread is not started here; the processor's prepare starts it. */
    explicit SpectrumAnalyzerB (juce::AudioProcessorValueTreeState* parameterStore);

    /** Stops and joins the analysis thread before anything else goes. */
    ~SpectrumAnalyzerB() override;

    /** The timer is never started. */
    void timerCallback() override {}

    /** Feeds the analysis (see FFTProcessing::pushSamples). Audio thread. */
    void pushSamples (const juce::AudioBuffer<float>& buffer, int startChannel, int numChannels, int numSamples,
                      bool samplesAreZero = false);
    void prepare (const juce::dsp::ProcessSpec& spec);
    void clearAverage();

    /** Drawing thread: hands the area's size to the analysis and fills the newest outline with
        colour at the Graphics origin. Does nothing for an area under 40 px high. */
    void drawSpectrum (juce::Graphics& g, juce::Rectangle<int> area, juce::Colour colour);

    FFTProcessing fftProcessing;
    juce::AudioProcessorValueTreeState* parameters = nullptr;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SpectrumAnalyzerB)
};
