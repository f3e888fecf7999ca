#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace vdn
{
/** A transparent component laid in the place of a widget's own framework component: it receives
    the mouse events and hands each, unchanged, to the widget's component. While that component is
    hidden (a cached widget draws it through its image), resizing the pass-through moves the
    component along with it.

    The target is held by weak reference only: when it is deleted first, the pass-through forwards
    nothing and keeps its last name. */
class MouseEventPassThrough : public juce::Component,
                              public juce::SettableTooltipClient
{
public:
    explicit MouseEventPassThrough (juce::Component& targetComponent);
    ~MouseEventPassThrough() override;

    /** The component this pass-through stands for, or null once it has been deleted. */
    juce::Component* getTarget() const noexcept { return target.get(); }

    void mouseMove (const juce::MouseEvent& e) override;
    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    void mouseMagnify (const juce::MouseEvent& e, float scaleFactor) override;

    void resized() override;
    void visibilityChanged() override;

    /** Every component that receives the events, in order; entries whose component is gone are
        skipped. */
    std::vector<juce::WeakReference<juce::Component>> targets;

private:
    template <typename Forward>
    void forEachTarget (Forward&& forward)
    {
        // A handler may delete a later target (or this pass-through's owner may be notified and
        // delete further targets): copy the references and test each before use.
        const auto current = targets;

        for (const auto& ref : current)
            if (auto* component = ref.get())
                forward (*component);
    }

    void refreshName();
    void copyTargetCursor();

    juce::WeakReference<juce::Component> target;
    bool isResizing = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MouseEventPassThrough)
};
} // namespace vdn
