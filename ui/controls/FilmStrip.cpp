/*
 * Draws knobs from film strips and places a floating fader thumb. Painter keeps the strip under
 * imageLock and shows one frame: the software path cuts the frame's band from the image, while
 * setFilmStrip and context changes set imageChanged so that renderOpenGL uploads the whole strip
 * once and picks a frame by shifting it under a one-frame viewport. Slider feeds its value through
 * a value callback into the painter, which repaints only when the frame index changes. Once
 * attached, Slider drops its dummy so the painter alone draws. FloatingImageSlider moves its thumb
 * and pass-through onto the parent and then repositions the thumb on each value change.
 */
#include "FilmStrip.h"

#include <cmath>

namespace vdn::FilmStrip
{
using namespace juce::gl;

// Rounds up, so only 0 gives frame 0: with 128 frames, lastFrame is 127; 0.001 gives ceil(0.127) =
// 1 and 0.5 gives ceil(63.5) = 64. NaN counts as 0, and a count of 0 or less always gives frame 0.
int frameForProportion (float position, int frames) noexcept
{
    const auto p = std::isnan (position) ? 0.0f : juce::jlimit (0.0f, 1.0f, position);
    const auto lastFrame = juce::jmax (0, frames - 1);
    return juce::jlimit (0, lastFrame, (int) std::ceil ((float) lastFrame * p));
}

//==============================================================================
Painter::Painter()
{
    setName ("Film Strip Painter");
    setInterceptsMouseClicks (false, false);
}

Painter::~Painter()
{
    leaveRenderTree();
}

void Painter::setFilmStrip (juce::Image strip, int frames)
{
    // Both images are replaced under the lock because paintContent reads paintImage and
    // renderOpenGL reads textureImage under the same lock.
    const juce::ScopedLock lock (imageLock);
    paintImage = strip;
    textureImage = strip;
    // At least 1, so the division into frame heights in paintContent never divides by zero.
    numFrames = juce::jmax (1, frames);
    imageChanged = true;
}

void Painter::setProportion (float position, bool force)
{
    const auto p = std::isnan (position) ? 0.0f : juce::jlimit (0.0f, 1.0f, position);
    proportion = p;
    const auto newFrame = frameForProportion (p, numFrames.load());

    // exchange stores the new frame and returns the old one, so a repaint happens only on a real
    // change: with 128 frames, 0.500 and 0.503 both give frame 64 and cause no repaint.
    if (frameIndex.exchange (newFrame) != newFrame || force)
        requestRepaint (true);
}

void Painter::paintContent (juce::Graphics& g, juce::Rectangle<int> area)
{
    const juce::ScopedLock lock (imageLock);

    // With no strip set, a white outline stands in for the knob.
    if (! paintImage.isValid())
    {
        g.setColour (juce::Colours::white);
        g.drawRect (area, 1);
        return;
    }

    const auto frames = juce::jmax (1, numFrames.load());
    // Integer division: a strip 12800 px tall with 128 frames gives 100 px per frame. The index is
    // clamped because it may have been computed for another frame count.
    const auto frameHeight = paintImage.getHeight() / frames;
    const auto frame = juce::jlimit (0, frames - 1, frameIndex.load());

    g.drawImage (paintImage, 0, 0, area.getWidth(), area.getHeight(),
                 0, frame * frameHeight, paintImage.getWidth(), frameHeight);
}

void Painter::onOpenGLContextCreated()
{
    const juce::ScopedLock lock (imageLock);

    // A new context holds no texture yet, so the strip must be uploaded again.
    if (textureImage.isValid())
        imageChanged = true;
}

void Painter::onOpenGLContextClosing()
{
    textureLoaded = false;

    if (texture != nullptr)
    {
        // The texture is unbound before it is released.
        glBindTexture (GL_TEXTURE_2D, 0);
        texture->release();
        texture.reset();
    }
}

void Painter::handOverGLResources (GLResourceBin& bin)
{
    // A later context (or master) gets the strip uploaded again at its first frame.
    textureLoaded = false;

    {
        const juce::ScopedLock lock (imageLock);
        imageChanged = textureImage.isValid();
    }

    CachedImageComponent<juce::Component>::handOverGLResources (bin);
}

void Painter::renderOpenGL()
{
    auto* windowContext = context.load();

    if (windowContext == nullptr)
        return;

    // Created lazily on the render thread, where the GL context is current.
    if (texture == nullptr)
        texture = std::make_unique<juce::OpenGLTexture>();

    const juce::ScopedLock lock (imageLock);

    if (! textureImage.isValid())
        return;

    // The upload happens once per change of strip; setFilmStrip cannot run meanwhile because both
    // sides hold imageLock.
    if (imageChanged.exchange (false))
    {
        texture->loadImage (textureImage);

        {
            const juce::ScopedLock areaLock (textureAreaLock);
            textureArea = { 0, 0, textureImage.getWidth(), textureImage.getHeight() };
        }

        textureLoaded = true;
    }

    if (! textureLoaded.load())
        return;

    const auto published = getViewport();

    if (published.getWidth() <= 0 || published.getHeight() <= 0)
        return;

    // The viewport is the published rectangle, so only that region of the window is drawn.
    glViewport (published.getX(), published.getY(), published.getWidth(), published.getHeight());
    windowContext->context.extensions.glActiveTexture (GL_TEXTURE0);
    texture->bind();

    juce::Rectangle<int> uploaded;

    {
        const juce::ScopedLock areaLock (textureAreaLock);
        uploaded = textureArea;
    }

    // The whole strip, moved up by the frames above the shown one; the viewport shows one frame.
    const auto frames = juce::jmax (1, numFrames.load());
    const auto frame = juce::jlimit (0, frames - 1, frameIndex.load());
    // The strip is shifted up by the height of the frames above the chosen one: 12800 px over 128
    // frames, frame 64 gives y = -6400.
    const juce::Rectangle<int> anchor (0, -(uploaded.getHeight() / frames) * frame, texture->getWidth(), texture->getHeight());

    // The viewport-sized rectangle is scaled by the texture width over the viewport width: a 200
    // px wide texture and a 50 x 50 viewport give scale 4 and a 200 x 200 target.
    const auto scale = (float) texture->getWidth() / (float) published.getWidth();
    const auto target = juce::Rectangle<float> (0.0f, 0.0f, (float) published.getWidth(), (float) published.getHeight())
                            .transformedBy (juce::AffineTransform::scale (scale))
                            .toNearestInt();

    windowContext->context.copyTexture (target, anchor, target.getWidth(), target.getHeight(), false);
    texture->unbind();
}

//==============================================================================
Slider::Slider()
{
    setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    setSliderStyle (juce::Slider::RotaryVerticalDrag);
    setPaintingIsUnclipped (true);

    // Every pixel of the knob comes from the painter.
    drawTexture = false;

    painter.setInterceptsMouseClicks (false, false);
    addAndMakeVisibleCached (painter);

    // The frame callback is appended and then run, so the painter shows the current value at once.
    appendFrameCallback();
    callValueCallbacks();
}

Slider::~Slider()
{
    leaveRenderTree();
}

float Slider::currentPosition()
{
    // The NaN guard covers ranges where the proportion cannot be computed.
    const auto position = (float) valueToProportionOfLength (getValue());
    return std::isnan (position) ? 0.0f : juce::jlimit (0.0f, 1.0f, position);
}

void Slider::appendFrameCallback()
{
    valueCallbacks.push_back ([this] { painter.setProportion (currentPosition(), false); });
}

void Slider::setFilmStrip (juce::Image strip)
{
    painter.setFilmStrip (std::move (strip), framesPerStrip);
    // Forced because the frame index may be unchanged even though the image is new.
    painter.setProportion (currentPosition(), true);
}

void Slider::onBlockedBoundsChanged()
{
    // The painter always covers the whole slider.
    painter.setBounds (0, 0, getWidth(), getHeight());

    if (dummyDetached)
    {
        // The painter keeps its bounds in the slider when the slider moves; its viewport must
        // follow all the same.
        painter.updateGeometry();
        painter.requestRepaint (true);
    }
}

void Slider::onRepaintRequested()
{
    painter.requestRepaint (true);
}

void Slider::onBlockedAddedToParent (juce::Component&, OpenGLMasterRenderer*)
{
    painter.setBounds (0, 0, getWidth(), getHeight());
    painter.setName ("Film Strip for: " + getName());
    painter.requestRepaint (true);

    // From here on the painter alone draws the knob.
    removeChildComponent (&dummy);
    // The dummy leaves both the framework and the render tree.
    removeChild (&dummy);
    dummyDetached = true;
}

void Slider::enablementChanged()
{
    repaint();
    DummyBlockedJUCEComponent<SliderUpdater::RateLimitedSlider>::enablementChanged();

    // A disabled knob (or a knob in a disabled parent) lets clicks reach what lies below it.
    const auto nowEnabled = isEnabled();
    // Clicks reach the pass-through only while the knob is enabled.
    passThrough.setInterceptsMouseClicks (nowEnabled, nowEnabled);
}

void Slider::setTooltip (const juce::String& newTooltip)
{
    SliderUpdater::RateLimitedSlider::setTooltip (newTooltip);
    // The pass-through takes the mouse once the slider is attached, so it needs the tooltip too.
    passThrough.setTooltip (newTooltip);
}

void Slider::addOwnValueCallbacks()
{
    appendFrameCallback();
    callValueCallbacks();
}

//==============================================================================
FloatingImageSlider::FloatingImageSlider()
{
    setSliderStyle (juce::Slider::RotaryVerticalDrag);
    setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);

