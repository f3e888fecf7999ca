/*
 * Computes the spectrum view's filter curves and hands them to an OpenGL line drawer. The setup
 * calls fill the band and end-filter lists and the axes under a spin lock; the timer asks for a
 * redraw when a plotted filter changes, and state-tree callbacks store the selected, hovered and
 * key-listened items in atomics. paintContent then takes the lock without waiting and builds each
 * curve by resetting the plotter's magnitude buffer, letting one or more filters plot into it and
 * turning it into a path. The plotter and line drawer sit in the parent beside this component,
 * which only drives them.
 */
#include "TessaFilterResponsePlotter.h"

#include <core/Constants.h>

#include <algorithm>

namespace
{
    constexpr int lineStrip = 3;     // GL_LINE_STRIP
    constexpr int triangleStrip = 5; // GL_TRIANGLE_STRIP
    constexpr float flatteningTolerance = 0.01f;
    constexpr float thinnestLine = 0.0f;

    constexpr int numBands = 6;
    constexpr int highPassItem = 6;
    constexpr int lowPassItem = 7;

    // The first eight entries of the colour table, copied into a fixed array so drawing reads it
    // without further lookups.
    std::array<juce::Colour, 8> itemColours()
    {
        std::array<juce::Colour, 8> colours;

        for (size_t i = 0; i < colours.size(); ++i)
            colours[i] = bandColourTable[i];

        return colours;
    }
}

TessaFilterResponsePlotter::TessaFilterResponsePlotter (juce::ValueTree rootTree)
    : bandColours (itemColours())
{
    startTimer (timerIntervalMs);

    // The plotter lends its buffers, axes and path builders; it computes and draws nothing itself.
    plotter.stopTimer();
    plotter.externallyDrawn = true;
    plotter.stopTimer();
    plotter.lineDrawer.clearLines();

    setInterceptsMouseClicks (false, false);
    // Its own image is never drawn, so no clipping is needed.
    setPaintingIsUnclipped (true);

    // Its own image stays empty: only the line drawer shows anything.
    drawTexture = false;

    // Looked up under the state lock: a host's restore may add children to the root meanwhile,
    // reallocating its child list.
    const auto keyListenTree = [&rootTree]
    {
        const vdn::ScopedStateTreeLock lock (rootTree);
        return rootTree.getChildWithName (KEY_LISTEN_SUBTREE);
    }();

    callbacks.add (vdn::ValueTreeCallbackUtility::makeIntCallback (keyListenTree, KEY_LISTEN_BAND_INDEX, [this] (int v)
    {
        keyListenBand = v;
        keyListenActive = v != -1;
        requestRepaint (true);
    }));

    callbacks.add (vdn::ValueTreeCallbackUtility::makeIntCallback (rootTree, MOUSE_OVER_INDEX, [this] (int v)
    {
        mouseOverIndex = v;
        requestRepaint (true);
    }));

    callbacks.add (vdn::ValueTreeCallbackUtility::makeIntCallback (rootTree, CURRENT_BAND, [this] (int v)
    {
        // Only a real change asks for a redraw.
        if (currentBand.exchange (v) != v)
            requestRepaint (true);
    }));

    // These two take effect with the next redraw that something else asks for.
    callbacks.add (vdn::ValueTreeCallbackUtility::makeBoolCallback (rootTree, MOUSE_OVER_SPECTRUM, [this] (bool v)
    {
        mouseOverSpectrum = v;
    }));

    callbacks.add (vdn::ValueTreeCallbackUtility::makeBoolCallback (rootTree, BAND_COLORS_ON, [this] (bool v)
    {
        bandColoursOn = v;
    }));
}

TessaFilterResponsePlotter::~TessaFilterResponsePlotter()
{
    leaveRenderTree();
    stopTimer();
    callbacks.clear();
}

void TessaFilterResponsePlotter::setRanges (juce::NormalisableRange<float> frequencyRange,
                                            juce::NormalisableRange<float> gainRange)
{
    const juce::SpinLock::ScopedLockType lock (setupLock);
    plotter.frequencyRange = frequencyRange;
    plotter.gainRange = gainRange;
    // The plotter's frequency points follow the new axes.
    plotter.computeFrequencies();
}

void TessaFilterResponsePlotter::addEndFilter (vdn::PlottableFilter& endFilter)
{
    const juce::SpinLock::ScopedLockType lock (setupLock);
    // Push order fixes the item index: the first end filter added becomes item 6, the second item
    // 7.
    endFilters.push_back (&endFilter);
    endFilter.collectFilters (plotter);
}

void TessaFilterResponsePlotter::addBand (vdn::PlottableFilter& band)
{
    const juce::SpinLock::ScopedLockType lock (setupLock);
    bands.push_back (&band);
    band.collectFilters (plotter);
}

void TessaFilterResponsePlotter::timerCallback()
{
    if (plotter.checkFiltersChanged())
        requestRepaint (true);
}

void TessaFilterResponsePlotter::onAddedToParent (juce::Component& parentToUse, vdn::OpenGLMasterRenderer* masterRenderer)
{
    plotter.addToParent (parentToUse, masterRenderer, true);
    lineDrawer.addToParent (parentToUse, masterRenderer, true);
}

