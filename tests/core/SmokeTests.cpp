/*
 * Constructing a processor succeeds and it reports the expected plug-in name.
 */
#include <core/PluginProcessor.h>
#include <gtest/gtest.h>

TEST (Smoke, ProcessorConstructs)
{
    TessaAudioProcessor processor;
    EXPECT_EQ (processor.getName(), juce::String ("Tessaline"));
}
