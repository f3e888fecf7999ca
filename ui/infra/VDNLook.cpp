/*
 * Gives the editor its look: it chooses the default sans-serif face, sets dark backgrounds and
 * draws rotary sliders, buttons, toggles and combo boxes in its own style. The rotary knob is
 * built in layers, each painted over the last: track and value arcs, body, a ring with a gap, a
 * highlight, a pointer wedge, one outline around body and pointer, and an indicator. Text-editor
 * outlines and corner resizers are not drawn. A tooltip window is shared process-wide through
 * SharedInstanceHolder.
 */
#include "VDNLook.h"

#include <core/Constants.h>

namespace vdn
{
const juce::String VDNLook::defaultTypefaceName ("Verdana");
// The slider property read by createSliderTextBox; when present, its value becomes the height of
// the text box's font.
const juce::Identifier VDNLook::sliderFontSizeProperty ("SliderFontSize");

namespace
{
    const juce::Colour grey (0xff808080);
    const juce::Colour darkGrey (0xff333333); // the grey at brightness 0.2

    // Angle 0 points straight up and angles grow clockwise, the same convention as JUCE arcs:
    // centre (10,10), radius 5 and angle pi/2 give (15,10).
    juce::Point<float> pointOnCircle (juce::Point<float> centre, float radius, float angle)
    {
        return { centre.x + radius * std::sin (angle), centre.y - radius * std::cos (angle) };
    }

    /** An arc about centre that starts a new sub-path. An arc of radius 0 is its centre point:
        JUCE adds nothing for it, and a line drawn on from an empty path would start at the origin. */
    void addArc (juce::Path& path, juce::Point<float> centre, float radius, float rotation, float from, float to)
    {
        // The final true makes the arc start its own sub-path, so it never joins onto what the
        // path already holds.
        if (radius > 0.0f)
            path.addCentredArc (centre.x, centre.y, radius, radius, rotation, from, to, true);
        else
            path.startNewSubPath (centre);
    }

