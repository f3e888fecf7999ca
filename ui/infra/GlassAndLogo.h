#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace vdn
{
/** Draws one overlay picture at its origin, at the picture's own size. */
class Glass : public juce::Component
{
public:
    Glass() = default;
    explicit Glass (juce::Image overlay) : image (std::move (overlay)) {}

    /** Replaces the picture and repaints. */
    void setImage (juce::Image newImage);

    void paint (juce::Graphics& g) override;
    void resized() override {}

    juce::Image image;
};

/** The maker's logo with the product version beside it, written upright along the logo's right
    edge (reading from bottom to top). */
class LogoComponent : public juce::Component
{
public:
    LogoComponent (const juce::String& version, const juce::String& suffix);

    /** Replaces the logo unless it is the same image. */
    void setLogoImage (juce::Image newLogo);
    /** Where the logo is drawn; the text sits just right of this area. */
    void setLogoArea (juce::Rectangle<int> area) { logoArea = area; }

    void resized() override;
    void paint (juce::Graphics& g) override;

    /** The version text as a filled path in component coordinates (empty without glyphs). */
    juce::Path createVersionPath() const;

    juce::Image logo;
    juce::Rectangle<int> logoArea;
    juce::String versionText;
    /** Added to the text's top edge and to its left edge respectively. */
    int textOffset[2] { 0, 0 };
    float textHeight = 10.0f;
};
} // namespace vdn
