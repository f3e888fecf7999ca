/*
 * Checks the look: one shared instance that is the default look while any holder lives, a shared
 * unparented tooltip window with the same lifetime rule, its colour overrides on top of the V4
 * dark scheme, its default typeface, and how it draws knobs, toggles, buttons, combo boxes and
 * slider text boxes. Each drawing test paints into a cleared image and samples pixels, or counts
 * pixels and rows with ink.
 */
#include <ui/infra/VDNLook.h>

#include <gtest/gtest.h>

namespace
{
    using SharedLook = vdn::DefaultLookAndFeel<vdn::VDNLook>;

    juce::Image blankImage (int w, int h)
    {
        return juce::Image (juce::Image::ARGB, w, h, true);
    }

    // Alpha must be above 200, so a faint anti-aliased edge never counts as a match.
    bool isNear (juce::Colour a, juce::Colour b, int tolerance = 24)
    {
        return std::abs (a.getRed() - b.getRed()) <= tolerance
            && std::abs (a.getGreen() - b.getGreen()) <= tolerance
            && std::abs (a.getBlue() - b.getBlue()) <= tolerance
            && a.getAlpha() > 200;
    }

    // Counts every pixel that is not fully transparent, however faint.
    int countInk (const juce::Image& image, juce::Rectangle<int> area)
    {
        int ink = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (image.getPixelAt (x, y).getAlpha() > 0)
                    ++ink;
        return ink;
    }

    /** The rows of the area that hold any ink. */
    int inkRows (const juce::Image& image, juce::Rectangle<int> area)
    {
        // Gives the number of rows with any ink, a measure of how tall the text is.
        int rows = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            if (countInk (image, { area.getX(), y, area.getWidth(), 1 }) > 0)
                ++rows;
        return rows;
    }
}

TEST (VDNLook, OneSharedLookIsTheDefaultWhileItLivesAndComesBackNewAfterwards)
{
    auto first = SharedLook::getShared();
    auto second = SharedLook::getShared();
    // While a holder lives, every call returns the same instance, and that instance is the default
    // look.
    ASSERT_EQ (first, second);
    EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), first.get());

    // Components without a look-and-feel of their own, alert windows included, use it.
    juce::Component component;
    EXPECT_EQ (&component.getLookAndFeel(), first.get());
    EXPECT_EQ (component.findColour (juce::AlertWindow::backgroundColourId), juce::Colour (0xff262626));

    const auto* old = first.get();
    first.reset();
    // The second holder keeps it alive and still the default. Only after both are released does
    // the holder report none and the default stop being a VDNLook.
    EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), old);
    second.reset();
    EXPECT_EQ (vdn::SharedInstanceHolder<SharedLook>::getExisting(), nullptr);
    EXPECT_EQ (dynamic_cast<vdn::VDNLook*> (&juce::LookAndFeel::getDefaultLookAndFeel()), nullptr);

    // A new call creates a fresh instance and makes it the default again.
    auto again = SharedLook::getShared();
    EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), again.get());
}

TEST (VDNLook, SharedTooltipWindowLivesWhileAnyHolderDoes)
{
    auto editorHold = vdn::getSharedTooltipWindow();
    auto gridHold = vdn::getSharedTooltipWindow();
    ASSERT_NE (editorHold, nullptr);
    EXPECT_EQ (editorHold, gridHold);
    // The tooltip window has no parent component.
    EXPECT_EQ (editorHold->getParentComponent(), nullptr);

    std::weak_ptr<juce::TooltipWindow> watch = editorHold;
    editorHold.reset();
    // The weak pointer expires only when the last holder is released.
    EXPECT_FALSE (watch.expired());
    gridHold.reset();
    EXPECT_TRUE (watch.expired());

    auto next = vdn::getSharedTooltipWindow();
    EXPECT_NE (next, nullptr);
}

