/*
 * Tests the renderer that draws an input and an output analyser's spectrum outlines. While a
 * renderer exists it switches drawing on in both analysers, and it switches it off again when it
 * is destroyed. Only the next change of the key-listen index in the tree is picked up. A paint
 * area is handed to the analysers only when it is at least 40 px high. Under OpenGL the output's
 * outline shows aqua, turning golden while a band is key-listened. The renderer covers itself with
 * a glass image scaled from the original picture. The Analysers fixture supplies prepared
 * analysers and the tree, and ProbeNode reads pixels from the rendered frame.
 */
#include <editor/SpectrumAnalyzerRenderer.h>
#include <ui/GLTestWindow.h>

#include <core/Constants.h>

#include <BinaryData.h>

using namespace gl_testing;

namespace
{
/** Two analysers, prepared and fed white noise on demand, and a state tree with the key-listen
    index. */
struct Analysers
{
    Analysers()
    {
        // 48 kHz, 512-sample blocks and one channel; feed pushes exactly one block of this size.
        const juce::dsp::ProcessSpec spec { 48000.0, 512, 1 };
        input.prepare (spec);
        output.prepare (spec);

        // -1 means no band is key-listened. The subtree is added under root so that a renderer
        // given root sees later changes to it.
        keyListen.setProperty (KEY_LISTEN_BAND_INDEX, -1, nullptr);
        root.addChild (keyListen, -1, nullptr);
    }

    void feed (SpectrumAnalyzerB& analyser)
    {
        // Fills a one-channel block with uniform noise in [-1, 1). The fixed seed 2114 makes the
        // noise the same on every run.
        juce::AudioBuffer<float> block (1, 512);

        for (int i = 0; i < block.getNumSamples(); ++i)
            block.setSample (0, i, random.nextFloat() * 2.0f - 1.0f);

        analyser.pushSamples (block, 0, 1, block.getNumSamples());
    }

    SpectrumAnalyzerB input { nullptr }, output { nullptr };
    juce::ValueTree root { "ROOT" };
    juce::ValueTree keyListen { KEY_LISTEN_SUBTREE };
    juce::Random random { 2114 };
};

juce::Rectangle<int> targetAreaOf (SpectrumAnalyzerB& analyser)
{
    // Reads the area under the lock that fftProcessing owns, so the read does not race a
    // concurrent write of the area.
    const juce::ScopedLock lock (analyser.fftProcessing.areaLock);
    return analyser.fftProcessing.targetArea;
}

// Take bits 16 to 23, 8 to 15 and 0 to 7 of a packed RGB value; the casts drop the higher bits.
// For example, 0x00FF8040 gives red 0xFF, green 0x80 and blue 0x40.
juce::uint8 red (juce::uint32 rgbValue) { return (juce::uint8) (rgbValue >> 16); }
juce::uint8 green (juce::uint32 rgbValue) { return (juce::uint8) (rgbValue >> 8); }
juce::uint8 blue (juce::uint32 rgbValue) { return (juce::uint8) rgbValue; }
}

TEST (SpectrumAnalyzerRenderer, LetsTheAnalysersBuildOutlinesWhileItLivesAndTakesNoClicks)
{
    Analysers analysers;
    // Before any renderer exists, drawing is off.
    EXPECT_FALSE (analysers.output.fftProcessing.drawingEnabled.load());

    {
        SpectrumAnalyzerRendererB renderer (analysers.input, analysers.output, analysers.root);
        EXPECT_TRUE (analysers.input.fftProcessing.drawingEnabled.load());
        EXPECT_TRUE (analysers.output.fftProcessing.drawingEnabled.load());
        EXPECT_TRUE (renderer.alwaysRenderDirect);
        EXPECT_TRUE (renderer.isPaintingUnclipped());

        // Both flags start true, so the check fails unless getInterceptsMouseClicks writes false
        // to each of them.
        bool clicks = true, childClicks = true;
        renderer.getInterceptsMouseClicks (clicks, childClicks);
        EXPECT_FALSE (clicks || childClicks);
    }

    EXPECT_FALSE (analysers.input.fftProcessing.drawingEnabled.load());
    EXPECT_FALSE (analysers.output.fftProcessing.drawingEnabled.load());
}

