// The embedded editor images: every resource decodes at its size and frame layout, the knob
// strips advance from an empty minimum, and EditorImageBank hands out the colour sets.

#include "editor/EditorImageBank.h"

#include <BinaryData.h>
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>

namespace
{
    // Expected decoded size of one resource name pattern; frames is used only to check that the
    // height splits into that many equal frames.
    struct ImageSpec
    {
        const char* name; // "{colour}" stands for each colour word, "{dot}" for 1..6, left, right
        int width, height, frames;
    };

    // A row naming {colour} expands to one resource per EditorImageBank::colourWords entry, and a
    // row naming {dot} expands to one per entry of the dots list; other rows name a single
    // resource. For example, the upper knob strip is 12800 / 128 = 100 px per frame, so each frame
    // is a 100 by 100 square.
    const ImageSpec imageTable[] {
        // Colour sets
        { "Upper_Knob_{colour}_png", 100, 12800, 128 },
        { "Lower_Knob_{colour}_png", 68, 8704, 128 },
        { "Panel_Switch_On_{colour}_png", 50, 88, 1 },
        { "Key_Listen_{colour}_Hover_png", 90, 40, 1 },
        { "Button_{colour}_Off_png", 75, 75, 1 },
        { "Button_{colour}_On_png", 75, 75, 1 },
        { "Triple_Left_{colour}_btn_png", 81, 45, 1 },
        { "Triple_Center_{colour}_btn_png", 71, 45, 1 },
        { "Triple_Right_{colour}_btn_png", 84, 45, 1 },
        { "Panel_Switch_Off_png", 50, 88, 1 },
        { "Key_Listen_png", 90, 40, 1 },
        { "Triple_Left_btn_png", 81, 45, 1 },
        { "Triple_Center_btn_png", 71, 45, 1 },
        { "Triple_Right_btn_png", 84, 45, 1 },
        // Single widgets
        { "TLN_Interface_Background_png", 1367, 700, 1 },
        { "VDN_TLN_Logo_png", 313, 58, 1 },
        { "Patch_Notes_Logo_png", 374, 112, 1 },
        { "TLN_Slider_Cropped_png", 32, 62, 1 },
        { "Indicator_light_png", 100, 300, 3 },
        { "Topbar_Round_png", 45, 45, 1 },
        { "Topbar_Round_Hover_png", 45, 45, 1 },
        { "Topbar_Button_Wide_png", 155, 55, 1 },
        { "Topbar_Button_Wide_Hover_png", 155, 55, 1 },
        { "Topbar_Button_png", 140, 55, 1 },
        { "Topbar_Button_Hover_png", 140, 55, 1 },
        { "small_window_display_png", 85, 39, 1 },
        { "small_window_glass_png", 85, 39, 1 },
        { "Channel_Select_Box_png", 52, 52, 1 },
        { "Value_Box_png", 80, 30, 1 },
        { "RMS_Box_png", 85, 40, 1 },
        { "Detector_Value_Box_png", 105, 40, 1 },
        { "Large_spectrum_window_png", 872, 633, 1 },
        { "Dot_{dot}_btn_png", 42, 42, 1 },
        { "Dot_{dot}_active_btn_png", 42, 42, 1 },
        { "Dot_{dot}_grey_btn_png", 42, 42, 1 },
    };

    /** Every row of the table with its placeholders filled in, keyed by resource name. */
    std::map<juce::String, ImageSpec> expandedTable()
    {
        // The same eight suffixes are listed again for the grey dot check in
        // OverlaysAndScreensHaveTheirTransparency.
        const juce::StringArray dots { "1", "2", "3", "4", "5", "6", "left", "right" };
        // A map keeps one row per name, so the reverse check in the first test can require a count
        // of exactly one.
        std::map<juce::String, ImageSpec> rows;

        for (const auto& row : imageTable)
        {
            const juce::String name (row.name);

            // {colour} is tested first, so only one kind of placeholder is replaced in any row.
            if (name.contains ("{colour}"))
                for (const auto* word : EditorImageBank::colourWords)
                    rows[name.replace ("{colour}", word)] = row;
            else if (name.contains ("{dot}"))
                for (const auto& dot : dots)
                    rows[name.replace ("{dot}", dot)] = row;
            else
                rows[name] = row;
        }

        return rows;
    }

    /** Decodes a resource directly (not through the cache): a null image when it is missing or broken. */
    juce::Image decode (const juce::String& name)
    {
        // getNamedResource fills size and returns null for a name that is not in the resource
        // list; the null case is handled before anything is decoded.
        int size = 0;
        const auto* data = BinaryData::getNamedResource (name.toRawUTF8(), size);
        return data == nullptr ? juce::Image() : juce::ImageFileFormat::loadFrom (data, (size_t) size);
    }

    juce::Colour pixel (const juce::Image& image, float x, float y)
    {
        // Sample coordinates are rounded to the nearest pixel, so half-degree steps close together
        // can land on the same pixel.
        return image.getPixelAt (juce::roundToInt (x), juce::roundToInt (y));
    }

