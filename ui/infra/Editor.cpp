/*
 * Implements the editor base, which draws a fixed-size canvas scaled by one transform and hides
 * the window behind an opaque black pane while it rescales. Scale changes arrive from the host
 * through setScaleFactor, from the user through applyScaleFactor, later through scaleQueue, or on
 * every editor through the manager. After finishInitialisation, each rescale turns the renderer
 * clear-only, resizes the editor and, through updateRenderGeometry, restarts a 0.25 s wait on
 * resumeQueue. When that wait ends, drawing resumes and the pane is hidden. A frame timer makes
 * the OpenGL context draw by repainting one pixel.
 */
#include "Editor.h"

#include <cmath>

namespace vdn
{
namespace
{
// Rejects NaN, infinities, zero and negative scales.
bool isUsableScale (float scale)
{
    return std::isfinite (scale) && scale > 0.0f;
}
} // namespace

//==============================================================================
Editor::BlackPane::BlackPane()
{
    // It takes the clicks too: while it covers the editor, no click reaches a control the user
    // cannot see.
    setOpaque (true);
}

void Editor::BlackPane::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
}

void Editor::BlackPane::componentMovedOrResized (juce::Component& component, bool, bool wasResized)
{
    if (! wasResized)
        return;

    // The pane can only grow: if the editor shrinks from 800x600 to 600x450, the pane stays
    // 800x600.
    setSize (juce::jmax (0, component.getWidth(), getWidth()),
             juce::jmax (0, component.getHeight(), getHeight()));
}

//==============================================================================
float Editor::scaleOfDisplay (const juce::Displays::Display* display)
{
    if (display == nullptr)
        return 1.0f;

    const auto scale = (float) display->scale;
    return isUsableScale (scale) ? scale : 1.0f;
}

Editor::Editor (juce::AudioProcessor& processorToEdit)
    : juce::AudioProcessorEditor (processorToEdit),
      editorManager (manager)
{
    windowContext.displayScale = scaleOfDisplay (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay());

    frameTimer.action = [this] { frameTimerTick(); };
    // initialiseEditor restarts this timer at 1000 / 18, which truncates to the same 55 ms.
    frameTimer.start (55);

    addAndMakeVisible (content);
    blackPane = std::make_unique<BlackPane>();
    // Being a child of content, the shared pop-up is scaled with the canvas.
    content.addChildComponent (*popUpManager.display);
    // The pane follows the editor's size from now on, but it becomes a child only when it is first
    // shown.
    addComponentListener (blackPane.get());

    windowContext.attachedComponent = this;
    windowContext.editor = this;

    setResizable (false, false);
}

Editor::~Editor()
{
    // Normally done by the derived destructor already; repeating it is harmless.
    frameTimer.stopTimer();
    windowContext.detach();
    removeComponentListener (blackPane.get());
}

void Editor::resized()
{
    if (isInitialising)
        return;

    // Content keeps its design size and position; its transform does the scaling.
    content.setBounds (content.getX(), content.getY(), baseWidth, baseHeight);
    layOutContent();
    updateRenderGeometry();
}

void Editor::setScaleFactor (float newScale)
{
    // Compared with the host's last scale, not the current one: after a user zoom of 1.5, the
    // host's repeated 1.0 changes nothing.
    if (! isUsableScale (newScale) || juce::approximatelyEqual (newScale, hostScale))
        return;

    hostScale = newScale;
    applyScaleFactor (newScale);
}

void Editor::applyScaleFactor (float newScale)
{
    if (! isUsableScale (newScale))
        return;

    if (juce::approximatelyEqual (newScale, windowContext.editorScale.load()))
        return;

    if (! isInitialising)
    {
        setBlackPaneVisible (true);
        windowContext.clearOnly = true;
    }

    scaleFactor = newScale;
    windowContext.editorScale = newScale;
    content.setTransform (juce::AffineTransform::scale (newScale));

    if (! isInitialising)
    {
        // An 800x600 canvas at scale 1.25 makes the editor 1000x750.
        setBaseSize (content.getWidth(), content.getHeight());
        updateRenderGeometry();
    }
}

void Editor::setScaleFactorAsync (float newScale)
{
    // The queue's timer wakes at most every 10 ms, so the call runs at the first tick after more
    // than 1 ms.
    scaleQueue.callAfterDelay (0.001, [this, newScale] { applyQueuedScale (newScale); }, 10);
}

void Editor::applyQueuedScale (float newScale)
{
    applyScaleFactor (newScale);
}

void Editor::setScaleFactorOnAllEditors (float newScale)
{
    editorManager->forEach ([newScale] (Editor& editor)
    {
        editor.applyScaleFactor (newScale);
        return true;
    });
}

void Editor::setBaseSize (int width, int height)
{
    baseWidth = width;
    baseHeight = height;

    const auto scaled = juce::Rectangle<int> (width, height).transformedBy (juce::AffineTransform::scale (scaleFactor));
    setBounds (getX(), getY(), scaled.getWidth(), scaled.getHeight());
}

void Editor::initialiseEditor (int width, int height)
{
    setBlackPaneVisible (true);
    setBaseSize (width, height);

    // During construction, geometry publishing and the timer restart wait until after
    // finishInitialisation.
    if (isInitialising)
        return;

    updateRenderGeometry();
    frameTimer.start ((int) (1000.0f / frameRate));
}

void Editor::setBlackPaneVisible (bool show)
{
    if (! show)
    {
        blackPane->setVisible (false);
        return;
    }

    blackPane->setBounds (0, 0, juce::jmax (getWidth(), blackPane->getWidth()), juce::jmax (getHeight(), blackPane->getHeight()));
    blackPane->setVisible (true);

    // The pane is added lazily, and toFront(false) keeps it above any child added later without
    // taking focus.
    if (blackPane->getParentComponent() != this)
        addChildComponent (*blackPane);

    blackPane->toFront (false);
}

void Editor::finishInitialisation()
{
    isInitialising = false;
}

void Editor::shutdownOpenGL()
{
    frameTimer.stopTimer();
    windowContext.detach();
    setLookAndFeel (nullptr);
    removeComponentListener (blackPane.get());
}

juce::Rectangle<int> Editor::getRenderArea()
{
    return content.getBounds();
}

void Editor::updateRenderGeometry()
{
    OpenGLMasterRenderer::updateRenderGeometry();

    // Every geometry change restarts the wait: drawing resumes 0.25 s after the last one, at
    // the next 62 ms tick of the queue.
    resumeQueue.clear();
    // clear stops the timer and resets the wake interval to 1000 ms, so this entry restarts it at
    // min(1000, 62) = 62 ms.
    resumeQueue.callAfterDelay (0.25, [this] { resumeDrawing(); }, 62);
}

void Editor::resumeDrawing()
{
    // The renderer starts drawing again before the cover is removed.
    windowContext.clearOnly = false;
    setBlackPaneVisible (false);
}

void Editor::frameTimerTick()
{
    if (isVisible())
        repaint (0, 0, 1, 1);
}
} // namespace vdn
