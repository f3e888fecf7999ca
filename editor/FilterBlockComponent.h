#pragma once

#include "editor/BandDisplayWindow.h"
#include "editor/EditorImageBank.h"

#include <core/Constants.h>
#include <core/ListenerUtilities.h>
#include <core/StateTreeLock.h>
#include <ui/controls/BoundControls.h>
#include <ui/controls/FilmStrip.h>
#include <ui/controls/LabelCached.h>
#include <ui/controls/ToggleImageButtonCached.h>
#include <ui/infra/CachedImageComponent.h>
#include <ui/infra/MessageThreadReaction.h>

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

/** The panel on the right of the editor holding the controls of one item at a time: one of the
    six bands (items 0 to 5) or an end filter (6 high-pass, 7 low-pass), as named by the state
    tree's "CURRENT_BAND".

    Eight film-strip knobs with captions and value boxes (gain, frequency, Q, threshold, ratio,
    attack, hold, release), the RMS window control, the dynamics-mode and detector-source combo
    boxes, eight image buttons (dynamics switch, KEY LISTEN, ON, MUTE, SOLO and the three shape
    buttons) with their labels, and the band display window that opens the band chooser. The strip
    draws nothing itself.

    Every reaction to the state tree runs on the message thread; a change made on another thread
    (a host restoring a state) is posted there. Reactions only show the state: the strip writes to
    the tree and the parameters only for the user's own actions (and for the hand-over of key listen
    and solo when another item is shown). */
