/*
 * Tests how OpenGL sub-renderers are drawn together into one editor window. Nodes register with
 * the editor's window context, each is drawn in its viewport in list order and clipped to its
 * parent, and a probe registered last reads pixels back. Scene builds two top-level fills, red and
 * blue, a green child of the first that reaches past it, and the probe, and each check waits for
 * frames counted by the probe. Other tests cover hiding and reordering, clear-only frames, nodes
 * destroyed between frames, jobs run on the render thread, closing and reopening the context, and
 * the arithmetic for the viewport and the display scale.
 */
#include "GLTestWindow.h"

#include <support/Polling.h>

using namespace gl_testing;

namespace
{
const auto red = juce::Colour (0xffff0000);
const auto green = juce::Colour (0xff00ff00);
const auto blue = juce::Colour (0xff0000ff);
const auto yellow = juce::Colour (0xffffff00);

/** A window with two top-level fills and a child of the first that reaches outside it, and a
    probe drawn last. Frame-buffer coordinates, origin bottom left, window 300 x 200. */
struct Scene
{
    Scene()
    {
        first.setViewportAndClip ({ 10, 10, 100, 80 }, { 10, 10, 100, 80 });
        second.setViewportAndClip ({ 150, 10, 100, 80 }, { 150, 10, 100, 80 });
        // Reaches 40 px beyond its parent's right edge: only the part inside the parent shows.
        child.setViewportAndClip ({ 60, 30, 90, 20 }, { 60, 30, 90, 20 });

        {
            // The child is linked while first's childLock is held; frames take the same lock, and
            // while the message thread holds it a frame skips first's children, as a later test
            // checks.
            const juce::SpinLock::ScopedLockType lock (first.childLock);
            child.parent = &first;
            child.parentClipper = &first;
            first.addChildIfAbsent (&child);
        }

        // Only the top-level nodes register here with true; the child is drawn through first's
        // list. The probe registers last, so it reads the pixels after every fill has been drawn.
        first.registerWithMaster (&editor, true);
        second.registerWithMaster (&editor, true);
        probe.registerWithMaster (&editor, true);
    }

    TestEditor editor;
    FillNode first { red }, second { blue }, child { green };
    ProbeNode probe { { { 20, 20 }, { 80, 40 }, { 130, 40 }, { 160, 20 }, { 280, 150 } } };
};
}

