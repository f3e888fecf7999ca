// What the editor reads of the processor, its level taps and its filters.

#include <processor/PluginProcessor.h>

#include <gtest/gtest.h>
#include <support/MessageLoop.h>

#include <thread>
#include <type_traits>

namespace
{
    // Strips references and const or volatile from the member's type before comparing, so each
    // check holds whether the member is declared plain, const or as a reference.
    template <typename Member, typename Expected>
    constexpr bool isA = std::is_same_v<std::remove_cv_t<std::remove_reference_t<Member>>, Expected>;

    // The static_asserts fix, at compile time, the names and exact types of the members the editor
    // touches, so a rename or a type change breaks the build instead of a test.
    static_assert (isA<decltype (std::declval<TessaAudioProcessor&>().parameters), juce::AudioProcessorValueTreeState>);
    static_assert (isA<decltype (std::declval<TessaAudioProcessor&>().stateTree), juce::ValueTree>);
    static_assert (isA<decltype (std::declval<TessaAudioProcessor&>().appProperties), juce::ApplicationProperties>);
    static_assert (isA<decltype (std::declval<TessaAudioProcessor&>().highpassEndFilter), EndFilter>);
    static_assert (isA<decltype (std::declval<TessaAudioProcessor&>().lowpassEndFilter), EndFilter>);
    static_assert (isA<decltype (std::declval<TessaAudioProcessor&>().inputGain), MeteredGain>);
    static_assert (isA<decltype (std::declval<TessaAudioProcessor&>().outputGain), MeteredGain>);
    static_assert (isA<decltype (std::declval<TessaAudioProcessor&>().preLimiterTap), vdn::GainTap<float>>);
    static_assert (isA<decltype (std::declval<MeteredGain&>().taps), vdn::MultiChannelTaps<float>>);
    // Because the taps are change broadcasters, an editor can register a change listener on them.
    static_assert (std::is_base_of_v<juce::ChangeBroadcaster, vdn::MultiChannelTaps<float>>);
    static_assert (std::is_base_of_v<vdn::PlottableFilter, FilterBlock>);
    static_assert (std::is_base_of_v<vdn::PlottableFilter, EndFilter>);
    static_assert (std::is_base_of_v<vdn::PluginWithDebugger, TessaAudioProcessor>);

    // Returns the index-th child of the END_FILTERS subtree; index 0 is the tree the high-pass
    // filter follows, as the second test below shows.
    juce::ValueTree endFilterTree (TessaAudioProcessor& processor, int index)
    {
        return processor.stateTree.getChildWithName (END_FILTERS).getChild (index);
    }
}

TEST (ProcessorInterface, MembersAndTablesTheEditorReads)
{
    TessaAudioProcessor processor;

    // Bands sit in a zero-based vector but report one-based numbers: bands[0] is band 1 and
    // bands[5] is band 6.
    EXPECT_EQ (processor.getParameters().size(), 54);
    ASSERT_EQ (processor.bands.size(), 6);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (processor.bands[i]->getBandNumber(), i + 1);

    EXPECT_TRUE (processor.highpassEndFilter.isHighPass);
    EXPECT_FALSE (processor.lowpassEndFilter.isHighPass);

    // Index 6 of the caption tables is the hold control, in both the caption text and the
    // label-name table.
    EXPECT_EQ (parameterCaptions[6], "HOLD");
    EXPECT_EQ (captionLabelNames[6], "holdLabel");
    EXPECT_EQ (bandColourTable.size(), 8u);
    EXPECT_EQ (bandColourTable[1], juce::Colour (0xFFE31F2B));
    EXPECT_EQ (embeddedTypefaces()[0].getTypefaceName(), myriadProRegular().getTypefaceName());

    // Gain stages meter one or two channels after a prepare.
    for (const auto& set : { juce::AudioChannelSet::mono(), juce::AudioChannelSet::stereo() })
    {
        // Each pass sets input and output bus 0 to the same set and prepares at 48 kHz with
        // 128-sample blocks; mono must give 1 metered channel and stereo 2, with at least that
        // many taps.
        auto layout = processor.getBusesLayout();
        layout.inputBuses.getReference (0) = set;
        layout.outputBuses.getReference (0) = set;
        ASSERT_TRUE (processor.setBusesLayout (layout));
        processor.prepareToPlay (48000.0, 128);
        EXPECT_EQ (processor.inputGain.numChannels.load(), set.size());
        EXPECT_EQ (processor.outputGain.numChannels.load(), set.size());
        EXPECT_GE (processor.inputGain.taps.getNumTaps(), set.size());
    }

    // The editor follows the pre-limiter tap on the message thread.
    vdn::GainTap<float>::Reader reader (&processor.preLimiterTap);
    // Starts at -1 so that only a delivered 0.5 satisfies the wait below.
    float shown = -1.0f;
    reader.onValue = [&shown] (float v) { shown = v; };
    processor.preLimiterTap.push (0.5f);
    // The wait pumps the message loop for up to 5000 ms, because the value reaches onValue only
    // through the message thread.
    EXPECT_TRUE (testing_support::runMessageLoopUntil ([&] { return shown == 0.5f; }, 5000));
}

TEST (ProcessorInterface, SwitchedOnAndActiveFlagsFollowTheStateFromAnyThread)
{
    TessaAudioProcessor processor;
    auto& band = *processor.bands[2];
    auto& highpass = processor.highpassEndFilter;
    // Defaults: a band's filter starts switched on and the high-pass end filter starts inactive.
    EXPECT_TRUE (band.isFilterOn());
    EXPECT_FALSE (highpass.isActive());

    // The host's thread writes the tree; the interface reads the flags on its own thread.
    std::thread host ([&]
    {
        processor.stateTree.getChildWithName (BANDS).getChild (2).setProperty (FILTER_ON, false, nullptr);
        endFilterTree (processor, 0).setProperty (ENABLED, true, nullptr);
    });
    // The checks that follow run straight after join, with no message loop pumped, so the flags
    // must change during the writes on the host thread itself and not through a later message.
    host.join();

    EXPECT_FALSE (band.isFilterOn());
    EXPECT_TRUE (highpass.isActive());
    EXPECT_FALSE (processor.lowpassEndFilter.isActive());

    // A soloed band takes the end filters out; clearing the solo brings them back.
    processor.stateTree.getChildWithName (SOLO_SUBTREE).setProperty (SOLO_BAND_INDEX, 1, nullptr);
    EXPECT_FALSE (highpass.isActive());
    EXPECT_TRUE (highpass.isBandIsolationActive());
    processor.stateTree.getChildWithName (SOLO_SUBTREE).setProperty (SOLO_BAND_INDEX, -1, nullptr);
    EXPECT_TRUE (highpass.isActive());
}
