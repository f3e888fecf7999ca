// Cost of the processor's whole signal path on the audio thread, against a plain baseline of six
// biquads per channel over the same audio, and the ratio of the two.
//
//   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DTESSALINE_BUILD_TESTS=OFF -DTESSALINE_BUILD_BENCHMARKS=ON
//   cmake --build build-bench --target tessaline_signal_path_benchmark
//   build-bench/bench/tessaline_signal_path_benchmark
//
// Two configurations of the processor (the full chain, and a static equaliser of six bells with
// every other stage off) and the baseline run at 48 kHz, stereo, in 512- and 64-sample blocks, on
// the same four seconds of noise and tones, block after block. The time is the CPU time of the
// calling (audio) thread per block; the spectrum analysers' own threads are not counted. Each
// configuration is printed as a ratio to the baseline at the same block size.
//
// The many-instances cases run N processors at their default settings in turn, one block each, as
// a host does with a session of many tracks on one audio thread: on programme, and on silence
// that has lasted long enough for every tail to end. They report the cost per instance in ns per
// stereo sample; the program prints the growth from one to 64 instances (from a case that runs
// the two in turns, so that both meet the same load of the machine), the cost of silence against
// programme and the resident memory each instance adds. Their analysis rings are emptied
// after every block as by analysis threads that keep up in real time (the threads themselves are
// stopped: running far faster than real time they would fall behind, and an instance whose ring
// is full drops its blocks at no cost).
//
// The whole-process case runs 16 instances at their default settings in real time, as a host's
// audio thread does, with their analysis threads running and the message loop turning on the main
// thread, on programme and then on silence. It compares the CPU time of every thread of the
// process (less the audio thread's own pacing: sleeping until the next block and waking, which
// in a host is the host's) with the time the audio thread spends in the instances, per instance
// in ns per stereo sample, and prints whole process / audio thread on programme and whole
// process on silence / on programme.

#include <processor/PluginProcessor.h>

#include <benchmark/benchmark.h>
#include <support/MessageLoop.h>
#include <juce_dsp/juce_dsp.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <pthread.h>
#include <unistd.h>
#include <vector>

namespace juce
{
    // JUCE's platform message pump, which its own dispatch loops use.
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int numChannels = 2;
    constexpr int programmeSamples = (int) (4 * sampleRate);
    constexpr int blockSizes[] { 512, 64 };

    const char* const fullChainName = "FullChain";
    const char* const staticEqName = "StaticEq";
    const char* const baselineName = "SixBiquadsPerChannel";
    const char* const fullChainInTurnsName = "FullChainInTurnsWithBaseline";
    const char* const staticEqInTurnsName = "StaticEqInTurnsWithBaseline";
    const char* const instancesName = "ManyInstances";
    const char* const silentInstancesName = "ManyInstancesOnSilence";
    const char* const instancesInTurnsName = "ManyInstancesInTurns";
    const char* const oneInTurnsCounter = "one_ns";
    const char* const manyInTurnsCounter = "many_ns";
    const char* const wholeProcessName = "WholeProcessInRealTime";
    const char* const programmeAudioCounter = "programme_audio_ns";
    const char* const programmeProcessCounter = "programme_process_ns";
    const char* const silenceAudioCounter = "silence_audio_ns";
    const char* const silenceProcessCounter = "silence_process_ns";
    constexpr int manyInstanceCount = 64;
    constexpr int wholeProcessInstanceCount = 16;
    constexpr int instanceBlockSize = 512;

    // Band settings shared by the chain and the baseline: frequency (Hz), gain (dB), Q.
    struct BandSetting { float frequency, gainDb, q; };
    constexpr BandSetting bandSettings[6] {
        { 60.0f, 3.0f, 0.7f }, { 180.0f, -4.0f, 1.2f }, { 500.0f, 2.5f, 0.9f },
        { 1500.0f, -3.0f, 2.0f }, { 4000.0f, 4.0f, 1.0f }, { 10000.0f, -2.0f, 0.7f }
    };

