#include "PluginProcessor.h"

#include <editor/PluginEditor.h>
#include <core/ApplicationProperties.h>

const juce::String TessaAudioProcessor::stateTag { "TessaState" };
const juce::String TessaAudioProcessor::saveDataVersion { "2.0.12" };

TessaAudioProcessor::TessaAudioProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withInput ("Sidechain", juce::AudioChannelSet::stereo(), false)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      vdn::PluginWithDebugger ("Tessaline"),
      parameters (*this, nullptr, "Parameters", createParameterLayout()),
      stateTree (createStateTree())
{
    vdn::initApplicationProperties (appProperties, "Tessaline");
    registerSaveDataAppTag();
    wireSignalPath();
}

TessaAudioProcessor::~TessaAudioProcessor()
{
    removeListener (&parameterChangeCounter);
}

void TessaAudioProcessor::registerSaveDataAppTag()
{
    const juce::StringArray acceptedTags { stateTag };

    juce::StringArray pieces;
    for (const auto& tag : acceptedTags)
        pieces.add (tag.substring (0, 250));

    if (auto* settings = appProperties.getCommonSettings (true))
    {
        settings->setValue (vdn::Keys::SaveDataAppTag.toString(), pieces.joinIntoString (","));

        // On this platform the common and the per-user settings are one file, held by two
        // settings objects that each write their whole copy. Save the tag at once and let the
        // per-user object take it in, so that neither object later writes a copy that lacks the
        // other's keys. Nothing is reported if saving fails.
        settings->saveIfNeeded();

        if (auto* user = appProperties.getUserSettings();
            user != nullptr && user != settings && user->getFile() == settings->getFile() && ! user->needsToBeSaved())
            user->reload();
    }
}

bool TessaAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto mainOut = layouts.getMainOutputChannelSet();

    if (mainOut != juce::AudioChannelSet::mono() && mainOut != juce::AudioChannelSet::stereo())
        return false;

    if (mainOut != layouts.getMainInputChannelSet())
        return false;

    for (const auto& input : layouts.inputBuses)
        if (input.size() > 2)
            return false;

    return true;
}

juce::AudioProcessorEditor* TessaAudioProcessor::createEditor()
{
    return new TessaAudioProcessorEditor (*this);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new TessaAudioProcessor();
}
