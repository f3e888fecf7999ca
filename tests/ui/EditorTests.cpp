/*
 * Tests the editor base: its canvas keeps the 1367 x 700 design size while the editor's own size
 * follows the user scale, unusable or unchanged scales are ignored, a black cover hides each
 * rescale and lifts after a delay while taking clicks, open editors share one manager that goes
 * with the last, a pop-up follows the mouse in canvas coordinates, and the editor opens and closes
 * with an OpenGL context. DesignEditor calls the base in a fixed order: panel added, context
 * optionally attached, initialiseEditor, setScaleFactorAsync, finishInitialisation, resized.
 * Because the scale is queued, most tests first pump the loop until the width reaches 1026 and the
 * first cover lifts.
 */
#include "GLTestWindow.h"
#include "MouseTestSupport.h"
#include <support/SilentProcessor.h>

#include <ui/infra/CachedImageComponent.h>
#include <ui/infra/Editor.h>

#include <cmath>

namespace
{
/** A processor with nothing to process, for editors built on the base. */
struct QuietProcessor : public testing_support::SilentProcessor
{
    QuietProcessor() : SilentProcessor ("quiet") {}
};

/** A widget that fills itself with one colour and shows a pop-up text. */
struct Panel : public vdn::CachedImageComponent<juce::Component>
{
    // Enables the pop-up and gives it a text, so the pop-up test has something to show.
    Panel() { popUpEnabled = true; setPopUpText ("-6.0 dB"); }
    // Leaves the render tree in its own destructor, before its base part is destroyed.
    ~Panel() override { leaveRenderTree(); }
    // The red fill is what the OpenGL test probes for as 0xff0000.
    void paintContent (juce::Graphics& g, juce::Rectangle<int>) override { g.fillAll (juce::Colours::red); }
};

/** An editor built the way the plug-in's editor is built: a 1367 x 700 canvas with one panel. */
struct DesignEditor : public vdn::Editor
{
    // attach is true only in the OpenGL test, which needs the window context bound to the editor.
    explicit DesignEditor (juce::AudioProcessor& p, float userScale = 0.75f, bool attach = false)
        : vdn::Editor (p)
    {
        panel.addToParent (content, this, true);
        panel.display = popUpManager.display.get();
        // Brought to front so the pop-up box stays above the panel.
        popUpManager.display->toFront();

        setResizable (false, false);

        if (attach)
        {
            // The display scale is updated before the context is attached to the editor.
            windowContext.updateDisplayScale();
            windowContext.attachTo (*this);
        }

        initialiseEditor (1367, 700);
        // Queued, so the editor keeps its design size until the message loop runs; the first test
        // checks exactly that.
        setScaleFactorAsync (userScale);
        finishInitialisation();
        resized();
    }

    // Runs before the panel member is destroyed, so OpenGL stops while the panel still exists.
    ~DesignEditor() override { shutdownOpenGL(); }

    // Counts layouts; the panel keeps fixed canvas bounds whatever the scale.
    void layOutContent() override
    {
        ++layouts;
        panel.setBounds (100, 100, 400, 200);
    }

    Panel panel;
    int layouts = 0;
};

/** Pumps the message loop until the cover is gone; the time (ms) it stayed after the given start,
    or -1 when it never lifts. */
double msUntilCoverLifts (vdn::Editor& editor, double startMs)
{
    // 3000 ms is the longest wait before the cover is counted as never lifting.
    if (! testing_support::runMessageLoopUntil ([&] { return ! editor.blackPane->isVisible(); }, 3000))
        return -1.0;

    // With startMs 0 the result is only a non-negative success value, not a duration.
    return juce::Time::getMillisecondCounterHiRes() - startMs;
}

juce::Rectangle<int> sizeOf (juce::Component& c) { return c.getLocalBounds(); }
}