TEST (SpectrumAnalyzerRenderer, KeyListeningFollowsTheTreeFromItsNextChangeOn)
{
    Analysers analysers;
    analysers.keyListen.setProperty (KEY_LISTEN_BAND_INDEX, 3, nullptr);

    SpectrumAnalyzerRendererB renderer (analysers.input, analysers.output, analysers.root);
    EXPECT_FALSE (renderer.keyListenActive.load()) << "not read at construction";

    struct Case { int index; bool keyListening; };
    // The cases alternate, so each write changes the flag: any non-negative index turns key
    // listening on and -1 turns it off.
    for (const auto& c : { Case { 2, true }, Case { -1, false }, Case { 0, true }, Case { -1, false } })
    {
        analysers.keyListen.setProperty (KEY_LISTEN_BAND_INDEX, c.index, nullptr);
        EXPECT_EQ (renderer.keyListenActive.load(), c.keyListening) << "index " << c.index;
    }
}

TEST (SpectrumAnalyzerRenderer, AreasUnderFortyPixelsHighShowNothingAndAreNotHandedOver)
{
    Analysers analysers;
    SpectrumAnalyzerRendererB renderer (analysers.input, analysers.output, analysers.root);

    // A 100 x 60 image leaves room for both the 39-pixel and the 40-pixel area.
    juce::Image image (juce::Image::ARGB, 100, 60, true);
    juce::Graphics g (image);

    renderer.paintContent (g, { 0, 0, 100, 39 });
    // With a 39-pixel-high area nothing reaches either analyser, so both target areas stay empty.
    EXPECT_TRUE (targetAreaOf (analysers.output).isEmpty());
    EXPECT_TRUE (targetAreaOf (analysers.input).isEmpty());

    renderer.paintContent (g, { 0, 0, 100, 40 });
    EXPECT_EQ (targetAreaOf (analysers.output), juce::Rectangle<int> (0, 0, 100, 40));
    EXPECT_EQ (targetAreaOf (analysers.input), juce::Rectangle<int> (0, 0, 100, 40));
}

TEST (SpectrumAnalyzerRenderer, DrawsThePublishedSpectrumIntoTheFrameAndTurnsGoldenWhileKeyListening)
{
    Analysers analysers;
    TestEditor editor;
    SpectrumAnalyzerRendererB renderer (analysers.input, analysers.output, analysers.root);
    // Near the bottom of the renderer, where a loud spectrum's filled outline always reaches, and
    // above it, outside the renderer.
    const juce::Point<int> lowInRenderer { 150, 55 }, aboveRenderer { 150, 190 };
    ProbeNode probe ({ lowInRenderer, aboveRenderer });

    renderer.addToParent (editor.content, &editor, true);
    probe.registerWithMaster (&editor, true);
    renderer.setBounds (50, 50, 200, 100);
    editor.open();

    // Before any audio there is no outline: nothing but the black background.
    ASSERT_TRUE (pumpFrames (editor, probe.frames, 3));
    EXPECT_EQ (probe.pixelAt (lowInRenderer), 0u);

    // The output analyser alone hears noise: an aqua outline over black.
    const auto aquaShows = testing_support::runMessageLoopUntil ([&]
    {
        analysers.feed (analysers.output);
        editor.windowContext.context.triggerRepaint();
        const auto pixel = probe.pixelAt (lowInRenderer);
        return red (pixel) < 10 && green (pixel) > 80 && blue (pixel) > 80;
    }, 10000);
    EXPECT_TRUE (aquaShows) << std::hex << probe.pixelAt (lowInRenderer);
    // The outline stays inside the renderer's bounds.
    EXPECT_EQ (probe.pixelAt (aboveRenderer), 0u);

    // Both hear noise; while a band is key-listened only the output shows, in goldenrod.
    analysers.keyListen.setProperty (KEY_LISTEN_BAND_INDEX, 1, nullptr);
    const auto goldShows = testing_support::runMessageLoopUntil ([&]
    {
        analysers.feed (analysers.input);
        analysers.feed (analysers.output);
        editor.windowContext.context.triggerRepaint();
        const auto pixel = probe.pixelAt (lowInRenderer);
        // Golden here means red above green, green above blue, and red over 60.
        return red (pixel) > green (pixel) && green (pixel) > blue (pixel) && red (pixel) > 60;
    }, 10000);
    EXPECT_TRUE (goldShows) << std::hex << probe.pixelAt (lowInRenderer);

    // Back to normal: the grey input shows under the aqua output.
    analysers.keyListen.setProperty (KEY_LISTEN_BAND_INDEX, -1, nullptr);
    const auto bothShow = testing_support::runMessageLoopUntil ([&]
    {
        analysers.feed (analysers.input);
        analysers.feed (analysers.output);
        editor.windowContext.context.triggerRepaint();
        const auto pixel = probe.pixelAt (lowInRenderer);
        // Grey under aqua gives some red (over 10), while green and blue stay above red.
        return red (pixel) > 10 && green (pixel) > red (pixel) && blue (pixel) > red (pixel);
    }, 10000);
    EXPECT_TRUE (bothShow) << std::hex << probe.pixelAt (lowInRenderer);
}

