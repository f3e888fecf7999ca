#include "GLTestWindow.h"

#include <ui/infra/CachedImageComponent.h>
#include <ui/infra/PopUpDisplay.h>
#include <support/Polling.h>

using namespace gl_testing;

namespace
{
const auto red = juce::Colour (0xffff0000);
const auto green = juce::Colour (0xff00ff00);
const auto blue = juce::Colour (0xff0000ff);
const auto yellow = juce::Colour (0xffffff00);
const auto black = juce::Colours::black;

/** Fills its image with one colour and counts what happens to it. */
class ColourWidget : public vdn::CachedImageComponent<juce::Component>
{
public:
    explicit ColourWidget (juce::Colour c) : colour (c) {}
    ~ColourWidget() override { leaveRenderTree(); }

    void paintContent (juce::Graphics& g, juce::Rectangle<int> area) override
    {
        if (! juce::MessageManager::getInstance()->isThisTheMessageThread())
            ++renderThreadPaints;

        {
            const juce::SpinLock::ScopedLockType lock (areaLock);
            lastArea = area;
        }

        if (fillWithCurrentColour)
            g.fillRect (area);
        else
            g.fillAll (colour);

        ++paints;
    }

    void timedAction() override
    {
        ++ticks;
        vdn::CachedImageComponent<juce::Component>::timedAction();
    }

    void onVisibilityChanged() override { ++visibilityCalls; }

    juce::Rectangle<int> getLastArea() const
    {
        const juce::SpinLock::ScopedLockType lock (areaLock);
        return lastArea;
    }

    const juce::Colour colour;
    bool fillWithCurrentColour = false;
    std::atomic<int> paints { 0 }, renderThreadPaints { 0 }, ticks { 0 }, visibilityCalls { 0 };
    mutable juce::SpinLock areaLock;
    juce::Rectangle<int> lastArea;
};

juce::Image solidImage (juce::Colour c)
{
    juce::Image image (juce::Image::RGB, 4, 4, false);
    image.clear (image.getBounds(), c);
    return image;
}

/** Frame-buffer points (origin bottom left) of a 300 x 200 window: the first widget at (10, 10)
    of size 100 x 80, its child at (50, 20) of size 90 x 20 reaching 40 px beyond it, a picture at
    (150, 10) of size 100 x 80. */
const juce::Point<int> inFirstOnly { 20, 120 }, inChild { 80, 160 }, childBeyondFirst { 130, 160 },
                       inPicture { 160, 120 }, outside { 280, 20 }, firstTop { 20, 180 },
                       firstMovedDown { 20, 60 }, childMovedDown { 80, 100 };

/** A window with a tree of cached widgets and a probe node added last. */
struct WidgetScene
{
    WidgetScene()
    {
        picture.setImage (solidImage (blue));

        first.addAndMakeVisibleCached (child);
        first.addToParent (editor.content, &editor, true);
        picture.addToParent (editor.content, &editor, true);
        probe.registerWithMaster (&editor, true);

        first.setBounds (10, 10, 100, 80);
        child.setBounds (50, 20, 90, 20);
        picture.setBounds (150, 10, 100, 80);
    }

    TestEditor editor;
    ColourWidget first { red }, child { green };
    vdn::CachedImage picture;
    ProbeNode probe { { inFirstOnly, inChild, childBeyondFirst, inPicture, outside, firstTop,
                        firstMovedDown, childMovedDown } };
};
}

