#pragma once

#include <dsp/PlottableFilter.h>

namespace vdn
{
/** The response plotter as the filters see it: the plotting buffers and the watched list. */
class FilterResponsePlotter : public ResponsePlotData
{
};
} // namespace vdn
