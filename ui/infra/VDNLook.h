#pragma once

#include "SharedInstanceManagers.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace vdn
{
/** The plug-in's look-and-feel: JUCE's V4 dark scheme with dark window, menu, text-editor and
    alert backgrounds, "Verdana" as the default sans-serif face (the embedded stand-in face where
    "Verdana" is not installed, since JUCE draws nothing for a missing family), and its own rotary
    knobs, button backgrounds, toggle buttons, tick boxes and combo boxes. A slider that carries the
    component property "SliderFontSize" gets a text box font of that height. */
class VDNLook : public juce::LookAndFeel_V4
{
public:
    VDNLook();

    /** The name of the default sans-serif face, and the property a slider uses to choose its text
        box's font height. */
    static const juce::String defaultTypefaceName;
    static const juce::Identifier sliderFontSizeProperty;

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&,
                           bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawTickBox (juce::Graphics&, juce::Component&, float x, float y, float w, float h,
                      bool ticked, bool isEnabled,
                      bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    void drawTextEditorOutline (juce::Graphics&, int width, int height, juce::TextEditor&) override;

    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown,
                       int buttonX, int buttonY, int buttonW, int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    juce::Label* createComboBoxTextBox (juce::ComboBox&) override;
    void positionComboBoxText (juce::ComboBox&, juce::Label&) override;

    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height,
                           float sliderPosProportional, float rotaryStartAngle, float rotaryEndAngle,
                           juce::Slider&) override;
    juce::Label* createSliderTextBox (juce::Slider&) override;

    void drawCornerResizer (juce::Graphics&, int w, int h, bool isMouseOver, bool isMouseDragging) override;
};

/** A look-and-feel that is JUCE's default one for as long as it lives; afterwards JUCE's own
    default applies again. One shared instance serves the whole process: getShared() creates it on
    the first request, and it dies with the last holder. Message thread. */
template <typename LookType>
class DefaultLookAndFeel : public LookType
{
public:
    DefaultLookAndFeel()
    {
        juce::LookAndFeel::setDefaultLookAndFeel (this);
        // Fonts made from now on must resolve the default face through this look-and-feel.
        juce::Typeface::clearTypefaceCache();
    }

    ~DefaultLookAndFeel() override
    {
        if (&juce::LookAndFeel::getDefaultLookAndFeel() == this)
            juce::LookAndFeel::setDefaultLookAndFeel (nullptr);

        juce::Typeface::clearTypefaceCache();
    }

    static std::shared_ptr<DefaultLookAndFeel> getShared()
    {
        return SharedInstanceHolder<DefaultLookAndFeel>::getOrCreate();
    }
};

/** The process-wide tooltip window (JUCE's defaults: no parent, default delay), created on the
    first request and destroyed with the last holder. Message thread. */
std::shared_ptr<juce::TooltipWindow> getSharedTooltipWindow();
} // namespace vdn
