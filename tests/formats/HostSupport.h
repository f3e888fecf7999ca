#pragma once

// Small pieces shared by the format hosts: loading a library once per process and test signals.

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cmath>
#include <string>
#include <vector>

namespace hostsupport
{
    /** The library at path, opened on first use and kept open for the rest of the process (as a
        host keeps a plug-in loaded while it has instances); null when it cannot be opened. */
    inline void* openLibrary (const char* path)
    {
        void* handle = ::dlopen (path, RTLD_NOW | RTLD_LOCAL);

        if (handle == nullptr)
            ADD_FAILURE() << "dlopen failed: " << ::dlerror();

        return handle;
    }

    template <typename Function>
    Function findSymbol (void* library, const char* name)
    {
        return library != nullptr ? reinterpret_cast<Function> (::dlsym (library, name)) : nullptr;
    }

    inline std::vector<float> sine (double frequency, double sampleRate, float amplitude, int numSamples)
    {
        std::vector<float> samples ((size_t) numSamples);

        for (int i = 0; i < numSamples; ++i)
            samples[(size_t) i] = amplitude * (float) std::sin (2.0 * M_PI * frequency * i / sampleRate);

        return samples;
    }

    inline double rms (const float* samples, size_t numSamples)
    {
        double sum = 0.0;

        for (size_t i = 0; i < numSamples; ++i)
            sum += (double) samples[i] * samples[i];

        return numSamples > 0 ? std::sqrt (sum / (double) numSamples) : 0.0;
    }

    inline bool allFinite (const std::vector<float>& samples)
    {
        for (auto s : samples)
            if (! std::isfinite (s))
                return false;

        return true;
    }

    inline bool contains (const void* data, size_t size, const std::string& text)
    {
        const std::string bytes (static_cast<const char*> (data), size);
        return bytes.find (text) != std::string::npos;
    }
}
