#pragma once

#include <core/ListenerUtilities.h>
#include <dsp/LevelTaps.h>
#include <ui/controls/FilmStrip.h>
#include <ui/controls/LabelCached.h>
#include <ui/infra/CachedImageComponent.h>
#include <ui/infra/MouseEventPassThrough.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>

// Displays that follow level taps. Each follows its taps through readers that the taps call on the
// message thread 18 times a second; a reader whose tap is gone is never called again.

namespace vdn
{
/** A vertical bar meter: green up to -12 dB, yellow up to -3 dB, red above, on a dark background,
    with a dB scale over it. The bar is drawn straight into the frame at every composition after a
    new level; the scale is cached in a child's image.

    Levels are linear (1 = 0 dBFS) and clamped to 0..1. Positions follow meterRange, which puts
    -24 dB at the middle. */
class VectorMeter : public CachedImageComponent<juce::Component>
{
public:
    using BarPainter = std::function<void (juce::Graphics&, juce::Rectangle<int>, float, juce::NormalisableRange<float>&)>;
    using ScalePainter = std::function<void (juce::Graphics&, juce::Rectangle<int>, juce::NormalisableRange<float>&)>;

    /** Follows source; null follows nothing. */
    explicit VectorMeter (GainTap<float>* source);
    VectorMeter (GainTap<float>* source, const juce::String& nameToUse);
    ~VectorMeter() override;

    /** Message thread: follows another tap (null: nothing new is shown). */
    void setTap (GainTap<float>* source);

    void paintContent (juce::Graphics& g, juce::Rectangle<int> area) override;
    void onResized() override;

    /** The marks of the default scale, in dB, top to bottom. */
    static constexpr std::array<int, 9> scaleMarksDb { -3, -6, -12, -18, -24, -36, -48, -60, -80 };

    /** The row of a scale mark in an area of the given height. */
    static int rowOfMark (int dB, int height, const juce::NormalisableRange<float>& range);

    std::unique_ptr<GainTap<float>::Reader> reader;
    std::atomic<float> level { 0.0f };
    juce::NormalisableRange<float> meterRange;
    juce::Colour lowColour { juce::Colours::green };
    juce::Colour midColour { 0xFFC4C400 };
    juce::Colour highColour { 0xFFB60000 };
    BarPainter barPainter;
    juce::Colour backgroundColour { 0xFF1C1C1C };
    ScalePainter scalePainter;
    CachedImageDummyComponent scaleOverlay { *this };

private:
    void drawDefaultScale (juce::Graphics& g, juce::Rectangle<int> area, juce::NormalisableRange<float>& range);
    static void drawMarkTexts (juce::Graphics& g, juce::Rectangle<int> area, const juce::NormalisableRange<float>& range);

    // The scale's texts, drawn on the message thread at every resize. Off the message thread the
    // scale draws this copy instead of text: fonts are only used on the message thread.
    juce::SpinLock markTextLock;
    juce::Image markTexts;

    JUCE_DECLARE_NON_COPYABLE (VectorMeter)
};

/** A read-out of the highest level reached, in dB with one decimal ("-inf", "-12.3", "+0.0"),
    held until it is clicked. It follows the first two channels of a tap set (both the first
    channel when there is one) and rebuilds its readers when the set announces new taps. */
class LevelDisplay : public LabelCached,
                     public ChangeListenerRAII
{
public:
    explicit LevelDisplay (MultiChannelTaps<float>& taps);
    ~LevelDisplay() override;

    /** Deletes the readers, the last first. */
    void clearReaders();

    /** The text for a level. */
    static juce::String textForLevel (float linearLevel);

    void mouseDown (const juce::MouseEvent& e) override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    MultiChannelTaps<float>* tapSet;
    juce::OwnedArray<GainTap<float>::Reader> readers;
    float value = 0.0f;
    float shownValue = -1.0f;

private:
    void connectReaders();
    void refreshText();

    JUCE_DECLARE_NON_COPYABLE (LevelDisplay)
};

namespace FilmStrip
{
    /** A clip light drawn from a 3-frame strip: off, clipped earlier, clipping now. A level of
        1.0 or more latches it until it is clicked. Once attached, its painter and a pass-through
        sit on the parent and the indicator itself is hidden. */
    class PeakIndicator : public CachedImageComponent<juce::Component>
    {
    public:
        static constexpr int framesPerStrip = 3;

        explicit PeakIndicator (GainTap<float>* source);
        ~PeakIndicator() override;

        /** Message thread: follows another tap (null: the light stays as it is). */
        void setTap (GainTap<float>* source);

        void setFilmStrip (juce::Image strip);

        /** One delivered level. */
        void levelStep (float x);

        void onResized() override;
        void onMoved() override;
        void mouseDown (const juce::MouseEvent& e) override;
        void addToParent (juce::Component& parentToUse, OpenGLMasterRenderer* masterRenderer, bool shouldBeVisible) override;

        std::atomic<bool> clipped { false };
        std::atomic<int> state { 0 };
        std::unique_ptr<GainTap<float>::Reader> reader;
        Painter painter;
        MouseEventPassThrough passThrough { *this };
        bool floating = false;

    private:
        void placePainter();

        JUCE_DECLARE_NON_COPYABLE (PeakIndicator)
    };
} // namespace FilmStrip
} // namespace vdn
