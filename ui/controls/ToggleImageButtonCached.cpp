/*
 * Draws a toggle button into a cached image, which under OpenGL is painted off the message thread.
 * On the message thread each state change refreshes two atomic copies of the button's look, the
 * toggle state and whether the on image shows, and paintContent reads only those copies together
 * with the images and placements. When both images are valid it draws the chosen image scaled to
 * the area plus per-look offsets and size adjustments. Otherwise it calls customPainter, which by
 * default fills or outlines the area. An optional LabelCached sits on top, ignores the mouse and
 * is recoloured by the toggle state.
 */
#include "ToggleImageButtonCached.h"

namespace vdn
{
ToggleImageButtonCached::ToggleImageButtonCached (const juce::String& name)
{
    setName ("ToggleImageButtonCached " + name);
    setColour (juce::ToggleButton::tickColourId, juce::Colours::white);
    setColour (juce::ToggleButton::tickDisabledColourId, juce::Colours::white);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);

    // An empty name creates no label; setLabelText can still add one later.
    if (name.isNotEmpty())
        setLabelText (name);

    // Hovering does not repaint the button; repaints come only from state changes through
    // requestRepaint.
    setRepaintsOnMouseActivity (false);
    // stateChanged also recolours the label, which buttonStateChanged does not do.
    onStateChange = [this] { stateChanged(); };

    // Under OpenGL the image has the full pixel size of the viewport.
    imageState.applyRenderScale = false;
    requestRepaint (true);

    // Used while either image is invalid: an on state fills the area in the tick colour, and an
    // off state draws a 1 px outline in the disabled tick colour. The constructor sets both
    // colours to white.
    customPainter = [] (juce::Graphics& g, juce::Rectangle<int> area, bool shownOn, ToggleImageButtonCached& button)
    {
        if (shownOn)
        {
            g.setColour (button.findColour (juce::ToggleButton::tickColourId));
            g.fillRect (area);
        }
        else
        {
            g.setColour (button.findColour (juce::ToggleButton::tickDisabledColourId));
            g.drawRect (area, 1);
        }
    };
}

ToggleImageButtonCached::~ToggleImageButtonCached()
{
    leaveRenderTree();
}

void ToggleImageButtonCached::setLabelText (const juce::String& newText)
{
    if (label == nullptr)
    {
        label = std::make_unique<LabelCached> (newText, newText);
        label->setInterceptsMouseClicks (false, false);

        if (label->getJustificationType() != juce::Justification (juce::Justification::centred))
            label->setJustificationType (juce::Justification::centred);

        addAndMakeVisibleCached (*label);
    }

    // The label first covers the whole button; onResized then applies the insets and offsets.
    label->setText (newText, juce::sendNotification);
    label->setBounds (0, 0, getWidth(), getHeight());
}

void ToggleImageButtonCached::refreshShownState()
{
    const auto on = getToggleState();
    toggledOn = on;
    // A button that does not toggle on click shows the on look only while it is held down, like a
    // momentary switch; a toggling button follows only its toggle state.
    onLookShown = on || (! getClickingTogglesState() && getState() == juce::Button::buttonDown);
}

void ToggleImageButtonCached::buttonStateChanged()
{
    // Every state change passes here, also those made without notification.
    refreshShownState();
    requestRepaint (true);
}

void ToggleImageButtonCached::stateChanged()
{
    refreshShownState();

    if (label != nullptr)
    {
        label->setColour (juce::Label::textColourId, getToggleState() ? labelOnColour : labelOffColour);
        label->repaint();
    }

    requestRepaint (true);
}

void ToggleImageButtonCached::visibilityChanged()
{
    // Both bases need the call: the ToggleButton's own handling and the cached-image component's.
    juce::ToggleButton::visibilityChanged();
    CachedImageComponent<juce::ToggleButton>::visibilityChanged();
}

void ToggleImageButtonCached::paintContent (juce::Graphics& g, juce::Rectangle<int> area)
{
    if (! onImage.isValid() || ! offImage.isValid())
    {
        // The atomic copy is read here, not getToggleState(), because this may run on the render
        // thread.
        customPainter (g, area, toggledOn.load(), *this);
        return;
    }

    const auto onLook = onLookShown.load();
    // Index into the per-look placement arrays: 0 for on, 1 for off.
    const auto look = onLook ? 0 : 1;
    const auto& image = onLook ? onImage : offImage;

    // The narrower (lower) of the two images is drawn smaller by the difference, so that both
    // keep their own size when the adjustments are made for the larger one.
    const auto onNarrower = onImage.getWidth() < offImage.getWidth();
    const auto onLower = onImage.getHeight() < offImage.getHeight();
    // With an on image 40 px wide and an off image 50 px wide, onNarrower is true. While the on
    // look shows, widthCorrection is 10, so the on image is drawn 10 px narrower than the area
    // plus its adjustment; the off look gets no correction.
    const auto widthCorrection = onLook == onNarrower ? std::abs (onImage.getWidth() - offImage.getWidth()) : 0;
    const auto heightCorrection = onLook == onLower ? std::abs (onImage.getHeight() - offImage.getHeight()) : 0;

    const juce::Graphics::ScopedSaveState saved (g);
    g.setOpacity (1.0f);
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    // The whole source image is drawn into a rectangle placed at the look's x and y offsets.
    g.drawImage (image,
                 imageX[(size_t) look], imageY[(size_t) look],
                 area.getWidth() + imageWidthAdjust[(size_t) look] - widthCorrection,
                 area.getHeight() + imageHeightAdjust[(size_t) look] - heightCorrection,
                 0, 0, image.getWidth(), image.getHeight());
}

void ToggleImageButtonCached::onResized()
{
    if (label == nullptr)
        return;

    // labelInset holds the vertical inset first. On a 100×40 button with insets {5, 10}, the label
    // is 80×30 at (10, 5) plus labelOffset, and its size never goes below 0.
    const auto vertical = labelInset[0];
    const auto horizontal = labelInset[1];
    label->setBounds (horizontal + labelOffset[0], vertical + labelOffset[1],
                      juce::jmax (0, getWidth() - 2 * horizontal), juce::jmax (0, getHeight() - 2 * vertical));
}
} // namespace vdn
