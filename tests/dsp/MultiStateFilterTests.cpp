#include <dsp/MultiStateFilter.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <new>
#include <random>
#include <thread>
#include <vector>

using vdn::MultiStateFilter;
namespace Type = vdn::FilterTypeCode;

//==============================================================================
// Allocation counting for the calling thread, to show that processing never allocates.
// (Sanitizer runtimes bring their own operator new, so the check is left out there.)
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
 #define TESSALINE_COUNT_ALLOCATIONS 0
#elif defined(__has_feature)
 #if __has_feature(thread_sanitizer) || __has_feature(address_sanitizer)
  #define TESSALINE_COUNT_ALLOCATIONS 0
 #endif
#endif
#ifndef TESSALINE_COUNT_ALLOCATIONS
 #define TESSALINE_COUNT_ALLOCATIONS 1
#endif

namespace
{
    thread_local bool countingAllocations = false;
    thread_local int allocationCount = 0;

    struct AllocationCounter
    {
        AllocationCounter() { allocationCount = 0; countingAllocations = true; }
        ~AllocationCounter() { countingAllocations = false; }
        int count() const { return allocationCount; }
    };
}

#if TESSALINE_COUNT_ALLOCATIONS
void* operator new (std::size_t size)
{
    if (countingAllocations)
        ++allocationCount;

    if (auto* p = std::malloc (size == 0 ? 1 : size))
        return p;

    throw std::bad_alloc();
}

void* operator new[] (std::size_t size) { return operator new (size); }
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
#endif

//==============================================================================
namespace
{
    using Chain = std::vector<juce::dsp::IIR::Coefficients<double>::Ptr>;

    juce::dsp::ProcessSpec spec48k { 48000.0, 512, 2 };

    juce::AudioBuffer<float> makeSine (int numChannels, int numSamples, double frequency, double sampleRate, int offset = 0)
    {
        juce::AudioBuffer<float> buffer (numChannels, numSamples);

        for (int ch = 0; ch < numChannels; ++ch)
            for (int i = 0; i < numSamples; ++i)
                buffer.setSample (ch, i, (float) (0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * frequency * (i + offset) / sampleRate + ch)));

        return buffer;
    }

    template <typename Filter>
    void run (Filter& filter, juce::AudioBuffer<float>& buffer)
    {
        juce::dsp::AudioBlock<float> block (buffer);
        filter.process (block);
    }

    template <typename Filter>
    void runSilence (Filter& filter, int numSamples = 64)
    {
        juce::AudioBuffer<float> buffer (2, numSamples);
        buffer.clear();
        run (filter, buffer);
    }

    // The response the filter reports, as a plotter asks for it.
    template <typename Filter>
    std::vector<double> reportedResponse (Filter& filter, const std::vector<double>& frequencies)
    {
        std::vector<double> magnitudes (frequencies.size(), 1.0), scratch (frequencies.size(), 0.0);
        filter.computeResponse (frequencies.data(), magnitudes.data(), scratch.data(), (int) frequencies.size());
        return magnitudes;
    }

    // The response the designer gives for a single section of this description.
    double designedMagnitude (vdn::FilterDesignSpec spec, double frequency, int sectionSize = 5)
    {
        Chain chain { sectionSize == 3 ? new juce::dsp::IIR::Coefficients<double> (1.0, 0.0, 1.0, 0.0)
                                       : new juce::dsp::IIR::Coefficients<double> (1.0, 0.0, 0.0, 1.0, 0.0, 0.0) };
        vdn::BiquadDesigner::design (chain, spec);
        return chain[0]->getMagnitudeForFrequency (frequency, spec.sampleRate);
    }

    vdn::FilterDesignSpec describe (int type, double fs, float f, float q, float gain, bool matched = false)
    {
        vdn::FilterDesignSpec spec;
        spec.sampleRate = fs;
        spec.frequency = f;
        spec.q = q;
        spec.gain = gain;
        spec.type = type;
        spec.matched = matched;
        return spec;
    }

    template <int N>
    double activeMagnitude (const MultiStateFilter<N>& filter, double frequency)
    {
        double m = 1.0;
        for (auto* stage : filter.getActiveChain().stages)
            m *= stage->coefficients->getMagnitudeForFrequency (frequency, filter.getSampleRate());
        return m;
    }
}

