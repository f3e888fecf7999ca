/*
 * Draws committed juce::Path curves over the window's frame buffer as GL line or triangle strips,
 * using a shader that fills everything with one colour. A producer fills pendingLines through
 * addLine and moves them into readyLines with commitLines, each under lineLock. The render thread
 * takes the same lock in draw. There it rebuilds vertex lists through buildVertices and mapPoint
 * when a new set arrives or the frame size changes, then uploads each line and draws it once per
 * stroke. The program, vertex array and buffer are made in onOpenGLContextCreated and are deleted
 * on context closing or handed to a GLResourceBin; without a program renderOpenGL draws nothing.
 */
#include "OpenGLLineDrawer.h"

#include <cmath>
#include <utility>

namespace vdn
{
using namespace juce::gl;

// Vertices already arrive in normalised device coordinates (see mapPoint), so the position is used
// unchanged with z 0 and w 1.
const char* const OpenGLLineDrawer::vertexShaderSource =
    "#version 150\n"
    "\n"
    "// this shader simply passes the input vertices\n"
    "// to the fragment shader.\n"
    "\n"
    "in vec2 posIn;\n"
    "\n"
    "void main() {\n"
    "    gl_Position = vec4(posIn.x, posIn.y, 0, 1.0);\n"
    "}";

// The colour comes from the "color" uniform, which draw sets from each stroke before its
// glDrawArrays call.
const char* const OpenGLLineDrawer::fragmentShaderSource =
    "#version 150\n"
    "\n"
    "// this shader simply colors everything in a single color,\n"
    "// specified by the \"color\" uniform.\n"
    "\n"
    "out vec4 fragColor;\n"
    "\n"
    "uniform vec4 color;\n"
    "\n"
    "void main() {\n"
    "    fragColor = color;\n"
    "}";

namespace
{
/** Writes the driver's log of a shader or program that failed. */
template <typename GetLog>
void logFailure (const char* what, GLuint object, GetLog getLog)
{
    // Zero-filled so that the text stays terminated even when the driver writes less than it
    // reports.
    GLchar log[1024] {};
    GLsizei length = 0;
    // One byte less than the buffer is offered, so a full log of 1023 characters still ends in the
    // zero from the initialiser.
    getLog (object, (GLsizei) sizeof (log) - 1, &length, log);
    juce::Logger::writeToLog (juce::String ("OpenGLLineDrawer: ") + what + ": " + juce::String (log, (size_t) length));
}

/** Compiles one shader; 0 (with the driver's log written out) when it does not compile. */
GLuint compileShader (GLenum type, const char* source)
{
    const auto shader = glCreateShader (type);

    if (shader == 0)
        return 0;

    glShaderSource (shader, 1, &source, nullptr);
    glCompileShader (shader);

    GLint status = GL_FALSE;
    glGetShaderiv (shader, GL_COMPILE_STATUS, &status);

    // A failed shader is deleted here, so callers only ever get a usable name or 0.
    if (status == GL_FALSE)
    {
        logFailure ("shader does not compile", shader, glGetShaderInfoLog);
        glDeleteShader (shader);
        return 0;
    }

    return shader;
}

/** Links the program from the two shader texts; 0 when either fails (the failure is logged). */
GLuint buildProgram (const char* vertexSource, const char* fragmentSource)
{
    const auto vertexShader = compileShader (GL_VERTEX_SHADER, vertexSource);
    const auto fragmentShader = compileShader (GL_FRAGMENT_SHADER, fragmentSource);

    // Both shaders are compiled before either is checked, so whichever one did compile must be
    // deleted here to avoid leaking it.
    if (vertexShader == 0 || fragmentShader == 0)
    {
        if (vertexShader != 0)
            glDeleteShader (vertexShader);

        if (fragmentShader != 0)
            glDeleteShader (fragmentShader);

        return 0;
    }

    auto program = glCreateProgram();
    glAttachShader (program, vertexShader);
    glAttachShader (program, fragmentShader);
    glLinkProgram (program);
    // Deleting after attaching only marks the shaders; they live on while attached to the program,
    // so no separate cleanup is needed on either path below.
    glDeleteShader (vertexShader);
    glDeleteShader (fragmentShader);

    GLint status = GL_FALSE;
    glGetProgramiv (program, GL_LINK_STATUS, &status);

    if (status == GL_FALSE)
    {
        logFailure ("shader program does not link", program, glGetProgramInfoLog);
        glDeleteProgram (program);
        return 0;
    }

    return program;
}
} // namespace

//==============================================================================
OpenGLLineDrawer::Line::Line (juce::Path&& pathToDraw, int drawMode, juce::uint32 colour,
                              float flatteningTolerance, float widthFraction)
    : strokes { Stroke { drawMode, colour, widthFraction } },
      path (std::move (pathToDraw)),
      tolerance (flatteningTolerance)
{
}

//==============================================================================
OpenGLLineDrawer::OpenGLLineDrawer()
{
    // The drawer only draws, so clicks go through to the components underneath.
    setInterceptsMouseClicks (false, false);
    readyLines.ensureStorageAllocated (8);
}

OpenGLLineDrawer::~OpenGLLineDrawer()
{
    leaveRenderTree();
}

void OpenGLLineDrawer::addLine (Line&& line)
{
    // The line is moved to the heap before the lock is taken, which keeps the spin-locked section
    // down to one pointer append.
    auto* added = new Line (std::move (line));

    // clearLines may run on another thread than the producer: both take the same lock.
    const juce::SpinLock::ScopedLockType lock (lineLock);
    pendingLines.add (added);
}

void OpenGLLineDrawer::commitLines()
{
    juce::OwnedArray<Line> previous;

    {
        const juce::SpinLock::ScopedLockType lock (lineLock);
        // After this swap readyLines holds the new set and pendingLines the old one; the next swap
        // moves the old set into previous and leaves pendingLines empty for the next round.
        pendingLines.swapWith (readyLines);
        previous.swapWith (pendingLines);
        // Tells draw to rebuild vertex lists, since the paths in the new set have none yet.
        newLinesAvailable = true;
    }

    // The lines drawn until now are freed here, on the producer's thread, outside the lock.
}

void OpenGLLineDrawer::clearLines()
{
    // Both sets are moved into locals under the lock and deleted when these go out of scope, after
    // the lock is released.
    juce::OwnedArray<Line> pending, ready;

    {
        const juce::SpinLock::ScopedLockType lock (lineLock);
        pending.swapWith (pendingLines);
        ready.swapWith (readyLines);
    }
}

int OpenGLLineDrawer::getNumReadyLines() const
{
    const juce::SpinLock::ScopedLockType lock (lineLock);
    return readyLines.size();
}

std::vector<OpenGLLineDrawer::Line> OpenGLLineDrawer::getReadyLinesCopy() const
{
    // Each Line is copied whole, path and vertex data included, while the lock keeps the render
    // thread and commitLines from changing readyLines.
    std::vector<Line> copies;
    const juce::SpinLock::ScopedLockType lock (lineLock);
    copies.reserve ((size_t) readyLines.size());

    for (auto* line : readyLines)
        copies.push_back (*line);

    return copies;
}

//==============================================================================
void OpenGLLineDrawer::onOpenGLContextCreated()
{
    // Clears any names still held before new ones are made, so nothing from an earlier program
    // leaks.
    deleteGLObjects();

    const auto built = buildProgram (vertexShaderText, fragmentShaderText);

    if (built == 0)
        return; // logged; the drawer stays inert until the next context

    glGenVertexArrays (1, &vertexArray);
    glGenBuffers (1, &vertexBuffer);
    // Either location may come back as -1 when the linked program lacks that name; draw then
    // returns before drawing.
    posInLocation = glGetAttribLocation (built, "posIn");
    colorLocation = glGetUniformLocation (built, "color");
    // Stored last, since program is what renderOpenGL tests before it uses the other names.
    program = built;

    // Vertex lists are in the previous context's frame: build them again.
    newLinesAvailable = true;
}

void OpenGLLineDrawer::onOpenGLContextClosing()
{
    deleteGLObjects();
}

void OpenGLLineDrawer::handOverGLResources (GLResourceBin& bin)
{
    // No frame reaches the drawer any more: the names are taken here and deleted by the bin's
    // job, with the context that made them current.
    const auto p = program.exchange (0);
    const auto va = std::exchange (vertexArray, 0u);
    const auto vb = std::exchange (vertexBuffer, 0u);

    if (p != 0 || va != 0 || vb != 0)
    {
        bin.add ([p, va, vb]
        {
            if (va != 0)
                glDeleteVertexArrays (1, &va);

            if (vb != 0)
                glDeleteBuffers (1, &vb);

            if (p != 0)
                glDeleteProgram (p);
        });
    }

    CachedImageComponent::handOverGLResources (bin);
}

void OpenGLLineDrawer::deleteGLObjects()
{
    if (vertexArray != 0)
        glDeleteVertexArrays (1, &vertexArray);

    if (vertexBuffer != 0)
        glDeleteBuffers (1, &vertexBuffer);

    if (const auto p = program.exchange (0); p != 0)
        glDeleteProgram (p);

    vertexArray = 0;
    vertexBuffer = 0;
}

void OpenGLLineDrawer::renderOpenGL()
{
    auto* windowContext = context.load();
    auto* masterRenderer = master.load();

    if (windowContext == nullptr || masterRenderer == nullptr || program.load() == 0)
        return;

    // Kept for the frame size below and for later frames.
    renderScale = windowContext->getRenderScale();

    const auto viewportArea = getViewport();
    auto mappingArea = viewportArea;
    const auto clipped = ! isPaintingUnclipped();

    if (clipped)
    {
        // A parent clipper's viewport replaces this component's own clip, so the drawer is cut to
        // the same area as its clipper.
        const auto clipArea = parentClipper != nullptr ? parentClipper->getViewport() : getClip();
        mappingArea = viewportArea.getIntersection (clipArea);

        glEnable (GL_SCISSOR_TEST);
        // mappingArea goes straight into glScissor, so its y counts from the bottom of the frame
        // buffer.
        glScissor (mappingArea.getX(), mappingArea.getY(), mappingArea.getWidth(), mappingArea.getHeight());
    }

    const auto renderArea = masterRenderer->getRenderArea();
    const auto scale = renderScale.load();
    // The frame is the master's render area in physical pixels; for example, 400 x 300 at scale 2
    // gives 800 x 600.
    const juce::Rectangle<int> frame (juce::roundToInt ((float) renderArea.getWidth() * scale),
                                      juce::roundToInt ((float) renderArea.getHeight() * scale));

    draw (mappingArea, frame);

    // Scissoring is switched off again only when this method switched it on.
    if (clipped)
        glDisable (GL_SCISSOR_TEST);
}

void OpenGLLineDrawer::draw (juce::Rectangle<int> mappingArea, juce::Rectangle<int> frame)
{
    // Nothing to map onto (hidden by the clip, or no frame yet): drawing would divide by zero.
    if (mappingArea.getWidth() <= 0 || mappingArea.getHeight() <= 0
        || frame.getWidth() <= 0 || frame.getHeight() <= 0)
        return;

    const auto frameChanged = frame != frameArea;
    frameArea = frame;
    // mappingArea counts y from the bottom and drawArea counts it from the top. For example, frame
    // height 100 with mapping y 10 and height 60 gives drawArea y 100 - 10 - 60 = 30.
    drawArea = mappingArea.withY (frame.getHeight() - mappingArea.getY() - mappingArea.getHeight());

    if (posInLocation < 0 || colorLocation < 0)
        return;

    // The vertices are in device coordinates of the whole frame.
    glViewport (0, 0, frame.getWidth(), frame.getHeight());

    // The framework draws its textures through its own vertex array: leave it bound afterwards.
    GLint previousVertexArray = 0, previousBuffer = 0;
    glGetIntegerv (GL_VERTEX_ARRAY_BINDING, &previousVertexArray);
    glGetIntegerv (GL_ARRAY_BUFFER_BINDING, &previousBuffer);
    // The guard also runs on the early return for an empty set below, so the previous bindings are
    // restored on every path after this point.
    const juce::ScopeGuard restoreBindings { [=]
    {
        glBindVertexArray ((GLuint) previousVertexArray);
        glBindBuffer (GL_ARRAY_BUFFER, (GLuint) previousBuffer);
    } };

    glBindVertexArray (vertexArray);
    glBindBuffer (GL_ARRAY_BUFFER, vertexBuffer);

    const auto p = program.load();

    glVertexAttribPointer ((GLuint) posInLocation, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    glEnableVertexAttribArray ((GLuint) posInLocation);

    // Held through vertex building and drawing, so commitLines and clearLines cannot free a Line
    // while it is used here.
    const juce::SpinLock::ScopedLockType lock (lineLock);

    // The flag is exchanged first, so it is cleared even when the frame change alone triggers the
    // rebuild.
    if (newLinesAvailable.exchange (false) || frameChanged)
        for (auto* line : readyLines)
            buildVertices (*line);

    if (readyLines.isEmpty())
        return;

    glBlendFunc (GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable (GL_BLEND);

    GLfloat widthRange[2] { 1.0f, 1.0f };
    // For example, a range of 1 to 10 with widthFraction 0.5 gives 1 + 9 * 0.5 = 5.5 pixels below.
    glGetFloatv (GL_ALIASED_LINE_WIDTH_RANGE, widthRange);

    for (auto* line : readyLines)
    {
        if (line->vertexCount <= 0 || line->vertexData.isEmpty())
            continue;

        // All lines share one buffer, so each line's vertices are uploaded just before its own
        // draws.
        glBufferData (GL_ARRAY_BUFFER, (GLsizeiptr) line->vertexData.getSize(), line->vertexData.getData(), GL_STREAM_DRAW);
        glBindVertexArray (vertexArray);
        glUseProgram (p);

        for (const auto& stroke : line->strokes)
        {
            // The width in force before the stroke is read back and restored after it, so each
            // stroke's width applies to that stroke alone.
            GLfloat savedWidth = 1.0f;
            glGetFloatv (GL_LINE_WIDTH, &savedWidth);

            // Out-of-range fractions are clamped, so the width never leaves the driver's reported
            // range.
            const auto fraction = juce::jlimit (0.0f, 1.0f, stroke.widthFraction);
            glLineWidth (widthRange[0] + (widthRange[1] - widthRange[0]) * fraction);
            glEnable (GL_LINE_SMOOTH);

            const juce::Colour colour (stroke.colour);
            glUniform4f (colorLocation, colour.getFloatRed(), colour.getFloatGreen(), colour.getFloatBlue(), colour.getFloatAlpha());
            glDrawArrays ((GLenum) stroke.drawMode, 0, line->vertexCount);

            glLineWidth (savedWidth);
            glDisable (GL_LINE_SMOOTH);
        }
    }

    glDisable (GL_BLEND);
    glUseProgram (0);
}

void OpenGLLineDrawer::buildVertices (Line& line)
{
    bool hasSegments = false;

    // A path made of moves alone would still give flattened points, so it is checked for a real
    // segment first.
    for (juce::Path::Iterator it (line.path); it.next();)
    {
        if (it.elementType != juce::Path::Iterator::startNewSubPath)
        {
            hasSegments = true;
            break;
        }
    }

    if (! hasSegments)
    {
        // Only moves: nothing to draw.
        line.vertexCount = 0;
        line.vertexData.reset();
        return;
    }

    scratchVertices.clear();

    // Each flattened segment contributes its start point, and the last one in a subpath also adds
    // its end point, so a subpath of n segments gives n + 1 vertices.
    for (juce::PathFlatteningIterator it (line.path, pathTransform, line.tolerance); it.next();)
    {
        scratchVertices.push_back (mapPoint ({ it.x1, it.y1 }));

        if (it.isLastInSubpath())
            scratchVertices.push_back (mapPoint ({ it.x2, it.y2 }));
    }

    if (scratchVertices.size() > reservedVertexCount)
    {
        // The 50 extra slots give later builds of a similar size some headroom before another
        // reallocation.
        reservedVertexCount = scratchVertices.size() + 50;
        scratchVertices.reserve (reservedVertexCount);
    }

    // Two floats per vertex; for example, 10 vertices need 80 bytes.
    juce::MemoryBlock data (scratchVertices.size() * 2 * sizeof (float));
    auto* out = static_cast<float*> (data.getData());

    for (const auto& v : scratchVertices)
    {
        *out++ = v.x;
        *out++ = v.y;
    }

    line.vertexData = std::move (data);
    line.vertexCount = (int) scratchVertices.size();
}

juce::Point<float> OpenGLLineDrawer::mapPoint (juce::Point<float> p) const noexcept
{
    // Only called with a non-empty drawArea and frameArea (see draw). Coordinates are truncated
    // to whole pixels; a non-finite or absurd one must not become an undefined integer.
    const auto truncate = [] (float v)
    {
        // Rounds toward zero and clamps to plus or minus one million first, so 12.7 becomes 12,
        // -3.9 becomes -3, 2e7 becomes 1e6, and NaN or infinity becomes 0.
        return std::isfinite (v) ? (float) (int) juce::jlimit (-1.0e6f, 1.0e6f, v) : 0.0f;
    };
    const auto xi = truncate (p.x);
    const auto yi = truncate (p.y);
    const auto& a = drawArea;
    const auto& f = frameArea;

    // x0 and x1 are the left and right edges of drawArea in device coordinates. y0 is its top edge
    // and y1 its bottom edge, flipped because device y points up.
    const auto x0 = 2.0f * (float) a.getX() / (float) f.getWidth() - 1.0f;
    const auto x1 = 2.0f * (float) (a.getX() + a.getWidth()) / (float) f.getWidth() - 1.0f;
    const auto y0 = 1.0f - 2.0f * (float) (a.getY() - f.getY()) / (float) f.getHeight();
    const auto y1 = 1.0f - 2.0f * (float) (a.getY() + a.getHeight() - f.getY()) / (float) f.getHeight();

    // For example, frame 200 x 100 at the origin and drawArea (50, 20, 100, 60) give x from -0.5
    // to 0.5 and y from 0.6 to -0.6, so pixel (50, 30) maps to (0, 0).
    return { x0 + (x1 - x0) * xi / (float) a.getWidth(),
             y0 + (y1 - y0) * yi / (float) a.getHeight() };
}
} // namespace vdn
