#include <dsp/SpectrumTransform.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace
{
    /** The fold written one bin at a time, as the analysis did before it went through vectors. */
    void foldOneBinAtATime (float* sum, float* oldFrame, const float* interleaved, float scale, int numBins)
    {
        for (int k = 0; k < numBins; ++k)
        {
            auto value = 0.0f;

            if (interleaved != nullptr)
            {
                const auto magnitude = std::sqrt (interleaved[2 * k] * interleaved[2 * k] + interleaved[2 * k + 1] * interleaved[2 * k + 1]);
                value = magnitude * scale;
            }

            if (! std::isfinite (value))
                value = 0.0f;

            const auto newSum = sum[k] - oldFrame[k] + value;
            sum[k] = newSum > 0.0f ? newSum : 0.0f;
            oldFrame[k] = value;
        }
    }

    bool sameBits (const std::vector<float>& a, const std::vector<float>& b)
    {
        return a.size() == b.size() && std::memcmp (a.data(), b.data(), a.size() * sizeof (float)) == 0;
    }
}

TEST (SpectrumTransform, FoldingMagnitudesIntoTheSumGivesTheOneBinAtATimeResultsToTheBit)
{
    // Lengths that leave every tail of the eights and fours behind, values whose squares
    // overflow, that are not finite or zero of either sign, and sums that rounding leaves below
    // the frame they lose (or that are -0 or already out of range).
    constexpr auto inf = std::numeric_limits<float>::infinity();
    constexpr auto nan = std::numeric_limits<float>::quiet_NaN();
    const float specials[] { nan, inf, -inf, 1.0e20f, -3.0e19f, 0.0f, -0.0f, 1.0e-30f, 2.5f, -7.0f };
    const float sumSpecials[] { -0.0f, 0.0f, 1.0e-9f, -1.0f, 3.0e38f };

    juce::Random random (19);

    for (const auto numBins : { 1, 3, 4, 7, 8, 13, 1024 })
    {
        for (const auto silent : { false, true })
        {
            std::vector<float> interleaved ((size_t) (2 * numBins + 2)), sum ((size_t) numBins), oldFrame ((size_t) numBins);

            for (size_t i = 0; i < interleaved.size(); ++i)
                interleaved[i] = random.nextInt (4) == 0 ? specials[random.nextInt (10)] : random.nextFloat() * 200.0f - 100.0f;

            for (size_t k = 0; k < sum.size(); ++k)
            {
                sum[k] = random.nextInt (4) == 0 ? sumSpecials[random.nextInt (5)] : random.nextFloat() * 0.1f;
                oldFrame[k] = random.nextInt (2) == 0 ? sum[k] + 1.0e-7f : random.nextFloat() * 0.05f;
            }

            auto expectedSum = sum, expectedFrame = oldFrame;
            const auto* input = silent ? nullptr : interleaved.data();
            constexpr float scale = 1.0f / 6144.0f;
            foldOneBinAtATime (expectedSum.data(), expectedFrame.data(), input, scale, numBins);
            vdn::foldMagnitudesIntoSum (sum.data(), oldFrame.data(), input, scale, numBins);

            EXPECT_TRUE (sameBits (sum, expectedSum)) << numBins << " bins" << (silent ? ", silent" : "");
            EXPECT_TRUE (sameBits (oldFrame, expectedFrame)) << numBins << " bins" << (silent ? ", silent" : "");
        }
    }
}
