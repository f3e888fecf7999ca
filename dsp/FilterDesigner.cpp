/*
 * Turns a filter description into biquad coefficients in double precision and writes them in place
 * into existing coefficient arrays, never resizing them. designSecondOrderInto picks a design by
 * type code: bilinear-transform designs for the shelves, band-pass, notch, all-pass and
 * Q-controlled low/high-pass, or the matched bell. The matched bell is split in two steps.
 * shapePeak works out the terms that depend on sample rate, frequency and bandwidth, and
 * designPeakFromShape adds the gain, so a kept PeakShape is recomputed only when rate, frequency
 * or Q change. Every writer checks the array size, stores coefficients already divided by a0 and
 * zeroes the entries past the ones it writes.
 */
#include "FilterDesigner.h"

#include <cmath>

namespace vdn
{
    namespace
    {
        constexpr double pi = juce::MathConstants<double>::pi;

        // Clearing the tail keeps an array longer than the design from holding values left by an
        // earlier design; does nothing when first is at or past the size.
        void zeroFrom (juce::Array<double>& c, int first)
        {
            for (int e = first; e < c.size(); ++e)
                c.setUnchecked (e, 0.0);
        }

        // Writes a second-order result that is already divided by a0.
        void setDirect (juce::Array<double>& c, double b0, double b1, double b2, double a1, double a2)
        {
            // setUnchecked does no bounds check, so this size guard is what keeps the five writes
            // in range; shorter arrays keep their old contents.
            if (c.size() < 5)
                return;

            c.setUnchecked (0, b0);
            c.setUnchecked (1, b1);
            c.setUnchecked (2, b2);
            c.setUnchecked (3, a1);
            c.setUnchecked (4, a2);
            zeroFrom (c, 5);
        }

        // Writes a second-order result divided by a0.
        void setNormalisedDouble (juce::Array<double>& c, double b0, double b1, double b2, double a0, double a1, double a2)
        {
            setDirect (c, b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0);
        }

        // The amplitude A is the square root of the linear gain (gain 4 gives A = 2); a gain of
        // zero or below gives 0.
        double shelfA (double gain) { return gain > 0.0 ? std::sqrt (gain) : 0.0; }

        void designShelf (juce::Array<double>& c, double sampleRate, float frequency, float q, float gain, bool high)
        {
            const auto A = shelfA (gain);
            const auto sqrtA = std::sqrt (A);
            const auto w = 2.0 * pi * frequency / sampleRate;
            const auto cw = std::cos (w);
            // beta equals 2 sqrt(A) alpha with alpha = sin(w) / (2q).
            const auto beta = sqrtA * std::sin (w) / (double) q;

            // The high shelf differs from the low shelf only in the sign of the cos terms and of
            // b1 and a1. At gain 1 (A = 1) both reduce to b = a: for example b0 = a0 = 2 + beta
            // and b1 = a1 = -4 cw, which is the identity.
            if (! high)
                setNormalisedDouble (c,
                                     A * ((A + 1) - (A - 1) * cw + beta),
                                     2.0 * A * ((A - 1) - (A + 1) * cw),
                                     A * ((A + 1) - (A - 1) * cw - beta),
                                     (A + 1) + (A - 1) * cw + beta,
                                     -2.0 * ((A - 1) + (A + 1) * cw),
                                     (A + 1) + (A - 1) * cw - beta);
            else
                setNormalisedDouble (c,
                                     A * ((A + 1) + (A - 1) * cw + beta),
                                     -2.0 * A * ((A - 1) + (A + 1) * cw),
                                     A * ((A + 1) + (A - 1) * cw - beta),
                                     (A + 1) - (A - 1) * cw + beta,
                                     2.0 * ((A - 1) - (A + 1) * cw),
                                     (A + 1) - (A - 1) * cw - beta);
        }

