#include <dsp/MultiStateFilter.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

// Two channels run through one interleaved loop must give exactly what two separate runs give,
// for biquads, first-order sections and a mix of the two.
TEST (SectionPair, MatchesTwoSeparateRunsBitForBit)
{
    using Coefficients = juce::dsp::IIR::Coefficients<double>;

    const auto biquadA = Coefficients::Ptr (new Coefficients (0.2, 0.3, 0.1, 1.0, -0.5, 0.2));
    const auto biquadB = Coefficients::Ptr (new Coefficients (0.9, -1.2, 0.4, 1.0, -1.1, 0.3));
    const auto firstOrder = Coefficients::Ptr (new Coefficients (0.4, 0.4, 1.0, -0.2));

    const std::pair<Coefficients::Ptr, Coefficients::Ptr> cases[] {
        { biquadA, biquadB }, { firstOrder, firstOrder }, { biquadA, firstOrder },
    };

    juce::Random random (7);

    for (const auto& [left, right] : cases)
    {
        vdn::IIRSectionFilter pairedLeft (left), pairedRight (right), singleLeft (left), singleRight (right);
        pairedLeft.state[0] = singleLeft.state[0] = 0.25;
        pairedRight.state[1] = singleRight.state[1] = -0.125;

        for (int block = 0; block < 3; ++block)
        {
            std::vector<float> a (100), b (100);
            for (auto* channel : { &a, &b })
                for (auto& sample : *channel)
                    sample = random.nextFloat() * 2.0f - 1.0f;

            auto expectedA = a, expectedB = b;
            singleLeft.process (expectedA.data(), (int) expectedA.size());
            singleRight.process (expectedB.data(), (int) expectedB.size());
            vdn::IIRSectionFilter::processPair (pairedLeft, a.data(), pairedRight, b.data(), (int) a.size());

            EXPECT_EQ (std::memcmp (a.data(), expectedA.data(), a.size() * sizeof (float)), 0);
            EXPECT_EQ (std::memcmp (b.data(), expectedB.data(), b.size() * sizeof (float)), 0);
            EXPECT_EQ (pairedLeft.state[0], singleLeft.state[0]);
            EXPECT_EQ (pairedRight.state[1], singleRight.state[1]);
        }
    }
}
