/*
 * Builds and lays out the detector row: a look-ahead knob and value box bound to the root tree,
 * plus a high-pass and a low-pass knob, box and caption bound to the current item's band subtree.
 * The constructor binds everything, then registers int callbacks on CURRENT_BAND and on each
 * band's DETECTOR_INPUT_CHOICE. Each callback only triggers a MessageThreadReaction, whose body
 * calls setCurrentBand or onDetectorInputChanged. setCurrentBand rebinds both filter pairs to
 * another subtree and reads its source to set their enabled state; onDetectorInputChanged only
 * changes that state. Controls end construction hidden and then follow visibilityChanged.
 */
#include "editor/DetectorSourcePanel.h"

#include <BinaryData.h>
#include <core/Constants.h>
#include <core/StateTreeLock.h>

#include <cmath>

namespace
{
    // Bands 0 to 5 each own a BANDS child; items 6 and 7 have no detector subtree of their own.
    constexpr int numBands = 6;
    constexpr int numItems = 8;

    /** The detector's band sources: 0 the band's own signal, 1 the plug-in input, 2 the side
        chain. Only the last two pass through the detector filters. */
    bool sourceUsesDetectorFilters (int source) noexcept { return source == 1 || source == 2; }

    // Accepts 0 to 7: the constructor falls back to 0 for anything else, and setCurrentBand
    // ignores it.
    bool isItemIndex (int index) noexcept { return index >= 0 && index < numItems; }

    juce::Font uiFont (double height)
    {
        return juce::Font (defaultUiTypeface()).withHeight ((float) height);
    }

    juce::Image detectorBoxImage()
    {
        return juce::ImageCache::getFromMemory (BinaryData::Detector_Value_Box_png, BinaryData::Detector_Value_Box_pngSize);
    }

    const juce::Identifier& cutoffProperty (DetectorSourcePanel::Filter filter)
    {
        // Each Filter value picks its own property, so the knob and the box built for one filter
        // share a single binding.
        return filter == DetectorSourcePanel::highPass ? DETECTOR_HIGHPASS_CUTOFF : DETECTOR_LOWPASS_CUTOFF;
    }
}

juce::NormalisableRange<double> DetectorSourcePanel::lookAheadRange()
{
    // Start 0, end 30, interval 0.1, skew 1, so the knob is linear.
    return { 0.0, 30.0, 0.1, 1.0 };
}

juce::NormalisableRange<double> DetectorSourcePanel::cutoffRange()
{
    // The ends lie just outside 20 Hz and 20 kHz, so a cutoff parked at an end is below 20 or
    // above 20000 and cutoffText shows "off". Interval 0 leaves the value continuous.
    juce::NormalisableRange<double> range (19.99999, 20000.001, 0.0, 1.0);
    range.setSkewForCentre (2000.0);
    return range;
}

juce::String DetectorSourcePanel::lookAheadText (double milliseconds)
{
    return juce::String (milliseconds) + "ms";
}

juce::String DetectorSourcePanel::cutoffText (Filter filter, double hertz)
{
    if ((filter == highPass && hertz < 20.0) || (filter == lowPass && hertz > 20000.0))
        return "off";

    // For example, 1234.56 rounds to 1235, and 123.456 gives round(1234.56) * 0.1, which is 123.5.
    const double rounded = hertz > 1000.0 ? std::round (hertz) : std::round (10.0 * hertz) * 0.1;
    return juce::String (rounded) + " Hz";
}

double DetectorSourcePanel::parseNumber (const juce::String& text)
{
    return text.getDoubleValue();
}

