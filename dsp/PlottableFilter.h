#pragma once

#include <vector>

namespace vdn
{
class FilterWithDrawableResponse;

/** What a response plotter offers the filters that draw into it: a table of frequencies, a
    magnitude array of the same length into which the filters multiply their responses (the
    plotter fills it with 1.0 before it asks them), a scratch array of the same length that a
    filter's response function may overwrite, and the list of drawable responses it watches.
    The interface's plotters derive from it; the filters know nothing else of them. */
class ResponsePlotData
{
public:
    virtual ~ResponsePlotData() = default;

    /** Frequencies of the plotted points, Hz. */
    std::vector<double> frequencies;
    /** Magnitude at each plotted point; filters multiply their responses into it. */
    std::vector<double> magnitudes;
    /** Working space for a filter's response function; same length as magnitudes. */
    std::vector<double> scratch;
    /** The drawable responses this plotter watches, filled through collectFilters. */
    std::vector<FilterWithDrawableResponse*> entries;

    /** Multiplies filter's magnitude at every plotted frequency into the magnitude array. Does
        nothing when the filter has no response function. The three arrays must be equally long. */
    template <typename Filter>
    void addFilterResponse (Filter& filter)
    {
        if (filter.computeResponse)
            filter.computeResponse (frequencies.data(), magnitudes.data(), scratch.data(),
                                    (int) magnitudes.size());
    }
};

/** Anything that contributes to the response plots (the equaliser bands and the end filters).
    A plotter first collects the drawable responses it should watch, then, whenever it redraws,
    lets each object multiply the magnitudes of the filters it currently shows into the plotter's
    magnitude array. Both calls run on the editor's threads, never on the audio thread. */
class PlottableFilter
{
public:
    virtual ~PlottableFilter() = default;

    /** Multiplies the magnitude responses of the filters this object currently shows into
        plotter's magnitude array. */
    virtual void plotResponse (ResponsePlotData& plotter) = 0;

    /** Appends this object's drawable responses to plotter's list of watched responses. */
    virtual void collectFilters (ResponsePlotData& plotter) = 0;

    /** Whether the object takes part in the sound now: a band that is switched on, an end filter
        that is active. Any thread. */
    virtual bool isSwitchedOn() const noexcept { return true; }
};
} // namespace vdn
