#pragma once

#include <dsp/LibraryFFTProcessing.h>
#include <ui/infra/CachedImageComponent.h>
#include <ui/infra/OpenGLLineDrawer.h>

#include <core/ListenerUtilities.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <vector>

namespace vdn
{
/** A component owning one library analysis thread; its size is the area the spectrum is built
    for. */
class SpectrumAnalyzer : public juce::Component
{
public:
    /** Areas lower than this get no path. */
    static constexpr int minimumHeight = 40;

    SpectrumAnalyzer() = default;
    ~SpectrumAnalyzer() override = default;

    /** Hands the new size over (resetting the analysis). */
    void resized() override;

    /** The newest path for area; empty when the area is too low or has just changed (the
        analysis was reset for it). Drawing side. */
    juce::Path getPath (juce::Rectangle<int> area);

    FFTProcessing fftProcessing;
    /** Whether the renderer draws this analyser. */
    std::atomic<bool> draw { true };
};

/** Draws any number of analysers, each a filled spectrum in its own colour, through an OpenGL
    line drawer. The analysers are not owned; each must outlive the renderer or be removed first.

    Its timer (every 33 ms, on the message thread) asks for an update; the next paint (on the
    render thread while OpenGL runs) takes the newest path of every drawn analyser and hands the
    set to the line drawer. */
class SpectrumAnalyzerRenderer : public CachedImageComponent<juce::Component, 0, int>
{
public:
    SpectrumAnalyzerRenderer();
    ~SpectrumAnalyzerRenderer() override;

    /** Message thread: draws the analyser in the colour, after those added before; enables path
        building for it. */
    void addAnalyzer (SpectrumAnalyzer& analyser, juce::Colour colour);

    void paintContent (juce::Graphics& g, juce::Rectangle<int> area) override;
    void onResized() override;

    static constexpr int updateIntervalMs = 33;

    std::vector<SpectrumAnalyzer*> analysers;
    juce::OwnedArray<juce::Colour> colours;
    std::atomic<bool> clearRequest { false };
    std::atomic<bool> updateRequest { false };
    TimerAction timer;
    OpenGLLineDrawer lineDrawer;

private:
    /** Guards the analyser list and colours against a paint on the render thread. */
    juce::SpinLock listLock;

    JUCE_DECLARE_NON_COPYABLE (SpectrumAnalyzerRenderer)
};
} // namespace vdn
