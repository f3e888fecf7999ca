/*
 * Tests the processor's saved state. A save is a binary container (a fixed header word, a
 * little-endian byte count, single-line UTF-8 XML and a closing zero byte) whose root element
 * holds the parameters as PARAM elements followed by the state tree; a restore accepts that
 * container or plain XML text. The tests fix the layout, byte-identical round trips, that partial,
 * extended or broken records change only what they validly hold, limits checked before parsing,
 * clamping and refusal of non-finite values, notifications only on real change, and that saves,
 * restores and audio on separate threads never meet a half-restored state. The last tests call the
 * merging and value-reading helpers directly.
 */
#include <processor/PluginProcessor.h>
#include <processor/SavedState.h>
#include <support/AtFirstChange.h>
#include <support/Polling.h>
#include <support/ProcessorDriving.h>
#include <core/SaveData.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <stdexcept>
#include <thread>
#include <utility>

namespace
{
    using testing_support::restore;
    using testing_support::saveState;

    // Feeds the bytes as they are, with no container header and no closing zero, to exercise the
    // plain-text path.
    void restoreText (TessaAudioProcessor& processor, const juce::String& text)
    {
        processor.setStateInformation (text.toRawUTF8(), (int) text.getNumBytesAsUTF8());
    }

    // Throws on an unknown ID, so a misspelt ID fails the test instead of dereferencing null.
    juce::RangedAudioParameter& parameter (TessaAudioProcessor& processor, const juce::String& id)
    {
        auto* p = processor.parameters.getParameter (id);
        if (p == nullptr)
            throw std::runtime_error ("no parameter " + id.toStdString());
        return *p;
    }

    float value (TessaAudioProcessor& processor, const juce::String& id)
    {
        auto& p = parameter (processor, id);
        // Converts the normalised value back into the parameter's own units, so a gain set to 6
        // reads as 6.
        return p.convertFrom0to1 (p.getValue());
    }

    void setValue (TessaAudioProcessor& processor, const juce::String& id, float plainValue)
    {
        auto& p = parameter (processor, id);
        // Takes a plain value, normalises it with the parameter's range and sets it through the
        // path a host or control uses.
        p.setValueNotifyingHost (p.convertTo0to1 (plainValue));
    }

    juce::ValueTree band (TessaAudioProcessor& processor, int index)
    {
        // Band indexes count children of BANDS from zero: the element BAND_2 in a record is band
        // 1, BAND_5 is band 4.
        return processor.stateTree.getChildWithName (BANDS).getChild (index);
    }

    /** Some non-default settings in both parts of the state. */
    void changeSomething (TessaAudioProcessor& processor)
    {
        // Touches parameters and tree properties on the root, a band, an end filter and the solo
        // subtree, so a test sees whether each part of the state travels.
        setValue (processor, "1_gain", 6.0f);
        setValue (processor, "3_freq", 2500.0f);
        setValue (processor, "highpass_end_slope", 3.0f);
        setValue (processor, "outputGain", -4.5f);

        auto& tree = processor.stateTree;
        tree.setProperty (FUG_MODE, true, nullptr);
        tree.setProperty (LIMITER_STATE, 2.0, nullptr); // as a bound control writes it
        tree.setProperty (LOOK_AHEAD_SAMPLES, 12.0, nullptr);
        band (processor, 4).setProperty (RMS_WINDOW_TIME_MS, 42.5, nullptr);
        band (processor, 1).setProperty (DYNAMICS_MODE, 2, nullptr);
        tree.getChildWithName (END_FILTERS).getChild (1).setProperty (ENABLED, 1, nullptr);
        tree.getChildWithName (SOLO_SUBTREE).setProperty (SOLO_BAND_INDEX, 3, nullptr);
    }

    /** Counts every property change heard on a tree and its descendants. */
    struct ChangeCounter : juce::ValueTree::Listener
    {
        // Listening on the root also hears changes on its descendants; the destructor detaches
        // before the tree reference goes.
        explicit ChangeCounter (juce::ValueTree t) : tree (t) { tree.addListener (this); }
        ~ChangeCounter() override { tree.removeListener (this); }

        void valueTreePropertyChanged (juce::ValueTree& changed, const juce::Identifier& property) override
        {
            // Entries read like "BAND_1.FILTER_ON", in the order the changes arrive.
            heard.add (changed.getType().toString() + "." + property.toString());
        }

        juce::ValueTree tree;
        juce::StringArray heard;
    };

    /** A record built by hand: a "TessaState" element with the given children's XML. */
    juce::String record (const juce::String& children, const juce::String& tag = "TessaState")
    {
        // Uses the version attribute a save writes; the tag argument lets a test give a root other
        // than the one restores accept.
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<" + tag
             + " SaveDataVersionNumber=\"2.0.12\">" + children + "</" + tag + ">";
    }

    juce::String stateTreeText (TessaAudioProcessor& processor)
    {
        // One line of text, so whole trees compare as strings, including the order of their
        // properties.
        return processor.stateTree.toXmlString (juce::XmlElement::TextFormat().singleLine());
    }

    /** Runs the call on a thread with a 1 MB stack, as some hosts give their state threads. */
    void onHostSizedStack (std::function<void()> call)
    {
        struct Runner : juce::Thread
        {
            // 1 << 20 bytes is the 1 MB stack; the deep records below must be handled within it.
            explicit Runner (std::function<void()> f) : juce::Thread ("host state", 1 << 20), function (std::move (f)) {}
            void run() override { function(); }
            std::function<void()> function;
        } runner (std::move (call));

        ASSERT_TRUE (runner.startThread());
        // A timeout of -1 waits as long as the thread runs, so the test goes on only after the
        // call has returned.
        runner.waitForThreadToExit (-1);
    }

    /** Elements named tag nested depth deep, the innermost holding inner. */
    juce::String nested (const juce::String& tag, int depth, const juce::String& inner = {})
    {
        // nested ("a", 2, "x") gives "<a><a>x</a></a>".
        return juce::String::repeatedString ("<" + tag + ">", depth) + inner
             + juce::String::repeatedString ("</" + tag + ">", depth);
    }

    /** count elements "<tag attributes/>" in a row. */
    juce::String repeated (const juce::String& element, int count)
    {
        return juce::String::repeatedString (element, count);
    }
}

