/*
 * Checks that the analyser draws its spectrum through the renderer in a GL test window. A 1 kHz
 * sine fed in block by block lights the probed pixel at its peak column in the analyser's green,
 * while a column far below that frequency stays black. A second test checks that an analyser given
 * too low an area gets no path, and that destroying the renderer switches the analyser's drawing
 * off.
 */
#include <editor/LibrarySpectrumAnalyzer.h>
#include <ui/GLTestWindow.h>
#include <support/Polling.h>

#include <cmath>

using namespace gl_testing;

namespace
{
/** One analyser at 48 kHz drawn in green by a renderer at (20, 20), 260 x 160, of a 300 x 200
    window: frame-buffer x 20..280 and y 20..180. */
struct AnalyserScene
{
    AnalyserScene()
    {
        analyser.fftProcessing.prepare ({ 48000.0, 512, 1 });
        analyser.fftProcessing.clearAverage();
        renderer.addAnalyzer (analyser, juce::Colour (0xff00ff00));
        renderer.addToParent (editor.content, &editor, true);
        renderer.setBounds (20, 20, 260, 160);
    }

    /** One block of a 1 kHz sine at 0.9. */
    void feedSine()
    {
        juce::AudioBuffer<float> block (1, 512);

        for (int i = 0; i < 512; ++i, ++sampleIndex)
            block.setSample (0, i, 0.9f * (float) std::sin (juce::MathConstants<double>::twoPi * 1000.0 * sampleIndex / 48000.0));

        analyser.fftProcessing.feed (block, 0, 1, 512);
    }

    TestEditor editor;
    vdn::SpectrumAnalyzer analyser;
    vdn::SpectrumAnalyzerRenderer renderer;
    // The probe watches the peak column and x 40, both at mid height. peakX runs here during
    // member initialisation; that works only because analyser is declared above probe and is
    // therefore already built.
    ProbeNode probe { { { 20 + peakX(), 100 }, { 40, 100 } } };
    juce::int64 sampleIndex = 0;

    int peakX() const
    {
        const auto& axis = analyser.fftProcessing.frequencyAxis;
        // Snaps 1 kHz onto the axis, maps it to its 0..1 position and scales it by the renderer's
        // 260-pixel width. Callers add the renderer's x of 20.
        return juce::roundToInt (axis.convertTo0to1 (axis.snapToLegalValue (1000.0f)) * 260.0f);
    }
};
}

TEST (LibrarySpectrumAnalyzer, ASineFillsTheAreaBelowItsPeakThroughTheLineDrawer)
{
    AnalyserScene scene;
    EXPECT_EQ (scene.analyser.getBounds(), juce::Rectangle<int> (0, 0, 260, 160)) << "analysers take the renderer's size";
    EXPECT_EQ (scene.analyser.fftProcessing.getTargetArea(), juce::Rectangle<int> (0, 0, 260, 160));

    scene.editor.open();
    scene.probe.registerWithMaster (&scene.editor, true);
    // Feeding starts only once the analyser's requested reset has been cleared.
    ASSERT_TRUE (testing_support::waitFor ([&] { return ! scene.analyser.fftProcessing.resetRequested.load(); }));

    const auto peak = juce::Point<int> (20 + scene.peakX(), 100);
    // Each pass feeds another 512-sample block and asks for a repaint, so the spectrum builds up
    // over the passes. The loop ends when the peak pixel turns pure green, or after 10 s.
    const auto shown = testing_support::runMessageLoopUntil ([&]
    {
        scene.feedSine();
        scene.editor.windowContext.context.triggerRepaint();
        return scene.probe.pixelAt (peak) == 0x00ff00u;
    }, 10000);

    EXPECT_TRUE (shown) << std::hex << scene.probe.pixelAt (peak);
    EXPECT_EQ (scene.probe.pixelAt ({ 40, 100 }), 0u) << "far below the sine's frequency nothing stands";
}

TEST (LibrarySpectrumAnalyzer, ALowAnalyserGetsNoPathAndTheRendererStopsItsDrawingWhenItGoes)
{
    vdn::SpectrumAnalyzer analyser;
    analyser.fftProcessing.prepare ({ 48000.0, 512, 1 });

    {
        vdn::SpectrumAnalyzerRenderer renderer;
        renderer.addAnalyzer (analyser, juce::Colours::white);
        EXPECT_TRUE (analyser.fftProcessing.drawingEnabled.load());

        EXPECT_TRUE (analyser.getPath ({ 0, 0, 300, 39 }).isEmpty());
        EXPECT_EQ (analyser.fftProcessing.getTargetArea(), juce::Rectangle<int>()) << "too low: not handed over";
        EXPECT_TRUE (analyser.getPath ({ 0, 0, 300, 100 }).isEmpty()) << "a new area resets first";
    }

    // Leaving the scope destroys the renderer, and that is what clears drawingEnabled.
    EXPECT_FALSE (analyser.fftProcessing.drawingEnabled.load());
}
