// Time the processor takes to restore a saved state (setStateInformation), for our own records and
// for the costliest records that the shape limits (vdn::saveDataLimits) still accept, and for
// records that they refuse.
//
//   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DTESSALINE_BUILD_TESTS=OFF -DTESSALINE_BUILD_BENCHMARKS=ON
//   cmake --build build-bench --target tessaline_state_restore_benchmark
//   build-bench/bench/tessaline_state_restore_benchmark
//
// Each accepted case restores two records in turn that set every value they name to another
// value, so that every restore changes the live state and its listeners run. The accepted cases
// are about 1 MB (one of them fills the whole size limit); the goal for each is under 100 ms. The
// program prints the slowest accepted case at the end.

#include <processor/PluginProcessor.h>
#include <core/SaveData.h>

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include <support/PrivateHome.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace
{
    constexpr size_t oneMegabyte = 1000 * 1000;
    const auto& limits = vdn::saveDataLimits;

    juce::String record (const juce::String& children)
    {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><TessaState SaveDataVersionNumber=\"2.0.12\">" + children
             + "</TessaState>";
    }

    /** A number written with leading zeros to the given width, so a value can fill any space. */
    juce::String paddedNumber (double value, int width)
    {
        const auto text = juce::String (value, 1);
        return juce::String::repeatedString ("0", juce::jmax (0, width - text.length())) + text;
    }

    /** What a state saved by the plug-in looks like, with some settings changed (variant 0 or 1). */
    juce::String ownRecord (int variant)
    {
        TessaAudioProcessor processor;
        processor.stateTree.setProperty (FUG_MODE, variant == 1, nullptr);
        processor.stateTree.setProperty (LIMITER_STATE, variant + 1, nullptr);

        for (auto band : processor.stateTree.getChildWithName (BANDS))
            band.setProperty (RMS_WINDOW_TIME_MS, 5.0 + variant, nullptr);

        auto* gain = processor.parameters.getParameter ("1_gain");
        gain->setValueNotifyingHost (gain->convertTo0to1 (variant == 1 ? 6.0f : -6.0f));

        juce::MemoryBlock block;
        processor.getStateInformation (block);
        return TessaAudioProcessor::parseStateXml (block.getData(), (int) block.getSize())->toString();
    }

    /** As many known settings as the limits allow, each written wide enough that the record is
        about 1 MB: the parameters 256 times over, and the bands' settings on 750 band elements
        that all merge into the six live bands. */
    juce::String mostSettings (int variant)
    {
        const juce::StringArray ids { "1_gain", "2_freq", "3_Q", "4_threshold", "5_ratio", "6_attack", "inputGain", "outputGain" };
        const juce::StringArray bandKeys { "RMS_WINDOW_TIME_MS", "DETECTOR_HIGHPASS_CUTOFF", "DETECTOR_LOWPASS_CUTOFF", "DYNAMICS_MODE" };
        const double bandValues[2][4] { { 10.0, 30.0, 15000.0, 1.0 }, { 20.0, 40.0, 16000.0, 2.0 } };
        constexpr int width = 290;

        juce::String parameters = "<Parameters>";
        for (int i = 0; i < limits.maximumChildrenPerElement; ++i)
            parameters << "<PARAM id=\"" << ids[i % ids.size()] << "\" value=\""
                       << paddedNumber (variant == 0 ? 1.0 : 2.0, width / 4) << "\"/>";
        parameters << "</Parameters>";

        juce::String tree = "<ROOT_TREE>";
        for (int group = 0; group < 3; ++group)
        {
            tree << "<BANDS>";
            for (int i = 0; i < 250; ++i)
            {
                tree << "<BAND_" << (i % 6 + 1);
                for (int k = 0; k < bandKeys.size(); ++k)
                    tree << " " << bandKeys[k] << "=\"" << paddedNumber (bandValues[variant][k], width) << "\"";
                tree << "/>";
            }
            tree << "</BANDS>";
        }
        tree << "</ROOT_TREE>";

        return record (parameters + tree);
    }

    /** The character references allowed, in the longest values allowed: the framework's reader
        appends each expanded character to a string that it copies again, so this is the slowest
        text per byte. */
    juce::String mostCharacterReferences (int variant)
    {
        const auto perValue = limits.maximumValueBytes / 5;
        const auto references = juce::String::repeatedString ("&amp;", perValue);
        const auto remaining = limits.maximumEntityReferences - perValue;

        return record ("<ROOT_TREE CurrentPresetName=\"" + juce::String (variant) + references
                       + "\" CurrentPresetFileLocation=\"/" + juce::String (variant)
                       + juce::String::repeatedString ("&amp;", remaining) + "\"/>");
    }

    /** The deepest and widest shape allowed, of elements our state does not have, with as many
        attributes as allowed, about 1 MB: everything is parsed and taken as extra data, and the
        state it would leave, written and read again, is too large, so it is dropped. */
    juce::String deepAndWide (int variant)
    {
        // Chains below the root: each level one element with attributes and the next level, as
        // deep as allowed ("TessaState" and "ROOT_TREE" are the first two levels).
        const auto levels = limits.maximumDepth - 3;
        const auto chains = juce::jmin ((limits.maximumElements - 2) / (2 * levels), limits.maximumChildrenPerElement);
        const auto perElement = juce::jmin (limits.maximumAttributesPerElement, limits.maximumAttributes / (chains * levels));
        const auto valueWidth = (int) (oneMegabyte / (size_t) (chains * levels * perElement)) - 8;

        juce::String element = "<x";
        for (int a = 0; a < perElement; ++a)
            element << " a" << a << "=\"" << paddedNumber (variant, valueWidth) << "\"";
        element << "/>";

        juce::String chain;
        for (int level = 0; level < levels; ++level)
            chain = "<y>" + element + chain + "</y>";

        return record ("<ROOT_TREE FUG_MODE=\"" + juce::String (variant) + "\">"
                       + juce::String::repeatedString (chain, chains) + "</ROOT_TREE>");
    }

    /** A record of the whole size limit, nearly all of it character data. */
    juce::String fullSizeText (int variant)
    {
        const auto head = "<ROOT_TREE FUG_MODE=\"" + juce::String (variant) + "\">";
        const auto tail = juce::String ("</ROOT_TREE>");
        const auto frame = record (head + tail).getNumBytesAsUTF8() + 9; // with the binary container
        return record (head + juce::String::repeatedString ("t", (int) (limits.maximumBytes - frame)) + tail);
    }

    juce::String tooDeep (int)
    {
        return record (juce::String::repeatedString ("<a>", 10000) + juce::String::repeatedString ("</a>", 10000));
    }

    juce::String tooManyAttributes (int)
    {
        juce::String text = "<ROOT_TREE>";
        for (int i = 0; i < 400; ++i)
        {
            text << "<a";
            for (int a = 0; a < 50; ++a)
                text << " A" << a << "=\"1\"";
            text << "/>";
        }
        return record (text + "</ROOT_TREE>");
    }

    juce::String tooLarge (int variant)
    {
        return record ("<ROOT_TREE FUG_MODE=\"" + juce::String (variant) + "\"><!--"
                       + juce::String::repeatedString ("x", (int) limits.maximumBytes) + "--></ROOT_TREE>");
    }

    /** Restores the two variants of a record in turn; counters give the record's size and
        whether it was taken in. */
    void restore (benchmark::State& state, const std::function<juce::String (int)>& makeRecord, bool accepted)
    {
        const juce::String texts[] { makeRecord (0), makeRecord (1) };
        juce::MemoryBlock records[2];

        for (int i = 0; i < 2; ++i)
        {
            // Binary container: the form a host hands back.
            juce::MemoryOutputStream out (records[i], false);
            out.writeInt (0x21324356);
            out.writeInt ((int) texts[i].getNumBytesAsUTF8() + 1);
            out << texts[i];
            out.writeByte (0);
        }

        if ((vdn::parseSaveData (records[0].getData(), records[0].getSize()) != nullptr) != accepted)
        {
            state.SkipWithError (accepted ? "the record is refused" : "the record is accepted");
            return;
        }

        TessaAudioProcessor processor;
        int turn = 0;

        for (auto _ : state)
        {
            const auto& block = records[turn];
            processor.setStateInformation (block.getData(), (int) block.getSize());
            turn ^= 1;
        }

        state.counters["bytes"] = (double) records[0].getSize();
    }

    /** Keeps the slowest accepted case for the closing line. */
    struct SlowestReporter : benchmark::ConsoleReporter
    {
        void ReportRuns (const std::vector<Run>& runs) override
        {
            ConsoleReporter::ReportRuns (runs);

            for (const auto& run : runs)
                if (run.run_type == Run::RT_Iteration && ! run.error_occurred && run.benchmark_name().rfind ("Accepted", 0) == 0
                    && run.GetAdjustedRealTime() > slowestMs)
                {
                    slowestMs = run.GetAdjustedRealTime();
                    slowestName = run.benchmark_name();
                }
        }

        double slowestMs = 0.0;
        std::string slowestName;
    };
}

