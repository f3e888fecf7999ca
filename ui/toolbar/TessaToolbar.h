#pragma once

#include "PluginMainToolbar.h"

/** The plug-in's own toolbar: its captions in the embedded text face and its layout. */
class TessaToolbar : public vdn::PluginMainToolbar
{
public:
    TessaToolbar (juce::AudioProcessorValueTreeState& parameters, juce::ApplicationProperties& appProperties,
                  const juce::String& productName);

    void resized() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TessaToolbar)
};
