#pragma once

#include <juce_dsp/juce_dsp.h>

namespace vdn
{
    /** Filter type codes shared by the multi-state filter, the bands and the end filters. Any
        other value designs nothing. */
    namespace FilterTypeCode
    {
        enum : int
        {
            lowPassCascade = 0,  ///< Butterworth low-pass of `order`, `copies` times; matched: first-order matched low-pass sections
            highPassCascade = 1, ///< Butterworth high-pass of `order`, `copies` times
            peak = 2,            ///< bell; matched: bell with prescribed Nyquist gain
            lowPass = 3,         ///< second-order low-pass with Q
            highPass = 4,        ///< second-order high-pass with Q
            bandPass = 5,        ///< second-order band-pass, 0 dB at the centre
            lowShelf = 6,        ///< second-order low shelf
            highShelf = 7,       ///< second-order high shelf
            allPassFixed = 8,    ///< second-order all-pass, Q = 1/sqrt(2)
            allPass = 9,         ///< second-order all-pass with Q
            notch = 10           ///< second-order notch with Q
        };

        inline bool isValid (int type) noexcept { return type >= lowPassCascade && type <= notch; }
    }

    /** A filter description, passed by value to the designer. */
    /** The terms of the matched bell's design that depend only on the sample rate, the
        frequency and the Q, kept by a caller that redesigns one filter again and again with
        new gains (on one thread), so that they are worked out once per change of those three. */
    struct PeakShape
    {
        double sampleRate = 0.0;
        float frequency = -1.0f;
        float q = -1.0f;
        double centre = 0.0, t0 = 0.0, t1 = 0.0, w0 = 0.0, dw = 0.0, Wn = 0.0, nyq = 0.0;
    };

    struct FilterDesignSpec
    {
        double sampleRate = 44100.0;
        float frequency = 1000.0f; ///< cutoff or centre, Hz; clamped to 10 Hz .. 0.495 fs
        float q = 0.707f;          ///< > 0 for the types that use it
        float gain = 1.0f;         ///< linear; the bell's centre gain, the shelves' plateau gain
        int order = 1;             ///< order of one Butterworth copy (types 0 and 1)
        int copies = 1;            ///< identical copies of the section set held in series
        int type = FilterTypeCode::peak;
        bool matched = false;      ///< matched forms of types 0 and 2
        PeakShape* peakShape = nullptr; ///< the caller's kept terms of the matched bell, if any
    };

    /** Turns a filter description into coefficients and writes them into the coefficient arrays
        of an existing chain of sections, in place. It never allocates and never resizes an
        array: the chain's builder fixes its shape (first-order sections hold 3 entries b0, b1,
        a1; second-order ones 5 entries b0, b1, b2, a1, a2; all divided by a0). Entries past
        those a design writes are set to 0.

        Coefficients are computed and kept in double precision: a design frequency far below the
        sample rate (20 Hz at 192 kHz) puts the poles so close to z = 1 that 32-bit coefficients
        move the response by decibels.

        Types 0 and 1 divide the chain into `copies` equal parts; within a copy the first-order
        section (odd orders) comes first, then the second-order sections in order of increasing
        pole Q. Every other type writes the same coefficients into every section. */
    struct BiquadDesigner
    {
        using Coefficients = juce::dsp::IIR::Coefficients<double>;

        /** Designs every section of a chain: any indexable container (size(), operator[]) of
            coefficient objects, of reference-counted pointers to them, or of pointers to stages
            that hold their coefficient pointer in a member named `coefficients`. */
        template <typename Chain>
        static void design (Chain& chain, const FilterDesignSpec& spec)
        {
            const auto numSections = (int) chain.size();
            using Index = decltype (chain.size());
            design ([&chain] (int i) -> juce::Array<double>& { return arrayOf (chain[static_cast<Index> (i)]); }, numSections, spec);
        }

        /** Designs sections 0 .. numSections - 1, reached through section(i). */
        template <typename SectionAccess>
        static void design (SectionAccess&& section, int numSections, const FilterDesignSpec& spec);

        /** Bandwidth in octaves that corresponds to a Q: 2 asinh(1 / (2q)) / ln 2. */
        static double bandwidthFromQ (double q);

        /** The frequency a design uses: 10 Hz below 10 Hz, at most 0.495 of the sample rate. */
        static float clampFrequency (float frequency, double sampleRate);

        /** Writes a second-order result divided by a0; does nothing to an array of fewer than 5
            entries. */
        static void setNormalised (juce::Array<double>& c, double b0, double b1, double b2, double a0, double a1, double a2);

        // Section designs. The cascades write a whole copy set; the others one array.
        template <typename SectionAccess>
        static void designLowPassCascade (SectionAccess&& section, int numSections, float frequency, int order, int copies, double sampleRate)
        {
            designCascade (section, numSections, frequency, order, copies, sampleRate, false);
        }