TEST (SavedState, RecordLayout)
{
    TessaAudioProcessor processor;
    const auto block = saveState (processor);
    const auto* bytes = static_cast<const juce::uint8*> (block.getData());
    const auto size = block.getSize();

    // Eight header bytes and the closing zero make nine, so more than nine means some text.
    ASSERT_GT (size, 9u);
    // The first four bytes are a fixed header word, the next four the text's length, both
    // little-endian.
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes), 0x21324356u);
    // The count leaves out the eight header bytes and the closing zero: a 1,000-byte save counts
    // 991.
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 4), (juce::uint32) (size - 9));
    EXPECT_EQ (bytes[size - 1], 0);

    const auto text = juce::String::fromUTF8 ((const char*) bytes + 8, (int) size - 9);
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
    // The whole record is one line of text.
    EXPECT_FALSE (text.containsChar ('\n'));

    auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), juce::String ("TessaState"));
    // The version is the root's only attribute.
    ASSERT_EQ (xml->getNumAttributes(), 1);
    EXPECT_EQ (xml->getAttributeName (0), juce::String ("SaveDataVersionNumber"));
    EXPECT_EQ (xml->getAttributeValue (0), juce::String ("2.0.12"));

    // Parameters first, state tree second.
    ASSERT_EQ (xml->getNumChildElements(), 2);
    auto* parameters = xml->getChildElement (0);
    auto* tree = xml->getChildElement (1);
    EXPECT_EQ (parameters->getTagName(), juce::String ("Parameters"));
    EXPECT_EQ (tree->getTagName(), juce::String ("ROOT_TREE"));

    // Each of the 54 parameters saves one PARAM with two attributes, and every saved ID names a
    // live parameter.
    ASSERT_EQ (parameters->getNumChildElements(), 54);
    for (auto* param : parameters->getChildIterator())
    {
        EXPECT_EQ (param->getTagName(), juce::String ("PARAM"));
        EXPECT_EQ (param->getNumAttributes(), 2);
        EXPECT_NE (processor.parameters.getParameter (param->getStringAttribute ("id")), nullptr);
    }

    // The state tree without its four display-only properties; everything else as it is live.
    auto expectedTree = processor.stateTree.createCopy();
    // Each display-only key must be missing from the record and is removed from the copy, so what
    // remains must equal the record.
    for (auto key : { CURRENT_BAND, MOUSE_OVER_INDEX, MOUSE_OVER_SPECTRUM, BAND_COLORS_ON })
    {
        EXPECT_FALSE (tree->hasAttribute (key.toString())) << key.toString();
        expectedTree.removeProperty (key, nullptr);
    }
    // The side-chain flag is saved, though a later test shows it is never restored.
    EXPECT_TRUE (tree->hasAttribute ("SIDE_CHAIN_AVAILABLE"));
    // With false, isEquivalentTo also compares the order of attributes, so the record keeps the
    // live tree's property order.
    EXPECT_TRUE (tree->isEquivalentTo (expectedTree.createXml().get(), false));

    // Saving does not touch the live tree.
    EXPECT_TRUE (processor.stateTree.hasProperty (CURRENT_BAND));
}

TEST (SavedState, RoundTripIntoAFreshInstanceGivesIdenticalBytes)
{
    TessaAudioProcessor source;
    changeSomething (source);
    // Display-only values are changed before the save to show they do not travel.
    source.stateTree.setProperty (CURRENT_BAND, 4, nullptr);
    source.stateTree.setProperty (BAND_COLORS_ON, 0, nullptr);
    const auto saved = saveState (source);

    TessaAudioProcessor target;
    restore (target, saved);

    // The fresh instance saves exactly the bytes it was given.
    EXPECT_EQ (saveState (target), saved);
    EXPECT_FLOAT_EQ (value (target, "1_gain"), 6.0f);
    EXPECT_FLOAT_EQ (value (target, "outputGain"), -4.5f);
    EXPECT_FLOAT_EQ (value (target, "highpass_end_slope"), 3.0f);
    EXPECT_EQ ((int) target.stateTree[LIMITER_STATE], 2);
    EXPECT_TRUE ((bool) target.stateTree[FUG_MODE]);
    EXPECT_DOUBLE_EQ ((double) band (target, 4)[RMS_WINDOW_TIME_MS], 42.5);

    // Display-only properties keep the fresh instance's values.
    EXPECT_EQ ((int) target.stateTree[CURRENT_BAND], 0);
    // CURRENT_BAND stays 0 and BAND_COLORS_ON stays 1, the values a new instance starts with.
    EXPECT_EQ ((int) target.stateTree[BAND_COLORS_ON], 1);

    // Restoring the same record again changes nothing: neither the tree's listeners nor the
    // host hear of anything.
    struct HostSpy : juce::AudioProcessorListener
    {
        // Records the index of each parameter change as a host would hear it.
        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override { changed.push_back (index); }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        std::vector<int> changed;
    } host;
    target.addListener (&host);

    // Attached only now, so it hears nothing of the first restore.
    ChangeCounter counter (target.stateTree);
    restore (target, saved);
    EXPECT_TRUE (counter.heard.isEmpty()) << counter.heard.joinIntoString (", ");
    EXPECT_TRUE (host.changed.empty());

    // A record that changes one parameter tells the host about that one alone.
    restoreText (target, record ("<Parameters><PARAM id=\"2_gain\" value=\"3.0\"/><PARAM id=\"1_gain\" value=\"6.0\"/></Parameters>"));
    // The record holds 2_gain at 3, a change, and 1_gain at 6, its current value, so only 2_gain's
    // index is reported; with no state tree in the record, the tree is left alone.
    EXPECT_EQ (host.changed, std::vector<int> { parameter (target, "2_gain").getParameterIndex() });
    target.removeListener (&host);
}

TEST (SavedState, PlainXmlTextIsAcceptedAsWell)
{
    TessaAudioProcessor source;
    changeSomething (source);
    const auto saved = saveState (source);
    // parseStateXml takes the container apart; toString turns the element back into XML text.
    const auto text = TessaAudioProcessor::parseStateXml (saved.getData(), (int) saved.getSize())->toString();

    TessaAudioProcessor target;
    restoreText (target, text);
    EXPECT_EQ (saveState (target), saved);

    // The text is UTF-8 whatever the declaration says.
    for (const auto& declaration : { "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>", "<?xml version=\"1.0\"?>", "" })
    {
        TessaAudioProcessor processor;
        // Each run adds leading spaces and a different declaration or none; the preset name holds
        // a two-byte UTF-8 character that must come through intact.
        restoreText (processor, "  " + juce::String (declaration)
                                    + juce::String::fromUTF8 ("\n<TessaState><ROOT_TREE FUG_MODE=\"1\" CurrentPresetName=\"Caf\xc3\xa9\"/></TessaState>"));
        EXPECT_TRUE ((bool) processor.stateTree[FUG_MODE]) << declaration;
        EXPECT_EQ (processor.stateTree[vdn::Keys::CurrentPresetName].toString(), juce::String (juce::CharPointer_UTF8 ("Caf\xc3\xa9"))) << declaration;
    }
}

TEST (SavedState, RootTagMustMatchExactlyButChildTagsIgnoreCase)
{
    // Child tags in lower case, which the reader must still find.
    const auto children = juce::String ("<parameters><PARAM id=\"2_gain\" value=\"-3.0\"/></parameters>"
                                        "<root_tree FUG_MODE=\"1\"/>");
    {
        TessaAudioProcessor processor;
        const auto before = saveState (processor);
        // A root in the wrong case refuses the whole record: the state saves the same bytes as
        // before.
        restoreText (processor, record (children, "tessastate"));
        EXPECT_EQ (saveState (processor), before);
    }
    {
        TessaAudioProcessor processor;
        // With the exact root, the lower-case children are applied.
        restoreText (processor, record (children));
        EXPECT_FLOAT_EQ (value (processor, "2_gain"), -3.0f);
        EXPECT_TRUE ((bool) processor.stateTree[FUG_MODE]);
    }
}

