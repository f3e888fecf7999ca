#pragma once

#include <ui/infra/CachedImageComponent.h>

#include <juce_opengl/juce_opengl.h>

#include <atomic>
#include <vector>

namespace vdn
{
/** Draws curves straight into the window's frame buffer with a small shader program, instead of
    painting them into a cached image.

    A producer (one thread per drawer) builds juce::Path objects in the drawer's pixel space (the
    area (0, 0) to (width, height) of the drawer's visible part, in frame-buffer pixels, origin at
    its top left), hands them over with addLine and publishes the set with commitLines. The render
    thread turns committed paths into vertex lists only when a new set arrives or the frame size
    changes, and draws them every frame. Without an OpenGL context nothing is drawn. */
class OpenGLLineDrawer : public CachedImageComponent<juce::Component, 1, OpenGLLineDrawer>
{
public:
    /** One pass over a line's vertices. */
    struct Stroke
    {
        /** The primitive given to glDrawArrays (GL_LINE_STRIP for curves, GL_TRIANGLE_STRIP for
            filled areas whose vertices alternate between curve and base line). */
        int drawMode = 3;
        /** ARGB, alpha in the top byte. */
        juce::uint32 colour = 0xffffffff;
        /** The line width as a fraction of the driver's aliased line-width range (0 = thinnest). */
        float widthFraction = 0.0f;
    };

    /** One curve and its vertex list, built on the render thread. */
    struct Line
    {
        Line (juce::Path&& pathToDraw, int drawMode, juce::uint32 colour, float flatteningTolerance, float widthFraction);

        std::vector<Stroke> strokes;
        int vertexCount = 0;
        juce::Path path;
        float tolerance = 0.01f;
        /** Two 32-bit floats (x, y) per vertex, in normalised device coordinates. */
        juce::MemoryBlock vertexData;
    };

    OpenGLLineDrawer();
    ~OpenGLLineDrawer() override;

    /** Producer thread (one per drawer): adds a line to the set being prepared. Takes the line
        lock briefly, since clearLines may empty the set from any thread. */
    void addLine (Line&& line);

    /** Producer thread: publishes the prepared set; the set drawn before is deleted here, after
        the lock is released. The render thread sees the old or the new set, never a mixture. */
    void commitLines();

    /** Any thread: removes every line, prepared and published. */
    void clearLines();

    /** The number of lines published and not yet replaced or cleared. */
    int getNumReadyLines() const;

    void paintContent (juce::Graphics&, juce::Rectangle<int>) override {}
    void onOpenGLContextCreated() override;
    void onOpenGLContextClosing() override;
    void renderOpenGL() override;

    /** Message thread, the drawer out of the render tree while the context lives: its program,
        vertex array and buffer go to the bin, to be deleted on the render thread. */
    void handOverGLResources (vdn::GLResourceBin& bin) override;

    /** Whether the shader program was built (false before the context exists, or when the driver
        refused it: the drawer then draws nothing). */
    bool hasProgram() const noexcept { return program.load() != 0; }

    /** The OpenGL name of the shader program; 0 while there is none. */
    juce::uint32 getProgramId() const noexcept { return program.load(); }

    /** Copies of the published lines, in drawing order (for inspection; any thread). */
    std::vector<Line> getReadyLinesCopy() const;

    /** The texts of the two shaders. */
    static const char* const vertexShaderSource;
    static const char* const fragmentShaderSource;

    /** The texts compiled when the next context is created (the two above unless replaced). */
    const char* vertexShaderText = vertexShaderSource;
    const char* fragmentShaderText = fragmentShaderSource;

private:
    void draw (juce::Rectangle<int> mappingArea, juce::Rectangle<int> frame);
    void buildVertices (Line& line);
    juce::Point<float> mapPoint (juce::Point<float> p) const noexcept;
    void deleteGLObjects();

    size_t reservedVertexCount = 0;
    mutable juce::SpinLock lineLock;
    std::atomic<bool> newLinesAvailable { false };
    juce::OwnedArray<Line> pendingLines;
    juce::OwnedArray<Line> readyLines;
    std::vector<juce::Point<float>> scratchVertices;
    juce::AffineTransform pathTransform;
    juce::Rectangle<int> drawArea;
    juce::Rectangle<int> frameArea;
    juce::uint32 vertexArray = 0, vertexBuffer = 0;
    std::atomic<juce::uint32> program { 0 };
    int posInLocation = -1, colorLocation = -1;

    JUCE_DECLARE_NON_COPYABLE (OpenGLLineDrawer)
};
} // namespace vdn
