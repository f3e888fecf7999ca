// Main of the format hosts: like the plug-in hosts it stands in for, it knows nothing of JUCE.
// HOME and the XDG folders point at a fresh temporary folder, so that the plug-ins' settings
// files never touch the user's real ones.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace
{
    std::filesystem::path makePrivateHome()
    {
        auto pattern = (std::filesystem::temp_directory_path() / "tessaline-formats-XXXXXX").string();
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
}

int main (int argc, char** argv)
{
    const auto home = makePrivateHome();
    ::testing::InitGoogleTest (&argc, argv);
    const auto result = RUN_ALL_TESTS();

    std::error_code ignored;
    std::filesystem::remove_all (home, ignored);
    return result;
}