    /** Four seconds of stereo programme: noise under a few tones, around -12 dBFS, with a slow
        level swing so that the dynamics keep moving. */
    const juce::AudioBuffer<float>& programme()
    {
        static const juce::AudioBuffer<float> audio = []
        {
            juce::AudioBuffer<float> buffer (numChannels, programmeSamples);
            juce::Random random (1234);

            for (int ch = 0; ch < numChannels; ++ch)
            {
                auto* samples = buffer.getWritePointer (ch);

                for (int i = 0; i < buffer.getNumSamples(); ++i)
                {
                    const auto t = (double) i / sampleRate;
                    const auto swing = 0.5 + 0.5 * std::sin (juce::MathConstants<double>::twoPi * 0.7 * t);
                    const auto tones = 0.15 * std::sin (juce::MathConstants<double>::twoPi * 110.0 * t + ch)
                                     + 0.1 * std::sin (juce::MathConstants<double>::twoPi * 1700.0 * t)
                                     + 0.05 * std::sin (juce::MathConstants<double>::twoPi * 6300.0 * t);
                    const auto noise = 0.1 * (random.nextDouble() * 2.0 - 1.0);
                    samples[i] = (float) ((tones + noise) * (0.3 + 0.7 * swing));
                }
            }

            return buffer;
        }();

        return audio;
    }

    void copyProgrammeBlock (juce::AudioBuffer<float>& destination, int blockIndex)
    {
        const auto& source = programme();
        const auto blockSize = destination.getNumSamples();
        const auto start = (blockIndex % (programmeSamples / blockSize)) * blockSize;

        for (int ch = 0; ch < numChannels; ++ch)
            destination.copyFrom (ch, 0, source, ch, start, blockSize);
    }

    void setParameter (TessaAudioProcessor& processor, const juce::String& id, float value)
    {
        auto* parameter = processor.parameters.getParameter (id);

        if (parameter == nullptr)
        {
            std::fprintf (stderr, "no parameter %s\n", id.toRawUTF8());
            std::abort();
        }

        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }


    /** Everything on: six bands with dynamics that act on the programme (compression, downward
        and upward expansion), shelves at both ends, both end filters at their steepest slope,
        mid/side in and out, 10 ms look-ahead and the soft clipper. */
    void configureFullChain (TessaAudioProcessor& processor)
    {
        auto& tree = processor.stateTree;
        auto bands = tree.getChildWithName (BANDS);
        constexpr int dynamicsModes[6] { 0, 0, 1, 0, 2, 0 };
        constexpr int filterTypes[6] { 2, 0, 0, 0, 0, 1 };

        for (int band = 0; band < 6; ++band)
        {
            const auto prefix = juce::String (band + 1);
            setParameter (processor, prefix + "_freq", bandSettings[band].frequency);
            setParameter (processor, prefix + "_gain", bandSettings[band].gainDb);
            setParameter (processor, prefix + "_Q", bandSettings[band].q);
            setParameter (processor, prefix + "_threshold", -30.0f);
            setParameter (processor, prefix + "_ratio", 4.0f);
            setParameter (processor, prefix + "_attack", 5.0f);
            setParameter (processor, prefix + "_hold", 10.0f);
            setParameter (processor, prefix + "_release", 120.0f);

            auto bandTree = bands.getChild (band);
            bandTree.setProperty (FILTER_ON, 1, nullptr);
            bandTree.setProperty (FILTER_TYPE, filterTypes[band], nullptr);
            bandTree.setProperty (DYNAMICS_ON, true, nullptr);
            bandTree.setProperty (DYNAMICS_MODE, dynamicsModes[band], nullptr);
        }

        setParameter (processor, "highpass_end_cutoff", 30.0f);
        setParameter (processor, "highpass_end_slope", 3.0f);
        setParameter (processor, "lowpass_end_cutoff", 18000.0f);
        setParameter (processor, "lowpass_end_slope", 3.0f);

        auto endFilters = tree.getChildWithName (END_FILTERS);
        endFilters.getChildWithName (END_FILTER_HIGHPASS).setProperty (ENABLED, 1, nullptr);
        endFilters.getChildWithName (END_FILTER_LOWPASS).setProperty (ENABLED, 1, nullptr);

        auto midSide = tree.getChildWithName (MIDSIDETREE);
        midSide.setProperty (MS_ENCODE_IN, true, nullptr);
        midSide.setProperty (MS_ENCODE_OUT, true, nullptr);

        tree.setProperty (LOOK_AHEAD_SAMPLES, 10.0, nullptr);
        tree.setProperty (LIMITER_STATE, 1, nullptr);
    }

