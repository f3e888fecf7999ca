#include <dsp/MultiStateFilter.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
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

namespace
{
    /** A stable random section: poles well inside the unit circle. */
    juce::dsp::IIR::Coefficients<double>::Ptr randomSection (juce::Random& random, bool secondOrder)
    {
        using Coefficients = juce::dsp::IIR::Coefficients<double>;
        const auto r = 0.3 + 0.6 * random.nextDouble();
        const auto theta = random.nextDouble() * juce::MathConstants<double>::pi;

        if (secondOrder)
            return new Coefficients (random.nextDouble(), random.nextDouble() - 0.5, random.nextDouble() * 0.3,
                                     1.0, -2.0 * r * std::cos (theta), r * r);

        return new Coefficients (random.nextDouble(), random.nextDouble() - 0.5, 1.0, -r);
    }

    /** Two identical sets of 2 numSections random sections, biquads and first-order ones mixed:
        the tested set, handed out by channel (even sections left, odd ones right), and a
        reference set to run one section at a time. A section k for which isMissing (k) holds
        is absent from both. */
    struct TwinSections
    {
        template <typename IsMissing>
        TwinSections (juce::Random& random, int numSections, IsMissing&& isMissing)
        {
            for (int k = 0; k < 2 * numSections; ++k)
            {
                const auto missing = isMissing (k);
                const auto coefficients = randomSection (random, random.nextBool());
                tested.push_back (missing ? nullptr : std::make_unique<vdn::IIRSectionFilter> (coefficients));
                reference.push_back (missing ? nullptr : std::make_unique<vdn::IIRSectionFilter> (coefficients));
                (k % 2 == 0 ? left : right).push_back (tested.back().get());
            }
        }

        /** Every present section of the tested set holds its reference's states. */
        void expectSameStates() const
        {
            for (size_t k = 0; k < reference.size(); ++k)
            {
                if (reference[k] != nullptr)
                {
                    ASSERT_EQ (tested[k]->state[0], reference[k]->state[0]) << "section " << k;
                    ASSERT_EQ (tested[k]->state[1], reference[k]->state[1]) << "section " << k;
                }
            }
        }

        std::vector<std::unique_ptr<vdn::IIRSectionFilter>> tested, reference;
        std::vector<vdn::IIRSectionFilter*> left, right;
    };
}

// Independent sections run side by side, each over its own pair of channels, give exactly what
// each section's own pass gives, for every count up to past one group of registers, biquads and
// first-order sections mixed, missing sections among them, and across blocks of any length.
TEST (SectionsSideBySide, MatchEachSectionsOwnPassBitForBit)
{
    juce::Random random (13);

    for (int numSections = 1; numSections <= 11; ++numSections)
    {
        // Every seventh section is missing: its channel stays as it is.
        TwinSections sections (random, numSections, [] (int k) { return k % 7 == 3; });
        const auto& alone = sections.reference;

        for (const auto length : { 1, 5, 128 })
        {
            std::vector<std::vector<float>> channels ((size_t) (2 * numSections), std::vector<float> ((size_t) length));

            for (auto& channel : channels)
                for (auto& sample : channel)
                    sample = random.nextFloat() * 2.0f - 1.0f;

            auto expected = channels;
            std::vector<float*> leftSamples, rightSamples;

            for (size_t k = 0; k < channels.size(); ++k)
            {
                (k % 2 == 0 ? leftSamples : rightSamples).push_back (channels[k].data());

                if (alone[k] != nullptr)
                {
                    alone[k]->process (expected[k].data(), length);
                    alone[k]->flushTinyState();
                }
            }

            vdn::IIRSectionFilter::processSideBySide (sections.left.data(), sections.right.data(),
                                                      leftSamples.data(), rightSamples.data(), numSections, length);

            for (size_t k = 0; k < channels.size(); ++k)
                ASSERT_EQ (channels[k], expected[k]) << numSections << " sections, " << length << " samples, channel " << k;

            ASSERT_NO_FATAL_FAILURE (sections.expectSameStates());
        }
    }
}

// Sections run as a pipeline over two channels give exactly what each section's own pass gives,
// section after section, for every chain length, biquads and first-order sections mixed, with
// channels whose chains differ in length, and across blocks of any length.
TEST (SectionCascade, MatchesSectionBySectionBitForBit)
{
    juce::Random random (11);

    for (int numSections = 1; numSections <= 12; ++numSections)
    {
        // Every fifth right-hand section is missing: that channel's chain is shorter.
        TwinSections sections (random, numSections, [] (int k) { return k % 2 == 1 && k % 5 == 0; });
        const auto& single = sections.reference;

        for (const auto length : { 1, 5, 128, 300 })
        {
            std::vector<float> a ((size_t) length), b ((size_t) length);
            for (auto* channel : { &a, &b })
                for (auto& sample : *channel)
                    sample = random.nextFloat() * 2.0f - 1.0f;

            auto expectedA = a, expectedB = b;

            for (int k = 0; k < numSections; ++k)
            {
                for (auto [section, samples] : { std::pair { single[(size_t) (2 * k)].get(), &expectedA },
                                                 std::pair { single[(size_t) (2 * k + 1)].get(), &expectedB } })
                {
                    if (section != nullptr)
                    {
                        section->process (samples->data(), length);
                        section->flushTinyState();
                    }
                }
            }

            vdn::IIRSectionFilter::processCascade (sections.left.data(), sections.right.data(), numSections,
                                                   a.data(), b.data(), length);

            ASSERT_EQ (a, expectedA) << numSections << " sections, " << length << " samples";
            ASSERT_EQ (b, expectedB) << numSections << " sections, " << length << " samples";
            ASSERT_NO_FATAL_FAILURE (sections.expectSameStates());
        }
    }
}
