#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class TessaAudioProcessor;

/** The plug-in's editor window: 1367 x 700 logical pixels. */
class TessaAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    static constexpr int designWidth = 1367;
    static constexpr int designHeight = 700;

    explicit TessaAudioProcessorEditor (TessaAudioProcessor&);
    ~TessaAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;

    TessaAudioProcessor& audioProcessor;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TessaAudioProcessorEditor)
};