    /** Six bells at the baseline's settings and nothing else: dynamics, end filters, mid/side,
        look-ahead and the clipper off (a new instance's defaults, apart from the band settings). */
    void configureStaticEq (TessaAudioProcessor& processor)
    {
        auto bands = processor.stateTree.getChildWithName (BANDS);

        for (int band = 0; band < 6; ++band)
        {
            const auto prefix = juce::String (band + 1);
            setParameter (processor, prefix + "_freq", bandSettings[band].frequency);
            setParameter (processor, prefix + "_gain", bandSettings[band].gainDb);
            setParameter (processor, prefix + "_Q", bandSettings[band].q);

            auto bandTree = bands.getChild (band);
            bandTree.setProperty (FILTER_ON, 1, nullptr);
            bandTree.setProperty (FILTER_TYPE, 0, nullptr);
            bandTree.setProperty (DYNAMICS_ON, false, nullptr);
        }

        processor.stateTree.setProperty (LOOK_AHEAD_SAMPLES, 0.0, nullptr);
        processor.stateTree.setProperty (LIMITER_STATE, 0, nullptr);
    }

    /** A processor prepared for the block size and configured, with every crossfade of the
        set-up passed and the processor aware that audio runs. */
    struct ConfiguredProcessor
    {
        ConfiguredProcessor (int blockSizeToUse, void (*configure) (TessaAudioProcessor&))
            : blockSize (blockSizeToUse), buffer (numChannels, blockSizeToUse)
        {
            processor.prepareToPlay (sampleRate, blockSize);
            configure (processor);

            for (; blockIndex < 64; ++blockIndex)
                processBlock();

            testing_support::runMessageLoopFor (600);
        }

        void processBlock()
        {
            copyProgrammeBlock (buffer, blockIndex++);
            processor.processBlock (buffer, midi);
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
        }

        const int blockSize;
        TessaAudioProcessor processor;
        juce::AudioBuffer<float> buffer;
        juce::MidiBuffer midi;
        int blockIndex = 0;
    };

    /** The baseline: six plain biquads per channel at the band settings. */
    struct SixBiquads
    {
        explicit SixBiquads (int blockSize) : buffer (numChannels, blockSize)
        {
            const juce::dsp::ProcessSpec monoSpec { sampleRate, (juce::uint32) blockSize, 1 };

            for (auto& channelFilters : filters)
            {
                for (int band = 0; band < 6; ++band)
                {
                    const auto& setting = bandSettings[band];
                    channelFilters[(size_t) band].coefficients = juce::dsp::IIR::Coefficients<float>::makePeakFilter (
                        sampleRate, setting.frequency, setting.q, juce::Decibels::decibelsToGain (setting.gainDb));
                    channelFilters[(size_t) band].prepare (monoSpec);
                }
            }
        }

        void processBlock()
        {
            copyProgrammeBlock (buffer, blockIndex++);
            juce::dsp::AudioBlock<float> block (buffer);

            for (size_t ch = 0; ch < (size_t) numChannels; ++ch)
            {
                auto channelBlock = block.getSingleChannelBlock (ch);
                juce::dsp::ProcessContextReplacing<float> context (channelBlock);

                for (auto& filter : filters[ch])
                    filter.process (context);
            }

            benchmark::DoNotOptimize (buffer.getReadPointer (0));
        }

        std::array<std::array<juce::dsp::IIR::Filter<float>, 6>, numChannels> filters;
        juce::AudioBuffer<float> buffer;
        int blockIndex = 0;
    };

    void runProcessor (benchmark::State& state, void (*configure) (TessaAudioProcessor&))
    {
        ConfiguredProcessor configured ((int) state.range (0), configure);

        for (auto _ : state)
            configured.processBlock();

        state.SetItemsProcessed (state.iterations() * configured.blockSize);
    }

    void fullChain (benchmark::State& state)  { runProcessor (state, configureFullChain); }
    void staticEq (benchmark::State& state)   { runProcessor (state, configureStaticEq); }

    void sixBiquadsPerChannel (benchmark::State& state)
    {
        SixBiquads baseline ((int) state.range (0));

        for (auto _ : state)
            baseline.processBlock();

        state.SetItemsProcessed (state.iterations() * (int) state.range (0));
    }

    /** CPU time of a clock (a thread's, the process's), in seconds. */
    double cpuSeconds (clockid_t clock) noexcept
    {
        timespec now {};
        ::clock_gettime (clock, &now);
        return (double) now.tv_sec + 1.0e-9 * (double) now.tv_nsec;
    }

    /** CPU time of the calling thread, in seconds. */
    double threadCpuSeconds() noexcept
    {
        return cpuSeconds (CLOCK_THREAD_CPUTIME_ID);
    }

