#include "FilterResponsePlotter.h"

namespace vdn
{
namespace
{
    constexpr int lineStrip = 3; // GL_LINE_STRIP
    constexpr float flatteningTolerance = 0.01f;
    constexpr int timerIntervalMs = 50;
    constexpr double threadIntervalSeconds = 0.05;
}

FilterResponsePlotter::FilterResponsePlotter (juce::Component* ownerComponent)
    : owner (ownerComponent)
{
    setName ("filterResponsePlotter");
    lineDrawer.setName ("Line Drawer for Filter Response Plotter");

    // The first plotter sets the pace of the shared thread.
    if (ThreadMembership::manager->getInstances().empty())
        ThreadMembership::manager->setIntervalSeconds (threadIntervalSeconds);

    startTimer (timerIntervalMs);
    setInterceptsMouseClicks (false, false);
    drawTexture = false;
    addAndMakeVisibleCached (lineDrawer);

    // Last: from here on the shared thread may reach this plotter.
    ThreadMembership::join();
}

FilterResponsePlotter::~FilterResponsePlotter()
{
    // Waits for a run of the shared thread that is inside updateResponse.
    ThreadMembership::leave();
    stopTimer();
    leaveRenderTree();
}

void FilterResponsePlotter::timerCallback()
{
    if (checkFiltersChanged())
        dirty = true;
}

void FilterResponsePlotter::onResized()
{
    lineDrawer.setBounds (0, 0, getWidth(), getHeight());

    {
        const juce::ScopedLock lock (drawLock);
        lineDrawer.clearLines();
    }

    dirty = true;
}

void FilterResponsePlotter::onOpenGLContextCreated()
{
    dirty = true;
}

void FilterResponsePlotter::onRepaintRequested()
{
    dirty = true;
}

void FilterResponsePlotter::createResponsePath (juce::Path& path)
{
    createResponsePath (path, (float) getViewport().getHeight());
}

void FilterResponsePlotter::createFilledResponsePath (juce::Path& path)
{
    createFilledResponsePath (path, (float) getViewport().getHeight());
}

void FilterResponsePlotter::addCurve (juce::Path& path, juce::uint32 colour)
{
    if (! path.isEmpty())
        lineDrawer.addLine (OpenGLLineDrawer::Line (std::move (path), lineStrip, colour, flatteningTolerance, 0.0f));
}

void FilterResponsePlotter::drawIndividualPass (float height, bool highlightedPass)
{
    for (auto* entry : entries)
    {
        if (! entry->showIndividually.load() || entry->highlighted.load() != highlightedPass)
            continue;

        computeSingleResponse (*entry);

        juce::Path path;
        createFilledResponsePath (path, height);
        addCurve (path, (highlightedPass ? entry->highlightedColour : entry->normalColour).load().getARGB());

        std::fill (magnitudes.begin(), magnitudes.end(), 1.0);
    }
}

void FilterResponsePlotter::updateResponse()
{
    if (externallyDrawn)
    {
        lineDrawer.clearLines();
        return;
    }

    if (! visible.load() || ! dirty.exchange (false))
        return;

    const auto area = getViewport();
    resizeBuffers (area.getWidth());
    const auto height = (float) area.getHeight();

    const juce::ScopedLock lock (drawLock);

    // Highlighted filters last, so they lie over the others; the combined curve over them all.
    if (drawIndividualCurves)
    {
        drawIndividualPass (height, false);
        drawIndividualPass (height, true);
    }

    computeCombinedResponse();

    juce::Path path;
    createResponsePath (path, height);
    addCurve (path, (juce::uint32) curveColour);

    // Committed even when empty, so that a curve too narrow to draw takes the old one away.
    lineDrawer.commitLines();
}
} // namespace vdn