        void designBandPass (juce::Array<double>& c, double sampleRate, float frequency, float q)
        {
            // n = cot(pi f / fs) is the prewarped inverse frequency of the bilinear transform. b1
            // = 0 and b2 = -b0 put zeros at DC and Nyquist. At f = fs/4 and q = 1: n = 1, k = 1/3,
            // b0 = 1/3, a1 = 0, a2 = 1/3, and at z = j the gain is (2/3)/(2/3) = 1.
            const auto n = 1.0 / std::tan (pi * frequency / sampleRate);
            const auto nq = n / (double) q;
            const auto k = 1.0 / (1.0 + nq + n * n);
            setDirect (c, k * nq, 0.0, -k * nq, 2.0 * k * (1.0 - n * n), k * (1.0 - nq + n * n));
        }

        void designNotch (juce::Array<double>& c, double sampleRate, float frequency, float q)
        {
            // Same denominator as the band-pass. The numerator k(1 + n^2)(1 + 2(1 - n^2)/(1 + n^2)
            // z^-1 + z^-2) has its zeros on the unit circle at the centre; at f = fs/4 it gives b1
            // = 0, so the zeros sit at z = +-j.
            const auto n = 1.0 / std::tan (pi * frequency / sampleRate);
            const auto k = 1.0 / (1.0 + n / (double) q + n * n);
            setDirect (c, k * (1.0 + n * n), 2.0 * k * (1.0 - n * n), k * (1.0 + n * n),
                       2.0 * k * (1.0 - n * n), k * (1.0 - n / (double) q + n * n));
        }
    }

    double BiquadDesigner::bandwidthFromQ (double q)
    {
        // For q = 1/sqrt 2: asinh(0.7071) = 0.6585, times 2 is 1.317, divided by ln 2 gives about
        // 1.90 octaves.
        return 2.0 * std::asinh (1.0 / (2.0 * q)) / std::log (2.0);
    }

    float BiquadDesigner::clampFrequency (float frequency, double sampleRate)
    {
        if (frequency < 10.0f)
            return 10.0f;

        // At 48 kHz the ceiling is 0.495 * 48000 = 23760 Hz.
        return juce::jmin (frequency, (float) (sampleRate * 0.5 * 0.99));
    }

    void BiquadDesigner::setNormalised (juce::Array<double>& c, double b0, double b1, double b2, double a0, double a1, double a2)
    {
        if (c.size() < 5)
            return;

        // Same result as setNormalisedDouble, but it multiplies by one reciprocal instead of
        // dividing five times.
        const auto g = 1.0 / a0;
        c.setUnchecked (0, g * b0);
        c.setUnchecked (1, g * b1);
        c.setUnchecked (2, g * b2);
        c.setUnchecked (3, g * a1);
        c.setUnchecked (4, g * a2);
        zeroFrom (c, 5);
    }

    double BiquadDesigner::cascadeWarp (float frequency, double sampleRate)
    {
        // At f = fs/4 this is tan(pi/4) = 1.
        return std::tan (pi * frequency / sampleRate);
    }

    void BiquadDesigner::designFirstOrder (juce::Array<double>& c, double t, bool highPass)
    {
        // A first-order section holds b0, b1 and a1 only. Both forms have unity gain at the end
        // they pass: the low-pass has DC gain (2t/(t+1)) / (2t/(t+1)) = 1 and a zero at Nyquist;
        // the high-pass has a zero at DC. At t = 1 the low-pass is b0 = b1 = 0.5, a1 = 0.
        if (c.size() < 3)
            return;

        if (highPass)
        {
            c.setUnchecked (0, (1.0 / (t + 1.0)));
            c.setUnchecked (1, (-1.0 / (t + 1.0)));
        }
        else
        {
            c.setUnchecked (0, (t / (t + 1.0)));
            c.setUnchecked (1, (t / (t + 1.0)));
        }

        c.setUnchecked (2, ((t - 1.0) / (t + 1.0)));
        zeroFrom (c, 3);
    }

