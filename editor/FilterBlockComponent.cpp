/*
 * Shows one item of the band strip at a time. For a band 0..5, the knobs bind to APVTS parameters
 * named by band number and suffix, and the combo boxes, RMS slider and buttons use that band's
 * subtree. For an end filter 6 or 7, only knobs 1 and 2 are rebound. showItem performs the switch:
 * it recolours, writes CURRENT_BAND, rebinds, and sets enabled and toggle states. Clicks write the
 * state tree directly. Tree changes from any thread reach valueTreePropertyChanged, which only
 * triggers a reaction for each kind of change. The constructor builds under the state lock and
 * sets handOverListening last.
 */
#include "editor/FilterBlockComponent.h"

#include <BinaryData.h>
#include <core/Constants.h>

namespace
{
    /** Slots 0 to 2 are the EQ knobs, the rest drive the dynamics. */
    constexpr int firstDynamicsSlot = 3;

    /** Truncation toward zero, as every layout product is truncated. */
    int tr (double v) { return (int) v; }
    // Integer centre; for example, x 10 with width 25 gives 22.
    int cx (juce::Rectangle<int> r) { return r.getX() + r.getWidth() / 2; }
    int cy (juce::Rectangle<int> r) { return r.getY() + r.getHeight() / 2; }

    const juce::String labelTexts[] { "KEY LISTEN", "ON", "MUTE", "SOLO", "HI SHELF", "PEAK", "LO SHELF" };

    /** The largest Q a click on a shelf button leaves the band. */
    constexpr double shelfMaxQ = 2.0;

    constexpr int numBands = 6;

    juce::Font withHeight (juce::Font font, float height)
    {
        font.setHeight (height);
        return font;
    }

    juce::Font defaultFont (float height)
    {
        return juce::Font (defaultUiTypeface()).withHeight (height);
    }

    juce::Image imageFromResource (const char* data, int size)
    {
        return juce::ImageCache::getFromMemory (data, size);
    }
}

// A button caption is opaque white while its state is on and about 70% opaque white while it is
// off.
const juce::Colour FilterBlockComponent::labelOnColour { 0xFFFFFFFF };
const juce::Colour FilterBlockComponent::labelOffColour { 0xB2FFFFFF };

juce::String FilterBlockComponent::rmsWindowText (double value)
{
    // A window of exactly 0 ms reads "PEAK"; writeDetectorType maps the same zero to detector type
    // 0.
    if (value == 0.0)
        return "PEAK";
    return juce::String (value) + " ms";
}

juce::String FilterBlockComponent::dynamicsModeText (double value)
{
    // Values are compared as floats with a tolerance, so any value that is neither 0 nor 1 reads
    // as the upward expander.
    if (juce::approximatelyEqual ((float) value, 0.0f))
        return "Compression";
    if (juce::approximatelyEqual ((float) value, 1.0f))
        return "Dn. Expander";
    return "Up. Expander";
}

juce::String FilterBlockComponent::detectorSourceText (double value)
{
    // This uses the same numbering as DetectorSourcePanel's sources: 0 band, 1 input, anything
    // else side chain.
    if (juce::approximatelyEqual ((float) value, 0.0f))
        return "Band";
    if (juce::approximatelyEqual ((float) value, 1.0f))
        return "Input";
    return "Sidechain";
}

FilterBlockComponent::FilterBlockComponent (juce::AudioProcessor& processor, juce::AudioProcessorValueTreeState& apvtsToUse,
                                            juce::ValueTree& state, EditorImageBank& imagesToUse, double fontScaleToUse)
    : fontScale (fontScaleToUse),
      apvts (apvtsToUse),
      stateTree (state),
      images (&imagesToUse),
      bandWindow (state)
{
    juce::ignoreUnused (processor);

    // A host's restore may change the tree meanwhile: its listener calls must not meet the strip
    // half built.
    const vdn::ScopedStateTreeLock lock (stateTree);
    listenTo (stateTree);

    // The item is chosen before any control exists, because bandTree and the colour images depend
    // on it.
    currentIndex = itemToShowFirst();

    const bool isEndFilter = isEndFilterIndex (currentIndex);

    // An end filter keeps band 0's subtree in bandTree, so the band-bound controls built below
    // have a valid tree to bind to.
    bandTree = stateTree.getChildWithName (BANDS).getChildWithName (filterNames[(size_t) (isEndFilter ? 0 : currentIndex)]);

    if (isEndFilter)
        endFilterTree = getEndFilterTree (currentIndex);

    rmsBoxImage.setImage (imageFromResource (BinaryData::RMS_Box_png, BinaryData::RMS_Box_pngSize),
                          juce::RectanglePlacement::stretchToFit);
    rmsBoxImage.setInterceptsMouseClicks (false, false);

    // This runs before buildControls and fills offImages and onImages, whose size sets the button
    // count there. Its own knob and button loops find nothing yet, so buildControls and
    // styleControls apply the strip and images themselves.
    applyColourImages (currentIndex);
    buildControls (isEndFilter);
    styleControls();
    // handOverListening is still false here, so showItem shows key listen and solo as they stand
    // instead of moving them to this item.
    showItem (currentIndex);
    updateSideChainItem();
    addChildren();

    // From now on, showing another item moves an active key listen or solo to it, or ends them for
    // an end filter.
    handOverListening = true;
}

