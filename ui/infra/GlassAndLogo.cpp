/*
 * Paints two overlay layers. Glass draws one image at the component's origin. LogoComponent draws
 * its logo image at logoArea's top-left corner and, beside it, versionText as a white filled path
 * turned upright. resized() rescales the logo to logoArea, so the area must be set before the
 * layout that resizes the component. The text path is rebuilt from versionText, textHeight and
 * textOffset on every paint.
 */
#include "GlassAndLogo.h"

namespace vdn
{
void Glass::setImage (juce::Image newImage)
{
    image = std::move (newImage);
    repaint();
}

void Glass::paint (juce::Graphics& g)
{
    // An invalid image paints nothing, so a default-constructed Glass is an empty layer.
    if (image.isValid())
        g.drawImageAt (image, 0, 0);
}

LogoComponent::LogoComponent (const juce::String& version, const juce::String& suffix)
    : versionText (version + suffix)
{
    logoArea = getBounds().withWidth ((int) ((float) getWidth() * 0.8f))
                          .withHeight ((int) ((float) getHeight() * 0.8f));
}

void LogoComponent::setLogoImage (juce::Image newLogo)
{
    // juce::Image equality compares the shared pixel data, so passing the image already held
    // changes nothing.
    if (newLogo != logo)
        logo = std::move (newLogo);
}

void LogoComponent::resized()
{
    // The logo is rescaled only when the area has a size and there is a logo; each rescale
    // replaces logo, so the drawn size follows the latest logoArea.
    if (logoArea.getWidth() != 0 && logoArea.getHeight() != 0 && logo.isValid())
        logo = logo.rescaled (logoArea.getWidth(), logoArea.getHeight());
}

juce::Path LogoComponent::createVersionPath() const
{
    const juce::Font font (textHeight, juce::Font::plain);

    juce::GlyphArrangement glyphs;
    // Lays the text out on one line, fitted to a width of logoArea's height (the length it will
    // have once turned upright) and a height of 20.
    glyphs.addFittedText (font, versionText,
                          (float) logoArea.getRight(),
                          (float) (logoArea.getY() + logoArea.getHeight() / 2),
                          (float) logoArea.getHeight(), 20.0f,
                          juce::Justification::centredBottom, 1, 0.0f);

    juce::Path path;
    glyphs.createPath (path);

    // Empty text gives an empty path; returning early keeps the rotation and fit below from
    // working on a zero-size box.
    if (path.isEmpty())
        return path;

    const auto bounds = path.getBounds();
    // A quarter turn against the clockwise direction about its own centre makes the text read from
    // bottom to top and swaps its width and height: a path 60 wide and 12 tall becomes 12 wide and
    // 60 tall.
    path.applyTransform (juce::AffineTransform::rotation (-juce::MathConstants<float>::halfPi,
                                                          bounds.getCentreX(), bounds.getCentreY()));

    // The rotated text stands in a box of its own (turned) size just right of the logo, so
    // fitting it there only moves it.
    const juce::Rectangle<float> box ((float) (logoArea.getRight() + textOffset[1] + 2),
                                      (float) (logoArea.getY() + textOffset[0]),
                                      bounds.getHeight(), bounds.getWidth());
    path.applyTransform (path.getTransformToScaleToFit (box, true, juce::Justification::centred));
    return path;
}

void LogoComponent::paint (juce::Graphics& g)
{
    if (logo.isValid())
        g.drawImageAt (logo, logoArea.getX(), logoArea.getY());

    const auto path = createVersionPath();

    if (! path.isEmpty())
    {
        g.setColour (juce::Colours::white);
        g.fillPath (path);
    }
}
} // namespace vdn
