#include <ui/controls/WaveformDisplay.h>
#include <ui/GLTestWindow.h>
#include <support/MessageLoop.h>

#include <gtest/gtest.h>

#include <cmath>

using namespace vdn::WaveformDisplay;

namespace
{
/** Records what a track tells its listeners. */
struct ListenerLog : public TrackListener
{
    void samplesAdded (int count, int position) override
    {
        total += count;
        lastPosition = position;
    }

    void prepare (double rate, int offset) override
    {
        sampleRate = rate;
        sweepOffset = offset;
    }

    int total = 0, lastPosition = -1, sweepOffset = 0;
    double sampleRate = 0.0;
};

/** Pushes n samples of f (sample index from first on) into a track, moving them into the ring
    through the recorder's own step, a chunk at a time. */
template <typename Signal>
void feed (Recorder& recorder, Track& track, int n, Signal f, int first = 0)
{
    constexpr int chunk = 1000;
    std::vector<float> block;

    for (int done = 0; done < n; done += chunk)
    {
        block.resize ((size_t) juce::jmin (chunk, n - done));

        for (size_t i = 0; i < block.size(); ++i)
            block[i] = f (first + done + (int) i);

        track.pushSamples (block.data(), (int) block.size());
        recorder.timedAction();
    }
}

constexpr auto silence = [] (int) { return 0.0f; };

/** A display of the given width with one waveform on a freshly prepared track. */
struct Scene
{
    Scene (int width, int ringLength, double sampleRate = 48000.0, int sweepOffset = 0)
        : track (recorder.addTrack (ringLength, 4096))
    {
        track.prepare (sampleRate, sweepOffset);
        display.setSize (width, 200);
        waveform = &display.addWaveform (track);
    }

    /** Takes up the waveform's requested settings, as its 8 Hz tick does. */
    void settle() { waveform->timedAction(); }

    Recorder recorder;
    Track& track;
    Display display;
    Display::Waveform* waveform = nullptr;
};
}

TEST (WaveformWindow, LengthFollowsModeSampleRateAndTempoAndIsZeroWithoutEither)
{
    struct Case { int mode; double rate, bpm; float beats, expected; };
    const Case cases[] {
        { Display::freeRunning, 48000.0, 120.0, 4.0f, 48000.0f },
        { Display::triggered, 44100.0, 120.0, 4.0f, 44100.0f },
        { Display::tempoSynchronised, 48000.0, 120.0, 4.0f, 96000.0f },
        // 24054.5 samples per beat, truncated, then times 2.5 and truncated again.
        { Display::tempoSynchronised, 44100.0, 110.0, 2.5f, 60135.0f },
        { Display::tempoSynchronised, 48000.0, 0.0, 4.0f, 0.0f },
        { Display::tempoSynchronised, 48000.0, -60.0, 4.0f, 0.0f },
        { Display::tempoSynchronised, 48000.0, std::nan (""), 4.0f, 0.0f },
        { Display::tempoSynchronised, 48000.0, 120.0, 0.0f, 0.0f },
        { Display::freeRunning, 0.0, 120.0, 4.0f, 0.0f },
    };

    for (const auto& c : cases)
        EXPECT_EQ (Display::Waveform::computeWindowLength (c.mode, c.rate, c.bpm, c.beats), c.expected)
            << "mode " << c.mode << ", " << c.rate << " Hz, " << c.bpm << " bpm, " << c.beats << " beats";
}

