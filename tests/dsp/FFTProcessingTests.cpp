#include <dsp/FFTProcessing.h>
#include <gtest/gtest.h>
#include <support/AnalysisRing.h>
#include <support/Polling.h>

#include <fftw3.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int fftSize = FFTProcessing::fftSize;

    juce::dsp::ProcessSpec specAt (double rate) { return { rate, 512, 2 }; }

    /** A full-scale sine centred on a bin. */
    std::function<float (int)> sineOnBin (int bin)
    {
        return [bin] (int n) { return (float) std::sin (juce::MathConstants<double>::twoPi * bin * n / fftSize); };
    }

    /** Pushes samples firstIndex .. firstIndex + count - 1 of a mono signal in blocks. */
    void pushSignal (FFTProcessing& fft, const std::function<float (int)>& signal, int firstIndex, int count, int blockSize = 512)
    {
        juce::AudioBuffer<float> block (1, blockSize);

        for (int done = 0; done < count;)
        {
            const auto n = juce::jmin (blockSize, count - done);
            for (int i = 0; i < n; ++i)
                block.setSample (0, i, signal (firstIndex + done + i));
            fft.pushSamples (block, 0, 1, n);
            done += n;
        }
    }

    float sumAt (const FFTProcessing& fft, int bin) { return fft.averageBuffer.getSample (0, bin); }

    /** An analysis prepared at 48 kHz whose thread is stopped, driven frame by frame by the test. */
    std::unique_ptr<FFTProcessing> manualAnalysis()
    {
        auto fft = std::make_unique<FFTProcessing>();
        fft->prepare (specAt (sampleRate));
        fft->stopAnalysisThread();
        fft->clearAverage();
        return fft;
    }

    /** Noise between -0.5 and 0.5, the same for the same index. */
    float noiseAt (int n)
    {
        return juce::Random ((juce::int64) n * 7919 + 17).nextFloat() - 0.5f;
    }

    /** The running sum the analysis should reach after the six frames of a signal that starts at
        index 0, from an exact transform (double precision, term by term) of the same windowed
        frames: the frame's samples times the analysis's own window coefficients, both in single
        precision as the analysis multiplies them. */
    std::vector<double> exactAverage (const FFTProcessing& fft, const std::function<float (int)>& signal)
    {
        std::vector<double> cosines ((size_t) fftSize), sines ((size_t) fftSize);
        for (int i = 0; i < fftSize; ++i)
        {
            cosines[(size_t) i] = std::cos (juce::MathConstants<double>::twoPi * i / fftSize);
            sines[(size_t) i] = std::sin (juce::MathConstants<double>::twoPi * i / fftSize);
        }

        std::vector<double> sum ((size_t) FFTProcessing::numBins, 0.0);
        std::vector<double> frame ((size_t) fftSize);

        for (int f = 0; f < FFTProcessing::numAveragedFrames; ++f)
        {
            for (int n = 0; n < fftSize; ++n)
                frame[(size_t) n] = (double) (signal (f * FFTProcessing::hopSize + n) * fft.window[n]);

            for (int k = 0; k < FFTProcessing::numBins; ++k)
            {
                double re = 0.0, im = 0.0;
                for (int n = 0; n < fftSize; ++n)
                {
                    const auto phase = (size_t) ((k * n) % fftSize);
                    re += frame[(size_t) n] * cosines[phase];
                    im -= frame[(size_t) n] * sines[phase];
                }
                sum[(size_t) k] += std::sqrt (re * re + im * im) / 6144.0;
            }
        }

        return sum;
    }

    /** The normalised Hann coefficient that the analysis is expected to use. */
    double hann (int i)
    {
        const auto raw = 0.5 - 0.5 * std::cos (juce::MathConstants<double>::twoPi * i / (fftSize - 1));
        return raw * fftSize / 1023.5; // the raw coefficients sum to 1023.5
    }


    struct PathElement
    {
        juce::Path::Iterator::PathElementType type;
        float x, y;
    };

    std::vector<PathElement> elementsOf (const juce::Path& path)
    {
        std::vector<PathElement> elements;
        juce::Path::Iterator it (path);
        while (it.next())
            elements.push_back ({ it.elementType, it.x1, it.y1 });
        return elements;
    }

    /** The drawn spectrum points: everything between the starting point and the closing edges. */
    std::vector<PathElement> spectrumPointsOf (const juce::Path& path)
    {
        auto elements = elementsOf (path);
        if (elements.size() < 4)
            return {};
        return { elements.begin() + 1, elements.end() - 3 };
    }
}

