/*
 * Carries audio from a producer thread to an OpenGL waveform view in three stages. A Track takes
 * samples into a lock-free FIFO and later moves them into a ring that keeps the newest samples;
 * mark and trigger requests are placed on ring positions once their samples arrive. The Recorder
 * moves the same number of samples for every track so the tracks stay aligned, or holds them while
 * frozen. Each Display::Waveform listens to one track and, on the Display's background action,
 * reduces new ring samples to min/max points, builds a path and hands the set through a small FIFO
 * to paintContent, which passes the lines to the line drawer.
 */
#include "WaveformDisplay.h"

#include <cmath>

namespace vdn::WaveformDisplay
{
//==============================================================================
Track::Track (int ringLengthSamples, int fifoLengthSamples)
    : ring (1, juce::jmax (2, ringLengthSamples)),
      fifoBuffer (1, juce::jmax (2, fifoLengthSamples)),
      fifo (juce::jmax (2, fifoLengthSamples))
{
    // Each buffer is at least two samples long because the ring always keeps one slot free. Both
    // are cleared so that unwritten parts read as silence.
    ring.clear();
    fifoBuffer.clear();
}

void Track::pushSamples (const float* samples, int numSamples)
{
    if (samples == nullptr || numSamples <= 0)
        return;

    int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
    // When the FIFO has less room than numSamples, size1 + size2 comes out smaller and the rest of
    // the block is dropped. fifoPushed counts only what was stored, so request positions stay in
    // FIFO-sample terms.
    fifo.prepareToWrite (numSamples, start1, size1, start2, size2);

    if (size1 > 0)
        fifoBuffer.copyFrom (0, start1, samples, size1);

    if (size2 > 0)
        fifoBuffer.copyFrom (0, start2, samples + size1, size2);

    fifo.finishedWrite (size1 + size2);
    fifoPushed.fetch_add (size1 + size2);
}

void Track::request (Request& r, int sampleOffset)
{
    // A request names an absolute sample count: everything pushed so far plus the offset into the
    // block about to be pushed. fifoPushed 1000 with offset 64 gives 1064, and negative offsets
    // count as 0.
    r.fifoPosition = fifoPushed.load() + juce::jmax (0, sampleOffset);
    r.pending = true;
}

void Track::requestMark (int sampleOffset) { request (markRequest, sampleOffset); }
void Track::requestTrigger (int sampleOffset) { request (triggerRequest, sampleOffset); }

void Track::prepare (double newSampleRate, int newSweepOffset)
{
    sampleRate = newSampleRate;
    sweepOffset = newSweepOffset;

    // Listeners are told under the lock, so none is added or removed in the middle of the walk.
    const juce::SpinLock::ScopedLockType lock (listenerLock);

    for (auto* listener : listeners)
        listener->prepare (newSampleRate, newSweepOffset);
}

void Track::setStopAtTrigger (bool shouldStop)
{
    stopAtTrigger = shouldStop;

    // Turning the stop off also resumes a stopped track; turning it on leaves stopped as it is
    // until a trigger arrives.
    if (! shouldStop)
        stopped = false;
}

void Track::addListener (TrackListener* listener)
{
    const juce::SpinLock::ScopedLockType lock (listenerLock);

    if (std::find (listeners.begin(), listeners.end(), listener) == listeners.end())
        listeners.push_back (listener);
}

void Track::removeListener (TrackListener* listener)
{
    const juce::SpinLock::ScopedLockType lock (listenerLock);
    listeners.erase (std::remove (listeners.begin(), listeners.end(), listener), listeners.end());
}

int Track::ringPositionOf (const Request& r, int ringStart, int numSamples) const
{
    // A request for a sample already moved lands on the first sample of this block.
    const auto offset = juce::jlimit ((juce::int64) 0, (juce::int64) juce::jmax (0, numSamples - 1),
                                      r.fifoPosition.load() - fifoTaken);
    return (int) ((ringStart + offset) % getRingLength());
}

void Track::writeBlock (const float* samples, int numSamples)
{
    const auto length = getRingLength();
    // The block is split at the ring's end: the first part fills up to the end and the rest wraps
    // to index 0. This relies on numSamples being below the ring length, which process ensures.
    const auto first = juce::jmin (numSamples, length - ringWrite);

    ring.copyFrom (0, ringWrite, samples, first);

    if (numSamples > first)
        ring.copyFrom (0, 0, samples + first, numSamples - first);

    ringWrite = (ringWrite + numSamples) % length;
}

void Track::process (int n)
{
    // The ring keeps the newest samples: room for all but one of them per step, so that the
    // write never lands on the sample a reader takes as the oldest.
    n = juce::jmin (n, fifo.getNumReady(), getRingLength() - 1);

    if (n <= 0)
        return;

    int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
    fifo.prepareToRead (n, start1, size1, start2, size2);
    // ringStart is where this block's first sample lands; request positions are measured from it.
    const auto ringStart = ringWrite;

    // Only requests whose sample has arrived are taken up; later ones wait for their block.
    const auto arrived = [this, n] (const Request& r) { return r.pending.load() && r.fifoPosition.load() < fifoTaken + n; };

    if (arrived (markRequest))
    {
        markedPosition = ringPositionOf (markRequest, ringStart, n);
        markRequest.pending = false;
    }

    if (arrived (triggerRequest))
    {
        // With ringStart 100 and a trigger at 160 in a 4096-sample ring, writtenSinceTrigger
        // starts at -60, so the 60 earlier samples of the block do not count toward the ring after
        // the trigger.
        const auto position = ringPositionOf (triggerRequest, ringStart, n);
        triggerPosition = position;
        triggerRequest.pending = false;
        triggered = true;
        stopped = false;
        // Counted from the trigger on: the samples of this block before it come first.
        writtenSinceTrigger = -((position - ringStart + getRingLength()) % getRingLength());
    }

    auto toWrite = n;

    if (stopAtTrigger.load() && triggered.load())
    {
        // One whole ring after the trigger, short of writing over the trigger itself.
        const auto room = juce::jmax (0, getRingLength() - 1 - writtenSinceTrigger);

        if (stopped.load())
            toWrite = 0;
        else if (toWrite >= room)
        {
            toWrite = room;
            stopped = true;
        }

        writtenSinceTrigger += toWrite;
    }

    const auto* source = fifoBuffer.getReadPointer (0);
    // toWrite may be smaller than what was read. The FIFO is still drained by size1 + size2 below,
    // so samples held back by a stop are discarded rather than written later.
    const auto fromFirst = juce::jmin (toWrite, size1);

    if (fromFirst > 0)
        writeBlock (source + start1, fromFirst);

    if (toWrite > fromFirst)
        writeBlock (source + start2, toWrite - fromFirst);

    fifo.finishedRead (size1 + size2);
    fifoTaken += size1 + size2;
    // Published for Waveforms constructed later, which start reading from here.
    writePosition = ringWrite;

    if (toWrite <= 0)
        return;

    // The count keeps growing while the lock is busy, so a listener reached later learns every
    // sample written since the last notice.
    samplesSinceNotified += toWrite;

    // Never wait for a listener being added or removed: the count is told at a later tick.
    if (listenerLock.tryEnter())
    {
        for (auto* listener : listeners)
            listener->samplesAdded (samplesSinceNotified, ringWrite);

        listenerLock.exit();
        samplesSinceNotified = 0;
    }
}

int Track::getNumListeners() const
{
    const juce::SpinLock::ScopedLockType lock (listenerLock);
    return (int) listeners.size();
}

void Track::discardWaiting()
{
    // Everything waiting is dropped and fifoTaken advances with it, so request positions still
    // match FIFO samples.
    const auto waiting = fifo.getNumReady();
    fifo.finishedRead (waiting);
    fifoTaken += waiting;
}

//==============================================================================
Track& Recorder::addTrack (int ringLengthSamples, int fifoLengthSamples)
{
    return *tracks.add (new Track (ringLengthSamples, fifoLengthSamples));
}

void Recorder::timedAction()
{
    // Read once, so every branch and the final frozen value agree.
    const auto requested = requestedFrozen;

    // On the tick that freezes, tracks only get resetRequested raised; their samples stay in the
    // FIFOs.
    if (requested && ! frozen)
    {
        for (auto* track : tracks)
            track->resetRequested = true;
    }
    else if (requested)
    {
        // The audio of the frozen time is never shown: the traces go on from the present.
        for (auto* track : tracks)
            track->discardWaiting();
    }
    else
    {
        // Every track moves the smallest waiting count, so 300 and 512 waiting move 300 each and
        // the rings stay aligned sample for sample. With no tracks, n stays at the int maximum but
        // nothing is processed.
        auto n = std::numeric_limits<int>::max();

        for (auto* track : tracks)
            n = juce::jmin (n, track->getNumWaiting());

        for (auto* track : tracks)
        {
            track->resetRequested = false;
            track->process (n);
        }
    }

    frozen = requested;
}

//==============================================================================
Display::Waveform::Waveform (Display& owner, Track& trackToFollow)
    : display (owner), track (trackToFollow),
      // Made on the message thread, where the ring is written: it follows what arrives from now on.
      readPosition (trackToFollow.getWritePosition())
{
    // Walks the points from startIndex around the ring. x is the point number k, and y maps +1 to
    // 0 and -1 to 1, so a maximum of 0.5 gives 0.25. Each point adds a vertical stroke from its
    // maximum to its minimum, joined to the next point's maximum.
    pathBuilder = [] (juce::Path& path, const std::vector<MinMax>& pointsToDraw, int numPoints, int startIndex)
    {
        // A strip down and up each point's span, point after point.
        for (int k = 0; k < numPoints; ++k)
        {
            const auto& point = pointsToDraw[(size_t) ((startIndex + k) % numPoints)];
            const auto top = 0.5f - 0.5f * point.maximum;
            const auto bottom = 0.5f - 0.5f * point.minimum;

            if (k == 0)
                path.startNewSubPath ((float) k, top);
            else
                path.lineTo ((float) k, top);

            path.lineTo ((float) k, bottom);
        }
    };
}

Display::Waveform::~Waveform() = default;

void Display::Waveform::samplesAdded (int count, int writePosition)
{
    // Runs wherever Track::process runs; it only records the count and the write position and asks
    // the Display for a render.
    pendingSamples.fetch_add (count);
    ringWritePosition = writePosition;
    display.renderRequested = true;
}

void Display::Waveform::prepare (double newSampleRate, int newSweepOffset)
{
    sampleRate = newSampleRate;
    sweepOffset = newSweepOffset;

    {
        const juce::ScopedLock lock (pointLock);
        // Points are allocated at 30% of the ring length, which caps pointsInUse. lastPoints -1
        // forces a full relayout at the next consume.
        points.assign ((size_t) (0.3 * track.getRingLength()), MinMax {});
        resetPoints();
        lastPoints = -1;
    }

    windowLength = computeWindowLength (mode.load(), newSampleRate, tempo.load(), beats.load());
    display.renderRequested = true;
}

void Display::Waveform::timedAction()
{
    const auto newMode = requestedMode.load();
    // Mode and window changes requested through setMode and setTempo take effect only here.
    const auto newWindow = computeWindowLength (newMode, sampleRate.load(), tempo.load(), beats.load());

    if (newMode == mode.load() && newWindow == windowLength.load())
        return;

    mode = newMode;
    windowLength = newWindow;
    display.renderRequested = true;
}

void Display::Waveform::setMode (int newMode)
{
    requestedMode = juce::jlimit ((int) freeRunning, (int) triggered, newMode);
}

void Display::Waveform::setTempo (double beatsPerMinute, float numberOfBeats)
{
    // Takes effect at the next timedAction, not here.
    tempo = beatsPerMinute;
    beats = numberOfBeats;
}

void Display::Waveform::setZoom (float horizontalZoom)
{
    zoom = horizontalZoom;
    display.renderRequested = true;
}

void Display::Waveform::setVerticalLayout (bool shouldUseLayout, float scale, float position, bool showGuideLine)
{
    verticalScale = scale;
    verticalPosition = position;
    guideLine = showGuideLine;
    verticalLayout = shouldUseLayout;
    display.renderRequested = true;
}

float Display::Waveform::computeWindowLength (int modeToUse, double rate, double beatsPerMinute, float numberOfBeats)
{
    if (! (rate > 0.0) || ! std::isfinite (rate))
        return 0.0f;

    // Free-running and triggered windows last one second, truncated: 44100 samples at 44.1 kHz.
    if (modeToUse != tempoSynchronised)
        return (float) (int) rate;

    // No tempo, no beats: no window, and so nothing drawn.
    if (! (beatsPerMinute > 0.0) || ! std::isfinite (beatsPerMinute) || ! (numberOfBeats > 0.0f) || ! std::isfinite (numberOfBeats))
        return 0.0f;

    // A beat lasts 60 / bpm seconds times the rate, truncated: 120 bpm at 48 kHz gives 24000, and
    // 4 beats give a 96000-sample window, capped at the int maximum.
    const auto samplesPerBeat = (double) (int) (60000.0 / beatsPerMinute / 1000.0 * rate);
    return (float) (int) juce::jmin ((double) std::numeric_limits<int>::max(), samplesPerBeat * (double) numberOfBeats);
}

int Display::Waveform::pointsInUse() const
{
    const auto wanted = numDisplayPoints.load();
    const auto available = (int) points.size();

    // Fewer than one wanted point, NaN included, means no points; otherwise the count is capped by
    // the points allocated.
    if (! (wanted >= 1.0f))
        return 0;

    return juce::jmin (available, (int) juce::jmin (wanted, (float) available));
}

int Display::Waveform::getNumPointsInUse() const
{
    const juce::ScopedLock lock (pointLock);
    return pointsInUse();
}

float Display::Waveform::windowInUse (int numPoints) const
{
    const auto window = windowLength.load();

    // A tempo window ignores both zoom and the ring limit.
    if (mode.load() == tempoSynchronised)
        return window;

    if (! (window > 0.0f))
        return 0.0f;

    auto z = zoom.load();

    if (! (z > 0.0f) || ! std::isfinite (z))
        z = 1.0f;

    // Zoom scales the one-second window but never beyond the ring, and never below three samples
    // per point: 48000 samples with zoom 0.001 and 200 points give 600.
    const auto limited = juce::jmin (window * z, (float) track.getRingLength());
    return juce::jmax (limited, 3.0f * (float) numPoints);
}

void Display::Waveform::resetPoints()
{
    const auto value = resetToOne.load() ? 1.0f : 0.0f;
    std::fill (points.begin(), points.end(), MinMax { value, value });
    // writeIndex -1 makes the first completed point land at index 0.
    writeIndex = -1;
    remaining = 0;
    accumulator = { value, value };
}

void Display::Waveform::restartSweep (float sample, float samplesPerPoint)
{
    writeIndex = -1;
    // The next completed point goes to index 0, and a fresh span starts from this sample.
    remaining = (int) samplesPerPoint;
    accumulator = { sample, sample };
}

void Display::Waveform::addSample (float sample, int numPoints, float samplesPerPoint, int modeInForce)
{
    // Samples fold into the accumulator until the span's count runs out; a fractional
    // samples-per-point is truncated, so 2.5 gives spans of 2.
    if (--remaining > 0)
    {
        accumulator.minimum = juce::jmin (accumulator.minimum, sample);
        accumulator.maximum = juce::jmax (accumulator.maximum, sample);
        return;
    }

    auto next = writeIndex + 1;

    if (next >= numPoints)
    {
        // A triggered sweep that filled the width holds until its next start; the others wrap.
        if (modeInForce == triggered)
        {
            // With remaining at 0, every later sample reaches this branch again, so the sweep
            // holds until restartSweep sets a new count.
            remaining = 0;
            return;
        }

        next = 0;
    }

    writeIndex = next;
    points[(size_t) writeIndex] = accumulator;
    remaining += (int) samplesPerPoint;
    accumulator = { sample, sample };
}

void Display::Waveform::consume (int count)
{
    const juce::ScopedLock lock (pointLock);
    const auto ringLength = track.getRingLength();

    // The pending count is reduced before any early return, so skipped samples are never counted
    // again.
    pendingSamples.fetch_sub (count);
    const auto end = (readPosition + count) % ringLength;

    const auto modeInForce = mode.load();
    const auto numPoints = pointsInUse();
    const auto window = windowInUse (numPoints);
    const auto z = zoom.load();

    if (numPoints < 1 || ! (window >= 1.0f))
    {
        // Nothing to lay out (no width, no tempo or no sample rate): nothing is drawn.
        readPosition = end;
        lastPoints = -1;
        return;
    }

    auto start = readPosition;
    auto toRead = count;

    // A tempo window does not depend on zoom, so a zoom change forces a relayout only in the other
    // modes.
    const auto changed = modeInForce != lastMode || numPoints != lastPoints
                      || (modeInForce != tempoSynchronised && (z != lastZoom || window != lastWindow));

    if (changed)
    {
        // Lay the whole window in use out again from what the ring holds.
        resetPoints();
        // A relayout reads back up to one window of the newest samples: a 600-sample window ending
        // at 100 in a 4096-sample ring starts at 3596.
        toRead = juce::jmin ((int) window, ringLength - 1);
        start = (end - toRead + ringLength) % ringLength;
        lastMode = modeInForce;
        lastPoints = numPoints;
        lastZoom = z;
        lastWindow = window;
    }
    else if (toRead > ringLength - 1)
    {
        // Fallen more than a ring behind: what was overwritten is gone.
        toRead = ringLength - 1;
        start = (end - toRead + ringLength) % ringLength;
    }

    const auto samplesPerPoint = window / (float) numPoints;
    const auto offset = sweepOffset.load();
    // The ring index where a sweep begins: the mark or trigger position shifted by sweepOffset and
    // wrapped into the ring, so -10 in a 4096-sample ring gives 4086. -1 means no restart, so a
    // free-running trace simply wraps.
    const auto sweepStart = [&]() -> int
    {
        if (modeInForce == tempoSynchronised && track.hasMark())
            return (((track.getMarkedPosition() + offset) % ringLength) + ringLength) % ringLength;

        if (modeInForce == triggered && track.isTriggered())
            return (((track.getTriggerPosition() + offset) % ringLength) + ringLength) % ringLength;

        return -1;
    }();

    for (int k = 0; k < toRead; ++k)
    {
        const auto r = (start + k) % ringLength;
        const auto sample = track.getSample (r);

        // Reaching the start index resets the sweep even in the middle of a line, so each beat or
        // trigger begins at the left edge.
        if (r == sweepStart)
            restartSweep (sample, samplesPerPoint);
        else
            addSample (sample, numPoints, samplesPerPoint, modeInForce);
    }

    readPosition = end;
}

juce::Path Display::Waveform::buildPath (int& numPointsDrawn)
{
    const juce::ScopedLock lock (pointLock);
    const auto numPoints = pointsInUse();
    numPointsDrawn = numPoints;
    juce::Path path;

    // The path stays empty until a consume has laid out this point count, so after a resize no
    // points laid out for another width are drawn.
    if (numPoints < 1 || lastPoints != numPoints || ! pathBuilder)
        return path;

    // Free running: oldest first, so that the newest point stands at the right edge.
    const auto startIndex = mode.load() == freeRunning ? (writeIndex + 1) % numPoints : 0;
    pathBuilder (path, points, numPoints, startIndex);
    return path;
}

std::vector<Display::MinMax> Display::Waveform::copyPoints() const
{
    const juce::ScopedLock lock (pointLock);
    return points;
}

int Display::Waveform::getWriteIndex() const
{
    const juce::ScopedLock lock (pointLock);
    return writeIndex;
}

//==============================================================================
Display::Display()
{
    setName ("Waveform Display");
    setInterceptsMouseClicks (false, false);
    lineDrawer.setName ("Line Drawer for Waveform Display");
    addAndMakeVisibleCached (lineDrawer);
    // From now on the shared threaded action calls runThreadedAction.
    GlobalThreadedActionInstance<Display, false>::join();
}

Display::~Display()
{
    leaveRenderTree();
    GlobalThreadedActionInstance<Display, false>::leave();
    delayedQueue.clear();

    const juce::ScopedLock lock (waveformLock);

    // Listeners are removed before the waveforms are deleted, so a track never calls a freed
    // waveform.
    for (auto* waveform : waveforms)
        waveform->track.removeListener (waveform);

    waveforms.clear();
}

Display::Waveform& Display::addWaveform (Track& track)
{
    auto waveform = std::make_unique<Waveform> (*this, track);
    // One point for every two pixels of the current width.
    waveform->numDisplayPoints = (float) getWidth() * 0.5f;

    // A track that is not prepared yet leaves the waveform unprepared until the track's prepare
    // reaches it as a listener.
    if (track.getSampleRate() > 0.0)
        waveform->prepare (track.getSampleRate(), track.getSweepOffset());

    auto* added = waveform.get();

    {
        const juce::ScopedLock lock (waveformLock);
        waveforms.add (waveform.release());
    }

    // The listener is added last, after the waveform is listed, so samplesAdded reaches only a
    // listed waveform.
    track.addListener (added);
    return *added;
}

int Display::getNumWaveforms() const
{
    const juce::ScopedLock lock (waveformLock);
    return waveforms.size();
}

Display::Waveform& Display::getWaveform (int index)
{
    const juce::ScopedLock lock (waveformLock);
    return *waveforms[index];
}

void Display::runThreadedAction()
{
    // The flag is cleared before rendering, so a request made during the render causes another
    // one.
    if (renderRequested.exchange (false))
        renderPaths();
}

void Display::renderPaths()
{
    TraceSet set;

    {
        const juce::ScopedLock lock (waveformLock);

        if (waveforms.isEmpty())
            return;

        auto count = std::numeric_limits<int>::max();

        // All waveforms consume the same smallest pending count so the traces stay aligned; a
        // waveform that is ahead keeps the rest for a later render.
        for (auto* waveform : waveforms)
            count = juce::jmin (count, waveform->pendingSamples.load());

        count = juce::jmax (0, count);

        for (auto* waveform : waveforms)
        {
            waveform->consume (count);

            Trace trace;
            trace.path = waveform->buildPath (trace.numPoints);
            trace.colour = waveform->colour.getARGB();
            trace.vertical = waveform->verticalLayout.load();
            trace.guide = waveform->guideLine.load();
            trace.verticalScale = waveform->verticalScale.load();
            trace.verticalPosition = waveform->verticalPosition.load();

            if (waveform->mode.load() == triggered && waveform->triggerOffset.load() < 0.0f)
                trace.shift = -waveform->triggerOffset.load() * (float) trace.numPoints;

            set.push_back (std::move (trace));
        }
    }

    int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
    pathFifo.prepareToWrite (1, start1, size1, start2, size2);

    // A full queue drops the set: the painter is behind and takes the newest anyway.
    if (size1 + size2 == 0)
        return;

    // With one slot requested, exactly one of the two parts holds it.
    pathSets[(size_t) (size1 > 0 ? start1 : start2)] = std::move (set);
    pathFifo.finishedWrite (1);
    requestRepaint (true);
}

void Display::onResized()
{
    {
        const juce::ScopedLock lock (waveformLock);

        for (auto* waveform : waveforms)
            waveform->numDisplayPoints = (float) getWidth() * 0.5f;
    }

    lineDrawer.setBounds (getLocalBounds());
    // Points depend on the width, so a new layout is requested.
    renderRequested = true;
}

juce::AffineTransform Display::traceTransform (const Trace& trace, float w, float h)
{
    // Point index to pixels, y from 0..1 to the height.
    auto transform = juce::AffineTransform::translation (trace.shift, 0.0f)
                         .scaled (trace.numPoints > 0 ? w / (float) trace.numPoints : 0.0f, h);

    if (trace.vertical)
    {
        const auto v = trace.verticalScale;
        const auto p = trace.verticalPosition;
        // The trace is squeezed to v of the height and moved by p. With h 100, v 0.5 and p 0.5,
        // the offset is 0 + 25, so the trace lies between 25 and 75.
        transform = transform.scaled (1.0f, v).translated (0.0f, (2.0f * p - 1.0f) * h * 0.5f + (h - v * h) * 0.5f);
    }

    return transform;
}

void Display::paintContent (juce::Graphics&, juce::Rectangle<int> area)
{
    bool newSet = false;

    // Every waiting set is taken and only the last one is kept.
    while (pathFifo.getNumReady() > 0)
    {
        int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
        pathFifo.prepareToRead (1, start1, size1, start2, size2);
        currentSet = std::move (pathSets[(size_t) (size1 > 0 ? start1 : start2)]);
        pathFifo.finishedRead (1);
        newSet = true;
    }

    // Without a new set nothing is rebuilt, and the lines committed earlier are left as they are.
    if (! newSet)
        return;

    const auto w = (float) area.getWidth();
    const auto h = (float) area.getHeight();
    // The render scale is applied after the layout, which is computed in the area's own units.
    const auto scale = juce::AffineTransform::scale (renderScale.load());

    lineDrawer.clearLines();

    for (auto& trace : currentSet)
    {
        if (trace.path.isEmpty() || trace.numPoints < 1 || w < 1.0f || h < 1.0f)
            continue;

        const auto transform = traceTransform (trace, w, h);

        if (trace.vertical && trace.guide)
        {
            // Five teeth, 3 px high, along the centre of the trace's lane.
            const auto v = trace.verticalScale;
            // The same placement as traceTransform uses for y = 0.5, so the teeth run along the
            // middle of the squeezed trace.
            const auto laneCentre = 0.5f * h * v + (2.0f * trace.verticalPosition - 1.0f) * h * 0.5f + (h - v * h) * 0.5f;
            constexpr int teeth = 5;
            juce::Path guide;

            for (int i = 0; i <= 2 * teeth; ++i)
            {
                const juce::Point<float> p (w * (float) i / (float) (2 * teeth), laneCentre + ((i % 2) == 0 ? -1.5f : 1.5f));

                if (i == 0)
                    guide.startNewSubPath (p);
                else
                    guide.lineTo (p);
            }

            guide.applyTransform (scale);
            lineDrawer.addLine (OpenGLLineDrawer::Line (std::move (guide), juce::gl::GL_LINE_STRIP, guideColour, 0.01f, 0.0f));
        }

        auto path = trace.path;
        path.applyTransform (transform.followedBy (scale));
        lineDrawer.addLine (OpenGLLineDrawer::Line (std::move (path), juce::gl::GL_LINE_STRIP, trace.colour, 0.01f, 0.0f));
    }

    lineDrawer.commitLines();
}

void Display::onOpenGLContextCreated()
{
    // The shared render thread is started from a short delayed call once the context exists, and
    // only if it is not running yet.
    delayedQueue.callAfterDelay (0.001, [this]
    {
        if (auto shared = Manager::getShared(); ! shared->isThreadRunning())
            shared->startIfNotRunning();
    }, 10);
}
} // namespace vdn::WaveformDisplay