TEST (Editor, OpensAtThreeQuartersAndTakesTheExactSizeOfEveryScale)
{
    QuietProcessor processor;
    DesignEditor editor (processor);
    EXPECT_EQ (sizeOf (editor), juce::Rectangle<int> (1367, 700)) << "design size until the queued scale runs";

    // Every expected size is the design size times the scale, rounded up: 1367 x 0.75 = 1025.25
    // gives 1026.
    ASSERT_TRUE (testing_support::runMessageLoopUntil ([&] { return editor.getWidth() == 1026; }, 2000));
    EXPECT_EQ (sizeOf (editor), juce::Rectangle<int> (1026, 525));

    struct Case { float scale; int width, height; };
    const Case cases[] { { 0.25f, 342, 175 }, { 1.0f, 1367, 700 }, { 1.55f, 2119, 1085 }, { 0.75f, 1026, 525 } };

    for (const auto& c : cases)
    {
        // A zoom of n % gives (n - 25) / 100.
        editor.setScaleFactor (c.scale);
        // 0.25 gives 341.75 x 175, hence 342 x 175; 1.55 gives 2118.85 x 1085, hence 2119 x 1085.
        EXPECT_EQ (sizeOf (editor), juce::Rectangle<int> (c.width, c.height)) << c.scale;
        // Only the editor's size changes, while the canvas keeps its design size.
        EXPECT_EQ (sizeOf (editor.content), juce::Rectangle<int> (1367, 700)) << "the canvas keeps its design size";
        EXPECT_EQ (editor.panel.getBounds(), juce::Rectangle<int> (100, 100, 400, 200));
        EXPECT_FLOAT_EQ (editor.windowContext.editorScale.load(), c.scale);
        // The render area stays at the design size for every scale.
        EXPECT_EQ (editor.getRenderArea(), juce::Rectangle<int> (1367, 700));
    }
}

TEST (Editor, UnusableOrUnchangedScalesChangeNothingAndConstructionOnlyStoresTheScale)
{
    QuietProcessor processor;
    DesignEditor editor (processor, 1.0f);

    // During construction the scale is stored and applied to the canvas only.
    EXPECT_FLOAT_EQ (editor.scaleFactor, 1.0f);
    EXPECT_EQ (sizeOf (editor), juce::Rectangle<int> (1367, 700));
    editor.resumeDrawing();

    // 1.0 is unchanged and 1.0f + 1.0e-7f is one float step above it; zero, negative, NaN and
    // infinity are unusable. None of them may resize the editor or raise the cover.
    for (const auto scale : { 1.0f, 1.0f + 1.0e-7f, 0.0f, -0.5f, std::nanf (""), std::numeric_limits<float>::infinity() })
    {
        editor.setScaleFactor (scale);
        EXPECT_EQ (sizeOf (editor), juce::Rectangle<int> (1367, 700)) << scale;
        EXPECT_FALSE (editor.blackPane->isVisible()) << scale;
        EXPECT_FALSE (editor.windowContext.clearOnly.load()) << scale;
    }

    struct NoDisplayCase { float scale; float expected; };
    juce::Displays::Display display;
    // A display scale of 0 or NaN falls back to 1, as does a missing display below.
    for (const auto c : { NoDisplayCase { 2.0f, 2.0f }, NoDisplayCase { 0.0f, 1.0f }, NoDisplayCase { std::nanf (""), 1.0f } })
    {
        display.scale = c.scale;
        EXPECT_FLOAT_EQ (vdn::Editor::scaleOfDisplay (&display), c.expected);
    }
    EXPECT_FLOAT_EQ (vdn::Editor::scaleOfDisplay (nullptr), 1.0f) << "no primary display";

    QuietProcessor other;
    DesignEditor initialising (other);
    // Forced into the initialising state, a new scale only transforms the canvas and leaves the
    // editor's size alone.
    initialising.isInitialising = true;
    initialising.setScaleFactor (0.5f);
    EXPECT_EQ (initialising.content.getTransform(), juce::AffineTransform::scale (0.5f));
    EXPECT_EQ (sizeOf (initialising), juce::Rectangle<int> (1367, 700));
}