/** Analysis driven pass by pass on the test's thread: the analysis thread is prepared, then
    stopped. */
class ManualAnalysis : public ::testing::Test
{
protected:
    void SetUp() override
    {
        fft.prepare (specAt (sampleRate));
        fft.stopAnalysisThread();
        fft.clearAverage();
    }

    juce::Path buildPath (int width = 1217, int height = 300)
    {
        juce::Path path;
        fft.buildPath (path, FFTProcessing::lowestFrequency, { 0, 0, width, height });
        return path;
    }

    void setSums (float value)
    {
        for (int k = 0; k < FFTProcessing::numBins; ++k)
            fft.averageBuffer.setSample (0, k, value);
    }

    FFTProcessing fft;
};

TEST_F (ManualAnalysis, FullScaleSineOnABinReadsOneAfterSixFramesOf7168Samples)
{
    constexpr int bin = 64;
    pushSignal (fft, sineOnBin (bin), 0, fftSize + 5 * FFTProcessing::hopSize);

    for (int frame = 1; frame <= 6; ++frame)
    {
        ASSERT_TRUE (fft.analyseNextFrame());
        EXPECT_NEAR (sumAt (fft, bin), frame / 6.0, 2.0e-3) << "after frame " << frame;
    }

    EXPECT_FALSE (fft.analyseNextFrame());
    EXPECT_EQ (fft.getNumSamplesReady(), 1024);
    EXPECT_NEAR (sumAt (fft, 200), 0.0, 1.0e-4);
    EXPECT_TRUE (fft.spectrumReady.load());

    // On a 1217 x 300 area the sine's bin (1500 Hz) reaches the top edge near x = 758.
    const auto points = spectrumPointsOf (buildPath());
    int topPoints = 0;
    for (const auto& p : points)
    {
        if (p.y == 0.0f)
        {
            ++topPoints;
            EXPECT_NEAR (p.x, 758.0f, 3.0f);
        }
    }
    EXPECT_EQ (topPoints, 1);
    EXPECT_FALSE (fft.spectrumReady.load());
}

TEST (FFTProcessing, SpectrumMatchesAnExactTransformOfTheSameFrames)
{
    // Between two bins the sine spreads over the window's whole leakage, which falls below
    // -100 dB within the band; the noise fills every bin.
    const std::pair<const char*, std::function<float (int)>> signals[] {
        { "sine between bins 100 and 101", [] (int n) { return (float) std::sin (juce::MathConstants<double>::twoPi * 100.37 * n / fftSize); } },
        { "noise", noiseAt },
        { "quiet sine over noise", [] (int n) { return 0.001f * (float) std::sin (0.3 * n) + noiseAt (n); } }
    };

    for (const auto& [name, signal] : signals)
    {
        auto fft = manualAnalysis();
        pushSignal (*fft, signal, 0, fftSize + 5 * FFTProcessing::hopSize);

        for (int frame = 0; frame < FFTProcessing::numAveragedFrames; ++frame)
            ASSERT_TRUE (fft->analyseNextFrame());

        const auto expected = exactAverage (*fft, signal);
        int compared = 0;

        for (int k = 0; k < FFTProcessing::numBins; ++k)
        {
            const auto exact = expected[(size_t) k];

            if (exact <= 1.0e-5) // -100 dB
                continue;

            // Relative 1e-4, but never finer than the rounding floor of a single-precision
            // transform of a full-scale frame, some 160 dB below it (1e-8): the leakage of a
            // full-scale sine reaches down to -100 dB, where that floor is 1e-3 of the bin.
            ++compared;
            EXPECT_LE (std::abs ((double) sumAt (*fft, k) - exact), 1.0e-4 * exact + 1.0e-8)
                << name << ", bin " << k << ": " << sumAt (*fft, k) << " against " << exact;
        }

        EXPECT_GE (compared, 50) << name;
    }
}

TEST (FFTProcessing, TransformIsPlannedByFFTWForAlignedBuffersOfItsOwn)
{
    // FFTW records what its planner worked out; nothing but the analysis's transform calls FFTW
    // here. The plan is made for the transform's own buffers, which FFTW aligned for its vector
    // code (an alignment of 0 in FFTW's terms).
    fftwf_forget_wisdom();
    FFTProcessing fft;
    auto* wisdom = fftwf_export_wisdom_to_string();
    ASSERT_NE (wisdom, nullptr);
    const juce::String text (wisdom);
    std::free (wisdom);
    EXPECT_TRUE (text.contains ("fftwf_codelet")) << text;

    EXPECT_EQ (fftwf_alignment_of (fft.transform.getInput()), 0);
    EXPECT_EQ (fftwf_alignment_of (const_cast<float*> (fft.transform.getOutput())), 0);
}

