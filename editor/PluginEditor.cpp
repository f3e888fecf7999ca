/*
 * Builds and lays out the plug-in's editor. The constructor wires each widget to the processor's
 * state tree and parameters and adds most of them to the canvas and render tree below the value
 * pop-up. It then sets the zoom before the first size, lays everything out, and points the meter
 * at the selected band. Layout derives each rectangle from the design-unit main area; the spectrum
 * is shortened while a band is key-listened. The key-listen and current-band changes go through
 * message-thread reactions. The settings menu's ticks are read from the tree when the menu is
 * built.
 */
#include "PluginEditor.h"

#include <core/Constants.h>
#include <core/MathUtilities.h>
#include <core/StateTreeLock.h>
#include <processor/PluginProcessor.h>
#include <core/ApplicationProperties.h>

namespace
{
    // Design size in units; with layoutScale at 1.0 these are also the pixel sizes.
    constexpr int designWidthUnits = 1367, designHeightUnits = 700;
    // The main area begins 75 units in and is 1217 wide. Most positions in layOutContent are
    // fractions of it, such as 870/1217 of mainWidth plus mainX for the band strip.
    constexpr int mainXUnits = 75, mainWidthUnits = 1217;

    /** A design number times the layout scale, truncated. */
    int scaled (double designValue, double layoutScale)
    {
        // Truncates toward zero, so 25.9 becomes 25; at a scale of 1.0 whole design numbers come
        // back unchanged.
        return (int) (designValue * layoutScale);
    }

    /** Sets a property without undo, under the state lock. A tree that is missing (an invalid
        handle) is left alone: there is nothing to set. */
    void setIfPresent (juce::ValueTree tree, const juce::Identifier& property, const juce::var& value)
    {
        // The menu actions pass trees captured when the menu was built, and childOf returns an
        // invalid tree when the child is absent; both cases end here without writing.
        if (tree.isValid())
            vdn::setStateProperty (tree, property, value);
    }

    /** The child of the given type, looked up under the state lock: a host's restore may add
        children to the node meanwhile, reallocating its child list. */
    juce::ValueTree childOf (const juce::ValueTree& tree, const juce::Identifier& type)
    {
        // The lock is held only for the lookup; the handle returned still refers to the same child
        // afterwards.
        const vdn::ScopedStateTreeLock lock (tree);
        return tree.getChildWithName (type);
    }
}

