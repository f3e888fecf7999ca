#pragma once

#include <core/ListenerUtilities.h>
#include <dsp/LevelTaps.h>
#include <ui/controls/FilmStrip.h>
#include <ui/controls/LabelCached.h>
#include <ui/controls/LevelMeters.h>
#include <ui/infra/CachedImageComponent.h>

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace vdn
{
/** A gain fader bound to a parameter, laid over the level meters of one gain stage's first two
    channels, with a clip light above each meter, a peak-hold read-out at the top and the
    parameter's value box at the bottom. Both channels' displays follow the first channel when the
    stage has one; when the stage's taps change, the displays are re-pointed.

    A press on the widget (anywhere but the fader and the value box: meters, lights and read-out
    let clicks through) clears both lights and the read-out. */
template <typename FaderType>
class GainControlMetered : public CachedImageComponent<juce::Component>,
                           public ChangeListenerRAII
{
public:
    using Layout = std::function<void (juce::Rectangle<int>, FaderType&, APVTSValueBox&, VectorMeter&, VectorMeter&,
                                       FilmStrip::PeakIndicator&, FilmStrip::PeakIndicator&, LevelDisplay&)>;

    /** Only gainStage's taps are used; parameterID must name a parameter of apvts. */
    GainControlMetered (MeteredGain& gainStage, juce::AudioProcessorValueTreeState& apvts, const juce::String& parameterID);
    ~GainControlMetered() override;

    void onResized() override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    /** The layout of a design grid of 59 x 136 units, placed in the area. */
    static void defaultLayout (juce::Rectangle<int> area, FaderType& fader, APVTSValueBox& valueBox,
                               VectorMeter& leftMeter, VectorMeter& rightMeter,
                               FilmStrip::PeakIndicator& leftPeak, FilmStrip::PeakIndicator& rightPeak,
                               LevelDisplay& levelDisplay);

    /** The plug-in editor's layout: only the area's size counts; the value box sits at row 655 of
        the editor's design canvas. */
    static void editorLayout (juce::Rectangle<int> area, FaderType& fader, APVTSValueBox& valueBox,
                              VectorMeter& leftMeter, VectorMeter& rightMeter,
                              FilmStrip::PeakIndicator& leftPeak, FilmStrip::PeakIndicator& rightPeak,
                              LevelDisplay& levelDisplay);

    MultiChannelTaps<float>* tapSet;
    FaderType fader;
    APVTSValueBox valueBox;
    VectorMeter leftMeter;
    VectorMeter rightMeter;
    FilmStrip::PeakIndicator leftPeak;
    FilmStrip::PeakIndicator rightPeak;
    LevelDisplay levelDisplay;
    Layout layout;

private:
    /** The tap of the right-hand displays for a channel count: the second, or the first for one
        channel; null when there is no such tap. */
    GainTap<float>* rightTap (int channels) const;

    JUCE_DECLARE_NON_COPYABLE (GainControlMetered)
};

/** The editor's input and output gain controls. */
using MeteredGainFader = GainControlMetered<APVTSComponent<FilmStrip::FloatingImageSlider>>;
} // namespace vdn
