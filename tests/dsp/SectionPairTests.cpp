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

// A band's two equaliser filters run as a pair give exactly what running each on its own gives,
// also across gain changes and a crossfaded type change of one of them.
TEST (SectionPair, FilterPairMatchesSeparateFilters)
{
    namespace Type = vdn::FilterTypeCode;
    using Filter = vdn::MultiStateFilter<0>;
    constexpr int blockSize = 128;

    juce::AudioBuffer<float> pairedScratch, separateScratch;
    vdn::prepareCrossfadeScratch (pairedScratch, 2, blockSize);
    vdn::prepareCrossfadeScratch (separateScratch, 2, blockSize);

    Filter pairedLeft (Type::peak, 1000.0f, 0.7f, 2.0f, 1, pairedScratch);
    Filter pairedRight (Type::peak, 1000.0f, 0.7f, 0.5f, 1, pairedScratch);
    Filter separateLeft (Type::peak, 1000.0f, 0.7f, 2.0f, 1, separateScratch);
    Filter separateRight (Type::peak, 1000.0f, 0.7f, 0.5f, 1, separateScratch);

    for (auto* filter : { &pairedLeft, &pairedRight, &separateLeft, &separateRight })
        filter->prepare ({ 48000.0, (juce::uint32) blockSize, 1 });

    juce::Random random (3);
    juce::AudioBuffer<float> paired (2, blockSize), separate (2, blockSize);

    for (int block = 0; block < 12; ++block)
    {
        if (block == 3)
            for (auto* filter : { &pairedLeft, &separateLeft })
                filter->setGain (4.0f);

        if (block == 6)
            for (auto* filter : { &pairedRight, &separateRight })
                filter->setType (Type::lowShelf, 1);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                paired.setSample (ch, i, random.nextFloat() * 2.0f - 1.0f);
        separate.makeCopyOf (paired);

        juce::dsp::AudioBlock<float> pairedBlock (paired), separateBlock (separate);
        Filter::processPair (pairedLeft, pairedBlock.getSingleChannelBlock (0),
                             pairedRight, pairedBlock.getSingleChannelBlock (1));
        separateLeft.process (separateBlock.getSingleChannelBlock (0));
        separateRight.process (separateBlock.getSingleChannelBlock (1));

        for (int ch = 0; ch < 2; ++ch)
            EXPECT_EQ (std::memcmp (paired.getReadPointer (ch), separate.getReadPointer (ch),
                                    blockSize * sizeof (float)), 0) << "block " << block << " channel " << ch;
    }
}
