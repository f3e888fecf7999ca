#pragma once

#include <ui/infra/CachedImageComponent.h>
#include <ui/infra/PopUpDisplayHolder.h>

#include <core/ListenerUtilities.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>

namespace vdn
{
/** The editor's floating value box: shows the value text of one holder at a time, on a white box
    with a black outline unless the holder brings a painter of its own. It never takes the mouse.

    The holder is followed through its component by weak reference: a holder deleted while shown
    is simply forgotten. */
class PopUpDisplay : public CachedImageComponent<juce::Component>
{
public:
    using Painter = std::function<void (juce::Graphics&, juce::Rectangle<int>)>;

    PopUpDisplay();
    ~PopUpDisplay() override;

    /** Shows the holder's text and painter; null clears the text (hiding the box) and the painter.
        Nothing when the holder is already the current one. */
    void setHolder (PopUpDisplayHolder* holder);

    /** Shows the text: the box keeps its position, takes the text's size plus a margin of 4 on
        each side and is visible exactly when the text is not empty. */
    void setText (const juce::String& text);

    /** Back to the white box with its outline. */
    void resetPainter();

    /** The current holder's painter when it has one, else the default. */
    void applyHolderPainter();

    /** The holder shown, or null (also once its component has been deleted). */
    PopUpDisplayHolder* getHolder();

    void paintContent (juce::Graphics& g, juce::Rectangle<int> area) override;
    void onResized() override;
    void visibilityChanged() override;

    /** The holder whose text is shown, or null. Compare only: use getHolder() to reach it. */
    PopUpDisplayHolder* currentHolder = nullptr;

    juce::Label label;
    const Painter defaultPainter;

private:
    juce::Component::SafePointer<juce::Component> holderComponent;
    /** Holders that are components are followed by weak reference; others are trusted. */
    bool holderIsComponent = false;

    /** Guards painter: the render thread draws with it while the message thread replaces it. */
    juce::SpinLock painterLock;
    Painter painter;

    JUCE_DECLARE_NON_COPYABLE (PopUpDisplay)
};

/** Watches the mouse over the editor's content and shows the pop-up display next to it over every
    widget that is an enabled PopUpDisplayHolder: about 50 ms after the mouse enters such a widget
    the box appears at the mouse position plus the offset, then follows the mouse in steps of at
    most 50 ms. Message thread only. */
class PopUpDisplayManager : public juce::Component
{
public:
    /** Watches parentToWatch (the editor's content) and everything nested in it; stops listening
        when destroyed, and ignores the parent once it is gone. */
    explicit PopUpDisplayManager (juce::Component& parentToWatch);
    ~PopUpDisplayManager() override;

    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;

    /** One-shot: shows the box. */
    void showTimerTick();
    /** Every 50 ms: moves the box to the newest waiting mouse position. */
    void moveTimerTick();
    /** Places the box for a mouse position (in the parent's coordinates). */
    void placeDisplay (juce::Point<int> mouse);

    /** The holder under the mouse, or null (also once its component has been deleted). */
    PopUpDisplayHolder* getCurrentHolder() const;

    /** Mouse positions from the mouse callbacks to the move tick. One slot stays free, so at most
        Capacity - 1 positions wait; a position offered to a full ring is dropped. */
    struct PositionRing
    {
        static constexpr int capacity = 200;

        bool push (juce::Point<int> p);
        /** The newest waiting position after taking all of them; false when none waits. */
        bool takeNewest (juce::Point<int>& newest);
        int getNumWaiting() const;

        std::array<juce::Point<int>, (size_t) capacity> slots {};
        std::atomic<int> readIndex { 0 }, writeIndex { 0 };
    };

    std::unique_ptr<PopUpDisplay> display;
    PopUpSettings defaultSettings;
    PopUpSettings currentSettings;
    TimerAction showTimer;
    PositionRing positions;
    TimerAction moveTimer;
    juce::Component::SafePointer<juce::Component> parent;

private:
    juce::Point<int> positionInParent (const juce::MouseEvent& e) const;
    void offerPosition (const juce::MouseEvent& e);

    juce::Component::SafePointer<juce::Component> currentComponent;

    JUCE_DECLARE_NON_COPYABLE (PopUpDisplayManager)
};
} // namespace vdn
