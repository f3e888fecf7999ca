#pragma once

#include <core/ListenerUtilities.h>
#include <ui/infra/DelayedCallbackQueue.h>

#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_opengl/juce_opengl.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

// The editor window is drawn through one juce::OpenGLContext. Every cached widget is a node of a
// render tree kept beside the component tree: the master renderer (the editor) owns the window
// context, which lists the top-level nodes and draws them, each followed by its children, on the
// OpenGL render thread.
//
// Threads: the render thread (shared by every context of the process) creates the context, draws
// frames and runs posted jobs; the message thread registers and removes nodes and publishes their
// geometry. Nothing on the render thread waits for the message thread: work that needs it is posted
// to it. Lock order, on every thread: jobLock, then listLock, then child locks from parent to child;
// a thread that holds a child lock takes none of the others.

namespace vdn
{
class OpenGLMasterRenderer;
class WindowOpenGLContext;

/** Moves the first element equal to item to the end of v; false when it is not there. */
template <typename T>
bool moveToBack (std::vector<T>& v, const T& item)
{
    auto it = std::find (v.begin(), v.end(), item);

    if (it == v.end())
        return false;

    v.erase (it);
    v.push_back (item);
    return true;
}

/** OpenGL resources taken from nodes that left the render tree. They are released on the render
    thread, with the context that made them current, by a job of the window context; a bin that is
    destroyed unreleased frees them the same way, so it must only be destroyed with that context
    current. */
struct GLResourceBin
{
    /** Adds an action that frees one resource; it runs with the owning context current. */
    void add (std::function<void()> release) { releases.push_back (std::move (release)); }

    void releaseAll()
    {
        for (auto& release : releases)
            release();

        releases.clear();
    }

    bool isEmpty() const noexcept { return releases.empty(); }

    std::vector<std::function<void()>> releases;
};

/** The rectangles a node publishes for the render thread, in frame-buffer pixels with the origin
    at the bottom left of the editor: where it lies (viewport) and what its parent lets it draw
    into (clip). */
class OpenGLContextClipper
{
public:
    virtual ~OpenGLContextClipper() = default;

    /** The area this clipper draws into; by default its viewport. */
    virtual juce::Rectangle<int> getRenderArea();

    juce::Rectangle<int> getViewport() const;
    juce::Rectangle<int> getClip() const;
    void setViewportAndClip (juce::Rectangle<int> newViewport, juce::Rectangle<int> newClip);

    /** The parent node's clipper; null for a top-level node. Changed only under the parent's
        child lock. */
    OpenGLContextClipper* parentClipper = nullptr;
    mutable juce::SpinLock clipLock;
    juce::Rectangle<int> viewport { 0, 0, 10, 10 };
    juce::Rectangle<int> clip { 0, 0, 10, 10 };
};

/** A widget's bounds in its parent as the message thread last published them. */
class OpenGLBoundsHolder
{
public:
    virtual ~OpenGLBoundsHolder() = default;

    juce::Rectangle<int> getPublishedBounds() const;

