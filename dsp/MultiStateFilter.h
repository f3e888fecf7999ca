#pragma once

#include "FilterDesigner.h"
#include "FilterWithDrawableResponse.h"
#include "ParameterCrossfadingProcessor.h"

#include <core/MathUtilities.h>

#include <juce_dsp/juce_dsp.h>

#include <atomic>
#include <cstdint>
#include <vector>

namespace vdn
{
    /** One channel of one filter section: a transposed direct form II over the section's shared
        coefficient object (3 entries for a first-order, 5 for a second-order section, divided by
        a0). The state is kept in double precision, like the coefficients. */
    class IIRSectionFilter
    {
    public:
        using Coefficients = juce::dsp::IIR::Coefficients<double>;

        explicit IIRSectionFilter (Coefficients::Ptr c) : coefficients (std::move (c)) {}

        /** Filters the samples in place. */
        void process (float* samples, int numSamples) noexcept;

        /** Runs two sections of the same form over two channels at once. Each section's
            recursion waits on its previous output; interleaving two independent ones lets the
            processor work on both in the same time. Results are identical to two process calls. */
        static void processPair (IIRSectionFilter& first, float* firstSamples,
                                 IIRSectionFilter& second, float* secondSamples, int numSamples) noexcept;

        /** Runs numSections sections in series over two channels, left[k] on leftSamples and
            right[k] on rightSamples (a null entry passes its channel through), then flushes their
            tiny states: the same samples and states as running each section's process over its
            channel in turn and flushing, but with the channels side by side in one register and
            the sections as a pipeline (section k on sample n while section k + 1 is on sample
            n - 1), so that their recursions no longer wait on each other. */
        static void processCascade (IIRSectionFilter* const* left, IIRSectionFilter* const* right,
                                    int numSections, float* leftSamples, float* rightSamples,
                                    int numSamples) noexcept;

        /** Runs numSections independent sections, left[k] over leftSamples[k] and right[k] over
            rightSamples[k] (a null entry leaves its channel alone), then flushes their tiny
            states: the same samples and states as each section's own process, with all of them
            worked on at once. */
        static void processSideBySide (IIRSectionFilter* const* left, IIRSectionFilter* const* right,
                                       float* const* leftSamples, float* const* rightSamples,
                                       int numSections, int numSamples) noexcept;

        /** Sets every state value whose magnitude is not above 1e-8 to 0, so that a decaying
            tail never reaches the denormal range. */
        void flushTinyState() noexcept;

        void reset() noexcept { state[0] = state[1] = 0.0; }

        Coefficients::Ptr coefficients;
        double state[2] {};
    };

