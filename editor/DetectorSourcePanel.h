#pragma once

#include "editor/EditorImageBank.h"

#include <core/ListenerUtilities.h>
#include <ui/controls/BoundControls.h>
#include <ui/controls/FilmStrip.h>
#include <ui/controls/LabelCached.h>
#include <ui/infra/MessageThreadReaction.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

/** The row of controls shown under the spectrum view while a band is key-listened: the look-ahead
    time (a property of the root state tree) and the cutoffs of the current band's detector
    high-pass and low-pass filters (properties of the band's subtree), each as a film-strip knob
    with a value box and a caption. From left to right: "Look Ahead:", box, knob; "HP: ", box,
    knob; "LP: ", box, knob.

    The detector-filter controls follow "CURRENT_BAND" (band 1's filters while an end filter is
    current) and are enabled only while that band's detector listens to the input or the side
    chain. The look-ahead controls keep their binding and are never disabled. The panel draws
    nothing itself.

    Every reaction to the state tree runs on the message thread: a change made on another thread
    (a host restoring a state) is posted there, and the reaction reads the tree itself. */
class DetectorSourcePanel : public juce::Component,
                            public vdn::ValueTreeListener
{
public:
    /** The panel's controls and their value boxes; high-pass first where there are two. */
    enum Filter { highPass, lowPass };

    /** Look-ahead time in milliseconds: 0 to 30 in steps of 0.1. */
    static juce::NormalisableRange<double> lookAheadRange();
    /** Detector cutoffs in Hz, a little wider than 20 Hz to 20 kHz so that each end can read
        "off"; 2 kHz sits at the middle of a knob's travel. */
    static juce::NormalisableRange<double> cutoffRange();

    /** "12.3ms". */
    static juce::String lookAheadText (double milliseconds);
    /** "off" beyond the filter's end of the range (below 20 Hz for the high-pass, above 20 kHz
        for the low-pass); otherwise whole hertz above 1 kHz, tenths below, followed by " Hz". */
    static juce::String cutoffText (Filter filter, double hertz);
    /** The leading number of typed text (anything after it is ignored). */
    static double parseNumber (const juce::String& text);

    /** state is the processor's root state tree; images must outlive the panel. fontScale scales
        every text. The controls start hidden and follow the panel's visibility. */
    DetectorSourcePanel (juce::ValueTree state, EditorImageBank& images, double fontScale);
    ~DetectorSourcePanel() override;

    /** Moves the detector-filter controls to item 0 to 7 (an end filter shows band 1's detector
        filters) and gives all three knobs the item's colour. Any other index is ignored. */
    void setCurrentBand (int band);
    /** A band's detector source changed: sets the enabled state of the detector-filter controls
        when the band is the current one. */
    void onDetectorInputChanged (int band, int value);

    /** Registers the three knobs with a render tree's master so that the OpenGL composition draws
        them on this panel. */
    void addKnobsToRenderTree (vdn::OpenGLMasterRenderer* master);

    void resized() override;
    void visibilityChanged() override;

    /** Every control, in layout order. */
    std::vector<juce::Component*> getControls();

    juce::ValueTree state;
    juce::ValueTree bandTree;
    juce::OwnedArray<vdn::ValueTreeCallbackUtility::ValueTreeCallbackBase> callbacks;
    EditorImageBank* images = nullptr;
    juce::Image knobStrip;

    using Knob = vdn::ValueTreeComponent<vdn::FilmStrip::Slider>;
    std::vector<std::unique_ptr<Knob>> filterKnobs;
    std::vector<std::unique_ptr<vdn::ValueTreeValueBox>> filterBoxes;
    Knob lookAheadKnob;
    vdn::ValueTreeValueBox lookAheadBox;
    vdn::LabelCached lookAheadLabel;
    juce::OwnedArray<vdn::LabelCached> filterLabels;

    int currentBand = 0;
    bool detectorActive = false;

private:
    /** The child of "BANDS" whose detector filters an item shows: its own for a band, band 1's
        for an end filter. */
    juce::ValueTree detectorTreeFor (int item) const;
    void setDetectorControlsEnabled (bool enabled);
    /** Typing "off" into a cutoff box moves the cutoff to the end of the range that reads "off". */
    void acceptOffText (vdn::ValueTreeValueBox& box, Filter filter);

    // Reactions to the state tree, run on the message thread; each reads the tree itself.
    std::unique_ptr<vdn::MessageThreadReaction> currentBandReaction;
    std::vector<std::unique_ptr<vdn::MessageThreadReaction>> detectorInputReactions;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DetectorSourcePanel)
};
