/*
 * Checks the state tree from createStateTree: its exact XML, with every property and child in
 * construction order, and the value types stored for key properties. It then checks that
 * ValueTreeCallback hears only real changes. Finally it checks the shared constant tables, colours
 * and identifiers, and that embedded fonts load with their own families and real glyph outlines.
 */
#include <processor/PluginProcessor.h>
#include <gtest/gtest.h>

TEST (StateTree, NewTreeHasItsShapeAndDefaultsInOrder)
{
    const auto tree = TessaAudioProcessor::createStateTree();

    // The XML form lists every property and child in construction order; the saved state and the
    // band/child index mapping depend on that order.
    const juce::String bandXml =
        "DYNAMICS_ON=\"0\" DETECTOR_TYPE=\"0\" RMS_WINDOW_TIME_MS=\"5.0\" DETECTOR_INPUT_CHOICE=\"0\" "
        "DYNAMICS_MODE=\"0\" DETECTOR_HIGHPASS_CUTOFF=\"20.0\" DETECTOR_LOWPASS_CUTOFF=\"20000.0\" "
        "FILTER_TYPE=\"0\" FILTER_ON=\"1\" MUTE_ON=\"0\"/>";

    juce::String expected =
        "<ROOT_TREE CURRENT_BAND=\"0\" MOUSE_OVER_INDEX=\"-1\" MOUSE_OVER_SPECTRUM=\"0\" BAND_COLORS_ON=\"1\" "
        "SIDE_CHAIN_AVAILABLE=\"0\" FUG_MODE=\"0\" DYNAMICS_STEREO_LINK=\"1\" LIMITER_STATE=\"1\" "
        "LOOK_AHEAD_SAMPLES=\"0\"><BANDS>";
    // All six BAND_n children carry the same properties and defaults.
    for (int n = 1; n <= 6; ++n)
        expected << "<BAND_" << n << " " << bandXml;
    expected << "</BANDS><END_FILTERS><END_FILTER_HIGHPASS ENABLED=\"0\"/><END_FILTER_LOWPASS ENABLED=\"0\"/>"
                "</END_FILTERS><KEY_LISTEN_SUBTREE KEY_LISTEN_BAND_INDEX=\"-1\"/>"
                "<SOLO_SUBTREE SOLO_BAND_INDEX=\"-1\"/>"
                "<MIDSIDETREE MS_ENCODE_IN=\"0\" MS_ENCODE_OUT=\"0\"/>"
                "<EXPANDER_MAX_SUBTREE EXPANDER_MAX_GAIN=\"6.0\"/></ROOT_TREE>";

    // Single-line XML without a header so the whole tree compares as one string.
    const auto xml = tree.toXmlString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
    EXPECT_EQ (xml, expected);
}

TEST (StateTree, StoredValueTypesAreTheDocumentedOnes)
{
    const auto tree = TessaAudioProcessor::createStateTree();
    // The third band, so the later index checks are not trivially zero.
    const auto band = tree.getChildWithName (BANDS).getChild (2);

    EXPECT_TRUE (tree[CURRENT_BAND].isInt());
    EXPECT_TRUE (tree[FUG_MODE].isBool());
    EXPECT_TRUE (tree[DYNAMICS_STEREO_LINK].isBool());
    EXPECT_TRUE (tree[LOOK_AHEAD_SAMPLES].isInt());
    EXPECT_TRUE (band[DYNAMICS_ON].isBool());
    EXPECT_TRUE (band[RMS_WINDOW_TIME_MS].isDouble());
    // FILTER_ON is stored as an int while the other flags are bools, though the XML shows both as
    // digits.
    EXPECT_TRUE (band[FILTER_ON].isInt());
    EXPECT_TRUE (tree.getChildWithName (MIDSIDETREE)[MS_ENCODE_OUT].isBool());
    EXPECT_TRUE (tree.getChildWithName (EXPANDER_MAX_SUBTREE)[EXPANDER_MAX_GAIN].isDouble());

    // Links the name table to the tree: band n's type is filterNames[n] and its child index is n.
    EXPECT_EQ (band.getType(), juce::Identifier (filterNames[2]));
    EXPECT_EQ (band.getParent().indexOf (band), 2);
}

