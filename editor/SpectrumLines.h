#pragma once

#include <ui/infra/CachedImageComponent.h>

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

/** The back layer of the spectrum view: a black field with the frequency and level grid and its
    texts, and a glass pane over it. The axes are those of band 1's frequency and gain parameters,
    so that the grid agrees with the curves and handles drawn over it.

    paintContent may run on the OpenGL render thread: it reads only the ranges copied at
    construction and the fixed tables below. */
class SpectrumLines : public vdn::CachedImageComponent<juce::Component>
{
public:
    static constexpr std::array<float, 10> gridFrequencies { 27.5f, 55.0f, 110.0f, 220.0f, 440.0f,
                                                             880.0f, 2000.0f, 5000.0f, 10000.0f, 20000.0f };
    static constexpr std::array<const char*, 10> frequencyLabelTexts { "27.5", "55", "110", "220", "440",
                                                                       "880", "2K", "5K", "10K", "20K" };
    static constexpr std::array<float, 11> gridLevels { -15.0f, -12.0f, -9.0f, -6.0f, -3.0f, 0.0f,
                                                        3.0f, 6.0f, 9.0f, 12.0f, 15.0f };
    static constexpr std::array<float, 4> labelLevels { -12.0f, -6.0f, 6.0f, 12.0f };
    static constexpr std::array<const char*, 4> levelLabelTexts { "-12dB", "-6dB", "+6dB", "+12dB" };

    /** The colour of every line and text. */
    static juce::Colour gridColour();

    /** The spectrum pane, alpha reduced to 80 %, as a copy of its own: the decoded image in the
        image cache, which other editors share, is never changed. */
    static juce::Image makeGlassImage();

    explicit SpectrumLines (juce::AudioProcessorValueTreeState& parameters);
    ~SpectrumLines() override;

    /** Joins the parent and the render tree as the base does, then adds the glass over the grid. */
    void addToParent (juce::Component& parentToUse, vdn::OpenGLMasterRenderer* masterRenderer, bool shouldBeVisible) override;

    void onResized() override;
    void paintContent (juce::Graphics& g, juce::Rectangle<int> area) override;

    /** The x of a grid frequency in an area w wide. */
    int xOfFrequency (float frequency, int w) const;
    /** The y of a level in dB in an area h high. */
    int yOfLevel (float level, int h) const;

    juce::AudioProcessorValueTreeState& apvts;
    vdn::CachedImage glass;
    const juce::NormalisableRange<float> frequencyRange;
    const juce::NormalisableRange<float> gainRange;
    std::shared_ptr<juce::TooltipWindow> tooltipWindow;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SpectrumLines)
};

/** The same glass pane as a plain component, for the analyser layer. Each resize scales the
    decoded original, never an earlier scaled copy. */
class SpectrumGlass : public juce::Component
{
public:
    SpectrumGlass();

    void resized() override;
    void paint (juce::Graphics& g) override;

    juce::Image image;

private:
    juce::Image original;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SpectrumGlass)
};
