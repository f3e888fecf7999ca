#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <atomic>
#include <functional>
#include <map>
#include <type_traits>

namespace vdn
{
    /** Multiplies the first samples of every channel of the block by a linear ramp.

        The ramp is `length` samples long (the block's own length when `length` is not positive;
        a positive length must not exceed the block's length). A fade in starts at 0 and steps up
        by 1/length per sample, a fade out starts at 1 and steps down; the gain is accumulated, so
        neither ramp reaches its end value inside the block. */
    void applyFade (juce::dsp::AudioBlock<float>& block, bool fadeIn, float length);

    /** The old-state path of a crossfade: scales sample j of every channel by 1 - r^2, r being
        the fade-in gain of applyFade at sample j (accumulated the same way), so that the old path
        and the doubly faded-in new path (r before and r after processing) always sum to one. */
    void applyCrossfadeOut (juce::dsp::AudioBlock<float>& block);

    /** Sizes a crossfade scratch buffer that is lent to several crossfading processors, for
        blocks of up to numChannels x numSamples. Crossfades may nest (a band's crossfade runs
        its filters' own crossfades inside it), and each nesting level takes its own channels of
        the lent buffer, so the buffer holds two levels. Contents are not kept. */
    void prepareCrossfadeScratch (juce::AudioBuffer<float>& scratch, int numChannels, int numSamples);

    namespace detail
    {
        /** Claims a region of a scratch buffer for one crossfade on the calling thread.

            Crossfades that share a scratch buffer nest on one thread's call stack only; each
            claim starts behind the channels that the enclosing crossfades on the same buffer
            hold. Returns the first channel of the claimed region, or -1 when the buffer has no
            room for numChannels x numSamples behind them (nothing is claimed then). A
            successful claim must be released, innermost first, with releaseScratch. */
        int claimScratch (const juce::AudioBuffer<float>& scratch, int numChannels, int numSamples) noexcept;
        void releaseScratch() noexcept;
    }

    /** Base of every processor whose structural settings are switched under a one-block
        crossfade.

        A setter stores its new value in an atomic pending value and raises the setting's entry
        (raiseStateChange). The next call of process() then handles the first pending entry in key
        order: the block is processed once with the old state, the entry's function switches the
        processor to its new state, the block is processed again from a faded-in copy, and the
        two results are crossfaded across the block. At most one entry is handled per call; later
        ones stay pending for the following calls.

        Processor is the derived class. It provides its own single-pass processing as a member
        named processPass, taking the block (juce::dsp::AudioBlock<float>&) followed by whatever
        extra arguments the owner's callers pass to process(); process() calls it once, or twice
        in a crossfaded block. The derived class must not declare a member named process, so that
        its callers always reach the crossfading entry point. processPass may be private when the
        derived class befriends this base.

        N = 1: the scratch buffer is owned (crossfadeBuffer, a juce::AudioBuffer<float>), sized
        by the derived class's preparation (prepareCrossfadeBuffer). N = 0: the scratch buffer is
        lent at construction and never freed here; the lender sizes it with
        prepareCrossfadeScratch. */
    template <typename Processor, int N>
    class ParameterCrossfadingProcessor
    {
        static_assert (N == 0 || N == 1, "N selects a lent (0) or an owned (1) scratch buffer");

    public:
        using ApplyFunction = std::function<void (juce::dsp::AudioBlock<float>)>;

        struct StateChangeEntry
        {
            /** A new value is waiting to be applied. */
            std::atomic<bool> pending { false };
            /** Switches the owner from its current to its new state; may be empty. */
            ApplyFunction apply;
        };

        /** Owned scratch buffer (N = 1). */
        template <int M = N, std::enable_if_t<M == 1, int> = 0>
        ParameterCrossfadingProcessor() {}

        /** Lent scratch buffer (N = 0); the lender keeps it alive for this object's lifetime. */
        template <int M = N, std::enable_if_t<M == 0, int> = 0>
        explicit ParameterCrossfadingProcessor (juce::AudioBuffer<float>& lentScratch)
            : crossfadeBuffer (&lentScratch) {}

        virtual ~ParameterCrossfadingProcessor() = default;

        ParameterCrossfadingProcessor (const ParameterCrossfadingProcessor&) = delete;
        ParameterCrossfadingProcessor& operator= (const ParameterCrossfadingProcessor&) = delete;

        /** Registers the entry of one structural setting. Only from the owner's construction:
            the audio thread walks the entries without a lock. A key registered twice keeps its
            first function. */
        void addStateChangeCallback (const juce::Identifier& key, ApplyFunction&& apply)
        {
            if (stateChanges.find (key) != stateChanges.end())
                return;

            stateChanges[key].apply = std::move (apply);
        }

