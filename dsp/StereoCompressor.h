#pragma once

#include "DynamicsEngine.h"
#include "ParameterCrossfadingProcessor.h"

#include <atomic>

namespace vdn
{
/** The dynamics section of one band: one DynamicsEngine per channel and the stereo link.

    Linked, engine 0 works on the louder of the two detector channels and both channels get its
    gain change; unlinked, each engine follows its own channel. The owner reaches the engines
    directly to prepare them and to pass on the time, threshold, RMS and expander settings.

    The crossfading base only gives the compressor the lent scratch buffer; none of the
    compressor's settings is crossfaded: the link, the mode and the ratio take effect at the
    next chunk, and the engines keep their state across every change, so the gain change moves
    to its new target at the attack or release rate instead of jumping. */
template <int N>
class StereoCompressor : public ParameterCrossfadingProcessor<StereoCompressor<N>, N>
{
    static_assert (N == 0, "the compressor borrows its owner's crossfade buffer");

public:
    /** Gain changes of one chunk, dB. */
    struct GainChanges
    {
        float channel0 = 0.0f;
        float channel1 = 0.0f;
    };

    /** Builds the two engines, engine 0 first, with the same starting values. */
    StereoCompressor (float attackMs, float holdMs, float releaseMs, float ratio, float thresholdDb,
                      float rmsWindowMs, juce::AudioBuffer<float>& lentCrossfadeBuffer)
        : ParameterCrossfadingProcessor<StereoCompressor<N>, N> (lentCrossfadeBuffer)
    {
        for (int i = 0; i < 2; ++i)
            engines.add (new DynamicsEngine (attackMs, holdMs, releaseMs, ratio, thresholdDb, rmsWindowMs));
    }

    ~StereoCompressor() override = default;

    /** The stereo link; any thread, read at the start of each chunk. */
    void setLinked (bool shouldBeLinked)            { linked.exchange (shouldBeLinked); }
    bool isLinked() const noexcept                  { return linked.load(); }

    /** The band's ratio parameter, for every engine (each derives its working ratio from it and
        the mode, see DynamicsEngine). Any thread. */
    void setRatio (float ratio)
    {
        for (auto* engine : engines)
            engine->setRatio (ratio);
    }

    /** A DynamicsMode code, for every engine. Any thread. */
    void setDynamicsMode (int modeCode)
    {
        for (auto* engine : engines)
            engine->setDynamicsMode (modeCode);
    }

    /** The gain changes of one chunk of the band's detector signal (one or two channels, at most
        the prepared block size). Linked: both get engine 0's result from both channels.
        Unlinked: each channel's engine runs on its own channel; with a one-channel detector,
        engine 1 is not run and channel 1 gets channel 0's change. Audio thread. */
    GainChanges computeGainChanges (const juce::dsp::AudioBlock<float>& detector)
    {
        GainChanges result;

        if (linked.load())
        {
            result.channel0 = result.channel1 = engines.getUnchecked (0)->processLinked (detector);
            return result;
        }

        const auto numChannels = detector.getNumChannels();
        result.channel0 = runEngine (0, numChannels > 0 ? detector.getSingleChannelBlock (0) : detector);
        result.channel1 = numChannels == 2 ? runEngine (1, detector.getSingleChannelBlock (1)) : result.channel0;
        return result;
    }

    /** computeGainChanges in two halves, for a caller that runs the smoothing of many engines
        together: beginChunk takes the chunk's settings and sample levels into the engines this
        chunk needs and appends them to the list (returns how many: 1 or 2); after
        DynamicsEngine::finishLevels and computeAndSmoothGains have run on them, endChunk hands
        out the gain changes. Audio thread. */
    int beginChunk (const juce::dsp::AudioBlock<float>& detector, DynamicsEngine** list)
    {
        chunkLinked = linked.load();
        chunkStereo = detector.getNumChannels() == 2;
        auto& first = *engines.getUnchecked (0);

        first.updateParameters();

        if (chunkLinked)
        {
            first.takePeakLevels (detector);
            list[0] = &first;
            return 1;
        }

        first.takePeakLevels (detector.getNumChannels() > 0 ? detector.getSingleChannelBlock (0) : detector);
        list[0] = &first;

        if (! chunkStereo)
            return 1;

        auto& second = *engines.getUnchecked (1);
        second.updateParameters();
        second.takePeakLevels (detector.getSingleChannelBlock (1));
        list[1] = &second;
        return 2;
    }

    GainChanges endChunk() const noexcept
    {
        GainChanges result;
        result.channel0 = (float) engines.getUnchecked (0)->getChunkResult();
        result.channel1 = (! chunkLinked && chunkStereo) ? (float) engines.getUnchecked (1)->getChunkResult() : result.channel0;
        return result;
    }

    juce::OwnedArray<DynamicsEngine> engines;
    std::atomic<bool> linked { true };

private:
    float runEngine (int index, const juce::dsp::AudioBlock<float>& channel)
    {
        auto& engine = *engines.getUnchecked (index);
        const auto n = (int) channel.getNumSamples();

        engine.updateParameters();
        engine.detectLevel (channel);
        engine.computeAndSmoothGain (n);
        return (float) engine.getChunkResult();
    }

    bool chunkLinked = true, chunkStereo = true;   // the current chunk's, between beginChunk and endChunk

    JUCE_LEAK_DETECTOR (StereoCompressor)
};
} // namespace vdn
