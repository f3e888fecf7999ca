/*
 * Tests the biquad designer by building coefficient chains laid out the way each filter type
 * expects, running BiquadDesigner::design on them and checking the resulting frequency response.
 * chainResponse evaluates a designed cascade on the unit circle, while prototype and
 * analyticResponse give the pre-warped analog response that bilinear designs must reproduce.
 * Matched bells are checked against the analog bell that analogBellAt fits by bisection. Further
 * tests cover the frequency clamp, Q-to-bandwidth conversion, redesign from kept PeakShape terms,
 * near-unity gains and requests the designer must leave untouched.
 */
#include <dsp/FilterDesigner.h>

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <string>
#include <vector>

using vdn::BiquadDesigner;
using vdn::FilterDesignSpec;
namespace Type = vdn::FilterTypeCode;

namespace
{
    using Complex = std::complex<double>;
    using Chain = std::vector<juce::dsp::IIR::Coefficients<double>::Ptr>;
    constexpr double pi = juce::MathConstants<double>::pi;

    juce::dsp::IIR::Coefficients<double>::Ptr makeSection (int numEntries, double fill = 0.5)
    {
        // The default-constructed coefficient array is cleared first, so the section holds exactly
        // numEntries copies of fill; the returned Ptr takes over the reference-counted object.
        auto c = new juce::dsp::IIR::Coefficients<double>();
        c->coefficients.clear();
        for (int i = 0; i < numEntries; ++i)
            c->coefficients.add (fill);
        return juce::dsp::IIR::Coefficients<double>::Ptr (c);
    }

    // The chain a filter of this description is built with: per copy, a first-order section
    // for odd orders followed by order / 2 second-order sections (types 0 and 1), one first-order
    // section for the matched low-pass, one second-order section for the other types.
    Chain makeChain (const FilterDesignSpec& spec)
    {
        Chain chain;

        for (int k = 0; k < spec.copies; ++k)
        {
            // A matched low-pass gets one first-order section per copy whatever the order, so
            // order 3 with two copies gives two 3-entry sections.
            if (spec.type == Type::lowPassCascade && spec.matched)
                chain.push_back (makeSection (3));
            else if (spec.type == Type::lowPassCascade || spec.type == Type::highPassCascade)
            {
                // The first-order section comes first; order 5 gives one 3-entry section then two
                // 5-entry ones per copy.
                if (spec.order % 2 == 1)
                    chain.push_back (makeSection (3));
                for (int i = 0; i < spec.order / 2; ++i)
                    chain.push_back (makeSection (5));
            }
            else if (Type::isValid (spec.type))
                chain.push_back (makeSection (5));
        }

        return chain;
    }

    // The response of a designed chain, evaluated in double precision from its float entries.
    Complex chainResponse (const Chain& chain, double frequency, double sampleRate)
    {
        // z1 is z^-1 on the unit circle; 12000 Hz at 48000 Hz gives an angle of -pi/2, so z1 = -j.
        const auto z1 = std::exp (Complex (0.0, -2.0 * pi * frequency / sampleRate));
        Complex h = 1.0;

        // Cascaded sections multiply. A 3-entry section is read as (b0 + b1 z^-1) / (1 + a1 z^-1),
        // and any other section as b0, b1, b2, a1, a2 with a0 taken as 1.
        for (auto& section : chain)
        {
            const auto& c = section->coefficients;

            if (c.size() == 3)
                h *= ((double) c[0] + (double) c[1] * z1) / (1.0 + (double) c[2] * z1);
            else
                h *= ((double) c[0] + (double) c[1] * z1 + (double) c[2] * z1 * z1)
                     / (1.0 + (double) c[3] * z1 + (double) c[4] * z1 * z1);
        }

        return h;
    }

    double magnitudeAt (const Chain& chain, double frequency, double sampleRate)
    {
        return std::abs (chainResponse (chain, frequency, sampleRate));
    }

    // A magnitude of 0.5 gives about -6.02 dB; zero gives minus infinity, which is why stop-band
    // points are compared on linear magnitude.
    double toDb (double magnitude) { return 20.0 * std::log10 (magnitude); }

