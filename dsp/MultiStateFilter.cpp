#include "MultiStateFilter.h"

#include <type_traits>

#if defined (__SSE2__)
 #include <emmintrin.h>
#endif

#include "ProcessorFeatures.h"

#if VDN_AVX_AT_RUN_TIME
 #include <immintrin.h>
#endif

namespace vdn
{
    namespace
    {
        /** Coefficients of one section as a biquad, b0, b1, b2, a1, a2 (a first-order section has
            b2 = a2 = 0; a missing one is the identity). */
        struct BiquadCoefficients
        {
            double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
        };

        BiquadCoefficients biquadOf (const IIRSectionFilter* section) noexcept
        {
            BiquadCoefficients result;

            if (section == nullptr)
                return result;

            const auto& c = section->coefficients->coefficients;
            const auto* k = c.begin();

            if (c.size() >= 5)
                result = { k[0], k[1], k[2], k[3], k[4] };
            else if (c.size() >= 3)
                result = { k[0], k[1], 0.0, k[2], 0.0 };

            return result;
        }

        bool isSecondOrder (const IIRSectionFilter* section) noexcept
        {
            return section != nullptr && section->coefficients->coefficients.size() >= 5;
        }

        /** A section's states as the lanes start from: a missing section holds none, a
            first-order one only its first. */
        inline double firstState (const IIRSectionFilter* section) noexcept
        {
            return section != nullptr ? section->state[0] : 0.0;
        }

        inline double secondState (const IIRSectionFilter* section) noexcept
        {
            return isSecondOrder (section) ? section->state[1] : 0.0;
        }

        /** Writes the lanes' states of a left and a right section back (first[0], second[0] are
            the left one's); a missing section takes nothing, a first-order one only its first. */
        inline void storeStates (IIRSectionFilter* left, IIRSectionFilter* right, const double* first, const double* second) noexcept
        {
            if (left != nullptr)        left->state[0] = first[0];
            if (right != nullptr)       right->state[0] = first[1];
            if (isSecondOrder (left))   left->state[1] = second[0];
            if (isSecondOrder (right))  right->state[1] = second[1];
        }

       #if defined (__SSE2__)
        /** The coefficients and states of a left and a right section, each in one register with
            the left section in the low lane. */
        void loadLanes (const IIRSectionFilter* left, const IIRSectionFilter* right,
                        __m128d& b0, __m128d& b1, __m128d& b2, __m128d& a1, __m128d& a2,
                        __m128d& s1, __m128d& s2) noexcept
        {
            const auto l = biquadOf (left), r = biquadOf (right);
            b0 = _mm_set_pd (r.b0, l.b0);
            b1 = _mm_set_pd (r.b1, l.b1);
            b2 = _mm_set_pd (r.b2, l.b2);
            a1 = _mm_set_pd (r.a1, l.a1);
            a2 = _mm_set_pd (r.a2, l.a2);
            s1 = _mm_set_pd (firstState (right), firstState (left));
            s2 = _mm_set_pd (secondState (right), secondState (left));
        }

        /** Writes the states in the lanes of s1 and s2 back into a left and a right section. */
        void storeLanes (IIRSectionFilter* left, IIRSectionFilter* right, __m128d s1, __m128d s2) noexcept
        {
            double first[2], second[2];
            _mm_storeu_pd (first, s1);
            _mm_storeu_pd (second, s2);
            storeStates (left, right, first, second);
        }

