/*
 * Keeps a cached picture and draws it. CachedImageState holds one image behind a spin lock:
 * replaceImage swaps it in, resize picks an OpenGL or native image of the needed size, render
 * clears it and runs paintFunction into it, and drawInto renders again when needsRepaint is raised
 * before drawing the image. CachedImage is an image component that publishes its image and
 * placement into a locked copy, which paintContent draws. CachedImageDummyComponent hands its
 * painting to its painter function.
 */
#include "CachedImageComponent.h"

namespace vdn
{
void CachedImageState::replaceImage (juce::Image newImage)
{
    // Receives the previous image, so that image is released only when this function returns.
    juce::Image old;

    {
        const juce::SpinLock::ScopedLockType lock (imageLock);
        old = std::exchange (image, std::move (newImage));
    }

    // The old image is freed outside the lock (an OpenGL image frees its frame buffer here).
}

juce::Image CachedImageState::getImage() const
{
    const juce::SpinLock::ScopedLockType lock (imageLock);
    return image;
}

void CachedImageState::setUseOpenGLImage (bool shouldUseOpenGL)
{
    const juce::SpinLock::ScopedLockType lock (imageLock);
    useOpenGLImage = shouldUseOpenGL;
}

void CachedImageState::createOpenGLImage (juce::Rectangle<int>& r)
{
    // An empty rectangle becomes 25 x 25, so an OpenGL image is always made; the caller's
    // rectangle is changed to match.
    if (r.getWidth() < 1 || r.getHeight() < 1)
        r = { 0, 0, 25, 25 };

    replaceImage (juce::Image (juce::Image::ARGB, r.getWidth(), r.getHeight(), true, juce::OpenGLImageType()));
}

void CachedImageState::convertToNativeImage()
{
    const auto old = getImage();

    // Keeps the size of the current image but gives a blank native image; with no valid image the
    // result is an invalid image.
    replaceImage (old.isValid() ? juce::Image (juce::Image::ARGB, old.getWidth(), old.getHeight(), true, juce::NativeImageType())
                                : juce::Image());
}

void CachedImageState::resize (juce::Rectangle<int>& r, float scale)
{
    // Sides of zero or less become 10 pixels before any scaling.
    if (r.getHeight() <= 0)
        r.setHeight (10);

    if (r.getWidth() <= 0)
        r.setWidth (10);

    const auto openGL = useOpenGLImage.load();

    // With an OpenGL image and applyRenderScale set, the size is divided by the scale: a 200 x 100
    // area at scale 2 gives a 100 x 50 image.
    if (openGL && applyRenderScale)
    {
        r.setWidth (juce::jmax (0, juce::roundToInt ((float) r.getWidth() / scale)));
        r.setHeight (juce::jmax (0, juce::roundToInt ((float) r.getHeight() / scale)));
    }

    const auto current = getImage();

    // An image of the right size is kept, so nothing is reallocated.
    if (current.isValid() && current.getWidth() == r.getWidth() && current.getHeight() == r.getHeight())
        return;

    if (openGL)
    {
        if (r.getWidth() > 0 && r.getHeight() > 0)
            replaceImage (juce::Image (juce::Image::ARGB, r.getWidth(), r.getHeight(), true, juce::OpenGLImageType()));
    }
    else if (target != nullptr && target->getWidth() > 0 && target->getHeight() > 0)
    {
        // A native image takes the size of target, not of r, and is not cleared here because
        // render clears it.
        replaceImage (juce::Image (juce::Image::ARGB, target->getWidth(), target->getHeight(), false, juce::NativeImageType()));
    }
}

juce::Image CachedImageState::render (bool resizeFirst, juce::Rectangle<int> bounds,
                                      juce::Rectangle<int> visibleArea, float scale)
{
    if (resizeFirst)
    {
        auto sized = bounds;
        resize (sized, scale);
    }

    auto canvas = getImage();

    if (! canvas.isValid())
        return canvas;

    // Every render starts from a transparent image, so nothing from the previous picture remains.
    canvas.clear (canvas.getBounds());

    {
        juce::Graphics g (canvas);

        // Parts of bounds outside the visible area are clipped away. For example, bounds 30 pixels
        // left of the visible area give dx = -30, so a strip 30 * k pixels wide is cut off the
        // left side.
        if (useOpenGLImage.load() && visibleArea.getWidth() > 0 && visibleArea.getHeight() > 0)
        {
            // Both rectangles have their origin at the bottom left; the image's is at the top left.
            const auto dx = (float) (bounds.getX() - visibleArea.getX());
            const auto dy = (float) (bounds.getY() - visibleArea.getY());
            const auto k = applyRenderScale ? 1.0f / scale : 1.0f;
            constexpr int far = 99999;

            if (dx < 0.0f)
                g.excludeClipRegion ({ 0, 0, (int) (-dx * k), far });

            if ((float) visibleArea.getWidth() < (float) bounds.getWidth() + dx)
                g.excludeClipRegion ({ (int) (((float) visibleArea.getWidth() - dx) * k), 0, far, far });

            if (dy < 0.0f)
                g.excludeClipRegion ({ 0, (int) (((float) bounds.getHeight() + dy) * k), far, far });

            if ((float) visibleArea.getHeight() < (float) bounds.getHeight() + dy)
                g.excludeClipRegion ({ 0, 0, far, (int) (((float) bounds.getHeight() + dy - (float) visibleArea.getHeight()) * k) });
        }

        if (paintFunction)
            paintFunction (g, { 0, 0, canvas.getWidth(), canvas.getHeight() });
    }

    return canvas;
}

void CachedImageState::drawInto (juce::Graphics& g)
{
    // The flag is cleared as it is read, so one request gives one render, which keeps the current
    // image size.
    if (needsRepaint.exchange (false))
        render (false, {}, {}, 1.0f);

    const auto current = getImage();

    // The image is drawn at its own pixel size, and only when something is left to paint.
    if (current.isValid() && ! g.getClipBounds().isEmpty())
        g.drawImageTransformed (current, juce::AffineTransform());
}

void CachedImageState::resizeNativeImage (juce::Rectangle<int> r)
{
    juce::Image old;

    {
        const juce::SpinLock::ScopedLockType lock (imageLock);

        // This handles native images only: OpenGL images keep the size resize gives them.
        if (useOpenGLImage.load())
            return;

        if (r == juce::Rectangle<int> (image.getWidth(), image.getHeight()) || r.isEmpty())
            return;

        // The replaced image goes to old and is released after the lock is dropped.
        old = std::exchange (image, juce::Image (juce::Image::ARGB, r.getWidth(), r.getHeight(), false, juce::NativeImageType()));
    }
}

//==============================================================================
CachedImage::CachedImage()
{
    setInterceptsMouseClicks (false, false);

    // Setting the placement also publishes the picture, so it is done only when the placement
    // differs.
    if (getImagePlacement() != juce::RectanglePlacement (juce::RectanglePlacement::stretchToFit))
        setImagePlacement (juce::RectanglePlacement::stretchToFit);

    // Under OpenGL the picture is drawn at the full pixel size of the viewport.
    imageState.applyRenderScale = false;
    requestRepaint (true);
}

CachedImage::~CachedImage()
{
    leaveRenderTree();
}

void CachedImage::setImage (const juce::Image& newImage)
{
    juce::ImageComponent::setImage (newImage);
    publishPicture();
}

void CachedImage::setImage (const juce::Image& newImage, juce::RectanglePlacement newPlacement)
{
    juce::ImageComponent::setImage (newImage, newPlacement);
    publishPicture();
}

void CachedImage::setImagePlacement (juce::RectanglePlacement newPlacement)
{
    juce::ImageComponent::setImagePlacement (newPlacement);
    publishPicture();
}

void CachedImage::publishPicture()
{
    const auto& shown = getImage();
    const auto placement = getImagePlacement();
    juce::Image replaced;

    {
        const juce::SpinLock::ScopedLockType lock (drawnImageLock);

        // An unchanged image and placement return early, with no repaint requested.
        if (drawnImage == shown && drawnPlacement == placement)
            return;

        // The old picture is released outside the lock, where freeing it cannot hold up a frame.
        replaced = std::exchange (drawnImage, shown);
        drawnPlacement = placement;
    }

    requestRepaint (true);
}

void CachedImage::paintContent (juce::Graphics& g, juce::Rectangle<int> area)
{
    juce::Image picture;
    juce::RectanglePlacement placement;

    {
        // A copy is taken under the lock, so drawing happens without holding it.
        const juce::SpinLock::ScopedLockType lock (drawnImageLock);
        picture = drawnImage;
        placement = drawnPlacement;
    }

    g.setOpacity (1.0f);
    g.drawImage (picture, area.toFloat(), placement);
}

//==============================================================================
CachedImageDummyComponent::CachedImageDummyComponent (juce::Component& componentToRepresent)
    : represented (&componentToRepresent)
{
    setName ("DummyComponent for: " + componentToRepresent.getName());
    setInterceptsMouseClicks (false, false);
}

CachedImageDummyComponent::~CachedImageDummyComponent()
{
    leaveRenderTree();
}

void CachedImageDummyComponent::paintContent (juce::Graphics& g, juce::Rectangle<int> area)
{
    // With no painter set, nothing is drawn.
    if (painter)
        painter (g, area);
}
} // namespace vdn