FilterBlockComponent::~FilterBlockComponent()
{
    stopListeningToAll();
    leaveRenderTree();
}

//==============================================================================
void FilterBlockComponent::buildControls (bool isEndFilter)
{
    // An end filter builds its knobs on band 1's parameters; showItem rebinds knobs 1 and 2
    // afterwards.
    const auto bandNumber = juce::String (isEndFilter ? 1 : currentIndex + 1);

    for (int i = 0; i < numKnobs; ++i)
    {
        // The parameter id is the band number followed by the slot's suffix; for example, band 3
        // gives "3" + parameterSuffixes[i].
        const auto id = bandNumber + parameterSuffixes[(size_t) i];
        auto* knob = knobs.add (new vdn::APVTSComponent<vdn::FilmStrip::Slider> (apvts, id));
        auto* caption = captions.add (new vdn::LabelCached (labelIds[(size_t) i], knobCaptions[(size_t) i]));
        auto* box = valueBoxes.add (new vdn::APVTSValueBox (apvts, id));

        // Slots below firstDynamicsSlot join eqGroup and the rest join dynamicsGroup, so a slot's
        // knob, caption and box are enabled and disabled together.
        auto& group = i < firstDynamicsSlot ? eqGroup : dynamicsGroup;
        group.insert (group.end(), { knob, caption, box });
    }

    for (auto* knob : knobs)
        knob->setFilmStrip (knobStrip);

    // The RMS window runs from 0 to 1000 ms in 1 ms steps and is bound to the band subtree, not to
    // a parameter.
    rmsSlider = std::make_unique<vdn::ValueTreeComponent<vdn::SliderUpdater::RateLimitedSlider>> (
        bandTree, RMS_WINDOW_TIME_MS, juce::NormalisableRange<double> (0.0, 1000.0, 1.0, 1.0), rmsWindowText);
    dynamicsGroup.insert (dynamicsGroup.end(), { rmsSlider.get(), &rmsLabel });

    dynamicsModeBox = std::make_unique<vdn::ValueTreeComponent<juce::ComboBox>> (
        bandTree, DYNAMICS_MODE, juce::NormalisableRange<double> (0.0, 2.0, 1.0, 1.0), dynamicsModeText);
    addAndMakeVisible (*dynamicsModeBox);
    dynamicsGroup.insert (dynamicsGroup.end(), { dynamicsModeBox.get(), &dynamicsModeLabel });

    sourceBox = std::make_unique<vdn::ValueTreeComponent<juce::ComboBox>> (
        bandTree, DETECTOR_INPUT_CHOICE, juce::NormalisableRange<double> (0.0, 2.0, 1.0, 1.0), detectorSourceText);
    addAndMakeVisible (*sourceBox);
    dynamicsGroup.insert (dynamicsGroup.end(), { sourceBox.get(), &sourceLabel });

    // There is one button per image in the colour set. The key listen button joins the dynamics
    // group, buttons from mute onward join the EQ group, and the remaining buttons are handled one
    // by one elsewhere.
    for (size_t i = 0; i < offImages.size(); ++i)
    {
        auto* button = buttons.add (new vdn::ToggleImageButtonCached ({}));

        if (i == keyListen)
            dynamicsGroup.push_back (button);
        else if (i >= mute)
            eqGroup.push_back (button);
    }

    for (int i = 0; i < numButtonLabels; ++i)
    {
        auto* label = buttonLabels.add (new vdn::LabelCached());
        label->setInterceptsMouseClicks (false, true);

        // The labels are grouped the same way as the buttons.
        if (i == keyListenLabel)
            dynamicsGroup.push_back (label);
        else if (i >= muteLabel)
            eqGroup.push_back (label);
    }
}

