#pragma once

// Real mouse input for interface tests: events are fed to a window's peer the way the windowing
// system delivers them, so the framework's own hit-testing, enter/exit and listener dispatch run.

#include <support/MessageLoop.h>

#include <juce_gui_basics/juce_gui_basics.h>

namespace mouse_testing
{
/** A top-level window of the given size on the desktop at (40, 40). */
inline void putOnDesktop (juce::Component& window, int width, int height)
{
    window.setBounds (40, 40, width, height);
    window.addToDesktop (0);
    window.setVisible (true);
}

/** Moves the mouse (no buttons) to a point of the window's peer, in the window's coordinates. */
inline void moveTo (juce::Component& window, juce::Point<int> p)
{
    if (auto* peer = window.getPeer())
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, p.toFloat(),
                                juce::ModifierKeys(), juce::MouseInputSource::defaultPressure,
                                juce::MouseInputSource::defaultOrientation, juce::Time::currentTimeMillis());
}

/** A left click at a point of the window. */
inline void clickAt (juce::Component& window, juce::Point<int> p)
{
    auto* peer = window.getPeer();

    if (peer == nullptr)
        return;

    const auto send = [peer, p] (juce::ModifierKeys mods)
    {
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, p.toFloat(), mods,
                                juce::MouseInputSource::defaultPressure,
                                juce::MouseInputSource::defaultOrientation, juce::Time::currentTimeMillis());
    };

    send ({});
    send (juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier));
    send ({});
}

/** Counts the mouse events a component receives. */
struct MouseRecorder : public juce::Component
{
    void mouseEnter (const juce::MouseEvent&) override { ++enters; }
    void mouseExit (const juce::MouseEvent&) override { ++exits; }
    void mouseMove (const juce::MouseEvent&) override { ++moves; }
    void mouseDown (const juce::MouseEvent& e) override { ++downs; lastEventComponent = e.eventComponent; }
    void mouseUp (const juce::MouseEvent&) override { ++ups; }
    void mouseDrag (const juce::MouseEvent&) override { ++drags; }
    void mouseDoubleClick (const juce::MouseEvent&) override { ++doubleClicks; }
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override { ++wheels; }
    void mouseMagnify (const juce::MouseEvent&, float) override { ++magnifies; }
    void resized() override { ++resizes; if (onResized) onResized(); }

    int enters = 0, exits = 0, moves = 0, downs = 0, ups = 0, drags = 0, doubleClicks = 0, wheels = 0, magnifies = 0, resizes = 0;
    juce::Component* lastEventComponent = nullptr;
    std::function<void()> onResized;
};
} // namespace mouse_testing
