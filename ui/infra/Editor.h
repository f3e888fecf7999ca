#pragma once

#include <core/ListenerUtilities.h>
#include <ui/infra/DelayedCallbackQueue.h>
#include <ui/infra/OpenGLComposition.h>
#include <ui/infra/PopUpDisplay.h>
#include <ui/infra/SharedInstanceManagers.h>

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace vdn
{
class Editor;

/** Every open editor of the process, in order of construction, so that one zoom choice reaches
    them all. Made by the first editor and gone with the last. */
class EditorManager : public GlobalInstanceManager<Editor>
{
public:
    static std::shared_ptr<EditorManager> getShared()
    {
        return SharedInstanceHolder<EditorManager>::getOrCreate();
    }

    /** The live manager, or null; never creates one. */
    static std::shared_ptr<EditorManager> getExisting()
    {
        return SharedInstanceHolder<EditorManager>::getExisting();
    }
};

/** The base of a plug-in editor: a fixed design canvas (content) laid out at its design size and
    scaled as a whole by one factor, every cached widget composited through the window's OpenGL
    context, the value pop-up shared by all widgets, a black cover that hides the window while it
    is rescaled, and a 55 ms frame timer.

    A derived editor builds its children inside content, then: attaches the window context,
    applyScaleFactor (the user's zoom; during construction it only stores the scale),
    initialiseEditor (design size, so the editor has its zoomed size from then on),
    finishInitialisation, resized. Its destructor calls shutdownOpenGL before any of its own
    members goes.

    Message thread only; the OpenGL thread reads the scale and the clear-only flag as atomics. */
class Editor : public juce::AudioProcessorEditor,
               public OpenGLMasterRenderer,
               public GloballyManagedInstance<Editor, EditorManager, true>
{
public:
    /** Covers the whole editor in black while it is rescaled; grows with the editor but never
        shrinks. */
    class BlackPane : public juce::Component,
                      public juce::ComponentListener
    {
    public:
        BlackPane();

        void paint (juce::Graphics& g) override;
        void componentMovedOrResized (juce::Component& component, bool wasMoved, bool wasResized) override;
    };

    explicit Editor (juce::AudioProcessor& processor);
    ~Editor() override;

    /** Sets the bounds of every child inside content, in design units. */
    virtual void layOutContent() = 0;

    void resized() override;

    /** Rescales the whole editor: the user's zoom, and a new display scale from the host. A scale
        equal to the current one, or one that is not a finite positive number, changes nothing.
        During construction only the scale and the canvas's transform are stored; afterwards the
        window turns black until about 0.31 s after the last geometry change. */
    void applyScaleFactor (float newScale);

    /** The framework's entry, through which a format adapter passes the host's display scale:
        right after it has built the editor (1.0 while the host has reported none) and whenever
        the host reports a new one. The host's scale and the user's zoom set the same value, but
        only a scale other than the one the host gave last rescales (applyScaleFactor): the
        adapter's repeat of the host's scale, above all the 1.0 it hands every new editor, leaves
        the zoom the editor opened at in place. */
    void setScaleFactor (float newScale) override;

    /** applyScaleFactor about 1 ms from now. */
    void setScaleFactorAsync (float newScale);

    /** applyScaleFactor on every open editor, in order of construction. */
    void setScaleFactorOnAllEditors (float newScale);

    /** Stores the design size; the editor becomes that size times the scale, rounded up. */
    void setBaseSize (int width, int height);

    /** For the derived constructor: black cover on, the design size stored. */
    void initialiseEditor (int width, int height);

    void setBlackPaneVisible (bool show);

    /** The derived editor has built all its children: layout and rescaling take effect from now. */
    void finishInitialisation();

    /** For the derived destructor: stops the frame timer, detaches the OpenGL context (marked
        detached, detached, then without renderer), and clears the look-and-feel. */
    void shutdownOpenGL();

    /** The canvas: its position in the editor and its design size. */
    juce::Rectangle<int> getRenderArea() override;

    /** Publishes the geometry of the render tree, then restarts the wait before drawing resumes. */
    void updateRenderGeometry() override;

    /** Ends a rescale: drawing resumes and the black cover goes. */
    void resumeDrawing();

    /** Every 55 ms: while the editor is visible, a one-pixel repaint that makes the OpenGL context
        draw a frame. */
    void frameTimerTick();

    /** The scale of a display, or 1.0 without a display or with an unusable scale. */
    static float scaleOfDisplay (const juce::Displays::Display* display);

    std::shared_ptr<EditorManager> editorManager;
    std::unique_ptr<BlackPane> blackPane;
    bool isInitialising = true;
    float scaleFactor = 1.0f;
    /** The display scale the host gave last through setScaleFactor; 1.0 until it gives one. */
    float hostScale = 1.0f;
    juce::Component content;
    PopUpDisplayManager popUpManager { content };
    DelayedCallbackQueue scaleQueue;
    int baseHeight = 10, baseWidth = 10;
    float frameRate = 18.0f;
    TimerAction frameTimer;

private:
    void applyQueuedScale (float newScale);

    JUCE_DECLARE_NON_COPYABLE (Editor)
};
} // namespace vdn
