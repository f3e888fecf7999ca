// Main of the format hosts: like the plug-in hosts it stands in for, it knows nothing of JUCE.
// HOME and the XDG folders point at a fresh temporary folder, so that the plug-ins' settings
// files never touch the user's real ones.

#include <gtest/gtest.h>
#include <support/PrivateHome.h>

#include <X11/Xlib.h>

namespace
{
    // A plug-in leaves X error handling to its host. Xvfb runs without a window manager, and some
    // requests a plug-in window makes are refused there; Xlib's default handler would end the
    // process on the first such error.
    int ignoreXErrors (Display*, XErrorEvent*) { return 0; }
}

int main (int argc, char** argv)
{
    const testing_support::PrivateHome home ("tessaline-formats");

    // The plug-ins and this host talk to the X server from several threads.
    ::XInitThreads();
    ::XSetErrorHandler (ignoreXErrors);
    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
