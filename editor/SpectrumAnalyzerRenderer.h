#pragma once

#include <core/ListenerUtilities.h>
#include <dsp/SpectrumAnalyzer.h>
#include <editor/SpectrumLines.h>
#include <ui/infra/CachedImageComponent.h>

#include <atomic>

/** The spectrum view's analyser layer: paints the input and the output analyser's newest
    spectrum outlines straight into every OpenGL frame, the output over the input. While a band is
    key-listened only the output spectrum shows, in goldenrod. It takes no mouse clicks.

    Its glass pane is an ordinary child covering it, painted by the framework: over an OpenGL
    context the framework's component layer, and with it the glass, lies over the frame.

    Building it lets both analysers build outlines; destroying it stops them again. The key-listen
    state is not read at construction: it follows the next change of "KEY_LISTEN_BAND_INDEX". */
struct SpectrumAnalyzerRendererB : public vdn::CachedImageComponent<juce::Component, 0, int>,
                                   public vdn::ValueTreeListener
{
    SpectrumAnalyzerRendererB (SpectrumAnalyzerB& inputAnalyzer, SpectrumAnalyzerB& outputAnalyzer, juce::ValueTree& rootTree);
    ~SpectrumAnalyzerRendererB() override;

    /** Render thread (message thread without OpenGL). */
    void paintContent (juce::Graphics& g, juce::Rectangle<int> area) override;

    /** Keeps the glass over the whole renderer. */
    void onResized() override;

    /** Message thread. */
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;

    static juce::Colour inputColour() { return juce::Colours::darkgrey.withAlpha (0.5f); }
    static juce::Colour outputColour() { return juce::Colours::aqua.withAlpha (0.4f); }
    static juce::Colour keyListenOutputColour() { return juce::Colours::goldenrod.withAlpha (0.4f); }

    juce::ValueTree& state;
    SpectrumAnalyzerB* inputAnalyzer = nullptr;
    SpectrumAnalyzerB* outputAnalyzer = nullptr;
    std::atomic<bool> keyListenActive { false };
    SpectrumGlass glass;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SpectrumAnalyzerRendererB)
};
