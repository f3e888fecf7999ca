/*
 * Draws the spectrum view's back layer, a black field with the frequency and level grid and its
 * labels, and prepares the glass pane placed over it. Positions follow the frequency and gain
 * ranges taken from band 1's parameters, mapped to 0 to 1 and scaled to the area. The same dimmed
 * pane image is made for the grid layer's cached glass and for SpectrumGlass, which scales it from
 * the unscaled original on each resize.
 */
#include "SpectrumLines.h"

#include <ui/infra/VDNLook.h>

#include <BinaryData.h>

juce::Colour SpectrumLines::gridColour()
{
    return juce::Colours::lightgrey.withBrightness (0.5f);
}

juce::Image SpectrumLines::makeGlassImage()
{
    auto shared = juce::ImageCache::getFromMemory (BinaryData::Large_spectrum_window_png,
                                                   BinaryData::Large_spectrum_window_pngSize);

    // A missing resource gives an empty image, which both glass users check before drawing.
    if (! shared.isValid())
        return {};

    // The alpha is reduced on a copy only, so the cached image other users share is left as it is.
    auto own = shared.createCopy();
    own.multiplyAllAlphas (0.8f);
    return own;
}

//==============================================================================
SpectrumLines::SpectrumLines (juce::AudioProcessorValueTreeState& parameters)
    : apvts (parameters),
      frequencyRange (parameters.getParameterRange ("1_freq")),
      gainRange (parameters.getParameterRange ("1_gain")),
      tooltipWindow (vdn::getSharedTooltipWindow())
{
    setName ("SpectrumLines");
    glass.setImage (makeGlassImage());
    // Neither the grid nor its glass takes clicks, so the mouse passes to the layers in front.
    glass.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (glass);
    setInterceptsMouseClicks (false, false);
}

SpectrumLines::~SpectrumLines()
{
    leaveRenderTree();
}

void SpectrumLines::addToParent (juce::Component& parentToUse, vdn::OpenGLMasterRenderer* masterRenderer, bool shouldBeVisible)
{
    CachedImageComponent::addToParent (parentToUse, masterRenderer, shouldBeVisible);
    // The glass joins after the base, so it lies over the grid.
    glass.addToParent (*this, masterRenderer, true);
}

void SpectrumLines::onResized()
{
    glass.setBounds (0, 0, getWidth(), getHeight());
}

int SpectrumLines::xOfFrequency (float frequency, int w) const
{
    // Clamped, so a frequency outside the range lands on the area's edge instead of outside it.
    const auto p = juce::jlimit (0.0f, 1.0f, frequencyRange.convertTo0to1 (frequency));
    return (int) (p * (float) w);
}

int SpectrumLines::yOfLevel (float level, int h) const
{
    const auto p = gainRange.convertTo0to1 (level);
    // Inverted so higher levels are higher up; a level at the range's middle (p = 0.5) in an area
    // 300 high gives y 150. Not clamped.
    return (int) ((1.0f - p) * (float) h);
}

void SpectrumLines::paintContent (juce::Graphics& g, juce::Rectangle<int> area)
{
    const auto w = area.getWidth();
    const auto h = area.getHeight();

    g.setColour (juce::Colour (0xFF000000));
    g.fillRect (area);
    g.setColour (gridColour());

    // The centre line is drawn separately from the level table.
    if (w > 0)
        g.drawHorizontalLine ((int) ((float) h * 0.5f), 0.0f, (float) w);

    if (h > 0)
        for (auto frequency : gridFrequencies)
            g.drawVerticalLine (xOfFrequency (frequency, w), 0.0f, (float) h);

    if (w > 0)
        for (auto level : gridLevels)
            g.drawHorizontalLine (yOfLevel (level, h), 0.0f, (float) w);

    // The texts come from the fixed tables, so they need nothing of the message thread.
    const auto frequencyTextY = (int) ((float) h * 0.5f - 30.0f);

    // Each label box is 50 by 30, its left edge on the grid line and its bottom 30 px above the
    // centre.
    for (size_t i = 0; i < gridFrequencies.size(); ++i)
        g.drawText (frequencyLabelTexts[i], xOfFrequency (gridFrequencies[i], w), frequencyTextY, 50, 30,
                    juce::Justification::centred, true);

    const auto levelTextX = (int) ((float) area.getRight() - 55.0f);

    for (size_t j = 0; j < labelLevels.size(); ++j)
    {
        const auto p = gainRange.convertTo0to1 (labelLevels[j]);
        // The box ends on the level's line, so the text sits just above it, 55 px in from the
        // right edge.
        const auto y = (int) ((1.0f - p) * (float) h - 30.0f);
        g.drawText (levelLabelTexts[j], levelTextX, y, 50, 30, juce::Justification::centred, true);
    }
}

//==============================================================================
SpectrumGlass::SpectrumGlass()
    : original (SpectrumLines::makeGlassImage())
{
    image = original;
    setInterceptsMouseClicks (false, false);
}

void SpectrumGlass::resized()
{
    // Rescaling from the original avoids the loss that repeated scaling of a scaled copy would
    // add; a zero size keeps the previous image.
    if (original.isValid() && getWidth() > 0 && getHeight() > 0)
        image = original.rescaled (getWidth(), getHeight());
}

void SpectrumGlass::paint (juce::Graphics& g)
{
    if (image.isValid() && ! g.getClipBounds().isEmpty())
        g.drawImageAt (image, 0, 0);
}