//==============================================================================
TessaAudioProcessorEditor::TessaAudioProcessorEditor (TessaAudioProcessor& p)
    : vdn::Editor (p),
      keepAliveTimer(),
      tooltipWindow (vdn::getSharedTooltipWindow()),
      audioProcessor (p),
      parameters (p.parameters),
      stateTree (p.stateTree),
      settings (p.appProperties),
      spectrumLines (p.parameters),
      analyserRenderer (p.inputAnalyser, p.outputAnalyser, p.stateTree),
      responseDisplay (p.stateTree),
      spectrumControls (p.parameters, p.stateTree, 8),
      bandStrip (p, p.parameters, p.stateTree, imageBank, layoutScale),
      detectorPanel (p.stateTree, imageBank, layoutScale),
      limiterSelector (p.stateTree, &p.preLimiterTap),
      toolbar (p.parameters, p.appProperties, "Tessaline"),
      logo ("2.0.12", {}),
      inputGainControl (p.inputGain, p.parameters, "inputGain"),
      outputGainControl (p.outputGain, p.parameters, "outputGain"),
      gainReductionMeter (&p.bands[0]->detectorTap),
      designWidth (scaled (designWidthUnits, layoutScale)),
      designHeight (scaled (designHeightUnits, layoutScale)),
      mainX (scaled (mainXUnits, layoutScale)),
      mainWidth (scaled (mainWidthUnits, layoutScale)),
      mainHeight (scaled (designHeightUnits, layoutScale)),
      lookAndFeelHandle (vdn::DefaultLookAndFeel<vdn::VDNLook>::getShared()),
      keyListenReaction (*this, [this]
      {
          // The index is read afresh when the reaction runs, so several changes before it runs end
          // in the latest value. The default of -1 (no band key-listened) applies when the
          // property is absent.
          const auto keyListenTree = childOf (stateTree, KEY_LISTEN_SUBTREE);
          onKeyListenBandChanged ((int) vdn::getStateProperty (keyListenTree, KEY_LISTEN_BAND_INDEX, -1));
      }),
      currentBandReaction (*this, [this] { followCurrentBand(); })
{
    // Every tick repaints one pixel, so frames keep being drawn even when nothing else changes.
    keepAliveTimer.action = [this] { keepAliveTick(); };
    keepAliveTimer.start (55);

    // The editor listens to its own keys so that keyPressed sees the arrows; it is removed again
    // in the destructor.
    addKeyListener (this);
    // The editor itself reacts only to CURRENT_BAND; the key-listen index comes through
    // stateCallbacks.
    listenTo (stateTree);

    backgroundImage.setImage (EditorImageBank::loadImage ("TLN_Interface_Background_png"));
    addTopLevelWidget (backgroundImage);

    setUpToolbar();
    content.addAndMakeVisible (toolbar);

    logo.setLogoImage (EditorImageBank::loadImage ("VDN_TLN_Logo_png"));
    // The logo area is given in design units, scaled like every other position.
    logo.setLogoArea ({ scaled (42, layoutScale), scaled (8, layoutScale), scaled (300, layoutScale), scaled (55, layoutScale) });
    content.addAndMakeVisible (logo);

    setUpGainControl (inputGainControl);
    setUpGainControl (outputGainControl);
    addTopLevelWidget (inputGainControl);
    addTopLevelWidget (outputGainControl);

    // Each addTopLevelWidget call brings the pop-up back to the front, so widgets added later
    // still sit below it.
    addTopLevelWidget (bandStrip);
    addTopLevelWidget (spectrumLines);
    addTopLevelWidget (analyserRenderer);
    addTopLevelWidget (responseDisplay);

    // The curves share the grid's axes: those of band 1's frequency and gain.
    responseDisplay.setRanges (parameters.getParameter ("1_freq")->getNormalisableRange(),
                               parameters.getParameter ("1_gain")->getNormalisableRange());
    // The end filters are added to the curves before the six bands.
    responseDisplay.addEndFilter (p.highpassEndFilter);
    responseDisplay.addEndFilter (p.lowpassEndFilter);

    for (auto* band : p.bands)
        responseDisplay.addBand (*band);

    // The handles are nodes of their own beside the layer: they join the render tree with it.
    addTopLevelWidget (spectrumControls);
    spectrumControls.registerWithMaster (this, true);

    gainReductionMeter.backgroundColour = juce::Colours::black.withAlpha ((juce::uint8) 0x4C);
    gainReductionMeter.scalePainter = &TessaAudioProcessorEditor::drawMeterOutline;
    gainReductionMeter.lowColour = juce::Colours::green.withAlpha ((juce::uint8) 0x66);
    const auto yellow = juce::Colours::yellow;
    // Integer arithmetic darkens yellow (255, 255, 0) to (196, 196, 0), since 2550 / 13 truncates
    // to 196. The alpha is 0x66, as for the green.
    gainReductionMeter.midColour = juce::Colour ((juce::uint8) (yellow.getRed() * 10 / 13), (juce::uint8) (yellow.getGreen() * 10 / 13),
                                                 (juce::uint8) (yellow.getBlue() * 10 / 13), (juce::uint8) 0x66);
    const auto red = juce::Colours::red;
    // Red becomes (182, 0, 0), since 1275 / 7 truncates to 182, with the same alpha.
    gainReductionMeter.highColour = juce::Colour ((juce::uint8) (red.getRed() * 5 / 7), (juce::uint8) (red.getGreen() * 5 / 7),
                                                  (juce::uint8) (red.getBlue() * 5 / 7), (juce::uint8) 0x66);
    addTopLevelWidget (gainReductionMeter);
    // The meter sits over the spectrum, so it lets clicks through to the handles beneath.
    gainReductionMeter.setInterceptsMouseClicks (false, false);

    limiterSelector.setVisible (true);
    content.addAndMakeVisible (limiterSelector);
    // The selector is put on the canvas first; its pictures and clip light then join this editor's
    // render tree as children of the selector.
    limiterSelector.attachChildren (this);

    // The detector panel's knobs are drawn by the render tree on the panel; its boxes and
    // captions are plain children. The value pop-up stays above the panel and its knobs.
    detectorPanel.addKnobsToRenderTree (this);
    for (auto* control : detectorPanel.getControls())
        control->setVisible (true);
    content.addAndMakeVisible (detectorPanel);
    // The panel was added after the last addTopLevelWidget call, so the pop-up is brought forward
    // again here.
    popUpManager.display->toFront();

    tooltipWindow->setMillisecondsBeforeTipAppears (200);
    setResizable (false, false);

    windowContext.updateDisplayScale();
    windowContext.attachTo (*this);

    // The user's zoom is applied before the size is set, so that the editor has its zoomed size
    // from here on: a host sizes its window from the first size it asks for, which may come
    // before the editor is shown.
    applyScaleFactor (((float) vdn::readZoomPercent (settings) - 25.0f) * 0.01f);
    initialiseEditor (designWidth, designHeight);

    // Tree changes may arrive on any thread; trigger only schedules keyListenReaction. The subtree
    // is looked up once, here.
    stateCallbacks.add (vdn::ValueTreeCallbackUtility::makeIntCallback (
        childOf (stateTree, KEY_LISTEN_SUBTREE), KEY_LISTEN_BAND_INDEX,
        [this] (int) { keyListenReaction.trigger(); }));

    finishInitialisation();
    // The layout runs once everything is attached, so the first frame shows final bounds.
    resized();

    // The meter shows the band that is selected now, not band 1 until the selection changes.
    followCurrentBand();

    // The arrow keys step the bands: the editor takes the keyboard focus when it is shown, and
    // clicks on parts of it that take no focus themselves hand the focus to it.
    setWantsKeyboardFocus (true);
}

