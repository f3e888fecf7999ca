/*
 * Checks the processor's parameter layout against a table built here: 54 parameters in host order,
 * six bands of eight followed by the end filters and the I/O gains. For each parameter it checks
 * the name, group, range and default. Further tests cover where skewed ranges put their midpoint,
 * how values are shown as text, how typed text is parsed and that every shown text parses back to
 * itself. The fixture owns one fresh processor, and its helpers convert between plain values and
 * the normalised 0..1 form the parameters use for text. The last test covers the float tolerance
 * helpers.
 */
#include <processor/PluginProcessor.h>
#include <core/ParameterText.h>
#include <core/MathUtilities.h>
#include <gtest/gtest.h>

namespace
{
    // One expected entry. The fields are raw pointers; ids and group ids point into the static
    // storage of expectedParameters, so they stay valid only until that function runs again.
    struct ExpectedParameter
    {
        const char* id;
        const char* name;
        const char* groupId;
        float start, end, defaultValue;
    };

    // Builds 48 band entries, band by band in the order suffix 1..8, then the six fixed entries.
    // Only the frequency entry (i == 1) takes a per-band default, so "3_freq" gets
    // frequencyDefaults[2] = 353.
    std::vector<ExpectedParameter> expectedParameters()
    {
        static const char* const suffixes[] { "_gain", "_freq", "_Q", "_threshold", "_ratio", "_attack", "_hold", "_release" };
        static const char* const names[] { "Gain", "Frequency", "Q", "Threshold", "Ratio", "Attack", "Hold", "Release" };
        static const float starts[] { -18.0f, 20.0f, 0.3f, -70.0f, 1.0f, 0.0f, 0.0f, 0.0f };
        static const float ends[] { 18.0f, 20000.0f, 20.0f, 6.0f, 12.1f, 500.0f, 2000.0f, 5000.0f };
        static const float defaults[] { 0.0f, 0.0f, 0.7f, 0.0f, 1.0f, 0.1f, 0.0f, 200.0f };
        static const float frequencyDefaults[] { 45.0f, 125.0f, 353.0f, 1000.0f, 2868.0f, 8000.0f };
        // Static so that the c_str pointers handed out outlive the call; clearing it on the next
        // call leaves earlier results pointing at freed text.
        static std::vector<std::string> storage;

        std::vector<ExpectedParameter> result;
        storage.clear();
        // 6 group ids plus 48 parameter ids make 54 strings. Reserving 64 means push_back never
        // reallocates, and a reallocation would move short strings and invalidate every pointer
        // already taken.
        storage.reserve (64);

        for (int band = 1; band <= 6; ++band)
        {
            storage.push_back ("band_" + std::to_string (band) + "_group");
            // Taken before this band's ids are pushed, and it stays valid only because of the
            // reserve above.
            const char* group = storage.back().c_str();

            for (int i = 0; i < 8; ++i)
            {
                storage.push_back (std::to_string (band) + suffixes[i]);
                result.push_back ({ storage.back().c_str(), names[i], group, starts[i], ends[i],
                                    i == 1 ? frequencyDefaults[band - 1] : defaults[i] });
            }
        }

        result.push_back ({ "highpass_end_cutoff", "HP End Cutoff", "highpass_group", 20.0f, 20000.0f, 23.0f });
        result.push_back ({ "highpass_end_slope", "HP Slope", "highpass_group", 1.0f, 3.0f, 1.0f });
        result.push_back ({ "lowpass_end_cutoff", "LP End Cutoff", "lowpass_group", 20.0f, 20000.0f, 17300.0f });
        result.push_back ({ "lowpass_end_slope", "LP Slope", "lowpass_group", 1.0f, 3.0f, 1.0f });
        result.push_back ({ "inputGain", "Input Gain", "iogain", -70.0f, 18.0f, 0.0f });
        result.push_back ({ "outputGain", "Output Gain", "iogain", -70.0f, 18.0f, 0.0f });
        return result;
    }

    // Index is the host order; the cast gives access to the range and value conversions that the
    // base parameter type lacks.
    juce::RangedAudioParameter& parameterAt (TessaAudioProcessor& processor, int index)
    {
        return *dynamic_cast<juce::RangedAudioParameter*> (processor.getParameters()[index]);
    }

    class ParameterLayoutTest : public ::testing::Test
    {
    protected:
        TessaAudioProcessor processor;

