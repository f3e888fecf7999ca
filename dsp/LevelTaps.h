#pragma once

#include <core/ListenerUtilities.h>

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>
#include <juce_events/juce_events.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace vdn
{
/** Hands one measured level from the audio thread to the meters.

    The audio thread push()es levels; the tap holds their maximum (or minimum in min mode)
    without a lock. The tap's own timer, 18 times a second on the message thread, turns the held
    level into a display value that rises at once and falls along a logarithmic ramp of about two
    seconds, and hands it to every attached Reader. */
template <typename FloatType>
class GainTap
{
public:
    /** Reads a tap on the message thread: every refresh stores the display value in lastValue,
        then calls callback (with the value and the reader) and onValue (with the value), each
        when set. A reader may outlive its tap; it then keeps lastValue and is never called
        again. */
    class Reader
    {
    public:
        explicit Reader (GainTap* tapToRead)
            : tap (tapToRead)
        {
            if (tapToRead != nullptr)
            {
                tapToRead->readers.add (this);
                ++tapToRead->numReaders;
                tapToRead->noteReadersChanged();
            }
        }

        ~Reader()
        {
            if (auto* liveTap = tap.get())
            {
                liveTap->readers.remove (this);
                --liveTap->numReaders;
                liveTap->noteReadersChanged();
            }
        }

        juce::WeakReference<GainTap> tap;
        FloatType lastValue = 0;
        std::function<void (FloatType, Reader&)> callback;
        std::function<void (FloatType)> onValue;

        JUCE_DECLARE_NON_COPYABLE (Reader)
    };

    explicit GainTap (FloatType initialValue)
        : value (initialValue), held (initialValue)
    {
        smoother.setLogParameters ((FloatType) -18, false);
        smoother.reset (smoothingSteps);

        timer = std::make_unique<TimerAction>();
        timer->action = [this] { refresh(); };
        timer->start (refreshIntervalMs);
    }

    ~GainTap()
    {
        timer.reset();
        readers.clear();
        masterReference.clear();
    }

    /** Adds a level to the hold; the audio thread's side (also used on the message thread by a
        tap that no audio thread feeds). Lock-free and allocation-free. */
    void push (FloatType level) noexcept
    {
        if (resetPending.exchange (false))
            held = minMode.load() ? (FloatType) 1 : (FloatType) 0;

        const auto magnitude = std::abs (level);
        held = minMode.load() ? juce::jmin (held, magnitude) : juce::jmax (held, magnitude);
        value.exchange (held);
    }

    /** The timer's function: advances the display smoothing by one tick and hands the display
        value to the readers. Message thread only. */
    void refresh()
    {
        smoother.skip (samplesPerTick);
        auto out = smoother.getCurrentValue();
        const auto v = value.load();
        const auto noPushSinceLastRefresh = resetPending.exchange (true);
        const auto isMin = minMode.load();

        if (noPushSinceLastRefresh)
            smoother.setTargetValue (isMin ? (FloatType) 1 : (FloatType) 0);
        else if (isMin)
            out = v;
        else if (v > smoother.getCurrentValue())
            smoother.setCurrentAndTargetValue (v);   // shown from the next refresh on
        else
            smoother.setTargetValue (v);

        readers.call ([out] (Reader& reader)
        {
            reader.lastValue = out;

            if (reader.callback)
                reader.callback (out, reader);

            if (reader.onValue)
                reader.onValue (out);
        });
    }

    int getNumReaders() const noexcept       { return readers.size(); }

    /** Whether any reader is attached; any thread (a producer may skip measuring what nobody
        reads). */
    bool hasReaders() const noexcept         { return numReaders.load (std::memory_order_relaxed) > 0; }

    /** When set, counted up each time a reader is attached or let go, after the reader count has
        changed: a producer that works differently with and without readers can tell that its
        earlier look at them is out of date. Set it before any reader is made; it must outlive
        the tap. */
    std::atomic<std::uint32_t>* readerChangeCounter = nullptr;

    static constexpr int smoothingSteps = 88200;
    static constexpr int refreshIntervalMs = (int) (1000.0 / 18.0);

private:
    friend class juce::WeakReference<GainTap>;
    typename juce::WeakReference<GainTap>::Master masterReference;
    std::atomic<int> numReaders { 0 };   // beside what push() touches: producers read both per block

public:
    // What push() touches, together.
    std::atomic<FloatType> value;
    FloatType held;
    std::atomic<bool> resetPending { false };
    std::atomic<bool> minMode { false };
    juce::dsp::LogRampedValue<FloatType> smoother { 0 };
    juce::ListenerList<Reader, juce::Array<Reader*, juce::DummyCriticalSection>> readers;
    const float refreshRateHz = 18.0f;
    const int samplesPerTick = (int) (44100.0 / 18.0);

private:
    void noteReadersChanged() noexcept
    {
        if (readerChangeCounter != nullptr)
            readerChangeCounter->fetch_add (1, std::memory_order_release);
    }

    std::unique_ptr<TimerAction> timer;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GainTap)
};

