#pragma once

#include <vector>

namespace vdn
{
class FilterWithDrawableResponse;

/** What a response plotter offers the filters that draw into it: a table of frequencies, a
    magnitude array of the same length into which the filters multiply their responses (the
    plotter fills it with 1.0 before it asks them), a scratch array of the same length that a
    filter's response function may overwrite, and the list of drawable responses it watches. */
class FilterResponsePlotter
{
public:
    /** Frequencies of the plotted points, Hz. */
    std::vector<double> frequencies;
    /** Magnitude at each plotted point; filters multiply their responses into it. */
    std::vector<double> magnitudes;
    /** Working space for a filter's response function; same length as magnitudes. */
    std::vector<double> scratch;
    /** The drawable responses this plotter watches, filled through collectFilters. */
    std::vector<FilterWithDrawableResponse*> drawableResponses;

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
} // namespace vdn