TEST (SavedState, PartialRecordsChangeOnlyWhatTheyHold)
{
    TessaAudioProcessor processor;
    changeSomething (processor);
    const auto treeBefore = stateTreeText (processor);

    // Parameters only; one unknown ID, one attribute that parameters do not have.
    restoreText (processor, record ("<Parameters><PARAM id=\"2_Q\" value=\"4.0\" extra=\"x\"/>"
                                    "<PARAM id=\"9_gain\" value=\"1.0\"/></Parameters>"));
    // 2_Q takes the record's value despite the extra attribute; parameters the record leaves out
    // keep theirs.
    EXPECT_FLOAT_EQ (value (processor, "2_Q"), 4.0f);
    EXPECT_FLOAT_EQ (value (processor, "1_gain"), 6.0f);
    EXPECT_FLOAT_EQ (value (processor, "3_freq"), 2500.0f);
    // The unknown ID 9_gain is dropped, not added to the parameters' state.
    EXPECT_EQ (processor.parameters.state.getChildWithProperty ("id", "9_gain").isValid(), false);
    // A record without a state tree leaves the tree exactly as it was.
    EXPECT_EQ (stateTreeText (processor), treeBefore);

    // State tree only: the parameters stay, the tree takes the record's values, nothing is
    // removed from it, and a property or subtree that it never had is added.
    const auto parametersBefore = processor.parameters.copyState().toXmlString();
    // No parameters here: LIMITER_STATE changes, NEW_THING and EXTRA_SUBTREE are new, CURRENT_BAND
    // is display-only and BAND_2 is band 1.
    restoreText (processor, record ("<ROOT_TREE LIMITER_STATE=\"0\" NEW_THING=\"7\" CURRENT_BAND=\"5\">"
                                    "<BANDS><BAND_2 MUTE_ON=\"1\"/></BANDS><EXTRA_SUBTREE A=\"1\"/></ROOT_TREE>"));
    // Compared as text, so no parameter changed.
    EXPECT_EQ (processor.parameters.copyState().toXmlString(), parametersBefore);
    EXPECT_EQ ((int) processor.stateTree[LIMITER_STATE], 0);
    EXPECT_EQ (processor.stateTree["NEW_THING"].toString(), juce::String ("7"));
    // Display-only, so the record's 5 is ignored.
    EXPECT_EQ ((int) processor.stateTree[CURRENT_BAND], 0);
    EXPECT_EQ ((int) band (processor, 1)[MUTE_ON], 1);
    // Band 1 keeps the DYNAMICS_MODE set earlier and absent from the record: a restore only sets
    // what the record holds.
    EXPECT_EQ ((int) band (processor, 1)[DYNAMICS_MODE], 2);
    // Still six bands: nothing is removed.
    EXPECT_EQ (processor.stateTree.getChildWithName (BANDS).getNumChildren(), 6);
    EXPECT_EQ (processor.stateTree.getChildWithName ("EXTRA_SUBTREE")["A"].toString(), juce::String ("1"));
    EXPECT_TRUE ((bool) processor.stateTree[FUG_MODE]);

    // A later save writes them out again.
    const auto saved = saveState (processor);
    const auto again = TessaAudioProcessor::parseStateXml (saved.getData(), (int) saved.getSize());
    ASSERT_NE (again, nullptr);
    // The parsed record must hold both additions as the live tree had them.
    auto* tree = again->getChildByName ("ROOT_TREE");
    EXPECT_EQ (tree->getStringAttribute ("NEW_THING"), juce::String ("7"));
    ASSERT_NE (tree->getChildByName ("EXTRA_SUBTREE"), nullptr);
    EXPECT_EQ (tree->getChildByName ("EXTRA_SUBTREE")->getStringAttribute ("A"), juce::String ("1"));
}

TEST (SavedState, ExtraDataOfALaterVersionIsKeptAndSavedAgain)
{
    // Settings this version does not know, anywhere in the state tree, are added to the live tree
    // as the record has them; saved and restored into a fresh instance they come back, and the
    // same bytes are saved again. What this version knows is restored as from a record without
    // them.
    const juce::String hundredBands = [] { juce::String s; for (int n = 7; n < 107; ++n) s << "<BAND_" << n << " MUTE_ON=\"1\"/>"; return s; }();

    // withExtras is a record of a later version; known holds the same settings without the extras;
    // extras lists "TYPE.KEY=value" entries that must show up in the tree.
    struct Case { const char* name; juce::String withExtras, known; juce::StringArray extras; };
    // In the third case BANDS and LOOK_AHEAD_SAMPLES are known names in an unknown place: 99 lies
    // past the look-ahead's clamp to 30, so it survives only as extra data, while the root's
    // look-ahead must keep its value, as in known.
    const Case cases[] {
        { "root properties and a subtree",
          "<ROOT_TREE FUG_MODE=\"1\" NEW_A=\"x\" NEW_B=\"2.5\"><LATER_FEATURE MODE=\"3\"><PART V=\"a b\"/></LATER_FEATURE></ROOT_TREE>",
          "<ROOT_TREE FUG_MODE=\"1\"/>", { "ROOT_TREE.NEW_A=x", "ROOT_TREE.NEW_B=2.5", "LATER_FEATURE.MODE=3", "PART.V=a b" } },
        { "a band property and a child of BANDS",
          "<ROOT_TREE><BANDS><BAND_2 MUTE_ON=\"1\" LATER=\"on\"/><UNKNOWN_2 A=\"1\"/></BANDS></ROOT_TREE>",
          "<ROOT_TREE><BANDS><BAND_2 MUTE_ON=\"1\"/></BANDS></ROOT_TREE>", { "BAND_2.LATER=on", "UNKNOWN_2.A=1" } },
        { "a subtree holding known names",
          "<ROOT_TREE FUG_MODE=\"1\"><EXTRA><BANDS LOOK_AHEAD_SAMPLES=\"99\"/></EXTRA></ROOT_TREE>",
          "<ROOT_TREE FUG_MODE=\"1\"/>", { "BANDS.LOOK_AHEAD_SAMPLES=99" } },
        { "a hundred bands more", "<ROOT_TREE><BANDS><BAND_2 MUTE_ON=\"1\"/>" + hundredBands + "</BANDS></ROOT_TREE>",
          "<ROOT_TREE><BANDS><BAND_2 MUTE_ON=\"1\"/></BANDS></ROOT_TREE>", { "BAND_106.MUTE_ON=1" } },
    };

    // "TYPE.KEY=value" for every property of the tree and its descendants.
    std::function<void (const juce::ValueTree&, juce::StringArray&)> listProperties = [&] (const juce::ValueTree& node, juce::StringArray& out)
    {
        // Values are written with toString, so properties compare by text form.
        for (int i = 0; i < node.getNumProperties(); ++i)
            out.add (node.getType().toString() + "." + node.getPropertyName (i).toString() + "=" + node[node.getPropertyName (i)].toString());

        for (const auto& child : node)
            listProperties (child, out);
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // withExtras and known start from the same changed state, so any difference after the
        // restores comes from the extras alone; fresh receives the saved record.
        TessaAudioProcessor withExtras, known, fresh;
        changeSomething (withExtras);
        changeSomething (known);
        restoreText (withExtras, record (c.withExtras));
        restoreText (known, record (c.known));

        juce::StringArray properties, knownProperties;
        listProperties (withExtras.stateTree, properties);
        listProperties (known.stateTree, knownProperties);

        for (const auto& extra : c.extras)
            EXPECT_TRUE (properties.contains (extra)) << extra;

        // Every property the known record leaves must also be in the tree with extras, with the
        // same value: the extras displace nothing.
        for (const auto& property : knownProperties)
            EXPECT_TRUE (properties.contains (property)) << property;

        // The audio side reads only what it knows: both instances process alike.
        EXPECT_EQ ((int) withExtras.stateTree.getChildWithName (BANDS).getChild (1)[MUTE_ON],
                   (int) known.stateTree.getChildWithName (BANDS).getChild (1)[MUTE_ON]);

        // Saved with the extras, restored into an instance that never saw them.
        const auto saved = saveState (withExtras);
        restore (fresh, saved);
        juce::StringArray restored;
        listProperties (fresh.stateTree, restored);

        for (const auto& extra : c.extras)
            EXPECT_TRUE (restored.contains (extra)) << extra;

        // And the same bytes come out again.
        EXPECT_EQ (saveState (fresh), saved);
    }
}