    thumb.setInterceptsMouseClicks (false, false);
    // The thumb ignores clicks in the framework and in the cached state alike.
    thumb.setInterceptsMouseClicksCached (false, false);
    thumb.setBufferedToImage (true);
    addAndMakeVisible (thumb);
}

FloatingImageSlider::~FloatingImageSlider()
{
    leaveRenderTree();
}

void FloatingImageSlider::updateImagePosition (bool force)
{
    const auto image = thumb.getImage();
    const auto iw = image.isValid() ? image.getWidth() : 0;
    const auto ih = image.isValid() ? image.getHeight() : 0;
    // The value is clamped into thumbRange before it is normalised.
    const auto p = thumbRange.convertTo0to1 (juce::jlimit (thumbRange.start, thumbRange.end, (float) getValue()));
    const auto oy = floating ? passThrough.getY() : 0;
    // Height 200, image 40 and p = 0.25 give 160 x 0.75 = 120, plus the pass-through's y when
    // floating.
    const auto y = (int) ((float) (getHeight() - ih) * (1.0f - p) + (float) oy);

    if (y == lastThumbY && ! force)
        return;

    lastThumbY = y;
    const auto ox = floating ? passThrough.getX() : 0;
    // This centres the thumb: width 60 and image 40 give ox - (int) (-10) = ox + 10.
    const auto x = ox - (int) ((float) (getWidth() - iw) * -0.5f);
    const juce::Rectangle<int> r (x, y, iw, ih);

    // While the render thread draws the thumb, only its published bounds move; the framework
    // component would only cost a software repaint of the parent.
    if (thumb.isInRenderTree() && thumb.glActive.load())
        thumb.applyBounds (r, true);
    else
        thumb.setBounds (r);
}