void FilterBlockComponent::styleControls()
{
    for (auto* knob : knobs)
    {
        knob->setSliderStyle (juce::Slider::RotaryVerticalDrag);
        knob->setTextBoxStyle (juce::Slider::NoTextBox, true, 60, 30);
        knob->setColour (juce::Slider::textBoxOutlineColourId, juce::Colour (0x00FFFFFF));
    }

    for (auto* caption : captions)
    {
        caption->setJustificationType (juce::Justification::centred);
        caption->setFont (myriadProBold());
    }

    const auto valueBoxImage = imageFromResource (BinaryData::Value_Box_png, BinaryData::Value_Box_pngSize);

    for (auto* box : valueBoxes)
    {
        box->setJustificationType (juce::Justification::centred);
        box->setFont (withHeight (myriadProRegular(), (float) (14.0 * fontScale)));
        box->imageView.setImage (valueBoxImage, juce::RectanglePlacement::stretchToFit);
    }

    rmsSlider->setTextBoxStyle (juce::Slider::TextBoxRight, false, 60, 30);
    rmsSlider->setMouseDragSensitivity (90);
    rmsSlider->setSliderStyle (juce::Slider::LinearBarVertical);
    rmsSlider->setTextBoxStyle (juce::Slider::TextBoxBelow, false, 50, 50);
    rmsSlider->setColour (juce::Slider::textBoxBackgroundColourId, juce::Colour (0x00FFFFFF));
    rmsSlider->setColour (juce::Slider::textBoxOutlineColourId, juce::Colour (0x00000000));
    rmsSlider->setColour (juce::Slider::trackColourId, juce::Colour (0x00FFFFFF));
    rmsSlider->setColour (juce::Slider::thumbColourId, juce::Colour (0x00FFFFFF));

    const auto styleCaption = [this] (vdn::LabelCached& label, const juce::String& text)
    {
        label.setText (text, juce::dontSendNotification);
        label.setJustificationType (juce::Justification::centred);
        label.setFont (defaultFont ((float) (16.0 * fontScale)));
        label.setInterceptsMouseClicks (false, true);
    };

    styleCaption (rmsLabel, "RMS");
    styleCaption (sourceLabel, "SOURCE");
    styleCaption (dynamicsModeLabel, "DYNAMICS MODE");

    for (auto* box : { sourceBox.get(), dynamicsModeBox.get() })
    {
        box->setJustificationType (juce::Justification::centred);
        box->setColour (juce::ComboBox::backgroundColourId, juce::Colour (0x00FFFFFF));
    }

    for (size_t i = 0; i < (size_t) buttons.size(); ++i)
    {
        // Buttons get their images here because applyColourImages ran before any button existed.
        buttons[(int) i]->offImage = offImages[i];
        buttons[(int) i]->onImage = onImages[i];
    }

    // The initial toggle comes from the band's DYNAMICS_ON without sending a click, so nothing is
    // written back.
    buttons[dynamicsSwitch]->setToggleState ((bool) vdn::getStateProperty (bandTree, DYNAMICS_ON), juce::dontSendNotification);

    for (int i = 0; i < numButtonLabels; ++i)
    {
        auto* label = buttonLabels[i];
        label->setText (labelTexts[i], juce::dontSendNotification);
        label->setInterceptsMouseClicks (false, true);
        label->setJustificationType (juce::Justification::centred);

        // The ON, MUTE and SOLO captions use the larger condensed face; this relies on onLabel
        // through soloLabel being consecutive.
        if (i >= onLabel && i <= soloLabel)
            label->setFont (withHeight (dinCondensedBold(), (float) (20.0 * fontScale)));
        else
            label->setFont (defaultFont ((float) (14.0 * fontScale)));
    }

    // Key listen and solo captions light when any band holds them, not only the shown band.
    setLabelColour (keyListenLabel, keyListenBand() != -1);
    setLabelColour (soloLabel, soloBand() != -1);
    setLabelColour (onLabel, (bool) vdn::getStateProperty (bandTree, FILTER_ON));
    setLabelColour (muteLabel, (bool) vdn::getStateProperty (bandTree, MUTE_ON));

    buttons[keyListen]->onClick = [this] { onKeyListenClicked(); };
    buttons[power]->onClick = [this] { onPowerClicked(); };
    buttons[mute]->onClick = [this] { onMuteClicked(); };
    buttons[solo]->onClick = [this] { onSoloClicked(); };

    for (int b : { lowShelf, peak, highShelf })
    {
        // The shape buttons form one radio group, so toggling one on clears the other two.
        buttons[b]->setRadioGroupId (shapeRadioGroup);
        buttons[b]->onClick = [this, b] { onShapeClicked (b); };
    }

    buttons[dynamicsSwitch]->onClick = [this] { onDynamicsSwitchClicked(); };
}

void FilterBlockComponent::addChildren()
{
    for (int i = 0; i < numKnobs; ++i)
    {
        addAndMakeVisibleCached (*knobs[i]);
        addAndMakeVisibleCached (*captions[i]);
        addAndMakeVisibleCached (*valueBoxes[i]);
    }

    addAndMakeVisibleCached (dynamicsModeLabel);
    addAndMakeVisibleCached (sourceLabel);
    addAndMakeVisibleCached (rmsBoxImage);
    addChildComponent (*rmsSlider);
    rmsSlider->setVisible (true);

    for (auto* button : buttons)
        addAndMakeVisibleCached (*button);
    for (auto* label : buttonLabels)
        addAndMakeVisibleCached (*label);

    addAndMakeVisibleCached (bandWindow);
    addAndMakeVisibleCached (rmsLabel);
}

