#pragma once

// Helpers of the control tests: strips whose frames are told apart by colour, software snapshots
// of components, colour comparison with a tolerance, and real mouse drags fed to a window's peer.

#include <support/MessageLoop.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <functional>

namespace controls_testing
{
/** A distinct opaque colour for each frame index up to 127. */
inline juce::Colour frameColour (int frame)
{
    return juce::Colour::fromRGB ((juce::uint8) (frame * 2), (juce::uint8) (255 - frame * 2), 90);
}

/** A film strip of equally high frames, each filled with its frameColour. Rows below the last
    whole frame are red. */
inline juce::Image makeStrip (int frames, int frameWidth, int frameHeight, int extraRows = 0)
{
    juce::Image strip (juce::Image::ARGB, frameWidth, frames * frameHeight + extraRows, true);
    juce::Graphics g (strip);

    for (int i = 0; i < frames; ++i)
    {
        g.setColour (frameColour (i));
        g.fillRect (0, i * frameHeight, frameWidth, frameHeight);
    }

    g.setColour (juce::Colours::red);
    g.fillRect (0, frames * frameHeight, frameWidth, extraRows);
    return strip;
}

/** A solid picture. */
inline juce::Image solid (juce::Colour c, int width, int height)
{
    juce::Image image (juce::Image::ARGB, width, height, true);
    image.clear (image.getBounds(), c);
    return image;
}

/** The component and its visible children painted in software, as the framework paints them. */
inline juce::Image snapshot (juce::Component& c)
{
    juce::Image image (juce::Image::ARGB, juce::jmax (1, c.getWidth()), juce::jmax (1, c.getHeight()), true);
    juce::Graphics g (image);
    c.paintEntireComponent (g, false);
    return image;
}

/** Whether two colours agree within a few steps per channel (alpha ignored). */
inline bool near (juce::Colour a, juce::Colour b, int tolerance = 3)
{
    return std::abs ((int) a.getRed() - (int) b.getRed()) <= tolerance
        && std::abs ((int) a.getGreen() - (int) b.getGreen()) <= tolerance
        && std::abs ((int) a.getBlue() - (int) b.getBlue()) <= tolerance;
}

/** Sends one mouse event to a window's peer at a point in the window's coordinates. */
inline void sendMouse (juce::Component& window, juce::Point<int> p, juce::ModifierKeys mods)
{
    if (auto* peer = window.getPeer())
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, p.toFloat(), mods,
                                juce::MouseInputSource::defaultPressure,
                                juce::MouseInputSource::defaultOrientation, juce::Time::currentTimeMillis());
}

/** A left-button drag from one point to another in steps; after each step the message loop runs
    until stepApplied holds (a rate-limited slider has taken its queued drags). */
inline void dragOn (juce::Component& window, juce::Point<int> from, juce::Point<int> to,
                    const std::function<bool()>& stepApplied, int steps = 8)
{
    const juce::ModifierKeys left (juce::ModifierKeys::leftButtonModifier);
    sendMouse (window, from, {});
    sendMouse (window, from, left);

    for (int i = 1; i <= steps; ++i)
    {
        const auto p = from + (to - from) * i / steps;
        sendMouse (window, p, left);
        testing_support::runMessageLoopUntil (stepApplied, 5000);
    }

    sendMouse (window, to, {});
}
} // namespace controls_testing