TEST (SavedState, JunkInKnownKeysIsNeverApplied)
{
    struct Case { const char* name; juce::String junk, clean; };
    // Each junk record is paired with a clean one lacking the junk; both must leave identical
    // state.
    const Case cases[] {
        { "binary value of a known property",
          "<ROOT_TREE FUG_MODE=\"1\" base64:LIMITER_STATE=\"" + juce::MemoryBlock (4, true).toBase64Encoding() + "\"/>",
          "<ROOT_TREE FUG_MODE=\"1\"/>" },
        { "text for a number", "<ROOT_TREE FUG_MODE=\"1\" LIMITER_STATE=\"soft\"/>", "<ROOT_TREE FUG_MODE=\"1\"/>" },
        { "display-only properties", "<ROOT_TREE FUG_MODE=\"1\" CURRENT_BAND=\"4\" MOUSE_OVER_INDEX=\"2\" BAND_COLORS_ON=\"0\"/>",
          "<ROOT_TREE FUG_MODE=\"1\"/>" },
        { "side-chain availability", "<ROOT_TREE FUG_MODE=\"1\" SIDE_CHAIN_AVAILABLE=\"1\"/>", "<ROOT_TREE FUG_MODE=\"1\"/>" },
    };

    for (const auto& c : cases)
    {
        TessaAudioProcessor withJunk, clean;
        restoreText (withJunk, record (c.junk));
        restoreText (clean, record (c.clean));

        EXPECT_EQ (stateTreeText (withJunk), stateTreeText (clean)) << c.name;
        // Equal saves too, so none of the junk is kept as extra data either.
        EXPECT_EQ (saveState (withJunk), saveState (clean)) << c.name;
    }
}

TEST (SavedState, ExtraDataOfManyRecordsNeverMakesTheStateTooLargeToRestore)
{
    // Fifty records of a later version, each with forty extra properties on the root, one on a
    // band and a subtree of its own, restored one after another into one instance: the live
    // tree only grows, but never beyond what a restore accepts. Each record's known settings
    // are restored whether or not its extra data fits.
    TessaAudioProcessor processor;

    // Fifty records, each with forty extra root properties, an extra band property and a subtree
    // of its own.
    for (int n = 0; n < 50; ++n)
    {
        juce::String root;
        for (int i = 0; i < 40; ++i)
            root << " R" << n << "_" << i << "=\"value " << i << "\"";

        // 1_gain cycles through -12 to 11, the look-ahead through 0 to 29 and BAND_3's mute
        // between 0 and 1, so each record's known settings differ from the previous one's.
        const auto text = record ("<Parameters><PARAM id=\"1_gain\" value=\"" + juce::String ((n % 24) - 12) + "\"/></Parameters>"
                                  "<ROOT_TREE LOOK_AHEAD_SAMPLES=\"" + juce::String (n % 30) + "\"" + root + ">"
                                  "<BANDS><BAND_3 MUTE_ON=\"" + juce::String (n % 2) + "\" B" + juce::String (n) + "=\"1\"/></BANDS>"
                                  "<SUBTREE_" + juce::String (n) + " A=\"1\"><INNER B=\"2\"/></SUBTREE_" + juce::String (n) + ">"
                                  "</ROOT_TREE>");
        restoreText (processor, text);

        EXPECT_FLOAT_EQ (value (processor, "1_gain"), (float) ((n % 24) - 12)) << n;
        EXPECT_EQ ((int) processor.stateTree[LOOK_AHEAD_SAMPLES], n % 30) << n;
        // BAND_3 is band 2.
        EXPECT_EQ ((int) band (processor, 2)[MUTE_ON], n % 2) << n;
    }

    // The first record's extra data fitted and stays.
    EXPECT_EQ (processor.stateTree["R0_39"].toString(), juce::String ("value 39"));
    EXPECT_TRUE (processor.stateTree.getChildWithName ("SUBTREE_0").isValid());

    const auto saved = saveState (processor);
    // The saved state must still parse, so the accumulated extras stay within what the reader
    // accepts.
    ASSERT_NE (TessaAudioProcessor::parseStateXml (saved.getData(), (int) saved.getSize()), nullptr);

    TessaAudioProcessor fresh;
    restore (fresh, saved);
    // The fresh instance's tree must match text for text, extras included.
    EXPECT_EQ (stateTreeText (fresh), stateTreeText (processor));
    EXPECT_EQ (saveState (fresh), saved);
}

TEST (SavedState, KeysOurRecordsCarryBeyondANewTreeAreRestored)
{
    // The preset's name and location (written by the toolbar) and an end filter's number of
    // sections are read as settings of their kind, though a new tree does not have them.
    TessaAudioProcessor processor;
    // A new tree lacks the preset name, so this restore must add it rather than only update it.
    ASSERT_FALSE (processor.stateTree.hasProperty (vdn::Keys::CurrentPresetName));
    // END_FILTER_HIGHPASS is end filter 0.
    restoreText (processor, record ("<ROOT_TREE CurrentPresetName=\"Drums\" CurrentPresetFileLocation=\"/p/Drums.tessalinepatch\">"
                                    "<END_FILTERS><END_FILTER_HIGHPASS NUM_IN_SERIES=\"2\"/></END_FILTERS></ROOT_TREE>"));
    EXPECT_EQ (processor.stateTree[vdn::Keys::CurrentPresetName].toString(), juce::String ("Drums"));
    EXPECT_EQ (processor.stateTree[vdn::Keys::CurrentPresetFileLocation].toString(), juce::String ("/p/Drums.tessalinepatch"));
    EXPECT_EQ ((int) processor.stateTree.getChildWithName (END_FILTERS).getChild (0)[NUM_IN_SERIES], 2);

    // A preset may be named like a number that is not finite: names are text.
    restoreText (processor, record ("<ROOT_TREE CurrentPresetName=\"NaN\"/>"));
    EXPECT_EQ (processor.stateTree[vdn::Keys::CurrentPresetName].toString(), juce::String ("NaN"));
}

