#pragma once

#include <dsp/FFTProcessing.h>

#include <vector>

namespace testing_support
{
    /** Takes every sample waiting in an analysis ring (whose thread is stopped) and appends it
        to into, oldest first. */
    inline void drainAnalysisRing (FFTProcessing& analysis, std::vector<float>& into)
    {
        int start1, size1, start2, size2;
        analysis.sampleFifo.prepareToRead (analysis.sampleFifo.getNumReady(), start1, size1, start2, size2);
        const auto* ring = analysis.sampleRing.getReadPointer (0);
        into.insert (into.end(), ring + start1, ring + start1 + size1);
        into.insert (into.end(), ring + start2, ring + start2 + size2);
        analysis.sampleFifo.finishedRead (size1 + size2);
    }
}
