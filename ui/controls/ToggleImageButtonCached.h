#pragma once

#include <ui/controls/LabelCached.h>
#include <ui/infra/CachedImageComponent.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>

namespace vdn
{
/** A toggle button drawn from an "on" and an "off" image, or by a replaceable painter while either
    image is missing, with an optional centred text label over it. The framework's look-and-feel
    never draws it.

    Under OpenGL the button is drawn on the render thread: it reads the look it shows from a copy
    made on the message thread at every state change. Images, placements and colours are set on
    the message thread while the editor is built. */
class ToggleImageButtonCached : public CachedImageComponent<juce::ToggleButton>
{
public:
    using Painter = std::function<void (juce::Graphics&, juce::Rectangle<int>, bool, ToggleImageButtonCached&)>;

    explicit ToggleImageButtonCached (const juce::String& name);
    ~ToggleImageButtonCached() override;

    /** Shows a text over the button, creating the label on first use. */
    void setLabelText (const juce::String& text);

    void paintContent (juce::Graphics& g, juce::Rectangle<int> area) override;
    void onResized() override;
    void visibilityChanged() override;
    void buttonStateChanged() override;

    /** Whether the "on" image is shown: the toggle state is on, or a button that does not toggle
        on click is held down. */
    bool showsOnLook() const noexcept { return onLookShown.load(); }

    juce::Image onImage;
    juce::Image offImage;
    juce::Colour labelOnColour { juce::Colours::white };
    juce::Colour labelOffColour { juce::Colours::white };
    Painter customPainter;
    std::unique_ptr<LabelCached> label;

    // Index 0 for the on look, 1 for the off look.
    std::array<int, 2> imageX {}, imageY {}, imageWidthAdjust {}, imageHeightAdjust {};
    /** Vertical, then horizontal distance of the label from the button's edges. */
    std::array<int, 2> labelInset {};
    /** x, then y shift of the label. */
    std::array<int, 2> labelOffset {};

private:
    void stateChanged();
    void refreshShownState();

    std::atomic<bool> toggledOn { false };
    std::atomic<bool> onLookShown { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ToggleImageButtonCached)
};
} // namespace vdn
