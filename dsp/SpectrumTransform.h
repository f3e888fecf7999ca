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

/** magnitudes[k] = sqrt (re^2 + im^2) of the k-th (re, im) pair of interleaved, for k = 0 to
    numBins - 1: the same single-precision products, sum and correctly rounded square root as
    std::sqrt gives one bin at a time, four bins per instruction. */
void computeMagnitudes (const float* interleaved, float* magnitudes, int numBins) noexcept;

/** Folds one frame into a running sum over the last few frames: per bin k,
    value = newFrame[k] * scale, or 0 where that is not finite (or newFrame is null: a silent
    frame); sum[k] = max (sum[k] - oldFrame[k] + value, 0), the subtraction first, and a result
    that is not a number counts as 0; oldFrame[k] = value (the slot now holds the new frame). */
void replaceFrameInSum (float* sum, float* oldFrame, const float* newFrame, float scale, int numBins) noexcept;
} // namespace vdn