TessaAudioProcessorEditor::~TessaAudioProcessorEditor()
{
    // A host's thread may change the tree while the editor closes: the listeners go before the
    // reactions they trigger (the last members, so the first destroyed).
    stateCallbacks.clear();
    stopListeningToAll();

    // This runs in the destructor body, while the members added to the render tree are still
    // alive.
    shutdownOpenGL();
    removeKeyListener (this);
}

template <typename Widget>
void TessaAudioProcessorEditor::addTopLevelWidget (Widget& widget)
{
    // The widget joins the canvas and this editor's render tree, and gets the shared value pop-up
    // as its display.
    widget.addToParent (content, this, true);
    widget.display = popUpManager.display.get();
    popUpManager.display->toFront();
}

void TessaAudioProcessorEditor::setUpToolbar()
{
    struct ButtonImages { const char* normal; const char* hover; };
    const ButtonImages zoomImages { "Topbar_Round_png", "Topbar_Round_Hover_png" };
    const ButtonImages presetImages { "Topbar_Button_Wide_png", "Topbar_Button_Wide_Hover_png" };
    const ButtonImages otherImages { "Topbar_Button_png", "Topbar_Button_Hover_png" };

    auto buttons = toolbar.getImageButtons();
    for (size_t i = 0; i < buttons.size(); ++i)
    {
        // The first button is the zoom button and the second is the preset button; all the others
        // share one plain look.
        const auto& names = i == 0 ? zoomImages : i == 1 ? presetImages : otherImages;
        const auto normal = EditorImageBank::loadImage (names.normal);
        const auto hover = EditorImageBank::loadImage (names.hover);

        // Images stretch with the button and keep no proportions. Hovering adds a black overlay at
        // alpha 76 of 255; pressing shows the hover picture with no overlay.
        buttons[i]->setImages (false, true, false,
                               normal, 1.0f, juce::Colour (0x00000000),
                               hover, 1.0f, juce::Colours::black.withAlpha ((juce::uint8) 0x4C),
                               hover, 1.0f, juce::Colour (0x00000000),
                               0.0f);
    }

    toolbar.presetNameLabel.setJustificationType (juce::Justification::centred);
    for (auto* caption : toolbar.buttonLabels)
        caption->setJustificationType (juce::Justification::centred);

    // The band strip also hears mouse events over the toolbar and its children.
    toolbar.addMouseListener (&bandStrip, true);

    // Preset saving and loading go through the processor's own state calls.
    toolbar.getStateCallback = [this] (juce::MemoryBlock& block) { audioProcessor.getStateInformation (block); };
    toolbar.setStateCallback = [this] (const void* data, int size) { audioProcessor.setStateInformation (data, size); };
    toolbar.settingsMenu.extraSettingsItems = [this] (juce::PopupMenu& menu) { buildSettingsMenu (menu); };
    toolbar.bindPresetState (stateTree);

    // The toolbar reads scaleFactor through this pointer; its -25 offset matches the one in the
    // constructor.
    toolbar.scaleSource = &scaleFactor;
    toolbar.editor = this;
    toolbar.zoomOffset = -25;
    toolbar.rescaleEditors = [this] (float newScale) { setScaleFactorOnAllEditors (newScale); };
}

