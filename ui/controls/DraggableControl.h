#pragma once

#include <ui/controls/BoundControls.h>
#include <ui/controls/ParameterAttachment.h>
#include <ui/controls/RateLimitedSlider.h>
#include <ui/infra/CachedImageComponent.h>
#include <ui/infra/DelayedCallbackQueue.h>

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <memory>

namespace vdn
{
/** A two-axis drag handle: a small square over a drag area, bound on each axis to one host
    parameter. Its centre always mirrors the parameters: x = area width x the x parameter's
    normalised value, y = area height x (1 - the y parameter's normalised value), so high values sit
    at the top. A drag writes the parameters through their attachments (one host gesture per 60 Hz
    tick) and the handle follows when the values come back; host automation moves it the same way.
    A third parameter can follow the mouse wheel.

    The handle draws nothing itself (its owner supplies paintHandle) and reacts to clicks only
    through the callbacks. Every position it computes, receives or publishes is in the area's
    coordinates: the owner adds the handle as a child of the area, gives it the area's full bounds
    and the handle limits interaction to its square through hitTest. The square is published as the
    widget's drawn rectangle, with or without an OpenGL master.

    Construct, add to the area, size to the area, set the callbacks, attachAxis for each bound
    axis, setWheelParameter when the wheel should act, then setHandleSize or refresh. Message
    thread, except paintContent (see there). */
class DraggableControl : public CachedImageComponent<juce::Component>,
                         public juce::ComponentListener,
                         public juce::SettableTooltipClient
{
public:
    /** One axis of the handle: its parameter binding and its normalised position. An axis is
        bound while attachment is set; an unbound axis stays at the middle of the area. */
    struct Axis
    {
        explicit Axis (DraggableControl& ownerToUse) : owner (&ownerToUse) {}

        /** Binds the axis to a parameter, replacing an earlier binding, and moves the handle to
            the parameter's value. */
        void attachToParameter (juce::RangedAudioParameter& parameter);

        /** Sends the parameter the value at normalised position p (clamped to 0..1). Nothing
            happens while the axis is unbound, while an incoming value is being applied, or for a
            value that is not finite. The handle does not move here: it follows the value when it
            comes back through the attachment. */
        void setNormalisedPosition (float p);

        bool isBound() const noexcept { return attachment != nullptr; }

        std::unique_ptr<APVTSAttachment> attachment;
        juce::NormalisableRange<float> range;
        /** Written on the message thread, read while painting. */
        std::atomic<float> position { 0.0f };
        /** True while the pointer is over the handle and the axis is bound. */
        std::atomic<bool> engaged { false };
        DraggableControl* owner = nullptr;
    };

    using PaintFunction = std::function<void (juce::Graphics&, juce::Rectangle<int>, juce::Point<int>,
                                              bool xEngaged, bool yEngaged, float paintParameter, bool enabled)>;

    /** Movement (in pixels) after which a modifier-locked drag decides its direction. */
    static constexpr float lockDecisionDistance = 5.0f;

    explicit DraggableControl (juce::Component& dragArea);
    ~DraggableControl() override;

    /** Binds the x (isXAxis) or the y axis to a parameter and renames the handle. */
    void attachAxis (juce::RangedAudioParameter& parameter, bool isXAxis);

    /** Lets the mouse wheel over the handle move the parameter with this ID (through a hidden
        slider bound to it), replacing an earlier wheel parameter. */
    void setWheelParameter (juce::AudioProcessorValueTreeState& apvts, const juce::String& parameterID);

    void setHandleSize (int width, int height);
    /** Places the handle again, redraws it and refreshes its pop-up text. */
    void refresh();
    void setHovered (bool shouldBeHovered);

    /** Publishes the square at the place the axes' positions give (area coordinates). */
    void updatePosition();
    /** The pop-up shows the x and y values' texts. */
    void updatePopUpText();
    /** "Draggable: " followed by the x and y parameter names. */
    void updateName();

    /** The square as last published, in the area's coordinates. */
    juce::Rectangle<int> getHandleBounds() const { return getPublishedBounds(); }
    /** The enabled state as last seen on the message thread; safe from any thread. */
    bool isEnabledForPaint() const noexcept { return enabledForPaint.load(); }
    bool isHovered() const noexcept { return hovered; }

    //==============================================================================
    /** May run on the OpenGL render thread: reads only atomics and the handle's own records and
        hands work for the message thread to delayedCalls. */
    void paintContent (juce::Graphics& g, juce::Rectangle<int> paintArea) override;
    void onResized() override;
    void onMoved() override;
    void onVisibilityChanged() override;
    void onEnablementChanged (bool isNowEnabled) override;
    void reattachChildren() override;

    /** Without OpenGL the framework draws the cached square at its place in the area. */
    void paint (juce::Graphics& g) override;

    void mouseMove (const juce::MouseEvent& event) override;
    void mouseEnter (const juce::MouseEvent& event) override;
    void mouseExit (const juce::MouseEvent& event) override;
    void mouseDown (const juce::MouseEvent& event) override;
    void mouseDrag (const juce::MouseEvent& event) override;
    void mouseUp (const juce::MouseEvent& event) override;
    void mouseWheelMove (const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel) override;
    /** True exactly inside the published square. */
    bool hitTest (int x, int y) override;

    //==============================================================================
    PaintFunction paintHandle;
    std::function<void (const juce::MouseEvent&)> onMouseMove;
    /** After a drag event moved at least one axis. */
    std::function<void()> onDragged;
    /** A press of any button but the right one, with the handle's enabled state. */
    std::function<void (bool enabled)> onMouseDown;
    std::function<void (bool enabled, const juce::MouseEvent&)> onRightMouseDown;
    /** The second (fourth, ...) press of a multiple click, after onMouseDown. */
    std::function<void (bool enabled)> onDoubleClick;
    std::function<void (bool hovered)> onHoverChanged;

    juce::Component& area;
    bool hovered = false;
    bool lockStarted = false;
    bool lockDecided = false;
    bool lockHorizontal = false;
    /** Handed unchanged to paintHandle. */
    float paintParameter = 8.0f;
    float wheelScale = 1.0f;
    /** Whether hovering sets resize cursors. */
    bool changesCursor = true;
    /** Whether the last placement put the square partly outside the area. */
    bool wasOutside = false;
    std::atomic<int> handleWidth { 25 };
    std::atomic<int> handleHeight { 25 };
    juce::Point<float> lockOrigin;
    /** Pointer position minus handle centre at the last press. */
    juce::Point<float> grabOffset;
    /** The first real paint area seen; only paintContent touches it. */
    juce::Rectangle<int> firstPaintArea;
    DelayedCallbackQueue delayedCalls;
    Axis xAxis { *this };
    Axis yAxis { *this };
    std::unique_ptr<APVTSComponent<SliderUpdater::RateLimitedSlider>> wheelControl;

private:
    void applyCursorRule();
    void followParameters();

    std::atomic<bool> enabledForPaint { true };
    /** Whether the component itself has a size, as last seen on the message thread. */
    std::atomic<bool> componentHasSize { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DraggableControl)
};
} // namespace vdn