        // Looks up by id and records a failure naming the id when nothing matches.
        juce::RangedAudioParameter& param (const juce::String& id)
        {
            auto* p = processor.parameters.getParameter (id);
            EXPECT_NE (p, nullptr) << id;
            return *p;
        }

        // The plain value is normalised first because getText takes 0..1; a length of 1024 keeps
        // the text from being cut short.
        juce::String textAt (const juce::String& id, float plainValue)
        {
            auto& p = param (id);
            return p.getText (p.convertTo0to1 (plainValue), 1024);
        }

        // Inverse of textAt: text to normalised value, then back to the plain range.
        float valueOfText (const juce::String& id, const juce::String& text)
        {
            auto& p = param (id);
            return p.convertFrom0to1 (p.getValueForText (text));
        }
    };
}

TEST_F (ParameterLayoutTest, EveryParameterHasItsIdNameGroupRangeAndDefaultInHostOrder)
{
    const auto expected = expectedParameters();
    // 6 bands × 8 parameters + 2 end cutoffs + 2 slopes + 2 I/O gains = 54.
    ASSERT_EQ (processor.getParameters().size(), 54);
    ASSERT_EQ (expected.size(), 54u);

    const auto& groups = processor.getParameterTree().getSubgroups (false);
    // Six band groups, highpass, lowpass and I/O gains, each a direct child of the tree root.
    ASSERT_EQ (groups.size(), 9);

    for (int i = 0; i < 54; ++i)
    {
        SCOPED_TRACE (expected[(size_t) i].id);
        auto& p = parameterAt (processor, i);
        const auto& e = expected[(size_t) i];

        EXPECT_EQ (p.getParameterID(), juce::String (e.id));
        EXPECT_EQ (p.getName (100), juce::String (e.name));
        // Units live in the value texts, so every label is empty.
        EXPECT_EQ (p.getLabel(), juce::String());
        EXPECT_EQ (p.getCategory(), juce::AudioProcessorParameter::genericParameter);
        EXPECT_EQ (p.getVersionHint(), 0);
        EXPECT_FLOAT_EQ (p.getNormalisableRange().start, e.start);
        EXPECT_FLOAT_EQ (p.getNormalisableRange().end, e.end);
        // The framework snaps a default onto the range's legal values (2868 Hz becomes 2870 Hz).
        const float legalDefault = p.getNormalisableRange().snapToLegalValue (e.defaultValue);
        EXPECT_NEAR (p.convertFrom0to1 (p.getDefaultValue()), legalDefault, 1.0e-4f);
        // The processor is untouched, so each current value still equals its default.
        EXPECT_NEAR (p.convertFrom0to1 (p.getValue()), legalDefault, 1.0e-4f);

        const auto* group = processor.getParameterTree().getGroupsForParameter (&p).getFirst();
        ASSERT_NE (group, nullptr);
        EXPECT_EQ (group->getID(), juce::String (e.groupId));
    }

    // Display names and separators are checked in the order of the groups; the names differ in
    // form from the group ids checked above.
    const char* const groupNames[] { "Band 1 Group", "Band 2 Group", "Band 3 Group", "Band 4 Group", "Band 5 Group",
                                     "Band 6 Group", "HighpassGroup", "LowpassGroup", "I/O Gains" };
    const char* const separators[] { "___endBand___", "___endBand___", "___endBand___", "___endBand___", "___endBand___",
                                     "___endBand___", "----endgroup---", "----endgroup---", "----endgroup---" };
    for (int i = 0; i < 9; ++i)
    {
        EXPECT_EQ (groups[i]->getName(), juce::String (groupNames[i]));
        EXPECT_EQ (groups[i]->getSeparator(), juce::String (separators[i]));
    }

    // The slopes are integer parameters with steps 1 to 3, unlike the float parameters around
    // them.
    EXPECT_NE (dynamic_cast<juce::AudioParameterInt*> (&param ("highpass_end_slope")), nullptr);
    EXPECT_NE (dynamic_cast<juce::AudioParameterInt*> (&param ("lowpass_end_slope")), nullptr);
}