TEST (WaveformTrack, TheRingKeepsTheNewestSamplesAndListenersHearWhatArrived)
{
    Recorder recorder;
    auto& track = recorder.addTrack (1000, 512);
    ListenerLog log;
    track.addListener (&log);
    track.prepare (44100.0, 12);
    EXPECT_EQ (log.sampleRate, 44100.0);
    EXPECT_EQ (log.sweepOffset, 12);

    // A push larger than the FIFO keeps what fits.
    std::vector<float> ramp (700);
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = (float) i;

    track.pushSamples (ramp.data(), 700);
    EXPECT_EQ (track.getNumWaiting(), 511);
    recorder.timedAction();
    EXPECT_EQ (log.total, 511);
    EXPECT_EQ (log.lastPosition, 511);
    EXPECT_EQ (track.getSample (510), 510.0f);

    // Around the end of the ring the write wraps; the ring holds the newest samples.
    for (int i = 0; i < 3; ++i)
    {
        track.pushSamples (ramp.data(), 400);
        recorder.timedAction();
    }

    EXPECT_EQ (log.total, 1711);
    EXPECT_EQ (track.getWritePosition(), 1711 % 1000);
    EXPECT_EQ (track.getSample (710), 399.0f);
    EXPECT_EQ (track.getSample (0), 89.0f);

    track.removeListener (&log);
    EXPECT_EQ (track.getNumListeners(), 0);
}

TEST (WaveformRecorder, MovesTheSameCountForEveryTrackAndStandsStillWhileFrozen)
{
    Recorder recorder;
    auto& a = recorder.addTrack (10000, 4096);
    auto& b = recorder.addTrack (10000, 4096);
    std::vector<float> samples (200, 0.5f);

    a.pushSamples (samples.data(), 100);
    b.pushSamples (samples.data(), 60);
    recorder.timedAction();
    EXPECT_EQ (a.getWritePosition(), 60);
    EXPECT_EQ (b.getWritePosition(), 60);
    EXPECT_EQ (a.getNumWaiting(), 40) << "kept for the next tick";

    recorder.setFrozen (true);
    b.pushSamples (samples.data(), 100);
    recorder.timedAction();
    EXPECT_TRUE (recorder.isFrozen());
    EXPECT_TRUE (a.resetRequested.load() && b.resetRequested.load());

    a.pushSamples (samples.data(), 100);
    recorder.timedAction();
    EXPECT_EQ (a.getWritePosition(), 60);
    EXPECT_EQ (b.getWritePosition(), 60);
    EXPECT_EQ (a.getNumWaiting(), 0) << "the frozen time is never shown";

    // Released, the next tick of the shared timer moves samples again.
    recorder.setFrozen (false);
    a.pushSamples (samples.data(), 50);
    b.pushSamples (samples.data(), 50);
    ASSERT_TRUE (testing_support::runMessageLoopUntil ([&] { return a.getWritePosition() == 110; }, 5000));
    EXPECT_EQ (b.getWritePosition(), 110);
    EXPECT_FALSE (a.resetRequested.load());
}

TEST (WaveformTrack, StoppingAtTheTriggerKeepsOneRingAfterItUntilTheNextTrigger)
{
    Recorder recorder;
    auto& track = recorder.addTrack (1000, 4096);
    track.setStopAtTrigger (true);

    feed (recorder, track, 300, silence);
    track.requestTrigger (20);
    feed (recorder, track, 1500, [] (int i) { return (float) i; });

    EXPECT_TRUE (track.isTriggered());
    EXPECT_EQ (track.getTriggerPosition(), 320);
    EXPECT_TRUE (track.isStopped());
    // Up to the sample before the trigger, one whole ring later.
    EXPECT_EQ (track.getWritePosition(), 319);
    EXPECT_EQ (track.getSample (320), 20.0f);
    EXPECT_EQ (track.getSample (318), 20.0f + 998.0f);

    feed (recorder, track, 200, silence);
    EXPECT_EQ (track.getWritePosition(), 319) << "stopped: nothing written";

    track.requestTrigger();
    feed (recorder, track, 10, [] (int) { return 7.0f; });
    EXPECT_FALSE (track.isStopped());
    EXPECT_EQ (track.getTriggerPosition(), 319);
    EXPECT_EQ (track.getWritePosition(), 329);
}

