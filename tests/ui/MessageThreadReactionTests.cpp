#include <ui/infra/MessageThreadReaction.h>

#include <gtest/gtest.h>
#include <support/MessageLoop.h>

#include <thread>

namespace
{
    /** A label that shows a shared number; the reaction re-reads it when it runs. */
    struct NumberLabel : public juce::Label
    {
        explicit NumberLabel (std::atomic<int>& sourceToUse) : source (sourceToUse) {}

        std::atomic<int>& source;
        int reactions = 0;
        bool reactedOffMessageThread = false;
        vdn::MessageThreadReaction reaction { *this, [this]
        {
            ++reactions;
            reactedOffMessageThread |= ! juce::MessageManager::getInstance()->isThisTheMessageThread();
            setText (juce::String (source.load()), juce::sendNotificationSync);
        } };
    };

    /** Runs the message loop until everything posted before this call has been delivered. */
    void deliverPostedMessages()
    {
        auto delivered = std::make_shared<bool> (false);
        juce::MessageManager::callAsync ([delivered] { *delivered = true; });
        ASSERT_TRUE (testing_support::runMessageLoopUntil ([delivered] { return *delivered; }, 5000));
    }
}

TEST (MessageThreadReaction, RunsAtOnceOnTheMessageThreadAndLaterFromOthersWithTheLatestValue)
{
    std::atomic<int> value { 1 };
    NumberLabel label (value);

    label.reaction.trigger();
    EXPECT_EQ (label.getText(), "1");
    EXPECT_EQ (label.reactions, 1);

    std::thread other ([&]
    {
        for (int i = 2; i <= 5; ++i)
        {
            value = i;
            label.reaction.trigger();
        }
    });
    other.join();

    EXPECT_EQ (label.getText(), "1"); // nothing touched the label off the message thread
    ASSERT_TRUE (testing_support::runMessageLoopUntil ([&] { return label.getText() == "5"; }, 5000));
    EXPECT_FALSE (label.reactedOffMessageThread);
    EXPECT_EQ (label.reactions, 2); // the piled-up posts ran once
}

TEST (MessageThreadReaction, APostedReactionOfADeletedComponentDoesNotRun)
{
    std::atomic<int> ran { 0 };
    auto component = std::make_unique<juce::Component>();
    auto reaction = std::make_unique<vdn::MessageThreadReaction> (*component, [&] { ++ran; });

    std::thread other ([&] { reaction->trigger(); });
    other.join();

    // The component goes first (its helper outliving it), then a helper whose component lives.
    component.reset();
    deliverPostedMessages();

    auto kept = std::make_unique<juce::Component>();
    reaction = std::make_unique<vdn::MessageThreadReaction> (*kept, [&] { ++ran; });
    std::thread again ([&] { reaction->trigger(); });
    again.join();
    reaction.reset();
    deliverPostedMessages();

    EXPECT_EQ (ran.load(), 0);
}
