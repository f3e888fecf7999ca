#pragma once

#include <ui/infra/OpenGLComposition.h>
#include <ui/infra/PopUpDisplayHolder.h>
#include <ui/infra/SharedInstanceManagers.h>

#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_opengl/juce_opengl.h>

#include <atomic>
#include <functional>

// Cached widgets: components whose drawing is kept in an image and redrawn only when the widget
// asks for it. Without an OpenGL context the image is drawn by the framework's painting on the
// message thread; while the window's context lives, the render thread redraws the image when
// needed, uploads it into the widget's texture and draws that every frame.

namespace vdn
{
/** Joins the shared 30 Hz timer for as long as it lives. */
class TimedPainterBase : public GlobalTimedActionInstance<TimedPainterBase, 30>
{
public:
    TimedPainterBase() = default;
};

/** A component that asks for repaints by raising a flag; the shared 30 Hz timer turns a raised
    flag into one framework repaint, so a component repaints at most once per 33 ms tick. */
template <typename ComponentType>
class TimedPainter : public TimedPainterBase,
                     public ComponentType
{
public:
    template <typename... Args>
    explicit TimedPainter (Args&&... args) : ComponentType (std::forward<Args> (args)...)
    {
    }

    /** Message thread, every 33 ms: one repaint when one was requested since the last tick. */
    void timedAction() override
    {
        if (! enabled.load())
            return;

        if (repaintRequested.exchange (false))
            ComponentType::repaint();
    }

    std::atomic<bool> repaintRequested { false };
    /** False while the widget is drawn through OpenGL. */
    std::atomic<bool> enabled { true };
};

/** The image of a cached widget and how it is redrawn. */
struct CachedImageState
{
    /** Render thread, context current: a cleared OpenGL image of r's size (25 x 25 for an empty
        r, written back into r). */
    void createOpenGLImage (juce::Rectangle<int>& r);

    /** A cleared native image of the current image's size; the content is not copied. With the
        OpenGL context current, the OpenGL image is freed here. */
    void convertToNativeImage();

    /** Gives the image the size a redraw at this scale needs (see render). */
    void resize (juce::Rectangle<int>& r, float scale);

    /** Redraws the image: cleared, then paintFunction over its whole area. Under OpenGL, the parts
        outside visibleArea (both rectangles in frame-buffer pixels, origin bottom left) are cut
        away first. */
    juce::Image render (bool resizeFirst, juce::Rectangle<int> bounds, juce::Rectangle<int> visibleArea, float scale);

    /** Software drawing: redraws when needed and draws the image at the origin. */
    void drawInto (juce::Graphics& g);

    /** Software images follow the component's size. */
    void resizeNativeImage (juce::Rectangle<int> r);

    /** Switches between OpenGL and native images. */
    void setUseOpenGLImage (bool shouldUseOpenGL);

    /** A reference to the current image. */
    juce::Image getImage() const;

    juce::Component* target = nullptr;
    std::atomic<bool> useOpenGLImage { false };
    juce::Image image;
    std::atomic<bool> needsRepaint { true };
    bool applyRenderScale = true;
    std::function<void (juce::Graphics&, juce::Rectangle<int>)> paintFunction;