    // The analog prototype of each bilinear design, as a function of s normalised to the
    // (pre-warped) design frequency. A bilinear design with pre-warping equals its prototype
    // exactly at s = j tan(pi F / fs) / tan(pi f / fs).
    Complex prototype (const FilterDesignSpec& spec, Complex s)
    {
        const double q = spec.q;
        // gain is a linear amplitude, so a gain of 4 (about +12 dB) gives A = 2.
        const double A = std::sqrt ((double) spec.gain); // shelf and bell parameter
        const auto butterworth = [&] (bool highPass)
        {
            // The high-pass is the low-pass prototype with s replaced by 1/s.
            if (highPass)
                s = 1.0 / s;
            Complex h = 1.0;
            const int n = spec.order;
            // Poles of the normalised Butterworth polynomial of order n.
            for (int k = 0; k < n; ++k)
            {
                // The angles lie strictly between pi/2 and 3pi/2, so every pole is in the left
                // half-plane; for n = 2 they are 3pi/4 and 5pi/4.
                const auto angle = pi * (2.0 * k + n + 1) / (2.0 * n);
                h *= 1.0 / (s - std::polar (1.0, angle));
            }
            // Identical copies are cascaded, so the single-copy response is raised to the number
            // of copies.
            return std::pow (h, spec.copies);
        };

        switch (spec.type)
        {
            case Type::lowPassCascade:  return butterworth (false);
            case Type::highPassCascade: return butterworth (true);
            case Type::peak:            return (s * s + s * (A / q) + 1.0) / (s * s + s / (A * q) + 1.0);
            case Type::lowPass:         return 1.0 / (s * s + s / q + 1.0);
            case Type::highPass:        return s * s / (s * s + s / q + 1.0);
            case Type::bandPass:        return (s / q) / (s * s + s / q + 1.0);
            case Type::lowShelf:        return A * (s * s + s * std::sqrt (A) / q + A) / (A * s * s + s * std::sqrt (A) / q + 1.0);
            case Type::highShelf:       return A * (A * s * s + s * std::sqrt (A) / q + 1.0) / (s * s + s * std::sqrt (A) / q + A);
            case Type::allPassFixed:    return (s * s - s * std::sqrt (2.0) + 1.0) / (s * s + s * std::sqrt (2.0) + 1.0);
            case Type::allPass:         return (s * s - s / q + 1.0) / (s * s + s / q + 1.0);
            case Type::notch:           return (s * s + 1.0) / (s * s + s / q + 1.0);
            // Unknown types give a flat response; such specs are never passed here by the tests.
            default:                    return 1.0;
        }
    }

    Complex analyticResponse (const FilterDesignSpec& spec, double frequency)
    {
        // The analog reference uses the clamped frequency, so specs above the clamp, such as 30000
        // Hz at 48000 Hz, are compared with the filter the designer actually builds.
        const double designed = BiquadDesigner::clampFrequency (spec.frequency, spec.sampleRate);
        // At frequency equal to the designed frequency the ratio is 1, so the prototype is
        // evaluated at s = j there.
        const auto omega = std::tan (pi * frequency / spec.sampleRate) / std::tan (pi * designed / spec.sampleRate);
        return prototype (spec, Complex (0.0, omega));
    }

    std::string describe (const FilterDesignSpec& s)
    {
        // Used only to label failure messages with every field that shapes the design.
        return "type " + std::to_string (s.type) + " fs " + std::to_string (s.sampleRate) + " f " + std::to_string (s.frequency)
               + " q " + std::to_string (s.q) + " gain " + std::to_string (s.gain) + " order " + std::to_string (s.order)
               + " copies " + std::to_string (s.copies);
    }

    // The defaults are a Q of 0.707, unity gain, first order and one copy; fields not set here,
    // such as matched and peakShape, keep the FilterDesignSpec defaults.
    FilterDesignSpec makeSpec (int type, double fs, float f, float q = 0.707f, float gain = 1.0f, int order = 1, int copies = 1)
    {
        FilterDesignSpec spec;
        spec.sampleRate = fs;
        spec.frequency = f;
        spec.q = q;
        spec.gain = gain;
        spec.order = order;
        spec.copies = copies;
        spec.type = type;
        return spec;
    }

