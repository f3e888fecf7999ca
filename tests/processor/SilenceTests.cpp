// Silence once every tail has ended: an instance that skips the work gives exactly what full
// processing gives, sample for sample, at its output, its meters and its analysers.

#include <processor/PluginProcessor.h>
#include <gtest/gtest.h>
#include <support/AnalysisRing.h>

#include <functional>
#include <memory>
#include <vector>

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int preparedBlockSize = 512;

    void setParameter (TessaAudioProcessor& processor, const juce::String& id, float plainValue)
    {
        auto* parameter = processor.parameters.getParameter (id);
        ASSERT_NE (parameter, nullptr) << id;
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
    }

    juce::ValueTree band (TessaAudioProcessor& processor, int index)
    {
        return processor.stateTree.getChildWithName (BANDS).getChild (index);
    }

    juce::ValueTree child (TessaAudioProcessor& processor, const juce::Identifier& type)
    {
        return processor.stateTree.getChildWithName (type);
    }

    using Settings = std::function<void (TessaAudioProcessor&)>;

    /** Everything an instance hands out in one block: its output, every meter, and the designs
        that the response plots show. */
    struct Observation
    {
        std::vector<float> output;
        std::vector<float> meters;
        std::vector<double> designs;
    };

    template <int N>
    void addDesign (const vdn::MultiStateFilter<N>& filter, std::vector<double>& into)
    {
        for (auto* stage : filter.getActiveChain().stages)
            for (auto value : stage->coefficients->coefficients)
                into.push_back (value);
    }

    /** An instance whose analysis threads are stopped, so that the test reads what the analysers
        were given. */
    struct Instance
    {
        Instance (const Settings& settings, bool skipSilence)
        {
            processor.skipSilence = skipSilence;
            settings (processor);
            processor.prepareToPlay (sampleRate, preparedBlockSize);

            for (auto* analyser : { &processor.inputAnalyser, &processor.outputAnalyser })
                analyser->fftProcessing.stopAnalysisThread();

            // As the activity watcher reports once blocks arrive: settings changes now reach the
            // filters through the audio thread.
            processor.audioActivityChanged (true);
        }

        Observation process (juce::AudioBuffer<float>& block)
        {
            processor.processBlock (block, midi);

            Observation seen;

            for (int ch = 0; ch < block.getNumChannels(); ++ch)
                seen.output.insert (seen.output.end(), block.getReadPointer (ch), block.getReadPointer (ch) + block.getNumSamples());

            for (auto* gain : { &processor.inputGain, &processor.outputGain })
                for (int i = 0; i < gain->taps.getNumTaps(); ++i)
                    seen.meters.push_back (gain->taps.getTap (i)->value.load());

            seen.meters.push_back (processor.preLimiterTap.value.load());

            for (auto* b : processor.bands)
            {
                seen.meters.push_back (b->detectorTap.value.load());
                addDesign (b->getEqFilter (0), seen.designs);
                addDesign (b->getEqFilter (1), seen.designs);
            }

            for (auto* endFilter : { &processor.highpassEndFilter, &processor.lowpassEndFilter })
                addDesign (endFilter->getSelectedFilter(), seen.designs);

            for (auto* analyser : { &processor.inputAnalyser, &processor.outputAnalyser })
                testing_support::drainAnalysisRing (analyser->fftProcessing, analyser == &processor.inputAnalyser ? inputAnalysed : outputAnalysed);

            return seen;
        }

        TessaAudioProcessor processor;
        juce::MidiBuffer midi;
        std::vector<float> inputAnalysed, outputAnalysed;
    };

    /** Programme, silence long enough for every tail to end, programme again and silence again;
        settings change in the middle of the first silence. */
    struct Timeline
    {
        int programme = (int) (0.25 * sampleRate);
        int silence = (int) (0.75 * sampleRate);

        int length() const { return 2 * (programme + silence); }
        bool isProgramme (int sample) const { return sample % (programme + silence) < programme; }
        int settingsChangeAt() const { return programme + silence / 2; }
        int laterChangeAt() const { return programme + silence * 3 / 4; }
    };

    float programmeSample (int channel, int sample)
    {
        const auto t = (double) sample / sampleRate;
        const auto tones = 0.3 * std::sin (juce::MathConstants<double>::twoPi * 97.0 * t + channel)
                         + 0.2 * std::sin (juce::MathConstants<double>::twoPi * 2300.0 * t);
        const auto noise = 0.05 * std::sin (1.0e4 * std::sin (0.37 * sample + channel)); // deterministic hiss
        return (float) (tones + noise);
    }

    struct Case
    {
        const char* name;
        Settings settings;
        bool reachesRest;
    };

    void setNothing (TessaAudioProcessor&) {}

    void setLookAhead (TessaAudioProcessor& processor)
    {
        processor.stateTree.setProperty (LOOK_AHEAD_SAMPLES, 10.0, nullptr);
    }

    /** Bands of every type at other gains, a muted and a switched-off band, both end filters,
        mid/side in and out, hard clipping, look-ahead and gains. */
    void setBusy (TessaAudioProcessor& processor)
    {
        for (int i = 0; i < 6; ++i)
        {
            const auto prefix = juce::String (i + 1);
            setParameter (processor, prefix + "_gain", i % 2 == 0 ? 6.0f : -8.0f);
            setParameter (processor, prefix + "_freq", 80.0f * (float) std::pow (3.0, i));
            setParameter (processor, prefix + "_Q", 0.5f + (float) i);
            band (processor, i).setProperty (FILTER_TYPE, i % 3, nullptr);
        }

        band (processor, 1).setProperty (MUTE_ON, 1, nullptr);
        band (processor, 2).setProperty (FILTER_ON, 0, nullptr);
        setParameter (processor, "highpass_end_cutoff", 40.0f);
        setParameter (processor, "highpass_end_slope", 3.0f);
        setParameter (processor, "lowpass_end_cutoff", 9000.0f);
        setParameter (processor, "lowpass_end_slope", 2.0f);
        child (processor, END_FILTERS).getChildWithName (END_FILTER_HIGHPASS).setProperty (ENABLED, 1, nullptr);
        child (processor, END_FILTERS).getChildWithName (END_FILTER_LOWPASS).setProperty (ENABLED, 1, nullptr);
        child (processor, MIDSIDETREE).setProperty (MS_ENCODE_IN, true, nullptr);
        child (processor, MIDSIDETREE).setProperty (MS_ENCODE_OUT, true, nullptr);
        processor.stateTree.setProperty (LIMITER_STATE, 2, nullptr);
        processor.stateTree.setProperty (LOOK_AHEAD_SAMPLES, 5.0, nullptr);
        setParameter (processor, "inputGain", 3.0f);
        setParameter (processor, "outputGain", -2.0f);
    }

    void setDifferenceListening (TessaAudioProcessor& processor)
    {
        setParameter (processor, "2_gain", 9.0f);
        processor.stateTree.setProperty (LOOK_AHEAD_SAMPLES, 2.0, nullptr);
        processor.stateTree.setProperty (FUG_MODE, true, nullptr);
    }

    void setSolo (TessaAudioProcessor& processor)
    {
        setParameter (processor, "3_gain", -5.0f);
        child (processor, SOLO_SUBTREE).setProperty (SOLO_BAND_INDEX, 2, nullptr);
    }

    void setKeyListen (TessaAudioProcessor& processor)
    {
        band (processor, 3).setProperty (DETECTOR_INPUT_CHOICE, 1, nullptr);
        band (processor, 3).setProperty (DETECTOR_HIGHPASS_CUTOFF, 200.0, nullptr);
        child (processor, KEY_LISTEN_SUBTREE).setProperty (KEY_LISTEN_BAND_INDEX, 3, nullptr);
    }

    void setDynamics (TessaAudioProcessor& processor)
    {
        setParameter (processor, "1_threshold", -30.0f);
        setParameter (processor, "1_release", 50.0f);
        band (processor, 0).setProperty (DYNAMICS_ON, true, nullptr);
    }

    /** What both instances are told in the middle of the first silence: designs that the
        filters take over on the audio thread (a band gain would do that too, but through a block
        that is processed in full). */
    void changeDuringSilence (TessaAudioProcessor& processor)
    {
        setParameter (processor, "1_freq", 300.0f);
        setParameter (processor, "5_Q", 3.0f);
    }

    /** Later in the same silence: a change of shape through the state tree, and a meter that
        starts reading a band's detector (whose filters then have designs to take over). */
    void changeLaterDuringSilence (TessaAudioProcessor& processor, std::unique_ptr<vdn::GainTap<float>::Reader>& reader)
    {
        band (processor, 5).setProperty (FILTER_TYPE, 1, nullptr);
        reader = std::make_unique<vdn::GainTap<float>::Reader> (&processor.bands[1]->detectorTap);
    }
}

