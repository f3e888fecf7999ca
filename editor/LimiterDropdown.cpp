#include "LimiterDropdown.h"
#include "EditorImageBank.h"

#include <core/Constants.h>

namespace
{
    /** The original scaled to w x h, or an empty image where there is nothing to show. */
    juce::Image scaledCopy (const juce::Image& original, int w, int h)
    {
        if (! original.isValid() || w <= 0 || h <= 0)
            return {};

        return original.rescaled (w, h);
    }
}

//==============================================================================
int LimiterModeBox::outlinedWidth() const
{
    return widthOnScreen > 0 ? juce::jmin (widthOnScreen, getWidth()) : getWidth();
}

void LimiterModeBox::paint (juce::Graphics& g)
{
    // As the framework paints a combo box, with the box's width cut to the screen. (The box
    // always shows one of its three items: there is no text for an empty selection to draw.)
    const auto w = outlinedWidth();
    getLookAndFeel().drawComboBox (g, w, getHeight(), isPopupActive(), w, 0, 0, getHeight(), *this);
}

void LimiterModeBox::resized()
{
    vdn::ValueTreeComponent<juce::ComboBox>::resized();

    // The look-and-feel lays the text out over the whole box (its only child).
    for (auto* child : getChildren())
        if (auto* text = dynamic_cast<juce::Label*> (child))
            text->setSize (juce::jmax (0, outlinedWidth() - 2 * text->getX()), text->getHeight());
}

//==============================================================================
LimiterDropdown::LimiterDropdown (juce::ValueTree rootTree, vdn::GainTap<float>* preLimiterTap)
    : stateTree (rootTree),
      peakLight (preLimiterTap),
      modeBox (stateTree, LIMITER_STATE, juce::NormalisableRange<double> (0.0, 2.0, 1.0),
               &LimiterDropdown::limiterValueToText)
{
    listenTo (stateTree);

    modeBox.setJustificationType (juce::Justification::centred);
    modeBox.setColour (juce::ComboBox::backgroundColourId, juce::Colour (0x00000000));

    peakLight.setFilmStrip (EditorImageBank::loadImage ("Indicator_light_png"));

    displayOriginal = EditorImageBank::loadImage ("small_window_display_png");
    glassOriginal = EditorImageBank::loadImage ("small_window_glass_png");
}

LimiterDropdown::~LimiterDropdown()
{
    stopListeningToAll();
}

void LimiterDropdown::attachChildren (vdn::OpenGLMasterRenderer* master)
{
    displayImage.addToParent (*this, master, true);
    glassImage.addToParent (*this, master, true);
    peakLight.addToParent (*this, master, true);
    addAndMakeVisible (modeBox);
}

juce::String LimiterDropdown::limiterValueToText (double value)
{
    if (juce::approximatelyEqual (value, 0.0))
        return "Off";

    if (juce::approximatelyEqual (value, 1.0))
        return "Soft";

    return "Hard";
}

void LimiterDropdown::resized()
{
    const auto w = getWidth();
    const auto h = getHeight();

    // Both pictures cover the whole control, each scaled from its decoded original.
    displayImage.setImage (scaledCopy (displayOriginal, w, h));
    glassImage.setImage (scaledCopy (glassOriginal, w, h));
    displayImage.setBounds (getLocalBounds());
    glassImage.setBounds (getLocalBounds());

    const auto boxHeight = (int) (0.75 * h);
    const auto boxX = (int) (0.4 * w);
    modeBox.widthOnScreen = (int) (screenRightEdge * w) - boxX;
    modeBox.setBounds (boxX, (int) (h / 2 - 0.75 * h * 0.5), (int) (0.6 * w), boxHeight);
    peakLight.setBounds (0, 0, (int) (0.33 * w), h);
}

void LimiterDropdown::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    // The combo box follows the property through its own binding; nothing else depends on it.
    if (property == LIMITER_STATE)
        lastSeenState = (int) tree.getProperty (property);
}