//==============================================================================
TEST (MultiStateFilter, SettersDropOutOfRangeAndUnchangedValues)
{
    MultiStateFilter<1> filter (Type::peak, 1000.0f, 1.0f, 2.0f);
    filter.prepare (spec48k);
    filter.setAudioIdle (true);
    filter.refreshResponse();

    filter.setFrequency (30000.0f);
    filter.setFrequency (24000.0f);
    EXPECT_EQ (filter.getFrequency(), 1000.0f);

    filter.setGain (0.0f);
    filter.setGain (-1.0f);
    filter.setQ (0.0f);
    filter.setQ (-2.0f);
    EXPECT_EQ (filter.getGain(), 2.0f);
    EXPECT_EQ (filter.getQ(), 1.0f);

    // Values equal to the target within float tolerance change nothing and raise nothing.
    filter.setGain (std::nextafter (2.0f, 3.0f));
    filter.setQ (1.0f);
    filter.setFrequency (1000.0f);
    filter.setEnabled (true);
    EXPECT_FALSE (filter.responseChanged.load());
    EXPECT_FALSE (filter.isStateChangePending (juce::Identifier ("Enabled")));

    // While idle, a real change flags the response itself.
    filter.setFrequency (23999.0f);
    EXPECT_EQ (filter.getFrequency(), 23999.0f);
    EXPECT_TRUE (filter.responseChanged.load());

    // Designed at 0.495 of the rate.
    runSilence (filter);
    EXPECT_NEAR (activeMagnitude (filter, 23000.0), designedMagnitude (describe (Type::peak, 48000.0, 23760.0f, 1.0f, 2.0f), 23000.0), 1.0e-12);

    // Q is meaningless for the cascades.
    MultiStateFilter<1> cascade (Type::highPassCascade, 100.0f, 0.707f, 1.0f);
    cascade.setQ (3.0f);
    EXPECT_EQ (cascade.getQ(), 0.707f);
}

TEST (MultiStateFilter, OneRedesignPerBlockInTheGivenOrder)
{
    MultiStateFilter<1> filter (Type::peak, 1000.0f, 1.0f, 2.0f);
    filter.prepare (spec48k);
    filter.refreshResponse();
    runSilence (filter);
    EXPECT_FALSE (filter.responseChanged.load()) << "nothing changed, nothing designed";

    filter.setGain (4.0f);
    filter.setFrequency (2000.0f);
    EXPECT_FALSE (filter.responseChanged.load()) << "setters leave the flag to the audio thread while audio runs";

    // The gain change is applied first, designed with the new frequency as well.
    runSilence (filter);
    EXPECT_TRUE (filter.responseChanged.exchange (false));
    EXPECT_NEAR (activeMagnitude (filter, 2000.0), 4.0, 1.0e-9);

    // The frequency change is still pending and redesigns once more.
    runSilence (filter);
    EXPECT_TRUE (filter.responseChanged.exchange (false));

    runSilence (filter);
    EXPECT_FALSE (filter.responseChanged.load());
}

TEST (MultiStateFilter, MatchedSwitchRedesignsWithoutCrossfade)
{
    MultiStateFilter<1> filter (Type::peak, 15000.0f, 1.0f, 4.0f);
    filter.prepare (spec48k);
    runSilence (filter);

    filter.setMatched (true);
    EXPECT_FALSE (filter.isStateChangePending (juce::Identifier ("FilterType")));
    EXPECT_FALSE (filter.isStateChangePending (juce::Identifier ("Enabled")));

    runSilence (filter);
    EXPECT_NEAR (activeMagnitude (filter, 23000.0), designedMagnitude (describe (Type::peak, 48000.0, 15000.0f, 1.0f, 4.0f, true), 23000.0), 1.0e-12);
    EXPECT_GT (std::abs (activeMagnitude (filter, 23000.0) - designedMagnitude (describe (Type::peak, 48000.0, 15000.0f, 1.0f, 4.0f), 23000.0)), 0.1);
}