TEST (OpenGLComposition, DrawsEveryNodeAtItsPlaceInListOrderAndClipsChildrenToTheirParent)
{
    Scene scene;
    scene.editor.open();
    ASSERT_TRUE (pumpFrames (scene.editor, scene.probe.frames, 3));

    struct Case { juce::Point<int> point; juce::Colour expected; const char* what; };
    // (80, 40) falls inside the child (60..150 by 30..50) and inside first (10..110), so it shows
    // green. (130, 40) is inside the child but past first's right edge at 110, so it is clipped
    // away and the cleared background reads black.
    const Case cases[] {
        { { 20, 20 }, red, "parent outside its child" },
        { { 80, 40 }, green, "child over its parent" },
        { { 130, 40 }, juce::Colours::black, "child beyond its parent's viewport" },
        { { 160, 20 }, blue, "second top-level node" },
        { { 280, 150 }, juce::Colours::black, "outside every node" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (scene.probe.pixelAt (c.point), rgb (c.expected)) << c.what;
}

TEST (OpenGLComposition, HiddenNodeHidesItsChildrenAndFrontMovesItLast)
{
    Scene scene;
    scene.editor.open();

    // Brought to the front, the first node is drawn after the second, which it overlaps now.
    scene.first.setViewportAndClip ({ 100, 10, 100, 80 }, { 100, 10, 100, 80 });
    // first now spans 100..200 and overlaps second at 150..250. Moving the probe to the front
    // again keeps it last, so it still reads the finished frame, and (160, 20) should show first's
    // red.
    scene.first.moveToFrontOfRenderLists();
    scene.probe.moveToFrontOfRenderLists();
    ASSERT_TRUE (pumpFrames (scene.editor, scene.probe.frames, 3));
    EXPECT_EQ (scene.probe.pixelAt ({ 160, 20 }), rgb (red));

    scene.first.setRenderVisible (false);
    const auto childFrames = scene.child.frames.load();
    ASSERT_TRUE (pumpFrames (scene.editor, scene.probe.frames, 3));
    EXPECT_EQ (scene.probe.pixelAt ({ 160, 20 }), rgb (blue));
    // One more child frame is allowed, since a frame may already be under way when the node is
    // hidden.
    EXPECT_LE (scene.child.frames.load(), childFrames + 1) << "a child of a hidden node is not drawn";
}

TEST (OpenGLComposition, ClearOnlyFramesShowNothingButBlack)
{
    Scene scene;
    scene.editor.open();
    ASSERT_TRUE (pumpFrames (scene.editor, scene.probe.frames, 2));

    scene.editor.windowContext.clearOnly = true;
    const auto frames = scene.first.frames.load();
    testing_support::runMessageLoopFor (200);
    scene.editor.windowContext.context.triggerRepaint();
    testing_support::runMessageLoopFor (200);
    // Over two 200 ms runs and a forced repaint, the node's frame count may rise by at most one
    // frame that was already under way, so clear-only frames draw no nodes.
    EXPECT_LE (scene.first.frames.load(), frames + 1);

    scene.editor.windowContext.clearOnly = false;
    ASSERT_TRUE (pumpFrames (scene.editor, scene.probe.frames, 2));
    EXPECT_EQ (scene.probe.pixelAt ({ 20, 20 }), rgb (red));
}

TEST (OpenGLComposition, NodeDestroyedBetweenFramesIsGoneBeforeTheNextFrame)
{
    TestEditor editor;
    auto doomed = std::make_unique<FillNode> (yellow);
    auto doomedChild = std::make_unique<FillNode> (green);
    FillNode survivor (blue);
    ProbeNode probe ({ { 20, 20 }, { 160, 20 } });

    doomed->setViewportAndClip ({ 10, 10, 100, 80 }, { 10, 10, 100, 80 });
    doomedChild->setViewportAndClip ({ 10, 10, 50, 50 }, { 10, 10, 50, 50 });
    survivor.setViewportAndClip ({ 150, 10, 100, 80 }, { 150, 10, 100, 80 });
    {
        const juce::SpinLock::ScopedLockType lock (doomed->childLock);
        doomedChild->parent = doomed.get();
        doomedChild->parentClipper = doomed.get();
        doomed->addChildIfAbsent (doomedChild.get());
    }
    doomed->registerWithMaster (&editor, true);
    survivor.registerWithMaster (&editor, true);
    probe.registerWithMaster (&editor, true);

    editor.open();
    ASSERT_TRUE (pumpFrames (editor, probe.frames, 2));
    // The green child covers 10..60 on top of yellow, so (20, 20) shows green while both exist.
    ASSERT_EQ (probe.pixelAt ({ 20, 20 }), rgb (green));

    // The child first (it leaves its parent's list), then the parent while frames keep coming.
    doomedChild.reset();
    doomed.reset();
    // The top-level list drops from three to two at once when the nodes are destroyed, without
    // waiting for a frame.
    EXPECT_EQ (editor.windowContext.topLevelRenderers.size(), 2u);

    ASSERT_TRUE (pumpFrames (editor, probe.frames, 3));
    EXPECT_EQ (probe.pixelAt ({ 20, 20 }), rgb (juce::Colours::black));
    EXPECT_EQ (probe.pixelAt ({ 160, 20 }), rgb (blue));
}

TEST (OpenGLComposition, ParentDestroyedBeforeItsChildLeavesNoLinkBehind)
{
    TestEditor editor;
    auto parent = std::make_unique<FillNode> (red);
    FillNode child (green);
    {
        const juce::SpinLock::ScopedLockType lock (parent->childLock);
        child.parent = parent.get();
        child.parentClipper = parent.get();
        parent->addChildIfAbsent (&child);
    }
    parent->registerWithMaster (&editor, true);
    // The child registers with false, so it never joins the top-level list; after the parent is
    // gone, the list must be empty.
    child.registerWithMaster (&editor, false);

    parent.reset();
    // The parent's destruction is expected to clear both of the child's links and its master, so
    // nothing points at freed memory.
    EXPECT_EQ (child.parent, nullptr);
    EXPECT_EQ (child.parentClipper, nullptr);
    EXPECT_EQ (child.master.load(), nullptr);
    EXPECT_TRUE (editor.windowContext.topLevelRenderers.empty());
}

TEST (OpenGLComposition, JobsRunOnTheRenderThreadWithTheContextCurrent)
{
    Scene scene;
    scene.editor.open();
    ASSERT_TRUE (pumpFrames (scene.editor, scene.probe.frames, 2));

    std::atomic<bool> ran { false }, onMessageThread { true }, contextWasCurrent { false };
    auto& windowContext = scene.editor.windowContext;
    // The job is queued from the message thread and is only checked after two more frames, which
    // gives the render thread time to run it.
    windowContext.executeOnGLThread ([&] (juce::OpenGLContext& c)
    {
        onMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
        contextWasCurrent = juce::OpenGLContext::getCurrentContext() == &c && &c == &windowContext.context;
        ran = true;
    });

    ASSERT_TRUE (pumpFrames (scene.editor, scene.probe.frames, 2));
    EXPECT_TRUE (ran.load());
    EXPECT_FALSE (onMessageThread.load());
    EXPECT_TRUE (contextWasCurrent.load());
}

TEST (OpenGLComposition, ContextClosesAndReopensWithTheWindowsVisibility)
{
    Scene scene;
    scene.editor.open();
    ASSERT_TRUE (pumpFrames (scene.editor, scene.probe.frames, 2));

    for (int i = 0; i < 3; ++i)
    {
        scene.editor.setVisible (false);
        // Each hide runs the closing step exactly once more, and it frees the node's texture; each
        // show must draw red again.
        EXPECT_EQ (scene.first.closings.load(), i + 1) << "closing runs when the window hides";
        EXPECT_EQ (scene.first.texture, nullptr);

        scene.editor.setVisible (true);
        ASSERT_TRUE (pumpFrames (scene.editor, scene.probe.frames, 2));
        EXPECT_EQ (scene.probe.pixelAt ({ 20, 20 }), rgb (red));
    }
}

TEST (OpenGLComposition, DetachingClosesTheContextThroughItsRendererAndCanAttachAgain)
{
    Scene scene;
    scene.editor.open();
    ASSERT_TRUE (pumpFrames (scene.editor, scene.probe.frames, 2));

    // The renderer is still in place while the context closes, so every node frees its texture
    // on the closing context; only then is it let go.
    scene.editor.windowContext.detach();
    EXPECT_FALSE (scene.editor.windowContext.attached.load());
    EXPECT_FALSE (scene.editor.windowContext.context.isAttached());
    EXPECT_EQ (scene.first.closings.load(), 1);
    EXPECT_EQ (scene.first.texture, nullptr);
    EXPECT_EQ (scene.child.texture, nullptr);

    // After attaching again, the green child at (80, 40) proves that children are rebuilt too, not
    // only the top-level nodes.
    scene.editor.attach();
    ASSERT_TRUE (pumpFrames (scene.editor, scene.probe.frames, 2));
    EXPECT_EQ (scene.probe.pixelAt ({ 80, 40 }), rgb (green));
}

TEST (OpenGLComposition, FrameDrawsWhatItCanWhileTheMessageThreadHoldsAChildList)
{
    Scene scene;
    scene.editor.open();
    ASSERT_TRUE (pumpFrames (scene.editor, scene.probe.frames, 2));

    {
        // As while a child is being added: frames go on without the first node's children.
        const juce::SpinLock::ScopedLockType lock (scene.first.childLock);
        // Frames keep coming while the lock is held, so a frame does not wait for it: (80, 40)
        // shows first's red without the child, and second still draws blue.
        ASSERT_TRUE (pumpFrames (scene.editor, scene.probe.frames, 2));
        EXPECT_EQ (scene.probe.pixelAt ({ 80, 40 }), rgb (red));
        EXPECT_EQ (scene.probe.pixelAt ({ 160, 20 }), rgb (blue));
    }

    ASSERT_TRUE (pumpFrames (scene.editor, scene.probe.frames, 2));
    EXPECT_EQ (scene.probe.pixelAt ({ 80, 40 }), rgb (green));
}

TEST (OpenGLComposition, WindowsOpenedAndClosedInQuickSuccessionShutDownCleanly)
{
    openAndCloseInQuickSuccession<Scene> (14);

    // The last one still draws after all of that.
    Scene scene;
    scene.editor.open();
    ASSERT_TRUE (pumpFrames (scene.editor, scene.probe.frames, 2));
    // After the rapid open-and-close helper runs over Scene windows, a fresh scene must still draw
    // its child.
    EXPECT_EQ (scene.probe.pixelAt ({ 80, 40 }), rgb (green));
}

TEST (OpenGLComposition, MasterRemovesItsRemainingTopLevelNodesLastFirst)
{
    std::vector<int> order;

    struct RecordingNode : public vdn::OpenGLSubRenderer
    {
        RecordingNode (std::vector<int>& o, int i) : log (o), index (i) {}
        void contextDetached() override { log.push_back (index); }
        std::vector<int>& log;
        int index;
    };

    RecordingNode a (order, 1), b (order, 2), c (order, 3);
    {
        TestEditor editor;
        // The editor is destroyed at the end of this block, with all three nodes still registered.
        for (auto* node : { &a, &b, &c })
            node->registerWithMaster (&editor, true);
    }

    // contextDetached runs in the reverse order of registration, and each node's master is
    // cleared.
    EXPECT_EQ (order, (std::vector<int> { 3, 2, 1 }));
    EXPECT_EQ (a.master.load(), nullptr);
}

TEST (OpenGLComposition, ViewportIsInFrameBufferPixelsFromTheBottomLeftOfTheEditor)
{
    TestEditor editor (400, 300);
    juce::Component content, inner;
    editor.addAndMakeVisible (content);
    content.addAndMakeVisible (inner);
    content.setBounds (20, 10, 200, 150);
    inner.setBounds (5, 5, 50, 40);
    // Setting the attached component directly lets computeViewport measure against the editor
    // without opening a window.
    editor.windowContext.attachedComponent = &editor;

    struct Case { float scale; float displayScale; juce::Rectangle<int> expected; };
    const Case cases[] {
        // The rectangle is in the content's space: x = 20 + 10, top y = 10 + 10, so the bottom
        // edge lies 300 - 20 - 20 above the editor's bottom.
        { 1.0f, 1.0f, { 30, 260, 20, 20 } },
        // The content's transform scales its bounds by 0.5 about the editor's origin.
        { 0.5f, 1.0f, { 15, 280, 10, 10 } },
        { 1.0f, 2.0f, { 60, 520, 40, 40 } },
    };

    // At scale 0.5: x = (20 + 10) * 0.5 = 15, the top is (10 + 10) * 0.5 = 10 and the size is 10,
    // so the bottom is 20 and y = 300 - 20 = 280. Display scale 2 doubles every value of the first
    // case, against a height of 600.
    for (const auto& c : cases)
    {
        content.setTransform (juce::AffineTransform::scale (c.scale));
        editor.windowContext.displayScale = c.displayScale;
        EXPECT_EQ (editor.windowContext.computeViewport (inner, { 10, 10, 20, 20 }), c.expected)
            << "scale " << c.scale << ", display scale " << c.displayScale;
    }

    content.setTransform ({});
    editor.windowContext.displayScale = 1.0f;
    // An empty rectangle stands for the whole component: x = 20, and its bottom at 10 + 150 = 160
    // gives y = 300 - 160 = 140.
    EXPECT_EQ (editor.windowContext.computeViewport (content, {}), juce::Rectangle<int> (20, 140, 200, 150));
}

TEST (OpenGLComposition, DisplayScaleComesFromTheDisplayHoldingTheEditorsWindow)
{
    TestEditor editor;
    // Before the window opens there is no editor display to measure, so the update reports no
    // change.
    EXPECT_FALSE (editor.windowContext.updateDisplayScale()) << "no editor known before attaching";

    editor.open();
    const auto* display = juce::Desktop::getInstance().getDisplays()
                              .getDisplayForRect (editor.getScreenBounds());
    ASSERT_NE (display, nullptr);
    EXPECT_FLOAT_EQ (editor.windowContext.displayScale.load(), (float) display->scale);

    editor.windowContext.displayScale = 3.0f;
    // It returns true when it replaces a different value, and false when the stored value already
    // matches the display.
    EXPECT_TRUE (editor.windowContext.updateDisplayScale());
    EXPECT_FALSE (editor.windowContext.updateDisplayScale());
}