DetectorSourcePanel::DetectorSourcePanel (juce::ValueTree stateToUse, EditorImageBank& imagesToUse, double fontScale)
    : state (std::move (stateToUse)),
      lookAheadKnob (state, LOOK_AHEAD_SAMPLES, lookAheadRange()),
      lookAheadBox (state, LOOK_AHEAD_SAMPLES, lookAheadRange(), lookAheadText, parseNumber),
      lookAheadLabel ("lookahead label", "Look Ahead:")
{
    // A stored CURRENT_BAND outside 0..7 falls back to item 0.
    const int storedBand = (int) vdn::getStateProperty (state, CURRENT_BAND);
    currentBand = isItemIndex (storedBand) ? storedBand : 0;
    // This must come before the filter loop, because the filter knobs and boxes are constructed
    // bound to bandTree.
    bandTree = detectorTreeFor (currentBand);

    images = &imagesToUse;
    // One strip serves all three knobs; setCurrentBand swaps it when the item changes.
    knobStrip = images->getLowerKnobStrip (currentBand);
    lookAheadKnob.setFilmStrip (knobStrip);

    lookAheadBox.imageView.setImage (detectorBoxImage(), juce::RectanglePlacement::stretchToFit);
    lookAheadBox.repaint();
    lookAheadBox.setJustificationType (juce::Justification::centred);
    lookAheadBox.setFont (uiFont (17.0 * fontScale));
    lookAheadLabel.setFont (uiFont (17.0 * fontScale));
    lookAheadLabel.setJustificationType (juce::Justification::centred);
    addAndMakeVisible (lookAheadBox);
    addAndMakeVisible (lookAheadLabel);

    for (auto filter : { highPass, lowPass })
    {
        const auto& property = cutoffProperty (filter);

        // The vectors hold unique_ptrs, so knob and box addresses stay fixed as the vectors grow.
        // acceptOffText captures the box by reference and relies on this.
        auto& knob = *filterKnobs.emplace_back (std::make_unique<Knob> (bandTree, property, cutoffRange()));
        addAndMakeVisible (knob);
        knob.setFilmStrip (knobStrip);

        auto& box = *filterBoxes.emplace_back (std::make_unique<vdn::ValueTreeValueBox> (
            bandTree, property, cutoffRange(), [filter] (double v) { return cutoffText (filter, v); }, parseNumber));
        box.setJustificationType (juce::Justification::centred);
        box.setFont (uiFont (16.0 * fontScale));
        // This runs after the box is built, so the wrapper can capture whatever onTextChange
        // handler the box already holds and fall back to it.
        acceptOffText (box, filter);
        addAndMakeVisible (box);

        const juce::String caption = filter == highPass ? "HP: " : "LP: ";
        auto* label = filterLabels.add (new vdn::LabelCached (caption, caption));
        addAndMakeVisible (label);
        label->setFont (uiFont (17.0 * fontScale));
    }

    addAndMakeVisible (lookAheadKnob);

    // Each callback runs once now, on this (the message) thread, which sets the enabled state of
    // the detector-filter controls.
    currentBandReaction = std::make_unique<vdn::MessageThreadReaction> (*this, [this]
    {
        // The reaction reads the tree when it runs rather than taking the callback's int, so it
        // acts on the value current then, not on the one that was posted.
        setCurrentBand ((int) vdn::getStateProperty (state, CURRENT_BAND));
    });
    callbacks.add (vdn::ValueTreeCallbackUtility::makeIntCallback (state, CURRENT_BAND,
                                                                   [this] (int) { currentBandReaction->trigger(); }));

    // The band subtrees are collected under the lock; the reactions and callbacks are created
    // after the lock is released.
    std::vector<juce::ValueTree> bandStates;

    {
        // A host's restore may add children to these nodes meanwhile, reallocating their child lists.
        const vdn::ScopedStateTreeLock lock (state);
        const auto bands = state.getChildWithName (BANDS);

        // A name with no matching child yields an invalid ValueTree.
        for (int i = 0; i < numBands; ++i)
            bandStates.push_back (bands.getChildWithName (filterNames[(size_t) i]));
    }

    for (int i = 0; i < numBands; ++i)
    {
        const auto& bandState = bandStates[(size_t) i];
        // The reaction captures its band index and tree by value. The callback captures the
        // reaction by reference, which stays valid because the reaction lives on the heap and is
        // destroyed only after the callbacks.
        auto& reaction = *detectorInputReactions.emplace_back (std::make_unique<vdn::MessageThreadReaction> (*this, [this, i, bandState]
        {
            onDetectorInputChanged (i, (int) vdn::getStateProperty (bandState, DETECTOR_INPUT_CHOICE));
        }));
        callbacks.add (vdn::ValueTreeCallbackUtility::makeIntCallback (bandState, DETECTOR_INPUT_CHOICE,
                                                                       [&reaction] (int) { reaction.trigger(); }));
    }

    // This gives the panel an initial size before the parent sets its bounds; resized scales
    // everything from the actual width and height.
    setSize (100, 100);

    // addAndMakeVisible showed every control, so they are hidden here and visibilityChanged shows
    // them together with the panel.
    for (auto* control : getControls())
        control->setVisible (false);
}