TEST (SavedState, RecordsOfAShapeOurStateCannotHaveAreRefusedBeforeTheyAreParsed)
{
    // The limits the record reader applies, shared so the boundaries here follow them.
    const auto& limits = vdn::saveDataLimits;
    const juce::String change = "FUG_MODE=\"1\"";
    // Every case wraps its content in a ROOT_TREE that turns FUG_MODE on, so an accepted record
    // shows in that property.
    const auto tree = [&change] (const juce::String& inside) { return record ("<ROOT_TREE " + change + ">" + inside + "</ROOT_TREE>"); };
    const auto element = [] (const juce::String& tag, int attributes)
    {
        juce::String s = "<" + tag;
        for (int i = 0; i < attributes; ++i)
            s << " A" << i << "=\"1\"";
        return s + "/>";
    };

    struct Case { const char* name; juce::String text; bool refused; };
    // Two record levels plus maximumDepth - 2 nested elements is exactly the depth limit and
    // accepted; one more is refused. The element case builds groups of 256 (an "a" holding 255
    // "b"), one group more than the limit allows; the attribute case puts 40 on each element.
    const Case cases[] {
        // The record itself is two levels deep ("TessaState", "ROOT_TREE").
        { "10,000 elements deep", tree (nested ("a", 10000)), true },
        { "one level deeper than the limit", tree (nested ("a", limits.maximumDepth - 1)), true },
        { "as deep as the limit", tree (nested ("a", limits.maximumDepth - 2)), false },
        { "too many children", tree (repeated ("<a/>", limits.maximumChildrenPerElement + 1)), true },
        { "as many children as the limit", tree (repeated ("<a/>", limits.maximumChildrenPerElement - 1)), false },
        { "too many attributes on one element", tree (element ("a", limits.maximumAttributesPerElement + 1)), true },
        { "too many elements", tree (repeated ("<a>" + repeated ("<b/>", 255) + "</a>", limits.maximumElements / 256 + 1)), true },
        { "too many attributes", tree (repeated (element ("a", 40), limits.maximumAttributes / 40 + 1)), true },
        { "20,000 attributes", tree (repeated (element ("a", 50), 400)), true },
        { "a value too long", tree ("<a v=\"" + juce::String::repeatedString ("x", limits.maximumValueBytes + 1) + "\"/>"), true },
        { "too many entity references",
          tree (repeated ("<a v=\"" + juce::String::repeatedString ("&amp;", 1000) + "\"/>", limits.maximumEntityReferences / 1000 + 1)), true },
        { "larger than the size cap", tree ("<!--" + juce::String::repeatedString ("x", (int) limits.maximumBytes) + "-->"), true },
        { "document type with an entity made of markup",
          "<!DOCTYPE TessaState [<!ENTITY t \"<ROOT_TREE FUG_MODE='1'/>\">]><TessaState>&t;</TessaState>", true },
        { "unknown entity", tree ("<a v=\"&foo;\"/>"), true },
        { "entity that swallows the closing quote",
          "<TessaState><ROOT_TREE v=\"&#x\" w='\" " + change + " z='/></TessaState>'/></TessaState>", true },
        { "processing instruction before text", tree (" <?pi?>text"), true },
        { "escaped text and comments", tree ("<!-- a comment -->&lt;text&#10;&#x41;<![CDATA[<not/><an/><element/>]]>"), false },
    };

    for (const auto& c : cases)
    {
        TessaAudioProcessor processor;
        const auto before = saveState (processor);

        // Run on the 1 MB stack, so the deepest records must be handled within it.
        onHostSizedStack ([&] { restoreText (processor, c.text); });

        // A refused record leaves the save unchanged; an accepted one turns FUG_MODE on.
        if (c.refused)
            EXPECT_EQ (saveState (processor), before) << c.name;
        else
            EXPECT_TRUE ((bool) processor.stateTree[FUG_MODE]) << c.name;

        // The reader itself must agree: it returns null exactly for the refused cases.
        EXPECT_EQ (vdn::parseSaveData (c.text.toRawUTF8(), c.text.getNumBytesAsUTF8()) == nullptr, c.refused) << c.name;
    }

    // The same record in the binary container.
    juce::MemoryBlock deep;
    // The deepest case again, wrapped by hand in the header word, a count and a closing zero, so
    // the limits hold on the binary path too.
    const auto text = tree (nested ("a", 10000));
    juce::MemoryOutputStream out (deep, false);
    out.writeInt (0x21324356);
    out.writeInt ((int) text.getNumBytesAsUTF8() + 1);
    out << text;
    out.writeByte (0);
    out.flush();

    TessaAudioProcessor processor;
    const auto before = saveState (processor);
    onHostSizedStack ([&] { restore (processor, deep); });
    EXPECT_EQ (saveState (processor), before);
}

TEST (SavedState, SavingAndRestoringOnTwoThreadsAtOnceWithAudioRunning)
{
    TessaAudioProcessor processor;
    // Prepared so the audio thread below can process blocks.
    processor.prepareToPlay (48000.0, 256);

    // Two records that differ in some parameters and in every property of the tree, so that each
    // restore replaces (and frees) every value that a save copies.
    TessaAudioProcessor other;
    changeSomething (other);
    // Flips each boolean and adds 1 to every other value throughout the tree.
    std::function<void (juce::ValueTree)> changeEveryProperty = [&] (juce::ValueTree node)
    {
        for (int i = 0; i < node.getNumProperties(); ++i)
        {
            const auto name = node.getPropertyName (i);
            if (name == SIDE_CHAIN_AVAILABLE)
                continue; // not restored: it describes the host's connection

            node.setProperty (name, node[name].isBool() ? juce::var (! (bool) node[name]) : juce::var ((double) node[name] + 1.0), nullptr);
        }

        for (auto child : node)
            changeEveryProperty (child);
    };
    changeEveryProperty (other.stateTree);
    // The unchanged and the changed state, which must differ.
    const juce::MemoryBlock records[] { saveState (processor), saveState (other) };
    ASSERT_NE (records[0], records[1]);

    std::atomic<bool> stop { false };
    // Atomic, as several threads increment them.
    std::atomic<int> saves { 0 }, restores { 0 }, unreadableSaves { 0 }, missedRestores { 0 };

    // Audio runs throughout, competing with the saves and restores.
    std::thread audio ([&] { testing_support::processNoiseUntil (processor, stop); });

    // Hosts' autosaves (two, to meet the restores more often): every record they take must be a
    // whole, readable state.
    const auto save = [&]
    {
        // Every save is taken apart and checked for the root, both children and nothing else.
        while (! stop)
        {
            const auto block = saveState (processor);
            const auto xml = TessaAudioProcessor::parseStateXml (block.getData(), (int) block.getSize());

            if (xml == nullptr || xml->getTagName() != "TessaState" || xml->getNumChildElements() != 2
                || xml->getChildByName ("Parameters") == nullptr || xml->getChildByName ("ROOT_TREE") == nullptr)
                ++unreadableSaves;

            ++saves;
        }
    };
    std::thread savers[] { std::thread (save), std::thread (save) };

    // Restores from another thread: each one lands whole (nothing else changes the state).
    std::thread restorer ([&]
    {
        for (int i = 0; ! stop; ++i)
        {
            // Alternates between the two records, so every restore changes something.
            const auto& wanted = records[i % 2];
            restore (processor, wanted);

            // A save right after must give back the record exactly; a write from another thread in
            // between would show as a mismatch.
            if (saveState (processor) != wanted)
                ++missedRestores;

            ++restores;
        }
    });

    const auto start = std::chrono::steady_clock::now();
    const auto ranLongEnough = [&]
    {
        // At least three seconds and more than 50 of each; waitFor gives up after two minutes and
        // returns false.
        return std::chrono::steady_clock::now() - start > std::chrono::seconds (3) && saves > 50 && restores > 50;
    };
    const bool ran = testing_support::waitFor (ranLongEnough, std::chrono::seconds (120));

    // All threads are stopped and joined before the counters are read.
    stop = true;
    audio.join();
    restorer.join();
    for (auto& saver : savers)
        saver.join();

    EXPECT_TRUE (ran) << saves << " saves, " << restores << " restores";
    EXPECT_EQ (unreadableSaves, 0);
    EXPECT_EQ (missedRestores, 0);
}

TEST (SavedState, ASaveOnAnotherThreadWaitsForARestoreInProgress)
{
    TessaAudioProcessor processor, other;
    changeSomething (other);
    const auto wanted = saveState (other);

    // Halfway through the restore (at its first change of the state tree), another thread saves.
    std::thread saver;
    // Atomic, as it is set on the saver thread and polled on the restoring one.
    std::atomic<bool> saved { false };
    juce::MemoryBlock takenDuringRestore;

    testing_support::AtFirstChange listener;

    // Runs on the restoring thread, inside the listener call, while the restore is under way.
    listener.action = [&]
    {
        // Starts the save, then waits up to half a second for it; the wait ends early only if the
        // save got through.
        saver = std::thread ([&] { takenDuringRestore = saveState (processor); saved = true; });

        // The save has every chance to finish meanwhile; it must not, as it would copy a state
        // that is half restored (and strings that the restore is freeing).
        testing_support::waitFor ([&] { return saved.load(); }, std::chrono::milliseconds (500));
    };

    processor.stateTree.addListener (&listener);
    restore (processor, wanted);
    // Joinable only if the listener fired and started the saver.
    ASSERT_TRUE (saver.joinable());
    saver.join();
    processor.stateTree.removeListener (&listener);

    // The save that waited got the fully restored state, byte for byte.
    EXPECT_EQ (takenDuringRestore, wanted);
}