    /** The configuration and the baseline in turns, a stretch of blocks of each per iteration on
        this thread, so that both meet the same load of the machine; the "ratio" counter is
        their ratio of thread CPU time. */
    void againstBaseline (benchmark::State& state, void (*configure) (TessaAudioProcessor&))
    {
        const auto blockSize = (int) state.range (0);
        const auto blocksPerTurn = 4096 / blockSize;
        ConfiguredProcessor configured (blockSize, configure);
        SixBiquads baseline (blockSize);
        double configurationSeconds = 0.0, baselineSeconds = 0.0;

        for (auto _ : state)
        {
            const auto start = threadCpuSeconds();

            for (int i = 0; i < blocksPerTurn; ++i)
                configured.processBlock();

            const auto middle = threadCpuSeconds();

            for (int i = 0; i < blocksPerTurn; ++i)
                baseline.processBlock();

            const auto end = threadCpuSeconds();
            configurationSeconds += middle - start;
            baselineSeconds += end - middle;
        }

        state.counters["ratio"] = baselineSeconds > 0.0 ? configurationSeconds / baselineSeconds : 0.0;
    }

    void fullChainAgainstBaseline (benchmark::State& state) { againstBaseline (state, configureFullChain); }
    void staticEqAgainstBaseline (benchmark::State& state)  { againstBaseline (state, configureStaticEq); }

    /** N processors at their default settings, each with a buffer of its own, prepared for
        48 kHz and 512-sample blocks. */
    struct Instances
    {
        explicit Instances (int count)
        {
            for (int i = 0; i < count; ++i)
            {
                processors.push_back (std::make_unique<TessaAudioProcessor>());
                processors.back()->prepareToPlay (sampleRate, instanceBlockSize);
                buffers.emplace_back (numChannels, instanceBlockSize);
            }
        }

        /** One block for every instance, in turn, as a host's audio thread runs them. On silence
            the input falls silent after one second of programme; each instance plays its own
            stretch of the programme. */
        void processBlock (int blockIndex, bool silent)
        {
            processRound (blockIndex, silent && blockIndex >= (int) sampleRate / instanceBlockSize);
        }

        void processRound (int blockIndex, bool silent)
        {
            for (size_t i = 0; i < processors.size(); ++i)
            {
                auto& buffer = buffers[i];

                if (silent)
                    buffer.clear();
                else
                    copyProgrammeBlock (buffer, blockIndex + 37 * (int) i);

                processors[i]->processBlock (buffer, midi);
                benchmark::DoNotOptimize (buffer.getReadPointer (0));

                if (analysisKeepsUp)
                    for (auto* analyser : { &processors[i]->inputAnalyser, &processors[i]->outputAnalyser })
                        analyser->fftProcessing.sampleFifo.finishedRead (analyser->fftProcessing.sampleFifo.getNumReady());
            }
        }

        /** In a host the analysis threads take every hop as it arrives, in real time. Running
            many times faster than that, they fall behind and the rings fill, so that blocks
            would be dropped (and cost nothing) where a host's instance writes them. Here the
            threads are stopped and each ring is emptied after every block, as by a reader that
            keeps up; what remains is the audio thread's own work. */
        void stopAnalysisAndKeepRingsEmpty()
        {
            for (auto& processor : processors)
                for (auto* analyser : { &processor->inputAnalyser, &processor->outputAnalyser })
                    analyser->fftProcessing.stopAnalysisThread();

            analysisKeepsUp = true;
        }

        bool analysisKeepsUp = false;

        std::vector<std::unique_ptr<TessaAudioProcessor>> processors;
        std::vector<juce::AudioBuffer<float>> buffers;
        juce::MidiBuffer midi;
    };

    /** Three seconds of audio: on silence, two seconds of it silent, longer than any tail of the
        default settings. */
    constexpr int warmUpBlocks = (int) (3 * sampleRate) / instanceBlockSize;