//==============================================================================
void FilterBlockComponent::onResized()
{
    const double W = getWidth(), H = getHeight();

    // a is the big knob side, b the gap unit, f the caption height, e the caption width, h the
    // value-box height and g the pitch between knob columns. For example, W 690 and H 633 give a
    // 170, b 34, f 20, e 212, h 59 and g 221.
    const int a = tr (W * 17.0 / 69.0);
    const int b = tr (W * 0.05);
    const int f = tr (H * 20.0 / 633.0);
    const int e = tr (a * 1.25);
    const int h = tr (a * 0.35);
    const double g = 1.5 * b + a;

    const auto placeSlot = [&] (int slot, juce::Rectangle<int> knobBounds, int captionWidth, int boxWidth)
    {
        knobs[slot]->setBounds (knobBounds);
        // Captions sit f above the knob, centred on it and wider than it; the value box overlaps
        // the knob's bottom edge by 3 px.
        captions[slot]->setBounds (tr (cx (knobBounds) - captionWidth / 2.0), knobBounds.getY() - f, captionWidth, f);
        valueBoxes[slot]->setBounds (knobBounds.getX(), knobBounds.getBottom() - 3, boxWidth, h);
    };

    {
        // The top row holds dynamics slots 3 and 4, for example at x 284 and 505 when W is 690.
        const int y = tr (H * 35.0 / 633.0);
        const int x0 = tr (W * 143.0 / 347.0);
        for (int c = 0; c < 2; ++c)
            placeSlot (3 + c, { tr (c * g + x0), y, a, a }, e, a);
    }

    {
        // The second row holds slots 5 to 7 at 0.8 of the big knob size. Slot 5 sits at the left
        // margin, and slots 6 and 7 are centred under slots 3 and 4. With W 690, d is 136 and the
        // knobs land at x 74, 301 and 522.
        const double d = 0.8 * a;
        const int s = tr (d);
        const int t = tr (d * 1.25);
        const int y = tr (H * 170.0 / 633.0);
        const int xs[] { tr (W * 37.0 / 345.0),
                         tr (cx (knobs[3]->getBounds()) - d / 2.0),
                         tr (cx (knobs[4]->getBounds()) - d / 2.0) };
        for (int k = 0; k < 3; ++k)
            placeSlot (5 + k, { xs[k], y, s, s }, t, s);
    }

    const int q = tr (W * 17.0 / 115.0);
    // The dynamics switch shares the top row's caption line and is q wide, q in from the left
    // edge.
    buttons[dynamicsSwitch]->setBounds (q, captions[3]->getY(), q, tr (H * 17.0 / 127.0));
    const auto switchBounds = buttons[dynamicsSwitch]->getBounds();

    const double m = W * 22.0 / 69.0;
    // The mode box is centred under the switch, b/4 below it.
    dynamicsModeBox->setBounds (tr (tr (switchBounds.getX() + switchBounds.getWidth() * 0.5) - m / 2.0),
                                tr (switchBounds.getBottom() + b * 0.25), tr (m), tr (H * 8.0 / 127.0));

    // The switch leaves no room between itself and the mode box, and the knobs, their captions
    // and value boxes close the column to either side and below: the mode box's caption heads
    // the column, over the switch, in the strip's top margin, centred on the box and as wide as
    // the strip's left edge allows (the text is wider than the box).
    const auto boxCentre = cx (dynamicsModeBox->getBounds());
    dynamicsModeLabel.setBounds (0, 0, 2 * boxCentre, switchBounds.getY());

    const int r = tr (H * 15.0 / 211.0);
    // The slider is left-aligned with the mode box, at 59/127 of the height.
    rmsSlider->setBounds (dynamicsModeBox->getX(), tr (H * 59.0 / 127.0), tr (W * 80.0 / 347.0), r);
    const auto rmsBounds = rmsSlider->getBounds();
    rmsLabel.setBounds (tr (cx (rmsBounds) - 0.75 * rmsBounds.getWidth()), rmsBounds.getY() - f,
                        tr (1.5 * rmsBounds.getWidth()), f);
    // This replaces the text-box style set in styleControls with one whose width and height follow
    // the layout.
    rmsSlider->setTextBoxStyle (juce::Slider::TextBoxRight, false, tr (W * 3.0 / 40.0), r);

    // The source box shares the slider's bottom edge, b + 5 px to its right; the key listen button
    // follows b further right at the same height.
    sourceBox->setBounds (rmsBounds.getRight() + b + 5, rmsBounds.getBottom() - r, tr (W * 22.0 / 69.0), r);
    sourceLabel.setBounds (sourceBox->getX(), sourceBox->getY() - f, sourceBox->getWidth(), f);

    buttons[keyListen]->setBounds (sourceBox->getRight() + b, sourceBox->getY(), tr (W * 6.0 / 23.0), sourceBox->getHeight());
    buttonLabels[keyListenLabel]->setBounds (buttons[keyListen]->getBounds());

    {
        const int y = tr (H * 13.0 / 21.0);
        // The bottom EQ row holds slots 0 to 2 centred on the width; with W 690 they start at x
        // 56, 277 and 498.
        for (int i = 0; i < 3; ++i)
            placeSlot (i, { tr (tr (W * 0.5 - (1.5 * a + b)) + i * g), y, a, a }, e, a);
    }

    const int u = tr (W * 5.0 / 23.0);
    const int rowY = tr (H * 502.0 / 635.0);
    const int labelY = tr (H * 531.0 / 635.0);
    const int labelH = tr (H * 5.0 / 127.0);
    // The ON, MUTE and SOLO row starts b left of knob 0's right edge and steps by u, treating
    // power + 0..2 and onLabel + 0..2 as consecutive indices. With W 690 the buttons land at x
    // 192, 342 and 492.
    int x = knobs[0]->getRight() - b;

    for (int k = 0; k < 3; ++k)
    {
        buttons[power + k]->setBounds (x, rowY, u, u);
        buttonLabels[onLabel + k]->setBounds (x, labelY, u, labelH);
        x += u;
    }


    // The band display: a square left of the ON button, centred on it vertically.
    const auto powerBounds = buttons[power]->getBounds();
    const double v = 0.75 * u;
    // The square's centre lies u/2 left of ON's left edge; with u 150, v is 112.5 and truncates to
    // 112.
    bandWindow.setBounds (tr (powerBounds.getX() - (v + u) / 2.0), tr (cy (powerBounds) - v / 2.0), tr (v), tr (v));

    const int w = tr (W * 80.0 / 347.0);
    // Three equal shape buttons, centred on the width.
    const int shapeX = tr (W * 0.5 - 1.5 * w);
    for (int k = lowShelf; k <= highShelf; ++k)
        buttons[k]->setBounds (shapeX + (k - lowShelf) * w, tr (H * 191.0 / 211.0), w, tr (H * 16.0 / 211.0));

    const auto low = buttons[lowShelf]->getBounds();
    const auto high = buttons[highShelf]->getBounds();
    // The two outer captions shift 0.4 b toward the middle of the row.
    buttonLabels[lowShelfLabel]->setBounds (low.withX (tr (low.getX() + 0.4 * b)));
    buttonLabels[peakLabel]->setBounds (buttons[peak]->getBounds());
    buttonLabels[highShelfLabel]->setBounds (high.withX (tr (high.getX() - 0.4 * b)));

    // The image was added before the slider, so it lies beneath the slider and ignores clicks.
    rmsBoxImage.setBounds (rmsBounds);
}