void TessaFilterResponsePlotter::onResized()
{
    // getBounds, not local bounds: plotter and line drawer are siblings in the same parent.
    plotter.setBounds (getBounds());
    lineDrawer.setBounds (getBounds());
}

void TessaFilterResponsePlotter::renderVisibilityChanged (bool nowVisible)
{
    lineDrawer.setRenderVisible (nowVisible);
}

vdn::PlottableFilter* TessaFilterResponsePlotter::itemFilter (int index) const
{
    // A band index within 0 to 5 still gives null if that band was never added.
    if (index >= 0 && index < numBands)
        return (size_t) index < bands.size() ? bands[(size_t) index] : nullptr;

    if (index == highPassItem || index == lowPassItem)
    {
        const auto i = (size_t) (index - highPassItem);
        return i < endFilters.size() ? endFilters[i] : nullptr;
    }

    return nullptr;
}

void TessaFilterResponsePlotter::resetMagnitudes()
{
    // 1.0 is a flat response: every curve starts from it, and filters plotted without a reset in
    // between combine into one curve.
    std::fill (plotter.magnitudes.begin(), plotter.magnitudes.end(), 1.0);
}

void TessaFilterResponsePlotter::addCurve (juce::Path&& path, int drawMode, juce::Colour colour)
{
    // An empty path adds no line.
    if (! path.isEmpty())
        lineDrawer.addLine (vdn::OpenGLLineDrawer::Line (std::move (path), drawMode, colour.getARGB(),
                                                         flatteningTolerance, thinnestLine));
}

void TessaFilterResponsePlotter::addOutline (juce::Colour colour, float height)
{
    juce::Path path;
    plotter.createResponsePath (path, height);
    addCurve (std::move (path), lineStrip, colour);
}

void TessaFilterResponsePlotter::addFill (juce::Colour colour, float height)
{
    juce::Path path;
    plotter.createFilledResponsePath (path, height);
    addCurve (std::move (path), triangleStrip, colour);
}

void TessaFilterResponsePlotter::paintContent (juce::Graphics&, juce::Rectangle<int>)
{
    // The message thread holds this only while it adds filters or sets the axes: never wait for
    // it here, draw at the next frame instead.
    const juce::SpinLock::ScopedTryLockType setup (setupLock);

    if (! setup.isLocked())
    {
        // Asks for a redraw without waiting for the lock, so the frame goes on and the curves
        // follow once setup is done.
        requestRepaint (false);
        return;
    }

    lineDrawer.clearLines();

    const auto area = getViewport();
    // One response point per pixel column of the viewport.
    plotter.resizeBuffers (area.getWidth());
    const auto height = (float) area.getHeight();

    // Indices come from the state tree, where anything may be written: each is checked by
    // itemFilter before it selects a filter or a colour.
    const auto current = currentBand.load();
    const auto hovered = mouseOverIndex.load();

    resetMagnitudes();

    if (keyListenActive.load())
    {
        // Only a band is drawn when key-listening; a selected end filter draws nothing, and the
        // frame is committed empty.
        if (current >= 0 && current < numBands)
        {
            if (auto* band = itemFilter (current))
            {
                band->plotResponse (plotter);
                addOutline (summedCurveColour(), height);
                resetMagnitudes();
            }
        }

        lineDrawer.commitLines();
        return;
    }

    // All bands are plotted whatever their switch; only end filters are left out when off.
    for (auto* band : bands)
        band->plotResponse (plotter);

    for (auto* endFilter : endFilters)
        if (endFilter->isSwitchedOn())
            endFilter->plotResponse (plotter);

    addOutline (summedCurveColour(), height);
    // After the summed outline, each curve below starts again from a flat buffer.
    resetMagnitudes();

    if (mouseOverSpectrum.load() || bandColoursOn.load())
    {
        for (size_t i = 0; i < bands.size() && i < (size_t) numBands; ++i)
        {
            if (! bands[i]->isSwitchedOn())
                continue;

            resetMagnitudes();
            bands[i]->plotResponse (plotter);
            addFill (bandColours[i].withAlpha (bandFillAlpha), height);
            resetMagnitudes();
        }

        for (auto* endFilter : endFilters)
        {
            if (! endFilter->isSwitchedOn())
                continue;

            resetMagnitudes();
            endFilter->plotResponse (plotter);
            addOutline (endFilterCurveColour(), height);
            resetMagnitudes();
        }

        if (auto* selected = itemFilter (current))
        {
            resetMagnitudes();
            selected->plotResponse (plotter);
            // current is at most 7 here, since itemFilter returned non-null, so the colour index
            // is valid.
            addFill (bandColours[(size_t) current].withAlpha (selectedFillAlpha), height);
            resetMagnitudes();
        }

        if (auto* underMouse = itemFilter (hovered))
        {
            // The buffer was already reset after the previous curve, so plotting starts from flat.
            underMouse->plotResponse (plotter);
            addOutline (bandColours[(size_t) hovered].withAlpha (mouseOverAlpha), height);
            resetMagnitudes();
        }
    }

    // The lines gathered in this pass replace the ones the drawer showed before.
    lineDrawer.commitLines();
}