        /** K sections over two channels, the channels in the two lanes of a register and the
            sections as a pipeline: at each step section k works on sample t - k, so the K
            recursions are independent of each other within a step. Each section's arithmetic,
            and the rounding of its output to single precision, is that of
            IIRSectionFilter::process. */
        template <int K>
        void runPipeline (IIRSectionFilter* const* left, IIRSectionFilter* const* right,
                          float* x0, float* x1, int n) noexcept
        {
            constexpr auto size = (size_t) K;
            __m128d b0[size], b1[size], b2[size], a1[size], a2[size], s1[size], s2[size], out[size];

            for (int k = 0; k < K; ++k)
            {
                loadLanes (left[k], right[k], b0[k], b1[k], b2[k], a1[k], a2[k], s1[k], s2[k]);
                out[k] = _mm_setzero_pd();
            }

            const auto section = [&] (int k, __m128d x) noexcept
            {
                const auto y = _mm_add_pd (_mm_mul_pd (b0[k], x), s1[k]);
                s1[k] = _mm_add_pd (_mm_sub_pd (_mm_mul_pd (b1[k], x), _mm_mul_pd (a1[k], y)), s2[k]);
                s2[k] = _mm_sub_pd (_mm_mul_pd (b2[k], x), _mm_mul_pd (a2[k], y));
                out[k] = _mm_cvtps_pd (_mm_cvtpd_ps (y));
            };

            const auto input = [&] (int t) noexcept { return _mm_set_pd ((double) x1[t], (double) x0[t]); };

            const auto store = [&] (int t) noexcept
            {
                const auto y = _mm_cvtpd_ps (out[K - 1]);
                x0[t] = _mm_cvtss_f32 (y);
                x1[t] = _mm_cvtss_f32 (_mm_shuffle_ps (y, y, 1));
            };

            // One step with only the sections whose sample lies within the block.
            const auto partialStep = [&] (int t) noexcept
            {
                for (int k = K - 1; k >= 0; --k)
                {
                    const auto i = t - k;

                    if (i >= 0 && i < n)
                        section (k, k == 0 ? input (t) : out[k - 1]);
                }

                if (t - (K - 1) >= 0 && t - (K - 1) < n)
                    store (t - (K - 1));
            };

            const auto fullFrom = K - 1;
            const auto fullTo = n;   // steps at which every section has a sample
            int t = 0;

            for (; t < juce::jmin (fullFrom, n + K - 1); ++t)
                partialStep (t);

            for (; t < fullTo; ++t)
            {
               #pragma GCC unroll 16
                for (int k = K - 1; k > 0; --k)
                    section (k, out[k - 1]);

                section (0, input (t));
                store (t - (K - 1));
            }

            for (; t < n + K - 1; ++t)
                partialStep (t);

            for (int k = 0; k < K; ++k)
                storeLanes (left[k], right[k], s1[k], s2[k]);
        }

       #if VDN_AVX_AT_RUN_TIME
       #pragma GCC push_options
       #pragma GCC target ("avx")
        /** The coefficients and states of two pairs of sections in the lanes of 256-bit
            registers: the first pair (left, right) in the low half, the second in the high half;
            missing sections are identities. */
        void loadLanePairs (const IIRSectionFilter* l0, const IIRSectionFilter* r0,
                            const IIRSectionFilter* l1, const IIRSectionFilter* r1,
                            __m256d& b0, __m256d& b1, __m256d& b2, __m256d& a1, __m256d& a2,
                            __m256d& s1, __m256d& s2) noexcept
        {
            const auto cl0 = biquadOf (l0), cr0 = biquadOf (r0), cl1 = biquadOf (l1), cr1 = biquadOf (r1);
            b0 = _mm256_set_pd (cr1.b0, cl1.b0, cr0.b0, cl0.b0);
            b1 = _mm256_set_pd (cr1.b1, cl1.b1, cr0.b1, cl0.b1);
            b2 = _mm256_set_pd (cr1.b2, cl1.b2, cr0.b2, cl0.b2);
            a1 = _mm256_set_pd (cr1.a1, cl1.a1, cr0.a1, cl0.a1);
            a2 = _mm256_set_pd (cr1.a2, cl1.a2, cr0.a2, cl0.a2);
            s1 = _mm256_set_pd (firstState (r1), firstState (l1), firstState (r0), firstState (l0));
            s2 = _mm256_set_pd (secondState (r1), secondState (l1), secondState (r0), secondState (l0));
        }

        /** Clears the upper halves of the 256-bit registers before a kernel returns. The last
            state write-back is a call that takes 256-bit values, after which the compiler puts no
            clearing of its own; left set, they would slow every 128-bit instruction that follows
            on the audio thread (the limiter's, the meters') until the next clearing. */
        inline void leaveWideRegisters() noexcept
        {
            _mm256_zeroupper();
        }

        /** Writes the states in the lanes of s1 and s2 back: the low half into the first pair of
            sections, the high half into the second. */
        void storeLanePairs (IIRSectionFilter* l0, IIRSectionFilter* r0, IIRSectionFilter* l1, IIRSectionFilter* r1,
                             __m256d s1, __m256d s2) noexcept
        {
            double first[4], second[4];
            _mm256_storeu_pd (first, s1);
            _mm256_storeu_pd (second, s2);
            storeStates (l0, r0, first, second);
            storeStates (l1, r1, first + 2, second + 2);
        }