TEST (Waveform, OnePointPerTwoPixelsEachCoveringItsShareOfTheWindow)
{
    Scene scene (600, 96000);
    auto& waveform = *scene.waveform;

    // A rising ramp: each point spans its own samples, the next one starting where it ended.
    constexpr float step = 1.0f / 48000.0f;
    feed (scene.recorder, scene.track, 48000, [&] (int i) { return (float) i * step; });
    scene.display.renderPaths();

    EXPECT_EQ (waveform.getNumPointsInUse(), 300);
    EXPECT_EQ (waveform.windowInUse (300), 48000.0f);

    const auto points = waveform.copyPoints();
    EXPECT_EQ (points.size(), (size_t) (0.3 * 96000));

    // The first points hold the reset value and a short first share.
    for (int i = 3; i < 300; ++i)
    {
        EXPECT_NEAR (points[(size_t) i].minimum - points[(size_t) i - 1].minimum, 160.0f * step, 1.0e-5f) << i;
        EXPECT_NEAR (points[(size_t) i].maximum - points[(size_t) i].minimum, 159.0f * step, 1.0e-5f) << i;
    }

    // Zoomed out the window grows, limited to the ring; zoomed in it keeps three samples a point.
    struct Zoom { float zoom, window; };
    for (const auto z : { Zoom { 1.5f, 72000.0f }, Zoom { 4.0f, 96000.0f }, Zoom { 0.001f, 900.0f } })
    {
        waveform.setZoom (z.zoom);
        EXPECT_EQ (waveform.windowInUse (300), z.window) << z.zoom;
    }
}

TEST (Waveform, FreeRunningTraceRunsFromTheOldestPointToTheNewestAtTheRightEdge)
{
    Scene scene (200, 48000);
    feed (scene.recorder, scene.track, 48000, [] (int i) { return i < 47000 ? 0.0f : 1.0f; });
    scene.display.renderPaths();

    int numPoints = 0;
    const auto path = scene.waveform->buildPath (numPoints);
    ASSERT_EQ (numPoints, 100);
    EXPECT_EQ (path.getBounds().getX(), 0.0f);
    EXPECT_EQ (path.getBounds().getRight(), 99.0f);

    // The loud end reaches the top (sample value 1 at y 0) only near the right edge.
    juce::Path::Iterator it (path);
    float firstTopX = -1.0f;

    while (it.next())
        if (it.y1 == 0.0f && firstTopX < 0.0f)
            firstTopX = it.x1;

    EXPECT_GE (firstTopX, 96.0f);
}

TEST (Waveform, ThePointIndexNeverRunsPastThePointBufferInAnyMode)
{
    // A display far wider than the point buffer (a 1000-sample ring keeps 300 points).
    for (const auto mode : { Display::freeRunning, Display::tempoSynchronised, Display::triggered })
    {
        Scene scene (4000, 1000, 48000.0);
        auto& waveform = *scene.waveform;
        waveform.setMode (mode);
        waveform.setTempo (2000.0, 1.0f);
        scene.settle();
        scene.track.requestMark();
        scene.track.requestTrigger();

        for (int pass = 0; pass < 40; ++pass)
        {
            feed (scene.recorder, scene.track, 500, [] (int i) { return std::sin (0.01f * (float) i); }, pass * 500);
            scene.display.renderPaths();

            ASSERT_EQ (waveform.getNumPointsInUse(), 300) << mode;
            ASSERT_LT (waveform.getWriteIndex(), 300) << "mode " << mode << ", pass " << pass;
            ASSERT_GE (waveform.getWriteIndex(), -1);
        }

        if (mode == Display::triggered)
        {
            EXPECT_EQ (waveform.getWriteIndex(), 299) << "a finished sweep holds at its last point";
        }
    }
}