    /** How far the value arc of a knob frame reaches: the number of consecutive lit points from the
        minimum angle along the middle of the arc's track, sampled every half degree. */
    int litArcExtent (const juce::Image& strip, int frame)
    {
        // Frames are stacked vertically, each a square as wide as the strip, so frame n is centred
        // at y = width * (n + 0.5). Radii are given for a 100 px design and scaled: the 68 px
        // lower knob gives a scale of 0.68 and a track radius of 29.24 px.
        const auto size = (float) strip.getWidth();
        const auto scale = size / 100.0f;
        const auto centreX = size * 0.5f;
        const auto centreY = size * ((float) frame + 0.5f);
        // With x = sin and y = -cos, angle zero points straight up and angles grow clockwise, so
        // the arc starts at -135 degrees, lower left.
        const auto start = -0.75f * juce::MathConstants<float>::pi;

        int extent = 0;

        // 540 half-degree steps cover 270 degrees, from -135 to +135 degrees; a frame lit along
        // the whole arc returns 540.
        for (; extent < 540; ++extent)
        {
            const auto angle = start + juce::degreesToRadians ((float) extent * 0.5f);
            const auto colour = pixel (strip, centreX + 43.0f * scale * std::sin (angle),
                                       centreY - 43.0f * scale * std::cos (angle));

            // Counting stops at the first dark or mostly transparent sample, so a lit patch beyond
            // a gap adds nothing to the extent.
            if (colour.getBrightness() < 0.5f || colour.getAlpha() < 128)
                break;
        }

        return extent;
    }

    // Returns 0 for an empty area.
    juce::uint8 maxAlpha (const juce::Image& image, juce::Rectangle<int> area)
    {
        juce::uint8 result = 0;

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                result = juce::jmax (result, image.getPixelAt (x, y).getAlpha());

        return result;
    }

    // Returns 255 for an empty image.
    juce::uint8 minAlpha (const juce::Image& image)
    {
        juce::uint8 result = 255;

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                result = juce::jmin (result, image.getPixelAt (x, y).getAlpha());

        return result;
    }
}

TEST (EditorImages, EveryImageResourceDecodesAtItsSizeAndFrameLayout)
{
    // Built once and used both to check each image and to catch resources missing from the table.
    const auto table = expandedTable();

    for (const auto& [name, spec] : table)
    {
        SCOPED_TRACE (name.toStdString());
        const auto image = decode (name);

        // ASSERT ends the whole test, not just this name, so the first missing or undecodable
        // resource hides any that follow.
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getWidth(), spec.width);
        EXPECT_EQ (image.getHeight(), spec.height);
        // For example, Indicator_light is 300 / 3 = 100 px per frame.
        EXPECT_EQ (image.getHeight() % spec.frames, 0);
    }

    // No embedded image escapes the table.
    for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
    {
        const juce::String name (BinaryData::namedResourceList[i]);

        // Only PNG resources are held to the table; other embedded data is ignored.
        if (name.endsWith ("_png"))
        {
            EXPECT_EQ (table.count (name), 1u) << name;
        }
    }
}

TEST (EditorImages, KnobStripsStartEmptyAndAdvanceMonotonically)
{
    for (const auto* prefix : { "Upper_Knob_", "Lower_Knob_" })
    {
        for (const auto* word : EditorImageBank::colourWords)
        {
            const auto name = juce::String (prefix) + word + "_png";
            SCOPED_TRACE (name.toStdString());
            const auto strip = decode (name);
            ASSERT_TRUE (strip.isValid());

            // Frame 0 has no lit point at the start angle, and frame 1 has at least one.
            EXPECT_EQ (litArcExtent (strip, 0), 0);
            EXPECT_GT (litArcExtent (strip, 1), 0);

            // Each frame is compared with the one before it; the first shrinking arc stops the
            // test and reports that frame.
            for (int frame = 1; frame < EditorImageBank::knobStripFrames; ++frame)
                ASSERT_GE (litArcExtent (strip, frame), litArcExtent (strip, frame - 1)) << "frame " << frame;

            // The last frame is lit along the full 270-degree arc.
            EXPECT_EQ (litArcExtent (strip, EditorImageBank::knobStripFrames - 1), 540);
        }
    }
}