        /** runPipeline with two sections in each 256-bit register: with P = (K + 1) / 2,
            register j holds section j in its low half and section j + P in its high half, each
            half the two channels. At each step section k still works on sample t - k, so each
            register takes what register j - 1 put out one step earlier, and register 0 takes
            the block's sample in its low half and the output of section P - 1 in its high half.
            The arithmetic of every lane is that of runPipeline (no fused multiply-add), so the
            samples and states are the same to the bit. An odd K leaves the last high half
            empty: an identity section whose output nothing reads. */
        template <int K>
        void runPipelineAvx (IIRSectionFilter* const* left, IIRSectionFilter* const* right,
                             float* x0, float* x1, int n) noexcept
        {
            static_assert (K >= 2, "one section has no second half to share a register with");
            constexpr int P = (K + 1) / 2;
            constexpr auto size = (size_t) P;
            __m256d b0[size], b1[size], b2[size], a1[size], a2[size], s1[size], s2[size], out[size];

            const auto sectionOf = [] (IIRSectionFilter* const* sections, int k) noexcept
            {
                return k < K ? sections[k] : nullptr;
            };

            for (int j = 0; j < P; ++j)
            {
                loadLanePairs (left[j], right[j], sectionOf (left, j + P), sectionOf (right, j + P),
                               b0[j], b1[j], b2[j], a1[j], a2[j], s1[j], s2[j]);
                out[j] = _mm256_setzero_pd();
            }

            // What register 0 takes in at step t: taken before any register steps, as every
            // register's input is (the others read register j - 1 before it steps).
            const auto firstInput = [&] (int t) noexcept
            {
                const auto x = t < n ? _mm_set_pd ((double) x1[t], (double) x0[t]) : _mm_setzero_pd();
                return _mm256_permute2f128_pd (_mm256_castpd128_pd256 (x), out[P - 1], 0x20);
            };

            const auto step = [&] (int j, __m256d x) noexcept
            {
                const auto y = _mm256_add_pd (_mm256_mul_pd (b0[j], x), s1[j]);
                s1[j] = _mm256_add_pd (_mm256_sub_pd (_mm256_mul_pd (b1[j], x), _mm256_mul_pd (a1[j], y)), s2[j]);
                s2[j] = _mm256_sub_pd (_mm256_mul_pd (b2[j], x), _mm256_mul_pd (a2[j], y));
                out[j] = _mm256_cvtps_pd (_mm256_cvtpd_ps (y));
            };

            // The last section, K - 1, is the high half of register K - 1 - P.
            const auto store = [&] (int t) noexcept
            {
                const auto y = _mm_cvtpd_ps (_mm256_extractf128_pd (out[K - 1 - P], 1));
                x0[t] = _mm_cvtss_f32 (y);
                x1[t] = _mm_cvtss_f32 (_mm_shuffle_ps (y, y, 1));
            };

            const auto inBlock = [n] (int i) noexcept { return i >= 0 && i < n; };

            // One step in which some sections have no sample within the block: those keep their
            // state as it is.
            const auto partialStep = [&] (int t) noexcept
            {
                const auto x0In = firstInput (t);

                for (int j = P - 1; j >= 0; --j)
                {
                    const auto lowIn = inBlock (t - j), highIn = inBlock (t - j - P);

                    if (! lowIn && ! highIn)
                        continue;

                    const auto x = j > 0 ? out[j - 1] : x0In;

                    if (lowIn && highIn)
                    {
                        step (j, x);
                        continue;
                    }

                    const auto mask = lowIn ? _mm256_castsi256_pd (_mm256_set_epi64x (0, 0, -1, -1))
                                            : _mm256_castsi256_pd (_mm256_set_epi64x (-1, -1, 0, 0));
                    const auto before1 = s1[j], before2 = s2[j], beforeOut = out[j];
                    step (j, x);
                    s1[j] = _mm256_blendv_pd (before1, s1[j], mask);
                    s2[j] = _mm256_blendv_pd (before2, s2[j], mask);
                    out[j] = _mm256_blendv_pd (beforeOut, out[j], mask);
                }

                if (inBlock (t - (K - 1)))
                    store (t - (K - 1));
            };

            // Steps at which every section has a sample: t - k within the block for every k.
            int t = 0;

            for (; t < juce::jmin (K - 1, n + K - 1); ++t)
                partialStep (t);

            for (; t < n; ++t)
            {
                const auto x = firstInput (t);

               #pragma GCC unroll 8
                for (int j = P - 1; j > 0; --j)
                    step (j, out[j - 1]);

                step (0, x);

                store (t - (K - 1));
            }

            for (; t < n + K - 1; ++t)
                partialStep (t);

            for (int j = 0; j < P; ++j)
                storeLanePairs (left[j], right[j], sectionOf (left, j + P), sectionOf (right, j + P), s1[j], s2[j]);

            leaveWideRegisters();
        }

