#pragma once

#include <core/ListenerUtilities.h>
#include <dsp/LevelTaps.h>
#include <ui/controls/BoundControls.h>
#include <ui/infra/CachedImageComponent.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <memory>

/** The output limiter's mode chooser in the corner of the spectrum: a combo box bound to
    "LIMITER_STATE" ("Off", "Soft", "Hard") on a small display screen under a glass, and beside it
    a clip light that shows whether the signal reaching the limiter peaks at full scale. */
class LimiterDropdown : public juce::Component,
                        public vdn::ValueTreeListener
{
public:
    /** A three-frame light (never clipped, clipped earlier, clipping now) following a level tap.
        A level of 1.0 or more latches it; a click clears the latch. */
    class ClipLight : public vdn::CachedImageComponent<juce::Component>
    {
    public:
        explicit ClipLight (vdn::GainTap<float>* source);
        ~ClipLight() override;

        /** Follows another tap; null follows none. */
        void setTap (vdn::GainTap<float>* source);

        /** The light's picture: three equally high frames stacked top to bottom. */
        void setFilmStrip (juce::Image strip);

        /** One delivered level. Message thread. */
        void levelArrived (float level);

        void mouseDown (const juce::MouseEvent&) override;
        void paintContent (juce::Graphics& g, juce::Rectangle<int> area) override;

        /** The frame shown: 0 never clipped, 1 clipped earlier, 2 clipping now. */
        int getState() const noexcept { return state.load(); }

    private:
        std::atomic<bool> clipped { false };
        std::atomic<int> state { 0 };
        std::unique_ptr<vdn::GainTap<float>::Reader> reader;
        /** Written on the message thread before the light joins a render tree; read where it paints. */
        juce::Image strip;

        JUCE_DECLARE_NON_COPYABLE (ClipLight)
    };

    LimiterDropdown (juce::ValueTree rootTree, vdn::GainTap<float>* preLimiterTap);
    ~LimiterDropdown() override;

    /** Adds the children to this selector and to the editor's render tree, back to front: the
        display, the glass, the clip light, then the combo box as a plain child. */
    void attachChildren (vdn::OpenGLMasterRenderer* master);

    /** "Off" for 0, "Soft" for 1, anything else "Hard". */
    static juce::String limiterValueToText (double value);

    void paint (juce::Graphics&) override {}
    void resized() override;
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;

    vdn::CachedImage displayImage;
    vdn::CachedImage glassImage;
    juce::ValueTree stateTree;
    ClipLight peakLight;
    vdn::ValueTreeComponent<juce::ComboBox> modeBox;

private:
    /** The decoded originals; every resize scales from these. */
    juce::Image displayOriginal, glassOriginal;
    int lastSeenState = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LimiterDropdown)
};