TEST (FFTProcessing, SilenceAfterProgrammeAveragesAndDrawsTheSameWithOrWithoutSkippingTheTransform)
{
    auto shortcut = manualAnalysis();
    auto transformed = manualAnalysis();
    transformed->skipSilentFrames = false;

    // Programme, a silence long enough that the six averaged frames are all silent ones,
    // programme again and a short silence; the frames across each edge hold both.
    auto signal = [] (int n)
    {
        const auto silent = (n >= 5000 && n < 20000) || n >= 24000;
        return silent ? 0.0f : noiseAt (n) + 0.5f * (float) std::sin (0.05 * n);
    };

    auto averageOfSilenceOnly = false;

    juce::AudioBuffer<float> block (1, 512);

    for (int start = 0; start < 30000; start += 512)
    {
        // Blocks wholly silent are handed over as such, as the processor does; the others are
        // looked at by the analysis.
        auto blockIsSilent = true;
        for (int i = 0; i < 512; ++i)
        {
            block.setSample (0, i, signal (start + i));
            blockIsSilent = blockIsSilent && block.getSample (0, i) == 0.0f;
        }

        shortcut->pushSamples (block, 0, 1, 512, blockIsSilent);
        transformed->pushSamples (block, 0, 1, 512);

        while (true)
        {
            const auto analysed = shortcut->analyseNextFrame();
            ASSERT_EQ (transformed->analyseNextFrame(), analysed);

            if (! analysed)
                break;

            ASSERT_EQ (shortcut->averageSlot, transformed->averageSlot);

            for (int ch = 0; ch <= FFTProcessing::numAveragedFrames; ++ch)
                for (int k = 0; k < FFTProcessing::numBins; ++k)
                    ASSERT_EQ (shortcut->averageBuffer.getSample (ch, k), transformed->averageBuffer.getSample (ch, k))
                        << "channel " << ch << ", bin " << k << ", block at " << start;

            juce::Path shortcutPath, transformedPath;
            shortcut->buildPath (shortcutPath, FFTProcessing::lowestFrequency, { 0, 0, 1217, 300 });
            transformed->buildPath (transformedPath, FFTProcessing::lowestFrequency, { 0, 0, 1217, 300 });
            ASSERT_TRUE (shortcutPath == transformedPath) << "block at " << start;

            for (int k = 0; k < FFTProcessing::numBins; ++k)
                ASSERT_EQ (shortcut->binStates[(size_t) k].y, transformed->binStates[(size_t) k].y);

            auto allSilent = true;
            for (int ch = 1; ch <= FFTProcessing::numAveragedFrames; ++ch)
                allSilent = allSilent && shortcut->averageBuffer.findMinMax (ch, 0, FFTProcessing::numBins) == juce::Range<float>();
            averageOfSilenceOnly = averageOfSilenceOnly || allSilent;
        }
    }

    // On the way the six averaged frames were all silent ones.
    EXPECT_TRUE (averageOfSilenceOnly);
}

TEST_F (ManualAnalysis, FramesAreNormalisedHannWindowsOverlappingByHalf)
{
    // An impulse at sample 1536 sits at 1536 in the first frame and at 512 in the second; an
    // impulse has a flat spectrum of the window coefficient's height.
    auto impulse = [] (int n) { return n == 1536 ? 1.0f : 0.0f; };

    pushSignal (fft, impulse, 0, fftSize);
    ASSERT_TRUE (fft.analyseNextFrame());
    EXPECT_EQ (fft.getNumSamplesReady(), 1024);
    EXPECT_FALSE (fft.analyseNextFrame()); // a second frame needs 1024 more samples

    for (int bin : { 0, 1, 100, 1023 })
        EXPECT_NEAR (sumAt (fft, bin), hann (1536) / 6144.0, 1.0e-6) << "bin " << bin;

    pushSignal (fft, impulse, fftSize, 1023);
    EXPECT_FALSE (fft.analyseNextFrame());
    pushSignal (fft, impulse, fftSize + 1023, 1);
    ASSERT_TRUE (fft.analyseNextFrame());

    for (int bin : { 0, 1, 100, 1023 })
        EXPECT_NEAR (sumAt (fft, bin), (hann (1536) + hann (512)) / 6144.0, 1.0e-6) << "bin " << bin;
}