        /** runSideBySide with two sections in each 256-bit register: register j holds section
            2 j in its low half and section 2 j + 1 in its high half, each half the two channels.
            The arithmetic of every lane is that of runSideBySide (no fused multiply-add), so the
            samples and states are the same to the bit. An odd K leaves the last high half
            empty: an identity section that works on the last section's samples and writes
            nothing. */
        template <int K>
        void runSideBySideAvx (IIRSectionFilter* const* left, IIRSectionFilter* const* right,
                               float* const* x0, float* const* x1, int n) noexcept
        {
            static_assert (K >= 2, "one section has no second half to share a register with");
            constexpr int P = (K + 1) / 2;
            constexpr auto size = (size_t) P;
            __m256d b0[size], b1[size], b2[size], a1[size], a2[size], s1[size], s2[size];
            float* l[2 * size];
            float* r[2 * size];

            for (int j = 0; j < P; ++j)
            {
                const auto high = 2 * j + 1 < K;
                loadLanePairs (left[2 * j], right[2 * j], high ? left[2 * j + 1] : nullptr, high ? right[2 * j + 1] : nullptr,
                               b0[j], b1[j], b2[j], a1[j], a2[j], s1[j], s2[j]);

                l[2 * j] = x0[2 * j];
                r[2 * j] = x1[2 * j];
                l[2 * j + 1] = high ? x0[2 * j + 1] : x0[2 * j];
                r[2 * j + 1] = high ? x1[2 * j + 1] : x1[2 * j];
            }

            for (int i = 0; i < n; ++i)
            {
               #pragma GCC unroll 8
                for (int j = 0; j < P; ++j)
                {
                    const auto high = 2 * j + 1 < K;
                    auto* la = l[2 * j];
                    auto* ra = r[2 * j];
                    auto* lb = l[2 * j + 1];
                    auto* rb = r[2 * j + 1];

                    const auto x = _mm256_cvtps_pd (_mm_set_ps (rb[i], lb[i], ra[i], la[i]));
                    const auto y = _mm256_add_pd (_mm256_mul_pd (b0[j], x), s1[j]);
                    s1[j] = _mm256_add_pd (_mm256_sub_pd (_mm256_mul_pd (b1[j], x), _mm256_mul_pd (a1[j], y)), s2[j]);
                    s2[j] = _mm256_sub_pd (_mm256_mul_pd (b2[j], x), _mm256_mul_pd (a2[j], y));
                    const auto out = _mm256_cvtpd_ps (y);

                    // The identity half of an odd K reads the last section's samples and
                    // writes nothing.
                    la[i] = _mm_cvtss_f32 (out);
                    ra[i] = _mm_cvtss_f32 (_mm_shuffle_ps (out, out, 1));

                    if (high)
                    {
                        lb[i] = _mm_cvtss_f32 (_mm_shuffle_ps (out, out, 2));
                        rb[i] = _mm_cvtss_f32 (_mm_shuffle_ps (out, out, 3));
                    }
                }
            }

            for (int j = 0; j < P; ++j)
            {
                const auto high = 2 * j + 1 < K;
                storeLanePairs (left[2 * j], right[2 * j], high ? left[2 * j + 1] : nullptr, high ? right[2 * j + 1] : nullptr,
                                s1[j], s2[j]);
            }

            leaveWideRegisters();
        }
       #pragma GCC pop_options
       #endif