    /** Guards swapping image and switching useOpenGLImage: the message thread resizes software
        images while the render thread may switch to OpenGL ones. Held only for the swap. */
    mutable juce::SpinLock imageLock;

private:
    void replaceImage (juce::Image newImage);
};

/** A cached widget over the component type ComponentType. Derived widgets draw in paintContent
    and react through the on... hooks instead of the framework's own handlers.

    paintContent runs on the message thread while no OpenGL context exists and on the render
    thread while one does: there it may read only atomics, copies made on the message thread and
    fixed tables, and must not wait for the message thread.

    The most-derived destructor of every widget class must call leaveRenderTree() first, so that
    the render thread stops reaching the widget before any of its members goes. */
template <typename ComponentType, int mode = 0, typename Drawer = int>
class CachedImageComponent : public TimedPainter<ComponentType>,
                             public CachedImageComponentBase,
                             public PopUpDisplayHolder
{
public:
    template <typename... Args>
    explicit CachedImageComponent (Args&&... args)
        : TimedPainter<ComponentType> (std::forward<Args> (args)...)
    {
        imageState.target = this;
        imageState.image = juce::Image (juce::Image::ARGB, 20, 20, true, juce::NativeImageType());
        imageState.paintFunction = [this] (juce::Graphics& g, juce::Rectangle<int> area) { paintContent (g, area); };
    }

    ~CachedImageComponent() override
    {
        leaveRenderTree();
    }

    //==============================================================================
    // The widget's hooks.

    /** Draws the widget into area, the whole image with its origin at (0, 0). */
    virtual void paintContent (juce::Graphics&, juce::Rectangle<int>) {}
    /** After a size change: lay out children. */
    virtual void onResized() {}
    /** After a position change. */
    virtual void onMoved() {}
    /** Render thread (or the closing thread, context current), before the widget's OpenGL
        resources go. */
    virtual void onOpenGLContextClosing() {}
    /** Render thread, after the widget switched to OpenGL images: create OpenGL resources here. */
    virtual void onOpenGLContextCreated() {}
    virtual void onVisibilityChanged() {}
    virtual void onEnablementChanged (bool isNowEnabled) { juce::ignoreUnused (isNowEnabled); }
    /** Never called here; widgets drawn by a proxy pass the setting on. */
    virtual void setInterceptsMouseClicksCached (bool allowClicks, bool allowClicksOnChildren)
    {
        juce::ignoreUnused (allowClicks, allowClicksOnChildren);
    }
    /** At the end of every requestRepaint, on the caller's thread. */
    virtual void onRepaintRequested() {}
    virtual void onAddedToParent (juce::Component& parentToUse, OpenGLMasterRenderer* masterRenderer)
    {
        juce::ignoreUnused (parentToUse, masterRenderer);
    }

    //==============================================================================
    /** Any thread: marks the image out of date; with repaintComponent also asks the framework
        for a repaint at the next 30 Hz tick. */
    void requestRepaint (bool repaintComponent) override
    {
        imageState.needsRepaint = true;

        if (repaintComponent)
            this->repaintRequested = true;

        needsUpload = true;
        onRepaintRequested();
    }

    void setUseOpenGL (bool shouldUseOpenGL) override
    {
        imageState.setUseOpenGLImage (shouldUseOpenGL);
        requestRepaint (true);
        this->enabled = ! shouldUseOpenGL;
    }

    void setAlwaysRenderDirect (bool shouldRenderDirect) override
    {
        alwaysRenderDirect = shouldRenderDirect;
        requestRepaint (true);
    }

    /** Publishes new bounds for the render thread; empty rectangles are ignored. */
    void applyBounds (juce::Rectangle<int> r, bool updateWhenActive)
    {
        if (r.getWidth() <= 0 || r.getHeight() <= 0)
            return;

        if (this->getWidth() <= 0 || this->getHeight() <= 0)
            this->setBounds (r);

        {
            const juce::ScopedLock lock (boundsLock);

            if (bounds == r)
                return;

            bounds = r;
            imageBounds = r;
        }

        imageState.resizeNativeImage (r.withZeroOrigin());

        if (glActive.load() && updateWhenActive)
            updateGeometry();
    }

    //==============================================================================
    // Component side.

    void setVisible (bool shouldBeVisible) override
    {
        setVisibleAndNotify (shouldBeVisible, shouldBeVisible);
    }

    /** Sets the component's visibility and, separately, whether the render tree draws it. */
    void setVisibleAndNotify (bool componentVisible, bool renderVisible)
    {
        const auto wasVisible = this->isVisible();
        ComponentType::setVisible (componentVisible);
        setRenderVisible (renderVisible);

        if (wasVisible == componentVisible && skipOwnRendering.load())
            onVisibilityChanged();
    }

    void visibilityChanged() override
    {
        if (this->isVisible())
            requestRepaint (true);

        setRenderVisible (this->isVisible());
        onVisibilityChanged();
    }

    void enablementChanged() override
    {
        ComponentType::enablementChanged();
        requestRepaint (true);
        onEnablementChanged (this->isEnabled());
    }

    void paint (juce::Graphics& g) override
    {
        if (glActive.load() || ! this->enabled.load())
            return;

        imageState.drawInto (g);
    }

    void resized() override
    {
        const auto unchanged = this->getBounds() == getPublishedBounds();
        applyBounds (this->getBounds(), false);
        ComponentType::resized();
        onResized();

        if (isInRenderTree() && ! unchanged)
            updateGeometry();

        requestRepaint (true);
    }

    void moved() override
    {
        const auto unchanged = this->getBounds() == getPublishedBounds();
        applyBounds (this->getBounds(), false);
        ComponentType::moved();
        onMoved();
        requestRepaint (true);

        if (isInRenderTree() && ! unchanged)
            updateGeometry();
    }

    void movedFromRenderTree() override
    {
        const auto unchanged = this->getBounds() == getPublishedBounds();
        applyBounds (this->getBounds(), false);
        onMoved();
        requestRepaint (true);

        if (isInRenderTree() && ! unchanged)
            updateGeometry();
    }

    //==============================================================================
    // Render-tree side.

    /** Adds the widget to a parent component and registers it with the master (as a top-level
        node unless it has a parent node). */
    void addToParent (juce::Component& parentToUse, OpenGLMasterRenderer* masterRenderer, bool shouldBeVisible) override
    {
        parentToUse.addChildComponent (this);
        setVisibleAndNotify (shouldBeVisible, visible.load());
        registerWithMaster (masterRenderer, parent == nullptr);
        onAddedToParent (parentToUse, masterRenderer);
    }

    void reattachChildren() override
    {
        std::vector<OpenGLSubRenderer*> childNodes;

        {
            const juce::SpinLock::ScopedLockType lock (childLock);
            childNodes = children;
        }

        auto* masterRenderer = master.load();

        for (auto* child : childNodes)
        {
            if (auto* cached = dynamic_cast<CachedImageComponentBase*> (child))
            {
                auto* childComponent = dynamic_cast<juce::Component*> (child);
                cached->addToParent (*this, masterRenderer, childComponent == nullptr || childComponent->isVisible());
            }
        }
    }

    using ComponentType::toFront;

    void toFront() override
    {
        ComponentType::toFront (true);
        moveToFrontOfRenderLists();
    }

    /** Adds a child component; a child that is a render node becomes this node's child and is
        drawn after it, inside its viewport, and shows this widget's pop-up display. */
    template <typename ChildType>
    void addAndMakeVisibleCached (ChildType& child)
    {
        this->addChildComponent (child);

        if (auto* node = dynamic_cast<OpenGLSubRenderer*> (&child))
        {
            const juce::SpinLock::ScopedLockType lock (childLock);
            node->parentClipper = this;
            node->parent = this;
            addChildIfAbsent (node);

            if (auto* holder = dynamic_cast<PopUpDisplayHolder*> (&child))
                holder->display = display;
        }

        child.setVisible (true);
    }

    /** Render thread, context current. */
    void newOpenGLContextCreated() override
    {
        setUseOpenGL (true);
        glActive = true;

        if (auto* windowContext = context.load())
            renderScale = windowContext->getRenderScale();

        auto area = getPublishedBounds();
        imageState.createOpenGLImage (area);
        onOpenGLContextCreated();
        requestRepaint (true);
        // The window context refreshes every node's geometry on the message thread.
        OpenGLSubRenderer::newOpenGLContextCreated();
    }

    /** Render thread or the closing thread, context current. */
    void openGLContextClosing() override
    {
        glActive = false;
        setUseOpenGL (false);
        imageState.convertToNativeImage();
        onOpenGLContextClosing();
        OpenGLSubRenderer::openGLContextClosing();
    }

    /** Message thread, the widget unreachable from the render thread: its OpenGL image goes with
        its texture, and it draws through the framework again. */
    void handOverGLResources (GLResourceBin& bin) override
    {
        glActive = false;

        if (imageState.useOpenGLImage.load())
        {
            if (auto glImage = imageState.getImage(); glImage.isValid())
                bin.add ([glImage]() mutable { glImage = juce::Image(); });

            setUseOpenGL (false);
            imageState.convertToNativeImage();
        }

        OpenGLSubRenderer::handOverGLResources (bin);
    }

    void renderOpenGL() override
    {
        auto* windowContext = context.load();

        if (windowContext == nullptr)
            return;

        if (texture == nullptr)
            texture = std::make_unique<juce::OpenGLTexture>();

        renderScale = windowContext->getRenderScale();

        const auto viewportArea = getViewport();
        const auto clipArea = parentClipper != nullptr ? parentClipper->getViewport() : getClip();

        if (needsUpload.exchange (false) && ! alwaysRenderDirect)
            texture->loadImage (imageState.render (true, viewportArea, clipArea, renderScale));

        if (alwaysRenderDirect)
        {
            renderDirect (*windowContext, viewportArea, clipArea);
            return;
        }

        if (drawTexture)
        {
            using namespace juce::gl;
            glViewport (viewportArea.getX(), viewportArea.getY(), viewportArea.getWidth(), viewportArea.getHeight());
            // Drawing into an OpenGL image may leave another texture unit active.
            windowContext->context.extensions.glActiveTexture (GL_TEXTURE0);
            texture->bind();
            const juce::Rectangle<int> textureArea (texture->getWidth(), texture->getHeight());
            windowContext->context.copyTexture (textureArea, textureArea, texture->getWidth(), texture->getHeight(), false);
            texture->unbind();
        }
    }

    /** Message thread: publishes the widget's viewport and clip for the render thread. */
    void updateGeometry() override
    {
        auto* windowContext = context.load();

        if (master.load() == nullptr || windowContext == nullptr)
            return;

        const auto viewportArea = windowContext->computeViewport (*this, getPublishedBounds());
        auto clipArea = viewportArea;

        if (parent != nullptr)
        {
            clipArea = parentClipper != nullptr ? parentClipper->getViewport() : parent->getViewport();
        }
        else if (auto* parentToUse = this->getParentComponent();
                 parentToUse != nullptr && parentToUse != windowContext->attachedComponent.load())
        {
            clipArea = windowContext->computeViewport (*parentToUse, parentToUse->getBounds());
        }

        setViewportAndClip (viewportArea, clipArea);
        requestRepaint (true);

        // Only the message thread changes the list, and this is it: the try is a courtesy to a
        // frame that is walking the children.
        const auto locked = childLock.tryEnter();

        for (auto* child : children)
            child->updateGeometry();

        if (locked)
            childLock.exit();
    }

    bool isInRenderTree() const noexcept { return master.load() != nullptr; }

    CachedImageState imageState;
    std::atomic<bool> needsUpload { true };
    bool alwaysRenderDirect = false;
    std::atomic<bool> glActive { false };
    std::atomic<float> renderScale { 1.0f };
    bool drawTexture = true;

private:
    void renderDirect (WindowOpenGLContext& windowContext, juce::Rectangle<int> viewportArea, juce::Rectangle<int> clipArea)
    {
        auto* masterRenderer = master.load();

        if (masterRenderer == nullptr)
            return;

        const auto frame = masterRenderer->getRenderArea().toFloat() * renderScale.load();
        const auto frameWidth = juce::roundToInt (frame.getWidth());
        const auto frameHeight = juce::roundToInt (frame.getHeight());

        auto llgc = juce::createOpenGLGraphicsContext (windowContext.context, 0u, frameWidth, frameHeight);

        if (llgc == nullptr)
            return;

        juce::Graphics g (*llgc);
        g.setColour (juce::Colour (0xffff0000));

        const auto visiblePart = viewportArea.getIntersection (clipArea);
        const auto v = visiblePart.isEmpty() ? viewportArea : visiblePart;
        const auto top = frameHeight - v.getY() - v.getHeight();

        g.reduceClipRegion (v.getX(), top, v.getWidth(), v.getHeight());
        g.setOrigin (v.getX(), top);
        imageState.paintFunction (g, { 0, 0, juce::jmax (v.getWidth() - 1, 0), juce::jmax (v.getHeight() - 1, 0) });
    }

    JUCE_DECLARE_NON_COPYABLE (CachedImageComponent)
};

/** A cached widget that shows a picture, stretched over its whole area.

    The picture is given on the message thread and drawn by paintContent, on the render thread
    while OpenGL is in use: paintContent draws from a copy that is swapped under a lock, never
    from the framework component's own picture. A new picture (or placement) is a repaint
    request. Give pictures through this class's setters, not through juce::ImageComponent's. */
class CachedImage : public CachedImageComponent<juce::ImageComponent>
{
public:
    CachedImage();
    ~CachedImage() override;

    /** Message thread. */
    void setImage (const juce::Image& newImage);
    void setImage (const juce::Image& newImage, juce::RectanglePlacement newPlacement);
    void setImagePlacement (juce::RectanglePlacement newPlacement);

    void paintContent (juce::Graphics& g, juce::Rectangle<int> area) override;

private:
    /** Hands what the framework component now shows to the drawing side; a repaint request when
        it changed. */
    void publishPicture();

    juce::Image drawnImage;
    juce::RectanglePlacement drawnPlacement { juce::RectanglePlacement::stretchToFit };
    juce::SpinLock drawnImageLock;
};

/** A cached proxy that paints on behalf of another component through painter. The owner adds it
    as a cached child with addAndMakeVisibleCached. */
class CachedImageDummyComponent : public CachedImageComponent<juce::Component>
{
public:
    explicit CachedImageDummyComponent (juce::Component& componentToRepresent);
    ~CachedImageDummyComponent() override;

    void paintContent (juce::Graphics& g, juce::Rectangle<int> area) override;

    juce::Component* represented = nullptr;
    std::function<void (juce::Graphics&, juce::Rectangle<int>)> painter;
};
} // namespace vdn
