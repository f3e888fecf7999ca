#pragma once

#include <core/ListenerUtilities.h>
#include <dsp/LevelTaps.h>
#include <ui/controls/BoundControls.h>
#include <ui/controls/LevelMeters.h>
#include <ui/infra/CachedImageComponent.h>

#include <juce_gui_basics/juce_gui_basics.h>

/** The limiter's mode box: a combo box bound to "LIMITER_STATE" whose outline stays on the
    display's screen. The box reaches the selector's right edge, past the screen's rounded bezel;
    its outline is drawn around the part of it that lies on the screen. */
class LimiterModeBox : public vdn::ValueTreeComponent<juce::ComboBox>
{
public:
    using vdn::ValueTreeComponent<juce::ComboBox>::ValueTreeComponent;

    void paint (juce::Graphics& g) override;
    /** Centres the text in the outlined part. */
    void resized() override;

    /** How much of the box's width, from its left edge, lies on the screen (set before the
        box's bounds); the whole box when this is 0 or less. */
    int widthOnScreen = 0;

private:
    int outlinedWidth() const;
};

/** The output limiter's mode chooser in the corner of the spectrum: a combo box bound to
    "LIMITER_STATE" ("Off", "Soft", "Hard") on a small display screen under a glass, and beside it
    a clip light that shows whether the signal reaching the limiter peaks at full scale. */
class LimiterDropdown : public juce::Component,
                        public vdn::ValueTreeListener
{
public:
    LimiterDropdown (juce::ValueTree rootTree, vdn::GainTap<float>* preLimiterTap);
    ~LimiterDropdown() override;

    /** Adds the children to this selector and to the editor's render tree, back to front: the
        display, the glass, the clip light (its picture and the pass-through that takes its
        clicks), then the combo box as a plain child. */
    void attachChildren (vdn::OpenGLMasterRenderer* master);

    /** "Off" for 0, "Soft" for 1, anything else "Hard". */
    static juce::String limiterValueToText (double value);

    void paint (juce::Graphics&) override {}
    void resized() override;
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;

    vdn::CachedImage displayImage;
    vdn::CachedImage glassImage;
    juce::ValueTree stateTree;
    vdn::FilmStrip::PeakIndicator peakLight;
    LimiterModeBox modeBox;

private:
    /** How far across the display picture the box's outline may reach: its screen ends at the
        bezel in column 82 of 85; the outline keeps the few pixels of margin from it that it
        keeps at the top. */
    static constexpr double screenRightEdge = 79.0 / 85.0;

    /** The decoded originals; every resize scales from these. */
    juce::Image displayOriginal, glassOriginal;
    int lastSeenState = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LimiterDropdown)
};
