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

    void IIRSectionFilter::processPair (IIRSectionFilter& first, float* x1,
                                        IIRSectionFilter& second, float* x2, int numSamples) noexcept
    {
        const auto& c1 = first.coefficients->coefficients;
        const auto& c2 = second.coefficients->coefficients;
        const auto* k = c1.begin();
        const auto* q = c2.begin();

        if (c1.size() >= 5 && c2.size() >= 5)
        {
            const auto b0 = k[0], b1 = k[1], b2 = k[2], a1 = k[3], a2 = k[4];
            const auto d0 = q[0], d1 = q[1], d2 = q[2], e1 = q[3], e2 = q[4];
            auto s1 = first.state[0], s2 = first.state[1];
            auto t1 = second.state[0], t2 = second.state[1];

            for (int i = 0; i < numSamples; ++i)
            {
                const auto x = (double) x1[i];
                const auto u = (double) x2[i];
                const auto y = b0 * x + s1;
                const auto v = d0 * u + t1;
                s1 = b1 * x - a1 * y + s2;
                t1 = d1 * u - e1 * v + t2;
                s2 = b2 * x - a2 * y;
                t2 = d2 * u - e2 * v;
                x1[i] = (float) y;
                x2[i] = (float) v;
            }

            first.state[0] = s1;
            first.state[1] = s2;
            second.state[0] = t1;
            second.state[1] = t2;
        }
        else if (c1.size() == 3 && c2.size() == 3)
        {
            const auto b0 = k[0], b1 = k[1], a1 = k[2];
            const auto d0 = q[0], d1 = q[1], e1 = q[2];
            auto s1 = first.state[0];
            auto t1 = second.state[0];

            for (int i = 0; i < numSamples; ++i)
            {
                const auto x = (double) x1[i];
                const auto u = (double) x2[i];
                const auto y = b0 * x + s1;
                const auto v = d0 * u + t1;
                s1 = b1 * x - a1 * y;
                t1 = d1 * u - e1 * v;
                x1[i] = (float) y;
                x2[i] = (float) v;
            }

            first.state[0] = s1;
            second.state[0] = t1;
        }
        else
        {
            first.process (x1, numSamples);
            second.process (x2, numSamples);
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
