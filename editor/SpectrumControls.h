#pragma once

#include <core/ListenerUtilities.h>
#include <ui/controls/DraggableControl.h>
#include <ui/infra/CachedImageComponent.h>
#include <ui/infra/MessageThreadReaction.h>

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <memory>
#include <vector>

/** The front layer of the spectrum view: a transparent component the size of the spectrum area
    holding one drag handle per item. Handles 0 to 5 move their band's frequency (x) and gain (y),
    handles 6 and 7 the high-pass and low-pass end filters' cutoff (x only); the wheel over a
    handle moves the band's Q or the end filter's slope. A press selects the item
    ("CURRENT_BAND"), a double click switches it on or off ("FILTER_ON" of the band, "ENABLED" of
    the end filter), and each handle shows its selected, normal or disabled picture.

    The layer also writes whether the mouse is over the spectrum ("MOUSE_OVER_SPECTRUM") and which
    item's handle is under it ("MOUSE_OVER_INDEX", -1 for none).

    State-tree changes may arrive on any thread; everything that touches a component runs on the
    message thread. Handle pictures may be painted on the OpenGL render thread, from the atomic
    copy of the current item, the handle's enabled flag and the fixed picture lists. */
class SpectrumControls : public vdn::CachedImageComponent<juce::Component>,
                         public vdn::ValueTreeListener
{
public:
    static constexpr int maxHandles = 8;
    static constexpr int numBands = 6;

    /** The pictures of handle i: "Dot_<n>_btn_png" and its "active" (selected) and "grey"
        (disabled) forms; n is the band number, "right" for the high-pass and "left" for the
        low-pass end filter. */
    enum class Look { normal, selected, disabled };
    static juce::String imageName (int handle, Look look);

    /** Builds numHandles handles (at most 8) bound to the store's parameters and rootTree's items. */
    SpectrumControls (juce::AudioProcessorValueTreeState& apvts, juce::ValueTree rootTree, int numHandles = maxHandles);
    ~SpectrumControls() override;

    void onAddedToParent (juce::Component& parentToUse, vdn::OpenGLMasterRenderer* masterRenderer) override;
    void onResized() override;

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    /** Nothing: in particular a wheel turn over the background is not handed to the parents. */
    void mouseMove (const juce::MouseEvent&) override {}
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override {}

    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;

    /** A press on handle i: the item becomes the current one, except an end filter while a band
        is key-listened or soloed. */
    void selectHandle (int i);
    /** A double click on handle i: switches the item on or off, unless a band is key-listened or
        soloed. */
    void toggleHandle (int i);
    /** Draws handle i's picture for its state. Any thread. */
    void paintHandleImage (int i, juce::Graphics& g);

    /** The picture handle i shows now. Any thread. */
    juce::Image getShownImage (int i) const;

    juce::ValueTree state;
    juce::AudioProcessorValueTreeState& apvts;
    juce::OwnedArray<vdn::DraggableControl> handles;
    std::vector<juce::Image> normalImages, selectedImages, disabledImages;
    /** A copy of "CURRENT_BAND". */
    std::atomic<int> currentBand { 0 };
    std::shared_ptr<juce::TooltipWindow> tooltipWindow;

private:
    /** The tree that holds handle i's on/off property, and that property. */
    juce::ValueTree itemTree (int i) const;
    static const juce::Identifier& onProperty (int i);
    /** The handle whose on/off property is property of tree, or -1 when there is none. */
    int handleForTree (const juce::ValueTree& tree, const juce::Identifier& property) const;
    /** Whether a band is key-listened or soloed. */
    bool bandIsListenedOrSoloed() const;
    int keyListenIndex() const;

    /** Message thread: handle i takes its item's on/off value as enabled state and cursor rule. */
    void showItemSwitch (int i);
    /** Message thread: the end-filter handles are disabled while a band is key-listened and follow
        their switch otherwise. */
    void showKeyListenState();
    /** Asks for a redraw of handle i when i names one. */
    void repaintHandle (int i);

    std::vector<std::unique_ptr<vdn::MessageThreadReaction>> switchReactions;
    vdn::MessageThreadReaction keyListenReaction { *this, [this] { showKeyListenState(); } };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SpectrumControls)
};
