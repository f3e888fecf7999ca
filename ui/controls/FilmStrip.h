#pragma once

#include <ui/controls/BoundControls.h>
#include <ui/controls/RateLimitedSlider.h>
#include <ui/infra/CachedImageComponent.h>
#include <ui/infra/MouseEventPassThrough.h>

#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_opengl/juce_opengl.h>

#include <atomic>
#include <memory>

// Knobs drawn from film strips (one tall image of equally high frames stacked top to bottom, of
// which one is shown), and a fader whose thumb image floats over the fader's parent.

namespace vdn
{
/** Wraps a cached slider whose framework component is hidden while the render tree draws it: a
    dummy child paints the slider's content and a pass-through laid over the slider on its parent
    takes the slider's mouse input. */
template <typename SliderType>
class DummyBlockedJUCEComponent : public CachedImageComponent<SliderType>
{
public:
    DummyBlockedJUCEComponent()
    {
        this->skipOwnRendering = true;
        dummy.painter = [this] (juce::Graphics& g, juce::Rectangle<int> area) { this->paintContent (g, area); };
        this->addAndMakeVisibleCached (dummy);
        dummy.setInterceptsMouseClicks (false, false);
    }

    ~DummyBlockedJUCEComponent() override
    {
        this->leaveRenderTree();
    }

    /** Called after every size or position change. */
    virtual void onBlockedBoundsChanged() {}

    /** Called once the slider and its pass-through are on the parent, before the slider is hidden. */
    virtual void onBlockedAddedToParent (juce::Component& parentToUse, OpenGLMasterRenderer* masterRenderer)
    {
        juce::ignoreUnused (parentToUse, masterRenderer);
    }

    /** Hides the slider as a framework component; the render tree keeps drawing it. */
    void blockComponent()
    {
        const juce::ScopedValueSetter<bool> blocking (inBlockCall, true);
        this->setVisibleAndNotify (false, true);
    }

    void onResized() override { boundsChanged(); }

    void onMoved() override
    {
        boundsChanged();
        dummy.requestRepaint (true);
    }

    void onVisibilityChanged() override
    {
        if (inBlockCall)
            return;

        const auto nowVisible = this->isVisible();
        passThrough.setVisible (nowVisible);
        dummy.setVisible (nowVisible);

        // The wrapper's own flag rather than the dummy's: a knob takes its dummy out once attached.
        if (nowVisible && (dummy.glActive.load() || this->glActive.load()))
            blockComponent();
    }

    void onEnablementChanged (bool isNowEnabled) override { passThrough.setEnabled (isNowEnabled); }

    void setInterceptsMouseClicksCached (bool allowClicks, bool allowClicksOnChildren) override
    {
        juce::ignoreUnused (allowClicksOnChildren);
        passThrough.setInterceptsMouseClicks (allowClicks, allowClicks);
    }

    void onRepaintRequested() override { dummy.requestRepaint (true); }

    void onAddedToParent (juce::Component& parentToUse, OpenGLMasterRenderer* masterRenderer) override
    {
        passThrough.setVisible (true);
        parentToUse.addAndMakeVisible (passThrough);
        placeChildren();

        bool allowClicks = true, allowClicksOnChildren = true;
        this->getInterceptsMouseClicks (allowClicks, allowClicksOnChildren);
        passThrough.setInterceptsMouseClicks (allowClicks, allowClicksOnChildren);

        onBlockedAddedToParent (parentToUse, masterRenderer);
        blockComponent();
    }

    void toFront() override
    {
        SliderType::toFront (true);
        this->moveToFrontOfRenderLists();
        dummy.toFront();
    }

    void setAlwaysRenderDirect (bool shouldRenderDirect) override
    {
        dummy.setAlwaysRenderDirect (shouldRenderDirect);
        CachedImageComponent<SliderType>::setAlwaysRenderDirect (shouldRenderDirect);
    }

    bool inBlockCall = false;
    CachedImageDummyComponent dummy { *this };
    MouseEventPassThrough passThrough { *this };

private:
    void placeChildren()
    {
        dummy.setBounds (0, 0, this->getWidth(), this->getHeight());
        passThrough.setBounds (this->getBoundsInParent());
    }

    void boundsChanged()
    {
        onBlockedBoundsChanged();
        this->requestRepaint (! dummy.isVisible());
        placeChildren();
    }

    JUCE_DECLARE_NON_COPYABLE (DummyBlockedJUCEComponent)
};

namespace FilmStrip
{
    /** The frame of a strip shown for a position: the next whole frame at or above it, so that
        only position 0 shows the first frame. Positions outside 0..1 are clamped. */
    int frameForProportion (float position, int frames) noexcept;

    /** Shows one frame of a film strip, stretched over its area: drawn in software from the image,
        or under OpenGL from a texture holding the whole strip, so that a frame change costs no
        upload. Never takes mouse clicks. */
    class Painter : public CachedImageComponent<juce::Component>
    {
    public:
        Painter();
        ~Painter() override;

        /** Any thread: the strip and its frame count (at least 1); uploaded at the next frame. */
        void setFilmStrip (juce::Image strip, int frames);

        /** Message thread: shows the frame for a position in 0..1; repaints when the frame changed
            or when forced. */
        void setProportion (float position, bool force);