TEST (EditorImages, OverlaysAndScreensHaveTheirTransparency)
{
    // The limiter screen is opaque; its glass stays at half opacity or less.
    EXPECT_EQ (minAlpha (decode ("small_window_display_png")), 255);
    const auto glass = decode ("small_window_glass_png");
    // The glass is checked over its whole bounds, so no pixel may exceed alpha 128.
    EXPECT_LE (maxAlpha (glass, glass.getBounds()), 128);

    // The spectrum window's pane lets the grid and spectra through; only its frame is dense.
    const auto window = decode ("Large_spectrum_window_png");
    // reduced (12) drops a 12 px border on each side, so for 872 by 633 only the inner 848 by 609
    // pane is checked.
    EXPECT_LE (maxAlpha (window, window.getBounds().reduced (12)), 40);
    // A point 3 px from the left edge, halfway down, lies in the dense frame.
    EXPECT_GE (window.getPixelAt (3, window.getHeight() / 2).getAlpha(), 128);

    // Disabled handles are at most half opaque.
    for (const auto* dot : { "1", "2", "3", "4", "5", "6", "left", "right" })
    {
        const auto grey = decode (juce::String ("Dot_") + dot + "_grey_btn_png");
        EXPECT_LE (maxAlpha (grey, grey.getBounds()), 128) << dot;
    }
}

TEST (EditorImageBank, HoldsEightButtonImagesPerColourSetAtTheirSizes)
{
    const EditorImageBank bank;
    // The rectangles sit at the origin, as an image's bounds do, so comparing bounds compares
    // sizes only. Their order matches the button indices: switch, key listen, three round buttons,
    // then the left, centre and right triple buttons.
    const juce::Rectangle<int> buttonSizes[] { { 50, 88 }, { 90, 40 }, { 75, 75 }, { 75, 75 },
                                               { 75, 75 }, { 81, 45 }, { 71, 45 }, { 84, 45 } };

    for (int colour = 0; colour < EditorImageBank::numColourSets; ++colour)
    {
        SCOPED_TRACE (EditorImageBank::colourWords[(size_t) colour]);
        const auto off = bank.getOffImages (colour);
        const auto on = bank.getOnImages (colour);
        ASSERT_EQ (off.size(), 8u);
        ASSERT_EQ (on.size(), 8u);

        for (size_t button = 0; button < 8; ++button)
        {
            EXPECT_EQ (off[button].getBounds(), buttonSizes[button]) << "off " << button;
            EXPECT_EQ (on[button].getBounds(), buttonSizes[button]) << "on " << button;
            // juce::Image equality means the same shared pixel buffer, not equal pixels, so the
            // off and on images must be separate buffers.
            EXPECT_FALSE (off[button] == on[button]) << button;
        }

        // ON, MUTE and SOLO share the round button of the set.
        EXPECT_TRUE (off[2] == off[3] && off[3] == off[4]);
        EXPECT_TRUE (on[2] == on[3] && on[3] == on[4]);

        EXPECT_EQ (bank.getUpperKnobStrip (colour).getBounds(), juce::Rectangle<int> (100, 12800));
        EXPECT_EQ (bank.getLowerKnobStrip (colour).getBounds(), juce::Rectangle<int> (68, 8704));
    }
}

TEST (EditorImageBank, SharesTheCommonOffImagesAndVariesTheRestByColour)
{
    const EditorImageBank bank;
    // The button indices whose off image is the same buffer in every colour set.
    const std::set<int> shared { EditorImageBank::dynamicsSwitch, EditorImageBank::keyListen,
                                 EditorImageBank::lowShelf, EditorImageBank::peak, EditorImageBank::highShelf };
    // Colour set 0 is the baseline that every other set is compared with.
    const auto tealOff = bank.getOffImages (0);
    const auto tealOn = bank.getOnImages (0);

    for (int colour = 1; colour < EditorImageBank::numColourSets; ++colour)
    {
        const auto off = bank.getOffImages (colour);
        const auto on = bank.getOnImages (colour);

        for (int button = 0; button < EditorImageBank::numButtons; ++button)
        {
            const auto b = (size_t) button;
            // An off image matches set 0 exactly when its index is in shared; any other match, or
            // any mismatch of a shared index, fails.
            EXPECT_EQ (off[b] == tealOff[b], shared.count (button) == 1) << colour << " " << button;
            // On images never share a buffer with set 0, whatever the index.
            EXPECT_FALSE (on[b] == tealOn[b]) << colour << " " << button;
        }

        EXPECT_FALSE (bank.getUpperKnobStrip (colour) == bank.getUpperKnobStrip (0));
        EXPECT_FALSE (bank.getLowerKnobStrip (colour) == bank.getLowerKnobStrip (0));
    }

    // Both end filters (items 6 and 7) use the white strip.
    EXPECT_TRUE (bank.getLowerKnobStrip (6) == bank.getLowerKnobStrip (7));
}

// Since equality is buffer identity, a second bank must get the very buffers the first one holds
// rather than decoding its own copies.
TEST (EditorImageBank, TwoBanksShareTheDecodedPixels)
{
    const EditorImageBank first;
    const EditorImageBank second;

    for (int colour = 0; colour < EditorImageBank::numColourSets; ++colour)
    {
        EXPECT_TRUE (first.getUpperKnobStrip (colour) == second.getUpperKnobStrip (colour));
        // Only the first on image is sampled per colour set.
        EXPECT_TRUE (first.getOnImages (colour)[0] == second.getOnImages (colour)[0]);
    }
}
