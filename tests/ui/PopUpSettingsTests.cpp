/*
 * Tests for the pop-up settings record and the holder that passes text to a shared pop-up display.
 * The first test checks that merging copies only the optional fields that are set in the other
 * record and leaves the rest alone. The second checks three things: a holder keeps its text even
 * without a display, it changes the display's label only while that display's current holder is
 * itself, and empty text hides the display.
 */
#include <ui/infra/PopUpDisplay.h>

#include <gtest/gtest.h>

TEST (PopUpSettings, MergeCopiesOnlyTheFieldsSetInTheOtherRecord)
{
    vdn::PopUpSettings settings;
    settings.textColour = juce::Colours::red;
    settings.offset = juce::Point<int> (8, 8);
    settings.delayMs = 50;

    const auto before = settings;
    // A default-constructed record has no field set, so merging it must leave each value set above
    // unchanged.
    settings.mergeFrom (vdn::PopUpSettings {});
    EXPECT_EQ (settings.textColour, before.textColour);
    EXPECT_EQ (settings.offset, before.offset);
    EXPECT_EQ (settings.delayMs, before.delayMs);
    EXPECT_FALSE (settings.font.has_value());

    juce::Component area;
    vdn::PopUpSettings overrides;
    overrides.offset = juce::Point<int> (-3, 12);
    overrides.parent = &area;
    overrides.followDrag = true;
    settings.mergeFrom (overrides);

    EXPECT_EQ (settings.offset, juce::Point<int> (-3, 12));
    EXPECT_EQ (settings.parent, &area);
    EXPECT_EQ (settings.followDrag, true);
    EXPECT_EQ (settings.textColour, juce::Colours::red);
    EXPECT_EQ (settings.delayMs, 50);
    EXPECT_FALSE (settings.justification.has_value());
}

TEST (PopUpDisplayHolder, TextReachesTheDisplayOnlyWhileItShowsThisHolder)
{
    vdn::PopUpDisplayHolder shown, other;
    EXPECT_FALSE (shown.popUpEnabled);

    // Without a display the text is only stored.
    shown.setPopUpText ("1.0 dB");
    EXPECT_EQ (shown.getPopUpText(), "1.0 dB");

    vdn::PopUpDisplay display;
    shown.display = &display;
    other.display = &display;
    // Only this line lets the text reach the label; other shares the same display, but it is not
    // the current holder, so its text is only stored.
    display.currentHolder = &shown;

    shown.setPopUpText ("2.5 dB");
    EXPECT_EQ (display.label.getText(), "2.5 dB");
    EXPECT_TRUE (display.isVisible());

    other.setPopUpText ("100 Hz");
    EXPECT_EQ (other.getPopUpText(), "100 Hz");
    EXPECT_EQ (display.label.getText(), "2.5 dB");

    // An empty text hides the display instead of showing an empty label.
    shown.setPopUpText ({});
    EXPECT_FALSE (display.isVisible());
}