TEST (SavedState, VersionIsNotRead)
{
    // The version attribute is wrong, junk or absent, and no record has a declaration; the tree
    // must still be applied each time.
    for (const auto& version : { juce::String ("SaveDataVersionNumber=\"0.1\""), juce::String ("SaveDataVersionNumber=\"garbage\""), juce::String() })
    {
        TessaAudioProcessor processor;
        restoreText (processor, "<TessaState " + version + "><ROOT_TREE FUG_MODE=\"1\"/></TessaState>");
        EXPECT_TRUE ((bool) processor.stateTree[FUG_MODE]) << version;
    }
}

TEST (SavedState, NonFiniteValuesAreNeverApplied)
{
    // Anything that is not a finite number as a whole reads as missing, also text that the
    // framework's number reader would turn into NaN ("nanx", "nan1", "NaN(0x1)").
    for (const auto& text : { "nan", "-nan", "NaN", "inf", "-inf", "Infinity", "1e999", "nanx", "nan1", "NaN(0x1)",
                              "-nan(ind)", "infx", "12abc", "0x1p3", "1e", "--1", "" })
    {
        // Every run starts from changeSomething, so kept values can be told from defaults.
        TessaAudioProcessor processor;
        changeSomething (processor);

        const juce::String v (text);
        // The same bad text goes into three parameters and five tree values across the root, a
        // subtree, an end filter and a band, while 2_gain and FUG_MODE carry good values.
        restoreText (processor, record ("<Parameters><PARAM id=\"1_gain\" value=\"" + v + "\"/>"
                                        "<PARAM id=\"2_threshold\" value=\"" + v + "\"/>"
                                        "<PARAM id=\"outputGain\" value=\"" + v + "\"/>"
                                        "<PARAM id=\"2_gain\" value=\"1.5\"/></Parameters>"
                                        "<ROOT_TREE LOOK_AHEAD_SAMPLES=\"" + v + "\" FUG_MODE=\"0\" DYNAMICS_STEREO_LINK=\"" + v + "\">"
                                        "<EXPANDER_MAX_SUBTREE EXPANDER_MAX_GAIN=\"" + v + "\"/>"
                                        "<END_FILTERS><END_FILTER_LOWPASS NUM_IN_SERIES=\"" + v + "\"/></END_FILTERS>"
                                        "<BANDS><BAND_5 RMS_WINDOW_TIME_MS=\"" + v + "\"/></BANDS></ROOT_TREE>"));

        EXPECT_FLOAT_EQ (value (processor, "1_gain"), 6.0f) << text;
        EXPECT_FLOAT_EQ (value (processor, "outputGain"), -4.5f) << text;
        // 2_threshold is never changed, so it keeps its default, read through a fresh instance.
        EXPECT_FLOAT_EQ (value (processor, "2_threshold"), TessaAudioProcessor().parameters.getParameter ("2_threshold")
                                                                   ->convertFrom0to1 (parameter (processor, "2_threshold").getDefaultValue())) << text;
        // Keeps the true it started with.
        EXPECT_EQ (processor.stateTree[DYNAMICS_STEREO_LINK], juce::var (true)) << text;
        // End filter 1 had no NUM_IN_SERIES and gets none.
        EXPECT_FALSE (processor.stateTree.getChildWithName (END_FILTERS).getChild (1).hasProperty (NUM_IN_SERIES)) << text;
        // The good values in the same record still apply.
        EXPECT_FLOAT_EQ (value (processor, "2_gain"), 1.5f) << text;
        EXPECT_DOUBLE_EQ ((double) processor.stateTree[LOOK_AHEAD_SAMPLES], 12.0) << text;
        EXPECT_DOUBLE_EQ ((double) processor.stateTree.getChildWithName (EXPANDER_MAX_SUBTREE)[EXPANDER_MAX_GAIN], 6.0) << text;
        EXPECT_DOUBLE_EQ ((double) band (processor, 4)[RMS_WINDOW_TIME_MS], 42.5) << text;
        EXPECT_FALSE ((bool) processor.stateTree[FUG_MODE]) << text;
    }

    // A parameter is a float: a number beyond a float's range is not one.
    TessaAudioProcessor processor;
    changeSomething (processor);
    // 1e39 lies past a float's largest value, about 3.4e38.
    restoreText (processor, record ("<Parameters><PARAM id=\"1_gain\" value=\"1e39\"/></Parameters>"));
    EXPECT_FLOAT_EQ (value (processor, "1_gain"), 6.0f);
}

TEST (SavedState, ListenersHearOnlyValuesThatReallyChange)
{
    TessaAudioProcessor processor;
    ChangeCounter counter (processor.stateTree);

    // The saved text forms of the live values: "1" over an int 1, "1" over a bool true, "5.0"
    // over a double 5.0, "0" over a bool false, "1.0" over an int 1.
    restoreText (processor, record ("<ROOT_TREE LIMITER_STATE=\"1\" DYNAMICS_STEREO_LINK=\"1\" FUG_MODE=\"0\">"
                                    "<BANDS><BAND_1 RMS_WINDOW_TIME_MS=\"5.0\" FILTER_ON=\"1.0\" DYNAMICS_ON=\"0\"/></BANDS>"
                                    "</ROOT_TREE>"));
    // Each value equals the live one by value, so nothing is heard.
    EXPECT_TRUE (counter.heard.isEmpty()) << counter.heard.joinIntoString (", ");

    restoreText (processor, record ("<ROOT_TREE LIMITER_STATE=\"2\"><BANDS><BAND_1 FILTER_ON=\"0\"/></BANDS></ROOT_TREE>"));
    // Only the two real changes are heard, root first.
    EXPECT_EQ (counter.heard, juce::StringArray ({ "ROOT_TREE.LIMITER_STATE", "BAND_1.FILTER_ON" }));
}

TEST (SavedState, SideChainAvailabilityIsNotRestored)
{
    TessaAudioProcessor processor;
    ChangeCounter counter (processor.stateTree);
    // The record's side-chain flag is skipped; FUG_MODE alone is applied and heard.
    restoreText (processor, record ("<ROOT_TREE SIDE_CHAIN_AVAILABLE=\"1\" FUG_MODE=\"1\"/>"));

    EXPECT_FALSE ((bool) processor.stateTree[SIDE_CHAIN_AVAILABLE]);
    EXPECT_EQ (counter.heard, juce::StringArray ({ "ROOT_TREE.FUG_MODE" }));

    // It is still saved, as it is live.
    processor.stateTree.setProperty (SIDE_CHAIN_AVAILABLE, true, nullptr);
    // Once set live, the save writes it as "1".
    const auto saved = saveState (processor);
    auto xml = TessaAudioProcessor::parseStateXml (saved.getData(), (int) saved.getSize());
    EXPECT_EQ (xml->getChildByName ("ROOT_TREE")->getStringAttribute ("SIDE_CHAIN_AVAILABLE"), juce::String ("1"));
}