    // Compares a designed chain with its prototype at a spread of frequencies around the design
    // frequency and up to the Nyquist frequency. Where the response is deep in a stop band the
    // float coefficients cannot hold 0.01 dB, so there the absolute magnitude is compared.
    void expectMatchesPrototype (const FilterDesignSpec& spec)
    {
        auto chain = makeChain (spec);
        BiquadDesigner::design (chain, spec);

        const auto fs = spec.sampleRate;
        const double f = BiquadDesigner::clampFrequency (spec.frequency, fs);
        // Points at or above Nyquist are dropped below, so f * 4 with f = 15000 at 44100 Hz is not
        // checked.
        std::vector<double> points { 20.0, 100.0, f / 4.0, f / 2.0, f / 1.26, f * 0.95, f, f * 1.05, f * 1.26, f * 2.0, f * 4.0,
                                     0.25 * fs, 0.4 * fs, 0.45 * fs, 0.49 * fs, 0.499 * fs };

        for (auto frequency : points)
        {
            if (frequency <= 0.0 || frequency >= 0.5 * fs)
                continue;

            const auto expected = std::abs (analyticResponse (spec, frequency));
            const auto actual = magnitudeAt (chain, frequency, fs);

            // 0.01 is -40 dB; below that, a 1e-4 absolute tolerance replaces the decibel
            // comparison.
            if (expected > 0.01)
            {
                EXPECT_NEAR (toDb (actual), toDb (expected), 0.01) << describe (spec) << " at " << frequency << " Hz";
            }
            else
            {
                EXPECT_NEAR (actual, expected, 1.0e-4) << describe (spec) << " at " << frequency << " Hz";
            }

            // All-pass magnitudes are 1 at every frequency, so only the phase of the
            // designed-to-analog ratio can distinguish a wrong design.
            if (spec.type == Type::allPass || spec.type == Type::allPassFixed) // also the phase
            {
                EXPECT_NEAR (std::arg (chainResponse (chain, frequency, fs) / analyticResponse (spec, frequency)), 0.0, 1.0e-3)
                    << describe (spec) << " phase at " << frequency << " Hz";
            }
        }
    }
}

TEST (BiquadDesigner, EveryBilinearTypeMatchesItsPrototype)
{
    const double sampleRates[] = { 44100.0, 48000.0, 96000.0, 192000.0 };
    // 30000 Hz exceeds Nyquist at 44100 and 48000 Hz, so those cases exercise the clamp.
    const float frequencies[] = { 30.0f, 250.0f, 1000.0f, 6000.0f, 15000.0f, 20000.0f, 30000.0f };

    for (auto fs : sampleRates)
    {
        for (auto f : frequencies)
        {
            // Butterworth cascades take no Q or gain; order and copies decide their section
            // layout.
            for (int order = 1; order <= 4; ++order)
                for (int copies = 1; copies <= 3; ++copies)
                    for (int type : { Type::lowPassCascade, Type::highPassCascade })
                        expectMatchesPrototype (makeSpec (type, fs, f, 0.707f, 1.0f, order, copies));

            for (float q : { 0.3f, 0.707f, 2.5f, 10.0f })
            {
                // The gains are about -24, -6, 0, +6 and +24 dB.
                for (float gain : { 0.0630957f, 0.5f, 1.0f, 1.9952623f, 15.848932f })
                    for (int type : { Type::peak, Type::lowShelf, Type::highShelf })
                        expectMatchesPrototype (makeSpec (type, fs, f, q, gain));

                // These types take no gain, so only Q varies.
                for (int type : { Type::lowPass, Type::highPass, Type::bandPass, Type::allPassFixed, Type::allPass, Type::notch })
                    expectMatchesPrototype (makeSpec (type, fs, f, q));
            }
        }
    }
}

