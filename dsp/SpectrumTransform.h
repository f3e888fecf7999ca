#pragma once

#include <juce_core/juce_core.h>

namespace vdn
{
/** A real forward transform of one power-of-two length on FFTW, planned once for an input and an
    output buffer of its own, both allocated by FFTW with the alignment its vector code needs.

    The framework's FFT plans every transform for buffers of any alignment, in place, so FFTW
    copies each frame into aligned scratch space and back again around its vector code; here
    every transform runs on the very buffers its plan was made for.

    Plans are made and destroyed in the constructor and the destructor, under one lock that every
    transform of this kind shares (FFTW's planner is not thread-safe, and hosts build and remove
    instances on more than one thread). perform() only executes the plan: no lock, no allocation,
    safe on any one thread at a time. */
class SpectrumTransform
{
public:
    explicit SpectrumTransform (int order);
    ~SpectrumTransform();

    int getSize() const noexcept { return size; }

    /** The frame to transform: getSize() floats. perform() may overwrite it. */
    float* getInput() noexcept { return input; }

    /** Transforms the input into bins 0 .. getSize() / 2 as (re, im) pairs: getSize() + 2 floats,
        the layout of the framework's real-only forward transform for the non-negative half. */
    const float* perform() noexcept;

    /** The output of the last perform(). */
    const float* getOutput() const noexcept { return output; }

private:
    int size;
    float* input = nullptr;
    float* output = nullptr;
    void* plan = nullptr;

    JUCE_DECLARE_NON_COPYABLE (SpectrumTransform)
};

/** Folds the magnitudes of one transformed frame into a running sum over the last few frames.
    Per bin k, with (re, im) the k-th pair of interleaved:
    value = sqrt (re^2 + im^2) * scale, or 0 where that is not finite (or interleaved is null: a
    silent frame); sum[k] = sum[k] - oldFrame[k] + value, the subtraction first, or 0 where that
    is not above 0; oldFrame[k] = value (the slot now holds the new frame).

    The single-precision operations are those of the same steps written one bin at a time with
    std::sqrt (whose square root is correctly rounded, as the vector instructions' is), so the
    results are the same to the bit; four or eight bins go through at once. */
void foldMagnitudesIntoSum (float* sum, float* oldFrame, const float* interleaved, float scale, int numBins) noexcept;
} // namespace vdn