    // Reads the list of installed family names on every call; the match is exact and
    // case-sensitive.
    bool isTypefaceInstalled (const juce::String& name)
    {
        return juce::Font::findAllTypefaceNames().contains (name);
    }
}

VDNLook::VDNLook()
{
    // Verdana is chosen by name only when it is installed; otherwise the face from
    // defaultUiTypeface() becomes the default, so the substitute is picked here rather than by the
    // platform.
    if (isTypefaceInstalled (defaultTypefaceName))
        setDefaultSansSerifTypefaceName (defaultTypefaceName);
    else
        setDefaultSansSerifTypeface (defaultUiTypeface());

    // Windows, menus, text editors and alert windows share one dark background; only the
    // highlighted menu item is lighter.
    setColour (juce::ResizableWindow::backgroundColourId, juce::Colour (0xff262626));
    setColour (juce::PopupMenu::backgroundColourId, juce::Colour (0xff262626));
    setColour (juce::PopupMenu::highlightedBackgroundColourId, juce::Colour (0xff303030));
    setColour (juce::TextEditor::backgroundColourId, juce::Colour (0xff262626));
    setColour (juce::AlertWindow::backgroundColourId, juce::Colour (0xff262626));
}

void VDNLook::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                float sliderPos, float startAngle, float endAngle, juce::Slider& slider)
{
    // A margin of 10 is kept on every side, and jmax stops tiny sliders from going negative. For a
    // 100 x 80 slider: area 80 x 60, radius 30, line width 4.5, arcRadius 27.75, innerRadius 22.2.
    const auto areaWidth = (float) juce::jmax (width - 20, 0);
    const auto areaHeight = (float) juce::jmax (height - 20, 0);
    const auto radius = juce::jmin (areaWidth, areaHeight) / 2.0f;
    const auto lineWidth = 0.15f * radius;
    const auto arcRadius = radius - lineWidth / 2.0f;
    const auto innerRadius = 0.8f * arcRadius;

    // With the even 10-pixel margin both centres coincide, except when the width or height is
    // under 20, because the area is then clamped to zero.
    const juce::Point<float> arcCentre ((float) x + 10.0f + areaWidth / 2.0f, (float) y + 10.0f + areaHeight / 2.0f);
    const juce::Point<float> knobCentre ((float) x + (float) width / 2.0f, (float) y + (float) height / 2.0f);
    // sliderPos is the value's proportion of the range: start -2.5, end 2.5 and position 0.5 give
    // angle 0, straight up.
    const auto angle = startAngle + sliderPos * (endAngle - startAngle);
    const auto fill = slider.findColour (juce::Slider::rotarySliderFillColourId);
    const auto enabled = slider.isEnabled();

    const juce::PathStrokeType arcStroke (1.1f * lineWidth, juce::PathStrokeType::curved, juce::PathStrokeType::square);
    const juce::PathStrokeType thinStroke (1.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt);

    // All arcs are stroked with the same square-capped stroke, 1.1 times the line width.
    const auto strokeArc = [&] (float arcRadiusToUse, float from, float to, juce::Colour colour)
    {
        juce::Path arc;
        addArc (arc, arcCentre, arcRadiusToUse, 0.0f, from, to);
        g.setColour (colour);
        g.strokePath (arc, arcStroke);
    };

    // Track, and the value arc over it.
    strokeArc (innerRadius, startAngle - 0.01f, endAngle, darkGrey);

    // Disabled sliders show only the track. The value arc starts where the track does and ends
    // 0.18 rad past the current angle, inside the span the pointer covers.
    if (enabled)
        strokeArc (innerRadius, startAngle - 0.01f, angle + 0.18f, fill);

    // Body.
    const auto bodyRadius = 0.99f * innerRadius;
    g.setColour (grey);
    g.fillEllipse (knobCentre.x - bodyRadius, knobCentre.y - bodyRadius, 2.0f * bodyRadius, 2.0f * bodyRadius);

    // Ring with a gap at the pointer.
    {
        const auto ringRadius = 0.75f * innerRadius;
        juce::Path ring;
        // Rotating by the value angle keeps the ring's 0.16 rad gap under the pointer as the value
        // changes.
        addArc (ring, arcCentre, ringRadius, angle, 0.08f, juce::MathConstants<float>::twoPi - 0.08f);
        // The ring is a thin black line with alpha 178 near the knob's top-left and 153 at the far
        // end of the gradient.
        g.setGradientFill (juce::ColourGradient (juce::Colours::black.withAlpha ((juce::uint8) 178),
                                                 knobCentre.x - 15.0f, knobCentre.y - 15.0f,
                                                 juce::Colours::black.withAlpha ((juce::uint8) 153),
                                                 areaWidth, areaHeight, false));
        g.strokePath (ring, thinStroke);
    }

    // Highlight.
    {
        const auto highlightRadius = 0.75f * innerRadius;
        // A linear gradient, not a radial one: white fades from alpha 153 at the circle's top-left
        // corner to clear at its centre, and everything past the centre stays clear.
        g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha ((juce::uint8) 153),
                                                 knobCentre.x - highlightRadius, knobCentre.y - highlightRadius,
                                                 juce::Colours::white.withAlpha ((juce::uint8) 0),
                                                 knobCentre.x, knobCentre.y, false));
        g.fillEllipse (knobCentre.x - highlightRadius, knobCentre.y - highlightRadius,
                       2.0f * highlightRadius, 2.0f * highlightRadius);
    }

    // One tip, at 0.7 of innerRadius inside the body, is shared by the pointer and the outline,
    // and both paths close onto it.
    const auto pointerTip = pointOnCircle (arcCentre, 0.7f * innerRadius, angle - 0.01f);

    // Pointer.
    {
        juce::Path pointer;
        // This arc covers the 0.6 rad centred on the value at innerRadius; joined to the tip, it
        // forms a wedge filled in the slider's fill colour.
        addArc (pointer, arcCentre, innerRadius, 0.0f, angle + 0.3f, angle - 0.3f);
        pointer.lineTo (pointerTip);
        pointer.closeSubPath();
        g.setColour (fill);
        g.fillPath (pointer);
    }

    // Outline of body and pointer.
    {
        const auto outlineRadius = 0.99f * innerRadius;
        juce::Path outline;
        // The outline leaves out the same 0.6 rad, rotated to the value angle, and runs through
        // the tip, so one stroke traces both the body and the edges of the pointer.
        addArc (outline, arcCentre, outlineRadius, angle, 0.3f, juce::MathConstants<float>::twoPi - 0.3f);
        outline.lineTo (pointerTip);
        outline.closeSubPath();
        g.setColour (juce::Colours::black);
        g.strokePath (outline, juce::PathStrokeType (1.1f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
    }

    // Indicator along the outer arc.
    if (enabled)
    {
        juce::Path indicator;
        // Drawn in the text-box text colour: along the outer arc up to the value, then inward to
        // 0.75 of arcRadius.
        addArc (indicator, arcCentre, arcRadius, 0.0f, startAngle - 0.01f, angle);
        indicator.lineTo (pointOnCircle (arcCentre, 0.75f * arcRadius, angle - 0.01f));
        g.setColour (slider.findColour (juce::Slider::textBoxTextColourId));
        g.strokePath (indicator, juce::PathStrokeType (1.2f, juce::PathStrokeType::curved, juce::PathStrokeType::square));
    }
}

juce::Label* VDNLook::createSliderTextBox (juce::Slider& slider)
{
    // Starts from the standard V4 text box and changes only the font, and only when the slider has
    // the size property; a size stored as an int converts to double just as well.
    auto* label = juce::LookAndFeel_V4::createSliderTextBox (slider);

    if (const auto* fontSize = slider.getProperties().getVarPointer (sliderFontSizeProperty))
        label->setFont (juce::Font ((float) (double) *fontSize, juce::Font::plain));

    return label;
}

void VDNLook::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                                    bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    // The half-pixel inset puts the 1-pixel outline on whole pixels: a 40 x 20 button gives the
    // rectangle (0.5, 0.5, 39, 19).
    const juce::Rectangle<float> bounds (0.5f, 0.5f,
                                         (float) juce::jmax (button.getWidth() - 1, 0),
                                         (float) juce::jmax (button.getHeight() - 1, 0));
    constexpr auto cornerSize = 4.0f;

    // A button with keyboard focus keeps its saturation, while others get 20% more; disabled
    // buttons lose 20% alpha. Pressed wins over hover: contrasting 0.2 against 0.05.
    auto base = backgroundColour.withMultipliedSaturation (button.hasKeyboardFocus (true) ? 1.0f : 1.2f)
                                .withMultipliedAlpha (button.isEnabled() ? 1.0f : 0.8f);

    if (shouldDrawButtonAsDown)
        base = base.contrasting (0.2f);
    else if (shouldDrawButtonAsHighlighted)
        base = base.contrasting (0.05f);

    const auto left = button.isConnectedOnLeft();
    const auto right = button.isConnectedOnRight();
    const auto top = button.isConnectedOnTop();
    const auto bottom = button.isConnectedOnBottom();

    // A button joined on no side gets four round corners and the combo-box outline colour; a
    // joined button takes the path below with a black outline.
    if (! (left || right || top || bottom))
    {
        g.setColour (base);
        g.fillRoundedRectangle (bounds, cornerSize);
        g.setColour (button.findColour (juce::ComboBox::outlineColourId));
        g.drawRoundedRectangle (bounds, cornerSize, 1.0f);
        return;
    }

    juce::Path path;
    // A corner stays round only when neither of its two sides is joined: a button joined on its
    // right keeps both left corners round.
    path.addRoundedRectangle (bounds.getX(), bounds.getY(), bounds.getWidth(), bounds.getHeight(),
                              cornerSize, cornerSize,
                              ! (left || top), ! (right || top), ! (left || bottom), ! (right || bottom));
    g.setColour (base);
    g.fillPath (path);
    g.setColour (juce::Colours::black);
    g.strokePath (path, juce::PathStrokeType (1.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}

void VDNLook::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button,
                                bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    // Text and box scale with the height: a 24-pixel button gets an 18-pixel font and a 19.8-pixel
    // box at y 2.1, 4 pixels from the left.
    const auto fontSize = 0.75f * (float) button.getHeight();
    const auto tickSize = 1.1f * fontSize;

    drawTickBox (g, button, 4.0f, ((float) button.getHeight() - tickSize) * 0.5f, tickSize, tickSize,
                 button.getToggleState(), button.isEnabled(), shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown);

    g.setColour (button.findColour (juce::ToggleButton::textColourId));
    g.setFont (fontSize);

    // setOpacity fades the colour that was just set, so the text of a disabled button is drawn at
    // half opacity.
    if (! button.isEnabled())
        g.setOpacity (0.5f);

    // For that 24-pixel button the text starts at 20 + 10 = 30 and stops 2 pixels short of the
    // right edge; jmax keeps the width from going negative, and at most 10 lines are used.
    const auto textX = juce::roundToInt (tickSize) + 10;
    g.drawFittedText (button.getButtonText(),
                      textX, 0, juce::jmax (0, button.getWidth() - textX - 2), button.getHeight(),
                      juce::Justification::centredLeft, 10);
}

// Only the ticked flag is used; the enabled, highlighted and down flags are ignored, so
// disablement shows only in the faded text.
void VDNLook::drawTickBox (juce::Graphics& g, juce::Component& component, float x, float y, float w, float h,
                           bool ticked, bool, bool, bool)
{
    g.setColour (component.findColour (juce::ToggleButton::tickDisabledColourId));
    g.drawRect (x, y, w, h, 1.0f);

    if (ticked)
    {
        g.setColour (juce::Colours::white);
        // The fill sits 2 pixels inside the frame; for boxes smaller than 4 pixels its size is
        // clamped to zero.
        g.fillRect (x + 2.0f, y + 2.0f, juce::jmax (w - 4.0f, 0.0f), juce::jmax (h - 4.0f, 0.0f));
    }
}

// Draws nothing, so text editors get no outline from this look.
void VDNLook::drawTextEditorOutline (juce::Graphics&, int, int, juce::TextEditor&)
{
}

void VDNLook::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int, juce::ComboBox& box)
{
    // Combo boxes inside a ChoicePropertyComponent get square corners; all others get a 0.5
    // radius.
    const auto cornerSize = box.findParentComponentOfClass<juce::ChoicePropertyComponent>() != nullptr ? 0.0f : 0.5f;
    const auto bounds = juce::Rectangle<int> (0, 0, width, height).toFloat();

    g.setColour (box.findColour (juce::ComboBox::backgroundColourId));
    g.fillRoundedRectangle (bounds, cornerSize);
    g.setColour (box.findColour (juce::ComboBox::outlineColourId));
    g.drawRoundedRectangle (bounds, cornerSize, 1.0f);
}

