#pragma once

#include <core/ListenerUtilities.h>
#include <ui/infra/SharedInstanceManagers.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace vdn
{
/** Applies the mouse drags of every rate-limited slider in the process from one 33 ms timer on
    the message thread, newest drag only, so that a fast mouse moves a slider (and whatever it
    drives) at most about 30 times a second. Shared: it lives while at least one slider exists. */
class SliderUpdater
{
public:
    class RateLimitedSlider;

    static constexpr int tickIntervalMs = 33;

    SliderUpdater();
    ~SliderUpdater();

    /** The living updater, or a new one. */
    static std::shared_ptr<SliderUpdater> getShared();

    /** Registers a slider unless it is registered already. */
    void add (RateLimitedSlider* slider);
    /** Unregisters a slider; nothing when it is not registered. */
    void remove (RateLimitedSlider* slider);

    /** One tick: hands every slider's newest waiting drag to the slider. A slider destroyed during
        the tick (a value change may rebuild a panel) is skipped. */
    void timerTick();

    TimerAction timer;
    juce::CriticalSection lock;
    std::vector<RateLimitedSlider*> sliders;

private:
    bool isRegistered (RateLimitedSlider* slider);

    JUCE_DECLARE_NON_COPYABLE (SliderUpdater)
};

/** A juce::Slider whose mouse drags are queued and applied by the shared updater, and which calls
    a list of value-change functions shared by its bindings and subclasses. A drag with the right
    mouse button held is ignored; a disabled slider discards its queued drags. */
class SliderUpdater::RateLimitedSlider : public juce::Slider
{
public:
    /** Slots in the drag queue; at most one fewer events wait at a time. */
    static constexpr int dragQueueSlots = 400;

    RateLimitedSlider();
    ~RateLimitedSlider() override;

    void mouseDrag (const juce::MouseEvent& event) override;
    void valueChanged() override;

    /** Where a subclass appends its own functions to valueCallbacks; a binding calls it right
        after clearing the list. */
    virtual void addOwnValueCallbacks() {}

    /** Calls every function of valueCallbacks in order. When a function rebinds the slider (which
        clears the list through clearValueCallbacks), the walk ends there: the new binding's
        functions never see a value meant for the old one. */
    void callValueCallbacks();

    /** Empties valueCallbacks; a binding calls it before it adds its own functions. */
    void clearValueCallbacks();

    /** Takes every waiting drag at once and hands the newest to the framework's drag handling when
        the slider is enabled (itself and its parents). Message thread; called by the updater. */
    void applyQueuedDrag();

    /** Drags waiting in the queue. */
    int getNumQueuedDrags() const noexcept;

    std::shared_ptr<SliderUpdater> updater;
    std::vector<std::function<void()>> valueCallbacks;

private:
    // A single-reader, single-writer ring; an empty slot holds no event.
    std::array<std::unique_ptr<juce::MouseEvent>, dragQueueSlots> dragQueue;
    std::atomic<int> readPosition { 0 };
    std::atomic<int> writePosition { 0 };
    juce::uint32 callbackGeneration = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RateLimitedSlider)
};
} // namespace vdn