DetectorSourcePanel::~DetectorSourcePanel()
{
    // No reaction may start while the controls go.
    callbacks.clear();
    // Once the callbacks are gone, no trigger can reach the reactions, so the reactions can be
    // released before the members they touch.
    currentBandReaction.reset();
    detectorInputReactions.clear();
}

juce::ValueTree DetectorSourcePanel::detectorTreeFor (int item) const
{
    // Items 6 and 7, and any out-of-range value, map to band 0. For example, item 7 reads
    // BANDS/filterNames[0].
    const int band = item >= 0 && item < numBands ? item : 0;
    const vdn::ScopedStateTreeLock lock (state);
    return state.getChildWithName (BANDS).getChildWithName (filterNames[(size_t) band]);
}

std::vector<juce::Component*> DetectorSourcePanel::getControls()
{
    // Nine controls, in on-screen order from left to right.
    return { &lookAheadLabel, &lookAheadBox, &lookAheadKnob,
             filterLabels[highPass], filterBoxes[highPass].get(), filterKnobs[highPass].get(),
             filterLabels[lowPass], filterBoxes[lowPass].get(), filterKnobs[lowPass].get() };
}

void DetectorSourcePanel::acceptOffText (vdn::ValueTreeValueBox& box, Filter filter)
{
    // The high-pass reads "off" at the bottom of the range and the low-pass at the top, so typing
    // "off" into the LP box writes 20000.001.
    const double offEnd = filter == highPass ? cutoffRange().start : cutoffRange().end;
    const double noNumber = cutoffRange().start;

    // parseTyped holds the handler the box had before; it handles every case the branch below does
    // not take.
    box.onTextChange = [&box, offEnd, noNumber, parseTyped = box.onTextChange]
    {
        auto* binding = box.binding.get();
        const auto typed = box.getText().trim();

        // "off" goes to whichever end of the range this box shows as "off"; any other text
        // without a number reads as 0 Hz, which the range clamps to its start.
        if (binding != nullptr && ! binding->attachment.updating && ! vdn::textHoldsNumber (typed))
        {
            // For example, "abc" typed into either box writes 19.99999, which the high-pass shows
            // as "off" and the low-pass as "20 Hz".
            binding->attachment.setValue ((float) (typed.equalsIgnoreCase ("off") ? offEnd : noNumber));
            box.repaint();
            return;
        }

        if (parseTyped != nullptr)
            parseTyped();
    };
}

//==============================================================================
void DetectorSourcePanel::setCurrentBand (int band)
{
    if (! isItemIndex (band))
        return;

    currentBand = band;
    bandTree = detectorTreeFor (band);
    knobStrip = images->getLowerKnobStrip (band);
    // The enabled state comes from the new subtree's source, so switching to a band whose detector
    // uses its own signal (0) disables both filter pairs.
    detectorActive = sourceUsesDetectorFilters ((int) vdn::getStateProperty (bandTree, DETECTOR_INPUT_CHOICE));

    for (auto filter : { highPass, lowPass })
    {
        const auto& property = cutoffProperty (filter);
        auto& knob = *filterKnobs[(size_t) filter];
        auto& box = *filterBoxes[(size_t) filter];

        // Knob and box are moved to the same cutoff property of the new subtree.
        knob.rebind (bandTree, property);
        knob.setFilmStrip (knobStrip);
        knob.setEnabled (detectorActive);
        box.setEnabled (detectorActive);
        box.imageView.setImage (detectorBoxImage(), juce::RectanglePlacement::stretchToFit);
        box.repaint();
        box.rebind (bandTree, property);
        filterLabels[filter]->setEnabled (detectorActive);
    }

    lookAheadKnob.setFilmStrip (knobStrip);
}