TEST_F (ManualAnalysis, RingTakesTheSumOfTheGivenChannels)
{
    juce::AudioBuffer<float> block (3, 64);
    juce::FloatVectorOperations::fill (block.getWritePointer (0), 0.25f, 64);
    juce::FloatVectorOperations::fill (block.getWritePointer (1), 0.5f, 64);
    juce::FloatVectorOperations::fill (block.getWritePointer (2), 2.0f, 64);

    fft.pushSamples (block, 0, 2, 64);
    fft.pushSamples (block, 1, 2, 64);
    fft.pushSamples (block, 2, 1, 64);
    fft.pushSamples (block, 0, 3, 64);

    ASSERT_EQ (fft.getNumSamplesReady(), 256);
    EXPECT_FLOAT_EQ (fft.sampleRing.getSample (0, 10), 0.75f);
    EXPECT_FLOAT_EQ (fft.sampleRing.getSample (0, 64 + 10), 2.5f);
    EXPECT_FLOAT_EQ (fft.sampleRing.getSample (0, 128 + 10), 2.0f);
    EXPECT_FLOAT_EQ (fft.sampleRing.getSample (0, 192 + 10), 2.75f);
}

TEST_F (ManualAnalysis, BlockThatDoesNotFitIsDroppedWholeWithoutWakingTheThread)
{
    // Two seconds at 48 kHz: 96000 samples, of which 95999 can wait.
    ASSERT_EQ (fft.sampleRing.getNumSamples(), 96000);

    juce::AudioBuffer<float> big (1, 95000);
    big.clear();
    fft.dataArrived.reset();
    fft.pushSamples (big, 0, 1, 95000);
    EXPECT_TRUE (fft.dataArrived.wait (0));

    juce::AudioBuffer<float> block (1, 1000);
    block.clear();
    fft.pushSamples (block, 0, 1, 1000);
    EXPECT_EQ (fft.getNumSamplesReady(), 95000);
    EXPECT_FALSE (fft.dataArrived.wait (0));

    // Blocks naming channels or samples the buffer does not have are dropped the same way.
    fft.pushSamples (block, 0, 2, 10);
    fft.pushSamples (block, 1, 1, 10);
    fft.pushSamples (block, 0, 1, 1001);
    EXPECT_EQ (fft.getNumSamplesReady(), 95000);
    EXPECT_FALSE (fft.dataArrived.wait (0));

    fft.pushSamples (block, 0, 1, 999);
    EXPECT_EQ (fft.getNumSamplesReady(), 95999);
    EXPECT_TRUE (fft.dataArrived.wait (0));
}

TEST (FFTProcessing, SilenceMarkedAsZeroReachesTheRingAsTheSamplesWould)
{
    // A small ring (two seconds at 1 kHz: 2000 samples) lapped several times by stretches of
    // programme and of silence longer and shorter than it, in blocks that do not divide it, with
    // stretches where the reader falls behind and blocks are dropped.
    constexpr double rate = 1000.0;
    constexpr int blockSize = 300;
    FFTProcessing marked, plain;

    for (auto* fft : { &marked, &plain })
    {
        fft->prepare ({ rate, blockSize, 2 });
        fft->stopAnalysisThread();
    }

    ASSERT_EQ (marked.sampleRing.getNumSamples(), 2000);

    struct Stretch { bool silent; int samples; bool reading; };
    const Stretch stretches[] { { false, 2500, true }, { true, 5100, true }, { false, 700, true },
                                { true, 900, true }, { false, 1300, true }, { true, 4400, false },
                                { true, 4700, true }, { false, 3000, false }, { true, 2600, true },
                                { false, 500, true } };

    std::vector<float> markedStream, plainStream;
    juce::AudioBuffer<float> block (2, blockSize);
    int sample = 0;

    for (const auto& stretch : stretches)
    {
        for (int done = 0; done < stretch.samples; done += blockSize)
        {
            const auto n = juce::jmin (blockSize, stretch.samples - done);

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < n; ++i)
                    block.setSample (ch, i, stretch.silent ? 0.0f : 0.001f * (float) ((sample + i) % 997 + 1) * (ch == 0 ? 1.0f : -0.5f));

            marked.pushSamples (block, 0, 2, n, stretch.silent);
            plain.pushSamples (block, 0, 2, n);
            sample += n;

            if (stretch.reading)
            {
                testing_support::drainAnalysisRing (marked, markedStream);
                testing_support::drainAnalysisRing (plain, plainStream);
            }

            ASSERT_EQ (marked.getNumSamplesReady(), plain.getNumSamplesReady()) << "at sample " << sample;
        }
    }

    testing_support::drainAnalysisRing (marked, markedStream);
    testing_support::drainAnalysisRing (plain, plainStream);
    EXPECT_EQ (markedStream, plainStream);
    EXPECT_GT (plainStream.size(), (size_t) 20000);
}