    juce::Rectangle<int> bounds { 0, 0, 10, 10 };
    juce::CriticalSection boundsLock;
    juce::Rectangle<int> imageBounds { 0, 0, 10, 10 };
};

/** A node of the render tree. A top-level node is listed by the window context; a child node is
    listed by its parent and drawn after it (later children on top). */
class OpenGLSubRenderer : public juce::OpenGLRenderer,
                          public OpenGLContextClipper
{
public:
    OpenGLSubRenderer() = default;

    /** Leaves the render tree if a derived destructor has not done so already. */
    ~OpenGLSubRenderer() override;

    /** Render thread: a new texture object, then the same on every child. */
    void newOpenGLContextCreated() override;
    void renderOpenGL() override {}
    /** Render thread, or the thread that closes the context with it current: releases the
        texture, then the same on every child. */
    void openGLContextClosing() override;

    virtual void reattachChildren() {}
    virtual void contextDetached() {}
    virtual void movedFromRenderTree() {}
    virtual void requestRepaint (bool repaintComponent) { juce::ignoreUnused (repaintComponent); }
    virtual void setUseOpenGL (bool shouldUseOpenGL) { juce::ignoreUnused (shouldUseOpenGL); }
    virtual void updateGeometry() {}
    virtual void renderVisibilityChanged (bool nowVisible) { juce::ignoreUnused (nowVisible); }

    /** Message thread: joins the master's tree (listed by the window context when topLevel) and
        registers the children with it. */
    void registerWithMaster (OpenGLMasterRenderer* newMaster, bool topLevel);

    /** Appends a child unless it is listed; returns whether it was listed already. The caller
        holds childLock. */
    bool addChildIfAbsent (OpenGLSubRenderer* child);

    /** Message thread: unlinks a child (it is not drawn from the next frame on) and hands its
        OpenGL resources to the render thread. */
    void removeChild (OpenGLSubRenderer* child);

    /** Message thread: leaves the window context's list of top-level nodes. */
    void removeFromContext();

    /** Forgets the master and the window context, here and in every descendant. */
    void detachRecursive();

    bool isParentChainVisible() const;

    /** Message thread: draws this node last among its siblings and among the top-level nodes. */
    void moveToFrontOfRenderLists();

    /** Render thread: draws the visible children in order, each followed by its own children.
        When the message thread is changing the child list, no child is drawn in this frame. */
    void renderChildren();

    /** Stores the render visibility; renderVisibilityChanged follows a change. */
    void setRenderVisible (bool shouldBeVisible);

    /** Message thread, idempotent: unlinks the node from its parent and from the window context
        before the call returns, hands its OpenGL resources (and its descendants') to the render
        thread and forgets the master. The most-derived destructor of every node class calls this
        first, so the render thread never meets a half-destroyed node. */
    void leaveRenderTree();

    /** Message thread, on a node that no frame can reach any more: moves its OpenGL resources into
        the bin and returns the node to drawing without OpenGL. Overrides add their own resources
        and call this base. */
    virtual void handOverGLResources (GLResourceBin& bin);

    std::atomic<OpenGLMasterRenderer*> master { nullptr };
    /** Changed only under the parent's child lock. */
    OpenGLSubRenderer* parent = nullptr;
    juce::SpinLock childLock;
    std::vector<OpenGLSubRenderer*> children;
    std::atomic<WindowOpenGLContext*> context { nullptr };
    std::unique_ptr<juce::OpenGLTexture> texture;
    std::atomic<bool> visible { true };
    std::atomic<bool> skipOwnRendering { false };

    /** handOverGLResources of this node and of every descendant. */
    void handOverRecursive (GLResourceBin& bin);

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE (OpenGLSubRenderer)
    JUCE_DECLARE_NON_COPYABLE (OpenGLSubRenderer)
};

/** The window's juce::OpenGLRenderer: keeps the top-level nodes, runs jobs posted to the render
    thread and draws the tree every frame. */
class WindowOpenGLContext : public juce::OpenGLRenderer
{
public:
    WindowOpenGLContext();
    ~WindowOpenGLContext() override;

    /** Message thread: attaches the framework context to the editor. The context is created on
        the render thread once the editor is showing and closed whenever it stops showing. */
    void attachTo (juce::Component& editorComponent);

    /** Message thread: marks the context detached, detaches it (closing it here, with it current)
        and only then clears the renderer. */
    void detach();

    void newOpenGLContextCreated() override;
    void renderOpenGL() override;
    void openGLContextClosing() override;

    /** Any thread: runs the job at the start of the next frame, with the context current. Jobs
        still queued when the context detaches or closes are destroyed unrun, with the context
        current. */
    void executeOnGLThread (std::function<void (juce::OpenGLContext&)> job);

    /** Message thread: the node is unlisted before this returns, its OpenGL resources (and its
        descendants') go to a job, and it forgets the master. Returns whether it was listed. */
    bool removeSubRenderer (OpenGLSubRenderer* node);

    /** Message thread: the rectangle r (in c's parent, c's bounds when r is empty) in frame-buffer
        pixels, origin at the bottom left of the attached component. */
    juce::Rectangle<int> computeViewport (juce::Component& c, juce::Rectangle<int> r);