TEST (MultiStateFilter, DisabledFilterPassesThroughAndKeepsItsState)
{
    MultiStateFilter<1> filter (Type::lowPass, 500.0f, 0.707f, 1.0f);
    filter.prepare (spec48k);

    auto signal = makeSine (2, 512, 3000.0, 48000.0);
    run (filter, signal);

    filter.setEnabled (false);
    runSilence (filter, 512); // the crossfaded block

    std::vector<double> stateBefore;
    for (auto* stage : filter.getActiveChain().stages)
        for (auto* section : stage->filters)
            stateBefore.insert (stateBefore.end(), { section->state[0], section->state[1] });

    auto input = makeSine (2, 512, 3000.0, 48000.0);
    auto output = input;
    run (filter, output);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 512; ++i)
            ASSERT_EQ (output.getSample (ch, i), input.getSample (ch, i));

    std::vector<double> stateAfter;
    for (auto* stage : filter.getActiveChain().stages)
        for (auto* section : stage->filters)
            stateAfter.insert (stateAfter.end(), { section->state[0], section->state[1] });

    EXPECT_EQ (stateBefore, stateAfter);

    // A disabled filter leaves the plotter's curve alone.
    const std::vector<double> frequencies { 100.0, 500.0, 5000.0 };
    std::vector<double> magnitudes { 0.5, 2.0, 3.0 }, scratch (3);
    filter.computeResponse (frequencies.data(), magnitudes.data(), scratch.data(), 3);
    EXPECT_EQ (magnitudes, (std::vector<double> { 0.5, 2.0, 3.0 }));
}

TEST (MultiStateFilter, ReportsItsMagnitudeResponse)
{
    const std::vector<double> frequencies { 20.0, 100.0, 1000.0, 5000.0, 20000.0 };

    // Two copies of a first-order low-pass: the square of one section.
    MultiStateFilter<1> filter (Type::lowPassCascade, 1000.0f, 0.707f, 1.0f);
    filter.prepare (spec48k);
    filter.setType (Type::lowPassCascade, 2);
    runSilence (filter);

    ASSERT_EQ (filter.getActiveChain().stages.size(), 2);
    for (auto* stage : filter.getActiveChain().stages)
    {
        EXPECT_EQ (stage->coefficients->coefficients.size(), 3);
        EXPECT_EQ (stage->filters.size(), 2) << "one filter per channel";
    }

    auto spec = describe (Type::lowPassCascade, 48000.0, 1000.0f, 0.707f, 1.0f);
    auto response = reportedResponse (filter, frequencies);

    for (size_t i = 0; i < frequencies.size(); ++i)
        EXPECT_NEAR (response[i], std::pow (designedMagnitude (spec, frequencies[i], 3), 2.0), 1.0e-12);

    // A call with no points consumes the flag and redesigns, touching no array.
    filter.setAudioIdle (true);
    filter.setFrequency (2000.0f);
    EXPECT_TRUE (filter.responseChanged.load());
    filter.computeResponse (nullptr, nullptr, nullptr, 0);
    EXPECT_FALSE (filter.responseChanged.load());

    spec.frequency = 2000.0f;
    response = reportedResponse (filter, frequencies);
    for (size_t i = 0; i < frequencies.size(); ++i)
        EXPECT_NEAR (response[i], std::pow (designedMagnitude (spec, frequencies[i], 3), 2.0), 1.0e-12);

    // An invalid type has no sections and contributes 1.
    filter.setType (11, 1);
    runSilence (filter);
    EXPECT_EQ (filter.getActiveChain().stages.size(), 0);
    for (auto m : reportedResponse (filter, frequencies))
        EXPECT_EQ (m, 1.0);

    auto input = makeSine (2, 64, 1000.0, 48000.0);
    auto output = input;
    run (filter, output);
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ (output.getSample (1, i), input.getSample (1, i));
}