/** One tap per channel. The channel count follows the last prepare; taps are added when more
    channels are needed (up to maxTaps) and never removed. Listeners hear of every prepare
    (asynchronously, on the message thread).

    prepare may run on the host's thread while the interface reads the taps on the message thread:
    a tap is complete before the count that makes it visible is published, and existing taps never
    move, so readers need no lock. */
template <typename FloatType>
class MultiChannelTaps : public juce::ChangeBroadcaster
{
public:
    static constexpr int maxTaps = 64;

    MultiChannelTaps()
    {
        addTapsUpTo (2);
    }

    ~MultiChannelTaps() override
    {
        for (auto i = numTaps.load(); --i >= 0;)
            taps[(size_t) i].reset();
    }

    void prepare (const juce::dsp::ProcessSpec& spec)
    {
        numChannels.exchange ((int) spec.numChannels);
        addTapsUpTo ((int) spec.numChannels);
        sendChangeMessage();
    }

    /** The tap of a channel, or nullptr for an index outside the taps. Any thread. */
    GainTap<FloatType>* getTap (int channel) const noexcept
    {
        return juce::isPositiveAndBelow (channel, numTaps.load (std::memory_order_acquire))
                   ? taps[(size_t) channel].get()
                   : nullptr;
    }

    /** How many taps there are (at least the largest channel count prepared so far). Any thread. */
    int getNumTaps() const noexcept         { return numTaps.load (std::memory_order_acquire); }

    /** The channel count of the last prepare; 2 before the first. */
    std::atomic<int> numChannels { 2 };

private:
    void addTapsUpTo (int count)
    {
        for (auto n = numTaps.load(); n < juce::jmin (count, maxTaps); ++n)
        {
            taps[(size_t) n] = std::make_unique<GainTap<FloatType>> ((FloatType) 0);
            numTaps.store (n + 1, std::memory_order_release);
        }
    }

    // The count first: a block reads it with the first taps' pointers.
    std::atomic<int> numTaps { 0 };
    std::array<std::unique_ptr<GainTap<FloatType>>, maxTaps> taps;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MultiChannelTaps)
};

/** The largest magnitude among numSamples samples, 0 for none; NaN samples are passed over. For
    samples without a NaN it is the larger magnitude of their minimum and maximum. Several
    samples at a time; any thread. */
float peakMagnitude (const float* samples, int numSamples) noexcept;

/** peakMagnitude over every channel of a block: its largest magnitude, 0 for a block without
    channels or samples. */
float peakMagnitude (const juce::dsp::AudioBlock<float>& block) noexcept;

/** Whether all numSamples samples are exactly zero, of either sign (a NaN is not). Looks at 64
    samples at a time, so that sound is told apart at once; any thread. */
bool isDigitalSilence (const float* samples, int numSamples) noexcept;
} // namespace vdn

/** A gain stage that moves smoothly across a block when its gain changes and meters the
    per-channel peaks after it. */
class MeteredGain
{
public:
    MeteredGain() = default;

    /** Sets the wanted gain; -100 dB or less (or not a number) is silence. Any thread. */
    void setGainDecibels (float dB);

    /** Sets the channel count to meter and prepares the taps. */
    void prepare (const juce::dsp::ProcessSpec& spec);

    /** Applies the gain: constant when it hasn't changed, otherwise a linear ramp from the last
        block's gain that reaches the new one exactly on the block's last sample. Audio thread. */
    void process (const juce::dsp::AudioBlock<float>& block) noexcept;

    /** Pushes each metered channel's peak magnitude into its tap. Audio thread. */
    void pushLevels (const juce::dsp::AudioBlock<float>& block) noexcept;

    /** What process() and pushLevels() do with a silent block of numBlockChannels channels,
        without reading it: the gain moves to its target and the taps hear 0. Audio thread. */
    void processSilence (int numBlockChannels) noexcept;

    float getTargetGain() const noexcept        { return targetGain.load(); }

    float currentGain = 1.0f;
    float lastTarget = 1.0f;
    std::atomic<float> targetGain { 1.0f };
    std::atomic<int> numChannels { 2 };
    vdn::MultiChannelTaps<float> taps;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MeteredGain)
};
