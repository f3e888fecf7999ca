#include "GLTestWindow.h"

#include <ui/infra/OpenGLLineDrawer.h>

#include <thread>

using namespace gl_testing;

namespace
{
using Line = vdn::OpenGLLineDrawer::Line;

const juce::uint32 green = 0xff00ff00, blue = 0xff0000ff;

/** True when the pixel is mostly the pure colour c (smoothed line edges may be lighter). */
bool looksLike (juce::uint32 pixel, juce::uint32 c)
{
    for (int shift : { 0, 8, 16 })
    {
        const auto have = (int) ((pixel >> shift) & 0xff), want = (int) ((c >> shift) & 0xff);
        if (std::abs (have - want) > 0x60)
            return false;
    }
    return true;
}

bool eitherLooksLike (ProbeNode& probe, juce::Point<int> a, juce::Point<int> b, juce::uint32 c)
{
    return looksLike (probe.pixelAt (a), c) || looksLike (probe.pixelAt (b), c);
}

juce::Path horizontal (float y, float fromX, float toX)
{
    juce::Path p;
    p.startNewSubPath (fromX, y);
    p.lineTo (toX, y);
    return p;
}

/** Vertices alternating between a top edge and a bottom edge, for a triangle strip. */
juce::Path band (float top, float bottom, float width)
{
    juce::Path p;
    p.startNewSubPath (0.0f, bottom);
    p.lineTo (0.0f, top);
    p.lineTo (width, bottom);
    p.lineTo (width, top);
    return p;
}

/** A plain cached widget that draws nothing of its own. */
struct EmptyWidget : public vdn::CachedImageComponent<juce::Component>
{
    ~EmptyWidget() override { leaveRenderTree(); }
};

/** A 300 x 200 window with a line drawer at (50, 50), 200 x 100, and a probe drawn last. In
    frame-buffer pixels (origin bottom left) the drawer spans x 50..250 and y 50..150. */
struct DrawerScene
{
    explicit DrawerScene (std::vector<juce::Point<int>> points)
        : probe (std::move (points))
    {
        drawer.addToParent (editor.content, &editor, true);
        drawer.setBounds (50, 50, 200, 100);
    }

    void open()
    {
        editor.open();
        probe.registerWithMaster (&editor, true);
    }

    TestEditor editor;
    vdn::OpenGLLineDrawer drawer;
    ProbeNode probe;
};
}

TEST (OpenGLLineDrawer, LineStripAndFilledStripShowInTheFrameBufferAtTheDrawersPlace)
{
    // Path y 50 lies on frame-buffer row 100 (or the row below it); the band covers path y 20..80,
    // frame-buffer rows 70..130.
    DrawerScene scene ({ { 150, 100 }, { 150, 99 }, { 60, 100 }, { 60, 99 }, { 20, 100 }, { 20, 99 }, { 150, 60 }, { 150, 140 }, { 150, 120 }, { 150, 95 } });
    scene.drawer.addLine (Line (horizontal (50.0f, 0.0f, 200.0f), GL_LINE_STRIP, green, 0.01f, 0.0f));
    scene.drawer.commitLines();
    scene.open();
    ASSERT_TRUE (pumpFrames (scene.editor, scene.probe.frames, 3));

    EXPECT_TRUE (scene.drawer.hasProgram());
    EXPECT_TRUE (eitherLooksLike (scene.probe, { 150, 100 }, { 150, 99 }, green)) << "middle of the line";
    EXPECT_TRUE (eitherLooksLike (scene.probe, { 60, 100 }, { 60, 99 }, green)) << "near its start";
    EXPECT_FALSE (eitherLooksLike (scene.probe, { 20, 100 }, { 20, 99 }, green)) << "left of the drawer";
    EXPECT_EQ (scene.probe.pixelAt ({ 150, 60 }), 0u) << "below the line";
    EXPECT_EQ (scene.probe.pixelAt ({ 150, 95 }), 0u) << "the thinnest line is thin";

    // A new set replaces the old one at the next frame.
    scene.drawer.addLine (Line (band (20.0f, 80.0f, 200.0f), GL_TRIANGLE_STRIP, blue, 0.01f, 0.0f));
    scene.drawer.commitLines();
    ASSERT_TRUE (pumpFrames (scene.editor, scene.probe.frames, 3));
    EXPECT_EQ (scene.probe.pixelAt ({ 150, 120 }), 0x0000ffu) << "filled by the strip";
    EXPECT_EQ (scene.probe.pixelAt ({ 150, 140 }), 0u) << "above the strip";
    EXPECT_EQ (scene.drawer.getNumReadyLines(), 1);

    // An empty commit removes every curve.
    scene.drawer.commitLines();
    ASSERT_TRUE (pumpFrames (scene.editor, scene.probe.frames, 3));
    EXPECT_EQ (scene.probe.pixelAt ({ 150, 120 }), 0u);

    // Width fraction 1 takes the driver's widest line.
    scene.drawer.addLine (Line (horizontal (50.0f, 0.0f, 200.0f), GL_LINE_STRIP, green, 0.01f, 1.0f));
    scene.drawer.commitLines();
    ASSERT_TRUE (pumpFrames (scene.editor, scene.probe.frames, 3));
    EXPECT_TRUE (looksLike (scene.probe.pixelAt ({ 150, 95 }), green));
}

