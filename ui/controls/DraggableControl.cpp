/*
 * Moves a handle across an area component, with the handle's horizontal and vertical place each
 * tied to one host parameter; a further parameter can follow the mouse wheel. Each Axis keeps a
 * normalised position from 0 to 1. Its APVTSAttachment updates that position from the parameter
 * and calls followParameters, and drags write positions back to the parameter. refresh recomputes
 * the handle square from both positions, publishes it with applyBounds, asks for a repaint and
 * updates the pop-up text. The component itself keeps the area's bounds, so hitTest and paint work
 * from the published square. Drags subtract the offset taken at mouse-down, and holding Shift,
 * Ctrl or Alt locks a drag to one direction.
 */
#include "DraggableControl.h"

namespace vdn
{
void DraggableControl::Axis::attachToParameter (juce::RangedAudioParameter& parameter)
{
    range = parameter.getNormalisableRange();

    auto newAttachment = std::make_unique<APVTSAttachment> (parameter, [this] (float plainValue)
    {
        // Values that arrive before the new attachment is stored, or after it is reset, are
        // dropped.
        if (attachment == nullptr)
            return;

        // While the flag is raised, setNormalisedPosition returns early, so a value following the
        // parameter is not sent back to it.
        const juce::ScopedValueSetter<bool> applying (attachment->updating, true);
        // Clamped because a plain value outside the copied range would map below 0 or above 1.
        position = juce::jlimit (0.0f, 1.0f, range.convertTo0to1 (plainValue));
        owner->followParameters();
    });

    // Assigning here destroys any earlier attachment of this axis, so it stops following its old
    // parameter.
    attachment = std::move (newAttachment);
    attachment->sendInitialUpdate();

    // The attachment hands values over at its next tick; the handle starts at the parameter's
    // current value rather than at the area's edge until then.
    position = juce::jlimit (0.0f, 1.0f, range.convertTo0to1 (parameter.convertFrom0to1 (parameter.getValue())));
    owner->followParameters();
}

void DraggableControl::Axis::setNormalisedPosition (float p)
{
    // The position is refused when the axis is unbound, while a parameter value is being applied,
    // or when it is NaN or infinite (for example from a zero-sized area).
    if (attachment == nullptr || attachment->updating || ! std::isfinite (p))
        return;

    p = juce::jlimit (0.0f, 1.0f, p);
    position = p;
    // Sends the plain value; on a linear range of 0 to 100, a position of 0.25 sends 25.
    attachment->setValue (range.convertFrom0to1 (p));
}

//==============================================================================
DraggableControl::DraggableControl (juce::Component& dragArea)
    : area (dragArea)
{
    setName ("Draggable Control");
    setPaintingIsUnclipped (true);
    // The pop-up is placed in the drag area and moves with the handle while it is dragged.
    popUpSettings.parent = &area;
    popUpSettings.followDrag = true;
    // paintContent reads this atomic copy rather than calling isEnabled.
    enabledForPaint = isEnabled();
}

DraggableControl::~DraggableControl()
{
    // Leaving the render tree first keeps paints from running while the bindings below are torn
    // down.
    leaveRenderTree();
    wheelControl.reset();
    yAxis.attachment.reset();
    xAxis.attachment.reset();
    // Clearing drops any pending call scheduled by paintContent, whose lambda captures this.
    delayedCalls.clear();
}

void DraggableControl::attachAxis (juce::RangedAudioParameter& parameter, bool isXAxis)
{
    (isXAxis ? xAxis : yAxis).attachToParameter (parameter);
    // The name then includes the names of both bound axes.
    updateName();
}

void DraggableControl::setWheelParameter (juce::AudioProcessorValueTreeState& apvts, const juce::String& parameterID)
{
    wheelControl.reset();
    // The old slider is destroyed before the new one is made, so only one wheel binding exists at
    // a time.
    wheelControl = std::make_unique<APVTSComponent<SliderUpdater::RateLimitedSlider>> (apvts, parameterID);

    // The binding hands the slider its value at its next tick; a wheel turn before that must
    // step from the parameter's value, not from the slider's empty start.
    if (auto* parameter = wheelControl->parameter)
        wheelControl->setValue (parameter->convertFrom0to1 (parameter->getValue()), juce::dontSendNotification);
}

void DraggableControl::setHandleSize (int width, int height)
{
    handleWidth = width;
    handleHeight = height;
    refresh();
}

void DraggableControl::refresh()
{
    updatePosition();
    requestRepaint (true);
    updatePopUpText();
}

void DraggableControl::followParameters()
{
    refresh();
}

void DraggableControl::setHovered (bool shouldBeHovered)
{
    // The repaint and onHoverChanged happen only on a real change; hovered still holds the old
    // state while the callback runs.
    if (shouldBeHovered != hovered)
    {
        requestRepaint (true);

        if (onHoverChanged)
            onHoverChanged (shouldBeHovered);
    }

    updatePopUpText();
    hovered = shouldBeHovered;
}

void DraggableControl::updatePosition()
{
    const auto areaWidth = area.getWidth();
    const auto areaHeight = area.getHeight();
    // Stored for paintContent, which skips painting while the component has no size.
    componentHasSize = getWidth() > 0 && getHeight() > 0;
    const auto width = handleWidth.load();
    const auto height = handleHeight.load();

    // An unbound axis centres the handle on that axis; for example, with an area 200 wide, an x
    // position of 0.25 and a handle 20 wide, cx is 50 and left is 40.
    const auto cx = (float) areaWidth * (xAxis.isBound() ? xAxis.position.load() : 0.5f);
    // Inverted so that a position of 1 puts the handle at the top of the area.
    const auto cy = (float) areaHeight * (yAxis.isBound() ? 1.0f - yAxis.position.load() : 0.5f);
    const auto left = (int) (cx - (float) width * 0.5f);
    const auto top = (int) (cy - (float) height * 0.5f);

    // The square is published the same way with or without an OpenGL master: the component keeps
    // the area's bounds, and hitTest and the software paint use the published square.
    applyBounds ({ left, top, width, height }, true);
    area.repaint (0, 0, 1, 1);

    // A handle that sticks out of the area repaints on every move, and once more after it returns
    // inside.
    const auto inside = left >= 0 && top >= 0 && left + width <= areaWidth && top + height <= areaHeight;

    if (! inside)
    {
        requestRepaint (true);
        wasOutside = true;
    }
    else if (wasOutside)
    {
        requestRepaint (true);
        wasOutside = false;
    }

    updatePopUpText();
}

void DraggableControl::updatePopUpText()
{
    const auto xText = xAxis.isBound() ? xAxis.attachment->getCurrentValueAsText() : juce::String();
    const auto yText = yAxis.isBound() ? yAxis.attachment->getCurrentValueAsText() : juce::String();
    // Trimming drops the joining space when only one axis is bound, or both text parts when
    // neither is.
    setPopUpText ((xText + " " + yText).trim());
}

void DraggableControl::updateName()
{
    const auto xName = xAxis.isBound() ? xAxis.attachment->getName() : juce::String();
    const auto yName = yAxis.isBound() ? yAxis.attachment->getName() : juce::String();
    setName ("Draggable: " + xName + " " + yName);
}

//==============================================================================
void DraggableControl::paintContent (juce::Graphics& g, juce::Rectangle<int> paintArea)
{
    const auto height = handleHeight.load();

    // The image is still sized for the whole area (a resize has not reached it yet).
    if (paintArea.getHeight() > 3 * height)
    {
        // Asks again until the image shrinks; with a handle 20 high, a paint area 200 high exceeds
        // 60 and is skipped.
        requestRepaint (true);
        return;
    }

    if (! componentHasSize.load())
        return;

    // The first paint with a sized area stores that area, so this scheduling happens once rather
    // than on every paint.
    if ((firstPaintArea.getWidth() <= 0 || firstPaintArea.getHeight() <= 0) && firstPaintArea != paintArea)
    {
        delayedCalls.callAfterDelay (0.001, [this]
        {
            updateGeometry();
            updatePosition();
            requestRepaint (true);
            updatePopUpText();
        }, 10);

        firstPaintArea = paintArea;
    }

    if (paintHandle)
        paintHandle (g,
                     { paintArea.getX(), paintArea.getY(), juce::jmax (0, paintArea.getWidth() - 1), juce::jmax (0, paintArea.getHeight() - 1) },
                     { paintArea.getWidth() / 2, paintArea.getHeight() / 2 },
                     xAxis.engaged.load(), yAxis.engaged.load(), paintParameter, enabledForPaint.load());
}

void DraggableControl::onResized()
{
    updateGeometry();
    refresh();
}

void DraggableControl::onMoved()
{
    refresh();
}

void DraggableControl::onVisibilityChanged()
{
    refresh();
}

void DraggableControl::onEnablementChanged (bool isNowEnabled)
{
    // Only the copy read by paintContent is updated here.
    enabledForPaint = isNowEnabled;
}

void DraggableControl::reattachChildren()
{
    CachedImageComponent::reattachChildren();
    // Clicks are still answered: hitTest below decides, and it ignores these flags.
    setInterceptsMouseClicks (false, false);
}

void DraggableControl::paint (juce::Graphics& g)
{
    const auto square = getPublishedBounds();
    const juce::Graphics::ScopedSaveState saved (g);
    // Shifts drawing to the published square; with the component at (10, 10) and the square at
    // (50, 40), the origin becomes (40, 30).
    g.setOrigin (square.getPosition() - getPosition());
    CachedImageComponent::paint (g);
}

//==============================================================================
void DraggableControl::applyCursorRule()
{
    if (! changesCursor)
        return;

    const auto x = xAxis.engaged.load();
    const auto y = yAxis.engaged.load();

    // The cursor names the directions in which a drag moves the handle.
    if (x && y)
        setMouseCursor (juce::MouseCursor::UpDownLeftRightResizeCursor);
    else if (x)
        setMouseCursor (juce::MouseCursor::LeftRightResizeCursor);
    else if (y)
        setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
    else
        setMouseCursor (juce::MouseCursor::NormalCursor);
}

void DraggableControl::mouseMove (const juce::MouseEvent& event)
{
    if (onMouseMove)
        onMouseMove (event);

    applyCursorRule();
}

void DraggableControl::mouseEnter (const juce::MouseEvent&)
{
    // Only bound axes become engaged, so an axis without a parameter never moves on drag or wheel.
    xAxis.engaged = xAxis.isBound();
    yAxis.engaged = yAxis.isBound();
    applyCursorRule();
    setHovered (true);
}

void DraggableControl::mouseExit (const juce::MouseEvent& event)
{
    xAxis.engaged = false;
    yAxis.engaged = false;

    // The cursor is reset on the component that received the event.
    if (changesCursor && event.originalComponent != nullptr)
        event.originalComponent->setMouseCursor (juce::MouseCursor::NormalCursor);

    setHovered (false);
}

void DraggableControl::mouseDown (const juce::MouseEvent& event)
{
    const auto p = event.getEventRelativeTo (&area).position;
    const auto areaWidth = (float) area.getWidth();
    const auto areaHeight = (float) area.getHeight();
    // The offset from the handle's centre keeps the handle from jumping to the pointer; with an
    // area 200 wide, an x position of 0.5 and a click at 110, the offset is 10; the vertical part
    // is 0 for an unbound y axis.
    grabOffset = { p.x - areaWidth * xAxis.position.load(),
                   p.y - (yAxis.isBound() ? (1.0f - yAxis.position.load()) * areaHeight : 0.0f) };

    // The offset is still recorded when no axis is engaged; only the callbacks below are skipped.
    if (! xAxis.engaged.load() && ! yAxis.engaged.load())
        return;

    const auto rightButton = event.mods.isRightButtonDown();

    if (! rightButton && onMouseDown)
        onMouseDown (isEnabled());

    if (rightButton && onRightMouseDown)
        onRightMouseDown (isEnabled(), event);

    const auto clicks = event.getNumberOfClicks();

    // Every even click count (2, 4, and so on) counts as a double click.
    if (clicks != 0 && clicks % 2 == 0 && onDoubleClick)
        onDoubleClick (isEnabled());

    requestRepaint (true);
}

void DraggableControl::mouseDrag (const juce::MouseEvent& event)
{
    if (! event.mouseWasDraggedSinceMouseDown())
        return;

    auto p = event.getEventRelativeTo (&area).position - grabOffset;

    if (event.mods.isShiftDown() || event.mods.isCtrlDown() || event.mods.isAltDown())
    {
        // Holding Shift, Ctrl or Alt locks the drag to one direction: the first point becomes the
        // origin, and the direction is chosen once the pointer has moved more than
        // lockDecisionDistance from it.
        if (! lockStarted)
        {
            lockOrigin = p;
            lockStarted = true;
        }

        if (! lockDecided && lockOrigin.getDistanceFrom (p) > lockDecisionDistance)
        {
            lockDecided = true;
            // From origin (0, 0) to (12, 3), horizontal wins and y stays pinned; until the
            // direction is decided, lockHorizontal keeps its earlier value.
            lockHorizontal = std::abs (p.x - lockOrigin.x) > std::abs (p.y - lockOrigin.y);
        }

        if (lockHorizontal)
            p.y = lockOrigin.y;
        else
            p.x = lockOrigin.x;
    }
    else
    {
        // Releasing the modifiers lets the next held modifier start a fresh lock.
        lockStarted = false;
        lockDecided = false;
    }

    // The lock state is updated even while the control is disabled; only the parameter changes are
    // skipped.
    if (! isEnabled())
        return;

    // An area without size has no positions to map to: dividing by it would send NaN or infinite
    // values to the host.
    const auto areaWidth = (float) area.getWidth();
    const auto areaHeight = (float) area.getHeight();

    if (areaWidth <= 0.0f || areaHeight <= 0.0f)
        return;

    bool moved = false;

    if (xAxis.engaged.load())
    {
        xAxis.setNormalisedPosition (p.x / areaWidth);
        moved = true;
    }

    if (yAxis.engaged.load())
    {
        // Inverted, so that the top of the area gives 1.
        yAxis.setNormalisedPosition (1.0f - p.y / areaHeight);
        moved = true;
    }

    if (moved && onDragged)
        onDragged();
}

void DraggableControl::mouseUp (const juce::MouseEvent&)
{
    // The next locked drag starts from a new origin.
    lockStarted = false;
    lockDecided = false;
}

void DraggableControl::mouseWheelMove (const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel)
{
    if (! xAxis.engaged.load() && ! yAxis.engaged.load())
        return;

    auto details = wheel;
    // Horizontal wheel movement is dropped, and vertical movement is scaled by wheelScale (and by
    // a further 0.01 for touch input).
    details.deltaX = 0.0f;
    details.deltaY = wheel.deltaY * wheelScale;

    if (event.source.getType() == juce::MouseInputSource::InputSourceType::touch)
        details.deltaY *= 0.01f;

    if (wheelControl != nullptr)
    {
        // The bound slider turns the wheel into a parameter change.
        wheelControl->mouseWheelMove (event, details);

        if (auto* parameter = wheelControl->parameter)
            setPopUpText (parameter->getText (parameter->getValue(), 999));
        else
            setPopUpText ({});
    }
}

bool DraggableControl::hitTest (int x, int y)
{
    const auto square = getPublishedBounds();
    // Converts to the parent's coordinates, in which the square is published; the right and bottom
    // edges are excluded.
    const auto inArea = juce::Point<int> (x, y) + getPosition();
    return square.getX() <= inArea.x && inArea.x < square.getRight()
        && square.getY() <= inArea.y && inArea.y < square.getBottom();
}
} // namespace vdn