        /** K sections, each on its own pair of channels, side by side: their recursions are
            independent, so the processor works on all of them at once. Each section's arithmetic
            is that of IIRSectionFilter::process. */
        template <int K>
        void runSideBySide (IIRSectionFilter* const* left, IIRSectionFilter* const* right,
                            float* const* x0, float* const* x1, int n) noexcept
        {
            constexpr auto size = (size_t) K;
            __m128d b0[size], b1[size], b2[size], a1[size], a2[size], s1[size], s2[size];
            float* l[size];
            float* r[size];

            for (int k = 0; k < K; ++k)
            {
                loadLanes (left[k], right[k], b0[k], b1[k], b2[k], a1[k], a2[k], s1[k], s2[k]);
                l[k] = x0[k];
                r[k] = x1[k];
            }

            for (int i = 0; i < n; ++i)
            {
               #pragma GCC unroll 16
                for (int k = 0; k < K; ++k)
                {
                    const auto x = _mm_set_pd ((double) r[k][i], (double) l[k][i]);
                    const auto y = _mm_add_pd (_mm_mul_pd (b0[k], x), s1[k]);
                    s1[k] = _mm_add_pd (_mm_sub_pd (_mm_mul_pd (b1[k], x), _mm_mul_pd (a1[k], y)), s2[k]);
                    s2[k] = _mm_sub_pd (_mm_mul_pd (b2[k], x), _mm_mul_pd (a2[k], y));
                    const auto out = _mm_cvtpd_ps (y);
                    l[k][i] = _mm_cvtss_f32 (out);
                    r[k][i] = _mm_cvtss_f32 (_mm_shuffle_ps (out, out, 1));
                }
            }

            for (int k = 0; k < K; ++k)
                storeLanes (left[k], right[k], s1[k], s2[k]);
        }
       #endif
    }

    namespace
    {
        /** Calls run (std::integral_constant<int, K> {}) with K = count, for a count of 1 to 8
            (more counts as 8): each kernel is a template on its number of sections. */
        template <typename Run>
        void withSectionCount (int count, Run&& run)
        {
            switch (count)
            {
                case 1:  run (std::integral_constant<int, 1> {}); break;
                case 2:  run (std::integral_constant<int, 2> {}); break;
                case 3:  run (std::integral_constant<int, 3> {}); break;
                case 4:  run (std::integral_constant<int, 4> {}); break;
                case 5:  run (std::integral_constant<int, 5> {}); break;
                case 6:  run (std::integral_constant<int, 6> {}); break;
                case 7:  run (std::integral_constant<int, 7> {}); break;
                default: run (std::integral_constant<int, 8> {}); break;
            }
        }

        /** Flushes the tiny states of the sections that a side-by-side or cascaded run used. */
        void flushTinyStates (IIRSectionFilter* const* left, IIRSectionFilter* const* right, int numSections) noexcept
        {
            for (int k = 0; k < numSections; ++k)
            {
                if (left[k] != nullptr)  left[k]->flushTinyState();
                if (right[k] != nullptr) right[k]->flushTinyState();
            }
        }
    }

    void IIRSectionFilter::processSideBySide (IIRSectionFilter* const* left, IIRSectionFilter* const* right,
                                              float* const* leftSamples, float* const* rightSamples,
                                              int numSections, int numSamples) noexcept
    {
        if (numSamples <= 0)
            return;

       #if defined (__SSE2__)
       #if VDN_AVX_AT_RUN_TIME
        const auto wide = processorHasAvx();
       #else
        const auto wide = false;
       #endif
        // Without 256-bit registers four sections at a time; with them, eight.
        const auto widest = wide ? 8 : 4;

        for (int first = 0; first < numSections; first += widest)
        {
            const auto* l = left + first;
            const auto* r = right + first;
            const auto* lx = leftSamples + first;
            const auto* rx = rightSamples + first;

            withSectionCount (juce::jmin (widest, numSections - first), [&] (auto count)
            {
                constexpr int K = decltype (count)::value;

               #if VDN_AVX_AT_RUN_TIME
                if constexpr (K > 1)
                {
                    if (wide)
                    {
                        runSideBySideAvx<K> (l, r, lx, rx, numSamples);
                        return;
                    }
                }
               #endif

                if constexpr (K <= 4)
                    runSideBySide<K> (l, r, lx, rx, numSamples);
            });
        }
       #else
        for (int k = 0; k < numSections; ++k)
        {
            if (left[k] != nullptr)  left[k]->process (leftSamples[k], numSamples);
            if (right[k] != nullptr) right[k]->process (rightSamples[k], numSamples);
        }
       #endif

        flushTinyStates (left, right, numSections);
    }

