/*
 * Loads every colour-variant editor image from the embedded resources once, in the constructor,
 * and hands out image handles by colour set or item index. Resource names are built from a button
 * kind and a colour word. load walks each colour set and each button in that set, appends the
 * extra lower strip, then copies the per-colour arrays into the vectors the getters index.
 */
#include "EditorImageBank.h"

#include <BinaryData.h>

namespace
{
    /** A resource the bank holds: one that is missing is a programming error. */
    juce::Image loadResource (const juce::String& resourceName)
    {
        auto image = EditorImageBank::loadImage (resourceName);
        jassert (image.isValid());
        return image;
    }

    juce::String colourWord (int colourIndex)
    {
        // colourIndex must be 0..6; nothing here checks it.
        return EditorImageBank::colourWords[(size_t) colourIndex];
    }
}

juce::Image EditorImageBank::loadImage (const juce::String& resourceName)
{
    int size = 0;
    const auto* data = BinaryData::getNamedResource (resourceName.toRawUTF8(), size);

    // An unknown name returns a null image, which loadResource asserts on in debug builds.
    if (data == nullptr)
        return {};

    return juce::ImageCache::getFromMemory (data, size);
}

EditorImageBank::EditorImageBank()
{
    load();
}

juce::String EditorImageBank::offImageName (int colourIndex, int button)
{
    // The named kinds share one off image across all colours, so the cache holds a single copy.
    // The default case includes the colour: colour 1 with the on button gives
    // "Button_Red_Off_png".
    switch (button)
    {
        case dynamicsSwitch: return "Panel_Switch_Off_png";
        case keyListen:      return "Key_Listen_png";
        case lowShelf:       return "Triple_Left_btn_png";
        case peak:           return "Triple_Center_btn_png";
        case highShelf:      return "Triple_Right_btn_png";
        default:             return "Button_" + colourWord (colourIndex) + "_Off_png";
    }
}

juce::String EditorImageBank::onImageName (int colourIndex, int button)
{
    const auto word = colourWord (colourIndex);

    switch (button)
    {
        case dynamicsSwitch: return "Panel_Switch_On_" + word + "_png";
        case keyListen:      return "Key_Listen_" + word + "_Hover_png";
        case lowShelf:       return "Triple_Left_" + word + "_btn_png";
        case peak:           return "Triple_Center_" + word + "_btn_png";
        case highShelf:      return "Triple_Right_" + word + "_btn_png";
        default:             return "Button_" + word + "_On_png";
    }
}

void EditorImageBank::load()
{
    for (int colour = 0; colour < numColourSets; ++colour)
    {
        auto& offList = offLists[(size_t) colour];
        auto& onList = onLists[(size_t) colour];

        for (int button = 0; button < numButtons; ++button)
        {
            offList.push_back (loadResource (offImageName (colour, button)));
            onList.push_back (loadResource (onImageName (colour, button)));
        }

        upperKnobStrips.push_back (loadResource ("Upper_Knob_" + colourWord (colour) + "_png"));
        lowerKnobStrips.push_back (loadResource ("Lower_Knob_" + colourWord (colour) + "_png"));
    }

    // Both end filters use the white strip, so the list can be indexed by item index directly.
    lowerKnobStrips.push_back (lowerKnobStrips.back());

    // Each colour's list of eight handles is copied into the vectors the getters read.
    offImageSets.assign (offLists.begin(), offLists.end());
    onImageSets.assign (onLists.begin(), onLists.end());
}

std::vector<juce::Image> EditorImageBank::getOffImages (int colourIndex) const
{
    // Returns a copy of the handle list; colourIndex must be 0..6 and is not checked.
    return offImageSets[(size_t) colourIndex];
}

std::vector<juce::Image> EditorImageBank::getOnImages (int colourIndex) const
{
    return onImageSets[(size_t) colourIndex];
}

juce::Image EditorImageBank::getUpperKnobStrip (int colourIndex) const
{
    return upperKnobStrips[(size_t) colourIndex];
}

juce::Image EditorImageBank::getLowerKnobStrip (int itemIndex) const
{
    // Valid item indices are 0..7 and are not checked.
    return lowerKnobStrips[(size_t) itemIndex];
}