        void paintContent (juce::Graphics& g, juce::Rectangle<int> area) override;
        void onOpenGLContextClosing() override;
        void onOpenGLContextCreated() override;
        void renderOpenGL() override;
        void handOverGLResources (GLResourceBin& bin) override;

        std::atomic<int> numFrames { 2 };
        std::atomic<float> proportion { 0.0f };
        std::atomic<int> frameIndex { 0 };
        juce::CriticalSection imageLock;
        juce::Image textureImage;
        juce::Image paintImage;
        juce::Rectangle<int> textureArea { 0, 0, 10, 10 };
        juce::CriticalSection textureAreaLock;
        std::atomic<bool> imageChanged { false };
        std::atomic<bool> textureLoaded { false };

    private:
        JUCE_DECLARE_NON_COPYABLE (Painter)
    };

    /** A vertical-drag knob drawn by a 128-frame film strip. Until it is attached to a render tree
        it is an ordinary component drawn by its painter child; once attached, the framework
        component is hidden, the painter alone draws it and a pass-through takes its mouse input. */
    class Slider : public DummyBlockedJUCEComponent<SliderUpdater::RateLimitedSlider>
    {
    public:
        static constexpr int framesPerStrip = 128;

        Slider();
        ~Slider() override;

        /** Message thread: a strip of 128 frames; shown at once at the current value. */
        void setFilmStrip (juce::Image strip);

        void onBlockedBoundsChanged() override;
        void onRepaintRequested() override;
        void onBlockedAddedToParent (juce::Component& parentToUse, OpenGLMasterRenderer* masterRenderer) override;
        void enablementChanged() override;
        void setTooltip (const juce::String& newTooltip) override;
        void addOwnValueCallbacks() override;

        Painter painter;
        bool dummyDetached = false;

    private:
        float currentPosition();
        void appendFrameCallback();

        JUCE_DECLARE_NON_COPYABLE (Slider)
    };

    /** A vertical-drag fader that draws nothing itself: its thumb image floats over the parent at
        a height that follows the value. Once attached, the slider lives on without a parent as the
        hidden target of a pass-through on the parent, and the parent holds the thumb. */
    class FloatingImageSlider : public CachedImageComponent<SliderUpdater::RateLimitedSlider>
    {
    public:
        FloatingImageSlider();
        ~FloatingImageSlider() override;

        /** Places the thumb for the current value: centred horizontally, its bottom at the bottom
            of the travel for the lowest value and its top at the top for the highest. Unless
            forced, nothing happens when its y did not change. */
        void updateImagePosition (bool force);

        void onResized() override;
        void onMoved() override;
        void onAddedToParent (juce::Component& parentToUse, OpenGLMasterRenderer* masterRenderer) override;
        void addOwnValueCallbacks() override;

        int lastThumbY = -999;
        juce::NormalisableRange<float> thumbRange { 0.0f, 1.0f, 0.0f, 1.0f };
        CachedImage thumb;
        MouseEventPassThrough passThrough { *this };
        bool floating = false;

    private:
        JUCE_DECLARE_NON_COPYABLE (FloatingImageSlider)
    };
} // namespace FilmStrip

/** The parameter binding of the film-strip knob and the floating fader: as the general slider
    binding, and besides, the slider's pop-up text shows the parameter's own value text. */
template <typename SliderType>
class FilmStripParameterComponent : public SliderType
{
public:
    FilmStripParameterComponent (juce::AudioProcessorValueTreeState& apvtsToUse, const juce::String& id)
        : apvts (apvtsToUse)
    {
        setParameterID (id);
    }

    ~FilmStripParameterComponent() override
    {
        this->leaveRenderTree();
        binding.reset();
    }

    /** Moves the control to another parameter. An ID that names no parameter is refused (a
        programming error) and changes nothing. */
    void setParameterID (const juce::String& id)
    {
        if (! bindSliderToParameter (*this, id))
            return;

        if constexpr (std::is_base_of_v<FilmStrip::Slider, SliderType>)
            this->painter.setName (id + " Film Strip");

        this->setPopUpText (parameterText());

        this->valueCallbacks.push_back ([this]
        {
            if (this->popUpEnabled && parameter != nullptr)
                this->setPopUpText (parameterText());
        });
    }

    std::unique_ptr<APVTSSliderAttachment> binding;
    juce::String parameterID;
    juce::RangedAudioParameter* parameter = nullptr;
    juce::AudioProcessorValueTreeState& apvts;

private:
    /** The parameter's own text for the slider's value: the value just sent during a drag (the
        parameter takes it only at the attachment's next tick), the parameter's value otherwise. */
    juce::String parameterText()
    {
        return parameter->getText (parameter->convertTo0to1 ((float) this->getValue()), 999);
    }

    JUCE_DECLARE_NON_COPYABLE (FilmStripParameterComponent)
};

/** The film-strip knob bound to a host parameter; its painter is named after the parameter. */
template <>
class APVTSComponent<FilmStrip::Slider> : public FilmStripParameterComponent<FilmStrip::Slider>
{
public:
    using FilmStripParameterComponent<FilmStrip::Slider>::FilmStripParameterComponent;
};

/** The floating fader bound to a host parameter. */
template <>
class APVTSComponent<FilmStrip::FloatingImageSlider> : public FilmStripParameterComponent<FilmStrip::FloatingImageSlider>
{
public:
    using FilmStripParameterComponent<FilmStrip::FloatingImageSlider>::FilmStripParameterComponent;
};
} // namespace vdn