TEST (VDNLook, ColoursOfTheDarkScheme)
{
    vdn::VDNLook look;
    const std::pair<int, juce::uint32> expected[] {
        { juce::ResizableWindow::backgroundColourId, 0xff262626 },
        { juce::PopupMenu::backgroundColourId, 0xff262626 },
        { juce::PopupMenu::highlightedBackgroundColourId, 0xff303030 },
        { juce::TextEditor::backgroundColourId, 0xff262626 },
        { juce::AlertWindow::backgroundColourId, 0xff262626 },
    };

    // Each of these ids is overridden with one of two dark greys.
    for (const auto& [id, argb] : expected)
        EXPECT_EQ (look.findColour (id), juce::Colour (argb)) << id;

    // Everything else is the V4 dark scheme.
    juce::LookAndFeel_V4 v4;
    EXPECT_EQ (look.findColour (juce::Slider::thumbColourId), v4.findColour (juce::Slider::thumbColourId));
}

TEST (VDNLook, TextInTheDefaultFontPutsInkOnTheImage)
{
    const auto look = SharedLook::getShared();

    const auto face = look->getTypefaceForFont (juce::Font (14.0f));
    ASSERT_NE (face, nullptr);
    // Where Verdana is not installed, the typeface must be DejaVu Sans.
    if (! juce::Font::findAllTypefaceNames().contains ("Verdana"))
    {
        EXPECT_EQ (face->getName(), "DejaVu Sans");
    }

    juce::Label label ({}, "Tessaline 1.0 dB");
    label.setColour (juce::Label::textColourId, juce::Colours::white);
    label.setSize (200, 30);
    const auto image = label.createComponentSnapshot (label.getLocalBounds(), true, 1.0f);

    // More than 50 inked pixels shows the text was drawn in a font that renders.
    EXPECT_GT (countInk (image, image.getBounds()), 50);
}

TEST (VDNLook, RotaryKnobDrawsValueArcAndIndicatorOnlyWhenEnabled)
{
    vdn::VDNLook look;
    constexpr int size = 120;
    constexpr float start = -2.4f, end = 2.4f;
    // Area 100 x 100: R = 50, L = 7.5, A = 46.25, I = 37; centre (60, 60).
    const juce::Point<float> centre (60.0f, 60.0f);
    // Angle is measured clockwise from twelve o'clock. Screen y grows downwards, hence the minus.
    // For example, at(40, 0) is (60, 20), and at(40, 2.4) is about (87, 89).
    const auto at = [&] (float radius, float angle)
    {
        return juce::Point<int> (juce::roundToInt (centre.x + radius * std::sin (angle)),
                                 juce::roundToInt (centre.y - radius * std::cos (angle)));
    };

    for (const auto enabled : { true, false })
    {
        juce::Slider slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
        slider.setColour (juce::Slider::rotarySliderFillColourId, juce::Colours::red);
        slider.setColour (juce::Slider::textBoxTextColourId, juce::Colours::lime);
        slider.setEnabled (enabled);

        auto image = blankImage (size, size);
        {
            juce::Graphics g (image);
            // A position of 1.0 runs the value arc from start to end and puts the pointer at the
            // end angle.
            look.drawRotarySlider (g, 0, 0, size, size, 1.0f, start, end, slider);
        }

        // On the value arc at twelve o'clock: red when enabled, the track's grey when not.
        const auto onArc = at (40.0f, 0.0f);
        EXPECT_TRUE (isNear (image.getPixelAt (onArc.x, onArc.y), enabled ? juce::Colours::red : juce::Colour (0xff333333)))
            << enabled << " " << image.getPixelAt (onArc.x, onArc.y).toDisplayString (true);

        // The indicator's radial line inward from the outer arc, at the pointer's angle.
        const auto onIndicator = at (40.0f, end);
        // The indicator uses the text-box text colour, here lime, and must be drawn only when
        // enabled.
        EXPECT_EQ (isNear (image.getPixelAt (onIndicator.x, onIndicator.y), juce::Colours::lime), enabled) << enabled;

        // The pointer is filled either way.
        const auto onPointer = at (30.0f, end);
        EXPECT_TRUE (isNear (image.getPixelAt (onPointer.x, onPointer.y), juce::Colours::red)) << enabled;
    }

    // A knob without room (20 x 20 or less) draws with radius 0: at most a dot at its centre, no
    // stray line from the corner.
    juce::Slider small;
    auto image = blankImage (20, 20);
    {
        juce::Graphics g (image);
        look.drawRotarySlider (g, 0, 0, 20, 20, 0.5f, start, end, small);
    }
    // All ink must fall inside the 6 x 6 square from (7, 7) around the centre.
    EXPECT_EQ (countInk (image, image.getBounds()), countInk (image, { 7, 7, 6, 6 }));
}