TEST (FFTProcessing, SamplesPushedBeforePrepareAreDropped)
{
    FFTProcessing fft;
    juce::AudioBuffer<float> block (2, 512);
    block.clear();
    fft.pushSamples (block, 0, 2, 512);
    EXPECT_EQ (fft.getNumSamplesReady(), 0);
    EXPECT_FALSE (fft.dataArrived.wait (0));
    EXPECT_FALSE (fft.isThreadRunning());
}

TEST_F (ManualAnalysis, RunningSumNeverGoesNegativeAndRecoversFromNonFiniteInput)
{
    // A sum that rounding has left smaller than the frame it is about to lose.
    fft.averageBuffer.setSample (0, 5, 0.5f);
    fft.averageBuffer.setSample (fft.averageSlot, 5, 0.6f);
    pushSignal (fft, [] (int) { return 0.0f; }, 0, fftSize);
    ASSERT_TRUE (fft.analyseNextFrame());
    EXPECT_EQ (sumAt (fft, 5), 0.0f);

    // A frame holding a NaN must not stay in the average once six clean frames followed it.
    fft.clearAverage();
    auto sineWithNaN = [sine = sineOnBin (64)] (int n)
    {
        return n == 100 ? std::numeric_limits<float>::quiet_NaN() : sine (n);
    };
    // With the 1024 zeros left from above, the NaN falls into the first two frames of eight.
    pushSignal (fft, sineWithNaN, 0, fftSize + 6 * FFTProcessing::hopSize);

    int frames = 0;
    while (fft.analyseNextFrame())
    {
        ++frames;
        for (int k = 0; k < FFTProcessing::numBins; ++k)
        {
            ASSERT_TRUE (std::isfinite (sumAt (fft, k)));
            ASSERT_GE (sumAt (fft, k), 0.0f);
        }
    }

    EXPECT_EQ (frames, 8);
    EXPECT_NEAR (sumAt (fft, 64), 1.0, 2.0e-3);
}

TEST_F (ManualAnalysis, PathRunsAlongTheBottomEdgeInWholePixelsWithinTheArea)
{
    juce::Random random (7);
    for (int k = 0; k < FFTProcessing::numBins; ++k)
        fft.averageBuffer.setSample (0, k, random.nextFloat() * 1.5f - 0.1f);

    for (auto [width, height] : { std::pair { 1217, 300 }, std::pair { 640, 41 }, std::pair { 300, 700 } })
    {
        const auto elements = elementsOf (buildPath (width, height));
        ASSERT_GE (elements.size(), 5u);

        EXPECT_EQ (elements.front().type, juce::Path::Iterator::startNewSubPath);
        EXPECT_EQ (elements.front().x, 0.0f);
        EXPECT_EQ (elements.front().y, (float) height);

        const auto n = elements.size();
        EXPECT_EQ (elements[n - 3].type, juce::Path::Iterator::lineTo);
        EXPECT_EQ (elements[n - 3].x, (float) width);
        EXPECT_EQ (elements[n - 3].y, (float) height);
        EXPECT_EQ (elements[n - 2].type, juce::Path::Iterator::lineTo);
        EXPECT_EQ (elements[n - 2].x, 0.0f);
        EXPECT_EQ (elements[n - 2].y, (float) height);
        EXPECT_EQ (elements[n - 1].type, juce::Path::Iterator::closePath);

        float previousX = -1000.0f;
        for (size_t i = 1; i + 3 < n; ++i)
        {
            const auto& p = elements[i];
            EXPECT_EQ (p.type, juce::Path::Iterator::lineTo);
            EXPECT_EQ (p.x, std::round (p.x));
            EXPECT_EQ (p.y, std::round (p.y));
            EXPECT_GE (p.y, 0.0f);
            EXPECT_LE (p.y, (float) height);
            EXPECT_GT (p.x, previousX + 2.0f); // merged points are at least 3 px apart
            previousX = p.x;
        }
    }
}

