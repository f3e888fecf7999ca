#pragma once

// A window of the host's own, into which a plug-in embeds its editor the way it embeds it into a
// host's editor window. Plain Xlib on a display connection of its own (the display named by
// DISPLAY), so that the format hosts use it without JUCE and no X type leaks into a test.

#include <cstdint>
#include <vector>

namespace testing_support
{
    class X11HostWindow
    {
    public:
        /** The colour the window shows where nothing covers it. */
        static constexpr std::uint32_t background = 0xff00ff;

        /** Opens a connection, then makes, maps and waits for a top-level window of this size. */
        X11HostWindow (int width, int height);
        ~X11HostWindow();

        X11HostWindow (const X11HostWindow&) = delete;
        X11HostWindow& operator= (const X11HostWindow&) = delete;

        /** Whether the display could be opened and the window shows. */
        bool isOpen() const noexcept { return display != nullptr; }

        /** The window's X id, which a host hands to the plug-in. */
        unsigned long handle() const noexcept { return window; }

        void resize (int width, int height);

        struct Child
        {
            unsigned long id = 0;
            int width = 0, height = 0;
            bool viewable = false;
        };

        /** The windows placed directly in this one (the plug-in's), bottom first. */
        std::vector<Child> children();

        /** The colour (0xRRGGBB) shown at a point of the window, with the plug-in's windows in it. */
        std::uint32_t colourAt (int x, int y);

    private:
        void* display = nullptr;
        unsigned long window = 0;
    };
}
