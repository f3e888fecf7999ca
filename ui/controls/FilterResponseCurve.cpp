/*
 * Turns watched filters into plot data: frequencies spread over frequencyRange at one point per
 * pixelStep pixels, a magnitude per point, and paths whose heights come from magnitudeToProportion
 * over gainRange. magnitudes, scratch and frequencies are kept the same length. A caller resizes
 * first, which also recomputes the frequencies. It then fills magnitudes with
 * computeCombinedResponse or computeSingleResponse, and then builds a path, which reads magnitudes
 * through pointY.
 */
#include "FilterResponseCurve.h"

#include <core/FrequencyRange.h>

#include <cmath>

namespace vdn
{
FilterResponseCurve::FilterResponseCurve()
    : magnitudeToProportion (&FilterResponseCurve::defaultMagnitudeToProportion),
      frequencyRange (makeFrequencyRange (20.0f, 22000.0f))
{
    magnitudes.assign ((size_t) initialNumPoints, 1.0);
    scratch.assign ((size_t) initialNumPoints, 1.0);
    frequencies.assign ((size_t) initialNumPoints, 0.0);

    // Computed now: a first viewport of 2 * initialNumPoints pixels keeps the count unchanged,
    // and resizeBuffers would then leave every point at 0 Hz.
    computeFrequencies();
}

// Example on the -18 to +18 dB range: m = 0.5 is about -6.02 dB, proportion about 0.333; m = 10 is
// 20 dB, past the end, so 1.5.
float FilterResponseCurve::defaultMagnitudeToProportion (float magnitude, juce::NormalisableRange<float>& range)
{
    // "! (m > 0)" also catches a NaN, which would otherwise slip through every comparison below.
    const auto dB = magnitude > 0.0f ? juce::jmax (-100.0f, 20.0f * std::log10 (magnitude)) : -100.0f;

    if (dB <= range.start)
        return -0.5f;

    if (dB >= range.end)
        return 1.5f;

    return range.convertTo0to1 (dB);
}

bool FilterResponseCurve::checkFiltersChanged()
{
    bool changed = false;

    for (auto* entry : entries)
    {
        if (! entry->responseChanged.load())
            continue;

        changed = true;

        // Visible filters keep their flag for the next computation; computeCombinedResponse skips
        // a hidden one, so its response is refreshed here instead.
        if (! entry->visible.load())
            entry->refreshResponse();
    }

    return changed;
}

void FilterResponseCurve::resizeBuffers (int width)
{
    // A float count notices widths that do not divide evenly. Width 601 with step 2 gives 300.5,
    // unlike 300, so the buffers are resized to 300 (truncated) and the frequencies recomputed;
    // width 600 returns early. A negative width counts as 0.
    const auto n = (float) juce::jmax (0, width) / pixelStep;

    if (juce::approximatelyEqual (n, (float) magnitudes.size()))
        return;

    const auto count = (size_t) n;
    magnitudes.resize (count, 1.0);
    scratch.resize (count, 1.0);
    frequencies.resize (count, 1.0);
    computeFrequencies();
}

void FilterResponseCurve::computeFrequencies()
{
    const auto n = frequencies.size();

    for (size_t i = 0; i < n; ++i)
    {
        // p runs from 0 up to (n - 1) / n, so the last point stays just below the top of the
        // range.
        const auto p = juce::jlimit (0.0f, 1.0f, (float) i / (float) n);
        frequencies[i] = (double) frequencyRange.convertFrom0to1 (p);
    }
}

void FilterResponseCurve::addPlottable (PlottableFilter& object)
{
    const auto firstEntry = entries.size();
    object.collectFilters (*this);
    plottables.push_back (&object);

    // Entries not yet flagged are padded with false and the new ones set true. Two direct entries
    // followed by an object adding three give false, false, true, true, true.
    entryFromPlottable.resize (firstEntry, false);
    entryFromPlottable.resize (entries.size(), true);
}

void FilterResponseCurve::computeCombinedResponse()
{
    std::fill (magnitudes.begin(), magnitudes.end(), 1.0);

    for (auto* object : plottables)
        object->plotResponse (*this);

    for (size_t i = 0; i < entries.size(); ++i)
    {
        // Entries added after the last addPlottable lie beyond the flags and count as not from an
        // object.
        const auto fromPlottable = i < entryFromPlottable.size() && entryFromPlottable[i];

        if (! fromPlottable && entries[i]->visible.load())
            addFilterResponse (*entries[i]);
    }
}

void FilterResponseCurve::computeSingleResponse (FilterWithDrawableResponse& entry)
{
    std::fill (magnitudes.begin(), magnitudes.end(), 1.0);
    addFilterResponse (entry);
}

float FilterResponseCurve::pointY (size_t i, float height)
{
    auto proportion = magnitudeToProportion ((float) magnitudes[i], gainRange);

    // A mapping that yields no number puts the point out of sight below the area; anything
    // further out than half a height beyond an edge is held there.
    if (std::isnan (proportion))
        proportion = -0.5f;

    proportion = juce::jlimit (-0.5f, 1.5f, proportion);
    // y grows downward: proportion 0.5 in a height of 200 gives y = 100, and 1.5 gives -100.
    return (1.0f - proportion) * height;
}

void FilterResponseCurve::createResponsePath (juce::Path& path, float height)
{
    path.clear();
    path.setUsingNonZeroWinding (true);

    const auto n = magnitudes.size();

    if (n < 2)
        return;

    path.preallocateSpace ((int) n * 3 + 6);

    // The line starts at point 1's height, held flat from x = 0 to 1, then visits points 1 to n -
    // 2; point 0 and the last point are not drawn.
    const auto firstY = pointY (1, height);
    path.startNewSubPath (0.0f, firstY);
    path.lineTo (1.0f, firstY);

    for (size_t i = 1; i + 1 < n; ++i)
        path.lineTo ((float) i * pixelStep, pointY (i, height));
}

void FilterResponseCurve::createFilledResponsePath (juce::Path& path, float height)
{
    path.clear();
    path.setUsingNonZeroWinding (true);

    const auto n = magnitudes.size();

    if (n < 2)
        return;

    path.preallocateSpace ((int) n * 6 + 9);

    const auto firstY = pointY (1, height);
    // Half height is 0 dB only where the mapping puts 0 dB at proportion 0.5, as the default does
    // on a symmetric range.
    const auto zeroLine = height * 0.5f;
    path.startNewSubPath (0.0f, firstY);
    path.lineTo (1.0f, firstY);

    for (size_t i = 2; i < n; ++i)
    {
        const auto x = (float) i * pixelStep;
        path.lineTo (x, pointY (i, height));
        path.lineTo (x, zeroLine);
    }

    path.lineTo ((float) n * pixelStep, pointY (n - 1, height));
}
} // namespace vdn