    void IIRSectionFilter::processCascade (IIRSectionFilter* const* left, IIRSectionFilter* const* right,
                                           int numSections, float* leftSamples, float* rightSamples,
                                           int numSamples) noexcept
    {
        if (numSamples <= 0)
            return;

       #if defined (__SSE2__)
        constexpr int widest = 8;

        for (int first = 0; first < numSections; first += widest)
        {
            const auto* l = left + first;
            const auto* r = right + first;

            withSectionCount (juce::jmin (widest, numSections - first), [&] (auto count)
            {
                constexpr int K = decltype (count)::value;

               #if VDN_AVX_AT_RUN_TIME
                if constexpr (K > 1)
                {
                    if (processorHasAvx())
                    {
                        runPipelineAvx<K> (l, r, leftSamples, rightSamples, numSamples);
                        return;
                    }
                }
               #endif

                runPipeline<K> (l, r, leftSamples, rightSamples, numSamples);
            });
        }
       #else
        for (int k = 0; k < numSections; ++k)
        {
            if (left[k] != nullptr)  left[k]->process (leftSamples, numSamples);
            if (right[k] != nullptr) right[k]->process (rightSamples, numSamples);
        }
       #endif

        flushTinyStates (left, right, numSections);
    }

    void IIRSectionFilter::process (float* samples, int numSamples) noexcept
    {
        const auto& c = coefficients->coefficients;
        const auto* k = c.begin();

        if (c.size() >= 5)
        {
            const auto b0 = k[0], b1 = k[1], b2 = k[2], a1 = k[3], a2 = k[4];
            auto s1 = state[0], s2 = state[1];

            for (int i = 0; i < numSamples; ++i)
            {
                const auto x = (double) samples[i];
                const auto y = b0 * x + s1;
                s1 = b1 * x - a1 * y + s2;
                s2 = b2 * x - a2 * y;
                samples[i] = (float) y;
            }

            state[0] = s1;
            state[1] = s2;
        }
        else if (c.size() >= 3)
        {
            const auto b0 = k[0], b1 = k[1], a1 = k[2];
            auto s1 = state[0];

            for (int i = 0; i < numSamples; ++i)
            {
                const auto x = (double) samples[i];
                const auto y = b0 * x + s1;
                s1 = b1 * x - a1 * y;
                samples[i] = (float) y;
            }

            state[0] = s1;
        }
    }

    void IIRSectionFilter::processPair (IIRSectionFilter& first, float* x1,
                                        IIRSectionFilter& second, float* x2, int numSamples) noexcept
    {
        const auto& c1 = first.coefficients->coefficients;
        const auto& c2 = second.coefficients->coefficients;
        const auto* k = c1.begin();
        const auto* q = c2.begin();

        if (c1.size() >= 5 && c2.size() >= 5)
        {
            const auto b0 = k[0], b1 = k[1], b2 = k[2], a1 = k[3], a2 = k[4];
            const auto d0 = q[0], d1 = q[1], d2 = q[2], e1 = q[3], e2 = q[4];
            auto s1 = first.state[0], s2 = first.state[1];
            auto t1 = second.state[0], t2 = second.state[1];

            for (int i = 0; i < numSamples; ++i)
            {
                const auto x = (double) x1[i];
                const auto u = (double) x2[i];
                const auto y = b0 * x + s1;
                const auto v = d0 * u + t1;
                s1 = b1 * x - a1 * y + s2;
                t1 = d1 * u - e1 * v + t2;
                s2 = b2 * x - a2 * y;
                t2 = d2 * u - e2 * v;
                x1[i] = (float) y;
                x2[i] = (float) v;
            }

            first.state[0] = s1;
            first.state[1] = s2;
            second.state[0] = t1;
            second.state[1] = t2;
        }
        else if (c1.size() == 3 && c2.size() == 3)
        {
            const auto b0 = k[0], b1 = k[1], a1 = k[2];
            const auto d0 = q[0], d1 = q[1], e1 = q[2];
            auto s1 = first.state[0];
            auto t1 = second.state[0];

            for (int i = 0; i < numSamples; ++i)
            {
                const auto x = (double) x1[i];
                const auto u = (double) x2[i];
                const auto y = b0 * x + s1;
                const auto v = d0 * u + t1;
                s1 = b1 * x - a1 * y;
                t1 = d1 * u - e1 * v;
                x1[i] = (float) y;
                x2[i] = (float) v;
            }

            first.state[0] = s1;
            second.state[0] = t1;
        }
        else
        {
            first.process (x1, numSamples);
            second.process (x2, numSamples);
        }
    }

    void IIRSectionFilter::flushTinyState() noexcept
    {
        for (auto& value : state)
            if (! (value < -1.0e-8 || value > 1.0e-8))
                value = 0.0;
    }

    template class MultiStateFilter<0>;
    template class MultiStateFilter<1>;
}