    void BiquadDesigner::designSecondOrderCascade (juce::Array<double>& c, double t, double poleQ, bool highPass)
    {
        // The high-pass uses t directly and the low-pass uses n = 1/t, so both share one pole
        // layout. With t = 1 and poleQ = 1/sqrt 2: k = 1/(2 + 1.414) = 0.2929, a1 = 0, a2 = 0.2929
        // * 0.5858 = 0.1716. The array size is checked in setDirect.
        if (highPass)
        {
            const auto k = 1.0 / (1.0 + t / poleQ + t * t);
            setDirect (c, k, -2.0 * k, k, 2.0 * k * (t * t - 1.0), k * (1.0 - t / poleQ + t * t));
        }
        else
        {
            const auto n = 1.0 / t;
            const auto k = 1.0 / (1.0 + n / poleQ + n * n);
            setDirect (c, k, 2.0 * k, k, 2.0 * k * (1.0 - n * n), k * (1.0 - n / poleQ + n * n));
        }
    }

    void BiquadDesigner::designLowPassMatched (juce::Array<double>& c, double sampleRate, double frequency)
    {
        if (c.size() < 3)
            return;

        const auto w = 2.0 * pi * frequency / sampleRate;
        const auto s = std::sqrt ((2.0 * pi / w) * (2.0 * pi / w) + 4.0);
        // g is 1/sqrt(1 + (fs/(2f))^2); at f = fs/4 that is 1/sqrt 5, about 0.447. m is held at
        // sqrt(0.5) or above, and jmax(0, ...) keeps the square root real.
        const auto g = 2.0 / s;
        const auto m = juce::jmax (std::sqrt (g), std::sqrt (0.5));
        const auto m2 = m * m;
        const auto k = std::sqrt (juce::jmax (0.0, (1.0 - m2) * (m2 - g * g)))
                       * std::tan (std::sqrt (1.0 - m2) * w / (2.0 * m)) / (1.0 - m2);

        // The section has DC gain 2k/(k+1) / (2k/(k+1)) = 1 and Nyquist gain (b0 - b1)/(1 - a1) =
        // g.
        c.setUnchecked (0, ((k + g) / (k + 1.0)));
        c.setUnchecked (1, ((k - g) / (k + 1.0)));
        c.setUnchecked (2, ((k - 1.0) / (k + 1.0)));
        zeroFrom (c, 3);
    }

    void BiquadDesigner::designPeak (juce::Array<double>& c, double sampleRate, float frequency, float q, float gain)
    {
        const auto A = shelfA ((double) gain);
        const auto w = 2.0 * pi * frequency / sampleRate;
        // b1 and a1 are both -2 cos w. The centre magnitude is A^2, which equals the gain: gain 4
        // gives A = 2 and 4 at the centre. Gain 1 makes numerator and denominator equal.
        const auto alpha = std::sin (w) / (2.0 * q);
        const auto cw = -2.0 * std::cos (w);
        setNormalisedDouble (c, 1.0 + alpha * A, cw, 1.0 - alpha * A, 1.0 + alpha / A, cw, 1.0 - alpha / A);
    }

    void BiquadDesigner::designPeakFromBandwidth (juce::Array<double>& c, double sampleRate, double frequency, double bandwidth, double G)
    {
        PeakShape shape;
        // This path works out the shape again on every call; designSecondOrderInto uses a kept
        // shape when it is given one.
        shapePeak (shape, sampleRate, frequency, bandwidth);
        designPeakFromShape (c, shape, G);
    }

    void BiquadDesigner::shapePeak (PeakShape& shape, double sampleRate, double frequency, double bandwidth)
    {
        shape.sampleRate = sampleRate;
        shape.centre = frequency;
        // t0 is the warped centre, and t1 is the warped lower band edge f * 2^(-bw/2); for bw = 2
        // octaves that edge is f/2.
        shape.t0 = std::tan (pi * frequency / sampleRate);
        const auto P = std::pow (2.0, -bandwidth / 2.0);
        shape.t1 = std::tan (pi * frequency * P / sampleRate);

        shape.w0 = 2.0 * pi * frequency;
        // dw is the analog bandwidth in rad/s; for bw = 2 it is w0 * (2 - 0.5) = 1.5 w0.
        shape.dw = shape.w0 * (std::pow (2.0, bandwidth / 2.0) - std::pow (2.0, -bandwidth / 2.0));
        shape.Wn = pi * sampleRate;
        // Wn is Nyquist in rad/s. nyq is the (Wn^2 - w0^2)^2 term of the analog bell's squared
        // magnitude at Nyquist.
        shape.nyq = (shape.Wn * shape.Wn - shape.w0 * shape.w0) * (shape.Wn * shape.Wn - shape.w0 * shape.w0);
    }

