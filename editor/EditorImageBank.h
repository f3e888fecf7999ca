#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <vector>

/** The editor's images that come in one variant per colour set: the band strip's eight button
    images (off and on) and the two sizes of knob film strip.

    Colour index 0 to 5 is band 1 to 6, 6 the end filters (white). Every image comes from the
    embedded resources through juce::ImageCache, so two banks (two open editors) share one decoded
    pixel buffer per image, and the off images that every colour set has in common are one image.
    Everything is decoded in the constructor, on the message thread; afterwards the bank only hands
    out image handles (no pixels are copied). */
class EditorImageBank
{
public:
    /** Colour sets, buttons per set and frames per knob strip. */
    static constexpr int numColourSets = 7;
    static constexpr int numButtons = 8;
    static constexpr int knobStripFrames = 128;

    /** The word that stands for each colour set in the resource names ("Upper_Knob_Teal_png"). */
    static constexpr std::array<const char*, numColourSets> colourWords {
        "Teal", "Red", "Green", "Magenta", "Yellow", "Blue", "White"
    };

    /** Button order of the image lists: the dynamics switch, KEY LISTEN, ON, MUTE, SOLO, and the
        low-shelf, peak and high-shelf segments of the filter-shape row. */
    enum Button { dynamicsSwitch, keyListen, on, mute, solo, lowShelf, peak, highShelf };

    EditorImageBank();

    /** The eight off (or on) images of colour set 0..6, in button order. */
    std::vector<juce::Image> getOffImages (int colourIndex) const;
    std::vector<juce::Image> getOnImages (int colourIndex) const;

    /** The band strip's knob strip (128 frames of 100 x 100) of colour set 0..6. */
    juce::Image getUpperKnobStrip (int colourIndex) const;

    /** The detector panel's knob strip (128 frames of 68 x 68) for item index 0..7: the band's
        colour for 0..5, white for both end filters (6 and 7). */
    juce::Image getLowerKnobStrip (int itemIndex) const;

    /** An embedded image by its resource name ("TLN_Interface_Background_png"), decoded once and
        then shared through the image cache; a null image when there is no such resource. */
    static juce::Image loadImage (const juce::String& resourceName);

    /** Resource names (as in BinaryData) of a button's off and on image in a colour set. */
    static juce::String offImageName (int colourIndex, int button);
    static juce::String onImageName (int colourIndex, int button);

private:
    void load();

    // Lists into which each colour's images are first loaded, in colour order.
    std::array<std::vector<juce::Image>, numColourSets> offLists, onLists;

    std::vector<std::vector<juce::Image>> offImageSets, onImageSets;
    std::vector<juce::Image> upperKnobStrips;
    std::vector<juce::Image> lowerKnobStrips; // eight: entry 7 is the white strip again

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EditorImageBank)
};