TEST (MultiStateFilter, TinyStatesAreFlushed)
{
    vdn::IIRSectionFilter section (new juce::dsp::IIR::Coefficients<double> (1.0, 0.0, 0.0, 1.0, 0.0, 0.0));
    section.state[0] = 5.0e-9;
    section.state[1] = -2.0e-8;
    section.flushTinyState();
    EXPECT_EQ (section.state[0], 0.0);
    EXPECT_EQ (section.state[1], -2.0e-8);

    // A decaying tail inside the filter ends in exact zeros.
    MultiStateFilter<1> filter (Type::lowPass, 1000.0f, 0.707f, 1.0f);
    filter.prepare (spec48k);
    auto impulse = juce::AudioBuffer<float> (2, 512);
    impulse.clear();
    impulse.setSample (0, 0, 1.0f);
    impulse.setSample (1, 0, 1.0f);
    run (filter, impulse);

    for (int block = 0; block < 100; ++block)
        runSilence (filter, 512);

    for (auto* stage : filter.getActiveChain().stages)
        for (auto* s : stage->filters)
            EXPECT_TRUE (s->state[0] == 0.0 && s->state[1] == 0.0);
}

TEST (MultiStateFilter, TypeChangeCrossfadesFromTheOldChainAsItWasBuilt)
{
    // A waiting chain of another type never changes how the running chain is designed: the
    // old-state pass of the crossfade is the old bell with the new gain, the new-state pass
    // the new band-pass from silence; the two are weighted 1 - r^2 and r (before) times r (after).
    constexpr int numSamples = 256;
    MultiStateFilter<1> filter (Type::peak, 1000.0f, 1.0f, 4.0f);
    filter.prepare ({ 48000.0, numSamples, 1 });

    filter.setType (Type::bandPass, 1);
    filter.setGain (2.0f);

    auto input = makeSine (1, numSamples, 700.0, 48000.0);
    auto output = input;
    run (filter, output);

    EXPECT_EQ (filter.getActiveChain().type, Type::bandPass);

    vdn::IIRSectionFilter oldBell (new juce::dsp::IIR::Coefficients<double> (1.0, 0.0, 0.0, 1.0, 0.0, 0.0));
    vdn::IIRSectionFilter newBandPass (new juce::dsp::IIR::Coefficients<double> (1.0, 0.0, 0.0, 1.0, 0.0, 0.0));
    Chain oldChain { oldBell.coefficients }, newChain { newBandPass.coefficients };
    vdn::BiquadDesigner::design (oldChain, describe (Type::peak, 48000.0, 1000.0f, 1.0f, 2.0f));
    vdn::BiquadDesigner::design (newChain, describe (Type::bandPass, 48000.0, 1000.0f, 1.0f, 2.0f));

    std::vector<float> oldPass (numSamples), newPass (numSamples), ramp (numSamples);
    float r = 0.0f;
    for (int i = 0; i < numSamples; ++i)
    {
        ramp[(size_t) i] = r;
        oldPass[(size_t) i] = input.getSample (0, i);
        newPass[(size_t) i] = input.getSample (0, i) * r;
        r += 1.0f / numSamples;
    }
    oldBell.process (oldPass.data(), numSamples);
    newBandPass.process (newPass.data(), numSamples);

    for (int i = 0; i < numSamples; ++i)
    {
        const auto rr = (double) ramp[(size_t) i];
        const auto expected = oldPass[(size_t) i] * (1.0 - rr * rr) + newPass[(size_t) i] * rr;
        ASSERT_NEAR (output.getSample (0, i), expected, 2.0e-6) << "sample " << i;
    }
}