TEST (BiquadDesigner, CascadeLayoutAndPoleQs)
{
    // Order 4: two second-order sections with the Butterworth pole Qs, lower first.
    auto spec = makeSpec (Type::lowPassCascade, 48000.0, 1000.0f, 0.707f, 1.0f, 4, 1);
    auto chain = makeChain (spec);
    BiquadDesigner::design (chain, spec);

    // For a pole pair r e^(±j theta), a2 = r^2 and a1 = -2 r cos(theta). Q = |s| / (-2 Re s) does
    // not change when s is scaled, so the pre-warp factor drops out of the inverse bilinear map.
    const auto poleQ = [] (const juce::Array<double>& c)
    {
        // a1 = 2k(1 - n^2), a2 = k(1 - n/Q + n^2), k = 1 / (1 + n/Q + n^2): recover Q from the poles.
        const auto a1 = (double) c[3], a2 = (double) c[4];
        const auto r = std::sqrt (a2);
        const auto theta = std::acos (-a1 / (2.0 * r));
        const auto pole = std::polar (r, theta);
        const auto s = (pole - 1.0) / (pole + 1.0); // bilinear back to s / n
        return std::abs (s) / (-2.0 * s.real());
    };

    // The order-4 Butterworth pole Qs are 1 / (2 cos(pi/8)) and 1 / (2 cos(3pi/8)).
    EXPECT_NEAR (poleQ (chain[0]->coefficients), 0.5411961, 1.0e-4);
    EXPECT_NEAR (poleQ (chain[1]->coefficients), 1.3065630, 1.0e-4);

    // Order 3 on a first-order and a second-order section: the second-order pole Q is 1.
    spec.order = 3;
    chain = makeChain (spec);
    BiquadDesigner::design (chain, spec);
    ASSERT_EQ (chain[0]->coefficients.size(), 3);
    // The order-3 complex poles sit at angle 2pi/3, giving Q = 1 / (2 cos(pi/3)) = 1.
    EXPECT_NEAR (poleQ (chain[1]->coefficients), 1.0, 1.0e-4);

    // Order 1, two copies: two identical first-order sections, -6 dB at f, 12 dB per octave.
    spec.order = 1;
    spec.copies = 2;
    chain = makeChain (spec);
    BiquadDesigner::design (chain, spec);
    ASSERT_EQ (chain.size(), 2u);
    EXPECT_EQ (chain[0]->coefficients, chain[1]->coefficients);
    // Each first-order section is -3.01 dB at its corner, so two copies give -6.02 dB.
    EXPECT_NEAR (toDb (magnitudeAt (chain, 1000.0, 48000.0)), -6.0206, 0.01);
    const Chain single { chain[0] };
    for (double frequency : { 100.0, 2000.0, 8000.0, 20000.0 })
        EXPECT_NEAR (toDb (magnitudeAt (chain, frequency, 48000.0)), 2.0 * toDb (magnitudeAt (single, frequency, 48000.0)), 1.0e-9);
}

TEST (BiquadDesigner, FrequencyIsClampedBeforeDesign)
{
    // The lower limit is 10 Hz; 23760 Hz is 0.495 of 48000 Hz.
    EXPECT_EQ (BiquadDesigner::clampFrequency (5.0f, 48000.0), 10.0f);
    EXPECT_EQ (BiquadDesigner::clampFrequency (10.0f, 48000.0), 10.0f);
    EXPECT_EQ (BiquadDesigner::clampFrequency (30000.0f, 48000.0), 23760.0f);
    EXPECT_EQ (BiquadDesigner::clampFrequency (1000.0f, 48000.0), 1000.0f);

    // A 5 Hz design is the 10 Hz design.
    auto at5 = makeChain (makeSpec (Type::lowPass, 48000.0, 5.0f));
    auto at10 = makeChain (makeSpec (Type::lowPass, 48000.0, 10.0f));
    BiquadDesigner::design (at5, makeSpec (Type::lowPass, 48000.0, 5.0f));
    BiquadDesigner::design (at10, makeSpec (Type::lowPass, 48000.0, 10.0f));
    EXPECT_EQ (at5[0]->coefficients, at10[0]->coefficients);
}

TEST (BiquadDesigner, BandwidthFromQ)
{
    // The expected values satisfy 1/Q = 2 sinh(ln 2 * bw / 2) with bw in octaves; Q = sqrt(2)
    // gives one octave and Q = 1 gives about 1.3885 octaves.
    EXPECT_NEAR (BiquadDesigner::bandwidthFromQ (std::sqrt (2.0)), 1.0, 1.0e-9);
    EXPECT_NEAR (BiquadDesigner::bandwidthFromQ (1.0 / std::sqrt (2.0)), 1.8999686, 1.0e-7);
    EXPECT_NEAR (BiquadDesigner::bandwidthFromQ (1.0), 1.3884838, 1.0e-7);
}

