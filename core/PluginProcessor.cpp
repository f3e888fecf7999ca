/*
 * Declares the plug-in's buses: a stereo main input, a stereo sidechain that starts disabled, and
 * a stereo output. It also builds the parameter state from the layout and the separate state tree
 * of non-parameter settings.
 */
#include "PluginProcessor.h"

TessaAudioProcessor::TessaAudioProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withInput ("Sidechain", juce::AudioChannelSet::stereo(), false)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, "Parameters", createParameterLayout()),
      stateTree (createStateTree())
{
}

TessaAudioProcessor::~TessaAudioProcessor() = default;

void TessaAudioProcessor::prepareToPlay (double, int) {}

void TessaAudioProcessor::processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) {}

bool TessaAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto mainOut = layouts.getMainOutputChannelSet();

    // Only a mono or a stereo main output is accepted.
    if (mainOut != juce::AudioChannelSet::mono() && mainOut != juce::AudioChannelSet::stereo())
        return false;

    // The main input must match the output, so mono in with stereo out is refused.
    if (mainOut != layouts.getMainInputChannelSet())
        return false;

    // This check covers every input bus, the sidechain included; a disabled sidechain has zero
    // channels and passes.
    for (const auto& input : layouts.inputBuses)
        if (input.size() > 2)
            return false;

    return true;
}

void TessaAudioProcessor::getStateInformation (juce::MemoryBlock&) {}

void TessaAudioProcessor::setStateInformation (const void*, int) {}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new TessaAudioProcessor();
}
