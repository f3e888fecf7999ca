#include <processor/PluginProcessor.h>
#include <ui/infra/MessageThreadReaction.h>

#include <gtest/gtest.h>
#include <support/MessageLoop.h>

#include <thread>

namespace
{
    /** An interface component that follows two state-tree properties, as the editor's panels do:
        the tree listener only triggers the reaction, which reads the tree on the message thread. */
    struct StateFollower : public juce::Label
    {
        explicit StateFollower (juce::ValueTree rootToUse) : root (rootToUse) {}

        juce::ValueTree root;
        int reactionsOffMessageThread = 0;
        vdn::MessageThreadReaction reaction { *this, [this]
        {
            if (! juce::MessageManager::getInstance()->isThisTheMessageThread())
                ++reactionsOffMessageThread;

            // Label::setText repaints, which asserts when called off the message thread.
            setText (root.getProperty (LIMITER_STATE).toString() + " "
                         + root.getProperty (SIDE_CHAIN_AVAILABLE).toString(),
                     juce::sendNotificationSync);
        } };
        vdn::ValueTreeCallback<int> limiterWatch { root, LIMITER_STATE, [this] (int) { reaction.trigger(); } };
        vdn::ValueTreeCallback<bool> sideChainWatch { root, SIDE_CHAIN_AVAILABLE, [this] (bool) { reaction.trigger(); } };
    };

    juce::MemoryBlock stateWithHardClipping()
    {
        TessaAudioProcessor source;
        source.stateTree.setProperty (LIMITER_STATE, 2, nullptr);
        juce::MemoryBlock state;
        source.getStateInformation (state);
        return state;
    }
}

TEST (StateReactions, FollowARestoreAndAPrepareMadeOnAnotherThread)
{
    const auto state = stateWithHardClipping();

    TessaAudioProcessor processor;
    auto layout = processor.getBusesLayout();
    layout.inputBuses.getReference (1) = juce::AudioChannelSet::stereo();
    ASSERT_TRUE (processor.setBusesLayout (layout));

    StateFollower follower (processor.stateTree);
    follower.setSize (200, 20);
    EXPECT_EQ (follower.getText(), "1 0");

    // The host's thread restores a state and prepares the processor (which records that a side
    // chain is connected) while the component listens.
    std::thread host ([&]
    {
        processor.setStateInformation (state.getData(), (int) state.getSize());
        processor.prepareToPlay (48000.0, 256);
    });
    host.join();

    EXPECT_EQ ((int) processor.stateTree.getProperty (LIMITER_STATE), 2);
    EXPECT_TRUE (testing_support::runMessageLoopUntil ([&] { return follower.getText() == "2 1"; }, 5000));
    EXPECT_EQ (follower.reactionsOffMessageThread, 0);
}