// A bell redesigned again and again through its kept frequency and Q terms (as a running filter
// whose gain moves every chunk is) gets exactly the coefficients of a design from scratch, also
// across changes of frequency, Q and sample rate and gains at and near unity.
TEST (BiquadDesigner, MatchedBellFromKeptTermsEqualsAFreshDesign)
{
    struct Step { double sampleRate; float frequency; float q; float gainDb; };
    const Step steps[] {
        { 48000.0, 1000.0f, 1.0f, 6.0f }, { 48000.0, 1000.0f, 1.0f, -3.5f }, { 48000.0, 1000.0f, 1.0f, 0.0f },
        { 48000.0, 1000.0f, 1.0f, 0.0004f }, { 48000.0, 60.0f, 0.7f, 3.0f }, { 48000.0, 60.0f, 2.5f, 3.0f },
        { 44100.0, 60.0f, 2.5f, 3.0f }, { 44100.0, 21000.0f, 0.3f, -18.0f }, { 44100.0, 21000.0f, 0.3f, -70.0f },
        { 96000.0, 10000.0f, 8.0f, 12.0f },
    };

    // One shape is shared by every step, so each kept design starts from terms left by the
    // previous step's spec.
    vdn::PeakShape shape;

    for (const auto& step : steps)
    {
        auto spec = makeSpec (Type::peak, step.sampleRate, step.frequency, step.q, (float) std::pow (10.0, step.gainDb / 20.0));
        spec.matched = true;

        auto fresh = makeChain (spec);
        BiquadDesigner::design (fresh, spec);

        // The same spec is designed again with the kept shape attached; the fresh design above ran
        // without it.
        spec.peakShape = &shape;
        auto kept = makeChain (spec);
        BiquadDesigner::design (kept, spec);

        // Equality is exact, entry by entry, not within a tolerance.
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ (kept[0]->coefficients[i], fresh[0]->coefficients[i])
                << step.sampleRate << " Hz, " << step.frequency << " Hz, Q " << step.q << ", " << step.gainDb << " dB, entry " << i;
    }
}

TEST (BiquadDesigner, MatchedBellWorkedExample)
{
    auto spec = makeSpec (Type::peak, 48000.0, 1000.0f, 1.0f, (float) std::pow (10.0, 12.0 / 20.0));
    spec.matched = true;
    auto chain = makeChain (spec);
    BiquadDesigner::design (chain, spec);

    // 12 dB is a linear gain of 3.98107. DC stays at unity, the centre reaches 3.98107 and the
    // lower band edge reaches its square root, 1.99526 (6 dB).
    EXPECT_NEAR (magnitudeAt (chain, 1.0e-3, 48000.0), 1.0, 1.0e-4);
    EXPECT_NEAR (magnitudeAt (chain, 1000.0, 48000.0), 3.98107, 1.0e-4);
    // The exponent is half the 1.3884838-octave bandwidth for Q = 1, so this is the lower band
    // edge.
    EXPECT_NEAR (magnitudeAt (chain, 1000.0 * std::pow (2.0, -0.6942419), 48000.0), 1.99526, 1.0e-4);
    // At Nyquist the matched bell is not forced to unity; it keeps the small lift the analog bell
    // still has there.
    EXPECT_NEAR (magnitudeAt (chain, 24000.0, 48000.0), 1.00324, 1.0e-4);
}

namespace
{
    // Gain at the Nyquist frequency of the analog bell whose gain is G at w0 and sqrt(G) (half
    // the decibels) at w0 * 2^(+-bw/2), found by bisection on the bell's damping.
    double analogBellAt (double frequency, double centre, double bandwidth, double G)
    {
        // The bell is evaluated in rad/s, so Hz values are multiplied by 2 pi.
        const auto w0 = 2.0 * pi * centre;
        const auto edge = w0 * std::pow (2.0, -bandwidth / 2.0);
        const auto bell = [&] (double damping, double w)
        {
            const Complex s (0.0, w);
            // At w = w0 the s^2 and w0^2 terms cancel, leaving G * damping * s / (damping * s) = G
            // for any damping; only the band-edge gain depends on damping.
            return std::abs ((s * s + G * damping * s + w0 * w0) / (s * s + damping * s + w0 * w0));
        };

        const auto GB = std::sqrt (G);
        // The search spans nine decades of damping around w0. It halves the range geometrically,
        // which reaches double precision well within 200 passes.
        double lo = 1.0e-6 * w0, hi = 1.0e3 * w0;

        for (int i = 0; i < 200; ++i)
        {
            const auto mid = std::sqrt (lo * hi);
            // More damping widens the bell: the edge gain moves towards G.
            if ((bell (mid, edge) - GB) * (G > 1.0 ? 1.0 : -1.0) < 0.0)
                lo = mid;
            else
                hi = mid;
        }

        return bell (std::sqrt (lo * hi), 2.0 * pi * frequency);
    }
}