//==============================================================================
void FilterBlockComponent::mouseEnter (const juce::MouseEvent&)
{
    // MOUSE_OVER_SPECTRUM is true while the pointer is over this strip and false after it leaves.
    vdn::setStateProperty (stateTree, MOUSE_OVER_SPECTRUM, true);
}

void FilterBlockComponent::mouseExit (const juce::MouseEvent&)
{
    vdn::setStateProperty (stateTree, MOUSE_OVER_SPECTRUM, false);
}

//==============================================================================
// The subtrees are looked up under the state lock: a host's restore may add children to the root
// meanwhile, reallocating its child list.
juce::ValueTree FilterBlockComponent::keyListenTree() const
{
    const vdn::ScopedStateTreeLock lock (stateTree);
    return stateTree.getChildWithName (KEY_LISTEN_SUBTREE);
}

juce::ValueTree FilterBlockComponent::soloTree() const
{
    const vdn::ScopedStateTreeLock lock (stateTree);
    return stateTree.getChildWithName (SOLO_SUBTREE);
}

// -1 means no band, and every caller tests against it.
int FilterBlockComponent::keyListenBand() const { return (int) vdn::getStateProperty (keyListenTree(), KEY_LISTEN_BAND_INDEX, -1); }
int FilterBlockComponent::soloBand() const { return (int) vdn::getStateProperty (soloTree(), SOLO_BAND_INDEX, -1); }

int FilterBlockComponent::itemToShowFirst() const
{
    // Showing another item would move a key listen or solo to it (or end it, for an end filter),
    // and the editor opening must leave what is heard as it is.
    for (const int listened : { keyListenBand(), soloBand() })
        if (listened >= 0 && listened < numBands)
            return listened;

    // A key listen wins over a solo. Without either, a stored CURRENT_BAND outside 0..7 falls back
    // to 0; for example, no key listen and a solo on 3 shows item 3.
    const int current = (int) vdn::getStateProperty (stateTree, CURRENT_BAND);
    return current >= 0 && current <= 7 ? current : 0;
}

juce::ValueTree FilterBlockComponent::getEndFilterTree (int index) const
{
    const vdn::ScopedStateTreeLock lock (stateTree);
    // Item 6 reads the high-pass end filter; any other index reads the low-pass.
    return stateTree.getChildWithName (END_FILTERS).getChildWithName (index == 6 ? END_FILTER_HIGHPASS : END_FILTER_LOWPASS);
}

void FilterBlockComponent::setLabelColour (int label, bool on)
{
    buttonLabels[label]->setColour (juce::Label::textColourId, on ? labelOnColour : labelOffColour);
}

void FilterBlockComponent::setButtonState (int button, bool on)
{
    buttons[button]->setToggleState (on, juce::dontSendNotification);
}

int FilterBlockComponent::shapeButtonFor (int filterType) noexcept
{
    switch (filterType)
    {
        // FILTER_TYPE 0 is peak, 1 is high shelf and 2 is low shelf; any other value selects no
        // shape button. onShapeClicked writes the inverse mapping.
        case 0: return peak;
        case 1: return highShelf;
        case 2: return lowShelf;
        default: return -1;
    }
}

