#pragma once

#include <dsp/FilterWithDrawableResponse.h>
#include <dsp/PlottableFilter.h>

#include <juce_graphics/juce_graphics.h>

#include <atomic>
#include <functional>

namespace vdn
{
/** The computing half of a filter response plot: the plotted frequencies (one point every
    pixelStep pixels on a logarithmic 20 Hz to 22 kHz axis), the combined and single responses
    of the watched filters, the check for changed filters, and the paths drawn from the
    magnitudes on a -18 to +18 dB axis. It draws nothing itself.

    The point buffers, the filters' response functions and the paths are used by one thread at a
    time (the plotter's background thread, or the owner's drawing thread); checkFiltersChanged
    runs on the message thread and touches only the filters' own thread-safe state. */
class FilterResponseCurve : public ResponsePlotData
{
public:
    using MagnitudeMapping = std::function<float (float, juce::NormalisableRange<float>&)>;

    /** Points at construction, before the first resize. */
    static constexpr int initialNumPoints = 300;

    FilterResponseCurve();
    ~FilterResponseCurve() override = default;

    /** The default magnitude-to-height mapping: the level of the linear magnitude m in dB, at
        least -100 dB (-100 dB for m <= 0 or not a number), as a proportion of range; a level at or
        beyond either end of the range is sent half a height beyond that edge (-0.5 or 1.5), out of
        sight instead of onto the edge. */
    static float defaultMagnitudeToProportion (float magnitude, juce::NormalisableRange<float>& range);

    /** Message thread. True when any watched filter reported a change since it was last asked
        for its response. A changed filter that is not visible is asked for no points, which only
        takes its flag back; a visible one keeps its flag until the next computation. */
    bool checkFiltersChanged();

    /** Gives the point buffers one point every pixelStep pixels of width (no change when the count
        is the same) and recomputes the frequencies. A width below 2 * pixelStep gives fewer than
        two points, from which no path is drawn. */
    void resizeBuffers (int width);

    /** Frequency of point i of N: the frequency axis at proportion i / N. */
    void computeFrequencies();

    /** Watches the object's drawable filters (its collectFilters) and from then on lets the
        object multiply its own share into the combined curve (its plotResponse). An object knows
        which of its filters make up what it sounds like: a band, for one, keeps one equaliser
        filter per channel, and only one of them belongs in the curve. */
    void addPlottable (PlottableFilter& object);

    /** The combined response, into magnitudes: the product of every added object's share and of
        every visible watched filter that came from no such object. */
    void computeCombinedResponse();

    /** One filter's response alone, into magnitudes. */
    void computeSingleResponse (FilterWithDrawableResponse& entry);

    /** The combined curve for an area h pixels high: from (0, y(1)) over x = 1 to the point
        before the last, each point i at x = i * pixelStep. Empty with fewer than two points. */
    void createResponsePath (juce::Path& path, float height);

    /** The filled form of the curve: a vertical stroke from the curve to the 0 dB line at half
        height at every point, for a line-strip renderer. Empty with fewer than two points. */
    void createFilledResponsePath (juce::Path& path, float height);

    /** The height of point i in an area h pixels high (0 at the top). Always a finite number. */
    float pointY (size_t i, float height);

    int getNumPoints() const noexcept { return (int) magnitudes.size(); }

    MagnitudeMapping magnitudeToProportion;
    juce::NormalisableRange<float> frequencyRange;
    juce::NormalisableRange<float> gainRange { -18.0f, 18.0f };
    /** ARGB colour of the combined curve. */
    int curveColour = -1;
    /** Horizontal distance of two points, in pixels. */
    float pixelStep = 2.0f;
    /** The curve must be computed again. */
    std::atomic<bool> dirty { false };
    /** The owner draws the curves; the plotter draws nothing. Set on the message thread while
        the plotters' shared thread may be reading it. */
    std::atomic<bool> externallyDrawn { false };
    /** Also draw every filter that shows individually as a filled curve of its own. */
    bool drawIndividualCurves = false;

private:
    std::vector<PlottableFilter*> plottables;
    /** Parallel to the first entries: whether the entry came from an added object. */
    std::vector<bool> entryFromPlottable;

    JUCE_DECLARE_NON_COPYABLE (FilterResponseCurve)
};
} // namespace vdn