    void manyInstances (benchmark::State& state, bool silent)
    {
        const auto count = (int) state.range (0);
        Instances instances (count);
        instances.stopAnalysisAndKeepRingsEmpty();
        int blockIndex = 0;

        for (; blockIndex < warmUpBlocks; ++blockIndex)
            instances.processBlock (blockIndex, silent);

        // The processors notice that audio runs, as they would in a host.
        testing_support::runMessageLoopFor (600);

        for (auto _ : state)
            instances.processBlock (blockIndex++, silent);

        state.SetItemsProcessed (state.iterations() * instanceBlockSize * count);
        state.counters["ns_per_sample"] = benchmark::Counter ((double) state.iterations() * instanceBlockSize * count,
                                                              benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    }

    /** One instance and 64 in turns on this thread: per iteration, 128 rounds of the 64 and as
        many blocks of the one (8192), each set with its own stretch of programme, so that both
        meet the same load of the machine; on a shared machine that load moves the cost of either
        by a fifth from one run to the next. Each set starts its turn where its previous turn
        ended, with what the other set brought into the caches meanwhile; the counters are the
        cost per instance of each set (ns per stereo sample, thread CPU time) and their ratio. */
    void manyInstancesInTurns (benchmark::State& state)
    {
        constexpr int roundsPerTurn = 128;
        Instances one (1), many (manyInstanceCount);
        one.stopAnalysisAndKeepRingsEmpty();
        many.stopAnalysisAndKeepRingsEmpty();
        int oneBlock = 0, manyBlock = 0;

        for (; oneBlock < warmUpBlocks; ++oneBlock, ++manyBlock)
        {
            one.processBlock (oneBlock, false);
            many.processBlock (manyBlock, false);
        }

        testing_support::runMessageLoopFor (600);
        double oneSeconds = 0.0, manySeconds = 0.0;

        for (auto _ : state)
        {
            const auto start = threadCpuSeconds();

            for (int i = 0; i < roundsPerTurn * manyInstanceCount; ++i)
                one.processBlock (oneBlock++, false);

            const auto middle = threadCpuSeconds();

            for (int i = 0; i < roundsPerTurn; ++i)
                many.processBlock (manyBlock++, false);

            const auto end = threadCpuSeconds();
            oneSeconds += middle - start;
            manySeconds += end - middle;
        }

        const auto samplesPerSet = (double) state.iterations() * roundsPerTurn * manyInstanceCount * instanceBlockSize;
        state.counters[oneInTurnsCounter] = 1.0e9 * oneSeconds / samplesPerSet;
        state.counters[manyInTurnsCounter] = 1.0e9 * manySeconds / samplesPerSet;
        state.counters["ratio"] = oneSeconds > 0.0 ? manySeconds / oneSeconds : 0.0;
    }

    /** A host's audio thread: one block of every instance per 512 samples of real time (it
        catches up when it falls behind), programme or silence as asked. It keeps the CPU time it
        spends in the instances apart from the rest of its own (sleeping until the next block and
        waking, which is the host's). */
    class RealTimeAudioThread
    {
    public:
        explicit RealTimeAudioThread (Instances& instancesToRun)
            : instances (instancesToRun), thread ([this] { run(); })
        {
            ::pthread_getcpuclockid (thread.native_handle(), &clock);
        }

        ~RealTimeAudioThread()
        {
            stop = true;
            thread.join();
        }

        /** The audio thread's whole CPU time, in seconds. */
        double cpuSeconds() const noexcept { return ::cpuSeconds (clock); }

        /** The part of it spent in the instances, in seconds. */
        double processingSeconds() const noexcept { return 1.0e-9 * (double) processingNanoseconds.load(); }

        std::atomic<bool> silent { false };
        std::atomic<long> rounds { 0 };

    private:
        void run()
        {
            const auto period = std::chrono::nanoseconds ((long long) (1.0e9 * instanceBlockSize / sampleRate));
            auto deadline = std::chrono::steady_clock::now();

            for (int blockIndex = 0; ! stop; ++blockIndex)
            {
                const auto start = threadCpuSeconds();
                instances.processRound (blockIndex, silent);
                processingNanoseconds += (long long) (1.0e9 * (threadCpuSeconds() - start));
                ++rounds;
                deadline += period;
                std::this_thread::sleep_until (deadline);
            }
        }

        Instances& instances;
        std::atomic<long long> processingNanoseconds { 0 };
        std::atomic<bool> stop { false };
        clockid_t clock {};
        std::thread thread;
    };

    /** Runs the message loop as a host's message thread does: asleep until a message or a
        timer is due (the test helper's loop looks for messages every millisecond, which would
        be counted here as the process's own work). */
    void runBlockingMessageLoopFor (int milliseconds)
    {
        auto done = std::make_shared<std::atomic<bool>> (false);
        juce::Timer::callAfterDelay (milliseconds, [done] { *done = true; });

        while (! *done)
            juce::dispatchNextMessageOnSystemQueue (false);
    }

    /** 16 instances at their default settings in real time with their analysis threads running
        and the message loop turning on this (the message) thread, as in a host with the editors
        closed: per iteration, four seconds of programme and then, once every tail has ended,
        four seconds of silence. The counters are the CPU time per instance, ns per stereo
        sample, of the audio thread and of the whole process, on each. */
    void wholeProcessInRealTime (benchmark::State& state)
    {
        constexpr int measuredMilliseconds = 4000;
        const auto count = (int) state.range (0);
        Instances instances (count);
        RealTimeAudioThread audio (instances);
        double audioSeconds[2] {}, processSeconds[2] {};
        long rounds[2] {};

        // The analysis threads settle into their pace and the processors notice that audio runs.
        runBlockingMessageLoopFor (1000);

        for (auto _ : state)
        {
            for (const auto silent : { false, true })
            {
                audio.silent = silent;
                runBlockingMessageLoopFor (silent ? 2000 : 500);

                const auto audioStart = audio.processingSeconds();
                const auto audioThreadStart = audio.cpuSeconds();
                const auto processStart = cpuSeconds (CLOCK_PROCESS_CPUTIME_ID);
                const auto roundsStart = audio.rounds.load();
                runBlockingMessageLoopFor (measuredMilliseconds);
                const auto audioProcessing = audio.processingSeconds() - audioStart;
                const auto audioThreadOverhead = audio.cpuSeconds() - audioThreadStart - audioProcessing;
                audioSeconds[(int) silent] += audioProcessing;
                processSeconds[(int) silent] += cpuSeconds (CLOCK_PROCESS_CPUTIME_ID) - processStart - audioThreadOverhead;
                rounds[(int) silent] += audio.rounds.load() - roundsStart;
            }
        }

        auto perSample = [count] (double seconds, long roundsDone)
        {
            return roundsDone > 0 ? 1.0e9 * seconds / ((double) roundsDone * instanceBlockSize * count) : 0.0;
        };

        state.counters[programmeAudioCounter] = perSample (audioSeconds[0], rounds[0]);
        state.counters[programmeProcessCounter] = perSample (processSeconds[0], rounds[0]);
        state.counters[silenceAudioCounter] = perSample (audioSeconds[1], rounds[1]);
        state.counters[silenceProcessCounter] = perSample (processSeconds[1], rounds[1]);
    }

    /** Resident memory of this process, in bytes. */
    double residentBytes()
    {
        std::ifstream statm ("/proc/self/statm");
        long pages = 0, resident = 0;
        statm >> pages >> resident;
        return (double) resident * (double) ::sysconf (_SC_PAGESIZE);
    }

    const char* const residentOption = "--resident-per-instance=";

    /** Run in a process of its own (so that no earlier run's freed memory is reused): the resident
        memory that each of N instances adds once it has played three seconds of programme. */
    void printResidentPerInstance (int count)
    {
        const auto before = residentBytes();
        Instances instances (count);

        for (int blockIndex = 0; blockIndex < warmUpBlocks; ++blockIndex)
            instances.processBlock (blockIndex, false);

        std::printf ("%.3f\n", (residentBytes() - before) / count / (1024.0 * 1024.0));
    }

    /** Starts this program again to measure the resident memory per instance; 0 on failure. */
    double residentPerInstanceMegabytes (const char* program, int count)
    {
        const auto command = std::string ("'") + program + "' " + residentOption + std::to_string (count);
        double megabytes = 0.0;

        if (auto* pipe = ::popen (command.c_str(), "r"))
        {
            if (std::fscanf (pipe, "%lf", &megabytes) != 1)
                megabytes = 0.0;

            ::pclose (pipe);
        }

        return megabytes;
    }

    /** Prints as the console reporter does and keeps the CPU time per block and the counters of
        each run, so that the goals can be printed at the end; with repetitions, the median of
        the repetitions. */
    class RatioReporter : public benchmark::ConsoleReporter
    {
    public:
        void ReportRuns (const std::vector<Run>& runs) override
        {
            for (const auto& run : runs)
            {
                if (run.run_type == Run::RT_Iteration && ! run.error_occurred)
                {
                    const auto key = run.run_name.function_name + "/" + run.run_name.args;
                    cpuTimes[key].push_back (run.GetAdjustedCPUTime());

                    for (const auto& [counterName, counter] : run.counters)
                        counters[key + " " + counterName].push_back (counter.value);
                }
            }

            ConsoleReporter::ReportRuns (runs);
        }

        /** The median of a counter over a case's repetitions, by name/argument; 0 when it did
            not run. */
        double counter (const std::string& key, const char* counterName) const
        {
            return median (counters, key + " " + counterName);
        }

        /** Cost per instance of the many-instances cases, ns per stereo sample, by name/count. */
        double instanceCost (const char* name, int count) const
        {
            return counter (std::string (name) + "/" + std::to_string (count), "ns_per_sample") * 1.0e9;
        }

        /** The median of a case's repetitions by name/argument; 0 when it did not run. */
        static double median (const std::map<std::string, std::vector<double>>& values, const std::string& key)
        {
            const auto found = values.find (key);

            if (found == values.end() || found->second.empty())
                return 0.0;

            auto sorted = found->second;
            std::sort (sorted.begin(), sorted.end());
            const auto middle = sorted.size() / 2;
            return sorted.size() % 2 == 1 ? sorted[middle] : 0.5 * (sorted[middle - 1] + sorted[middle]);
        }

        std::map<std::string, std::vector<double>> cpuTimes, counters;
    };

    /** The processor writes its settings files under HOME; a benchmark run must not touch the
        user's own. */
    std::filesystem::path usePrivateHome()
    {
        auto pattern = (std::filesystem::temp_directory_path() / "tessaline-bench-XXXXXX").string();

        if (::mkdtemp (pattern.data()) == nullptr)
            std::abort();

        const std::filesystem::path home (pattern);
        std::filesystem::create_directories (home / ".config");
        ::setenv ("HOME", home.c_str(), 1);
        ::setenv ("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
        return home;
    }
}

BENCHMARK (fullChain)->Name (fullChainName)->Arg (blockSizes[0])->Arg (blockSizes[1])->Unit (benchmark::kMicrosecond)->MinTime (2.0);
BENCHMARK (staticEq)->Name (staticEqName)->Arg (blockSizes[0])->Arg (blockSizes[1])->Unit (benchmark::kMicrosecond)->MinTime (2.0);
BENCHMARK (sixBiquadsPerChannel)->Name (baselineName)->Arg (blockSizes[0])->Arg (blockSizes[1])->Unit (benchmark::kMicrosecond)->MinTime (2.0);
BENCHMARK (fullChainAgainstBaseline)->Name (fullChainInTurnsName)->Arg (blockSizes[0])->Arg (blockSizes[1])->Unit (benchmark::kMicrosecond)->MinTime (2.0);
BENCHMARK (staticEqAgainstBaseline)->Name (staticEqInTurnsName)->Arg (blockSizes[0])->Arg (blockSizes[1])->Unit (benchmark::kMicrosecond)->MinTime (2.0);
BENCHMARK_CAPTURE (manyInstances, programme, false)->Name (instancesName)->Arg (1)->Arg (manyInstanceCount)
    ->Unit (benchmark::kMicrosecond)->MinTime (2.0);
BENCHMARK_CAPTURE (manyInstances, silence, true)->Name (silentInstancesName)->Arg (1)->Arg (manyInstanceCount)
    ->Unit (benchmark::kMicrosecond)->MinTime (2.0);
BENCHMARK (manyInstancesInTurns)->Name (instancesInTurnsName)->Arg (manyInstanceCount)->Unit (benchmark::kMillisecond)->MinTime (2.0);
BENCHMARK (wholeProcessInRealTime)->Name (wholeProcessName)->Arg (wholeProcessInstanceCount)->Iterations (1)->Unit (benchmark::kSecond);

int main (int argc, char** argv)
{
    const auto home = usePrivateHome();
    {
        juce::ScopedJuceInitialiser_GUI juceInitialiser;

        if (argc == 2 && std::strncmp (argv[1], residentOption, std::strlen (residentOption)) == 0)
        {
            printResidentPerInstance (std::max (1, std::atoi (argv[1] + std::strlen (residentOption))));
            std::error_code ignored;
            std::filesystem::remove_all (home, ignored);
            return 0;
        }
        benchmark::Initialize (&argc, argv);

        if (benchmark::ReportUnrecognizedArguments (argc, argv))
            return 1;

        RatioReporter reporter;
        benchmark::RunSpecifiedBenchmarks (&reporter);
        benchmark::Shutdown();

        // The goals, as ratios to the baseline at the same block size: from the cases that take
        // the two in turns where they ran, otherwise from the separate cases.
        struct Goal { const char* name; const char* inTurnsName; const char* label; int blockSize; double most; };
        constexpr Goal goals[] {
            { fullChainName, fullChainInTurnsName, "Full chain", 512, 2.5 }, { fullChainName, fullChainInTurnsName, "Full chain", 64, 3.0 },
            { staticEqName, staticEqInTurnsName, "Static EQ", 512, 1.0 },    { staticEqName, staticEqInTurnsName, "Static EQ", 64, 1.3 }
        };

        std::printf ("\n");

        for (const auto& goal : goals)
        {
            const auto suffix = "/" + std::to_string (goal.blockSize);
            const auto inTurns = reporter.counter (goal.inTurnsName + suffix, "ratio");
            const auto measured = RatioReporter::median (reporter.cpuTimes, goal.name + suffix);
            const auto baseline = RatioReporter::median (reporter.cpuTimes, baselineName + suffix);

            if (inTurns > 0.0)
                std::printf ("%s / six biquads per channel, %d-sample blocks: %.2f (goal: at most %.1f; taken in turns)\n",
                             goal.label, goal.blockSize, inTurns, goal.most);
            else if (measured > 0.0 && baseline > 0.0)
                std::printf ("%s / six biquads per channel, %d-sample blocks: %.2f (goal: at most %.1f)\n",
                             goal.label, goal.blockSize, measured / baseline, goal.most);
        }

        // The growth from one instance to 64: from the case that takes the two in turns where it
        // ran, otherwise from the separate cases.
        const auto inTurnsKey = instancesInTurnsName + std::string ("/") + std::to_string (manyInstanceCount);
        const auto inTurns = reporter.counter (inTurnsKey, "ratio") > 0.0;
        const auto one = inTurns ? reporter.counter (inTurnsKey, oneInTurnsCounter) : reporter.instanceCost (instancesName, 1);
        const auto many = inTurns ? reporter.counter (inTurnsKey, manyInTurnsCounter) : reporter.instanceCost (instancesName, manyInstanceCount);

        if (one > 0.0 && many > 0.0)
        {
            std::printf ("Cost per instance, default settings: %.1f ns per stereo sample with 1 instance, "
                         "%.1f with %d; %d / 1: %.2f (goal: at most 1.25%s)\n",
                         one, many, manyInstanceCount, manyInstanceCount,
                         inTurns ? reporter.counter (inTurnsKey, "ratio") : many / one, inTurns ? "; taken in turns" : "");

            for (const auto count : { 1, manyInstanceCount })
            {
                const auto silence = reporter.instanceCost (silentInstancesName, count);
                const auto programme = reporter.instanceCost (instancesName, count);

                if (silence > 0.0 && programme > 0.0)
                    std::printf ("Silence / programme with %d instance(s): %.1f / %.1f ns = %.0f %% (goal: at most 20 %%)\n",
                                 count, silence, programme, 100.0 * silence / programme);
            }

            std::printf ("Resident memory per instance: %.2f MB with 1 instance, %.2f MB with %d\n",
                         residentPerInstanceMegabytes (argv[0], 1),
                         residentPerInstanceMegabytes (argv[0], manyInstanceCount), manyInstanceCount);
        }

        const auto wholeKey = wholeProcessName + std::string ("/") + std::to_string (wholeProcessInstanceCount);
        const auto programmeAudio = reporter.counter (wholeKey, programmeAudioCounter);
        const auto programmeProcess = reporter.counter (wholeKey, programmeProcessCounter);
        const auto silenceAudio = reporter.counter (wholeKey, silenceAudioCounter);
        const auto silenceProcess = reporter.counter (wholeKey, silenceProcessCounter);

        if (programmeAudio > 0.0 && programmeProcess > 0.0)
        {
            std::printf ("%d instances in real time, analysis threads running, ns per stereo sample per instance: "
                         "programme %.1f audio thread / %.1f whole process, silence %.1f / %.1f\n",
                         wholeProcessInstanceCount, programmeAudio, programmeProcess, silenceAudio, silenceProcess);
            std::printf ("Whole process / audio thread on programme: %.2f (goal: at most 1.5)\n",
                         programmeProcess / programmeAudio);
            std::printf ("Whole process on silence / on programme: %.2f (goal: at most 0.35)\n",
                         silenceProcess / programmeProcess);
            std::printf ("Resident memory per instance: %.2f MB with %d instances\n",
                         residentPerInstanceMegabytes (argv[0], wholeProcessInstanceCount), wholeProcessInstanceCount);
        }
    }

    std::error_code ignored;
    std::filesystem::remove_all (home, ignored);
    return 0;
}