//==============================================================================
void FilterBlockComponent::showItem (int index)
{
    // Only items 0..7 are shown; any other index changes nothing.
    if (index < 0 || index > 7)
        return;

    applyColourImages (index);
    // currentIndex is set before enterBandMode, which hands key listen or solo to it.
    currentIndex = index;
    const auto bandNumber = juce::String (index + 1);

    // These are read before CURRENT_BAND is written, so the mode functions see the listening state
    // as it was.
    const bool keyListenActive = keyListenBand() != -1;
    const bool soloActive = soloBand() != -1;

    // The write reaches this component's own listener, which triggers currentItemReaction, and any
    // other listener of the property on this tree.
    vdn::setStateProperty (stateTree, CURRENT_BAND, index);

    if (isEndFilterIndex (index))
    {
        endFilterTree = getEndFilterTree (index);
        enterEndFilterMode (keyListenActive, soloActive);
        // Only knobs 1 and 2 are rebound. bandTree keeps the last band shown, so the band-bound
        // controls stay on that band, disabled.
        bindToEndFilter (index);

        const bool endFilterOn = (bool) vdn::getStateProperty (endFilterTree, ENABLED);
        setButtonState (power, endFilterOn);
        setLabelColour (onLabel, endFilterOn);
        // Slot 2 is the end filter's slope: 40 px of drag covers its whole range, against 250 px
        // for the band's Q.
        knobs[2]->setMouseDragSensitivity (40);
    }
    else
    {
        {
            const vdn::ScopedStateTreeLock lock (stateTree);
            bandTree = stateTree.getChildWithName (BANDS).getChildWithName (filterNames[(size_t) index]);
        }

        enterBandMode (keyListenActive, soloActive);
        bindToBand (bandNumber);
        refreshBandControls();

        for (auto* button : buttons)
            button->requestRepaint (true);

        knobs[2]->setMouseDragSensitivity (250);
    }
}

void FilterBlockComponent::applyColourImages (int index)
{
    // End filters use colour set 6, and a band index is clamped to 0..5.
    const int colour = isEndFilterIndex (index) ? 6 : juce::jlimit (0, 5, index);

    offImages = images->getOffImages (colour);
    onImages = images->getOnImages (colour);
    knobStrip = images->getUpperKnobStrip (colour);

    for (auto* knob : knobs)
        knob->setFilmStrip (knobStrip);

    for (size_t k = 0; k < (size_t) buttons.size() && k < offImages.size(); ++k)
    {
        auto* button = buttons[(int) k];
        if (button->onImage != onImages[k])
            button->onImage = onImages[k];
        if (button->offImage != offImages[k])
            button->offImage = offImages[k];
        button->requestRepaint (true);
    }
}

void FilterBlockComponent::bindToBand (const juce::String& bandNumber)
{
    for (int i = 0; i < numKnobs; ++i)
    {
        const auto id = bandNumber + parameterSuffixes[(size_t) i];
        // Every slot moves to the new band's parameter, and the combo boxes and slider move to its
        // subtree.
        knobs[i]->setParameterID (id);
        valueBoxes[i]->attachToParameter (id);
    }

    dynamicsModeBox->rebind (bandTree, DYNAMICS_MODE);
    sourceBox->rebind (bandTree, DETECTOR_INPUT_CHOICE);
    rmsSlider->rebind (bandTree, RMS_WINDOW_TIME_MS);
}

void FilterBlockComponent::bindToEndFilter (int index)
{
    const juce::String prefix = index == 6 ? "highpass" : "lowpass";
    knobs[1]->setParameterID (prefix + "_end_cutoff");
    valueBoxes[1]->attachToParameter (prefix + "_end_cutoff");
    knobs[2]->setParameterID (prefix + "_end_slope");
    valueBoxes[2]->attachToParameter (prefix + "_end_slope");
}

void FilterBlockComponent::enterBandMode (bool keyListenActive, bool soloActive)
{
    for (int i = 0; i < numKnobs; ++i)
    {
        knobs[i]->setEnabled (true);
        captions[i]->setEnabled (true);
        valueBoxes[i]->setEnabled (true);
    }

    for (auto* button : buttons)
        button->setEnabled (true);
    for (auto* label : buttonLabels)
        label->setEnabled (true);

    dynamicsModeBox->setEnabled (true);
    sourceBox->setEnabled (true);
    rmsSlider->setEnabled (true);

    setButtonState (keyListen, keyListenActive);
    // Once construction is done, an active key listen or solo moves to the shown band; for
    // example, key listen on 2 and then showing 4 writes KEY_LISTEN_BAND_INDEX 4.
    if (keyListenActive && handOverListening)
        vdn::setStateProperty (keyListenTree(), KEY_LISTEN_BAND_INDEX, currentIndex);

    setButtonState (solo, soloActive);
    if (soloActive && handOverListening)
        vdn::setStateProperty (soloTree(), SOLO_BAND_INDEX, currentIndex);
}

