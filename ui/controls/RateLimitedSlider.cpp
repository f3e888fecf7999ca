/*
 * Runs one shared message-thread timer that every RateLimitedSlider joins when constructed and
 * leaves when destroyed. Mouse drags are not applied as they arrive. Each slider copies them into
 * its own ring of events, and on each tick the updater walks a snapshot of the registry so that
 * every slider still registered applies only its newest drag and drops the older ones. Value
 * changes go through a list of functions that a rebind may clear in the middle of a walk; a
 * generation counter then ends that walk.
 */
#include "RateLimitedSlider.h"

#include <algorithm>

namespace vdn
{
SliderUpdater::SliderUpdater()
{
    // The action captures this, so the destructor stops the timer before the updater's members go
    // away.
    timer.action = [this] { timerTick(); };
    timer.start (tickIntervalMs);
}

SliderUpdater::~SliderUpdater()
{
    timer.stopTimer();
}

std::shared_ptr<SliderUpdater> SliderUpdater::getShared()
{
    return SharedInstanceHolder<SliderUpdater>::getOrCreate();
}

void SliderUpdater::add (RateLimitedSlider* slider)
{
    const juce::ScopedLock sl (lock);

    // Duplicates are refused, so a slider is ticked at most once per walk and a single remove
    // takes it out completely.
    if (std::find (sliders.begin(), sliders.end(), slider) == sliders.end())
        sliders.push_back (slider);
}

void SliderUpdater::remove (RateLimitedSlider* slider)
{
    const juce::ScopedLock sl (lock);
    const auto found = std::find (sliders.begin(), sliders.end(), slider);

    if (found != sliders.end())
        sliders.erase (found);
}

bool SliderUpdater::isRegistered (RateLimitedSlider* slider)
{
    const juce::ScopedLock sl (lock);
    return std::find (sliders.begin(), sliders.end(), slider) != sliders.end();
}

void SliderUpdater::timerTick()
{
    // The last slider may be destroyed by a value change during the walk.
    const auto keepAlive = SharedInstanceHolder<SliderUpdater>::getExisting();

    std::vector<RateLimitedSlider*> snapshot;
    {
        const juce::ScopedLock sl (lock);
        // The copy is made under the lock and walked without it, because applying a drag runs
        // value functions that may construct or destroy sliders, and those would change the vector
        // through add and remove during the walk.
        snapshot = sliders;
    }

    for (auto* slider : snapshot)
        if (isRegistered (slider))
            slider->applyQueuedDrag();
}

//==============================================================================
SliderUpdater::RateLimitedSlider::RateLimitedSlider()
    : updater (SliderUpdater::getShared())
{
    setColour (juce::Slider::rotarySliderFillColourId, juce::Colour (0xFF808080));
    updater->add (this);
}

SliderUpdater::RateLimitedSlider::~RateLimitedSlider()
{
    updater->remove (this);
}

void SliderUpdater::RateLimitedSlider::mouseDrag (const juce::MouseEvent& event)
{
    if (event.mods.isRightButtonDown())
        return;

    const int write = writePosition.load();
    // Waiting events counted modulo the ring: write 3 and read 398 give (3 - 398 + 400) % 400 = 5.
    const int waiting = (write - readPosition.load() + dragQueueSlots) % dragQueueSlots;

    // At 399 waiting the ring is full and the drag is dropped; one slot always stays empty so that
    // read == write means empty rather than full.
    if (waiting >= dragQueueSlots - 1)
        return;

    // The event is stored before the write position is published, so the reader never reaches a
    // slot whose event is not yet there.
    dragQueue[(size_t) write] = std::make_unique<juce::MouseEvent> (event);
    writePosition.store ((write + 1) % dragQueueSlots);
}

int SliderUpdater::RateLimitedSlider::getNumQueuedDrags() const noexcept
{
    return (writePosition.load() - readPosition.load() + dragQueueSlots) % dragQueueSlots;
}

void SliderUpdater::RateLimitedSlider::applyQueuedDrag()
{
    const int write = writePosition.load();
    int read = readPosition.load();

    if (read == write)
        return;

    // The newest event sits one slot behind write; write 0 gives newest 399.
    const int newest = (write + dragQueueSlots - 1) % dragQueueSlots;
    const auto event = std::move (dragQueue[(size_t) newest]);

    // Every older slot is freed, so only the newest drag of the tick takes effect.
    for (; read != newest; read = (read + 1) % dragQueueSlots)
        dragQueue[(size_t) read].reset();

    readPosition.store (write);

    // A disabled slider still empties its queue, so its old drags are not applied once it is
    // enabled again.
    if (event != nullptr && isEnabled())
        juce::Slider::mouseDrag (*event);
}

void SliderUpdater::RateLimitedSlider::valueChanged()
{
    callValueCallbacks();
}

void SliderUpdater::RateLimitedSlider::clearValueCallbacks()
{
    valueCallbacks.clear();
    // Raising the generation tells a walk in progress in callValueCallbacks to stop after the
    // function that is running now.
    ++callbackGeneration;
}

void SliderUpdater::RateLimitedSlider::callValueCallbacks()
{
    const auto generation = callbackGeneration;

    // An index loop rather than iterators: a function may clear or grow the list, so the size is
    // read again on each pass, and the generation test ends the walk after a clear.
    for (size_t i = 0; i < valueCallbacks.size() && generation == callbackGeneration; ++i)
    {
        // A copy, so that a function that clears the list does not destroy itself while it runs.
        const auto callback = valueCallbacks[i];

        if (callback != nullptr)
            callback();
    }
}
} // namespace vdn