TEST_F (ManualAnalysis, BinsArePlacedOnTenOctavesFromTwentyHertzAndMergedNearTheTop)
{
    EXPECT_EQ (fft.getOctaveOfBin (0.0f, 20.0f), 0.0f);
    EXPECT_NEAR (fft.getOctaveOfBin (1.0f, 20.0f), std::log2 (23.4375 / 20.0), 1.0e-6);

    // Bin 1 (23.4 Hz) alone on the top edge: bin 0 stays at x = 0, bin 1 lands at x = 28.
    setSums (0.0f);
    fft.averageBuffer.setSample (0, 1, 1.0f);
    auto points = spectrumPointsOf (buildPath());
    ASSERT_GE (points.size(), 2u);
    EXPECT_EQ (points[0].x, 0.0f);
    EXPECT_EQ (points[0].y, 300.0f);
    EXPECT_EQ (points[1].x, 28.0f);
    EXPECT_EQ (points[1].y, 0.0f);

    // Near 20 kHz a dozen or more bins share one point, which shows the loudest of them.
    setSums (0.0f);
    fft.averageBuffer.setSample (0, 850, 1.0f); // 19922 Hz
    points = spectrumPointsOf (buildPath());
    int topPoints = 0;
    for (const auto& p : points)
        topPoints += p.y == 0.0f ? 1 : 0;
    EXPECT_EQ (topPoints, 1);
    EXPECT_LT (points.size(), 400u);
}

TEST_F (ManualAnalysis, DisplayRisesAtOnceFallsFourPixelsPerPathAndStaysInsideTheArea)
{
    auto yOfBinOne = [this] (float sum)
    {
        fft.averageBuffer.setSample (0, 1, sum);
        return spectrumPointsOf (buildPath())[1].y; // bin 1 has a point of its own
    };

    setSums (0.0f);
    EXPECT_EQ (yOfBinOne (0.0f), 300.0f); // from below the area straight to the bottom edge
    EXPECT_EQ (yOfBinOne (1.0f), 0.0f);
    EXPECT_EQ (yOfBinOne (0.0f), 4.0f);
    EXPECT_EQ (yOfBinOne (0.0f), 8.0f);
    EXPECT_EQ (yOfBinOne (0.0f), 12.0f);
    EXPECT_EQ (yOfBinOne (0.125f), 16.0f); // target 150: still falling
    EXPECT_EQ (yOfBinOne (1.0f), 0.0f);

    // Louder than full scale stays on the top edge, a negative sum on the bottom edge.
    struct Case { float sum; float y; };
    for (const auto& c : { Case { 8.0f, 0.0f }, Case { 1000.0f, 0.0f }, Case { -0.5f, 300.0f } })
    {
        fft.binStates[1].y = FFTProcessing::hiddenY;
        EXPECT_EQ (yOfBinOne (c.sum), c.y) << "sum " << c.sum;
        EXPECT_GE (fft.binStates[1].y, 0.0f);
        EXPECT_LE (fft.binStates[1].y, 300.0f);
    }
}

TEST_F (ManualAnalysis, SteadySpectrumKeepsItsPlaceWhenTheAreaChangesHeight)
{
    // A steady floor at a tenth of full scale's cube root: 90 % of the way down in any area. A
    // zoom changes the area's height between two paths.
    setSums (0.001f);

    struct Case { int from, to; };
    for (const auto& c : { Case { 300, 700 }, Case { 700, 300 }, Case { 300, 1300 }, Case { 1300, 41 } })
    {
        for (auto& state : fft.binStates)
            state.y = FFTProcessing::hiddenY;

        buildPath (1217, c.from);
        buildPath (1217, c.from);
        const auto points = spectrumPointsOf (buildPath (1217, c.to));
        ASSERT_FALSE (points.empty());

        const auto floorY = std::round (0.9f * (float) c.to);
        for (const auto& p : points)
            ASSERT_NEAR (p.y, floorY, 1.0f) << c.from << " to " << c.to << " at x " << p.x;
    }

    // From the new place a falling bin still moves 4 px of the new area per path.
    fft.averageBuffer.setSample (0, 1, 1.0f);
    buildPath (1217, 300);
    fft.averageBuffer.setSample (0, 1, 0.0f);
    buildPath (1217, 600);
    EXPECT_EQ (spectrumPointsOf (buildPath (1217, 600))[1].y, 8.0f);
}

