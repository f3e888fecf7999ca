/*
 * Checks the frequency scale from 20 Hz to 20 kHz against the free functions and the range built
 * by makeFrequencyRange. It checks mapping a proportion to a frequency, the positions of the
 * default frequencies, the round trip back to a proportion, and snapping with clamping.
 */
#include <core/FrequencyRange.h>
#include <gtest/gtest.h>

TEST (FrequencyRange, MapsProportionsOntoTenOctaves)
{
    EXPECT_FLOAT_EQ (frequencyFromProportion (20.0f, 20000.0f, 0.0f), 20.0f);
    EXPECT_FLOAT_EQ (frequencyFromProportion (20.0f, 20000.0f, 1.0f), 20000.0f);
    EXPECT_FLOAT_EQ (frequencyFromProportion (20.0f, 22000.0f, 1.0f), 22000.0f);
    // The midpoint lands near 625.45 Hz, below the geometric mean of about 632.5 Hz, so the curve
    // between the ends is not a plain logarithmic one.
    EXPECT_NEAR (frequencyFromProportion (20.0f, 20000.0f, 0.5f), 625.45f, 0.01f);

    const auto range = makeFrequencyRange (20.0f, 20000.0f);
    // Through the range, the same midpoint snaps to 625 Hz in the 1 Hz steps below 1 kHz.
    EXPECT_FLOAT_EQ (range.snapToLegalValue (range.convertFrom0to1 (0.5f)), 625.0f);
}

TEST (FrequencyRange, DefaultFrequenciesSitAtTheirProportions)
{
    const std::pair<float, float> cases[] {
        { 45.0f, 0.1189f }, { 125.0f, 0.2673f }, { 353.0f, 0.4174f }, { 1000.0f, 0.5677f },
        { 2868.0f, 0.7198f }, { 8000.0f, 0.8678f }, { 23.0f, 0.0206f }, { 17300.0f, 0.9791f },
    };

    const auto range = makeFrequencyRange (20.0f, 20000.0f);
    for (const auto& [frequency, proportion] : cases)
        EXPECT_NEAR (range.convertTo0to1 (frequency), proportion, 1.0e-4f) << frequency;
}

TEST (FrequencyRange, ProportionRoundTripsThroughFrequency)
{
    for (int i = 0; i <= 1000; ++i)
    {
        // All 1001 proportions from 0 to 1 in steps of 0.001 must come back within 1e-6.
        const float p = (float) i / 1000.0f;
        const float f = frequencyFromProportion (20.0f, 20000.0f, p);
        EXPECT_NEAR (proportionFromFrequency (20.0f, 20000.0f, f), p, 1.0e-6f) << p;
    }
}

TEST (FrequencyRange, SnapsToCoarserStepsAboveOneAndThreeKilohertz)
{
    // Steps are 1 Hz below 1 kHz, 10 Hz up to 3 kHz and 100 Hz above. Ties go to the even step:
    // 1005 goes to 1000 but 1015 to 1020, and 3050 goes to 3000 but 3150 to 3200. Values outside
    // the range clamp to 20 or 20000.
    const std::pair<float, float> cases[] {
        { 999.4f, 999.0f }, { 999.5f, 1000.0f }, { 1000.4f, 1000.0f }, { 1004.0f, 1000.0f },
        { 1005.0f, 1000.0f }, { 1015.0f, 1020.0f }, { 2995.0f, 3000.0f }, { 3000.0f, 3000.0f },
        { 3049.0f, 3000.0f }, { 3050.0f, 3000.0f }, { 3150.0f, 3200.0f }, { 19950.0f, 20000.0f },
        { 19850.0f, 19800.0f }, { 10.0f, 20.0f }, { 25000.0f, 20000.0f }, { 20.4f, 20.0f },
    };

    const auto range = makeFrequencyRange (20.0f, 20000.0f);
    for (const auto& [value, snapped] : cases)
    {
        EXPECT_FLOAT_EQ (snapFrequency (20.0f, 20000.0f, value), snapped) << value;
        // The free function and the range's snapToLegalValue must agree on every case.
        EXPECT_FLOAT_EQ (range.snapToLegalValue (value), snapped) << value;
    }
}