void TessaAudioProcessorEditor::setUpGainControl (vdn::MeteredGainFader& control)
{
    control.layout = &vdn::MeteredGainFader::editorLayout;

    const auto thumb = EditorImageBank::loadImage ("TLN_Slider_Cropped_png");
    // A missing thumb picture leaves the thumb as it was. Otherwise the picture is scaled to 80%
    // of 32 x 62, giving 25 x 49 after truncation.
    if (thumb.isValid())
        control.fader.thumb.setImage (thumb.rescaled ((int) (32 * 0.8), (int) (62 * 0.8)));

    control.fader.lastThumbY = -999;
    control.fader.updateImagePosition (true);

    const auto light = EditorImageBank::loadImage ("Indicator_light_png");
    control.leftPeak.setFilmStrip (light);
    control.rightPeak.setFilmStrip (light);
}

//==============================================================================
juce::Rectangle<int> TessaAudioProcessorEditor::getSpectrumArea() const
{
    const auto mw = (double) mainWidth, mh = (double) mainHeight;
    // Key-listening takes 100 units off the height. With mh at 700 the area is (78, 70, 868, 530)
    // when key-listened and 630 tall when not.
    const auto heightShare = keyListenActive ? 533.0 : 633.0;

    return { (int) (mainX + 3.0), (int) (mh * 67.0 / 700.0 + 3.0),
             (int) (mw * 871.0 / 1217.0 - 3.0), (int) (mh * heightShare / 700.0 - 3.0) };
}

void TessaAudioProcessorEditor::layOutContent()
{
    const auto w = (double) designWidth, h = (double) designHeight;
    const auto mx = (double) mainX, mw = (double) mainWidth, mh = (double) mainHeight;

    backgroundImage.setBounds (content.getBounds().withZeroOrigin());

    const auto spectrum = getSpectrumArea();
    analyserRenderer.setBounds (spectrum);

    // The strip starts one unit left of the spectrum's 871-unit right edge and spans the same
    // rows.
    bandStrip.setBounds ((int) (mw * 870.0 / 1217.0 + mx), (int) (mh * 67.0 / 700.0),
                         (int) (mw * 347.0 / 1217.0), (int) (mh * 633.0 / 700.0));

    spectrumLines.setBounds (spectrum);
    spectrumLines.applyBounds (spectrum, true);
    responseDisplay.setBounds (spectrum);
    spectrumControls.setBounds (spectrum);

    const auto topRowHeight = (int) (mh * 67.0 / 700.0);
    toolbar.setBounds ((int) (mw * 425.0 / 1217.0 + mx), 0, (int) (mw * 792.0 / 1217.0), topRowHeight);
    logo.setBounds (spectrum.getX(), 0, (int) (mw * 425.0 / 1217.0), topRowHeight);

    // The selector is 135 units wide and 47 tall, in the spectrum's top-right corner.
    const auto limiterWidth = mw * 135.0 / 1217.0;
    limiterSelector.setBounds ((int) (spectrum.getRight() - limiterWidth), spectrum.getY(),
                               (int) limiterWidth, (int) (mh * 47.0 / 700.0));

    const auto gainWidth = scaled (52, layoutScale);
    // These use 1317 as the denominator against a 1367 design width. For example, 13 * 1367 / 1317
    // truncates to 13, and h / 70 gives 10 with a height of 680.
    inputGainControl.setBounds ((int) (w * 13.0 / 1317.0), (int) (h / 70.0), gainWidth, (int) (h * 34.0 / 35.0));
    outputGainControl.setBounds ((int) (bandStrip.getRight() + w * 14.0 / 1317.0), inputGainControl.getY(),
                                 gainWidth, inputGainControl.getHeight());

    // Only while a band is key-listened does the panel fill the rows under the shortened spectrum;
    // otherwise it gets 250 units at the origin and stays hidden.
    if (keyListenActive)
        detectorPanel.setBounds (spectrum.getX(), spectrum.getBottom(), spectrum.getWidth(),
                                 content.getHeight() - spectrum.getBottom());
    else
        detectorPanel.setBounds (0, 0, spectrum.getWidth(), 250);

    // The meter sits inside the spectrum's top-left corner. Width 25 * 1367 / 1317 truncates to
    // 25; with a 630-unit spectrum the height is 305.
    gainReductionMeter.setBounds (spectrum.getX() + 3, spectrum.getY() + 5, (int) (w * 25.0 / 1317.0),
                                  (int) (spectrum.getHeight() * 0.5 - 10.0));
    gainReductionMeter.resized();
}