TEST (CachedImageComponent, TreeOfWidgetsShowsEachWidgetAtItsPlaceAndClippedByItsParent)
{
    WidgetScene scene;
    scene.editor.open();
    ASSERT_TRUE (pumpFrames (scene.editor, scene.probe.frames, 3));

    struct Case { juce::Point<int> point; juce::Colour expected; const char* what; };
    const Case cases[] {
        { inFirstOnly, red, "parent widget" },
        { inChild, green, "child widget over its parent" },
        { childBeyondFirst, black, "child widget outside its parent" },
        { inPicture, blue, "picture" },
        { outside, black, "no widget" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (scene.probe.pixelAt (c.point), rgb (c.expected)) << c.what;

    EXPECT_TRUE (scene.first.glActive.load());
    EXPECT_GT (scene.first.renderThreadPaints.load(), 0);

    // A hidden widget takes its children with it.
    scene.first.setVisible (false);
    ASSERT_TRUE (pumpFrames (scene.editor, scene.probe.frames, 3));
    EXPECT_EQ (scene.probe.pixelAt (inFirstOnly), rgb (black));
    EXPECT_EQ (scene.probe.pixelAt (inChild), rgb (black));
    EXPECT_EQ (scene.probe.pixelAt (inPicture), rgb (blue));
}

TEST (CachedImageComponent, MovingAWidgetMovesWhereItIsDrawn)
{
    WidgetScene scene;
    scene.editor.open();
    ASSERT_TRUE (pumpFrames (scene.editor, scene.probe.frames, 3));

    EXPECT_EQ (scene.probe.pixelAt (firstTop), rgb (red));
    EXPECT_EQ (scene.probe.pixelAt (firstMovedDown), rgb (black));

    // Down by 60 px: the top of its old place is empty, and the child moved along.
    scene.first.setTopLeftPosition (10, 70);
    ASSERT_TRUE (pumpFrames (scene.editor, scene.probe.frames, 3));
    EXPECT_EQ (scene.probe.pixelAt (firstTop), rgb (black));
    EXPECT_EQ (scene.probe.pixelAt (firstMovedDown), rgb (red));
    EXPECT_EQ (scene.probe.pixelAt (childMovedDown), rgb (green));
}

TEST (CachedImageComponent, RepaintsOnlyWhenAskedAndAtMostOncePerTick)
{
    TestEditor editor;
    ColourWidget widget (red);
    editor.content.addAndMakeVisible (widget);
    widget.setBounds (10, 10, 50, 50);
    editor.show();

    ASSERT_TRUE (testing_support::runMessageLoopUntil ([&] { return widget.paints.load() > 0; }, 5000));
    EXPECT_EQ (widget.renderThreadPaints.load(), 0) << "without a context, drawing is the framework's";

    // Nothing asked: nothing redrawn.
    const auto ticksBefore = widget.ticks.load();
    testing_support::runMessageLoopUntil ([&] { return widget.ticks.load() >= ticksBefore + 5; }, 5000);
    const auto paintsAtRest = widget.paints.load();
    testing_support::runMessageLoopUntil ([&] { return widget.ticks.load() >= ticksBefore + 10; }, 5000);
    EXPECT_EQ (widget.paints.load(), paintsAtRest);

    // Asked many times between ticks: at most one paint per tick.
    const auto startPaints = widget.paints.load();
    const auto startTicks = widget.ticks.load();

    for (int i = 0; i < 200; ++i)
    {
        for (int j = 0; j < 10; ++j)
            widget.requestRepaint (true);

        testing_support::runMessageLoopFor (2);
    }

    const auto paints = widget.paints.load() - startPaints;
    const auto ticks = widget.ticks.load() - startTicks;
    EXPECT_GT (paints, 0);
    EXPECT_LE (paints, ticks + 1);

    // Without asking the framework, the image is marked stale but nothing is repainted.
    const auto settleTick = widget.ticks.load();
    testing_support::runMessageLoopUntil ([&] { return widget.ticks.load() >= settleTick + 5; }, 5000);
    const auto beforeQuietRequest = widget.paints.load();
    widget.requestRepaint (false);
    const auto tickNow = widget.ticks.load();
    testing_support::runMessageLoopUntil ([&] { return widget.ticks.load() >= tickNow + 5; }, 5000);
    EXPECT_EQ (widget.paints.load(), beforeQuietRequest);
    EXPECT_TRUE (widget.imageState.needsRepaint.load());
}

TEST (CachedImageComponent, WidgetMadeBeforeTheContextSwitchesToOpenGLAndBackWithTheWindow)
{
    WidgetScene scene;
    scene.editor.show();
    ASSERT_TRUE (testing_support::runMessageLoopUntil ([&] { return scene.first.paints.load() > 0; }, 5000));
    EXPECT_FALSE (scene.first.glActive.load());

    scene.editor.attach();
    ASSERT_TRUE (pumpFrames (scene.editor, scene.probe.frames, 3));
    EXPECT_GT (scene.first.renderThreadPaints.load(), 0) << "the first OpenGL frame redraws the image";
    EXPECT_EQ (scene.probe.pixelAt (inFirstOnly), rgb (red));
    EXPECT_TRUE (scene.first.imageState.getImage().getPixelData()->createType()->getTypeID()
                 == juce::OpenGLImageType().getTypeID());

    scene.editor.setVisible (false);
    EXPECT_FALSE (scene.first.glActive.load());
    EXPECT_FALSE (scene.first.imageState.useOpenGLImage.load());
    EXPECT_EQ (scene.first.texture, nullptr);
    EXPECT_TRUE (scene.first.enabled.load()) << "the 30 Hz tick serves it again";

    scene.editor.setVisible (true);
    ASSERT_TRUE (pumpFrames (scene.editor, scene.probe.frames, 3));
    EXPECT_EQ (scene.probe.pixelAt (inChild), rgb (green));
}

TEST (CachedImageComponent, QuietRequestRedrawsAtTheNextFrameOnly)
{
    WidgetScene scene;
    scene.editor.open();
    ASSERT_TRUE (pumpFrames (scene.editor, scene.probe.frames, 3));

    // Frames without a request draw the existing texture.
    const auto painted = scene.first.paints.load();
    ASSERT_TRUE (pumpFrames (scene.editor, scene.probe.frames, 3));
    EXPECT_EQ (scene.first.paints.load(), painted);

    scene.first.repaintRequested = false;
    scene.first.requestRepaint (false);
    EXPECT_FALSE (scene.first.repaintRequested.load());
    ASSERT_TRUE (pumpFrames (scene.editor, scene.probe.frames, 2));
    EXPECT_EQ (scene.first.paints.load(), painted + 1);
}

TEST (CachedImageComponent, DirectRenderingPaintsEveryFrameIntoTheVisibleViewport)
{
    WidgetScene scene;
    scene.first.fillWithCurrentColour = true;
    scene.first.setAlwaysRenderDirect (true);
    scene.editor.open();
    ASSERT_TRUE (pumpFrames (scene.editor, scene.probe.frames, 3));

    const auto painted = scene.first.paints.load();
    ASSERT_TRUE (pumpFrames (scene.editor, scene.probe.frames, 3));
    EXPECT_GE (scene.first.paints.load(), painted + 3) << "painted every frame without being asked";

    // The graphics start with an opaque red fill; the area is one pixel narrower and lower.
    EXPECT_EQ (scene.probe.pixelAt (inFirstOnly), rgb (red));
    EXPECT_EQ (scene.first.getLastArea(), juce::Rectangle<int> (0, 0, 99, 79));
}

TEST (CachedImageComponent, WidgetThatDrawsNoTextureStillDrawsItsChildren)
{
    WidgetScene scene;
    scene.first.drawTexture = false;
    scene.editor.open();
    ASSERT_TRUE (pumpFrames (scene.editor, scene.probe.frames, 3));

    EXPECT_EQ (scene.probe.pixelAt (inFirstOnly), rgb (black));
    EXPECT_EQ (scene.probe.pixelAt (inChild), rgb (green));

    const auto painted = scene.first.paints.load();
    scene.first.requestRepaint (true);
    ASSERT_TRUE (pumpFrames (scene.editor, scene.probe.frames, 2));
    EXPECT_EQ (scene.first.paints.load(), painted + 1) << "its image is still rendered on request";
}

TEST (CachedImageComponent, ProxyDrawsThroughItsPainterOrNotAtAll)
{
    TestEditor editor;
    ColourWidget owner (red);
    vdn::CachedImageDummyComponent proxy (owner);
    ProbeNode probe ({ inFirstOnly });
    EXPECT_EQ (proxy.getName(), "DummyComponent for: " + owner.getName());
    bool clicks = true, childClicks = true;
    proxy.getInterceptsMouseClicks (clicks, childClicks);
    EXPECT_FALSE (clicks || childClicks);

    // The proxy joins the tree with its owner, as a child drawn over it, and shares its pop-up.
    vdn::PopUpDisplay popUp;
    owner.display = &popUp;
    owner.addAndMakeVisibleCached (proxy);
    EXPECT_EQ (proxy.display, &popUp);
    owner.addToParent (editor.content, &editor, true);
    probe.registerWithMaster (&editor, true);
    owner.setBounds (10, 10, 100, 80);
    proxy.setBounds (0, 0, 40, 80);
    editor.open();
    ASSERT_TRUE (pumpFrames (editor, probe.frames, 3));
    EXPECT_EQ (probe.pixelAt (inFirstOnly), rgb (red)) << "no painter: the proxy is transparent";

    // The owner sets the painter while nothing renders (the window is hidden, its context closed).
    editor.setVisible (false);
    proxy.painter = [] (juce::Graphics& g, juce::Rectangle<int>) { g.fillAll (juce::Colour (0xffffff00)); };
    editor.setVisible (true);
    ASSERT_TRUE (pumpFrames (editor, probe.frames, 3));
    EXPECT_EQ (probe.pixelAt (inFirstOnly), rgb (yellow));
}

TEST (CachedImageComponent, UnchangedVisibilityOfAWidgetDrawnByOthersIsStillReported)
{
    ColourWidget widget (red);
    widget.setVisible (true);
    const auto calls = widget.visibilityCalls.load();

    widget.setVisible (true);
    EXPECT_EQ (widget.visibilityCalls.load(), calls) << "nothing changed, nothing reported";

    widget.skipOwnRendering = true;
    widget.setVisible (true);
    EXPECT_EQ (widget.visibilityCalls.load(), calls + 1);

    // Hidden as a component but still drawn by the render tree.
    widget.setVisibleAndNotify (false, true);
    EXPECT_FALSE (widget.isVisible());
    EXPECT_TRUE (widget.visible.load());
}

TEST (CachedImageComponent, WidgetDestroyedBetweenFramesLeavesTheTreeAtOnce)
{
    TestEditor editor;
    auto doomed = std::make_unique<ColourWidget> (red);
    auto doomedChild = std::make_unique<ColourWidget> (green);
    ColourWidget survivor (blue);
    ProbeNode probe ({ inFirstOnly, inChild, inPicture });

    doomed->addAndMakeVisibleCached (*doomedChild);
    doomed->addToParent (editor.content, &editor, true);
    survivor.addToParent (editor.content, &editor, true);
    probe.registerWithMaster (&editor, true);
    doomed->setBounds (10, 10, 100, 80);
    doomedChild->setBounds (50, 20, 90, 20);
    survivor.setBounds (150, 10, 100, 80);

    editor.open();
    ASSERT_TRUE (pumpFrames (editor, probe.frames, 3));
    ASSERT_EQ (probe.pixelAt (inChild), rgb (green));

    // The parent goes first: its child, still alive, must not reach back to it.
    doomed.reset();
    EXPECT_EQ (doomedChild->parent, nullptr);
    EXPECT_FALSE (doomedChild->glActive.load());
    ASSERT_TRUE (pumpFrames (editor, probe.frames, 3));
    EXPECT_EQ (probe.pixelAt (inFirstOnly), rgb (black));
    EXPECT_EQ (probe.pixelAt (inChild), rgb (black));
    EXPECT_EQ (probe.pixelAt (inPicture), rgb (blue));

    doomedChild.reset();
    ASSERT_TRUE (pumpFrames (editor, probe.frames, 2));
}

TEST (CachedImageComponent, WindowsOfWidgetsOpenedClosedHiddenAndShownInQuickSuccession)
{
    openAndCloseInQuickSuccession<WidgetScene> (1402);

    WidgetScene scene;
    scene.editor.open();
    ASSERT_TRUE (pumpFrames (scene.editor, scene.probe.frames, 3));
    EXPECT_EQ (scene.probe.pixelAt (inChild), rgb (green));
}

TEST (CachedImageComponent, RenderThreadLeavesADyingWidgetAloneAndKeepsDrawingWhileTheMessageThreadWaits)
{
    struct Observations
    {
        int paintsWhenLeft = 0, paintsAfterFrames = -1;
        bool framesWhileDying = false;
    };

    // Painted into every frame; its most-derived destructor leaves the tree first and then holds
    // the message thread until the render thread has drawn three more frames.
    struct DyingWidget : public ColourWidget
    {
        DyingWidget (ProbeNode& p, Observations& o) : ColourWidget (red), probe (p), seen (o) {}

        ~DyingWidget() override
        {
            leaveRenderTree();
            seen.paintsWhenLeft = paints.load();
            const auto frames = probe.frames.load();
            seen.framesWhileDying = testing_support::waitFor ([&] { return probe.frames.load() >= frames + 3; });
            seen.paintsAfterFrames = paints.load();
        }

        ProbeNode& probe;
        Observations& seen;
    };

    TestEditor editor;
    ProbeNode probe ({ inFirstOnly });
    Observations seen;
    auto widget = std::make_unique<DyingWidget> (probe, seen);
    widget->setAlwaysRenderDirect (true);
    widget->addToParent (editor.content, &editor, true);
    probe.registerWithMaster (&editor, true);
    widget->setBounds (10, 10, 100, 80);
    editor.open();

    // Frames come on their own, without the message thread's help.
    editor.windowContext.context.setContinuousRepainting (true);
    ASSERT_TRUE (pumpFrames (editor, probe.frames, 3));
    ASSERT_GT (widget->paints.load(), 0);

    // Let the requested component repaints drain: from here on frames need no message thread.
    // The framework paints its components on the render thread under the message manager's lock,
    // so a repaint that the window system asks for late (an expose under a loaded display) would
    // hold the frames up while the message thread waits below; the drain ends only once frames
    // have gone on for a while without the message loop turning.
    const auto framesGoOnAlone = [&]
    {
        const auto before = probe.frames.load();
        return testing_support::waitFor ([&] { return probe.frames.load() >= before + 3; },
                                         std::chrono::milliseconds (500));
    };

    auto drained = false;

    for (int attempt = 0; attempt < 20 && ! drained; ++attempt)
    {
        const auto settled = probe.frames.load();
        ASSERT_TRUE (testing_support::runMessageLoopUntil ([&] { return probe.frames.load() >= settled + 5; }, 10000));
        drained = framesGoOnAlone();
    }

    ASSERT_TRUE (drained) << "frames kept waiting for the message thread";

    widget.reset();
    editor.windowContext.context.setContinuousRepainting (false);

    EXPECT_TRUE (seen.framesWhileDying) << "frames go on while the message thread waits";
    EXPECT_EQ (seen.paintsAfterFrames, seen.paintsWhenLeft) << "no frame reaches the widget once it has left";
}

TEST (CachedImage, NewPictureOfTheSameSizeIsDrawnWithAndWithoutOpenGL)
{
    // Without a context the framework paints the cached image.
    vdn::CachedImage loose;
    loose.setBounds (0, 0, 8, 8);
    loose.setImage (solidImage (blue));
    EXPECT_EQ (loose.createComponentSnapshot (loose.getLocalBounds()).getPixelAt (4, 4).getARGB(), blue.getARGB());
    loose.setImage (solidImage (yellow));
    EXPECT_EQ (loose.createComponentSnapshot (loose.getLocalBounds()).getPixelAt (4, 4).getARGB(), yellow.getARGB());

    // Under OpenGL the next frame redraws the texture.
    WidgetScene scene;
    scene.editor.open();
    ASSERT_TRUE (pumpFrames (scene.editor, scene.probe.frames, 3));
    ASSERT_EQ (scene.probe.pixelAt (inPicture), rgb (blue));

    scene.picture.setImage (solidImage (yellow));
    EXPECT_TRUE (testing_support::runMessageLoopUntil ([&]
    {
        scene.editor.windowContext.context.triggerRepaint();
        return scene.probe.pixelAt (inPicture) == rgb (yellow);
    }, 3000));
}

TEST (CachedImage, RenderThreadDrawsWhileTheMessageThreadReplacesThePicture)
{
    vdn::CachedImage picture;
    picture.setBounds (0, 0, 16, 16);
    picture.setImage (solidImage (blue));

    // The render thread's side: paintContent into an image of its own, over and over.
    std::atomic<bool> stop { false };
    std::atomic<int> draws { 0 };
    std::thread renderer ([&]
    {
        juce::Image target (juce::Image::ARGB, 16, 16, true, juce::SoftwareImageType());

        while (! stop.load())
        {
            juce::Graphics g (target);
            picture.paintContent (g, target.getBounds());
            ++draws;
        }
    });

    // The message thread's side: a rescale gives the widget a new picture each time, while the
    // other thread draws (it has begun once the first draw is counted).
    const auto drawing = testing_support::waitFor ([&] { return draws.load() > 0; });

    for (int i = 0; drawing && i < 20000; ++i)
        picture.setImage (solidImage (i % 2 == 0 ? yellow : green));

    stop = true;
    renderer.join();
    EXPECT_TRUE (drawing);
}