        template <typename SectionAccess>
        static void designHighPassCascade (SectionAccess&& section, int numSections, float frequency, int order, int copies, double sampleRate)
        {
            designCascade (section, numSections, frequency, order, copies, sampleRate, true);
        }

        static void designLowPassMatched (juce::Array<double>& c, double sampleRate, double frequency);
        static void designPeak (juce::Array<double>& c, double sampleRate, float frequency, float q, float gain);
        static void designPeakFromBandwidth (juce::Array<double>& c, double sampleRate, double frequency, double bandwidth, double gain);
        /** The same with the gain-independent terms already worked out. */
        static void designPeakFromShape (juce::Array<double>& c, const PeakShape& shape, double gain);
        /** Works out the gain-independent terms of designPeakFromBandwidth into shape. */
        static void shapePeak (PeakShape& shape, double sampleRate, double frequency, double bandwidth);
        static void designLowPass2 (juce::Array<double>& c, double sampleRate, float frequency, float q);
        static void designHighPass2 (juce::Array<double>& c, double sampleRate, float frequency, float q);
        static void designAllPass (juce::Array<double>& c, double sampleRate, double frequency, double q);

        /** Designs one section of the types whose sections are all alike (2 to 10) at the
            already clamped frequency. */
        static void designSecondOrderInto (juce::Array<double>& c, const FilterDesignSpec& spec, float frequency);

        /** First-order Butterworth section (cascades of odd order). */
        static void designFirstOrder (juce::Array<double>& c, double t, bool highPass);
        /** Second-order Butterworth-cascade section with pole Q. */
        static void designSecondOrderCascade (juce::Array<double>& c, double t, double poleQ, bool highPass);
        /** tan (pi f / fs), the pre-warped frequency of the bilinear designs. */
        static double cascadeWarp (float frequency, double sampleRate);

    private:
        static juce::Array<double>& arrayOf (Coefficients& c) { return c.coefficients; }
        static juce::Array<double>& arrayOf (const Coefficients::Ptr& c) { return c->coefficients; }

        template <typename Stage>
        static auto arrayOf (Stage* stage) -> decltype (arrayOf (stage->coefficients))
        {
            return arrayOf (stage->coefficients);
        }

        template <typename SectionAccess>
        static void designCascade (SectionAccess& section, int numSections, float frequency, int order, int copies, double sampleRate, bool highPass)
        {
            if (copies <= 0 || order <= 0)
                return;

            const auto per = numSections / copies;
            const auto t = cascadeWarp (frequency, sampleRate);

            for (int k = 0; k < copies; ++k)
            {
                const auto base = k * per;

                if (order % 2 == 1)
                {
                    if (base < numSections)
                        designFirstOrder (section (base), t, highPass);

                    for (int i = 0; i < order / 2 && base + i + 1 < numSections; ++i)
                        designSecondOrderCascade (section (base + i + 1), t,
                                                  1.0 / (2.0 * std::cos ((i + 1) * juce::MathConstants<double>::pi / order)),
                                                  highPass);
                }
                else
                {
                    for (int i = 0; i < order / 2 && base + i < numSections; ++i)
                        designSecondOrderCascade (section (base + i), t,
                                                  1.0 / (2.0 * std::cos ((2 * i + 1) * juce::MathConstants<double>::pi / (2.0 * order))),
                                                  highPass);
                }
            }
        }
    };

    template <typename SectionAccess>
    void BiquadDesigner::design (SectionAccess&& section, int numSections, const FilterDesignSpec& spec)
    {
        if (! FilterTypeCode::isValid (spec.type))
            return;

        const auto f = clampFrequency (spec.frequency, spec.sampleRate);

        if (spec.type == FilterTypeCode::lowPassCascade && spec.matched)
        {
            for (int i = 0; i < numSections; ++i)
                designLowPassMatched (section (i), spec.sampleRate, (double) f);
        }
        else if (spec.type == FilterTypeCode::lowPassCascade || spec.type == FilterTypeCode::highPassCascade)
        {
            designCascade (section, numSections, f, spec.order, spec.copies, spec.sampleRate,
                           spec.type == FilterTypeCode::highPassCascade);
        }
        else if (numSections > 0)
        {
            // All sections alike: design the first, copy into the rest.
            int designed = -1;

            for (int i = 0; i < numSections; ++i)
            {
                auto& c = section (i);

                if (designed < 0)
                {
                    designSecondOrderInto (c, spec, f);

                    if (c.size() >= 5)
                        designed = i;
                }
                else if (c.size() >= 5)
                {
                    const auto& source = section (designed);

                    for (int e = 0; e < c.size(); ++e)
                        c.setUnchecked (e, e < 5 ? source.getUnchecked (e) : 0.0f);
                }
            }
        }
    }
}
