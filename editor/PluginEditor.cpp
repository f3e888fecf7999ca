#include "PluginEditor.h"

#include <processor/PluginProcessor.h>

TessaAudioProcessorEditor::TessaAudioProcessorEditor (TessaAudioProcessor& p)
    : juce::AudioProcessorEditor (p), audioProcessor (p)
{
    setOpaque (true);
    setSize (designWidth, designHeight);
}

TessaAudioProcessorEditor::~TessaAudioProcessorEditor() = default;

void TessaAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
}
