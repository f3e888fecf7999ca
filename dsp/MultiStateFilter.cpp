#include "MultiStateFilter.h"

namespace vdn
{
    void IIRSectionFilter::process (float* samples, int numSamples) noexcept
    {
        const auto& c = coefficients->coefficients;
        const auto* k = c.begin();

        if (c.size() >= 5)
        {
            const auto b0 = k[0], b1 = k[1], b2 = k[2], a1 = k[3], a2 = k[4];
            auto s1 = state[0], s2 = state[1];

            for (int i = 0; i < numSamples; ++i)
            {
                const auto x = (double) samples[i];
                const auto y = b0 * x + s1;
                s1 = b1 * x - a1 * y + s2;
                s2 = b2 * x - a2 * y;
                samples[i] = (float) y;
            }

            state[0] = s1;
            state[1] = s2;
        }
        else if (c.size() >= 3)
        {
            const auto b0 = k[0], b1 = k[1], a1 = k[2];
            auto s1 = state[0];

            for (int i = 0; i < numSamples; ++i)
            {
                const auto x = (double) samples[i];
                const auto y = b0 * x + s1;
                s1 = b1 * x - a1 * y;
                samples[i] = (float) y;
            }

            state[0] = s1;
        }
    }

    void IIRSectionFilter::flushTinyState() noexcept
    {
        for (auto& value : state)
            if (! (value < -1.0e-8 || value > 1.0e-8))
                value = 0.0;
    }

    template class MultiStateFilter<0>;
    template class MultiStateFilter<1>;
}
