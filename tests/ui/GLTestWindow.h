#pragma once

// A desktop window that is the master of a render tree, with nodes that fill their area with one
// colour and a probe node that reads pixels back from the frame buffer, for composition tests
// under Xvfb with Mesa.

#include <ui/infra/OpenGLComposition.h>
#include <support/MessageLoop.h>

#include <gtest/gtest.h>

#include <map>
#include <mutex>

namespace gl_testing
{
using namespace juce::gl;

/** The window the tests draw into: a plain editor-like component, attached to its own context,
    that paints nothing itself so that the OpenGL layer shows through. */
class TestEditor : public juce::Component,
                   public vdn::OpenGLMasterRenderer
{
public:
    explicit TestEditor (int width = 300, int height = 200)
    {
        setOpaque (false);
        addAndMakeVisible (content);
        setSize (width, height);
    }

    ~TestEditor() override
    {
        windowContext.detach();
    }

    /** Puts the window on screen and attaches the context to it. */
    void open()
    {
        show();
        attach();
    }

    /** Puts the window on screen; without a context its widgets draw through the framework. */
    void show()
    {
        setTopLeftPosition (40, 40);
        addToDesktop (0);
        setVisible (true);
    }

    void attach()
    {
        windowContext.attachTo (*this);
        windowContext.updateDisplayScale();
        updateRenderGeometry();
    }

    void resized() override
    {
        content.setBounds (getLocalBounds());
        updateRenderGeometry();
    }

    void paint (juce::Graphics&) override {}

    /** The frame in logical pixels, as the editor's content area. */
    juce::Rectangle<int> getRenderArea() override { return content.getBounds(); }

    /** Runs before the nodes every frame: a black background, as an editor's own backdrop. */
    void renderOpenGL() override { juce::OpenGLHelpers::clear (juce::Colours::black); }

    /** The design canvas the widgets are placed in. */
    juce::Component content;
};

/** Fills its viewport, limited to its clip, with one colour. */
class FillNode : public vdn::OpenGLSubRenderer
{
public:
    explicit FillNode (juce::Colour c) : colour (c) {}
    ~FillNode() override { leaveRenderTree(); }

    void renderOpenGL() override
    {
        auto area = getViewport();

        if (parentClipper != nullptr)
            area = area.getIntersection (parentClipper->getViewport());

        glEnable (GL_SCISSOR_TEST);
        glScissor (area.getX(), area.getY(), area.getWidth(), area.getHeight());
        glClearColor (colour.getFloatRed(), colour.getFloatGreen(), colour.getFloatBlue(), 1.0f);
        glClear (GL_COLOR_BUFFER_BIT);
        glDisable (GL_SCISSOR_TEST);
        ++frames;
    }

    void openGLContextClosing() override
    {
        ++closings;
        vdn::OpenGLSubRenderer::openGLContextClosing();
    }

    juce::Colour colour;
    std::atomic<int> frames { 0 };
    std::atomic<int> closings { 0 };
};

/** Reads given frame-buffer pixels (origin bottom left) back every frame it is drawn. */
class ProbeNode : public vdn::OpenGLSubRenderer
{
public:
    explicit ProbeNode (std::vector<juce::Point<int>> pointsToRead) : points (std::move (pointsToRead)) {}
    /** Leaves the tree before its members go: frames may be running. */
    ~ProbeNode() override { leaveRenderTree(); }

    void renderOpenGL() override
    {
        std::map<std::pair<int, int>, juce::uint32> read;

        for (auto p : points)
        {
            juce::uint8 rgba[4] {};
            glReadPixels (p.x, p.y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
            read[{ p.x, p.y }] = (juce::uint32) ((rgba[0] << 16) | (rgba[1] << 8) | rgba[2]);
        }

        const std::lock_guard<std::mutex> lock (mutex);
        pixels = std::move (read);
        ++frames;
    }

    /** The RGB (0xRRGGBB) last read at p. */
    juce::uint32 pixelAt (juce::Point<int> p)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return pixels[{ p.x, p.y }];
    }

    std::vector<juce::Point<int>> points;
    std::mutex mutex;
    std::map<std::pair<int, int>, juce::uint32> pixels;
    std::atomic<int> frames { 0 };
};

/** Asks for frames until the counter has advanced by at least count more frames. */
inline bool pumpFrames (TestEditor& editor, const std::atomic<int>& frameCounter, int count = 2, int timeoutMs = 10000)
{
    const auto target = frameCounter.load() + count;
    return testing_support::runMessageLoopUntil ([&]
    {
        editor.windowContext.context.triggerRepaint();
        return frameCounter.load() >= target;
    }, timeoutMs);
}

/** Opens 50 windows of SceneType (each with a member editor), each closed 0 to 50 ms after it
    opened; every fifth is hidden and shown again in between, 0 to 10 ms apart. */
template <typename SceneType>
void openAndCloseInQuickSuccession (juce::int64 seed)
{
    juce::Random random (seed);

    for (int i = 0; i < 50; ++i)
    {
        auto scene = std::make_unique<SceneType>();
        scene->editor.open();
        testing_support::runMessageLoopFor (random.nextInt (51));

        if (i % 5 == 0)
        {
            scene->editor.setVisible (false);
            testing_support::runMessageLoopFor (random.nextInt (11));
            scene->editor.setVisible (true);
            testing_support::runMessageLoopFor (random.nextInt (11));
        }
    }
}

inline juce::uint32 rgb (juce::Colour c) { return c.getARGB() & 0xffffffu; }
} // namespace gl_testing
