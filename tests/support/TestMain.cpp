// Shared main of the test programs: every test runs with JUCE initialised (message manager
// included) and with HOME and the XDG folders pointing at a fresh temporary folder, so that no
// test reads or writes the user's real settings or presets.

#include <juce_gui_basics/juce_gui_basics.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#if JUCE_LINUX
 #include <X11/Xlib.h>
#endif

namespace
{
    std::filesystem::path makePrivateHome()
    {
        auto pattern = (std::filesystem::temp_directory_path() / "tessaline-test-XXXXXX").string();
        if (::mkdtemp (pattern.data()) == nullptr)
            std::abort();

        const std::filesystem::path home (pattern);
        std::filesystem::create_directories (home / ".config");
        std::filesystem::create_directories (home / "Documents");

        ::setenv ("HOME", home.c_str(), 1);
        ::setenv ("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
        ::setenv ("XDG_DATA_HOME", (home / ".local" / "share").c_str(), 1);
        ::setenv ("XDG_DOCUMENTS_DIR", (home / "Documents").c_str(), 1);
        return home;
    }

   #if JUCE_LINUX
    // Xvfb runs without a window manager, and some requests a plug-in window makes are refused
    // there; Xlib's default handler would end the process on the first such error.
    int ignoreXErrors (Display*, XErrorEvent*) { return 0; }
   #endif
}

int main (int argc, char** argv)
{
    const auto home = makePrivateHome();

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

    std::error_code ignored;
    std::filesystem::remove_all (home, ignored);
    return result;
}
