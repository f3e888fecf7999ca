#pragma once

// Helpers of the binding tests: a gesture counter on the real processor, and witnesses that tell
// when the shared attachment timers have served every attachment made before them.

#include <processor/PluginProcessor.h>
#include <support/MessageLoop.h>
#include <ui/controls/ParameterAttachment.h>

#include <array>
#include <atomic>
#include <thread>

namespace binding_tests
{
    constexpr int loopTimeoutMs = 5000;

    /** Counts, per parameter, the gestures and value changes that reach the processor's listeners
        (what a host sees). Safe for calls from any thread. */
    struct HostView : public juce::AudioProcessorListener
    {
        explicit HostView (juce::AudioProcessor& processorToWatch) : processor (processorToWatch)
        {
            processor.addListener (this);
        }

        ~HostView() override { processor.removeListener (this); }

        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override { ++changes[(size_t) index]; }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { ++begins[(size_t) index]; }
        void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override { ++ends[(size_t) index]; }

        int beginsOf (const juce::RangedAudioParameter& p) const { return begins[(size_t) p.getParameterIndex()]; }
        int endsOf (const juce::RangedAudioParameter& p) const { return ends[(size_t) p.getParameterIndex()]; }
        int changesOf (const juce::RangedAudioParameter& p) const { return changes[(size_t) p.getParameterIndex()]; }

        juce::AudioProcessor& processor;
        std::array<std::atomic<int>, 64> begins {}, ends {}, changes {};
    };

    /** Registered with the 60 Hz parameter-attachment timer after the attachments of a test, so
        that once it has ticked, every earlier attachment has been served in the same tick. */
    struct ParameterTickWitness : public vdn::GlobalTimedActionInstance<vdn::APVTSAttachment, 60>
    {
        void timedAction() override { ++ticks; }

        /** Pumps the message loop until n more ticks have run. */
        bool waitForTicks (int n = 1)
        {
            const int target = ticks + n;
            return testing_support::runMessageLoopUntil ([&] { return ticks >= target; }, loopTimeoutMs);
        }

        int ticks = 0;
    };

    /** The same for the 24 Hz tree-attachment timer: an attachment of its own on a tree of its own,
        made after the attachments of a test. */
    struct TreeTickWitness
    {
        TreeTickWitness()
        {
            tree.setProperty (counter, 0, nullptr);
            attachment = std::make_unique<vdn::ValueTreeAttachment> (tree, counter, juce::NormalisableRange<double>(),
                                                                     [this] (float) { ++served; });
        }

        /** Pumps the message loop until n more ticks have run. */
        bool waitForTicks (int n = 1)
        {
            for (int i = 0; i < n; ++i)
            {
                const int before = served;
                tree.setProperty (counter, (int) tree[counter] + 1, nullptr);

                if (! testing_support::runMessageLoopUntil ([&] { return served > before; }, loopTimeoutMs))
                    return false;
            }

            return true;
        }

        const juce::Identifier counter { "counter" };
        juce::ValueTree tree { "Witness" };
        int served = 0;
        std::unique_ptr<vdn::ValueTreeAttachment> attachment;
    };

    inline juce::RangedAudioParameter& parameter (TessaAudioProcessor& processor, const juce::String& id)
    {
        return *processor.parameters.getParameter (id);
    }

    inline float plainValueOf (const juce::RangedAudioParameter& p)
    {
        return p.convertFrom0to1 (p.getValue());
    }

    /** Sets a parameter from a thread other than the message thread, as host automation does. */
    inline void automateFromAnotherThread (juce::RangedAudioParameter& p, float plainValue)
    {
        std::thread host ([&] { p.setValueNotifyingHost (p.convertTo0to1 (plainValue)); });
        host.join();
    }

    inline juce::ValueTree bandTree (TessaAudioProcessor& processor, int band)
    {
        return processor.stateTree.getChildWithName ("BANDS").getChild (band);
    }
}