TEST (Editor, BlackCoverHidesTheRescaleAndLiftsAboutAThirdOfASecondAfterTheLastGeometryChange)
{
    QuietProcessor processor;
    DesignEditor editor (processor);
    mouse_testing::putOnDesktop (editor, 1367, 700);
    ASSERT_TRUE (testing_support::runMessageLoopUntil ([&] { return editor.getWidth() == 1026; }, 2000));
    ASSERT_GE (msUntilCoverLifts (editor, 0.0), 0.0);

    // Applying a scale raises the cover at once and switches the context to clearing only.
    editor.applyScaleFactor (1.0f);
    auto start = juce::Time::getMillisecondCounterHiRes();
    EXPECT_TRUE (editor.blackPane->isVisible());
    EXPECT_TRUE (editor.windowContext.clearOnly.load());
    // The cover matches the new 1367 x 700 size at scale 1.
    EXPECT_EQ (editor.blackPane->getBounds(), juce::Rectangle<int> (0, 0, 1367, 700));
    EXPECT_EQ (editor.getIndexOfChildComponent (editor.blackPane.get()), editor.getNumChildComponents() - 1) << "on top";

    auto lifted = msUntilCoverLifts (editor, start);
    // The cover must stay at least 250 ms and lift within 400 ms.
    EXPECT_GE (lifted, 250.0);
    EXPECT_LE (lifted, 400.0);
    EXPECT_FALSE (editor.windowContext.clearOnly.load());
    EXPECT_EQ (editor.blackPane->getParentComponent(), &editor) << "hidden, not removed";

    // A second rescale 0.1 s after the first restarts the wait; shrinking never shrinks the cover.
    editor.applyScaleFactor (0.5f);
    // 100 ms is too short for the cover to lift, so the next rescale arrives while it is still up.
    testing_support::runMessageLoopFor (100);
    EXPECT_TRUE (editor.blackPane->isVisible());
    editor.applyScaleFactor (0.25f);
    start = juce::Time::getMillisecondCounterHiRes();
    // The editor is now 342 x 175, yet the cover keeps its earlier 1367 x 700.
    EXPECT_EQ (editor.blackPane->getBounds(), juce::Rectangle<int> (0, 0, 1367, 700));

    // Timed from the second rescale, showing that the wait started again.
    lifted = msUntilCoverLifts (editor, start);
    EXPECT_GE (lifted, 250.0);
    EXPECT_LE (lifted, 400.0);
}

TEST (Editor, BlackCoverTakesTheClicksMeantForTheControlsItHides)
{
    QuietProcessor processor;
    DesignEditor editor (processor);
    mouse_testing::MouseRecorder control;
    editor.content.addAndMakeVisible (control);
    // Canvas coordinates; the click below converts them through the canvas transform into editor
    // coordinates.
    control.setBounds (600, 300, 100, 100);
    mouse_testing::putOnDesktop (editor, 1367, 700);
    ASSERT_TRUE (testing_support::runMessageLoopUntil ([&] { return editor.getWidth() == 1026; }, 2000));
    ASSERT_GE (msUntilCoverLifts (editor, 0.0), 0.0);

    const auto clickOnControl = [&]
    {
        mouse_testing::clickAt (editor, editor.getLocalPoint (&control, control.getLocalBounds().getCentre()));
    };

    clickOnControl();
    ASSERT_EQ (control.downs, 1);

    editor.applyScaleFactor (1.0f);
    ASSERT_TRUE (editor.blackPane->isVisible());
    clickOnControl();
    // While the cover is up, the press reaches the cover, not the control.
    EXPECT_EQ (control.downs, 1) << "the cover takes the click";

    ASSERT_GE (msUntilCoverLifts (editor, 0.0), 0.0);
    clickOnControl();
    EXPECT_EQ (control.downs, 2);
}