BENCHMARK_CAPTURE (restore, ownRecord, ownRecord, true)->Name ("AcceptedOwnRecord")->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (restore, mostSettings, mostSettings, true)->Name ("AcceptedMostSettings1MB")->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (restore, mostCharacterReferences, mostCharacterReferences, true)->Name ("AcceptedMostCharacterReferences")->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (restore, deepAndWide, deepAndWide, true)->Name ("AcceptedDeepAndWide1MB")->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (restore, fullSizeText, fullSizeText, true)->Name ("AcceptedFullSizeLimitOfText")->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (restore, tooDeep, tooDeep, false)->Name ("RefusedNested10000Deep")->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (restore, tooManyAttributes, tooManyAttributes, false)->Name ("Refused20000Attributes")->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (restore, tooLarge, tooLarge, false)->Name ("RefusedBeyondSizeLimit")->Unit (benchmark::kMillisecond);

int main (int argc, char** argv)
{
    const testing_support::PrivateHome home ("tessaline-bench");
    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juceInitialiser;
        benchmark::Initialize (&argc, argv);

        if (benchmark::ReportUnrecognizedArguments (argc, argv))
        {
            result = 1;
        }
        else
        {
            SlowestReporter reporter;
            benchmark::RunSpecifiedBenchmarks (&reporter);
            benchmark::Shutdown();

            if (! reporter.slowestName.empty())
                std::printf ("\nSlowest accepted record: %s, %.2f ms per restore (goal: under 100 ms)\n",
                             reporter.slowestName.c_str(), reporter.slowestMs);
        }
    }

    return result;
}