    void BiquadDesigner::designPeakFromShape (juce::Array<double>& c, const PeakShape& shape, double G)
    {
        const auto gainDb = G > 0.0 ? 20.0 * std::log10 (G) : 0.0;

        // Within a thousandth of a decibel of unity the section is the identity: the formulas
        // below divide by 1 - G^2 and lose all precision there.
        if (G > 0.0 && std::abs (gainDb) < 0.001)
        {
            // Centre gain 1 makes b equal a, so the section passes the signal unchanged.
            designPeak (c, shape.sampleRate, (float) shape.centre, 1.0f, 1.0f);
            return;
        }

        // The gain is floored at -100 dB, and G <= 0 counts as -100 dB. GB, the gain at the band
        // edges, takes half the decibel gain: G = 4 (12.04 dB) gives GB = 2.
        const auto GdB = G > 0.0 ? juce::jmax (gainDb, -100.0) : -100.0;
        const auto GB = GdB / 2.0 > -100.0 ? std::pow (10.0, 0.05 * GdB / 2.0) : 0.0;

        const auto t0 = shape.t0, t1 = shape.t1, dw = shape.dw, Wn = shape.Wn, nyq = shape.nyq;

        const auto G2 = G * G, G4 = G2 * G2, GB2 = GB * GB;
        // The jmax(0, ...) guards keep every square root here and below real.
        const auto S = std::sqrt (juce::jmax (0.0, (GB2 - 1.0) / (G2 - GB2)));
        const auto D = S * dw;
        // G12 is the analog bell's squared magnitude at Wn, ((Wn^2 - w0^2)^2 + G^2 D^2 Wn^2) /
        // ((Wn^2 - w0^2)^2 + D^2 Wn^2). G1, its square root, becomes the section's gain at
        // Nyquist.
        const auto G12 = (nyq + (G * D) * (G * D) * Wn * Wn) / (nyq + D * D * Wn * Wn);
        const auto G1 = std::sqrt (juce::jmax (0.0, G12));

        const auto R = std::sqrt (juce::jmax (0.0, (G12 - G2) / (1.0 - G2)));
        const auto W = R * t0 * t0;
        const auto Dn = (1.0 - G2) * GB2 - G2 + G4;

        const auto t02 = t0 * t0, t12 = t1 * t1;

        const auto K1 = (2.0 * G2 - 2.0) * R * GB2 + (2.0 * G2 - 2.0 * G4) * R + 2.0 * G12 * (1.0 - G2) - 2.0 * G2 + 2.0 * G4;
        const auto N1 = t02 * t12 * K1 + ((G2 - 1.0) * G12 + (1.0 - G2) * GB2) * t12 * t12
                        + ((G12 - G2) * GB2 - G12 + G2) * t02 * t02;
        // A and B share the denominator Dn and are divided by t1, tying the denominator and
        // numerator band terms to the warped lower edge.
        const auto A = std::sqrt (juce::jmax (0.0, -N1 / Dn)) / t1;

        const auto K2 = ((2.0 * G2 - 2.0) * G1 * R + 2.0 * G12 * (1.0 - G2) - 2.0 * G2 + 2.0 * G4) * GB2
                        + (2.0 * G2 - 2.0 * G4) * G1 * R;
        const auto N2 = t02 * t12 * K2 + ((G2 - G4) * GB2 + (G4 - G2) * G12) * t12 * t12
                        + ((G12 * G2 - G4) * GB2 - G2 * G12 + G4) * t02 * t02;
        const auto B = std::sqrt (juce::jmax (0.0, -N2 / Dn)) / t1;

        // d divides by a0 = 1 + W + A. Tracing z = 1 gives 4W/4W = 1 at DC; z = -1 gives 4 G1 / 4
        // = G1 at Nyquist.
        const auto d = 1.0 / (1.0 + W + A);
        setDirect (c, (G1 + W + B) * d, -2.0 * (G1 - W) * d, (G1 + W - B) * d, -2.0 * (1.0 - W) * d, (1.0 + W - A) * d);
    }