TEST (SpectrumAnalyzerRenderer, CoversItselfWithAGlassThatLooksTheSameInEveryRenderer)
{
    Analysers analysers;
    SpectrumAnalyzerRendererB first (analysers.input, analysers.output, analysers.root);
    SpectrumAnalyzerRendererB second (analysers.input, analysers.output, analysers.root);

    // The first goes through other sizes before both meet at one: each scales the original.
    for (auto size : { juce::Point<int> (300, 200), juce::Point<int> (90, 41), juce::Point<int> (640, 360) })
        first.setSize (size.x, size.y);

    second.setSize (640, 360);

    const auto expected = SpectrumLines::makeGlassImage().rescaled (640, 360);
    // Sample points: bevel near the left edge at mid-height, pane inside the window, and corner
    // three pixels in from the bottom-right of 640 x 360.
    const juce::Point<int> bevel { 2, 180 }, pane { 320, 300 }, corner { 637, 357 };

    for (auto* renderer : { &first, &second })
    {
        EXPECT_EQ (renderer->glass.getParentComponent(), renderer);
        EXPECT_TRUE (renderer->glass.isVisible());
        // The glass covers the renderer's whole local area.
        EXPECT_EQ (renderer->glass.getBounds(), renderer->getLocalBounds());
        ASSERT_EQ (renderer->glass.image.getBounds(), expected.getBounds());

        for (auto p : { bevel, pane, corner })
            EXPECT_EQ (renderer->glass.image.getPixelAt (p.x, p.y), expected.getPixelAt (p.x, p.y));
    }

    // Weakened on a copy of its own: the decoded picture that the image cache shares is as it was.
    const auto decoded = juce::ImageFileFormat::loadFrom (BinaryData::Large_spectrum_window_png,
                                                          BinaryData::Large_spectrum_window_pngSize);
    const auto shared = juce::ImageCache::getFromMemory (BinaryData::Large_spectrum_window_png,
                                                         BinaryData::Large_spectrum_window_pngSize);
    // Three pixels in from the left at mid-height, the frame of the decoded picture must be at
    // least half opaque, so that any weakening would show.
    const juce::Point<int> frame { 3, decoded.getHeight() / 2 };
    ASSERT_GE (decoded.getPixelAt (frame.x, frame.y).getAlpha(), 128);
    EXPECT_EQ (shared.getPixelAt (frame.x, frame.y), decoded.getPixelAt (frame.x, frame.y));
    // The glass keeps about 0.8 of the picture's alpha, within 2. For example, a rescaled alpha of
    // 200 gives about 160 in the glass image.
    EXPECT_NEAR (expected.getPixelAt (bevel.x, bevel.y).getAlpha(),
                 decoded.rescaled (640, 360).getPixelAt (bevel.x, bevel.y).getAlpha() * 0.8f, 2.0f);

    // Drawn over the renderer: with no spectrum yet, the renderer's picture is the glass.
    const auto snapshot = first.createComponentSnapshot (first.getLocalBounds());

    // With no spectrum drawn yet, the snapshot's alpha at these points is the glass's, within 1.
    for (auto p : { bevel, pane })
        EXPECT_NEAR (snapshot.getPixelAt (p.x, p.y).getAlpha(), expected.getPixelAt (p.x, p.y).getAlpha(), 1) << p.x;

    // Requires a clearly opaque bevel, so the comparison above cannot pass with both values near
    // zero.
    EXPECT_GT (snapshot.getPixelAt (bevel.x, bevel.y).getAlpha(), 100);
}