TEST_F (ManualAnalysis, PathIsPublishedOnlyForANewSpectrumWithDrawingEnabledAndAnArea)
{
    EXPECT_FALSE (fft.publishPath()); // nothing analysed yet

    pushSignal (fft, sineOnBin (64), 0, fftSize);
    ASSERT_TRUE (fft.analyseNextFrame());

    EXPECT_FALSE (fft.publishPath()); // drawing disabled
    EXPECT_TRUE (fft.spectrumReady.load());

    fft.drawingEnabled = true;
    EXPECT_FALSE (fft.publishPath()); // no area yet
    fft.setTargetArea ({ 0, 0, 500, 0 });
    EXPECT_FALSE (fft.publishPath());
    EXPECT_TRUE (fft.spectrumReady.load());

    fft.setTargetArea ({ 10, 20, 500, 200 });
    EXPECT_TRUE (fft.publishPath());
    EXPECT_FALSE (fft.spectrumReady.load());
    EXPECT_FALSE (fft.publishPath()); // nothing new since

    const auto first = fft.getLatestPath();
    EXPECT_FALSE (first.isEmpty());
    EXPECT_EQ (first.getBounds().getX(), 0.0f);
    EXPECT_GE (first.getBounds().getRight(), 500.0f); // bins above 20 kHz lie beyond the width
    EXPECT_EQ (first.getBounds().getBottom(), 200.0f);
    EXPECT_EQ (fft.getLatestPath(), first); // nothing queued: the previous path again

    // At most 299 paths wait; then none is built and the spectrum stays pending.
    for (int i = 0; i < FFTProcessing::pathQueueCapacity - 1; ++i)
    {
        fft.spectrumReady = true;
        ASSERT_TRUE (fft.publishPath()) << i;
    }
    fft.spectrumReady = true;
    EXPECT_FALSE (fft.publishPath());
    EXPECT_TRUE (fft.spectrumReady.load());
    fft.getLatestPath();
    EXPECT_TRUE (fft.publishPath());
}

TEST (FFTProcessingThread, StartsAtPrepareOnlyAndKeepsRunningAcrossPrepares)
{
    FFTProcessing fft;
    EXPECT_FALSE (fft.isThreadRunning());
    EXPECT_EQ (fft.getThreadName(), juce::String ("FFT Thread"));

    fft.prepare (specAt (48000.0));
    fft.clearAverage();
    ASSERT_TRUE (fft.isThreadRunning());
    const auto id = fft.getThreadId();

    pushSignal (fft, [] (int) { return 0.0f; }, 0, 1000);
    fft.prepare (specAt (44100.0));
    EXPECT_TRUE (fft.isThreadRunning());
    EXPECT_EQ (fft.getThreadId(), id);
    EXPECT_EQ (fft.sampleRing.getNumSamples(), 88200);
    EXPECT_EQ (fft.getNumSamplesReady(), 0);
    EXPECT_DOUBLE_EQ (fft.sampleRate, 44100.0);

    fft.stopAnalysisThread();
    EXPECT_FALSE (fft.isThreadRunning());
}

TEST (FFTProcessingThread, WakesOnPushedAudioAnalysesItAndPublishesPaths)
{
    FFTProcessing fft;
    fft.prepare (specAt (sampleRate));
    fft.clearAverage();
    fft.drawingEnabled = true;
    fft.setTargetArea ({ 0, 0, 1217, 300 });

    pushSignal (fft, sineOnBin (64), 0, fftSize + 5 * FFTProcessing::hopSize);

    // Once the thread has taken all six frames and drawn the result, bin 64 is on the top edge.
    bool sawTop = false;
    ASSERT_TRUE (testing_support::waitFor ([&]
    {
        for (const auto& p : spectrumPointsOf (fft.getLatestPath()))
            if (p.y == 0.0f && std::abs (p.x - 758.0f) <= 3.0f)
                sawTop = true;
        return sawTop && fft.getNumSamplesReady() == 1024;
    }));

    {
        const juce::ScopedLock sl (fft.spectrumLock);
        EXPECT_NEAR (sumAt (fft, 64), 1.0, 2.0e-3);
    }
}

