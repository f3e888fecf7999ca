#pragma once

#include <core/ListenerUtilities.h>
#include <dsp/PlottableFilter.h>
#include <ui/controls/FilterResponsePlotter.h>
#include <ui/infra/CachedImageComponent.h>
#include <ui/infra/OpenGLLineDrawer.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>
#include <vector>

/** The filter curves of the spectrum view, drawn between the analyser spectra and the band
    handles: one white curve for the whole equaliser (every band and the active end filters
    together) and, while band colours are on or the mouse is over the spectrum, a translucent fill
    per switched-on band, a faint grey curve per active end filter, a stronger fill for the
    selected item and a faint outline for the item under the mouse. While a band is key-listened,
    only the selected band's curve is drawn.

    The curves are computed from the filters' own responses, using the point buffers, axes and
    path builders of a response plotter whose own computing and drawing are switched off, and are
    drawn by a line drawer of this component's own. The computation runs whenever the composition
    redraws this component's image, which a 62 ms timer requests while a plotted filter reports a
    change; the component paints nothing into the image itself.

    The selected item ("CURRENT_BAND") and the item under the mouse ("MOUSE_OVER_INDEX") are
    indices 0 to 5 for the bands and 6 and 7 for the high-pass and low-pass end filter; any other
    value draws nothing of its own. The state is kept in atomics, read without a lock by the
    drawing, which may run on the OpenGL render thread. */
class TessaFilterResponsePlotter : public vdn::CachedImageComponent<juce::Component>,
                                   public juce::Timer
{
public:
    static constexpr int timerIntervalMs = 62;

    /** Alpha bytes of the curves. */
    static constexpr juce::uint8 bandFillAlpha = 31;
    static constexpr juce::uint8 endFilterAlpha = 51;
    static constexpr juce::uint8 selectedFillAlpha = 128;
    static constexpr juce::uint8 mouseOverAlpha = 38;

    static juce::Colour summedCurveColour() { return juce::Colour (0xFFFFFFFF); }
    static juce::Colour endFilterCurveColour() { return juce::Colour (0xFFD3D3D3).withAlpha (endFilterAlpha); }

    /** Follows the selected item, the item under the mouse, the key-listened band, whether the
        mouse is over the spectrum and whether band colours are on, all in rootTree. */
    explicit TessaFilterResponsePlotter (juce::ValueTree rootTree);
    ~TessaFilterResponsePlotter() override;

    /** The frequency and level axes (those of band 1's frequency and gain parameters). Message
        thread. */
    void setRanges (juce::NormalisableRange<float> frequencyRange, juce::NormalisableRange<float> gainRange);

    /** Plots an end filter (the high-pass first, then the low-pass) or a band (band 1 first); its
        filters join the change check. Message thread. */
    void addEndFilter (vdn::PlottableFilter& endFilter);
    void addBand (vdn::PlottableFilter& band);

    /** Message thread, every 62 ms: a changed filter asks for new curves. */
    void timerCallback() override;

    /** The plotter and the line drawer join the same parent and render tree, as siblings. */
    void onAddedToParent (juce::Component& parentToUse, vdn::OpenGLMasterRenderer* masterRenderer) override;
    /** The plotter and the line drawer take this component's bounds in the parent. */
    void onResized() override;
    /** The line drawer is drawn while this component is. */
    void renderVisibilityChanged (bool nowVisible) override;

    /** Computes every curve and hands it to the line drawer. Render thread (message thread
        without OpenGL); the graphics and area are not used. */
    void paintContent (juce::Graphics& g, juce::Rectangle<int> area) override;

    std::vector<vdn::PlottableFilter*> endFilters;
    std::vector<vdn::PlottableFilter*> bands;
    vdn::FilterResponsePlotter plotter { this };
    vdn::OpenGLLineDrawer lineDrawer;
    /** Per item: bands 1 to 6, then the high-pass and the low-pass end filter. */
    const std::array<juce::Colour, 8> bandColours;
    juce::OwnedArray<vdn::ValueTreeCallbackUtility::ValueTreeCallbackBase> callbacks;

    std::atomic<bool> keyListenActive { false };
    std::atomic<bool> mouseOverSpectrum { false };
    std::atomic<bool> bandColoursOn { true };
    std::atomic<int> keyListenBand { -1 };
    std::atomic<int> mouseOverIndex { -1 };
    std::atomic<int> currentBand { 0 };

private:
    /** The band or end filter of an item index; null for an index that names none. */
    vdn::PlottableFilter* itemFilter (int index) const;

    void resetMagnitudes();
    void addOutline (juce::Colour colour, float height);
    void addFill (juce::Colour colour, float height);
    void addCurve (juce::Path&& path, int drawMode, juce::Colour colour);

    /** Keeps the drawing out of the filter lists and axes while the message thread sets them. */
    juce::SpinLock setupLock;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TessaFilterResponsePlotter)
};