TEST (SavedState, ValuesThatSizeBuffersAreClampedOnRestore)
{
    struct Case { const char* node; const char* key; const char* saved; double expected; };
    // The clamps these cases fix: look-ahead to 0–30, RMS window to 0–1000 ms, sections in series
    // to 1–3; in-range values, fractional ones included, are kept.
    const Case cases[] {
        { "ROOT_TREE",           "LOOK_AHEAD_SAMPLES", "45",     30.0 },
        { "ROOT_TREE",           "LOOK_AHEAD_SAMPLES", "-3",     0.0 },
        { "ROOT_TREE",           "LOOK_AHEAD_SAMPLES", "17.5",   17.5 },
        { "BAND_3",              "RMS_WINDOW_TIME_MS", "5000",   1000.0 },
        { "BAND_3",              "RMS_WINDOW_TIME_MS", "-1",     0.0 },
        { "BAND_3",              "RMS_WINDOW_TIME_MS", "250.0",  250.0 },
        { "END_FILTER_HIGHPASS", "NUM_IN_SERIES",      "7",      3.0 },
        { "END_FILTER_HIGHPASS", "NUM_IN_SERIES",      "0",      1.0 },
        { "END_FILTER_LOWPASS",  "NUM_IN_SERIES",      "-20",    1.0 },
        { "END_FILTER_LOWPASS",  "NUM_IN_SERIES",      "2",      2.0 },
    };

    for (const auto& c : cases)
    {
        const juce::String attribute = juce::String (c.key) + "=\"" + c.saved + "\"";
        juce::String tree;
        // Puts the attribute under its parent: the root, a band in BANDS or a filter in
        // END_FILTERS.
        if (juce::String (c.node) == "ROOT_TREE")
            tree = "<ROOT_TREE " + attribute + "/>";
        else if (juce::String (c.node).startsWith ("BAND_"))
            tree = "<ROOT_TREE><BANDS><" + juce::String (c.node) + " " + attribute + "/></BANDS></ROOT_TREE>";
        else
            tree = "<ROOT_TREE><END_FILTERS><" + juce::String (c.node) + " " + attribute + "/></END_FILTERS></ROOT_TREE>";

        TessaAudioProcessor processor;
        restoreText (processor, record (tree));

        juce::ValueTree node;
        // Finds the node again by type under whichever parent holds it.
        if (juce::String (c.node) == "ROOT_TREE")
            node = processor.stateTree;
        else
            for (auto& parent : { BANDS, END_FILTERS })
                if (auto child = processor.stateTree.getChildWithName (parent).getChildWithName (c.node); child.isValid())
                    node = child;

        // The clamped value is still set, not dropped.
        ASSERT_TRUE (node.hasProperty (c.key)) << attribute;
        EXPECT_DOUBLE_EQ ((double) node[c.key], c.expected) << attribute;
    }
}

TEST (SavedState, BadInputChangesNothing)
{
    TessaAudioProcessor reference;
    changeSomething (reference);
    const auto good = saveState (reference);

    const auto withBytes = [] (std::initializer_list<int> bytes)
    {
        juce::MemoryBlock block;
        for (auto b : bytes)
            block.append (&b, 1);
        return block;
    };

    // Each case is a name and bytes; every one must leave the state exactly as the good record
    // left it.
    juce::Array<std::pair<juce::String, juce::MemoryBlock>> cases;
    cases.add ({ "empty block", {} });
    cases.add ({ "a few bytes of junk", withBytes ({ 0x13, 0x37, 0xff, 0x00, 0x42 }) });
    // Only the eight header bytes.
    cases.add ({ "header only", juce::MemoryBlock (good.getData(), 8) });
    // The header and one byte of text.
    cases.add ({ "header and 9 bytes", juce::MemoryBlock (good.getData(), 9) });
    cases.add ({ "truncated record", juce::MemoryBlock (good.getData(), good.getSize() / 2) });
    cases.add ({ "record missing its last 20 bytes", juce::MemoryBlock (good.getData(), good.getSize() - 20) });

    auto hugeCount = good;
    // Byte 7 is the high byte of the little-endian count, so 0x7f makes it near 2^31 while the
    // block is cut to a third.
    static_cast<juce::uint8*> (hugeCount.getData())[7] = 0x7f;
    hugeCount.setSize (good.getSize() / 3);
    cases.add ({ "count beyond the data", hugeCount });

    auto negativeCount = good;
    // 0xff there puts the count above 2^31, negative when read as a signed int.
    static_cast<juce::uint8*> (negativeCount.getData())[7] = 0xff;
    cases.add ({ "count above 2^31", negativeCount });

    auto invalidUtf8 = good;
    // 0xc3 opens a two-byte UTF-8 sequence and 0x28 cannot continue one.
    static_cast<juce::uint8*> (invalidUtf8.getData())[60] = 0xc3;
    static_cast<juce::uint8*> (invalidUtf8.getData())[61] = 0x28;
    cases.add ({ "invalid UTF-8 inside the text", invalidUtf8 });

    const auto text = [] (const juce::String& s) { return juce::MemoryBlock (s.toRawUTF8(), s.getNumBytesAsUTF8()); };
    cases.add ({ "wrong root tag", text (record ("<ROOT_TREE FUG_MODE=\"0\"/>", "OtherState")) });
    cases.add ({ "not XML", text ("this is not a saved state") });
    // Text between elements, where a record holds none.
    cases.add ({ "text in the record", text (record ("hello<Parameters>text<PARAM id=\"1_gain\" value=\"6.0\"/>more</Parameters>")) });

    // A fixed seed keeps the noise the same on every run.
    juce::Random random (1234);
    juce::MemoryBlock noise (4096);
    random.fillBitsRandomly (noise.getData(), noise.getSize());
    cases.add ({ "random bytes", noise });

    for (const auto& [name, block] : cases)
    {
        TessaAudioProcessor processor;
        // Starts from the changed state, so a junk restore that reset anything would show.
        restore (processor, good);
        ChangeCounter counter (processor.stateTree);

        processor.setStateInformation (block.getData(), (int) block.getSize());
        EXPECT_EQ (saveState (processor), good) << name;
        // Not even a listener may hear a change.
        EXPECT_TRUE (counter.heard.isEmpty()) << name;
    }

    TessaAudioProcessor processor;
    const auto before = saveState (processor);
    // A null pointer is refused whatever size comes with it.
    processor.setStateInformation (nullptr, 0);
    processor.setStateInformation (nullptr, 100);
    EXPECT_EQ (saveState (processor), before);
}