        /** Marks the setting of `key` as changed; any thread. The caller stores the new pending
            value first. An unknown key is ignored. */
        void raiseStateChange (const juce::Identifier& key)
        {
            auto entry = stateChanges.find (key);
            jassert (entry != stateChanges.end());

            if (entry != stateChanges.end() && ! entry->second.pending.exchange (true))
                numPending.fetch_add (1);
        }

        /** Whether the entry of `key` waits to be applied. */
        bool isStateChangePending (const juce::Identifier& key) const
        {
            auto entry = stateChanges.find (key);
            return entry != stateChanges.end() && entry->second.pending.load();
        }

        /** Whether any entry waits to be applied (the next process call will crossfade). One
            load: the entries are not walked. */
        bool isAnyStateChangePending() const noexcept
        {
            return numPending.load() > 0;
        }

        /** Sizes the owned scratch buffer (N = 1) for the largest block of the spec. */
        template <int M = N, std::enable_if_t<M == 1, int> = 0>
        void prepareCrossfadeBuffer (const juce::dsp::ProcessSpec& spec)
        {
            prepareCrossfadeScratch (crossfadeBuffer, (int) spec.numChannels, (int) spec.maximumBlockSize);
        }

        /** Processes the block in place on the audio thread, crossfading at most one pending
            change. The extra arguments are handed unchanged to both passes. */
        template <typename... Extra>
        void process (juce::dsp::AudioBlock<float> block, Extra... extra)
        {
            StateChangeEntry* changed = nullptr;

            if (numPending.load() > 0)
            {
                for (auto& [key, entry] : stateChanges)
                {
                    if (entry.pending.exchange (false))
                    {
                        numPending.fetch_sub (1);
                        changed = &entry;
                        break;
                    }
                }
            }

            auto& self = static_cast<Processor&> (*this);

            if (changed == nullptr)
            {
                self.processPass (block, extra...);
                return;
            }

            auto& scratch = getScratch();
            const auto numChannels = (int) block.getNumChannels();
            const auto numSamples = (int) block.getNumSamples();
            const auto firstChannel = detail::claimScratch (scratch, numChannels, numSamples);

            if (firstChannel < 0)
            {
                // No scratch room for this block (a crossfade nested deeper than the lender
                // provided for, or a block larger than prepared): the change waits for a later
                // block instead of overwriting a copy an enclosing crossfade still needs.
                if (! changed->pending.exchange (true))
                    numPending.fetch_add (1);

                self.processPass (block, extra...);
                return;
            }

            juce::dsp::AudioBlock<float> copy (scratch.getArrayOfWritePointers() + firstChannel,
                                               (size_t) numChannels, 0, (size_t) numSamples);

            for (int ch = 0; ch < (numSamples > 0 ? numChannels : 0); ++ch)
                juce::FloatVectorOperations::copy (copy.getChannelPointer ((size_t) ch),
                                                   block.getChannelPointer ((size_t) ch), numSamples);

            self.processPass (block, extra...);
            applyCrossfadeOut (block);

            if (changed->apply)
                changed->apply (block);

            applyFade (copy, true, 0.0f);
            self.processPass (copy, extra...);
            applyFade (copy, true, 0.0f);

            for (int ch = 0; ch < (numSamples > 0 ? numChannels : 0); ++ch)
                juce::FloatVectorOperations::add (block.getChannelPointer ((size_t) ch),
                                                  copy.getChannelPointer ((size_t) ch), numSamples);

            detail::releaseScratch();
        }

        /** Scratch storage for the copy processed with the new state: owned (N = 1) or lent
            (N = 0). Size it with prepareCrossfadeScratch. */
        std::conditional_t<N == 1, juce::AudioBuffer<float>, juce::AudioBuffer<float>*> crossfadeBuffer {};

    protected:
        std::map<juce::Identifier, StateChangeEntry> stateChanges;

        /** How many entries are pending: raised by the setters' thread, taken by the audio
            thread, so that a block with nothing to crossfade does not walk the entries. It may
            briefly read low while an entry is being raised (which the next block then sees), but
            never stays above the entries that are pending. */
        std::atomic<int> numPending { 0 };

    private:
        juce::AudioBuffer<float>& getScratch() noexcept
        {
            if constexpr (N == 1)
                return crossfadeBuffer;
            else
                return *crossfadeBuffer;
        }
    };
}