TEST (StateTree, ListenersHearOnlyRealChanges)
{
    auto tree = TessaAudioProcessor::createStateTree();
    auto band = tree.getChildWithName (BANDS).getChild (0);

    std::vector<bool> seen;
    // The callback fires once at construction with the current value, false.
    vdn::ValueTreeCallback<bool> callback (band, DYNAMICS_ON, [&] (bool on) { seen.push_back (on); });
    ASSERT_EQ (seen, std::vector<bool> { false });

    // A double 1.0 reaches the callback as true.
    band.setProperty (DYNAMICS_ON, 1.0, nullptr); // what a bound control writes
    band.setProperty (DYNAMICS_ON, 1.0, nullptr); // same value again: no notification
    // A real change back to false is heard again.
    band.setProperty (DYNAMICS_ON, false, nullptr);
    EXPECT_EQ (seen, (std::vector<bool> { false, true, false }));
}

TEST (SharedConstants, TablesAndKeysAreConsistent)
{
    EXPECT_EQ (filterNames.size(), 8u);
    EXPECT_EQ (parameterSuffixes.size(), 8u);
    // Captions and label ids are parallel tables, so their sizes must match.
    ASSERT_EQ (knobCaptions.size(), labelIds.size());
    EXPECT_EQ (knobCaptions.size(), 10u);
    EXPECT_EQ (labelIds[6], "holdLabel");
    EXPECT_EQ (knobCaptions[6], "HOLD");
    EXPECT_EQ ("3" + parameterSuffixes[3], "3_threshold");

    ASSERT_EQ (bandColours.size(), 8u);
    // The first six entries are band colours; the last two are white.
    EXPECT_EQ (bandColours[0].getARGB(), 0xFF42C1C7u);
    EXPECT_EQ (bandColours[5].getARGB(), 0xFF0072BCu);
    EXPECT_EQ (bandColours[6], juce::Colours::white);
    EXPECT_EQ (bandColours[7], juce::Colours::white);

    juce::ValueTree tree ("T");
    // BANDS is the identifier for the text "BANDS", so a property set by name reads back through
    // it.
    tree.setProperty (juce::Identifier ("BANDS"), 3, nullptr);
    EXPECT_EQ ((int) tree[BANDS], 3);
    EXPECT_EQ (vdn::Keys::SaveDataAppTag.toString(), "SaveDataAppTag");
}

TEST (SharedConstants, EmbeddedFontsLoadWithTheirOwnFamilies)
{
    // The accessors' names differ from the families they actually load, so each is checked against
    // its family.
    EXPECT_EQ (dinCondensedBold().getTypefaceName(), "Roboto Condensed");
    EXPECT_EQ (myriadProBold().getTypefaceName(), "PT Sans");
    EXPECT_EQ (myriadProRegular().getTypefaceName(), "PT Sans");
    EXPECT_FLOAT_EQ (myriadProRegular().getHeight(), 14.0f);
    EXPECT_NE (defaultUiTypeface(), nullptr);

    // A real glyph outline proves the embedded data was read, not a fallback face.
    auto typeface = dinCondensedBold().getTypefacePtr();
    juce::Array<int> glyphs;
    juce::Array<float> offsets;
    typeface->getGlyphPositions ("A", glyphs, offsets);
    ASSERT_FALSE (glyphs.isEmpty());

    juce::Path outline;
    // An outline for "A" shows the embedded data was read rather than a fallback face being used.
    EXPECT_TRUE (typeface->getOutlineForGlyph (glyphs[0], outline));
    EXPECT_FALSE (outline.isEmpty());
}
