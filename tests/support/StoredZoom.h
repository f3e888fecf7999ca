#pragma once

// A zoom percentage stored in the plug-in's per-user settings file, as the zoom menu leaves it,
// for the format hosts: plain C++, since they use no JUCE. The file goes again with the object,
// so that later editors open at the default zoom. Use it inside a private home (PrivateHome.h).

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace testing_support
{
    class StoredZoom
    {
    public:
        explicit StoredZoom (int percent)
        {
            const auto* configHome = std::getenv ("XDG_CONFIG_HOME");
            const auto folder = std::filesystem::path (configHome != nullptr ? configHome : "") / "Valdrin" / "Tessaline";
            std::filesystem::create_directories (folder);
            file = folder / "Tessaline.config";

            std::ofstream stream (file, std::ios::trunc);
            stream << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n"
                   << "<PROPERTIES>\n"
                   << "  <VALUE name=\"SCALE\" val=\"" << percent << ".0\"/>\n"
                   << "</PROPERTIES>\n";
            written = stream.good();
        }

        ~StoredZoom()
        {
            std::error_code ignored;
            std::filesystem::remove (file, ignored);
        }

        StoredZoom (const StoredZoom&) = delete;
        StoredZoom& operator= (const StoredZoom&) = delete;

        std::filesystem::path file;
        bool written = false;
    };
}