TEST (MultiStateFilter, NewestChainWinsAndProcessingNeverAllocates)
{
    juce::AudioBuffer<float> scratch;
    vdn::prepareCrossfadeScratch (scratch, 2, 512);
    MultiStateFilter<0> filter (Type::peak, 1000.0f, 1.0f, 2.0f, 1, scratch);
    filter.prepare (spec48k);

    // More requests than the hand-over has slots, none taken yet: the last one runs.
    const int types[] = { Type::lowPass, Type::highPass, Type::notch, Type::allPass, Type::bandPass, Type::lowPassCascade };
    for (auto t : types)
        filter.setType (t, t == Type::lowPassCascade ? 3 : 1);

    auto buffer = makeSine (2, 512, 440.0, 48000.0);
    {
        AllocationCounter counter;
        run (filter, buffer);
       #if TESSALINE_COUNT_ALLOCATIONS
        EXPECT_EQ (counter.count(), 0);
       #endif
    }

    EXPECT_EQ (filter.getActiveChain().type, Type::lowPassCascade);
    EXPECT_EQ (filter.getActiveChain().stages.size(), 3);
    EXPECT_FALSE (filter.isStateChangePending (juce::Identifier ("FilterType")));

    // Every kind of change, processed with the allocation counter on.
    filter.setType (Type::highShelf, 2);
    {
        AllocationCounter counter;
        for (int block = 0; block < 8; ++block)
        {
            filter.setGain (1.0f + 0.1f * (float) block);
            filter.setFrequency (500.0f + 100.0f * (float) block);
            filter.setQ (0.5f + 0.1f * (float) block);
            filter.setMatched (block % 2 == 0);
            filter.setEnabled (block % 3 != 0);
            run (filter, buffer);
        }
       #if TESSALINE_COUNT_ALLOCATIONS
        EXPECT_EQ (counter.count(), 0);
       #endif
    }

    EXPECT_EQ (filter.getActiveChain().type, Type::highShelf);
    EXPECT_EQ (filter.getActiveChain().stages.size(), 2);
}

TEST (MultiStateFilter, StagesKeepTwoChannelsWhateverPrepareSaid)
{
    MultiStateFilter<1> filter (Type::peak, 1000.0f, 1.0f, 2.0f);
    filter.prepare ({ 48000.0, 256, 1 });
    filter.setType (Type::lowShelf, 1);

    // A later prepare for two channels, before the waiting chain is swapped in.
    filter.prepare ({ 48000.0, 256, 2 });
    auto buffer = makeSine (2, 256, 440.0, 48000.0);
    run (filter, buffer);

    for (auto* stage : filter.getActiveChain().stages)
        EXPECT_EQ (stage->filters.size(), 2);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 256; ++i)
            ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i)));
}

namespace
{
    // Largest sample-to-sample step of the output.
    float largestStep (const juce::AudioBuffer<float>& buffer, int channel, float& previous)
    {
        float largest = 0.0f;
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            largest = juce::jmax (largest, std::abs (buffer.getSample (channel, i) - previous));
            previous = buffer.getSample (channel, i);
        }
        return largest;
    }
}

