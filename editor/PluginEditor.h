#pragma once

#include "editor/DetectorSourcePanel.h"
#include "editor/EditorImageBank.h"
#include "editor/FilterBlockComponent.h"
#include "editor/LimiterDropdown.h"
#include "editor/SpectrumAnalyzerRenderer.h"
#include "editor/SpectrumControls.h"
#include "editor/SpectrumLines.h"
#include "editor/TessaFilterResponsePlotter.h"

#include <core/ListenerUtilities.h>
#include <dsp/LevelTaps.h>
#include <ui/controls/GainControlMetered.h>
#include <ui/controls/LevelMeters.h>
#include <ui/infra/CachedImageComponent.h>
#include <ui/infra/Editor.h>
#include <ui/infra/GlassAndLogo.h>
#include <ui/infra/MessageThreadReaction.h>
#include <ui/infra/VDNLook.h>
#include <ui/toolbar/TessaToolbar.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

class TessaAudioProcessor;

/** The plug-in's editor window, designed at 1367 x 700 and scaled as a whole by the user's zoom.

    On the canvas, back to front: the background picture, the toolbar with the logo, the input and
    output gain controls at the outer edges, the band strip on the right, the spectrum view (grid,
    analyser spectra, the summed filter curves and the band handles), the selected band's
    gain-change meter and the limiter selector; while a band is key-listened, the detector and
    look-ahead row under a shortened spectrum view.

    The editor itself follows only the selected item ("CURRENT_BAND": the meter's source), the
    key-listened band (layout), the mouse entering and leaving it, and the left and right arrow
    keys, which step the selected band. Every reaction runs on the message thread. */
class TessaAudioProcessorEditor : public vdn::Editor,
                                  public vdn::ValueTreeListener,
                                  public juce::KeyListener
{
public:
    explicit TessaAudioProcessorEditor (TessaAudioProcessor&);
    ~TessaAudioProcessorEditor() override;

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override {}
    void visibilityChanged() override;
    void parentHierarchyChanged() override;
    void layOutContent() override;

    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;

    /** Right and left arrows (with any modifiers) step "CURRENT_BAND" through the six bands,
        wrapping around; every other key is left to others. */
    bool keyPressed (const juce::KeyPress& key, juce::Component* originatingComponent) override;
    using juce::Component::keyPressed;

    /** Appends the plug-in's own items to the toolbar's settings menu; their ticks show the state
        tree as it is now, and each action writes the opposite of the tick shown. */
    void buildSettingsMenu (juce::PopupMenu& menu);
    /** The "Expander Max Gain" submenu: +6, +12 and +24 dB. */
    static juce::PopupMenu buildExpanderMaxGainMenu (juce::ValueTree rootTree);
    /** The "Mid Side Encoding" submenu: input and output encoding. */
    static juce::PopupMenu buildMidSideMenu (juce::ValueTree rootTree);

    /** Lays the canvas out for a key-listened band (any index but -1) or none, and shows the
        detector panel exactly while a band is key-listened. */
    void onKeyListenBandChanged (int index);
    /** Points the gain-change meter at the selected band, or at the silent tap for an end filter. */
    void followCurrentBand();

    /** Repaints one pixel, so that frames go on being drawn. */
    void keepAliveTick();

    /** The gain-change meter's outline, in place of a dB scale. */
    static void drawMeterOutline (juce::Graphics& g, juce::Rectangle<int> area, juce::NormalisableRange<float>& range);

    /** The spectrum area for the current key-listen state, in design units. */
    juce::Rectangle<int> getSpectrumArea() const;

    vdn::CachedImage backgroundImage;
    const double layoutScale = 1.0;
    EditorImageBank imageBank;
    vdn::TimerAction keepAliveTimer;
    std::shared_ptr<juce::TooltipWindow> tooltipWindow;
    TessaAudioProcessor& audioProcessor;
    juce::AudioProcessorValueTreeState& parameters;
    juce::ValueTree& stateTree;
    juce::OwnedArray<vdn::ValueTreeCallbackUtility::ValueTreeCallbackBase> stateCallbacks;
    juce::ApplicationProperties& settings;
    SpectrumLines spectrumLines;
    SpectrumAnalyzerRendererB analyserRenderer;
    TessaFilterResponsePlotter responseDisplay;
    SpectrumControls spectrumControls;
    FilterBlockComponent bandStrip;
    DetectorSourcePanel detectorPanel;
    LimiterDropdown limiterSelector;
    TessaToolbar toolbar;
    vdn::LogoComponent logo;
    vdn::MeteredGainFader inputGainControl, outputGainControl;
    vdn::VectorMeter gainReductionMeter;
    vdn::GainTap<float> silentTap { 0.0f };

    const int designWidth, designHeight;
    const int mainX, mainWidth, mainHeight;
    bool keyListenActive = false;
    std::shared_ptr<vdn::DefaultLookAndFeel<vdn::VDNLook>> lookAndFeelHandle;

private:
    void setUpToolbar();
    void setUpGainControl (vdn::MeteredGainFader& control);
    /** Adds a cached widget to the canvas and the render tree, below the value pop-up. */
    template <typename Widget>
    void addTopLevelWidget (Widget& widget);
    /** Takes the keyboard focus once the editor is on screen. */
    void takeFocusWhenShown();

    // Tree changes may arrive on any thread; the reactions run on the message thread.
    vdn::MessageThreadReaction keyListenReaction;
    vdn::MessageThreadReaction currentBandReaction;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TessaAudioProcessorEditor)
};