TEST (Waveform, ZeroWidthOrZeroTempoDrawsNothingAndAWidthOrTempoBringsTheTraceBack)
{
    struct Case { int width; int mode; double bpm; };
    const Case cases[] {
        { 0, Display::freeRunning, 120.0 },
        { 1, Display::freeRunning, 120.0 },
        { 0, Display::triggered, 120.0 },
        { 300, Display::tempoSynchronised, 0.0 },
        { 300, Display::tempoSynchronised, std::nan ("") },
    };

    for (const auto& c : cases)
    {
        Scene scene (c.width, 48000);
        auto& waveform = *scene.waveform;
        waveform.setMode (c.mode);
        waveform.setTempo (c.bpm, 4.0f);
        scene.settle();

        feed (scene.recorder, scene.track, 5000, [] (int i) { return (i % 2) == 0 ? 0.5f : -0.5f; });
        scene.display.renderPaths();

        int numPoints = -1;
        EXPECT_TRUE (waveform.buildPath (numPoints).isEmpty()) << c.width << " px, " << c.bpm << " bpm";

        // Given a width and a tempo, the same waveform draws again.
        scene.display.setSize (300, 200);
        waveform.setTempo (120.0, 1.0f);
        scene.settle();
        feed (scene.recorder, scene.track, 5000, [] (int i) { return (i % 2) == 0 ? 0.5f : -0.5f; });
        scene.display.renderPaths();

        const auto path = waveform.buildPath (numPoints);
        EXPECT_EQ (numPoints, 150);
        EXPECT_FALSE (path.isEmpty());
        EXPECT_TRUE (std::isfinite (path.getBounds().getWidth()) && std::isfinite (path.getBounds().getHeight()));
    }
}

TEST (Waveform, SweepsRestartAtTheMarkOrTheTriggerPlusTheSweepOffset)
{
    // At 48 kHz, 120 bpm and one beat the window is 24000 samples: 80 per point over 300 points.
    // The sweep restarts on its first sample; a point is stored every 80 samples after it.
    const auto indexAfter = [] (int samplesFromRestart) { return (samplesFromRestart - 1) / 80 - 1; };

    struct Case { int mode; int sweepOffset; int expectedIndex; };
    const Case cases[] {
        { Display::tempoSynchronised, 0, indexAfter (8000) },
        { Display::tempoSynchronised, 800, indexAfter (7200) },
        { Display::triggered, 0, indexAfter (8000) },
        { Display::triggered, 1600, indexAfter (6400) },
    };

    for (const auto& c : cases)
    {
        Scene scene (600, 96000, 48000.0, c.sweepOffset);
        auto& waveform = *scene.waveform;
        waveform.setMode (c.mode);
        waveform.setTempo (120.0, 1.0f);
        waveform.setZoom (0.5f);
        scene.settle();

        feed (scene.recorder, scene.track, 10000, silence);
        scene.display.renderPaths();

        if (c.mode == Display::tempoSynchronised)
            scene.track.requestMark();
        else
            scene.track.requestTrigger();

        feed (scene.recorder, scene.track, 8000, silence);
        scene.display.renderPaths();

        EXPECT_EQ (waveform.getWriteIndex(), c.expectedIndex) << "mode " << c.mode << ", offset " << c.sweepOffset;
    }
}

TEST (WaveformDisplay, TracesAreScaledToThePixelsAndLaidIntoTheirLanes)
{
    Display::Trace trace;
    trace.numPoints = 300;

    struct Case { bool vertical; float scale, position; juce::Point<float> in, out; };
    const Case cases[] {
        { false, 1.0f, 0.5f, { 150.0f, 0.5f }, { 300.0f, 100.0f } },
        { false, 1.0f, 0.5f, { 0.0f, 0.0f }, { 0.0f, 0.0f } },
        // Half high, centred a quarter down: the lane runs from 0 to 100.
        { true, 0.5f, 0.25f, { 10.0f, 0.0f }, { 20.0f, 0.0f } },
        { true, 0.5f, 0.25f, { 10.0f, 1.0f }, { 20.0f, 100.0f } },
        { true, 0.5f, 0.75f, { 10.0f, 0.5f }, { 20.0f, 150.0f } },
    };

    for (const auto& c : cases)
    {
        trace.vertical = c.vertical;
        trace.verticalScale = c.scale;
        trace.verticalPosition = c.position;
        const auto p = c.in.transformedBy (Display::traceTransform (trace, 600.0f, 200.0f));
        EXPECT_NEAR (p.x, c.out.x, 1.0e-4f);
        EXPECT_NEAR (p.y, c.out.y, 1.0e-4f);
    }

    // A negative trigger offset moves a triggered trace right by that share of the width.
    trace.vertical = false;
    trace.shift = 0.25f * 300.0f;
    EXPECT_NEAR (juce::Point<float> (0.0f, 0.0f).transformedBy (Display::traceTransform (trace, 600.0f, 200.0f)).x, 150.0f, 1.0e-4f);
}