TEST (Silence, SkippedBlocksGiveWhatFullProcessingGives)
{
    const Case cases[] {
        { "defaults", setNothing, true },
        { "look-ahead", setLookAhead, true },
        { "busy", setBusy, true },
        { "difference listening", setDifferenceListening, true },
        { "solo", setSolo, true },
        { "key listen", setKeyListen, true },
        { "dynamics", setDynamics, false },
    };

    const Timeline timeline;

    for (const auto& c : cases)
    {
        for (const auto hostBlock : { 512, 64, 333, 1024 })
        {
            SCOPED_TRACE (testing::Message() << c.name << ", blocks of " << hostBlock);

            Instance skipping (c.settings, true);
            Instance full (c.settings, false);
            juce::AudioBuffer<float> a (2, hostBlock), b (2, hostBlock);
            auto changed = false, changedLater = false;
            std::unique_ptr<vdn::GainTap<float>::Reader> skippingReader, fullReader;

            for (int start = 0; start < timeline.length(); start += hostBlock)
            {
                const auto n = std::min (hostBlock, timeline.length() - start);

                if (! changed && start >= timeline.settingsChangeAt())
                {
                    changeDuringSilence (skipping.processor);
                    changeDuringSilence (full.processor);
                    changed = true;
                }

                if (! changedLater && start >= timeline.laterChangeAt())
                {
                    changeLaterDuringSilence (skipping.processor, skippingReader);
                    changeLaterDuringSilence (full.processor, fullReader);
                    changedLater = true;
                }

                a.setSize (2, n, false, false, true);
                b.setSize (2, n, false, false, true);

                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < n; ++i)
                        a.setSample (ch, i, timeline.isProgramme (start + i) ? programmeSample (ch, start + i) : 0.0f);

                b.makeCopyOf (a, true);

                const auto seen = skipping.process (a);
                const auto expected = full.process (b);

                ASSERT_EQ (seen.output, expected.output) << "block at sample " << start;
                ASSERT_EQ (seen.meters, expected.meters) << "block at sample " << start;
                ASSERT_EQ (seen.designs, expected.designs) << "block at sample " << start;
            }

            EXPECT_EQ (skipping.inputAnalysed, full.inputAnalysed);
            EXPECT_EQ (skipping.outputAnalysed, full.outputAnalysed);
            EXPECT_EQ (full.inputAnalysed.size(), (size_t) timeline.length());

            // The comparison means something only where the skipping instance did skip.
            if (c.reachesRest)
                EXPECT_GT (skipping.processor.getNumSilentBlocksSkipped(), 0);
            else
                EXPECT_EQ (skipping.processor.getNumSilentBlocksSkipped(), 0);

            EXPECT_EQ (full.processor.getNumSilentBlocksSkipped(), 0);
        }
    }
}
