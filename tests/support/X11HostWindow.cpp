/*
 * Makes a top-level X window on a display connection of its own, for a plug-in to embed its editor
 * into, and reads back what the plug-in put there. The constructor opens the display, creates and
 * maps the window, blocks until the server reports it mapped, and only then stores the display, so
 * isOpen() is true only for a window that shows. resize() and children() sync with the server, so
 * that requests already sent show up in what follows. The destructor destroys the window and
 * closes the connection only when the constructor got that far.
 */
#include "X11HostWindow.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace testing_support
{
    namespace
    {
        ::Display* asDisplay (void* d) { return static_cast<::Display*> (d); }
    }

    X11HostWindow::X11HostWindow (int width, int height)
    {
        // A null name makes Xlib use the display named by the DISPLAY variable.
        auto* d = ::XOpenDisplay (nullptr);

        // On failure display stays null: isOpen() reports false and the destructor does nothing.
        if (d == nullptr)
            return;

        const auto screen = DefaultScreen (d);
        // The window has no border and is filled with the background pixel wherever no child
        // covers it.
        window = ::XCreateSimpleWindow (d, RootWindow (d, screen), 0, 0, (unsigned) width, (unsigned) height,
                                        0, BlackPixel (d, screen), background);
        ::XSelectInput (d, window, StructureNotifyMask);
        ::XMapWindow (d, window);

        // The window shows once the server (or a window manager) has mapped it.
        for (XEvent event {}; event.type != MapNotify;)
            ::XWindowEvent (d, window, StructureNotifyMask, &event);

        ::XSelectInput (d, window, NoEventMask);

        // Set last, so a window that was never mapped never counts as open.
        display = d;
    }

    X11HostWindow::~X11HostWindow()
    {
        if (display == nullptr)
            return;

        ::XDestroyWindow (asDisplay (display), window);
        ::XCloseDisplay (asDisplay (display));
    }

    // XSync waits until the server has handled the resize, so a query made next already sees the
    // new size.
    void X11HostWindow::resize (int width, int height)
    {
        ::XResizeWindow (asDisplay (display), window, (unsigned) width, (unsigned) height);
        ::XSync (asDisplay (display), False);
    }

    std::vector<X11HostWindow::Child> X11HostWindow::children()
    {
        std::vector<Child> result;
        ::Window root = 0, parent = 0, *ids = nullptr;
        unsigned count = 0;

        ::XSync (asDisplay (display), False);

        // If the server refuses the query, the result is empty.
        if (::XQueryTree (asDisplay (display), window, &root, &parent, &ids, &count) == 0)
            return result;

        // XQueryTree lists the children in stacking order, bottom first.
        for (unsigned i = 0; i < count; ++i)
        {
            XWindowAttributes attributes {};

            // A window the plug-in destroys meanwhile is left out.
            if (::XGetWindowAttributes (asDisplay (display), ids[i], &attributes) != 0)
                result.push_back ({ ids[i], attributes.width, attributes.height, attributes.map_state == IsViewable });
        }

        if (ids != nullptr)
            ::XFree (ids);

        return result;
    }

    std::uint32_t X11HostWindow::colourAt (int x, int y)
    {
        // A 1 x 1 image of the window's contents at (x, y), plug-in windows included; when the
        // server gives no image, the background colour is returned.
        auto* image = ::XGetImage (asDisplay (display), window, x, y, 1, 1, AllPlanes, ZPixmap);

        if (image == nullptr)
            return background;

        const auto pixel = XGetPixel (image, 0, 0);

        // The channels, wherever the visual keeps them.
        const auto channel = [pixel] (unsigned long mask)
        {
            // A visual without this channel contributes 0.
            if (mask == 0)
                return 0ul;

            // Shifts value and mask right together until the mask's lowest bit is set, then scales
            // to 0–255: with mask 0xF800 and pixel 0xF800, value and mask both end at 0x1F and 31
            // * 255 / 31 = 255.
            auto value = pixel & mask;
            while ((mask & 1) == 0)
            {
                mask >>= 1;
                value >>= 1;
            }
            return value * 255 / mask;
        };

        // Packs the scaled channels as 0xRRGGBB, the form of background.
        const auto colour = (std::uint32_t) ((channel (image->red_mask) << 16) | (channel (image->green_mask) << 8) | channel (image->blue_mask));
        // The image is freed before returning, once the colour has been read from it.
        XDestroyImage (image);
        return colour;
    }
}