TEST (SavedState, FuzzedRecordsNeitherCrashNorCorruptTheState)
{
    TessaAudioProcessor reference;
    changeSomething (reference);
    const auto good = saveState (reference);
    const auto* goodBytes = static_cast<const juce::uint8*> (good.getData());

    TessaAudioProcessor processor;
    restore (processor, good);
    auto expected = saveState (processor);

    // A fixed seed makes every run replay the same 3000 blobs.
    juce::Random random (20261213);

    for (int round = 0; round < 3000; ++round)
    {
        juce::MemoryBlock blob;

        // Rounds cycle through four kinds: 0 random bytes, 1 truncation, 2 and 3 edits, so half
        // the rounds are edits.
        switch (round % 4)
        {
            case 0: // random bytes of random length
            {
                // Between 0 and 599 bytes.
                blob.setSize ((size_t) random.nextInt (600));
                random.fillBitsRandomly (blob.getData(), blob.getSize());
                // Half of them carry the record header with a random count.
                if (round % 8 == 0 && blob.getSize() >= 8)
                    std::memcpy (blob.getData(), goodBytes, 4);
                break;
            }
            case 1: // the record truncated
                // nextInt gives 0 to one less than the size, so the cut always falls short of the
                // whole record.
                blob = juce::MemoryBlock (goodBytes, (size_t) random.nextInt ((int) good.getSize()));
                break;
            default: // the record with a few bytes flipped, inserted or removed
            {
                blob = good;
                // One to four edits, each at a position drawn anew, since inserts and removals
                // change the size.
                for (int edits = 1 + random.nextInt (4); --edits >= 0;)
                {
                    auto* bytes = static_cast<juce::uint8*> (blob.getData());
                    const auto at = (size_t) random.nextInt ((int) blob.getSize());

                    switch (random.nextInt (3))
                    {
                        case 0:  bytes[at] = (juce::uint8) random.nextInt (256); break;
                        case 1:  { const auto b = (juce::uint8) random.nextInt (256); blob.insert (&b, 1, at); break; }
                        default: blob.removeSection (at, 1); break;
                    }
                }
                break;
            }
        }

        // Decided apart from the restore: if the blob does not read as a record with the right
        // root, the restore must leave every saved byte as it was.
        const auto parsed = TessaAudioProcessor::parseStateXml (blob.getData(), (int) blob.getSize());
        const bool isRecord = parsed != nullptr && parsed->getTagName() == "TessaState";

        processor.setStateInformation (blob.getData(), (int) blob.getSize());

        if (! isRecord)
        {
            ASSERT_EQ (saveState (processor), expected) << "round " << round;
            continue;
        }

        // A mutation may leave a readable record with other values; whatever it applied must
        // still be a sound state.
        for (auto* p : processor.getParameters())
        {
            // Whatever the record held, each parameter stays finite and normalised to 0–1.
            const auto v = p->getValue();
            ASSERT_TRUE (std::isfinite (v) && v >= 0.0f && v <= 1.0f) << "round " << round;
        }

        const auto& tree = processor.stateTree;
        // Display-only values stay at their start values, the side-chain flag is never restored
        // and the look-ahead stays finite within its 0–30 clamp.
        ASSERT_EQ ((int) tree[CURRENT_BAND], 0) << "round " << round;
        ASSERT_EQ ((int) tree[BAND_COLORS_ON], 1) << "round " << round;
        ASSERT_FALSE ((bool) tree[SIDE_CHAIN_AVAILABLE]) << "round " << round;
        ASSERT_TRUE (std::isfinite ((double) tree[LOOK_AHEAD_SAMPLES]));
        ASSERT_GE ((double) tree[LOOK_AHEAD_SAMPLES], 0.0) << "round " << round;
        ASSERT_LE ((double) tree[LOOK_AHEAD_SAMPLES], 30.0) << "round " << round;
        // At least the six bands; a mutated tag can add others as extra data.
        ASSERT_GE (tree.getChildWithName (BANDS).getNumChildren(), 6) << "round " << round;
        for (int b = 0; b < 6; ++b)   // the bands' own trees; a mutated tag may add others
            ASSERT_LE ((double) tree.getChildWithName (BANDS).getChild (b)[RMS_WINDOW_TIME_MS], 1000.0) << "round " << round;

        // Start the next round from the good state again.
        restore (processor, good);
        // Retaken, since the state was restored anew.
        expected = saveState (processor);
    }
}

TEST (SavedStateMerges, MergeByIdAndCopyInto)
{
    juce::ValueTree destination ("D");
    destination.setProperty ("a", 1, nullptr);
    juce::ValueTree first ("P"), second ("P");
    first.setProperty ("id", "x", nullptr);
    first.setProperty ("value", 1.0, nullptr);
    second.setProperty ("id", "y", nullptr);
    second.setProperty ("value", 2.0, nullptr);
    destination.appendChild (first, nullptr);
    destination.appendChild (second, nullptr);

    juce::ValueTree source ("S");
    source.setProperty ("a", 2, nullptr);
    source.setProperty ("b", 3, nullptr);
    juce::ValueTree change ("P");
    change.setProperty ("id", "y", nullptr);
    change.setProperty ("value", "5.0", nullptr);
    change.setProperty ("other", 1, nullptr);
    juce::ValueTree unknown ("P");
    unknown.setProperty ("id", "z", nullptr);
    unknown.setProperty ("value", 9.0, nullptr);
    source.appendChild (unknown, nullptr);
    source.appendChild (change, nullptr);

    auto merged = destination.createCopy();
    // mergeTreeById updates only what the destination has: "a" takes 2, "b" is not added, children
    // are matched by their id property, the unknown "z" is skipped and "other" is not added to
    // "y".
    mergeTreeById (source, merged);
    EXPECT_EQ ((int) merged["a"], 2);
    EXPECT_FALSE (merged.hasProperty ("b"));
    EXPECT_EQ (merged.getNumChildren(), 2);
    EXPECT_DOUBLE_EQ ((double) merged.getChild (0)["value"], 1.0);
    EXPECT_DOUBLE_EQ ((double) merged.getChild (1)["value"], 5.0);
    EXPECT_FALSE (merged.getChild (1).hasProperty ("other"));

    auto copied = destination.createCopy();
    // copyTreeInto adds what is missing, so "b" arrives.
    copyTreeInto (source, copied);
    EXPECT_EQ ((int) copied["b"], 3);
    // Children are matched by type: both source children land in the first "P".
    EXPECT_EQ (copied.getNumChildren(), 2);
    // The "y" child comes later in the source, so its id is written last into the first "P" and
    // brings "other".
    EXPECT_EQ (copied.getChild (0)["id"].toString(), juce::String ("y"));
    EXPECT_EQ ((int) copied.getChild (0)["other"], 1);
}

TEST (SavedStateMerges, LooseEqualityAndNonFiniteText)
{
    // Compares a value with a saved text form by number: int 1 equals "1" and "1.0", true equals
    // "1", 5.0 equals "5", either way round.
    EXPECT_TRUE (looselyEqual (1, "1"));
    EXPECT_TRUE (looselyEqual ("1", 1));
    EXPECT_TRUE (looselyEqual (1, "1.0"));
    EXPECT_TRUE (looselyEqual (true, "1"));
    EXPECT_TRUE (looselyEqual (5.0, "5"));
    EXPECT_TRUE (looselyEqual ("5", 5.0));
    EXPECT_FALSE (looselyEqual (1, "2"));
    EXPECT_FALSE (looselyEqual ("abc", 0));
    EXPECT_FALSE (looselyEqual (5.0, 5.5));

    // Text counts only as a whole finite number: NaN or infinity words, overflow such as 1e400,
    // trailing letters, hex, two points, a lone sign or point, a missing mantissa or exponent
    // digits and empty text all fail.
    for (auto text : { "nan", "-NaN", "inf", "+inf", "-Infinity", "1e400", " inf ", "nanx", "nan1", "NaN(0x1)",
                       "Infinite Preset", "information", "", "12abc", "1.2.3", "e5", ".", "-", "0x10", "1e+" })
        EXPECT_FALSE (readsAsFiniteNumber (juce::var (text))) << text;
    // Signs, a bare leading or trailing point, exponents and surrounding spaces are accepted.
    for (auto text : { "1.5", "0", "1e10", "-.5", "+3.", " 42 ", "2E-3" })
        EXPECT_TRUE (readsAsFiniteNumber (juce::var (text))) << text;
    // Numeric values are checked for finiteness directly, and an int counts as finite.
    EXPECT_FALSE (readsAsFiniteNumber (std::numeric_limits<double>::quiet_NaN()));
    EXPECT_FALSE (readsAsFiniteNumber (-std::numeric_limits<double>::infinity()));
    EXPECT_TRUE (readsAsFiniteNumber (3));
}