TEST (VDNLook, ButtonsTickBoxesAndComboBoxes)
{
    vdn::VDNLook look;

    // Toggle: a 40-pixel-high button writes its text 30 pixels high, beside a ticked white box.
    {
        juce::ToggleButton toggle ("H");
        toggle.setSize (200, 40);
        toggle.setToggleState (true, juce::dontSendNotification);
        toggle.setColour (juce::ToggleButton::textColourId, juce::Colours::white);
        auto image = blankImage (200, 40);
        {
            juce::Graphics g (image);
            look.drawToggleButton (g, toggle, false, false);
        }
        // The tick box is 1.1 × 30 = 33 wide. Its centre column is 4 + 16 = 20, and the text must
        // cover at least 18 of the rows from x 43 onwards.
        const auto tick = juce::roundToInt (1.1f * 30.0f);
        EXPECT_EQ (image.getPixelAt (4 + tick / 2, 20), juce::Colours::white);
        EXPECT_GE (inkRows (image, { tick + 10, 0, 200 - tick - 10, 40 }), 18);
    }

    // Button background: rounded corners only where no edge is connected.
    for (const auto connected : { false, true })
    {
        juce::TextButton button;
        button.setSize (60, 20);
        button.setConnectedEdges (connected ? juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnTop : 0);
        auto image = blankImage (60, 20);
        {
            juce::Graphics g (image);
            look.drawButtonBackground (g, button, juce::Colours::blue, false, false);
        }
        // The top-left corner is connected in the second case, so it must be square and opaque
        // there. In the first case it is rounded and transparent.
        EXPECT_EQ (image.getPixelAt (0, 0).getAlpha() > 128, connected) << connected;
        EXPECT_LT (image.getPixelAt (59, 19).getAlpha(), 128) << connected; // bottom-right stays round
    }

    // Combo box: filled and outlined, no arrow; its font is at most 16 high.
    {
        juce::ComboBox box;
        box.setSize (120, 30);
        box.setColour (juce::ComboBox::backgroundColourId, juce::Colours::black);
        box.setColour (juce::ComboBox::outlineColourId, juce::Colours::white);
        auto image = blankImage (120, 30);
        {
            juce::Graphics g (image);
            look.drawComboBox (g, 120, 30, false, 90, 0, 30, 30, box);
        }
        // The button area starts at x 90. If every pixel there is the background black, no arrow
        // was drawn.
        for (int x = 90; x < 115; ++x)
            for (int y = 5; y < 25; ++y)
                ASSERT_EQ (image.getPixelAt (x, y), juce::Colours::black) << x << " " << y;

        // A 30-high box gets a 16-high font and a 12-high box a 12-high one.
        EXPECT_EQ (look.getComboBoxFont (box).getHeight(), 16.0f);
        box.setSize (120, 12);
        EXPECT_EQ (look.getComboBoxFont (box).getHeight(), 12.0f);
    }

    // Slider text box: the "SliderFontSize" property chooses its font height.
    {
        juce::Slider slider;
        // Set on the slider's properties before the text box is created. The label's font height
        // must follow it.
        slider.getProperties().set ("SliderFontSize", 22.0);
        std::unique_ptr<juce::Label> label (look.createSliderTextBox (slider));
        EXPECT_EQ (label->getFont().getHeight(), 22.0f);
    }
}