//==============================================================================
void TessaAudioProcessorEditor::keepAliveTick()
{
    repaint (0, 0, 1, 1);
}

void TessaAudioProcessorEditor::onKeyListenBandChanged (int index)
{
    // Layout comes before the visibility change, so the panel is shown only once it has its final
    // bounds.
    keyListenActive = index != -1;
    layOutContent();
    detectorPanel.setVisible (keyListenActive);
}

void TessaAudioProcessorEditor::followCurrentBand()
{
    const auto item = (int) vdn::getStateProperty (stateTree, CURRENT_BAND);

    // Items 6 and up are the end filters, which have no detector. Their meter reads a tap that has
    // just been given 0.
    if (item >= 6)
    {
        silentTap.push (0.0f);
        gainReductionMeter.setTap (&silentTap);
    }
    else if (item >= 0)
    {
        gainReductionMeter.setTap (&audioProcessor.bands[item]->detectorTap);
    }
}

void TessaAudioProcessorEditor::valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& property)
{
    if (property == CURRENT_BAND)
        currentBandReaction.trigger();
}

void TessaAudioProcessorEditor::mouseEnter (const juce::MouseEvent&)
{
    setIfPresent (stateTree, MOUSE_OVER_SPECTRUM, true);
}

void TessaAudioProcessorEditor::mouseExit (const juce::MouseEvent&)
{
    setIfPresent (stateTree, MOUSE_OVER_SPECTRUM, false);
}

void TessaAudioProcessorEditor::visibilityChanged()
{
    vdn::Editor::visibilityChanged();
    // The editor can come on screen either by being made visible or by being put into a window, so
    // both paths try to take focus.
    takeFocusWhenShown();
}

void TessaAudioProcessorEditor::parentHierarchyChanged()
{
    vdn::Editor::parentHierarchyChanged();
    takeFocusWhenShown();
}

void TessaAudioProcessorEditor::takeFocusWhenShown()
{
    if (isShowing() && ! hasKeyboardFocus (true))
        grabKeyboardFocus();
}

void TessaAudioProcessorEditor::drawMeterOutline (juce::Graphics& g, juce::Rectangle<int> area, juce::NormalisableRange<float>&)
{
    g.setColour (juce::Colours::black);
    g.drawRect (area.toFloat(), 1.0f);
}

