/*
 * Draws the input and output analysers' spectra straight into each frame of the spectrum view.
 * While a band is key-listened, only the output spectrum is drawn, in its own colour. Drawing
 * stays enabled on both analysers from construction to destruction.
 */
#include "SpectrumAnalyzerRenderer.h"

#include <core/Constants.h>

SpectrumAnalyzerRendererB::SpectrumAnalyzerRendererB (SpectrumAnalyzerB& inputAnalyzerToUse,
                                                      SpectrumAnalyzerB& outputAnalyzerToUse,
                                                      juce::ValueTree& rootTree)
    : state (rootTree),
      inputAnalyzer (&inputAnalyzerToUse),
      outputAnalyzer (&outputAnalyzerToUse)
{
    inputAnalyzer->fftProcessing.setDrawingEnabled (true);
    outputAnalyzer->fftProcessing.setDrawingEnabled (true);

    setInterceptsMouseClicks (false, false);
    setPaintingIsUnclipped (true);

    // The spectra change with every frame: they are painted into the frame, not cached.
    setAlwaysRenderDirect (true);

    addAndMakeVisible (glass);
    listenTo (state);
}

SpectrumAnalyzerRendererB::~SpectrumAnalyzerRendererB()
{
    // The renderer leaves the render tree before drawing is turned off and listening stops.
    leaveRenderTree();

    inputAnalyzer->fftProcessing.setDrawingEnabled (false);
    outputAnalyzer->fftProcessing.setDrawingEnabled (false);
    stopListeningToAll();
}

void SpectrumAnalyzerRendererB::paintContent (juce::Graphics& g, juce::Rectangle<int> area)
{
    // The flag is loaded once, so both draw calls in a frame agree even if the tree changes
    // meanwhile.
    const auto keyListen = keyListenActive.load();

    if (! keyListen)
        inputAnalyzer->drawSpectrum (g, area, inputColour());

    outputAnalyzer->drawSpectrum (g, area, keyListen ? keyListenOutputColour() : outputColour());
}

void SpectrumAnalyzerRendererB::onResized()
{
    glass.setBounds (getLocalBounds());
}

void SpectrumAnalyzerRendererB::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    // Any index other than -1 means a band is key-listened, the same test the editor uses.
    if (property == KEY_LISTEN_BAND_INDEX)
        keyListenActive = (int) tree.getProperty (property) != -1;
}
