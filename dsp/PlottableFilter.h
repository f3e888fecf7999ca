#pragma once

namespace vdn
{
class FilterResponsePlotter;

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
    virtual void plotResponse (FilterResponsePlotter& plotter) = 0;

    /** Appends this object's drawable responses to plotter's list of watched responses. */
    virtual void collectFilters (FilterResponsePlotter& plotter) = 0;
};
} // namespace vdn