    /** A multichannel IIR filter whose description may be changed from any thread while the
        audio thread runs it.

        Frequency, Q, gain and the matched switch are targets: the next processed block redesigns
        the running coefficients in place (at most one such change per block, no crossfade). A
        change of type or number of copies changes the chain's structure: setType builds a new
        chain on its caller's thread and the audio thread swaps it in under a one-block crossfade
        ("FilterType"); the on/off switch is crossfaded the same way ("Enabled"). Owners run the
        filter through the crossfading base's process().

        N = 1 owns its crossfade scratch buffer (sized in prepare); N = 0 borrows the one it is
        given at construction. */
    template <int N>
    class MultiStateFilter : public FilterWithDrawableResponse,
                             // Second, so that its pending count lies next to the members a block reads.
                             public ParameterCrossfadingProcessor<MultiStateFilter<N>, N>
    {
        using Crossfader = ParameterCrossfadingProcessor<MultiStateFilter<N>, N>;
        friend Crossfader;

    public:
        using Coefficients = juce::dsp::IIR::Coefficients<double>;

        /** One section of a chain: its coefficient object and one filter per channel. */
        struct Stage
        {
            Coefficients::Ptr coefficients;
            juce::OwnedArray<IIRSectionFilter> filters;
        };

        /** A chain of sections run in order, with the description it was built for, so that it
            is always designed as what it is, whatever has been requested since. */
        struct Chain
        {
            juce::OwnedArray<Stage> stages;
            int type = -1;
            int order = 1;
            int copies = 0;

            /** Exchanges the contents of two chains without allocating. */
            void swapWith (Chain& other) noexcept
            {
                stages.swapWith (other.stages);
                std::swap (type, other.type);
                std::swap (order, other.order);
                std::swap (copies, other.copies);
            }
        };

        /** Owned scratch (N = 1), one copy. */
        template <int M = N, std::enable_if_t<M == 1, int> = 0>
        MultiStateFilter (int typeCode, float frequencyHz, float qValue, float linearGain)
        {
            initialise (typeCode, frequencyHz, qValue, linearGain, 1);
        }

        /** Lent scratch (N = 0). */
        template <int M = N, std::enable_if_t<M == 0, int> = 0>
        MultiStateFilter (int typeCode, float frequencyHz, float qValue, float linearGain, int numCopies,
                          juce::AudioBuffer<float>& scratch)
            : Crossfader (scratch)
        {
            initialise (typeCode, frequencyHz, qValue, linearGain, numCopies);
        }

        /** Lent scratch (N = 0): 1000 Hz, Q 0.707, unity gain. */
        template <int M = N, std::enable_if_t<M == 0, int> = 0>
        MultiStateFilter (int typeCode, int numCopies, juce::AudioBuffer<float>& scratch)
            : MultiStateFilter (typeCode, 1000.0f, 0.707f, 1.0f, numCopies, scratch)
        {
        }

        ~MultiStateFilter() override = default;

        //==============================================================================
        /** Stores the spec, gives every stage a filter per channel (at least two), designs the
            running chain and clears its state. Never concurrent with processing. */
        void prepare (const juce::dsp::ProcessSpec& spec)
        {
            sampleRate.exchange ((float) spec.sampleRate);
            maximumBlockSize.exchange (spec.maximumBlockSize);
            numChannels.exchange (spec.numChannels);

            const auto channels = chainChannels();
            resizeChannels (activeChain, channels);
            keepRunningSections();

            {
                const juce::SpinLock::ScopedLockType lock (responseLock);
                resizeChannels (responseChain, channels);
            }

            designInto (activeChain, &activePeakShape);
            resetState (activeChain);
            stateKnownZero = true;

            if constexpr (N == 1)
                this->prepareCrossfadeBuffer (spec);
        }

        /** Changes the structure: builds the new chains here and hands the running one to the
            audio thread, which swaps it in under a crossfade at its next block. The newest
            request wins. Allocates: never call it on the audio thread, nor from two threads at
            once. */
        void setType (int typeCode, int numCopies)
        {
            rebuilding.exchange (true);
            type.exchange (typeCode);
            order.exchange (1);
            copies.exchange (numCopies);

            // Chains the audio thread has handed back (the ones it replaced) are freed here.
            int slot = -1;

            for (int i = 0; i < numSlots; ++i)
            {
                if (slotPublished[i].load (std::memory_order_acquire))
                    continue;

                if (slot < 0)
                    slot = i;
                else
                    slots[i].stages.clear();
            }

            // At most two slots are published (one waiting, one being swapped), so one is free.
            jassert (slot >= 0);

            rebuildChain (slots[slot]);

            {
                const juce::SpinLock::ScopedLockType lock (responseLock);
                rebuildChain (responseChain);
            }

            responseChanged.exchange (true);
            rebuilding.exchange (false);

            slotPublished[slot].store (true, std::memory_order_relaxed);
            const auto superseded = waitingSlot.exchange (slot, std::memory_order_acq_rel);

            if (superseded >= 0)
            {
                // Never taken by the audio thread: this thread owns it again.
                slots[superseded].stages.clear();
                slotPublished[superseded].store (false, std::memory_order_release);
            }

            this->raiseStateChange (typeKey);
        }

        void setFrequency (float hz)
        {
            if (! ((double) sampleRate.load() * 0.5 > (double) hz) || ::approximatelyEqual (hz, frequencyTarget.load()))
                return;

            frequencyTarget.exchange (hz);
            noteIdleChange();
        }

        void setQ (float newQ)
        {
            if ((unsigned int) type.load() <= 1u || ! (newQ > 0.0f) || ::approximatelyEqual (newQ, qTarget.load()))
                return;

            qTarget.exchange (newQ);
            noteIdleChange();
        }

        void setGain (float linear)
        {
            if (! (linear > 0.0f) || ::approximatelyEqual (linear, gainTarget.load()))
                return;

            gainTarget.exchange (linear);
            noteIdleChange();
        }

        void setEnabled (bool on)
        {
            if (on == enabledTarget.load())
                return;

            enabledTarget.exchange (on);
            this->raiseStateChange (enabledKey);
            responseChanged.exchange (true);
        }

        void setMatched (bool on)
        {
            matchedTarget.exchange (on);
            noteIdleChange();
        }

        /** While audio is idle nothing redesigns on the audio thread, so the setters themselves
            flag the response as changed. */
        void setAudioIdle (bool idle)
        {
            audioIdle.exchange (idle);
            responseChanged.exchange (true);
        }

        void setVisible (bool shown)
        {
            visible.exchange (shown);
            responseChanged.exchange (true);
        }

        //==============================================================================
        int getType() const noexcept { return type.load(); }
        int getCopies() const noexcept { return copies.load(); }
        float getFrequency() const noexcept { return frequencyTarget.load(); }
        float getQ() const noexcept { return qTarget.load(); }
        float getGain() const noexcept { return gainTarget.load(); }
        bool isEnabled() const noexcept { return enabledTarget.load(); }
        bool isMatched() const noexcept { return matchedTarget.load(); }
        double getSampleRate() const noexcept { return (double) sampleRate.load(); }

        /** Whether a block would leave the design as it is: no crossfade waiting and every
            frequency, Q, gain and matched setting already designed in. Audio thread. */
        bool isSettled() const noexcept
        {
            return ! this->isAnyStateChangePending() && ! rebuilding.load() && ! forceRedesign
                && gainTarget.load() == gainApplied && qTarget.load() == qApplied
                && frequencyTarget.load() == frequencyApplied && matchedTarget.load() == matchedApplied;
        }

        /** Whether the filter still rings: it is on and a section holds a state other than
            exactly zero. Once no section does, that is remembered until the chain runs again, so
            a filter resting through silence does not walk its sections at every block. Audio
            thread. */
        bool hasTail() const noexcept
        {
            if (! enabledCurrent || stateKnownZero)
                return false;

            for (auto* stage : activeChain.stages)
                for (auto* section : stage->filters)
                    if (section->state[0] != 0.0 || section->state[1] != 0.0)
                        return true;

            stateKnownZero = true;
            return false;
        }

        /** The running chain; belongs to the audio thread (read it only where nothing processes). */
        const Chain& getActiveChain() const noexcept { return activeChain; }

        /** Processes two one-channel filters (the two channels of a band's equaliser, say) as
            first.process (firstBlock) and second.process (secondBlock) would, but when neither
            has a crossfade waiting and both run chains of the same shape, their sections run
            interleaved in one pass (see IIRSectionFilter::processPair). Audio thread. */
        static void processPair (MultiStateFilter& first, juce::dsp::AudioBlock<float> firstBlock,
                                 MultiStateFilter& second, juce::dsp::AudioBlock<float> secondBlock)
        {
            const auto numSamples = (int) firstBlock.getNumSamples();

            if (first.isAnyStateChangePending() || second.isAnyStateChangePending()
                || firstBlock.getNumChannels() != 1 || secondBlock.getNumChannels() != 1
                || (int) secondBlock.getNumSamples() != numSamples)
            {
                first.process (firstBlock);
                second.process (secondBlock);
                return;
            }

            first.updateDesign();
            second.updateDesign();
            first.stateKnownZero = second.stateKnownZero = false;

            const auto& firstStages = first.activeChain.stages;
            const auto& secondStages = second.activeChain.stages;

            if (! (first.enabledCurrent && second.enabledCurrent) || numSamples == 0
                || firstStages.size() != secondStages.size())
            {
                first.runChain (firstBlock);
                second.runChain (secondBlock);
                return;
            }

            for (int i = 0; i < firstStages.size(); ++i)
            {
                runSectionPair (*first.runningSection (i, 0), firstBlock.getChannelPointer (0),
                                *second.runningSection (i, 0), secondBlock.getChannelPointer (0),
                                numSamples);
            }
        }

        /** Runs one-channel filters in series over two channels: leftFilters[p] over left and
            rightFilters[p] over right, p = 0 first, as calling first.process and second.process
            for each pair in turn would when no crossfade waits (the caller checks that none does:
            pending changes are left for a later block). The continuous changes are applied as in
            a block of their own, and the sections of all pairs run as one pipelined cascade.
            Audio thread. */
        static void processInSeries (MultiStateFilter* const* leftFilters, MultiStateFilter* const* rightFilters,
                                     int numPairs, float* left, float* right, int numSamples)
        {
            IIRSectionFilter* leftSections[maxCascadeSections];
            IIRSectionFilter* rightSections[maxCascadeSections];
            int count = 0;

            for (int p = 0; p < numPairs; ++p)
            {
                auto& first = *leftFilters[p];
                auto& second = *rightFilters[p];

                // Linked channels usually ask for the same design: the second then takes the
                // first's coefficients instead of designing them again.
                const auto twins = second.isTwinOf (first);
                const auto firstChanged = first.updateDesign();

                if (twins)
                    second.followTwin (first, firstChanged);
                else
                    second.updateDesign();

                first.stateKnownZero = second.stateKnownZero = false;

                const auto firstStages = first.enabledCurrent ? first.activeChain.stages.size() : 0;
                const auto secondStages = second.enabledCurrent ? second.activeChain.stages.size() : 0;

                for (int k = 0; k < juce::jmax (firstStages, secondStages); ++k)
                {
                    if (count == maxCascadeSections)
                    {
                        IIRSectionFilter::processCascade (leftSections, rightSections, count, left, right, numSamples);
                        count = 0;
                    }

                    leftSections[count] = k < firstStages ? first.runningSection (k, 0) : nullptr;
                    rightSections[count] = k < secondStages ? second.runningSection (k, 0) : nullptr;
                    ++count;
                }
            }

            IIRSectionFilter::processCascade (leftSections, rightSections, count, left, right, numSamples);
        }

        /** For a caller that runs the filter's sections itself on a two-channel block: applies
            a pending continuous change as a block of the filter's own would, then hands out the
            running chain's sections for channel 0 and 1 (none while the filter is off). Returns
            the number of sections, or -1 (nothing done) when more than maxSections. The caller
            has made sure that no crossfade waits. Audio thread. */
        int takeStereoSections (IIRSectionFilter** left, IIRSectionFilter** right, int maxSections)
        {
            if (activeChain.stages.size() > maxSections)
                return -1;

            updateDesign();
            stateKnownZero = false;

            if (! enabledCurrent)
                return 0;

            for (int k = 0; k < activeChain.stages.size(); ++k)
            {
                left[k] = runningSection (k, 0);
                right[k] = runningSection (k, 1);
            }

            return activeChain.stages.size();
        }

        /** Clears the running chain's filter states, as prepare does. Audio thread. */
        void clearState() noexcept
        {
            resetState (activeChain);
            stateKnownZero = true;
        }

        static constexpr int numSlots = 4;
        static constexpr int maxCascadeSections = 32;

    private:
        //==============================================================================
        /** One pass over the block, as the crossfading base runs it. */
        void processPass (juce::dsp::AudioBlock<float>& block) { filter (block); }

        void filter (juce::dsp::AudioBlock<float>& block)
        {
            updateDesign();
            stateKnownZero = false;
            runChain (block);
        }

        /** Whether updateDesign would do exactly what it does on other: the same chain shape,
            sample rate, targets and applied values. Audio thread. */
        bool isTwinOf (const MultiStateFilter& other) const noexcept
        {
            if (rebuilding.load() || other.rebuilding.load()
                || sampleRate.load() != other.sampleRate.load()
                || gainTarget.load() != other.gainTarget.load() || qTarget.load() != other.qTarget.load()
                || frequencyTarget.load() != other.frequencyTarget.load() || matchedTarget.load() != other.matchedTarget.load()
                || gainApplied != other.gainApplied || qApplied != other.qApplied
                || frequencyApplied != other.frequencyApplied || forceRedesign != other.forceRedesign
                || matchedApplied != other.matchedApplied
                || activeChain.type != other.activeChain.type || activeChain.order != other.activeChain.order
                || activeChain.copies != other.activeChain.copies
                || activeChain.stages.size() != other.activeChain.stages.size())
                return false;

            // A section shares its stage's coefficient object.
            for (int k = 0; k < activeChain.stages.size(); ++k)
                if (runningSection (k, 0)->coefficients->coefficients.size()
                    != other.runningSection (k, 0)->coefficients->coefficients.size())
                    return false;

            return true;
        }

        /** What updateDesign does on a twin (see isTwinOf), after twin's own updateDesign, taken
            over from it: its applied values and, when it redesigned, its coefficients. */
        void followTwin (const MultiStateFilter& twin, bool twinRedesigned) noexcept
        {
            gainApplied = twin.gainApplied;
            qApplied = twin.qApplied;
            frequencyApplied = twin.frequencyApplied;
            forceRedesign = twin.forceRedesign;
            matchedApplied = twin.matchedApplied;

            if (! twinRedesigned)
                return;

            for (int k = 0; k < activeChain.stages.size(); ++k)
            {
                auto& destination = activeChain.stages.getUnchecked (k)->coefficients->coefficients;
                const auto& source = twin.activeChain.stages.getUnchecked (k)->coefficients->coefficients;

                for (int i = 0; i < destination.size(); ++i)
                    destination.setUnchecked (i, source.getUnchecked (i));
            }

            responseChanged.exchange (true);
        }

        /** Applies at most one changed continuous value (frequency, Q, gain, matched) by
            redesigning the running chain in place; returns whether it did. */
        bool updateDesign()
        {
            if (rebuilding.load())
                return false;

            bool changed = true;

            if (const auto g = gainTarget.load(); g != gainApplied)
                gainApplied = g;
            else if (const auto newQ = qTarget.load(); newQ != qApplied)
                qApplied = newQ;
            else if (const auto f = frequencyTarget.load(); f != frequencyApplied)
                frequencyApplied = f;
            else if (forceRedesign)
                forceRedesign = false;
            else if (const auto m = matchedTarget.load(); m != matchedApplied)
                matchedApplied = m;
            else
                changed = false;

            if (changed)
            {
                designInto (activeChain, &activePeakShape);
                responseChanged.exchange (true);
            }

            return changed;
        }

        /** Two sections over two channels in one interleaved pass, then their tiny states
            flushed, as each channel's own pass does. */
        static void runSectionPair (IIRSectionFilter& left, float* leftSamples,
                                    IIRSectionFilter& right, float* rightSamples, int numSamples) noexcept
        {
            IIRSectionFilter::processPair (left, leftSamples, right, rightSamples, numSamples);
            left.flushTinyState();
            right.flushTinyState();
        }

        /** Runs the block through the running chain, if the filter is on. */
        void runChain (juce::dsp::AudioBlock<float>& block)
        {
            if (! enabledCurrent)
                return;

            const auto numSamples = (int) block.getNumSamples();

            if (numSamples == 0)
                return;

            if (block.getNumChannels() == 2 && runStereoCascade (block.getChannelPointer (0), block.getChannelPointer (1), numSamples))
                return;

            for (auto* stage : activeChain.stages)
            {
                // Every stage holds at least as many filters as prepared channels.
                const auto channels = juce::jmin ((int) block.getNumChannels(), stage->filters.size());
                int ch = 0;

                if (channels == 2)
                {
                    runSectionPair (*stage->filters.getUnchecked (0), block.getChannelPointer (0),
                                    *stage->filters.getUnchecked (1), block.getChannelPointer (1), numSamples);
                    ch = 2;
                }

                for (; ch < channels; ++ch)
                {
                    auto* section = stage->filters.getUnchecked (ch);
                    section->process (block.getChannelPointer ((size_t) ch), numSamples);
                    section->flushTinyState();
                }
            }
        }

        /** Both channels of the running chain through one pipelined cascade; false (nothing
            done) when the chain is longer than the cascade takes at once. */
        bool runStereoCascade (float* left, float* right, int numSamples) noexcept
        {
            IIRSectionFilter* leftSections[maxCascadeSections];
            IIRSectionFilter* rightSections[maxCascadeSections];
            const auto numStages = activeChain.stages.size();

            if (numStages > maxCascadeSections)
                return false;

            for (int k = 0; k < numStages; ++k)
            {
                leftSections[k] = runningSection (k, 0);
                rightSections[k] = runningSection (k, 1);
            }

            IIRSectionFilter::processCascade (leftSections, rightSections, numStages, left, right, numSamples);
            return true;
        }

        /** "FilterType": swaps the newest waiting chain in. Audio thread, inside a crossfade. */
        void applyNewChain()
        {
            const auto slot = waitingSlot.exchange (-1, std::memory_order_acq_rel);

            if (slot < 0)
                return;

            // Exchanges storage only; the replaced chain goes back to the writer with the slot.
            activeChain.swapWith (slots[slot]);
            keepRunningSections();
            stateKnownZero = false;

            // The chain was designed from the targets of the moment it was built; frequency, Q,
            // gain or the matched switch may have moved since. Design it from today's targets
            // before it plays, so that the crossfade fades into what is asked for. Left to the
            // next redesign, that could be held back while the writer is busy building another
            // chain, and the stale design would then jump to the right one without a crossfade.
            designInto (activeChain);
            forceRedesign = true;
            slotPublished[slot].store (false, std::memory_order_release);
        }

        /** "Enabled": the on/off target becomes current. Audio thread, inside a crossfade. */
        void applyEnabled() { enabledCurrent = enabledTarget.load(); }

        void computeResponseInto (const double* frequencies, double* magnitudes, double* scratch, int numPoints)
        {
            if (responseChanged.exchange (false))
            {
                const juce::SpinLock::ScopedLockType lock (responseLock);
                designInto (responseChain);
            }

            if (numPoints < 1)
                return;

            if ((int) responseProduct.size() != numPoints)
                responseProduct.resize ((size_t) numPoints);

            std::fill (responseProduct.begin(), responseProduct.end(), 1.0);

            {
                const juce::SpinLock::ScopedLockType lock (responseLock);
                const auto rate = (double) sampleRate.load();

                for (auto* stage : responseChain.stages)
                {
                    stage->coefficients->getMagnitudeForFrequencyArray (frequencies, scratch, (size_t) numPoints, rate);

                    for (int i = 0; i < numPoints; ++i)
                        responseProduct[(size_t) i] *= scratch[i];
                }
            }

            if (! enabledTarget.load())
                return;

            for (int i = 0; i < numPoints; ++i)
                magnitudes[i] *= responseProduct[(size_t) i];
        }

        //==============================================================================
        void initialise (int typeCode, float frequencyHz, float qValue, float linearGain, int numCopies)
        {
            type = typeCode;
            copies = numCopies;
            frequencyApplied = frequencyHz;
            frequencyTarget = frequencyHz;
            qApplied = qValue;
            qTarget = qValue;
            gainApplied = linearGain;
            gainTarget = linearGain;

            this->addStateChangeCallback (typeKey, [this] (juce::dsp::AudioBlock<float>) { applyNewChain(); });
            this->addStateChangeCallback (enabledKey, [this] (juce::dsp::AudioBlock<float>) { applyEnabled(); });

            rebuildChain (activeChain);
            keepRunningSections();
            rebuildChain (responseChain);

            computeResponse = [this] (const double* f, double* m, double* s, int n) { computeResponseInto (f, m, s, n); };
        }

        int chainChannels() const noexcept { return juce::jmax (2, (int) numChannels.load()); }

        /** The running chain's section of stage k (below its stage count) for channel 0 or 1. */
        IIRSectionFilter* runningSection (int k, int channel) const noexcept
        {
            return k < maxKeptStages ? runningSections[channel][k]
                                     : activeChain.stages.getUnchecked (k)->filters.getUnchecked (channel);
        }

        /** Notes the running chain's first sections of channels 0 and 1 beside the settings;
            whenever the running chain is built, resized or swapped. Every stage holds at least
            two sections. */
        void keepRunningSections() noexcept
        {
            for (int k = 0; k < maxKeptStages; ++k)
                for (int channel = 0; channel < 2; ++channel)
                    runningSections[channel][k] = k < activeChain.stages.size()
                                                      ? activeChain.stages.getUnchecked (k)->filters[channel]
                                                      : nullptr;
        }

        /** Builds the shape of the stored description into the chain (its old stages are
            freed), gives every stage its filters and designs it. */
        void rebuildChain (Chain& chain)
        {
            chain.stages.clear();
            chain.type = type.load();
            chain.order = order.load();
            chain.copies = copies.load();

            const auto channels = chainChannels();

            for (auto size : sectionSizes (chain.type, chain.order, chain.copies, matchedTarget.load()))
            {
                auto* stage = chain.stages.add (new Stage());
                stage->coefficients = size == 3 ? Coefficients::Ptr (new Coefficients (1.0, 0.0, 1.0, 0.0))
                                                : Coefficients::Ptr (new Coefficients (1.0, 0.0, 0.0, 1.0, 0.0, 0.0));

                for (int ch = 0; ch < channels; ++ch)
                    stage->filters.add (new IIRSectionFilter (stage->coefficients));
            }

            designInto (chain);
        }

        /** Designs the chain as what it was built for, from the current targets. */
        void designInto (Chain& chain, PeakShape* shape = nullptr)
        {
            FilterDesignSpec spec;
            spec.peakShape = shape;
            spec.sampleRate = (double) sampleRate.load();
            spec.frequency = frequencyTarget.load();
            spec.q = qTarget.load();
            spec.gain = gainTarget.load();
            spec.order = chain.order;
            spec.copies = chain.copies;
            spec.type = chain.type;
            spec.matched = matchedTarget.load();
            BiquadDesigner::design (chain.stages, spec);
        }

        static void resizeChannels (Chain& chain, int channels)
        {
            for (auto* stage : chain.stages)
            {
                if (stage->filters.size() > channels)
                    stage->filters.removeRange (channels, stage->filters.size() - channels);

                while (stage->filters.size() < channels)
                    stage->filters.add (new IIRSectionFilter (stage->coefficients));
            }

            resetState (chain);
        }

        static void resetState (Chain& chain) noexcept
        {
            for (auto* stage : chain.stages)
                for (auto* section : stage->filters)
                    section->reset();
        }

        /** Section sizes (3 or 5 entries) of a chain of this description, in order. */
        static std::vector<int> sectionSizes (int typeCode, int filterOrder, int numCopies, bool matched);

        void noteIdleChange()
        {
            if (audioIdle.load())
                responseChanged.exchange (true);
        }


        //==============================================================================
        // What a block reads, kept together so that a block touches few cache lines.
        std::atomic<float> sampleRate { 44100.0f };
        bool matchedApplied = false;
        std::atomic<bool> matchedTarget { false };
        bool forceRedesign = false;
        bool enabledCurrent = true;
        float frequencyApplied = 1000.0f;
        std::atomic<float> frequencyTarget { 1000.0f };
        float qApplied = 0.707f;
        std::atomic<float> qTarget { 0.707f };
        float gainApplied = 1.0f;
        std::atomic<float> gainTarget { 1.0f };
        std::atomic<bool> rebuilding { false };
        /** Every section of the running chain is known to hold exactly zero (see hasTail);
            cleared wherever the chain is run, handed out or replaced. Audio thread. */
        mutable bool stateKnownZero = true;
        Chain activeChain;
        /** The running chain's first stages' sections of channels 0 and 1, so that a block reaches
            them without walking the stage objects (see keepRunningSections). */
        static constexpr int maxKeptStages = 4;
        IIRSectionFilter* runningSections[2][maxKeptStages] {};

        std::atomic<std::uint32_t> maximumBlockSize { 256 };
        std::atomic<std::uint32_t> numChannels { 2 };
        std::atomic<int> order { 1 };
        std::atomic<int> copies { 1 };
        std::atomic<int> type { FilterTypeCode::peak };
        const juce::Identifier typeKey { "FilterType" };
        std::atomic<bool> enabledTarget { true };
        const juce::Identifier enabledKey { "Enabled" };
        std::vector<double> responseProduct;
        std::atomic<bool> audioIdle { false };
        PeakShape activePeakShape;          // the running chain's kept bell terms (its designs only)

        // Hand-over of new chains to the audio thread. The writer builds into a slot that is not
        // published, publishes it as the waiting slot (a waiting slot it displaces was never
        // taken and is freed by the writer), and the audio thread takes the waiting slot by
        // exchange, swaps it with the running chain and unpublishes it.
        Chain slots[numSlots];
        std::atomic<bool> slotPublished[numSlots] {};
        std::atomic<int> waitingSlot { -1 };

        juce::SpinLock responseLock;
        Chain responseChain;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MultiStateFilter)
    };

    template <int N>
    std::vector<int> MultiStateFilter<N>::sectionSizes (int typeCode, int filterOrder, int numCopies, bool matched)
    {
        std::vector<int> sizes;

        if (! FilterTypeCode::isValid (typeCode))
            return sizes;

        for (int k = 0; k < numCopies; ++k)
        {
            if (typeCode == FilterTypeCode::lowPassCascade && matched)
            {
                sizes.push_back (3);
            }
            else if (typeCode == FilterTypeCode::lowPassCascade || typeCode == FilterTypeCode::highPassCascade)
            {
                if (filterOrder % 2 == 1)
                    sizes.push_back (3);

                for (int i = 0; i < filterOrder / 2; ++i)
                    sizes.push_back (5);
            }
            else
            {
                sizes.push_back (5);
            }
        }

        return sizes;
    }
}