TEST (Editor, OpenEditorsRescaleTogetherAndTheRegistryGoesWithTheLast)
{
    // A weak pointer observes the manager's lifetime without keeping it alive.
    std::weak_ptr<vdn::EditorManager> firstManager;

    {
        QuietProcessor p1, p2;
        DesignEditor first (p1, 1.0f);
        auto second = std::make_unique<DesignEditor> (p2, 1.0f);
        firstManager = first.editorManager;
        EXPECT_EQ (first.editorManager, second->editorManager);
        EXPECT_EQ (first.editorManager->getInstances().size(), 2u);

        // Applied to every registered editor at once, without pumping the loop.
        first.setScaleFactorOnAllEditors (0.25f);
        EXPECT_EQ (sizeOf (first), juce::Rectangle<int> (342, 175));
        EXPECT_EQ (sizeOf (*second), juce::Rectangle<int> (342, 175));

        // Destroying an editor removes it from the shared registry.
        second.reset();
        ASSERT_EQ (first.editorManager->getInstances().size(), 1u);
        EXPECT_EQ (first.editorManager->getInstances().front(), &first);
    }

    // Once the last editor is gone, the manager is destroyed and getExisting finds none.
    EXPECT_TRUE (firstManager.expired());
    EXPECT_EQ (vdn::EditorManager::getExisting(), nullptr);

    QuietProcessor p3;
    // A later editor creates a new manager holding only itself.
    DesignEditor next (p3, 1.0f);
    EXPECT_NE (next.editorManager, nullptr);
    EXPECT_EQ (next.editorManager->getInstances().size(), 1u);
}

TEST (Editor, PopUpFollowsTheMouseOverAWidgetOfAScaledEditor)
{
    QuietProcessor processor;
    DesignEditor editor (processor);
    mouse_testing::putOnDesktop (editor, 1367, 700);
    ASSERT_TRUE (testing_support::runMessageLoopUntil ([&] { return editor.getWidth() == 1026; }, 2000));
    ASSERT_GE (msUntilCoverLifts (editor, 0.0), 0.0);

    // Window (150, 150) at scale 0.75 is canvas (200, 200), inside the panel.
    mouse_testing::moveTo (editor, { 150, 150 });
    auto& box = *editor.popUpManager.display;
    ASSERT_TRUE (testing_support::runMessageLoopUntil ([&]
    {
        // The box sits 8 px right of and below the pointer's canvas point (200, 200).
        return box.isVisible() && box.getPosition() == juce::Point<int> (208, 208);
    }, 2000)) << box.getBounds().toString();
    EXPECT_EQ (box.label.getText(), "-6.0 dB");
    // Parented to the canvas, so the box scales with it.
    EXPECT_EQ (box.getParentComponent(), &editor.content);
}

TEST (Editor, OpensAndClosesWithItsOpenGLContextAndDrawsItsWidgetsAfterTheCoverLifts)
{
    // The panel at canvas (100, 100, 400, 200) is, at scale 1, frame-buffer x 100..500 and
    // y 400..600 (origin bottom left of the 1367 x 700 editor).
    for (int round = 0; round < 3; ++round)
    {
        QuietProcessor processor;
        DesignEditor editor (processor, 1.0f, true);
        // (300, 500) is inside the panel's frame-buffer rectangle, while (50, 50) is outside it.
        gl_testing::ProbeNode probe ({ { 300, 500 }, { 50, 50 } });
        probe.registerWithMaster (&editor, true);
        mouse_testing::putOnDesktop (editor, 1367, 700);

        // Only the first round waits for drawing; rounds 1 and 2 pump for just 20 and 40 ms, so
        // the editor and its context are torn down soon after opening.
        if (round == 0)
        {
            ASSERT_GE (msUntilCoverLifts (editor, 0.0), 0.0);
            ASSERT_TRUE (testing_support::runMessageLoopUntil ([&]
            {
                editor.windowContext.context.triggerRepaint();
                // The probe reports the pixel as 0xRRGGBB, so the panel's red reads 0xff0000.
                return probe.pixelAt ({ 300, 500 }) == 0xff0000u;
            }, 5000));
        }
        else
        {
            testing_support::runMessageLoopFor (round * 20);
        }
    }
}