    void BiquadDesigner::designLowPass2 (juce::Array<double>& c, double sampleRate, float frequency, float q)
    {
        // The caller's Q becomes the pole Q of a single cascade section.
        designSecondOrderCascade (c, cascadeWarp (frequency, sampleRate), (double) q, false);
    }

    void BiquadDesigner::designHighPass2 (juce::Array<double>& c, double sampleRate, float frequency, float q)
    {
        designSecondOrderCascade (c, cascadeWarp (frequency, sampleRate), (double) q, true);
    }

    void BiquadDesigner::designAllPass (juce::Array<double>& c, double sampleRate, double frequency, double q)
    {
        const auto n = 1.0 / std::tan (pi * frequency / sampleRate);
        const auto k = 1.0 / (1.0 + n / q + n * n);
        const auto a1 = 2.0 * k * (1.0 - n * n);
        const auto a2 = k * (1.0 - n / q + n * n);
        // The numerator is the denominator reversed (a2, a1, 1), which gives unit magnitude at
        // every frequency. At fs/4 with q = 1 the coefficients are 1/3, 0, 1, 0, 1/3.
        setDirect (c, a2, a1, 1.0, a1, a2);
    }

    void BiquadDesigner::designSecondOrderInto (juce::Array<double>& c, const FilterDesignSpec& spec, float f)
    {
        const auto fs = spec.sampleRate;

        switch (spec.type)
        {
            case FilterTypeCode::peak:
                // The kept shape is written through the pointer even though spec is const.
                if (spec.matched && spec.peakShape != nullptr)
                {
                    auto& shape = *spec.peakShape;

                    // A PeakShape starts with frequency and q at -1. The clamped frequency is
                    // never below 10 Hz, so the first call always computes the shape.
                    if (shape.sampleRate != fs || shape.frequency != f || shape.q != spec.q)
                    {
                        shapePeak (shape, fs, (double) f, bandwidthFromQ ((double) spec.q));
                        shape.frequency = f;
                        shape.q = spec.q;
                    }

                    designPeakFromShape (c, shape, (double) spec.gain);
                }
                else if (spec.matched)
                {
                    designPeakFromBandwidth (c, fs, (double) f, bandwidthFromQ ((double) spec.q), (double) spec.gain);
                }
                else
                    designPeak (c, fs, f, spec.q, spec.gain);
                break;

            case FilterTypeCode::lowPass:      designLowPass2 (c, fs, f, spec.q); break;
            case FilterTypeCode::highPass:     designHighPass2 (c, fs, f, spec.q); break;
            case FilterTypeCode::bandPass:     designBandPass (c, fs, f, spec.q); break;
            case FilterTypeCode::lowShelf:     designShelf (c, fs, f, spec.q, spec.gain, false); break;
            case FilterTypeCode::highShelf:    designShelf (c, fs, f, spec.q, spec.gain, true); break;
            // This type ignores spec.q and always uses Q = 1/sqrt 2.
            case FilterTypeCode::allPassFixed: designAllPass (c, fs, (double) f, 0.7071067811865475); break;
            case FilterTypeCode::allPass:      designAllPass (c, fs, (double) f, (double) spec.q); break;
            case FilterTypeCode::notch:        designNotch (c, fs, f, spec.q); break;
            // The cascade types 0 and 1 and any other code leave the array as it was.
            default: break;
        }
    }
}
