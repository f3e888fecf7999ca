#pragma once

// A fresh temporary folder that stands in for the user's home while the tests run, so that no
// test reads or writes the user's real settings or presets. Plain C++: the format hosts use it
// without JUCE.

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace testing_support
{
    class PrivateHome
    {
    public:
        /** Makes the folder and points HOME and the XDG folders into it. */
        explicit PrivateHome (const std::string& prefix)
        {
            auto pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
            if (::mkdtemp (pattern.data()) == nullptr)
                std::abort();

            path = pattern;
            std::filesystem::create_directories (path / ".config");
            std::filesystem::create_directories (path / "Documents");

            ::setenv ("HOME", path.c_str(), 1);
            ::setenv ("XDG_CONFIG_HOME", (path / ".config").c_str(), 1);
            ::setenv ("XDG_DATA_HOME", (path / ".local" / "share").c_str(), 1);
            ::setenv ("XDG_DOCUMENTS_DIR", (path / "Documents").c_str(), 1);
        }

        ~PrivateHome()
        {
            std::error_code ignored;
            std::filesystem::remove_all (path, ignored);
        }

        std::filesystem::path path;
    };
}