void DetectorSourcePanel::onDetectorInputChanged (int band, int value)
{
    // Reactions for every band arrive here; only the shown band's source affects the controls.
    if (band != currentBand)
        return;

    detectorActive = sourceUsesDetectorFilters (value);
    setDetectorControlsEnabled (detectorActive);
}

void DetectorSourcePanel::setDetectorControlsEnabled (bool enabled)
{
    for (auto filter : { highPass, lowPass })
    {
        filterKnobs[(size_t) filter]->setEnabled (enabled);
        filterBoxes[(size_t) filter]->setEnabled (enabled);
        filterLabels[filter]->setEnabled (enabled);
    }
}

void DetectorSourcePanel::addKnobsToRenderTree (vdn::OpenGLMasterRenderer* master)
{
    // The look-ahead knob joins as well, so all three knobs take the panel's visibility when they
    // are registered.
    for (auto* knob : { &lookAheadKnob, filterKnobs[highPass].get(), filterKnobs[lowPass].get() })
    {
        knob->addToParent (*this, master, isVisible());
        // Joining the tree leaves a knob drawn; it must follow the panel's visibility.
        knob->setVisible (isVisible());
    }
}

//==============================================================================
void DetectorSourcePanel::resized()
{
    // For example, W 875 and H 80 give d 60, e 30 and top 10. The knobs land at x 470 and 750, the
    // boxes are 111 wide at x 380 and 660 with y 25, and the captions are 36 wide at x 344 and 624
    // with y 10.
    const auto W = (double) getWidth();
    const auto H = getHeight();

    // d is the knob side (three quarters of the height), e is half of d and serves as the box
    // height, and top centres the knobs vertically.
    const int d = (int) ((float) H * 0.75f);
    const int c = H / 2;
    const float e = (float) d * 0.5f;
    const int top = (int) ((float) c - e);

    const int knobX[] { (int) (W * 470.0 / 875.0), (int) (W * 750.0 / 875.0) };
    const int boxY = (int) ((float) c - e * 0.5f);
    const int boxWidth = (int) (W * 111.0 / 875.0);
    const int captionWidth = (int) (d * 0.6);

    for (auto filter : { highPass, lowPass })
    {
        // Each box sits one and a half knob widths to the left of its knob.
        const int boxX = (int) (knobX[filter] - d * 1.5);
        filterKnobs[(size_t) filter]->setBounds (knobX[filter], top, d, d);
        filterBoxes[(size_t) filter]->setBounds (boxX, boxY, boxWidth, (int) e);
    }

    const auto box0 = filterBoxes[highPass]->getBounds();
    // Captions are d tall and centred on the high-pass box's vertical centre, and both captions
    // share that y.
    const int captionY = (int) (box0.getY() + box0.getHeight() * 0.5 - d * 0.5);

    for (auto filter : { highPass, lowPass })
        filterLabels[filter]->setBounds (filterBoxes[(size_t) filter]->getX() - captionWidth, captionY, captionWidth, d);

    const auto caption0 = filterLabels[highPass]->getBounds();
    // The look-ahead group repeats the high-pass layout 240 px further left, with its label 295 px
    // left of the HP caption; these offsets do not scale with W. With W 875 the knob lands at x
    // 230, the box at 140 and the label at 49.
    lookAheadKnob.setBounds (filterKnobs[highPass]->getBounds().translated (-240, 0));
    lookAheadLabel.setBounds (caption0.getX() - 295, caption0.getY(), 100, caption0.getHeight());
    lookAheadBox.setBounds (box0.translated (-240, 0));
}

void DetectorSourcePanel::visibilityChanged()
{
    // This runs on every show and hide of the panel, so all nine controls always match it.
    const bool shown = isVisible();

    for (auto* control : getControls())
        control->setVisible (shown);
}