TEST (OpenGLLineDrawer, ClippedDrawerMapsItsPathOntoTheVisiblePartOfItsViewport)
{
    // The parent shows x 100..200 of the frame buffer; the drawer's viewport starts at x 50. Path
    // x 20 lands 20 px into the visible part (x 120), not 20 px into the viewport (x 70).
    TestEditor editor;
    EmptyWidget parent;
    vdn::OpenGLLineDrawer drawer;
    ProbeNode probe ({ { 120, 100 }, { 121, 100 }, { 119, 100 }, { 70, 100 }, { 71, 100 }, { 69, 100 } });

    parent.addAndMakeVisibleCached (drawer);
    parent.addToParent (editor.content, &editor, true);
    parent.setBounds (100, 50, 100, 100);
    drawer.setBounds (-50, 0, 200, 100);

    juce::Path vertical;
    vertical.startNewSubPath (20.0f, 0.0f);
    vertical.lineTo (20.0f, 100.0f);
    drawer.addLine (Line (std::move (vertical), GL_LINE_STRIP, green, 0.01f, 0.0f));
    drawer.commitLines();

    editor.open();
    probe.registerWithMaster (&editor, true);
    ASSERT_TRUE (pumpFrames (editor, probe.frames, 3));

    const auto anyGreen = [&] (int x)
    {
        return looksLike (probe.pixelAt ({ x - 1, 100 }), green) || looksLike (probe.pixelAt ({ x, 100 }), green)
            || looksLike (probe.pixelAt ({ x + 1, 100 }), green);
    };
    EXPECT_TRUE (anyGreen (120));
    EXPECT_FALSE (anyGreen (70));
}

TEST (OpenGLLineDrawer, ClearingLinesAndAnEmptyMappingAreaDrawNothing)
{
    DrawerScene scene ({ { 150, 120 } });
    scene.drawer.addLine (Line (band (20.0f, 80.0f, 200.0f), GL_TRIANGLE_STRIP, blue, 0.01f, 0.0f));
    scene.drawer.commitLines();
    scene.open();
    ASSERT_TRUE (pumpFrames (scene.editor, scene.probe.frames, 3));
    ASSERT_EQ (scene.probe.pixelAt ({ 150, 120 }), 0x0000ffu);

    // A clip that leaves nothing visible: no vertices are built and nothing is drawn.
    scene.drawer.setViewportAndClip (scene.drawer.getViewport(), { 0, 0, 0, 0 });
    ASSERT_TRUE (pumpFrames (scene.editor, scene.probe.frames, 3));
    EXPECT_EQ (scene.probe.pixelAt ({ 150, 120 }), 0u);

    scene.drawer.updateGeometry();
    scene.drawer.clearLines();
    ASSERT_TRUE (pumpFrames (scene.editor, scene.probe.frames, 3));
    EXPECT_EQ (scene.probe.pixelAt ({ 150, 120 }), 0u);
    EXPECT_EQ (scene.drawer.getNumReadyLines(), 0);
}

/** Debug builds report every OpenGL error through the framework's debug callback as an assertion;
    this drawer fails on purpose, so it silences that callback while it builds its program. */
struct DrawerWithBrokenShader : public vdn::OpenGLLineDrawer
{
    void onOpenGLContextCreated() override
    {
        glDisable (GL_DEBUG_OUTPUT);
        vdn::OpenGLLineDrawer::onOpenGLContextCreated();
        glEnable (GL_DEBUG_OUTPUT);
    }
};