void FloatingImageSlider::onResized()
{
    // Skipped at height 0; otherwise a drag over the full height spans the range.
    if (getHeight() != 0)
        setMouseDragSensitivity (getHeight());

    if (floating)
        passThrough.setBounds (getBoundsInParent());

    updateImagePosition (true);
}

void FloatingImageSlider::onMoved()
{
    // A move reruns the full layout, so the pass-through and thumb follow.
    resized();
}

void FloatingImageSlider::onAddedToParent (juce::Component& parentToUse, OpenGLMasterRenderer* masterRenderer)
{
    removeChildComponent (&thumb);
    thumb.setVisible (true);
    parentToUse.addAndMakeVisible (thumb);

    passThrough.setVisible (true);
    parentToUse.addAndMakeVisible (passThrough);
    // The parent also receives the pass-through's mouse events.
    passThrough.addMouseListener (&parentToUse, true);
    passThrough.setBounds (getBoundsInParent());

    // The slider lives on as the hidden target of the pass-through, without a parent.
    setVisibleAndNotify (false, true);
    // From here on, positions are offset by the pass-through's origin on the parent, since
    // floating is set.
    parentToUse.removeChildComponent (this);
    floating = true;

    if (masterRenderer != nullptr)
        thumb.registerWithMaster (masterRenderer, true);

    updateImagePosition (true);
}

void FloatingImageSlider::addOwnValueCallbacks()
{
    // Not forced, so the thumb moves only when its y changes.
    valueCallbacks.push_back ([this] { updateImagePosition (false); });
}
} // namespace vdn::FilmStrip
