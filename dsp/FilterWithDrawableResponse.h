#pragma once

#include <juce_graphics/juce_graphics.h>

#include <atomic>
#include <functional>

namespace vdn
{
    /** The part of a filter that the response plotters read, on their own thread.

        computeResponse multiplies the filter's linear magnitude at each of numPoints frequencies
        (Hz) into magnitudes and may overwrite scratch; a call with fewer than one point (and
        null arrays) only takes responseChanged back and brings the filter's plotting
        coefficients up to date. */
    class FilterWithDrawableResponse
    {
    public:
        using ResponseFunction = std::function<void (const double* frequencies, double* magnitudes, double* scratch, int numPoints)>;

        virtual ~FilterWithDrawableResponse() = default;

        /** Refreshes the plotting coefficients and consumes responseChanged without drawing. */
        void refreshResponse()
        {
            if (computeResponse)
                computeResponse (nullptr, nullptr, nullptr, 0);
        }

        /** The plotters draw only visible filters. */
        std::atomic<bool> visible { true };
        /** Raised whenever the response may have changed; consumed by computeResponse. */
        std::atomic<bool> responseChanged { false };
        /** Set by the owner's constructor. */
        ResponseFunction computeResponse;

        // How the interface shows the response. The owner sets these on the message thread;
        // the plotters read them on their own threads.
        /** Colour of the curve while highlighted, and otherwise; transparent white until set. */
        std::atomic<juce::Colour> highlightedColour { juce::Colours::white.withAlpha ((juce::uint8) 0) };
        std::atomic<juce::Colour> normalColour { juce::Colours::white.withAlpha ((juce::uint8) 0) };
        std::atomic<bool> highlighted { false };
        /** Whether the filter also gets a curve of its own beside the combined one. */
        std::atomic<bool> showIndividually { true };
    };
}