    /** Message thread: the scale of the display that holds the editor's top-level window; returns
        whether it changed. False while no editor is known or no display holds it. */
    bool updateDisplayScale();

    /** Whether the framework's rendering scale changed since this was last asked. */
    bool renderScaleChanged();

    /** Message thread, every 55 ms: lays the editor out again after a scale change. */
    void checkScaleChanged();

    /** The scale cached widgets render at: editor scale x display scale. */
    float getRenderScale() const noexcept { return editorScale.load() * displayScale.load(); }

    /** The master of the attached editor, or null. */
    OpenGLMasterRenderer* getMaster() const noexcept { return attachedMaster.load(); }

    juce::OpenGLContext context;
    std::atomic<juce::Component*> attachedComponent { nullptr };
    /** The attached component when it is the root of a render tree (the editor); null otherwise. */
    std::atomic<juce::Component*> editor { nullptr };
    std::atomic<float> displayScale { 1.0f };
    std::atomic<float> glRenderScale { 1.0f };
    std::atomic<float> editorScale { 1.0f };
    juce::Point<int> screenPosition;
    float lastSeenGLScale = 1.0f;
    std::atomic<bool> renderingStarted { false };
    GLint savedViewport[4] {};
    TimerAction scaleWatchTimer;
    std::vector<OpenGLSubRenderer*> topLevelRenderers;
    juce::CriticalSection listLock;
    std::vector<std::function<void (juce::OpenGLContext&)>> glJobs;
    juce::CriticalSection jobLock;
    std::atomic<bool> clearOnly { false };
    std::atomic<bool> attached { false };

    /** Render thread: restores the OpenGL viewport saved when the current top-level node began. */
    void restoreSavedViewport();

    /** The top-left corner of c's bounds in its parent, converted up to desktop space. */
    static juce::Point<float> positionInDesktopSpace (const juce::Component& c);

private:
    bool runJobs();
    void discardJobs();

    std::atomic<juce::OpenGLRenderer*> attachedRenderer { nullptr };
    std::atomic<OpenGLMasterRenderer*> attachedMaster { nullptr };

    JUCE_DECLARE_NON_COPYABLE (WindowOpenGLContext)
};

/** The root of the render tree (the editor is one). Owns the window context. */
class OpenGLMasterRenderer : public OpenGLContextClipper,
                             public juce::OpenGLRenderer
{
public:
    OpenGLMasterRenderer();
    /** Removes the remaining top-level nodes (last first), then detaches the context. */
    ~OpenGLMasterRenderer() override;

    void newOpenGLContextCreated() override;
    void renderOpenGL() override {}
    void openGLContextClosing() override;

    /** Message thread: publishes the editor's viewport and refreshes the geometry of every node. */
    virtual void updateRenderGeometry();

    std::unique_ptr<juce::OpenGLTexture> masterTexture;
    /** The editor's debounce of the end of a rescale. */
    DelayedCallbackQueue resumeQueue;
    /** A second queue for editors that need one; this program schedules nothing on it. */
    DelayedCallbackQueue spareQueue;
    WindowOpenGLContext windowContext;
    /** Made in the constructor on the message thread, so that the render thread may copy it. */
    juce::WeakReference<OpenGLMasterRenderer> selfReference;

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE (OpenGLMasterRenderer)
    JUCE_DECLARE_NON_COPYABLE (OpenGLMasterRenderer)
};

/** The node side of every cached widget; the widget (CachedImageComponent) implements these. */
class CachedImageComponentBase : public OpenGLSubRenderer,
                                 public OpenGLBoundsHolder
{
public:
    virtual void addToParent (juce::Component& parentComponent, OpenGLMasterRenderer* masterToUse, bool shouldBeVisible)
    {
        juce::ignoreUnused (parentComponent, masterToUse, shouldBeVisible);
    }

    virtual void toFront() {}
    virtual void setAlwaysRenderDirect (bool shouldRenderDirect) { juce::ignoreUnused (shouldRenderDirect); }
};
} // namespace vdn