class FilterBlockComponent : public vdn::CachedImageComponent<juce::Component>,
                             public vdn::ValueTreeListener
{
public:
    static constexpr int numKnobs = 8;
    static constexpr int numButtons = 8;
    static constexpr int numButtonLabels = 7;
    static constexpr int shapeRadioGroup = 101010101;

    /** Button order. */
    enum ButtonIndex { dynamicsSwitch, keyListen, power, mute, solo, lowShelf, peak, highShelf };
    /** Label order: the texts over the buttons. */
    enum LabelIndex { keyListenLabel, onLabel, muteLabel, soloLabel, highShelfLabel, peakLabel, lowShelfLabel };

    static const juce::Colour labelOnColour;
    static const juce::Colour labelOffColour;

    /** Texts of the RMS control and the two combo boxes. */
    static juce::String rmsWindowText (double value);
    static juce::String dynamicsModeText (double value);
    static juce::String detectorSourceText (double value);

    /** processor is not read; state is the processor's root state tree; images must outlive the
        strip. */
    FilterBlockComponent (juce::AudioProcessor& processor, juce::AudioProcessorValueTreeState& apvts,
                          juce::ValueTree& state, EditorImageBank& images, double fontScale);
    ~FilterBlockComponent() override;

    void paintContent (juce::Graphics&, juce::Rectangle<int>) override {}
    void onResized() override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;

    /** Shows item 0 to 7; any other index is ignored. */
    void showItem (int index);
    void applyColourImages (int index);
    void bindToBand (const juce::String& bandNumber);
    void bindToEndFilter (int index);
    void enterBandMode (bool keyListenActive, bool soloActive);
    void enterEndFilterMode (bool keyListenActive, bool soloActive);
    /** Sets toggle states, label colours, enable states and the shape buttons from bandTree. Writes
        nothing. */
    void refreshBandControls();
    juce::ValueTree getEndFilterTree (int index) const;

    void onDynamicsSwitchClicked();
    void onKeyListenClicked();
    void onPowerClicked();
    void onMuteClicked();
    void onSoloClicked();
    void onShapeClicked (int button);

    /** Whether an item index names one of the two end filters. */
    static bool isEndFilterIndex (int index) noexcept { return index == 6 || index == 7; }

    int currentIndex = 0;
    vdn::CachedImage rmsBoxImage;
    double fontScale = 1.0;
    juce::AudioProcessorValueTreeState& apvts;
    juce::ValueTree stateTree;
    juce::ValueTree bandTree;
    juce::ValueTree endFilterTree;

    juce::OwnedArray<vdn::APVTSComponent<vdn::FilmStrip::Slider>> knobs;
    juce::OwnedArray<vdn::LabelCached> captions;
    juce::OwnedArray<vdn::APVTSValueBox> valueBoxes;

    std::unique_ptr<vdn::ValueTreeComponent<vdn::SliderUpdater::RateLimitedSlider>> rmsSlider;
    vdn::LabelCached rmsLabel;
    std::unique_ptr<vdn::ValueTreeComponent<juce::ComboBox>> dynamicsModeBox;
    vdn::LabelCached dynamicsModeLabel;
    std::unique_ptr<vdn::ValueTreeComponent<juce::ComboBox>> sourceBox;
    vdn::LabelCached sourceLabel;

    EditorImageBank* images = nullptr;
    std::vector<juce::Image> offImages, onImages;
    juce::OwnedArray<vdn::ToggleImageButtonCached> buttons;
    juce::OwnedArray<vdn::LabelCached> buttonLabels;
    juce::Image knobStrip;

    std::vector<juce::Component*> dynamicsGroup, eqGroup;
    BandDisplayWindow bandWindow;

private:
    void buildControls (bool isEndFilter);
    void styleControls();
    void addChildren();

    void setLabelColour (int label, bool on);
    void setButtonState (int button, bool on);
    /** The shape button selected by a "FILTER_TYPE" value, or -1 for none. */
    static int shapeButtonFor (int filterType) noexcept;
    /** Shows the shape of the band: its shape button on. The Q knob keeps its parameter's whole
        range whatever the shape, so that its travel runs from the parameter's minimum to its
        maximum. */
    void showShape();
    /** KEY LISTEN can be used while the shown band and its dynamics are on, and always while it
        is lit, so that a running key listen can be ended. */
    void setKeyListenEnablement();
    /** The KEY LISTEN and SOLO buttons and labels show whether a band is key-listened or soloed. */
    void showListening();
    /** The item shown when the strip is built: the key-listened or else the soloed band when
        there is one, otherwise "CURRENT_BAND". */
    int itemToShowFirst() const;
    /** Key listen and solo: the clicked one names the shown band or none, and switching one on
        switches the other off. */
    void listenToOneBand (int button, int label, juce::ValueTree tree, const juce::Identifier& property,
                          int otherButton, int otherLabel, juce::ValueTree otherTree, const juce::Identifier& otherProperty);
    void updateSideChainItem();
    void writeDetectorType();

    juce::ValueTree keyListenTree() const;
    juce::ValueTree soloTree() const;
    int keyListenBand() const;
    int soloBand() const;

    /** Key listen and solo move along with the shown band only once the strip is built: opening
        the editor must not change what is heard. */
    bool handOverListening = false;

    // Reactions to the state tree, each run on the message thread and reading the tree itself.
    vdn::MessageThreadReaction currentItemReaction { *this, [this]
    {
        const int index = (int) vdn::getStateProperty (stateTree, CURRENT_BAND);
        if (index != currentIndex)
            showItem (index);
    } };
    vdn::MessageThreadReaction bandStateReaction { *this, [this]
    {
        if (! isEndFilterIndex (currentIndex))
            refreshBandControls();
    } };
    vdn::MessageThreadReaction endFilterReaction { *this, [this]
    {
        if (! isEndFilterIndex (currentIndex))
            return;
        const bool endFilterOn = (bool) vdn::getStateProperty (endFilterTree, ENABLED);
        setButtonState (power, endFilterOn);
        setLabelColour (onLabel, endFilterOn);
        enterEndFilterMode (false, false);
    } };
    vdn::MessageThreadReaction soloKeyListenReaction { *this, [this] { showListening(); } };
    vdn::MessageThreadReaction sideChainReaction { *this, [this] { updateSideChainItem(); } };
    vdn::MessageThreadReaction rmsReaction { *this, [this] { writeDetectorType(); } };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FilterBlockComponent)
};
