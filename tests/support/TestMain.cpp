// Shared main of the test programs: every test runs with JUCE initialised (message manager
// included) and with HOME and the XDG folders pointing at a fresh temporary folder, so that no
// test reads or writes the user's real settings or presets.

#include <juce_gui_basics/juce_gui_basics.h>
#include <gtest/gtest.h>

#include "PrivateHome.h"

#if JUCE_LINUX
 #include <X11/Xlib.h>
#endif

namespace
{
   #if JUCE_LINUX
    // Xvfb runs without a window manager, and some requests a plug-in window makes are refused
    // there; Xlib's default handler would end the process on the first such error.
    int ignoreXErrors (Display*, XErrorEvent*) { return 0; }
   #endif
}

int main (int argc, char** argv)
{
    const testing_support::PrivateHome home ("tessaline-test");

   #if JUCE_LINUX
    ::XInitThreads();
    ::XSetErrorHandler (ignoreXErrors);
   #endif

    ::testing::InitGoogleTest (&argc, argv);

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
    }

    return result;
}
