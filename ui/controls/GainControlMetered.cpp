/*
 * Builds a fader over a gain stage's level meters. The constructor binds the fader and value box
 * to one parameter, points meters, clip lights and read-out at the stage's taps, and listens to
 * the tap set, so that changeListenerCallback can re-point the displays when the taps change.
 * onResized hands all placement to the layout function, defaultLayout unless replaced, then scales
 * the fader's drag to its height. The member templates are compiled here for the one fader type
 * instantiated at the end.
 */
#include "GainControlMetered.h"

namespace vdn
{
template <typename FaderType>
GainControlMetered<FaderType>::GainControlMetered (MeteredGain& gainStage, juce::AudioProcessorValueTreeState& apvts,
                                                   const juce::String& parameterID)
    : tapSet (&gainStage.taps),
      fader (apvts, parameterID),
      valueBox (apvts, parameterID),
      leftMeter (tapSet->getTap (0), "left meter " + parameterID),
      rightMeter (rightTap (gainStage.numChannels.load()), "right meter " + parameterID),
      leftPeak (tapSet->getTap (0)),
      rightPeak (rightTap (gainStage.numChannels.load())),
      levelDisplay (*tapSet)
{
    listenTo (*tapSet);
    leftMeter.setTap (tapSet->getTap (0));
    rightMeter.setTap (rightTap (gainStage.numChannels.load()));
    valueBox.setFont (juce::Font (11.0f));

    // The thumb travels over the parameter's own mapping.
    if (auto* parameter = apvts.getParameter (parameterID))
        fader.thumbRange = parameter->getNormalisableRange();

    fader.setVelocityBasedMode (false);
    fader.setMouseCursor (juce::MouseCursor::UpDownResizeCursor);

    addAndMakeVisibleCached (leftMeter);
    addAndMakeVisibleCached (rightMeter);
    addAndMakeVisibleCached (leftPeak);
    addAndMakeVisibleCached (rightPeak);
    addAndMakeVisibleCached (fader);
    addAndMakeVisibleCached (valueBox);
    addAndMakeVisible (levelDisplay);

    layout = &GainControlMetered::defaultLayout;

    // Presses on the widget itself clear the lights and the read-out; the displays let them
    // through to it.
    fader.addMouseListener (&leftPeak, true);
    fader.addMouseListener (&rightPeak, true);

    // None of the displays take clicks, so a press on them lands on this component and reaches the
    // listeners registered below.
    for (juce::Component* child : { (juce::Component*) &leftPeak, (juce::Component*) &rightPeak,
                                      (juce::Component*) &levelDisplay, (juce::Component*) &leftMeter,
                                      (juce::Component*) &rightMeter })
        child->setInterceptsMouseClicks (false, false);

    // Registered without nested children: presses on the fader reach the lights through the
    // fader's own registration above, and presses on the value box, which takes clicks, reach none
    // of these.
    addMouseListener (&leftPeak, false);
    addMouseListener (&rightPeak, false);
    addMouseListener (&levelDisplay, false);
}

template <typename FaderType>
GainControlMetered<FaderType>::~GainControlMetered()
{
    leaveRenderTree();
}

template <typename FaderType>
GainTap<float>* GainControlMetered<FaderType>::rightTap (int channels) const
{
    // A stage of 0 or 1 channels shows tap 0 on both sides; with two or more, the right side shows
    // tap 1.
    return tapSet->getTap (channels < 2 ? 0 : 1);
}

template <typename FaderType>
void GainControlMetered<FaderType>::onResized()
{
    // An empty layout function leaves every child where it already is.
    if (layout)
        layout ({ 0, 0, getWidth(), getHeight() }, fader, valueBox, leftMeter, rightMeter, leftPeak, rightPeak, levelDisplay);

    // A drag over the fader's whole height covers the whole range.
    if (fader.getHeight() > 0)
        fader.setMouseDragSensitivity (fader.getHeight());
}

template <typename FaderType>
void GainControlMetered<FaderType>::changeListenerCallback (juce::ChangeBroadcaster*)
{
    auto* left = tapSet->getTap (0);
    // 1 % max(1, n) picks tap 1 for two or more channels and tap 0 otherwise: n = 1 gives 0, and n
    // = 0 is raised to 1 and also gives 0. The count read here is the tap set's, not the stage's.
    auto* right = tapSet->getTap (1 % juce::jmax (1, tapSet->numChannels.load()));
    leftPeak.setTap (left);
    leftMeter.setTap (left);
    rightPeak.setTap (right);
    rightMeter.setTap (right);
}

namespace
{
    // Truncates toward zero, so 29.5 becomes 29, not 30; every layout position below is cut this
    // way.
    int truncated (double v) { return (int) v; }
}

template <typename FaderType>
void GainControlMetered<FaderType>::defaultLayout (juce::Rectangle<int> area, FaderType& fader, APVTSValueBox& valueBox,
                                                   VectorMeter& leftMeter, VectorMeter& rightMeter,
                                                   FilmStrip::PeakIndicator& leftPeak, FilmStrip::PeakIndicator& rightPeak,
                                                   LevelDisplay& levelDisplay)
{
    // Worked for a 59 x 136 area at the origin: meters at y 14, width 21, height 115, x 4 and 37;
    // lights at y 5, size 29, x 0 and 30; fader from y 34, height 120; read-out at y 1, height 4;
    // value box at (-6, 131), width 68, height 4.
    const auto x = area.getX(), y = area.getY();
    const auto w = (double) area.getWidth(), h = (double) area.getHeight();

    const auto meterY = y + truncated (h * 7.0 / 68.0);
    const auto meterWidth = truncated (w * 21.0 / 59.0);
    const auto meterHeight = truncated (h * 115.0 / 136.0);
    leftMeter.setBounds (x + truncated (w * 4.0 / 59.0), meterY, meterWidth, meterHeight);
    rightMeter.setBounds (x + truncated (w * 37.0 / 59.0), meterY, meterWidth, meterHeight);

    const auto lightY = y + truncated (0.037 * h);
    const auto lightSize = truncated (0.5 * w);
    leftPeak.setBounds (x, lightY, lightSize, lightSize);
    rightPeak.setBounds (x + truncated (0.52 * w), lightY, lightSize, lightSize);

    fader.setBounds (x, lightY + lightSize, area.getWidth(), truncated (h * 15.0 / 17.0));

    const juce::Rectangle<int> readout (x, y + truncated (h / 136.0), area.getWidth(), truncated (h / 34.0));
    levelDisplay.setBounds (readout);
    valueBox.setBounds (readout.getX() - 6, truncated (h * 131.0 / 136.0), area.getWidth() + 9,
                        truncated (1.2 * readout.getHeight()));
}

template <typename FaderType>
void GainControlMetered<FaderType>::editorLayout (juce::Rectangle<int> area, FaderType& fader, APVTSValueBox& valueBox,
                                                  VectorMeter& leftMeter, VectorMeter& rightMeter,
                                                  FilmStrip::PeakIndicator& leftPeak, FilmStrip::PeakIndicator& rightPeak,
                                                  LevelDisplay& levelDisplay)
{
    // Positions ignore the area's x and y. For 59 x 136: meters at y 8, width 19, height 111, x 5
    // and 35; read-out at y 7, height 4; value box at y 655 whatever the height.
    const auto w = (double) area.getWidth(), h = (double) area.getHeight();

    // Each meter is inset by 5 on both sides of its half.
    const auto meterY = truncated (h * 7.0 / 68.0) - 6;
    const auto meterWidth = juce::jmax (0, truncated (0.5 * w) - 10);
    const auto meterHeight = juce::jmax (0, truncated (h * 111.0 / 136.0));
    leftMeter.setBounds (5, meterY, meterWidth, meterHeight);
    rightMeter.setBounds (truncated (0.52 * w) + 5, meterY, meterWidth, meterHeight);

    const auto lightY = truncated (0.037 * h);
    const auto lightSize = truncated (0.5 * w);
    leftPeak.setBounds (0, lightY, lightSize, lightSize);
    rightPeak.setBounds (truncated (0.52 * w), lightY, lightSize, lightSize);

    fader.setBounds (0, lightY + lightSize, area.getWidth(), truncated (h * 15.0 / 17.0));

    const juce::Rectangle<int> readout (0, 7, area.getWidth(), truncated (h / 34.0));
    levelDisplay.setBounds (readout);
    valueBox.setBounds (readout.getX(), 655, area.getWidth(), readout.getHeight());
}

// The member definitions live in this file, so this is the only FaderType other files can use.
template class GainControlMetered<APVTSComponent<FilmStrip::FloatingImageSlider>>;
} // namespace vdn
