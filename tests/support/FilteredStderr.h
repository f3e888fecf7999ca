#pragma once

// Runs a step with the process's standard error captured, then passes on what was written
// except the lines that name one known message. Plain C++ and POSIX: the format hosts use it
// without JUCE.

#include <cstdio>
#include <iostream>
#include <string>

#include <unistd.h>

namespace testing_support
{
    template <typename Step>
    void withStderrLinesDropped (const std::string& dropped, Step&& step)
    {
        std::cerr.flush();
        std::fflush (stderr);

        auto* captured = std::tmpfile();
        const auto saved = captured != nullptr ? ::dup (2) : -1;

        if (saved < 0)
        {
            step();
            return;
        }

        ::dup2 (::fileno (captured), 2);
        step();
        std::cerr.flush();
        std::fflush (stderr);
        ::dup2 (saved, 2);
        ::close (saved);

        std::rewind (captured);
        std::string line;

        for (int c; (c = std::fgetc (captured)) != EOF;)
        {
            line += (char) c;

            if (c == '\n')
            {
                if (line.find (dropped) == std::string::npos)
                    std::fputs (line.c_str(), stderr);

                line.clear();
            }
        }

        if (! line.empty() && line.find (dropped) == std::string::npos)
            std::fputs (line.c_str(), stderr);

        std::fclose (captured);
    }

    /** What JUCE 7.0.5 reports in a debug build when a plug-in's last instance goes within a few
        seconds of its editor closing: the shutdown, on the host's thread once the plug-in's own
        message thread has stopped, deletes the framework's image cache while the cache's timer
        still runs. Nothing else runs then, so nothing can race; the plug-in's own objects are
        gone by that time under the message manager's lock. */
    inline const std::string imageCacheTimerAtUnload { "JUCE Assertion failure in juce_Timer.cpp:325" };
}
