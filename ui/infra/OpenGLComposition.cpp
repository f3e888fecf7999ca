/*
 * Links sub-renderers into parents or into the window context's top-level list on the message
 * thread. The window context, as the juce::OpenGLContext renderer, runs the queued jobs and then
 * walks that list on the render thread each frame. Removing a node first unlinks it under the list
 * or child lock, then gathers its textures into a GLResourceBin and queues the bin as a job, so
 * the textures are released with the context current. The master renderer owns the window context
 * and publishes viewports computed from the component tree on the message thread.
 */
#include "OpenGLComposition.h"

namespace vdn
{
using namespace juce::gl;

namespace
{
    template <typename T>
    bool eraseFirst (std::vector<T>& v, const T& item)
    {
        // Only the first match is removed; the returned flag is what removeSubRenderer reports as
        // whether the node was listed.
        auto it = std::find (v.begin(), v.end(), item);

        if (it == v.end())
            return false;

        v.erase (it);
        return true;
    }

    /** r, given in comp's own space, in comp's parent's space. */
    juce::Rectangle<float> toParentSpace (const juce::Component& comp, juce::Rectangle<float> r)
    {
        // Position first, then the component's transform, which JUCE applies to the bounds as they
        // lie in the parent.
        r += comp.getPosition().toFloat();

        if (comp.isTransformed())
            r = r.transformedBy (comp.getTransform());

        return r;
    }
}

//==============================================================================
juce::Rectangle<int> OpenGLContextClipper::getRenderArea()
{
    return getViewport();
}

juce::Rectangle<int> OpenGLContextClipper::getViewport() const
{
    const juce::SpinLock::ScopedLockType lock (clipLock);
    return viewport;
}

juce::Rectangle<int> OpenGLContextClipper::getClip() const
{
    const juce::SpinLock::ScopedLockType lock (clipLock);
    return clip;
}

void OpenGLContextClipper::setViewportAndClip (juce::Rectangle<int> newViewport, juce::Rectangle<int> newClip)
{
    // Both rectangles change under one lock, so the render thread never reads a new viewport with
    // an old clip.
    const juce::SpinLock::ScopedLockType lock (clipLock);
    viewport = newViewport;
    clip = newClip;
}

juce::Rectangle<int> OpenGLBoundsHolder::getPublishedBounds() const
{
    const juce::ScopedLock lock (boundsLock);
    return bounds;
}

//==============================================================================
OpenGLSubRenderer::~OpenGLSubRenderer()
{
    // Runs again here in case a derived destructor did not. After a first call the node has no
    // parent, no context and no children, so a second call changes nothing.
    leaveRenderTree();
    // Weak references to this node become null here, before its members are destroyed.
    masterReference.clear();
}

void OpenGLSubRenderer::newOpenGLContextCreated()
{
    texture = std::make_unique<juce::OpenGLTexture>();

    // Children are notified under childLock, so the message thread cannot change the list during
    // the walk.
    const juce::SpinLock::ScopedLockType lock (childLock);

    for (auto* child : children)
        child->newOpenGLContextCreated();
}

void OpenGLSubRenderer::openGLContextClosing()
{
    if (texture != nullptr)
    {
        // Unbinds first, so the texture being released is not left bound.
        glBindTexture (GL_TEXTURE_2D, 0);
        texture->release();
        texture.reset();
    }

    const juce::SpinLock::ScopedLockType lock (childLock);

    for (auto* child : children)
        child->openGLContextClosing();
}

void OpenGLSubRenderer::registerWithMaster (OpenGLMasterRenderer* newMaster, bool topLevel)
{
    jassert (newMaster != nullptr);

    // The master and context are set before the node becomes reachable from the render thread.
    master = newMaster;
    auto* windowContext = &newMaster->windowContext;
    context = windowContext;

    // Only a top-level node joins the window context's list. A duplicate is skipped, so
    // registering twice does not draw the node twice per frame.
    if (topLevel)
    {
        const juce::ScopedLock lock (windowContext->listLock);

        if (std::find (windowContext->topLevelRenderers.begin(), windowContext->topLevelRenderers.end(), this)
                == windowContext->topLevelRenderers.end())
            windowContext->topLevelRenderers.push_back (this);
    }

    {
        const juce::SpinLock::ScopedLockType lock (childLock);

        // Children that are CachedImageComponentBase are not registered here; the others join the
        // same master, never as top-level nodes.
        for (auto* child : children)
            if (dynamic_cast<CachedImageComponentBase*> (child) == nullptr)
                child->registerWithMaster (newMaster, false);
    }

    // A hook that runs after registration; the base does nothing.
    reattachChildren();
}

bool OpenGLSubRenderer::addChildIfAbsent (OpenGLSubRenderer* child)
{
    if (std::find (children.begin(), children.end(), child) != children.end())
        return true;

    children.push_back (child);
    return false;
}

void OpenGLSubRenderer::removeChild (OpenGLSubRenderer* child)
{
    {
        // Unlinking under the parent's child lock means renderChildren, which only tries that
        // lock, either finishes a frame with the child or never reaches it.
        const juce::SpinLock::ScopedLockType lock (childLock);
        child->parentClipper = nullptr;
        child->parent = nullptr;
        eraseFirst (children, child);
    }

    // No frame reaches the child any more; its resources go to the render thread.
    if (auto* windowContext = child->context.load())
        windowContext->removeSubRenderer (child);
}

void OpenGLSubRenderer::removeFromContext()
{
    if (auto* windowContext = context.load())
        windowContext->removeSubRenderer (this);
}

void OpenGLSubRenderer::detachRecursive()
{
    master = nullptr;
    context = nullptr;
    contextDetached();

    const juce::SpinLock::ScopedLockType lock (childLock);

    for (auto* child : children)
        child->detachRecursive();
}

bool OpenGLSubRenderer::isParentChainVisible() const
{
    // Only the ancestors' flags are checked, not this node's own; a node without a parent counts
    // as visible.
    return parent == nullptr || (parent->visible.load() && parent->isParentChainVisible());
}

void OpenGLSubRenderer::moveToFrontOfRenderLists()
{
    if (auto* p = parent)
    {
        const juce::SpinLock::ScopedLockType lock (p->childLock);
        // Each list is searched in turn; where the node is absent, moveToBack finds nothing and
        // changes nothing.
        moveToBack (p->children, static_cast<OpenGLSubRenderer*> (this));
    }

    if (auto* windowContext = context.load())
    {
        const juce::ScopedLock lock (windowContext->listLock);
        moveToBack (windowContext->topLevelRenderers, static_cast<OpenGLSubRenderer*> (this));
    }
}

void OpenGLSubRenderer::renderChildren()
{
    // The message thread holds the lock only while it changes the list: skip one frame rather
    // than wait for it.
    if (! childLock.tryEnter())
        return;

    auto* windowContext = context.load();

    for (auto* child : children)
    {
        // A hidden child skips its whole subtree.
        if (! child->visible.load())
            continue;

        // skipOwnRendering leaves out only the child's own drawing; its children are still drawn.
        if (! child->skipOwnRendering.load())
        {
            child->renderOpenGL();

            // The viewport saved for the current top-level node is restored after each child, so
            // the next sibling starts from it again.
            if (windowContext != nullptr && windowContext->renderingStarted.load())
                windowContext->restoreSavedViewport();
        }

        child->renderChildren();
    }

    childLock.exit();
}

void OpenGLSubRenderer::setRenderVisible (bool shouldBeVisible)
{
    // exchange returns the previous value, so setting the value a node already has calls no hook.
    if (visible.exchange (shouldBeVisible) != shouldBeVisible)
        renderVisibilityChanged (shouldBeVisible);
}

void OpenGLSubRenderer::leaveRenderTree()
{
    // A child is unlinked through its parent, which also hands its resources over; only a
    // parentless node goes straight to the window context.
    if (auto* p = parent)
        p->removeChild (this);
    else if (auto* windowContext = context.load())
        windowContext->removeSubRenderer (this);

    // Children that outlive this node must not reach back to it.
    const juce::SpinLock::ScopedLockType lock (childLock);

    for (auto* child : children)
    {
        child->parent = nullptr;
        child->parentClipper = nullptr;
    }

    children.clear();
}

void OpenGLSubRenderer::handOverGLResources (GLResourceBin& bin)
{
    if (texture == nullptr)
        return;

    // The unique_ptr becomes a shared_ptr because std::function needs a copyable callable. texture
    // is empty afterwards, so a second handover adds nothing.
    bin.add ([t = std::shared_ptr<juce::OpenGLTexture> (std::move (texture))]
    {
        glBindTexture (GL_TEXTURE_2D, 0);
        t->release();
    });
}

void OpenGLSubRenderer::handOverRecursive (GLResourceBin& bin)
{
    handOverGLResources (bin);

    const juce::SpinLock::ScopedLockType lock (childLock);

    for (auto* child : children)
        child->handOverRecursive (bin);
}

//==============================================================================
WindowOpenGLContext::WindowOpenGLContext()
{
    // setRenderer may only be called while the context is detached, which it is during
    // construction.
    context.setRenderer (this);
    context.setOpenGLVersionRequired (juce::OpenGLContext::openGL3_2);
    context.setMultisamplingEnabled (true);
    context.setImageCacheSize (134217728);

    scaleWatchTimer.action = [this] { checkScaleChanged(); };
    scaleWatchTimer.start (55);
}

WindowOpenGLContext::~WindowOpenGLContext()
{
    // The timer stops first so checkScaleChanged cannot run during destruction; detach then closes
    // the context.
    scaleWatchTimer.stopTimer();
    detach();
}

void WindowOpenGLContext::attachTo (juce::Component& editorComponent)
{
    attachedComponent = &editorComponent;
    attachedRenderer = dynamic_cast<juce::OpenGLRenderer*> (&editorComponent);
    attachedMaster = dynamic_cast<OpenGLMasterRenderer*> (&editorComponent);
    // editor is set only when the component is also a master, so updateDisplayScale and
    // checkScaleChanged do nothing for other components.
    editor = attachedMaster.load() != nullptr ? &editorComponent : nullptr;

    // The renderer may only be set while detached; a context detached earlier got it cleared.
    if (context.getTargetComponent() == nullptr)
        context.setRenderer (this);

    // Set before the framework attaches, so the first frame's checks of attached already pass.
    attached = true;
    context.attachTo (editorComponent);
}

void WindowOpenGLContext::detach()
{
    // Cleared first, so a frame or job loop already running stops at its next check.
    attached = false;
    context.detach();
    context.setRenderer (nullptr);
}

void WindowOpenGLContext::newOpenGLContextCreated()
{
    if (auto* renderer = attachedRenderer.load())
        renderer->newOpenGLContextCreated();

    {
        const juce::ScopedLock lock (listLock);

        for (auto* node : topLevelRenderers)
            node->newOpenGLContextCreated();
    }

    // Geometry comes from the component tree, which only the message thread may read.
    if (auto* masterRenderer = attachedMaster.load())
    {
        // The weak reference becomes null if the master is destroyed before the message thread
        // runs the lambda.
        juce::MessageManager::callAsync ([weakMaster = masterRenderer->selfReference]
        {
            if (auto* m = weakMaster.get())
                m->updateRenderGeometry();
        });
    }
}

void WindowOpenGLContext::renderOpenGL()
{
    if (attachedComponent.load() == nullptr && ! attached.load())
        return;

    // renderingStarted lets renderChildren restore viewports; glRenderScale is read back on the
    // message thread by renderScaleChanged.
    renderingStarted = true;
    glRenderScale = (float) context.getRenderingScale();

    // Jobs run before anything is drawn; if a detach begins partway through them, the frame is
    // abandoned.
    if (! runJobs())
        return;

    // clearOnly paints an opaque black frame and leaves the whole tree undrawn.
    if (clearOnly.load())
    {
        juce::OpenGLHelpers::clear (juce::Colour (0xff000000));
        return;
    }

    if (auto* renderer = attachedRenderer.load())
        renderer->renderOpenGL();

    const juce::ScopedLock lock (listLock);

    for (auto* node : topLevelRenderers)
    {
        if (! attached.load())
            break;

        if (clearOnly.load())
        {
            glClearColor (0.0f, 0.0f, 0.0f, 1.0f);
            glClear (GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
            break;
        }

        // Saved per top-level node, so each node and its subtree start from the viewport the frame
        // began with.
        glGetIntegerv (GL_VIEWPORT, savedViewport);

        if (node->visible.load() && node->isParentChainVisible())
        {
            if (! node->skipOwnRendering.load())
            {
                node->renderOpenGL();
                restoreSavedViewport();
            }

            node->renderChildren();
        }

        // Restored again after the children, so the next top-level node starts clean.
        restoreSavedViewport();
    }
}

void WindowOpenGLContext::openGLContextClosing()
{
    if (auto* renderer = attachedRenderer.load())
        renderer->openGLContextClosing();

    {
        const juce::ScopedLock lock (listLock);

        for (auto* node : topLevelRenderers)
            node->openGLContextClosing();
    }

    // The context is current here: whatever the queued jobs hold is freed on it.
    discardJobs();
    // Until the next frame, renderChildren no longer restores viewports.
    renderingStarted = false;
}

void WindowOpenGLContext::executeOnGLThread (std::function<void (juce::OpenGLContext&)> job)
{
    const juce::ScopedLock lock (jobLock);
    glJobs.push_back (std::move (job));
}

bool WindowOpenGLContext::runJobs()
{
    const juce::ScopedLock lock (jobLock);

    // Jobs posted by a job run in the next frame.
    auto jobs = std::exchange (glJobs, {});

    for (auto& job : jobs)
    {
        // Stops at the first job that finds the context detached; that job and the later ones are
        // destroyed unrun with the local vector.
        if (! attached.load())
            return false;

        job (context);
    }

    return true;
}

void WindowOpenGLContext::discardJobs()
{
    // The queue is swapped out under the lock, and the jobs are destroyed only when dropped leaves
    // scope, after jobLock is released.
    std::vector<std::function<void (juce::OpenGLContext&)>> dropped;

    {
        const juce::ScopedLock lock (jobLock);
        dropped.swap (glJobs);
    }
}

void WindowOpenGLContext::restoreSavedViewport()
{
    glViewport (savedViewport[0], savedViewport[1], savedViewport[2], savedViewport[3]);
}

bool WindowOpenGLContext::removeSubRenderer (OpenGLSubRenderer* node)
{
    bool wasListed = false;

    {
        const juce::ScopedLock lock (listLock);
        wasListed = eraseFirst (topLevelRenderers, node);
    }

    // No frame reaches the node now (a child was unlinked from its parent before this call).
    GLResourceBin bin;
    // The node is no longer listed (or was already unlinked from its parent), so no frame can draw
    // it while its textures move into the bin.
    node->handOverRecursive (bin);

    if (! bin.isEmpty())
    {
        // Without a native context there is nothing left to free: closing released it all.
        jassert (context.isAttached());

        // The bin travels in a shared_ptr, so every copy of the job shares one bin and releaseAll
        // empties it once.
        auto shared = std::make_shared<GLResourceBin> (std::move (bin));
        executeOnGLThread ([shared] (juce::OpenGLContext&) { shared->releaseAll(); });
    }

    // The master and context are forgotten only after the handover, which needs context to find
    // the resources.
    node->detachRecursive();
    return wasListed;
}

juce::Point<float> WindowOpenGLContext::positionInDesktopSpace (const juce::Component& c)
{
    // Example: c at (10,20) under a parent at (100,50) with no transform gives (110,70), then each
    // further ancestor's offset is added up to the top-level component.
    auto position = c.getBoundsInParent().getPosition().toFloat();

    for (auto* p = c.getParentComponent(); p != nullptr; p = p->getParentComponent())
        position = toParentSpace (*p, { position.x, position.y, 0.0f, 0.0f }).getPosition();

    return position;
}

juce::Rectangle<int> WindowOpenGLContext::computeViewport (juce::Component& c, juce::Rectangle<int> r)
{
    // A non-empty r is taken through c's transform; an empty r uses c's bounds, which already lie
    // in the parent's space.
    auto area = (r.getWidth() > 0 && r.getHeight() > 0) ? r.toFloat().transformedBy (c.getTransform())
                                                        : c.getBounds().toFloat();

    for (auto* p = c.getParentComponent(); p != nullptr; p = p->getParentComponent())
        area = toParentSpace (*p, area);

    auto* attachedTo = attachedComponent.load();
    const auto origin = attachedTo != nullptr ? positionInDesktopSpace (*attachedTo) : juce::Point<float>();
    // This also records the attached component's desktop position as a side effect.
    screenPosition = origin.roundToInt();

    const auto x = area.getX() - origin.x;
    const auto y = area.getY() - origin.y;
    const auto editorHeight = attachedTo != nullptr ? (float) attachedTo->getBoundsInParent().getHeight() : 0.0f;
    const auto s = displayScale.load();

    // OpenGL puts the viewport origin at the bottom left, so y is flipped. Example: editor height
    // 400, area y 50, height 100, x 30, scale 2 gives x 60, y (400-50-100)*2 = 500, size scaled
    // likewise.
    return { juce::roundToInt (x * s),
             juce::roundToInt ((editorHeight - y - area.getHeight()) * s),
             juce::roundToInt (area.getWidth() * s),
             juce::roundToInt (area.getHeight() * s) };
}

bool WindowOpenGLContext::updateDisplayScale()
{
    auto* editorComponent = editor.load();

    if (editorComponent == nullptr)
        return false;

    // The display of the window that holds the editor; with no display at all there is no scale.
    const auto* display = juce::Desktop::getInstance().getDisplays()
                              .getDisplayForRect (editorComponent->getTopLevelComponent()->getScreenBounds());

    if (display == nullptr)
        return false;

    const auto newScale = (float) display->scale;
    // Returns true on the first real display reading that differs from the stored scale, for
    // instance 2 against the initial 1.
    const auto oldScale = displayScale.exchange (newScale);
    return ! juce::approximatelyEqual (oldScale, newScale);
}

bool WindowOpenGLContext::renderScaleChanged()
{
    const auto current = glRenderScale.load();

    // lastSeenGLScale is read and written only here, on the message thread.
    if (juce::approximatelyEqual (lastSeenGLScale, current))
        return false;

    lastSeenGLScale = current;
    return true;
}

void WindowOpenGLContext::checkScaleChanged()
{
    // Both are evaluated before the test, so each one records its current value even when the
    // other reports a change.
    const auto displayChanged = updateDisplayScale();
    const auto renderChanged = renderScaleChanged();

    // Re-laying out the editor recomputes sizes and viewports for the new scale.
    if (displayChanged || renderChanged)
        if (auto* editorComponent = editor.load())
            editorComponent->resized();
}

//==============================================================================
OpenGLMasterRenderer::OpenGLMasterRenderer()
{
    selfReference = this;
}

OpenGLMasterRenderer::~OpenGLMasterRenderer()
{
    // Takes the last node under listLock, then removes it with the lock released, since
    // removeSubRenderer takes listLock itself. Each removal unlists the node, so the list shrinks
    // by one per pass until it is empty.
    for (;;)
    {
        OpenGLSubRenderer* last = nullptr;

        {
            const juce::ScopedLock lock (windowContext.listLock);

            if (windowContext.topLevelRenderers.empty())
                break;

            last = windowContext.topLevelRenderers.back();
        }

        windowContext.removeSubRenderer (last);
    }

    // The context is detached only after every node has queued its resources.
    windowContext.detach();
    // Weak references such as selfReference become null here, so a pending updateRenderGeometry
    // post does nothing.
    masterReference.clear();
}

void OpenGLMasterRenderer::newOpenGLContextCreated()
{
    masterTexture = std::make_unique<juce::OpenGLTexture>();
}

void OpenGLMasterRenderer::openGLContextClosing()
{
    // Unbinds before releasing, as the sub-renderers do.
    glBindTexture (GL_TEXTURE_2D, 0);

    if (masterTexture != nullptr)
        masterTexture->release();

    masterTexture.reset();
}

void OpenGLMasterRenderer::updateRenderGeometry()
{
    auto* attachedTo = windowContext.attachedComponent.load();

    if (attachedTo == nullptr)
        return;

    windowContext.screenPosition = WindowOpenGLContext::positionInDesktopSpace (*attachedTo).roundToInt();

    // An empty rectangle selects the editor's own bounds. Example: an 800x600 editor at scale 1
    // gives (0,0,800,600), used as both viewport and clip.
    const auto editorViewport = windowContext.computeViewport (*attachedTo, {});
    setViewportAndClip (editorViewport, editorViewport);

    const juce::ScopedLock lock (windowContext.listLock);

    // Nodes refresh their geometry under listLock, so the top-level list cannot change during the
    // walk.
    for (auto* node : windowContext.topLevelRenderers)
        node->updateGeometry();
}
} // namespace vdn