juce::Font VDNLook::getComboBoxFont (juce::ComboBox& box)
{
    // The font height is the box height, capped at 16.
    return juce::Font (juce::jmin (16.0f, (float) box.getHeight()));
}

juce::Label* VDNLook::createComboBoxTextBox (juce::ComboBox&)
{
    // An empty label with a pointing-hand cursor replaces the default text box; the combo box sets
    // its text.
    auto* label = new juce::Label (juce::String(), juce::String());
    label->setMouseCursor (juce::MouseCursor::PointingHandCursor);
    return label;
}

void VDNLook::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    // Inset by 1 on the left and top but 1 pixel taller than the box; the font is applied again on
    // each layout, so it follows changes in the box height.
    label.setBounds (1, 1, box.getWidth() - 2, box.getHeight() + 1);
    label.setFont (getComboBoxFont (box));
}

// Draws nothing, so corner resizers stay invisible.
void VDNLook::drawCornerResizer (juce::Graphics&, int, int, bool, bool)
{
}

// All callers share one default-built tooltip window, created on first request and destroyed once
// the last returned pointer is released.
std::shared_ptr<juce::TooltipWindow> getSharedTooltipWindow()
{
    return SharedInstanceHolder<juce::TooltipWindow>::getOrCreate();
}
} // namespace vdn