//==============================================================================
void TessaAudioProcessorEditor::buildSettingsMenu (juce::PopupMenu& menu)
{
    // The lambdas capture this handle, not the member, so the menu's actions use the tree as it
    // was when the menu was built.
    auto tree = stateTree;

    menu.addSubMenu ("Expander Max Gain", buildExpanderMaxGainMenu (tree), true);

    const auto addToggle = [&menu, tree] (const juce::String& text, const juce::Identifier& property)
    {
        // The tick is read once here; the action writes its opposite, even if the tree changed
        // while the menu was open.
        const auto ticked = (bool) vdn::getStateProperty (tree, property);
        menu.addItem (text, true, ticked, [tree, property, ticked]
        {
            setIfPresent (tree, property, ! ticked);
        });
    };

    addToggle ("Stereo Link Dynamics", DYNAMICS_STEREO_LINK);
    menu.addSubMenu ("Mid Side Encoding", buildMidSideMenu (tree), true);
    addToggle ("F-UG Mode", FUG_MODE);
    menu.addSectionHeader ("VISUAL");
    addToggle ("Band Colors Always On", BAND_COLORS_ON);
}

juce::PopupMenu TessaAudioProcessorEditor::buildExpanderMaxGainMenu (juce::ValueTree rootTree)
{
    struct Choice { double gain; const char* suffix; bool coloured; juce::Colour colour; };
    const Choice choices[] {
        { 6.0, "dB (Default)", true, juce::Colours::white },
        { 12.0, "dB", false, {} },
        { 24.0, "dB (WARNING)", true, juce::Colours::red },
    };

    juce::PopupMenu menu;

    for (const auto& choice : choices)
    {
        // Each choice is ticked when it approximately equals the stored gain, so at most one tick
        // shows unless choices coincide.
        const auto current = (double) vdn::getStateProperty (childOf (rootTree, EXPANDER_MAX_SUBTREE), EXPANDER_MAX_GAIN);
        const auto ticked = approximatelyEqual (choice.gain, current);
        // juce::String (6.0, 0) gives "6", so the item reads "+6dB (Default)".
        const auto text = "+" + juce::String (choice.gain, 0) + choice.suffix;
        const auto gain = choice.gain;

        auto action = [rootTree, gain]
        {
            setIfPresent (childOf (rootTree, EXPANDER_MAX_SUBTREE), EXPANDER_MAX_GAIN, gain);
        };

        // Only an Item can carry a colour, so coloured choices are built that way; 12 dB uses the
        // plain addItem.
        if (choice.coloured)
        {
            juce::PopupMenu::Item item (text);
            item.colour = choice.colour;
            item.isEnabled = true;
            item.isTicked = ticked;
            item.action = std::move (action);
            menu.addItem (std::move (item));
        }
        else
        {
            menu.addItem (text, true, ticked, std::move (action));
        }
    }

    return menu;
}

juce::PopupMenu TessaAudioProcessorEditor::buildMidSideMenu (juce::ValueTree rootTree)
{
    const auto midSide = childOf (rootTree, MIDSIDETREE);
    juce::PopupMenu menu;

    for (const auto& [text, property] : { std::pair<const char*, juce::Identifier> { "Encode Input", MS_ENCODE_IN },
                                          std::pair<const char*, juce::Identifier> { "Encode Output", MS_ENCODE_OUT } })
    {
        const auto ticked = (bool) vdn::getStateProperty (midSide, property);
        // property = property is needed because C++17 lambdas cannot capture structured bindings.
        menu.addItem (text, true, ticked, [midSide, property = property, ticked]
        {
            setIfPresent (midSide, property, ! ticked);
        });
    }

    return menu;
}

bool TessaAudioProcessorEditor::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    const auto description = key.getTextDescription();
    int step = 0;

    // The description includes modifiers, for example "shift + cursor right", so a substring test
    // accepts any of them.
    if (description.indexOf ("right") >= 0)
        step = 1;
    else if (description.indexOf ("left") >= 0)
        step = -1;
    else
        return false;

    const auto current = (int) vdn::getStateProperty (stateTree, CURRENT_BAND);
    // In C++ the remainder keeps the sign of the dividend: band 0 stepped left gives -1, corrected
    // to 5. Band 5 stepped right gives 0.
    auto next = (current + step) % 6;
    if (next < 0)
        next += 6;

    // The write reaches valueTreePropertyChanged, whose reaction re-points the meter.
    vdn::setStateProperty (stateTree, CURRENT_BAND, next);
    return true;
}