void FilterBlockComponent::enterEndFilterMode (bool keyListenActive, bool soloActive)
{
    const bool endFilterOn = (bool) vdn::getStateProperty (endFilterTree, ENABLED);

    for (int i = 0; i < numKnobs; ++i)
    {
        // Only slots 1 and 2 (cutoff and slope) serve an end filter, and only while it is enabled.
        const bool usable = (i == 1 || i == 2) && endFilterOn;
        knobs[i]->setEnabled (usable);
        captions[i]->setEnabled (usable);
        valueBoxes[i]->setEnabled (usable);
    }

    // The ON button stays usable so the end filter can still be switched on and off.
    for (int k = 0; k < buttons.size(); ++k)
        if (k != power)
            buttons[k]->setEnabled (false);

    for (int k = 0; k < buttonLabels.size(); ++k)
        if (k != onLabel)
            buttonLabels[k]->setEnabled (false);

    for (juce::Component* c : { (juce::Component*) rmsSlider.get(), (juce::Component*) &rmsLabel,
                                (juce::Component*) dynamicsModeBox.get(), (juce::Component*) &dynamicsModeLabel,
                                (juce::Component*) sourceBox.get(), (juce::Component*) &sourceLabel })
        c->setEnabled (false);

    // An end filter cannot be key-listened or soloed, so showing one ends either, once
    // construction is done.
    if (keyListenActive && handOverListening)
    {
        vdn::setStateProperty (keyListenTree(), KEY_LISTEN_BAND_INDEX, -1);
        setLabelColour (keyListenLabel, false);
    }

    if (soloActive && handOverListening)
    {
        vdn::setStateProperty (soloTree(), SOLO_BAND_INDEX, -1);
        setLabelColour (soloLabel, false);
    }
}

void FilterBlockComponent::refreshBandControls()
{
    // FILTER_ON gates every group, and DYNAMICS_ON also gates the dynamics group, so that group
    // ends up enabled only when both are set. For example, filter on with dynamics off enables the
    // EQ controls and disables the dynamics controls.
    const bool on = (bool) vdn::getStateProperty (bandTree, FILTER_ON);
    setButtonState (power, on);
    setLabelColour (onLabel, on);

    for (auto* c : eqGroup)
        c->setEnabled (on);
    for (auto* c : dynamicsGroup)
        c->setEnabled (on);
    // The dynamics switch follows FILTER_ON alone, so dynamics can be switched on whenever the
    // band is on.
    buttons[dynamicsSwitch]->setEnabled (on);

    const bool muted = (bool) vdn::getStateProperty (bandTree, MUTE_ON);
    setButtonState (mute, muted);
    setLabelColour (muteLabel, muted);

    const bool dynamicsOn = (bool) vdn::getStateProperty (bandTree, DYNAMICS_ON);
    setButtonState (dynamicsSwitch, dynamicsOn);

    for (auto* c : dynamicsGroup)
        c->setEnabled (on && dynamicsOn);

    // This runs after the groups are set and overrides the key listen button's group state.
    setKeyListenEnablement();
    showShape();
}

void FilterBlockComponent::showShape()
{
    const int shape = (int) vdn::getStateProperty (bandTree, FILTER_TYPE);
    const int selected = shapeButtonFor (shape);

    // The toggle state alone: no click is sent, so nothing is written back to the band.
    for (int b : { lowShelf, peak, highShelf })
        setButtonState (b, b == selected);
}

void FilterBlockComponent::setKeyListenEnablement()
{
    const bool usable = (bool) vdn::getStateProperty (bandTree, FILTER_ON) && (bool) vdn::getStateProperty (bandTree, DYNAMICS_ON);
    // A key listen that is toggled on stays clickable even with the band or its dynamics off, so
    // it can always be switched off.
    buttons[keyListen]->setEnabled (usable || buttons[keyListen]->getToggleState());
}

void FilterBlockComponent::showListening()
{
    // These captions light for any band, including while an end filter is shown.
    const bool keyListenOn = keyListenBand() != -1;
    const bool soloOn = soloBand() != -1;
    setLabelColour (keyListenLabel, keyListenOn);
    setLabelColour (soloLabel, soloOn);

    // An end filter keeps both buttons disabled; the next band shown sets them.
    if (isEndFilterIndex (currentIndex))
        return;

    setButtonState (keyListen, keyListenOn);
    setButtonState (solo, soloOn);
    setKeyListenEnablement();
}

void FilterBlockComponent::updateSideChainItem()
{
    // The side-chain choice is offered only while SIDE_CHAIN_AVAILABLE holds; disabling the item
    // does not change the stored choice.
    sourceBox->setItemEnabled (3, (bool) vdn::getStateProperty (stateTree, SIDE_CHAIN_AVAILABLE));
}

void FilterBlockComponent::writeDetectorType()
{
    // While an end filter shows, bandTree still points at the last band, so writing here would
    // change that band.
    if (isEndFilterIndex (currentIndex))
        return;

    const double window = vdn::getStateProperty (bandTree, RMS_WINDOW_TIME_MS);
    // For example, a 10 ms window writes 1, and 0 ms (shown as "PEAK") writes 0.
    vdn::setStateProperty (bandTree, DETECTOR_TYPE, window != 0.0 ? 1 : 0);
}

