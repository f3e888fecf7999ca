/*
 * Forwards each mouse callback it receives, with the event unchanged, to every live entry of
 * targets, in list order. The constructor seeds that list with the component it stands for; more
 * entries may be appended later. The name and cursor are copied from that first component.
 * resized() also pushes this component's bounds onto it while it is hidden, guarded against
 * re-entry.
 */
#include "MouseEventPassThrough.h"

namespace vdn
{
MouseEventPassThrough::MouseEventPassThrough (juce::Component& targetComponent)
    : target (&targetComponent)
{
    refreshName();
    // The cursor is copied only here and in visibilityChanged(), so a cursor the target sets later
    // appears only after this component is shown or hidden again.
    copyTargetCursor();
    targets.emplace_back (&targetComponent);
}

MouseEventPassThrough::~MouseEventPassThrough() = default;

void MouseEventPassThrough::mouseMove (const juce::MouseEvent& e)
{
    // Each callback below follows this pattern: one forward per live target, and a deleted target
    // is skipped.
    forEachTarget ([&e] (juce::Component& c) { c.mouseMove (e); });
}

void MouseEventPassThrough::mouseEnter (const juce::MouseEvent& e)
{
    forEachTarget ([&e] (juce::Component& c) { c.mouseEnter (e); });
}

void MouseEventPassThrough::mouseExit (const juce::MouseEvent& e)
{
    forEachTarget ([&e] (juce::Component& c) { c.mouseExit (e); });
}

void MouseEventPassThrough::mouseDown (const juce::MouseEvent& e)
{
    forEachTarget ([&e] (juce::Component& c) { c.mouseDown (e); });
}

void MouseEventPassThrough::mouseDrag (const juce::MouseEvent& e)
{
    forEachTarget ([&e] (juce::Component& c) { c.mouseDrag (e); });
}

void MouseEventPassThrough::mouseUp (const juce::MouseEvent& e)
{
    forEachTarget ([&e] (juce::Component& c) { c.mouseUp (e); });
}

void MouseEventPassThrough::mouseDoubleClick (const juce::MouseEvent& e)
{
    forEachTarget ([&e] (juce::Component& c) { c.mouseDoubleClick (e); });
}

void MouseEventPassThrough::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    forEachTarget ([&e, &wheel] (juce::Component& c) { c.mouseWheelMove (e, wheel); });
}

void MouseEventPassThrough::mouseMagnify (const juce::MouseEvent& e, float scaleFactor)
{
    forEachTarget ([&e, scaleFactor] (juce::Component& c) { c.mouseMagnify (e, scaleFactor); });
}

void MouseEventPassThrough::resized()
{
    // Set while this method is calling into the target, so a nested resize caused by that call
    // returns here at once.
    if (isResizing)
        return;

    refreshName();

    auto* component = target.get();

    // Only a target that still exists, is hidden, and sits under a showing pass-through follows
    // these bounds; a visible target keeps its own layout.
    if (component == nullptr || component->isVisible() || ! isShowing())
        return;

    // The hidden component's resized() may lay out something that resizes this pass-through
    // again; that nested call must not start another round.
    const juce::ScopedValueSetter<bool> guard (isResizing, true);
    // The rectangle is taken in this component's parent's coordinates and applied in the target's
    // parent's coordinates.
    component->setBounds (getBounds());

    // setBounds only reports a change; the component lays itself out for the new size here even
    // when its bounds already matched.
    if (auto* stillThere = target.get())
        stillThere->resized();
}

void MouseEventPassThrough::visibilityChanged()
{
    refreshName();
    copyTargetCursor();
}

void MouseEventPassThrough::refreshName()
{
    if (auto* component = target.get())
        setName ("MouseBlock for: " + component->getName());
}

void MouseEventPassThrough::copyTargetCursor()
{
    if (auto* component = target.get())
        setMouseCursor (component->getMouseCursor());
}
} // namespace vdn