TEST (MultiStateFilter, ChangesFromOtherThreadsWhileProcessing)
{
    constexpr int blockSize = 128;
    constexpr double fs = 48000.0;
    constexpr double toneHz = 100.0;

    MultiStateFilter<1> filter (Type::peak, 1000.0f, 1.0f, 1.0f);
    filter.prepare ({ fs, blockSize, 2 });

    std::atomic<bool> running { true };
    // In the second half only structure and the on/off switch change: those must never step
    // beyond what the crossfade gives. Continuous values and the matched switch are redesigned
    // in place without smoothing, so they are only changed in the first half.
    std::atomic<bool> onlyStructure { false };
    // Set by the writer at the start of its first pass that has seen onlyStructure: from then on
    // it never changes the matched switch again. The flag alone is not enough, since a writer
    // that read it just before the switch can be held off the processor for a long time and
    // make its last unsmoothed change well inside the measured half.
    std::atomic<bool> writerSawOnlyStructure { false };

    // The message thread: structure, switch and parameter changes.
    std::thread writer ([&]
    {
        std::mt19937 random (7);
        const int structural[] = { Type::peak, Type::lowShelf, Type::highShelf, Type::lowPass, Type::highPass,
                                   Type::allPass, Type::lowPassCascade, Type::highPassCascade };
        int n = 0;
        while (running.load())
        {
            const bool structureOnly = onlyStructure.load();
            if (structureOnly)
                writerSawOnlyStructure = true;

            const auto t = structural[random() % 8];
            filter.setType (t, t <= Type::highPassCascade ? 1 + (int) (random() % 3) : 1);
            filter.setEnabled (random() % 4 != 0);
            if (! structureOnly)
                filter.setMatched (random() % 2 == 0);
            filter.setVisible (random() % 2 == 0);
            filter.setAudioIdle (++n % 5 == 0);
            std::this_thread::sleep_for (std::chrono::microseconds (200));
        }
    });

    // A parameter thread: continuous values.
    std::thread parameters ([&]
    {
        std::mt19937 random (11);
        std::uniform_real_distribution<float> unit (0.0f, 1.0f);
        while (running.load() && ! onlyStructure.load())
        {
            // Well above the tone, and gains near unity, so that the tone passes nearly
            // unchanged whatever the type; the in-place redesigns are then small steps.
            filter.setFrequency (4000.0f + 6000.0f * unit (random));
            filter.setQ (0.5f + unit (random));
            filter.setGain (0.95f + 0.1f * unit (random));
            std::this_thread::sleep_for (std::chrono::microseconds (50));
        }
    });

    // The plotter's thread.
    std::thread plotter ([&]
    {
        std::vector<double> frequencies, magnitudes, scratch;
        for (int i = 0; i < 300; ++i)
            frequencies.push_back (20.0 * std::pow (1000.0, i / 300.0));
        magnitudes.resize (frequencies.size());
        scratch.resize (frequencies.size());

        while (running.load())
        {
            std::fill (magnitudes.begin(), magnitudes.end(), 1.0);
            filter.computeResponse (frequencies.data(), magnitudes.data(), scratch.data(), (int) frequencies.size());
            for (auto m : magnitudes)
                if (! std::isfinite (m))
                    ADD_FAILURE() << "non-finite response";
            filter.refreshResponse();
        }
    });

    // The audio thread (this one): a low tone, so that every larger step of the output comes
    // from a change.
    constexpr int numBlocks = 4000, firstMeasured = numBlocks / 2 + 10;
    float previous[2] = { 0.0f, 0.0f };
    float worstStep = 0.0f;
    int allocations = 0;

    for (int block = 0; block < numBlocks; ++block)
    {
        if (block == numBlocks / 2)
        {
            // Measuring starts a few blocks after both other writers have stopped changing
            // continuous values, not merely after they were asked to.
            onlyStructure = true;
            parameters.join();
            while (! writerSawOnlyStructure.load())
                std::this_thread::yield();
        }

        auto buffer = makeSine (2, blockSize, toneHz, fs, block * blockSize);
        {
            AllocationCounter counter;
            run (filter, buffer);
            allocations += counter.count();
        }

        for (int ch = 0; ch < 2; ++ch)
        {
            for (int i = 0; i < blockSize; ++i)
                ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i))) << "block " << block;

            if (block >= firstMeasured)
                worstStep = juce::jmax (worstStep, largestStep (buffer, ch, previous[ch]));
            else
                previous[ch] = buffer.getSample (ch, blockSize - 1);
        }

        if (block % 64 == 0)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    running = false;
    writer.join();
    plotter.join();

   #if TESSALINE_COUNT_ALLOCATIONS
    EXPECT_EQ (allocations, 0);
   #endif

    // The tone itself moves at most 0.5 * 2 pi * 100 / 48000 = 0.0065 per sample; a switch
    // without crossfade (a filter state dropped, a chain swapped abruptly) jumps by about
    // the tone's amplitude.
    EXPECT_LT (worstStep, 0.05f);
}

TEST (MultiStateFilter, AbruptSwitchWouldBeCaughtByTheStepMeasure)
{
    // The step bound of the cross-thread test is meaningful: switching the same tone abruptly
    // from a low-pass to an all-pass centred on it (both running all along) jumps far beyond it.
    constexpr int blockSize = 128;
    MultiStateFilter<1> lowPass (Type::lowPass, 1000.0f, 0.707f, 1.0f);
    MultiStateFilter<1> allPass (Type::allPass, 100.0f, 0.707f, 1.0f);
    lowPass.prepare ({ 48000.0, blockSize, 1 });
    allPass.prepare ({ 48000.0, blockSize, 1 });

    float previous = 0.0f, worst = 0.0f;
    for (int block = 0; block < 20; ++block)
    {
        auto a = makeSine (1, blockSize, 100.0, 48000.0, block * blockSize);
        auto b = a;
        run (lowPass, a);
        run (allPass, b);
        auto& heard = block < 10 ? a : b;

        if (block > 0)
            worst = juce::jmax (worst, largestStep (heard, 0, previous));
        else
            previous = heard.getSample (0, blockSize - 1);
    }

    EXPECT_GT (worst, 0.1f);
}
