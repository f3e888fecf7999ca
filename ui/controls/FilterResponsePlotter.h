#pragma once

#include <ui/controls/FilterResponseCurve.h>
#include <ui/infra/CachedImageComponent.h>
#include <ui/infra/OpenGLLineDrawer.h>
#include <ui/infra/SharedInstanceManagers.h>

#include <juce_gui_basics/juce_gui_basics.h>

namespace vdn
{
/** Draws the combined magnitude response of a set of filters (and, on request, each filter alone
    as a filled curve) with an OpenGL line drawer. The curve is computed on the shared
    "GlobalManagedThread" of all plotters, at most every 50 ms and only when a filter changed or
    the plotter's geometry did, and only while the plotter is visible.

    An owner that draws the curves itself stops the timer, sets externallyDrawn and uses the
    computing half (FilterResponseCurve) directly; the plotter then only keeps its drawer empty. */
class FilterResponsePlotter : public juce::Timer,
                              public CachedImageComponent<juce::Component>,
                              public GlobalThreadedActionInstance<FilterResponsePlotter>,
                              public FilterResponseCurve
{
public:
    using ThreadMembership = GlobalThreadedActionInstance<FilterResponsePlotter>;

    explicit FilterResponsePlotter (juce::Component* ownerComponent = nullptr);
    ~FilterResponsePlotter() override;

    /** Message thread, every 50 ms: a changed filter asks for a new curve. */
    void timerCallback() override;

    void onResized() override;
    void onOpenGLContextCreated() override;
    void onRepaintRequested() override;

    /** The threaded action: recomputes and redraws the curve when asked to. */
    void updateResponse();
    void runThreadedAction() { updateResponse(); }

    using FilterResponseCurve::createResponsePath;
    using FilterResponseCurve::createFilledResponsePath;

    /** The curve paths for the height of the plotter's OpenGL viewport. */
    void createResponsePath (juce::Path& path);
    void createFilledResponsePath (juce::Path& path);

    /** The component that holds the plotter; null when not given. */
    juce::Component* owner = nullptr;
    OpenGLLineDrawer lineDrawer;

private:
    void addCurve (juce::Path& path, juce::uint32 colour);
    void drawIndividualPass (float height, bool highlightedPass);

    /** Keeps the message thread's clearing of the drawer out of a set being prepared. */
    juce::CriticalSection drawLock;

    JUCE_DECLARE_NON_COPYABLE (FilterResponsePlotter)
};
} // namespace vdn
