/*
 * Builds a spectrum display. Each SpectrumAnalyzer passes its size to its FFT processing as the
 * target area, and the renderer collects the newest path from each analyser. The renderer's timer
 * sets updateRequest and asks for a repaint. paintContent then consumes that flag, turns each
 * drawn analyser's path into a filled line in that analyser's colour, and commits the whole set to
 * the line drawer. The analyser list and the colours share index order, and listLock guards both
 * when adding and painting.
 */
#include "LibrarySpectrumAnalyzer.h"

namespace vdn
{
void SpectrumAnalyzer::resized()
{
    fftProcessing.setTargetArea ({ 0, 0, getWidth(), getHeight() });
    fftProcessing.requestReset();
}

juce::Path SpectrumAnalyzer::getPath (juce::Rectangle<int> area)
{
    // A true return from setTargetArea is taken to mean the area changed, so no path built for the
    // old area is drawn.
    if (area.getHeight() >= minimumHeight && ! fftProcessing.setTargetArea (area))
        return fftProcessing.getLatestPath();

    return {};
}

//==============================================================================
SpectrumAnalyzerRenderer::SpectrumAnalyzerRenderer()
{
    setInterceptsMouseClicks (false, false);
    lineDrawer.setName ("Line Drawer for Spectrum Analyzer");
    addAndMakeVisibleCached (lineDrawer);

    timer.action = [this]
    {
        updateRequest = true;
        requestRepaint (true);
    };
    timer.start (updateIntervalMs);
}

SpectrumAnalyzerRenderer::~SpectrumAnalyzerRenderer()
{
    leaveRenderTree();
    timer.stopTimer();

    // Undoes the drawingEnabled that addAnalyzer set, since each analyser may outlive the
    // renderer.
    for (auto* analyser : analysers)
        analyser->fftProcessing.drawingEnabled = false;
}

void SpectrumAnalyzerRenderer::addAnalyzer (SpectrumAnalyzer& analyser, juce::Colour colour)
{
    analyser.fftProcessing.drawingEnabled = true;

    const juce::SpinLock::ScopedLockType lock (listLock);
    analysers.push_back (&analyser);
    colours.add (new juce::Colour (colour));
}

void SpectrumAnalyzerRenderer::onResized()
{
    const auto glBounds = getPublishedBounds();

    for (auto* analyser : analysers)
    {
        analyser->setBounds (0, 0, getWidth(), getHeight());

        const auto target = analyser->fftProcessing.getTargetArea();
        analyser->fftProcessing.setTargetArea ({ target.getX(), target.getY(), juce::jmax (0, glBounds.getWidth()), target.getHeight() });
        analyser->fftProcessing.requestReset();
    }

    lineDrawer.setBounds (0, 0, getWidth(), getHeight());
    lineDrawer.clearLines();
}

void SpectrumAnalyzerRenderer::paintContent (juce::Graphics&, juce::Rectangle<int> area)
{
    const juce::SpinLock::ScopedLockType lock (listLock);

    for (auto* analyser : analysers)
    {
        const auto target = analyser->fftProcessing.getTargetArea();
        analyser->fftProcessing.setTargetArea ({ target.getX(), target.getY(), juce::jmax (0, area.getWidth()), target.getHeight() });
    }

    // Only the first paint after each timer tick goes on; every other paint keeps the lines
    // already committed.
    if (! updateRequest.exchange (false))
        return;

    bool anyPathWaiting = false;

    for (auto* analyser : analysers)
        anyPathWaiting = anyPathWaiting || analyser->fftProcessing.pathQueue.getNumReady() > 0;

    const auto clear = clearRequest.exchange (false);

    if (! anyPathWaiting && ! clear)
        return;

    if (clear)
        lineDrawer.clearLines();

    for (size_t i = 0; i < analysers.size(); ++i)
    {
        auto* analyser = analysers[i];

        if (! analyser->draw.load())
            continue;

        // The drawer maps frame-buffer pixels; the area is in logical ones.
        auto path = analyser->getPath (area);
        // At renderScale 2, a logical point (100, 50) lands on frame-buffer pixel (200, 100).
        path.applyTransform (juce::AffineTransform::scale (renderScale.load()));
        lineDrawer.addLine (OpenGLLineDrawer::Line (std::move (path), juce::gl::GL_TRIANGLE_STRIP,
                                                    colours[(int) i]->getARGB(), 0.01f, 0.0f));
    }

    lineDrawer.commitLines();
}
} // namespace vdn