TEST (WaveformDisplay, UnderOpenGLTheTraceIsDrawnByTheLineDrawerAndTheDisplayLetsGoOfItsTrack)
{
    Recorder recorder;
    auto& track = recorder.addTrack (48000, 8192);
    track.prepare (48000.0, 0);

    gl_testing::TestEditor editor (300, 200);
    ListenerLog other;
    track.addListener (&other);

    {
        Display display;
        display.addToParent (editor.content, &editor, true);
        display.setBounds (0, 0, 300, 200);
        auto& waveform = display.addWaveform (track);
        waveform.colour = juce::Colour (0xff00ff00);

        // A steady level of 0.495 draws a line 50.5 px from the top: frame-buffer row 149.
        const juce::Point<int> onLine { 150, 149 }, belowLine { 150, 60 };
        gl_testing::ProbeNode probe ({ onLine, belowLine });
        probe.registerWithMaster (&editor, true);
        editor.open();

        std::vector<float> level (800, 0.495f);
        const auto shown = testing_support::runMessageLoopUntil ([&]
        {
            track.pushSamples (level.data(), (int) level.size());
            editor.windowContext.context.triggerRepaint();
            return probe.pixelAt (onLine) == 0x00ff00u;
        }, 10000);

        EXPECT_TRUE (shown) << std::hex << probe.pixelAt (onLine);
        EXPECT_EQ (probe.pixelAt (belowLine), 0u);
        EXPECT_EQ (track.getNumListeners(), 2);

        probe.leaveRenderTree();
    }

    // The display is gone; the track goes on without it.
    EXPECT_EQ (track.getNumListeners(), 1);
    recorder.timedAction();
    const auto before = other.total;
    std::vector<float> more (100, 0.1f);
    track.pushSamples (more.data(), 100);
    recorder.timedAction();
    EXPECT_EQ (other.total, before + 100);
    track.removeListener (&other);
}

TEST (WaveformDisplay, APaintHandsTheNewestTracesToTheLineDrawerWithAGuideUnderALaidOutTrace)
{
    struct Case { bool vertical, guide; int lines; };
    const Case cases[] { { false, false, 1 }, { false, true, 1 }, { true, false, 1 }, { true, true, 2 } };

    for (const auto& c : cases)
    {
        Scene scene (300, 48000);
        scene.waveform->setVerticalLayout (c.vertical, 0.5f, 0.25f, c.guide);
        feed (scene.recorder, scene.track, 2000, [] (int i) { return std::sin (0.05f * (float) i); });

        // Two passes before a paint: the painter takes only the newest set.
        scene.display.renderPaths();
        scene.display.renderPaths();

        juce::Image image (juce::Image::ARGB, 300, 200, true);
        juce::Graphics g (image);
        scene.display.paintContent (g, image.getBounds());
        EXPECT_EQ (scene.display.lineDrawer.getNumReadyLines(), c.lines) << c.vertical << c.guide;

        // Nothing new: the drawer keeps what it has.
        scene.display.paintContent (g, image.getBounds());
        EXPECT_EQ (scene.display.lineDrawer.getNumReadyLines(), c.lines);
    }
}
