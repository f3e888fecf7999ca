#pragma once

// Presses, drags, releases and wheel turns fed to a window's peer as the windowing system delivers
// them, with modifier keys, for tests of draggable widgets.

#include <juce_gui_basics/juce_gui_basics.h>

namespace drag_testing
{
/** The events' clock: the real time plus whatever the test skipped. */
inline juce::int64& skippedMs()
{
    static juce::int64 skipped = 0;
    return skipped;
}

/** Every event gets a later time than the one before, so that the framework never takes two
    events for one. */
inline juce::int64 nextEventTime()
{
    static juce::int64 last = 0;
    last = juce::jmax (last + 1, juce::Time::currentTimeMillis() + skippedMs());
    return last;
}

/** Lets the events' clock jump ahead, so that the next press starts a new click rather than
    adding to a multiple click. */
inline void skipTime (int milliseconds)
{
    skippedMs() += milliseconds;
}

/** One mouse event at a point of the window with the given buttons and keys held. The framework
    takes the keys from its record of the keyboard, which the test sets for the event. */
inline void send (juce::Component& window, juce::Point<float> p, juce::ModifierKeys mods)
{
    const juce::ScopedValueSetter<juce::ModifierKeys> keys (juce::ModifierKeys::currentModifiers, mods);

    if (auto* peer = window.getPeer())
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, p, mods,
                                juce::MouseInputSource::defaultPressure,
                                juce::MouseInputSource::defaultOrientation, nextEventTime());
}

inline juce::ModifierKeys leftButton (int keys = 0)
{
    return juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | keys);
}

/** A left click at a point of the window. */
inline void click (juce::Component& window, juce::Point<float> p)
{
    send (window, p, {});
    send (window, p, leftButton());
    send (window, p, {});
}

/** Moves to from (no button), presses there and drags through each point of path, releasing at
    the last one; keys are held throughout. */
inline void drag (juce::Component& window, juce::Point<float> from, std::initializer_list<juce::Point<float>> path,
                  int keys = 0)
{
    send (window, from, juce::ModifierKeys (keys));
    send (window, from, leftButton (keys));

    juce::Point<float> last = from;

    for (auto p : path)
    {
        send (window, p, leftButton (keys));
        last = p;
    }

    send (window, last, juce::ModifierKeys (keys));
}

/** A vertical wheel turn at a point of the window. */
inline void wheelAt (juce::Component& window, juce::Point<float> p, float deltaY)
{
    send (window, p, {});

    juce::MouseWheelDetails wheel;
    wheel.deltaX = 0.0f;
    wheel.deltaY = deltaY;
    wheel.isReversed = false;
    wheel.isSmooth = false;
    wheel.isInertial = false;

    if (auto* peer = window.getPeer())
        peer->handleMouseWheel (juce::MouseInputSource::InputSourceType::mouse, p, nextEventTime(), wheel);
}
} // namespace drag_testing