TEST (OpenGLLineDrawer, AShaderThatDoesNotCompileLeavesTheDrawerInert)
{
    TestEditor editor;
    DrawerWithBrokenShader drawer;
    ProbeNode probe ({ { 150, 120 } });
    drawer.addToParent (editor.content, &editor, true);
    drawer.setBounds (50, 50, 200, 100);

    drawer.vertexShaderText = "#version 150\nthis is not a shader";
    drawer.addLine (Line (band (20.0f, 80.0f, 200.0f), GL_TRIANGLE_STRIP, blue, 0.01f, 0.0f));
    drawer.commitLines();
    editor.open();
    probe.registerWithMaster (&editor, true);
    ASSERT_TRUE (pumpFrames (editor, probe.frames, 3));

    EXPECT_FALSE (drawer.hasProgram());
    EXPECT_EQ (probe.pixelAt ({ 150, 120 }), 0u);
}

TEST (OpenGLLineDrawer, RemovedWhileTheContextLivesItsProgramIsDeletedOnTheRenderThread)
{
    auto scene = std::make_unique<DrawerScene> (std::vector<juce::Point<int>> { { 150, 100 } });
    scene->drawer.addLine (Line (horizontal (50.0f, 0.0f, 200.0f), GL_LINE_STRIP, green, 0.01f, 0.0f));
    scene->drawer.commitLines();
    scene->open();
    ASSERT_TRUE (pumpFrames (scene->editor, scene->probe.frames, 3));

    const auto program = scene->drawer.getProgramId();
    ASSERT_NE (program, 0u);

    scene->drawer.leaveRenderTree();
    EXPECT_FALSE (scene->drawer.hasProgram());

    // The release job runs in the next frame; the check runs in the one after.
    std::atomic<int> stillAProgram { -1 };
    ASSERT_TRUE (pumpFrames (scene->editor, scene->probe.frames, 2));
    scene->editor.windowContext.executeOnGLThread ([&] (juce::OpenGLContext&) { stillAProgram = glIsProgram (program) ? 1 : 0; });
    ASSERT_TRUE (pumpFrames (scene->editor, scene->probe.frames, 2));
    EXPECT_EQ (stillAProgram.load(), 0);
    EXPECT_EQ (scene->probe.pixelAt ({ 150, 100 }), 0u);
}

TEST (OpenGLLineDrawer, WithoutAContextLinesAreKeptAndNothingIsDrawn)
{
    vdn::OpenGLLineDrawer drawer;
    drawer.setBounds (0, 0, 100, 100);

    // A path of moves only is kept as a line but never gets vertices.
    juce::Path movesOnly;
    movesOnly.startNewSubPath (1.0f, 1.0f);
    movesOnly.startNewSubPath (5.0f, 5.0f);
    drawer.addLine (Line (std::move (movesOnly), GL_LINE_STRIP, green, 0.01f, 0.0f));
    drawer.commitLines();

    juce::Image image (juce::Image::ARGB, 100, 100, true);
    juce::Graphics g (image);
    drawer.paintEntireComponent (g, false);

    EXPECT_EQ (drawer.getNumReadyLines(), 1);
    EXPECT_FALSE (drawer.hasProgram());
    EXPECT_EQ (image.getPixelAt (50, 50).getAlpha(), 0);
    bool clicks = true, childClicks = true;
    drawer.getInterceptsMouseClicks (clicks, childClicks);
    EXPECT_FALSE (clicks);
    EXPECT_FALSE (childClicks);
}

TEST (OpenGLLineDrawer, ClearingFromAnotherThreadWhileTheProducerAddsAndCommitsIsSafe)
{
    vdn::OpenGLLineDrawer drawer;
    std::atomic<bool> done { false };

    std::thread producer ([&]
    {
        for (int i = 0; i < 3000; ++i)
        {
            drawer.addLine (Line (horizontal ((float) (i % 50), 0.0f, 100.0f), GL_LINE_STRIP, green, 0.01f, 0.0f));
            drawer.addLine (Line (band (10.0f, 20.0f, 100.0f), GL_TRIANGLE_STRIP, blue, 0.01f, 0.0f));

            if (i % 3 == 0)
                drawer.commitLines();
        }

        done = true;
    });

    while (! done.load())
    {
        drawer.clearLines();
        EXPECT_LE (drawer.getNumReadyLines(), 6) << "at most one commit's lines";
    }

    producer.join();
    drawer.commitLines();
    EXPECT_LE (drawer.getNumReadyLines(), 6) << "at most one commit's lines";
}
