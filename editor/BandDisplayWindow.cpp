/*
 * Builds the round band display and the chooser bar it opens. BandSelectPopUp maps its eight
 * buttons, left to right, to items 6 (HP), 0 to 5, and 7 (LP), and writes the clicked item to
 * CURRENT_BAND in the shared tree. BandDisplayWindow listens to that tree and turns a change of
 * that property into itemChanged, which updates its label's text and colour. It draws a picture
 * that is rescaled on each resize and guarded by a spin lock, because paintContent may run off the
 * message thread.
 */
#include "BandDisplayWindow.h"

#include <core/Constants.h>
#include <core/StateTreeLock.h>

#include <BinaryData.h>

namespace
{
    const juce::Colour endFilterSilver (0xFFC0C0C0);
    const juce::Colour black (0xFF000000);

    /** The item that the chooser's menu carries; menu items need an ID other than 0. */
    constexpr int chooserItemId = 1;
}

//==============================================================================
int BandSelectPopUp::itemForButton (int buttonIndex)
{
    if (buttonIndex == 0)
        return 6;

    if (buttonIndex == numButtons - 1)
        return 7;

    // Middle buttons are one ahead of their item: button 1 writes item 0, which textForItem shows
    // as "1"; button 6 writes item 5.
    return buttonIndex - 1;
}

juce::String BandSelectPopUp::textForButton (int buttonIndex)
{
    if (buttonIndex == 0)
        return "HP";

    if (buttonIndex == numButtons - 1)
        return "LP";

    return juce::String (buttonIndex);
}

juce::Colour BandSelectPopUp::colourForButton (int buttonIndex)
{
    return BandDisplayWindow::colourForItem (itemForButton (buttonIndex));
}

BandSelectPopUp::BandSelectPopUp (juce::ValueTree tree)
    : stateTree (tree)
{
    setName ("Band Select Pop Up");
    listenTo (stateTree);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);

    for (int i = 0; i < numButtons; ++i)
    {
        auto* button = bandButtons.add (new juce::TextButton());
        button->setMouseCursor (juce::MouseCursor::PointingHandCursor);
        button->setButtonText (textForButton (i));
        button->setColour (juce::TextButton::buttonColourId, black);
        button->setColour (juce::TextButton::textColourOnId, black);
        button->setColour (juce::TextButton::textColourOffId, colourForButton (i));
        button->setColour (juce::TextButton::buttonOnColourId, colourForButton (i));

        const auto item = itemForButton (i);
        // item is captured by value, so each button's lambda writes its own item.
        button->onClick = [this, item] { vdn::setStateProperty (stateTree, CURRENT_BAND, item); };
        addAndMakeVisible (button);
    }
}

BandSelectPopUp::~BandSelectPopUp()
{
    stopListeningToAll();
}

void BandSelectPopUp::paint (juce::Graphics& g)
{
    g.fillAll (black);
}

void BandSelectPopUp::resized()
{
    const auto step = (float) getWidth() / (float) numButtons;

    // With the ideal width 250, step is 31.25; button 3 starts at 93 and is 31 wide, so truncation
    // can leave a pixel between buttons.
    for (int i = 0; i < bandButtons.size(); ++i)
        bandButtons[i]->setBounds ((int) ((float) i * step), 0, (int) step, getHeight());
}

void BandSelectPopUp::getIdealSize (int& idealWidth, int& idealHeight)
{
    idealWidth = 250;
    idealHeight = 30;
}

//==============================================================================
juce::Colour BandDisplayWindow::colourForItem (int item)
{
    // Any item outside 0 to 5, negative ones included, gets the end-filter silver.
    return item >= 0 && item < 6 ? bandColours[(size_t) item] : endFilterSilver;
}

juce::String BandDisplayWindow::textForItem (int item)
{
    // Items below 6 read as item + 1, so item 0 shows "1".
    if (item < 6)
        return juce::String (item + 1);

    return item == 6 ? "HP" : "LP";
}

BandDisplayWindow::BandDisplayWindow (juce::ValueTree rootTree)
    : stateTree (rootTree)
{
    setName ("Band Display Window");
    listenTo (stateTree);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);

    originalImage = juce::ImageCache::getFromMemory (BinaryData::Channel_Select_Box_png,
                                                     BinaryData::Channel_Select_Box_pngSize);
    image = originalImage;

    bandLabel.setJustificationType (juce::Justification::centred);
    bandLabel.setInterceptsMouseClicks (false, false);
    showCurrentItem();

    showMenu = [] (juce::PopupMenu& menu, const juce::PopupMenu::Options& options)
    {
        menu.showMenuAsync (options);
    };
}

BandDisplayWindow::~BandDisplayWindow()
{
    leaveRenderTree();
    stopListeningToAll();
}

juce::Image BandDisplayWindow::getImage() const
{
    // Only the handle copy happens under the lock, so drawing takes place outside it.
    const juce::SpinLock::ScopedLockType lock (imageLock);
    return image;
}

void BandDisplayWindow::paintContent (juce::Graphics& g, juce::Rectangle<int>)
{
    const auto picture = getImage();

    // Nothing is drawn when the clip area is empty.
    if (picture.isValid() && ! g.getClipBounds().isEmpty())
        g.drawImageAt (picture, 0, 0);
}

void BandDisplayWindow::onResized()
{
    const auto w = getWidth();
    const auto h = getHeight();

    if (originalImage.isValid() && w > 0 && h > 0)
    {
        // Each rescale starts from the decoded picture, so repeated resizes do not stack up
        // scaling loss, and the lock is held only for the assignment.
        auto scaled = originalImage.rescaled (w, h);
        const juce::SpinLock::ScopedLockType lock (imageLock);
        image = scaled;
    }

    const auto d = (int) (0.9 * w);
    const auto c = (int) (0.9 * h);
    const auto e = (int) (0.08 * h);
    // For a 100 x 40 window: d 90, c 36 and e 3, so the label sits at (5, 3), sized 90 x 36, with
    // an 18-high font.
    bandLabel.setBounds ((w - d) / 2, e, d, c);

    const auto fontHeight = juce::jlimit (0.1f, 10000.0f, (float) c * 0.5f);

    // The font is set again only when the height actually changes, not on every resize.
    if (! juce::approximatelyEqual (bandLabel.getFont().getHeight(), fontHeight))
        bandLabel.setFont (myriadProRegular().withHeight (fontHeight));
}

void BandDisplayWindow::mouseDown (const juce::MouseEvent&)
{
    juce::PopupMenu menu;
    // Each click builds a new bar bound to the same tree, and the menu takes ownership of it.
    menu.addCustomItem (chooserItemId, std::make_unique<BandSelectPopUp> (stateTree), nullptr, "Band Chooser");

    const auto options = juce::PopupMenu::Options()
                             .withTargetComponent (this)
                             .withTargetScreenArea (getScreenBounds());
    showMenu (menu, options);
}

void BandDisplayWindow::reattachChildren()
{
    CachedImageComponent::reattachChildren();
    addAndMakeVisible (bandLabel);
}

void BandDisplayWindow::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    // Only a change to this tree's own CURRENT_BAND counts. The trigger moves the label update
    // onto the message thread.
    if (property == CURRENT_BAND && tree == stateTree)
        itemChanged.trigger();
}

void BandDisplayWindow::showCurrentItem()
{
    const auto item = (int) vdn::getStateProperty (stateTree, CURRENT_BAND);
    bandLabel.setColour (juce::Label::textColourId, colourForItem (item));
    bandLabel.setText (textForItem (item), juce::sendNotification);
}