// A normalised 0.5 must land on the listed value; for example, attack over 0..500 ms is skewed so
// that its midpoint is 50 ms rather than 250 ms.
TEST_F (ParameterLayoutTest, SkewedRangesPutTheirCentreMidway)
{
    const std::pair<const char*, float> centres[] {
        { "1_attack", 50.0f }, { "1_hold", 200.0f }, { "1_release", 500.0f },
        { "1_ratio", 5.0f }, { "1_threshold", -18.0f }, { "1_Q", 1.0f },
        { "1_freq", 625.0f }, { "lowpass_end_cutoff", 625.0f },
    };

    // The tolerance scales with the value, so 625 Hz allows ±0.625 and 1.0 allows ±0.001.
    for (const auto& [id, centre] : centres)
        EXPECT_NEAR (param (id).convertFrom0to1 (0.5f), centre, 1.0e-3f * std::abs (centre)) << id;
}

TEST_F (ParameterLayoutTest, ValueTextsMatchTheirFormats)
{
    struct Case { const char* id; float value; const char* text; };
    // Times and frequencies show four significant digits (0.100, 50.00, 200.0, 5000). Gains show
    // one signed decimal, and the I/O gains have no unit, with -70 shown as "-inf". Ratios show
    // "inf" from about 11.995 up, and 5_freq uses 2870 because that is where its 2868 default
    // snaps.
    const Case cases[] {
        { "1_attack", 0.1f, "0.100 ms" }, { "1_attack", 50.0f, "50.00 ms" }, { "1_release", 200.0f, "200.0 ms" },
{ "1_release", 5000.0f, "5000 ms" },
        { "1_freq", 45.0f, "45.00 Hz" }, { "3_freq", 353.0f, "353.0 Hz" }, { "5_freq", 2870.0f, "2870 Hz" },
        { "6_freq", 20000.0f, "20000 Hz" },
        { "1_Q", 0.7f, "0.70" }, { "1_Q", 20.0f, "20.00" },
        { "1_gain", 0.0f, "+0.0 dB" }, { "1_gain", 6.0f, "+6.0 dB" }, { "1_gain", -18.0f, "-18.0 dB" },
        { "2_threshold", -18.0f, "-18.0 dB" }, { "2_threshold", -70.0f, "-70.0 dB" },
        { "inputGain", -70.0f, "-inf" }, { "inputGain", -69.9f, "-69.9" }, { "outputGain", 0.0f, "+0.0" },
        { "outputGain", 18.0f, "+18.0" },
        { "1_ratio", 1.0f, "1:1" }, { "1_ratio", 2.5f, "2.5:1" }, { "1_ratio", 4.333f, "4.33:1" },
        { "1_ratio", 11.99f, "11.99:1" }, { "1_ratio", 11.996f, "inf" }, { "1_ratio", 12.1f, "inf" },
        { "highpass_end_cutoff", 23.0f, "23" }, { "lowpass_end_cutoff", 17300.0f, "17300" },
        { "highpass_end_slope", 1.0f, "6dB/Oct" }, { "highpass_end_slope", 2.0f, "12dB/Oct" },
        { "lowpass_end_slope", 3.0f, "24dB/Oct" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (textAt (c.id, c.value), juce::String (c.text)) << c.id << " at " << c.value;
}

// Calls the text functions directly with values that no parameter step reaches.
TEST (ParameterTextFunctions, FormatEdgeCases)
{
    // Values a skewed or snapped parameter cannot hold exactly.
    EXPECT_EQ (ParameterText::millisecondsToText (1000.0f), "1000 ms");
    // 999.99 keeps one decimal even though it rounds up to 1000, unlike an exact 1000.
    EXPECT_EQ (ParameterText::millisecondsToText (999.99f), "1000.0 ms");
    EXPECT_EQ (ParameterText::frequencyToText (2868.0f), "2868 Hz");
    EXPECT_EQ (ParameterText::cutoffToText (23.2f), "23");
    EXPECT_EQ (ParameterText::cutoffToText (23.3f), "23.5");
    EXPECT_EQ (ParameterText::cutoffToText (23.8f), "23.5");
    // Far below the band range, the text becomes an uppercase "-INF dB", unlike the I/O gains'
    // "-inf".
    EXPECT_EQ (ParameterText::bandDecibelsToText (-100.0f), "-INF dB");
    EXPECT_EQ (ParameterText::ratioToText (11.994f), "11.99:1");
    // The switch to "inf" falls between 11.994 and 11.995.
    EXPECT_EQ (ParameterText::ratioToText (11.995f), "inf");
    // A slope index past 3 still shows the steepest slope.
    EXPECT_EQ (ParameterText::slopeToText (7), "24dB/Oct");
}

TEST_F (ParameterLayoutTest, TypedTextsGiveTheValuesTheyShow)
{
    struct Case { const char* id; const char* text; float value; };
    // Units and spacing are optional, and results are clamped and snapped: "12.5 Hz" rises to 20,
    // "2.34" snaps to 2.3, and "1004" and "3150 Hz" snap to 1000 and 3200. Unreadable text such as
    // "hello", "rubbish" or "nan" gives the range's default-like fallback, and "inf" gives the top
    // of the range.
    const Case cases[] {
        { "1_gain", "+6.0 dB", 6.0f }, { "1_gain", "6 dB", 6.0f }, { "1_gain", "-3.5dB", -3.5f },
        { "1_gain", "2.34", 2.3f }, { "1_gain", "hello", 0.0f },
        { "1_freq", "12.5 Hz", 20.0f }, { "1_freq", "1,5", 20.0f }, { "2_freq", "440 Hz", 440.0f },
        { "2_freq", "1004", 1000.0f }, { "2_freq", "3150 Hz", 3200.0f },
        { "inputGain", "-inf", -70.0f }, { "outputGain", "+12.0", 12.0f }, { "inputGain", "-100", -70.0f },
        { "highpass_end_slope", "6dB/Oct", 1.0f }, { "highpass_end_slope", "12dB/Oct", 2.0f },
        { "highpass_end_slope", "24dB/Oct", 3.0f }, { "lowpass_end_slope", "2", 2.0f },
        { "lowpass_end_slope", "rubbish", 1.0f },
        { "1_ratio", "inf", 12.1f }, { "1_ratio", "2.5:1", 2.5f },
        { "1_threshold", "+3.0 dB", 3.0f }, { "1_threshold", "nan", 0.0f }, { "1_threshold", "-inf", -70.0f },
        { "1_attack", "50.00 ms", 50.0f }, { "1_release", "inf", 5000.0f },
    };

    for (const auto& c : cases)
        EXPECT_NEAR (valueOfText (c.id, c.text), c.value, 1.0e-4f) << c.id << " <- \"" << c.text << "\"";
}

// Samples 41 evenly spaced points per parameter, 0 to 1 in steps of 0.025.
TEST_F (ParameterLayoutTest, EveryShownTextParsesBackToTheSameStep)
{
    for (auto* raw : processor.getParameters())
    {
        auto& p = *dynamic_cast<juce::RangedAudioParameter*> (raw);
        SCOPED_TRACE (p.getParameterID());

        for (int i = 0; i <= 40; ++i)
        {
            const float proportion = (float) i / 40.0f;
            const auto text = p.getText (proportion, 1024);
            const float shown = p.convertFrom0to1 (proportion);
            // The value the shown text maps back to; it may differ from shown by rounding, so the
            // test compares texts rather than numbers.
            const float parsed = p.convertFrom0to1 (p.getValueForText (text));

            // The text is a rounded form of the value: parsing it must land on a value that shows
            // the same text again.
            EXPECT_EQ (p.getText (p.convertTo0to1 (parsed), 1024), text) << shown;
            // Guards against text such as "-inf" parsing to an infinite value.
            EXPECT_TRUE (std::isfinite (parsed));
        }
    }
}

// Plain equality fails for 0.1 + 0.2 versus 0.3 but the tolerant check passes. A gap of 1e-4 near
// 1 still counts as different, and NaN never equals itself. The Within form takes an explicit
// tolerance, and a tolerance of zero still accepts identical values.
TEST (FloatComparison, ToleranceHelpers)
{
    EXPECT_TRUE (approximatelyEqual (0.1f + 0.2f, 0.3f));
    EXPECT_FALSE (approximatelyEqual (1.0f, 1.0001f));
    EXPECT_FALSE (approximatelyEqual (std::nanf (""), std::nanf ("")));

    EXPECT_TRUE (approximatelyEqualWithin (1.0f, 1.05f, 0.1f));
    EXPECT_FALSE (approximatelyEqualWithin (1.0f, 1.2f, 0.1f));
    EXPECT_TRUE (approximatelyEqualWithin (-3.0, -3.0, 0.0));
}