//==============================================================================
void FilterBlockComponent::onDynamicsSwitchClicked()
{
    const bool on = buttons[dynamicsSwitch]->getToggleState();
    // The dynamics controls follow the switch at once. FILTER_ON is not consulted here because the
    // switch is enabled only while the band is on.
    vdn::setStateProperty (bandTree, DYNAMICS_ON, on);

    for (auto* c : dynamicsGroup)
        c->setEnabled (on);

    setKeyListenEnablement();
}

void FilterBlockComponent::onKeyListenClicked()
{
    // Key listen and solo exclude each other: turning one on turns the other off.
    listenToOneBand (keyListen, keyListenLabel, keyListenTree(), KEY_LISTEN_BAND_INDEX,
                     solo, soloLabel, soloTree(), SOLO_BAND_INDEX);
    setKeyListenEnablement();
}

void FilterBlockComponent::onPowerClicked()
{
    // The new state is only written here and no controls are updated. Bands store FILTER_ON as 1
    // or 0, while end filters store ENABLED as a bool.
    const bool on = buttons[power]->getToggleState();

    if (isEndFilterIndex (currentIndex))
    {
        endFilterTree = getEndFilterTree (currentIndex);
        vdn::setStateProperty (endFilterTree, ENABLED, on);
    }
    else
    {
        vdn::setStateProperty (bandTree, FILTER_ON, on ? 1 : 0);
    }
}

void FilterBlockComponent::onMuteClicked()
{
    const bool on = buttons[mute]->getToggleState();
    setLabelColour (muteLabel, on);
    // The caption colour changes at once, and the band's MUTE_ON follows.
    vdn::setStateProperty (bandTree, MUTE_ON, on);
}

void FilterBlockComponent::onSoloClicked()
{
    listenToOneBand (solo, soloLabel, soloTree(), SOLO_BAND_INDEX,
                     keyListen, keyListenLabel, keyListenTree(), KEY_LISTEN_BAND_INDEX);
}

void FilterBlockComponent::listenToOneBand (int button, int label, juce::ValueTree tree, const juce::Identifier& property,
                                            int otherButton, int otherLabel, juce::ValueTree otherTree,
                                            const juce::Identifier& otherProperty)
{
    const bool on = buttons[button]->getToggleState();
    setLabelColour (label, on);

    // For example, with solo on band 2, switching on key listen clears the solo button, writes -1
    // to SOLO_BAND_INDEX and then writes 2 to KEY_LISTEN_BAND_INDEX.
    if (on && buttons[otherButton]->getToggleState())
    {
        setButtonState (otherButton, false);
        vdn::setStateProperty (otherTree, otherProperty, -1);
        setLabelColour (otherLabel, false);
    }

    // Switching off writes -1, which leaves no band listened.
    vdn::setStateProperty (tree, property, on ? currentIndex : -1);
}

void FilterBlockComponent::onShapeClicked (int button)
{
    // This is the inverse of shapeButtonFor: low shelf 2, high shelf 1, peak 0.
    const int shape = button == lowShelf ? 2 : (button == highShelf ? 1 : 0);
    vdn::setStateProperty (bandTree, FILTER_TYPE, shape);

    // Choosing a shelf is the one place where Q is limited: a shelf takes no Q above 2. Loading or
    // restoring a shelf never passes here, so a stored Q is kept as stored.
    if (shape != 0)
    {
        auto* qParameter = knobs[2]->parameter;
        // For example, a Q of 4 becomes 2. The begin and end gesture around the write makes the
        // host record it as one edit.
        if (qParameter != nullptr && qParameter->convertFrom0to1 (qParameter->getValue()) > (float) shelfMaxQ)
        {
            qParameter->beginChangeGesture();
            qParameter->setValueNotifyingHost (qParameter->convertTo0to1 ((float) shelfMaxQ));
            qParameter->endChangeGesture();
        }
    }

    showShape();
}

//==============================================================================
void FilterBlockComponent::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    // This may run on any thread (a host restoring a state): only triggers here; each reaction
    // reads the tree itself on the message thread.
    if (property == CURRENT_BAND)
        currentItemReaction.trigger();
    else if (property == FILTER_ON || property == FILTER_TYPE || property == MUTE_ON || property == DYNAMICS_ON)
    {
        // Only subtrees whose type name starts with "BAND_" count, so same-named properties on
        // other subtrees trigger nothing.
        if (tree.getType().toString().startsWith ("BAND_"))
            bandStateReaction.trigger();
    }
    else if (property == ENABLED)
        endFilterReaction.trigger();
    else if (property == KEY_LISTEN_BAND_INDEX || property == SOLO_BAND_INDEX)
        soloKeyListenReaction.trigger();
    else if (property == SIDE_CHAIN_AVAILABLE)
        sideChainReaction.trigger();
    else if (property == RMS_WINDOW_TIME_MS)
    {
        // The RMS window is filtered the same way, by band subtree type.
        if (tree.getType().toString().startsWith ("BAND_"))
            rmsReaction.trigger();
    }
}
