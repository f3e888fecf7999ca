#pragma once

#include <core/ListenerUtilities.h>
#include <ui/controls/LabelCached.h>
#include <ui/infra/CachedImageComponent.h>
#include <ui/infra/MessageThreadReaction.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The bar of eight buttons "HP", "1" ... "6", "LP" shown in the band chooser's menu. A click
    makes that item the editor's current item ("CURRENT_BAND": 0 to 5 the bands, 6 the high-pass,
    7 the low-pass end filter). */
class BandSelectPopUp : public juce::PopupMenu::CustomComponent,
                        public vdn::ValueTreeListener
{
public:
    static constexpr int numButtons = 8;

    /** The item button i writes. */
    static int itemForButton (int buttonIndex);
    /** The text of button i. */
    static juce::String textForButton (int buttonIndex);
    /** The colour of button i's text while off and of the button while on. */
    static juce::Colour colourForButton (int buttonIndex);

    explicit BandSelectPopUp (juce::ValueTree tree);
    ~BandSelectPopUp() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void getIdealSize (int& idealWidth, int& idealHeight) override;
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override {}

    juce::ValueTree stateTree;
    juce::OwnedArray<juce::TextButton> bandButtons;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BandSelectPopUp)
};

/** The round display beside the band strip's ON button with the number ("1" ... "6") or the end
    filter ("HP", "LP") of the item the strip shows, in the item's colour. It follows
    "CURRENT_BAND"; a click opens the band chooser. */
class BandDisplayWindow : public vdn::CachedImageComponent<juce::Component>,
                          public vdn::ValueTreeListener
{
public:
    /** The colour of an item's text: the band colour, silver for the end filters. */
    static juce::Colour colourForItem (int item);
    /** "1" ... "6", "HP" for 6, "LP" for anything higher. */
    static juce::String textForItem (int item);

    explicit BandDisplayWindow (juce::ValueTree rootTree);
    ~BandDisplayWindow() override;

    void paintContent (juce::Graphics& g, juce::Rectangle<int> area) override;
    void onResized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void reattachChildren() override;
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;

    /** The picture as last scaled to the window's size. */
    juce::Image getImage() const;

    juce::ValueTree stateTree;
    vdn::LabelCached bandLabel;

    /** Shows the chooser's menu; replaceable so that no real menu opens in tests. */
    std::function<void (juce::PopupMenu&, const juce::PopupMenu::Options&)> showMenu;

private:
    /** Shows the current item of the tree. Message thread. */
    void showCurrentItem();

    /** The decoded picture; every resize scales from it. */
    juce::Image originalImage;
    /** The scaled picture, drawn by paintContent (possibly on the render thread). */
    juce::Image image;
    mutable juce::SpinLock imageLock;
    /** The tree may change on another thread; the label follows on the message thread. */
    vdn::MessageThreadReaction itemChanged { *this, [this] { showCurrentItem(); } };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BandDisplayWindow)
};