TEST (BiquadDesigner, MatchedBellHitsItsPrescribedGains)
{
    for (double fs : { 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        for (float f : { 50.0f, 1000.0f, 8000.0f, 16000.0f, 20000.0f })
        {
            for (float q : { 0.5f, 1.0f, 4.0f })
            {
                for (double dB : { -18.0, -3.0, -0.01, 0.01, 6.0, 18.0 })
                {
                    auto spec = makeSpec (Type::peak, fs, f, q, (float) std::pow (10.0, dB / 20.0));
                    spec.matched = true;
                    auto chain = makeChain (spec);
                    BiquadDesigner::design (chain, spec);

                    const double G = spec.gain;
                    const auto bw = BiquadDesigner::bandwidthFromQ (q);
                    // Only the lower edge is checked; the analog reference fits its damping at
                    // that same lower edge.
                    const auto edge = f * std::pow (2.0, -bw / 2.0);
                    const auto what = describe (spec);

                    EXPECT_NEAR (toDb (magnitudeAt (chain, 1.0e-3, fs)), 0.0, 0.01) << what;
                    EXPECT_NEAR (toDb (magnitudeAt (chain, f, fs)), dB, 0.01) << what;
                    EXPECT_NEAR (toDb (magnitudeAt (chain, edge, fs)), dB / 2.0, 0.01) << what;
                    // Nyquist is checked against the analog bell rather than a fixed value, since
                    // the matched design follows the analog gain there.
                    EXPECT_NEAR (toDb (magnitudeAt (chain, 0.5 * fs, fs)), toDb (analogBellAt (0.5 * fs, f, bw, G)), 0.01) << what;
                }
            }
        }
    }
}

TEST (BiquadDesigner, MatchedBellNearUnityIsFlatAndFinite)
{
    // Gains at and a few float steps around 1, where the bell's formulas divide by 1 - G^2.
    std::vector<float> gains { 1.0f };
    auto up = 1.0f, down = 1.0f;
    // Four float steps are taken on each side of 1, giving nine gains together with 1 itself.
    for (int i = 0; i < 4; ++i)
    {
        up = std::nextafter (up, 2.0f);
        down = std::nextafter (down, 0.0f);
        gains.push_back (up);
        gains.push_back (down);
    }
    // Gains of ±0.0009 dB are also expected to give the identity filter.
    gains.push_back ((float) std::pow (10.0, 0.0009 / 20.0));
    gains.push_back ((float) std::pow (10.0, -0.0009 / 20.0));

    for (auto gain : gains)
    {
        for (float q : { 0.1f, 1.0f, 10.0f })
        {
            auto spec = makeSpec (Type::peak, 48000.0, 1000.0f, q, gain);
            spec.matched = true;
            auto chain = makeChain (spec);
            BiquadDesigner::design (chain, spec);

            const auto& c = chain[0]->coefficients;
            for (auto value : c)
                ASSERT_TRUE (std::isfinite (value)) << "gain " << gain << " q " << q;

            // The identity has b0 = 1 and numerator coefficients equal to the denominator's, so
            // the response is 0 dB at every frequency.
            EXPECT_NEAR (c[0], 1.0f, 1.0e-6f);
            EXPECT_EQ (c[1], c[3]) << "numerator equals denominator";
            EXPECT_EQ (c[2], c[4]);

            for (double frequency : { 100.0, 1000.0, 10000.0, 23999.0 })
                EXPECT_NEAR (toDb (magnitudeAt (chain, frequency, 48000.0)), 0.0, 0.001) << "gain " << gain << " q " << q;
        }
    }

    // Just outside the identity range the design is accurate again.
    auto spec = makeSpec (Type::peak, 48000.0, 1000.0f, 1.0f, (float) std::pow (10.0, 0.002 / 20.0));
    spec.matched = true;
    auto chain = makeChain (spec);
    BiquadDesigner::design (chain, spec);
    // A +0.002 dB gain is expected to come out within 0.0005 dB at the centre, not as the
    // identity.
    EXPECT_NEAR (toDb (magnitudeAt (chain, 1000.0, 48000.0)), 0.002, 0.0005);
}

TEST (BiquadDesigner, MatchedLowPassKeepsItsCorners)
{
    for (double fs : { 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        for (float f : { 30.0f, 1000.0f, 5000.0f, 12000.0f, 20000.0f })
        {
            for (int copies : { 1, 2, 3 })
            {
                auto spec = makeSpec (Type::lowPassCascade, fs, f, 0.707f, 1.0f, 1, copies);
                spec.matched = true;
                auto chain = makeChain (spec);
                BiquadDesigner::design (chain, spec);

                const double fc = BiquadDesigner::clampFrequency (f, fs);
                const auto what = describe (spec);

                // The analog one-pole prototype's gain at the Nyquist frequency, per section.
                const auto g = 1.0 / std::sqrt (1.0 + std::pow (0.5 * fs / fc, 2.0));

                EXPECT_NEAR (toDb (magnitudeAt (chain, 1.0e-3, fs)), 0.0, 0.01) << what;
                EXPECT_NEAR (toDb (magnitudeAt (chain, 0.5 * fs, fs)), copies * toDb (g), 0.01) << what;

                // The -3.01 dB corner is checked only up to fs / sqrt(12); at 48000 Hz that is
                // about 13856 Hz, so the 20000 Hz case is skipped.
                if (fc <= fs / std::sqrt (12.0))
                {
                    EXPECT_NEAR (toDb (magnitudeAt (chain, fc, fs)), copies * toDb (std::sqrt (0.5)), 0.01) << what;
                }
            }
        }
    }
}

TEST (BiquadDesigner, InvalidRequestsLeaveTheChainAlone)
{
    // -1, 11 and 100 are taken as invalid type codes; every entry must keep its 0.25 fill.
    for (int type : { -1, 11, 100 })
    {
        auto chain = Chain { makeSection (5, 0.25), makeSection (3, 0.25) };
        BiquadDesigner::design (chain, makeSpec (type, 48000.0, 1000.0f));
        for (auto& section : chain)
            for (auto value : section->coefficients)
                EXPECT_EQ (value, 0.25) << "type " << type;
    }

    // Second-order designs skip first-order arrays.
    for (int type : { Type::bandPass, Type::peak, Type::notch, Type::allPass, Type::lowPass })
    {
        // A lone 3-entry section is too short for these second-order types and must stay as it
        // was.
        auto chain = Chain { makeSection (3, 0.25) };
        BiquadDesigner::design (chain, makeSpec (type, 48000.0, 1000.0f));
        for (auto value : chain[0]->coefficients)
            EXPECT_EQ (value, 0.25) << "type " << type;
    }

    // Cascades with no copies design nothing.
    for (int copies : { 0, -1 })
    {
        auto chain = Chain { makeSection (3, 0.25) };
        // A chain is given explicitly, since makeChain would build an empty chain for zero or
        // negative copies.
        BiquadDesigner::design (chain, makeSpec (Type::highPassCascade, 48000.0, 1000.0f, 0.707f, 1.0f, 1, copies));
        EXPECT_EQ (chain[0]->coefficients[0], 0.25);
    }

    // Entries past those a design writes are zeroed.
    auto longer = Chain { makeSection (7, 0.25) };
    // A notch writes five entries; the two extra entries of the 7-entry array must come back as
    // zero.
    BiquadDesigner::design (longer, makeSpec (Type::notch, 48000.0, 1000.0f));
    EXPECT_EQ (longer[0]->coefficients[5], 0.0f);
    EXPECT_EQ (longer[0]->coefficients[6], 0.0f);
}

TEST (BiquadDesigner, FixedAllPassIgnoresQ)
{
    auto a = makeChain (makeSpec (Type::allPassFixed, 48000.0, 1000.0f, 0.3f));
    auto b = makeChain (makeSpec (Type::allPassFixed, 48000.0, 1000.0f, 7.0f));
    BiquadDesigner::design (a, makeSpec (Type::allPassFixed, 48000.0, 1000.0f, 0.3f));
    BiquadDesigner::design (b, makeSpec (Type::allPassFixed, 48000.0, 1000.0f, 7.0f));
    // The fixed all-pass uses sqrt(2) in place of 1/Q, so Q values of 0.3 and 7 must give
    // identical coefficients.
    EXPECT_EQ (a[0]->coefficients, b[0]->coefficients);
}