TEST (FFTProcessingThread, AnalysesBuiltAndDestroyedOnSeveralThreadsAtOnceEachWork)
{
    // Every analysis plans its transform when it is built and frees the plans when it goes; hosts
    // build and remove instances on more than one thread.
    std::atomic<int> wrongSpectra { 0 };
    std::vector<std::thread> builders;

    for (int t = 0; t < 4; ++t)
    {
        builders.emplace_back ([&wrongSpectra, t]
        {
            for (int round = 0; round < 6; ++round)
            {
                const auto bin = 32 + 8 * t + round;
                auto fft = manualAnalysis();
                pushSignal (*fft, sineOnBin (bin), 0, fftSize + 5 * FFTProcessing::hopSize);

                for (int frame = 0; frame < FFTProcessing::numAveragedFrames; ++frame)
                    fft->analyseNextFrame();

                if (std::abs (sumAt (*fft, bin) - 1.0f) > 2.0e-3f)
                    ++wrongSpectra;
            }
        });
    }

    for (auto& builder : builders)
        builder.join();

    EXPECT_EQ (wrongSpectra.load(), 0);
}

TEST (FFTProcessingThread, StopsAndJoinsWhenDestroyedBusyOrIdle)
{
    juce::Random random (3);
    auto noise = [&random] (int) { return random.nextFloat() * 2.0f - 1.0f; };

    for (int round = 0; round < 8; ++round)
    {
        auto fft = std::make_unique<FFTProcessing>();
        fft->prepare (specAt (sampleRate));
        fft->clearAverage();
        fft->drawingEnabled = true;
        fft->setTargetArea ({ 0, 0, 800, 400 });

        if (round % 2 == 0)
            pushSignal (*fft, noise, 0, 90000, 4096); // a backlog the thread is working off

        if (round % 4 == 1)
            std::this_thread::sleep_for (std::chrono::milliseconds (5)); // idle, waiting for data

        fft.reset();
    }

    // Never prepared: no thread to stop.
    FFTProcessing neverStarted;
}

TEST (FFTProcessingThread, PrepareAndClearAverageWhileTheThreadWorksOffABacklog)
{
    juce::Random random (11);
    auto noise = [&random] (int) { return random.nextFloat() * 2.0f - 1.0f; };

    FFTProcessing fft;
    fft.drawingEnabled = true;
    fft.setTargetArea ({ 0, 0, 600, 200 });

    const double rates[] = { 48000.0, 44100.0, 96000.0, 22050.0, 48000.0 };

    for (int round = 0; round < 25; ++round)
    {
        fft.prepare (specAt (rates[round % 5]));
        fft.clearAverage();
        pushSignal (fft, noise, 0, 40000, 2048);
        std::this_thread::sleep_for (std::chrono::microseconds (300 * (round % 4)));
        fft.getLatestPath();
    }

    // Once prepare and clearAverage have returned, nothing analysed before them reaches the
    // average, and with nothing pushed since it stays zero.
    fft.prepare (specAt (48000.0));
    fft.clearAverage();
    std::this_thread::sleep_for (std::chrono::milliseconds (30));

    {
        const juce::ScopedLock sl (fft.spectrumLock);
        for (int ch = 0; ch <= FFTProcessing::numAveragedFrames; ++ch)
            for (int k = 0; k < FFTProcessing::numBins; ++k)
                ASSERT_EQ (fft.averageBuffer.getSample (ch, k), 0.0f) << "channel " << ch << " bin " << k;
    }

    EXPECT_TRUE (fft.isThreadRunning());
}

TEST (FFTProcessingThread, FeedingDrawingAndTogglingOnThreeThreadsAtOnce)
{
    FFTProcessing fft;
    fft.prepare (specAt (sampleRate));
    fft.clearAverage();

    std::atomic<bool> stop { false };
    std::atomic<int> nonEmptyPaths { 0 };

    std::thread audio ([&]
    {
        juce::Random random (5);
        juce::AudioBuffer<float> block (2, 256);
        while (! stop)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 256; ++i)
                    block.setSample (ch, i, random.nextFloat() - 0.5f);
            fft.pushSamples (block, 0, 2, 256);
            std::this_thread::sleep_for (std::chrono::microseconds (200));
        }
    });

    std::thread drawing ([&]
    {
        int frame = 0;
        while (! stop)
        {
            fft.setTargetArea ({ 0, 0, 400 + (frame++ / 50) % 3 * 100, 200 });
            if (! fft.getLatestPath().isEmpty())
                ++nonEmptyPaths;
            std::this_thread::sleep_for (std::chrono::microseconds (500));
        }
    });

    for (int i = 0; i < 40; ++i)
    {
        fft.drawingEnabled = (i % 4) != 3;
        fft.audioIdle = (i % 2) == 0;
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }

    ASSERT_TRUE (testing_support::waitFor ([&] { return nonEmptyPaths > 0; }));
    stop = true;
    audio.join();
    drawing.join();
}
