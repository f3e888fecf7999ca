/*
 * Level displays fed by tap readers. Each reader callback stores the newest level and asks for a
 * repaint or a text update, and painting reads only what the callback stored. VectorMeter draws
 * its bar from an atomic level and its dB scale in a child overlay, and keeps a pre-rendered image
 * of the scale texts for painting off the message thread. LevelDisplay holds the highest level of
 * two channels as dB text until it is clicked. PeakIndicator turns each level into one of three
 * film-strip frames, latching a clip until clicked, and can move its painter onto the parent.
 */
#include "LevelMeters.h"

#include <cmath>

namespace vdn
{
namespace
{
    /** The skew that puts -24 dB (10^-1.2) at the middle of the meter. */
    const float meterSkew = (float) (std::log (0.5) / std::log (std::pow (10.0, -1.2)));

    /** A level delivered by a tap as the displays take it: never negative, never NaN. */
    float sanitised (float v) { return v > 0.0f ? v : 0.0f; }

    /** A reader of source (null: one that is never called) that hands each value to onValue. */
    std::unique_ptr<GainTap<float>::Reader> makeReader (GainTap<float>* source, std::function<void (float)> onValue)
    {
        // A null source still yields a reader object, so after setTap the reader member is never
        // empty.
        auto reader = std::make_unique<GainTap<float>::Reader> (source);
        reader->onValue = std::move (onValue);
        return reader;
    }
}

VectorMeter::VectorMeter (GainTap<float>* source)
    : meterRange (0.0f, 1.0f, 0.0f, meterSkew, false)
{
    setInterceptsMouseClicks (false, false);
    // The default scale painter. Assigning another ScalePainter replaces both lines and texts; the
    // overlay looks the member up at paint time, so the change shows at its next repaint.
    scalePainter = [this] (juce::Graphics& g, juce::Rectangle<int> area, juce::NormalisableRange<float>& range)
    {
        drawDefaultScale (g, area, range);
    };
    scaleOverlay.painter = [this] (juce::Graphics& g, juce::Rectangle<int> area)
    {
        // An emptied scalePainter leaves the overlay blank instead of calling an empty
        // std::function, which would throw.
        if (scalePainter)
            scalePainter (g, area, meterRange);
    };

    setAlwaysRenderDirect (true);
    addAndMakeVisibleCached (scaleOverlay);
    setTap (source);
}

VectorMeter::VectorMeter (GainTap<float>* source, const juce::String& nameToUse)
    : VectorMeter (source)
{
    setName (nameToUse);
}

VectorMeter::~VectorMeter()
{
    // Resetting the reader here stops its callback before any member is torn down; being declared
    // first, it would otherwise be destroyed last.
    leaveRenderTree();
    reader.reset();
}

void VectorMeter::setTap (GainTap<float>* source)
{
    // The old reader leaves its tap here.
    reader = makeReader (source, [this] (float v)
    {
        // sanitised turns NaN and negatives into 0 and jmin caps the level at 1, so paintContent
        // only sees 0..1; a level of 1.4 is drawn as full scale.
        level = juce::jmin (1.0f, sanitised (v));
        requestRepaint (true);
    });
}

void VectorMeter::onResized()
{
    scaleOverlay.setBounds (0, 0, getWidth(), getHeight());

    // At an empty size no texts image is built, and the previous one stays in markTexts.
    if (getWidth() <= 0 || getHeight() <= 0)
        return;

    // Drawn on a cleared ARGB image, so only the glyphs cover the bar when it is stretched over
    // it.
    juce::Image texts (juce::Image::ARGB, getWidth(), getHeight(), true);

    {
        juce::Graphics g (texts);
        drawMarkTexts (g, texts.getBounds(), meterRange);
    }

    {
        // Only the swap is under the spin lock; the old image, now in texts, is released when the
        // function returns, outside the lock.
        const juce::SpinLock::ScopedLockType lock (markTextLock);
        std::swap (markTexts, texts);
    }

    scaleOverlay.requestRepaint (true);
}

void VectorMeter::paintContent (juce::Graphics& g, juce::Rectangle<int> area)
{
    // The background is filled even when a barPainter takes over, so a custom painter draws onto
    // it.
    g.fillAll (backgroundColour);
    auto currentLevel = level.load();

    if (barPainter)
    {
        barPainter (g, area, currentLevel, meterRange);
        return;
    }

    const auto h = (float) area.getHeight();
    const auto levelPosition = meterRange.convertTo0to1 (currentLevel);
    // rowOf turns a 0..1 position into a row from the top: with h = 200, -24 dB (position 0.5) is
    // row 100 and 0 dBFS is row 0.
    const auto rowOf = [&] (float position) { return (int) std::lround (h * (1.0f - position)); };

    // Each segment reaches up to the level or its own limit, whichever is lower, and starts where
    // the one below it ends.
    const auto segment = [&] (float limit, juce::Colour colour, int lowerEdge)
    {
        const auto top = rowOf (juce::jmin (meterRange.convertTo0to1 (limit), levelPosition));
        g.setColour (colour);
        g.fillRect (area.getX(), area.getY() + top, area.getWidth(), lowerEdge - top);
    };

    const auto minus12 = std::pow (10.0f, -0.6f);
    const auto minus3 = std::pow (10.0f, -0.15f);

    // Worked case with h = 200 and level 0.5 (about -6 dB): -12 dB sits at position about 0.707,
    // row 59, and 0.5 at about 0.840, row 32. Green fills rows 59..200, yellow rows 32..59, and
    // red is skipped because 0.5 is below -3 dB.
    segment (minus12, lowColour, area.getHeight());

    // The upper segments start exactly at the row where the one below stopped, so the colours
    // neither gap nor overlap.
    if (currentLevel > minus12)
        segment (minus3, midColour, rowOf (juce::jmin (meterRange.convertTo0to1 (minus12), 1.0f)));

    if (currentLevel > minus3)
        segment (1.0f, highColour, rowOf (juce::jmin (meterRange.convertTo0to1 (minus3), 1.0f)));
}

// -100 dB or less counts as silence at the bottom row. Other marks are clamped into 0..1 and the
// row is truncated: in a 200 px area, -24 dB is row 100 and -3 dB is row 16.
int VectorMeter::rowOfMark (int dB, int height, const juce::NormalisableRange<float>& range)
{
    const auto linear = dB > -100 ? std::pow (10.0f, (float) dB / 20.0f) : 0.0f;
    const auto position = juce::jlimit (0.0f, 1.0f, range.convertTo0to1 (linear));
    return (int) ((1.0f - position) * (float) height);
}

// Each label is the mark without its sign (-12 prints 12), in a 15 px box whose top is the mark's
// row. It uses fonts, so it is called only from onResized and from the message-thread branch of
// drawDefaultScale.
void VectorMeter::drawMarkTexts (juce::Graphics& g, juce::Rectangle<int> area, const juce::NormalisableRange<float>& range)
{
    g.setColour (juce::Colours::black);
    g.setFont (10.0f);

    for (const auto dB : scaleMarksDb)
        g.drawText (juce::String (-dB), area.getX(), rowOfMark (dB, area.getHeight(), range), area.getWidth(), 15,
                    juce::Justification::centred, true);
}

void VectorMeter::drawDefaultScale (juce::Graphics& g, juce::Rectangle<int> area, juce::NormalisableRange<float>& range)
{
    g.setColour (juce::Colours::black);

    for (const auto dB : scaleMarksDb)
        g.fillRect (area.getX(), area.getY() + rowOfMark (dB, area.getHeight(), range), area.getWidth(), 1);

    // The render thread never waits for the message thread: there the texts come from the copy
    // drawn at the last resize, stretched when the image is drawn at another size.
    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr
        && juce::MessageManager::getInstanceWithoutCreating()->isThisTheMessageThread())
    {
        drawMarkTexts (g, area, range);
    }
    else
    {
        // The lock covers only the assignment; drawing happens after it is released, so the swap
        // in onResized never waits for drawing.
        juce::Image texts;

        {
            const juce::SpinLock::ScopedLockType lock (markTextLock);
            texts = markTexts;
        }

        // Until a resize at a non-empty size has happened there is no image, and the scale shows
        // only its lines.
        if (texts.isValid())
            g.drawImage (texts, area.toFloat(), juce::RectanglePlacement::stretchToFit);
    }

    g.setColour (juce::Colours::black);
    g.drawRect (area.getX(), area.getY(), juce::jmax (0, area.getWidth()), juce::jmax (0, area.getHeight()), 1);
}

//==============================================================================
LevelDisplay::LevelDisplay (MultiChannelTaps<float>& taps)
    : tapSet (&taps)
{
    // Change broadcasts from the tap set reach changeListenerCallback, which rebuilds the readers.
    listenTo (taps);
    connectReaders();
    // The text stays empty until the first level arrives, because shownValue starts at -1.
    setText ({}, juce::sendNotification);
    setFont (juce::Font (12.0f));

    if (getJustificationType() != juce::Justification (juce::Justification::centred))
        setJustificationType (juce::Justification::centred);
}

LevelDisplay::~LevelDisplay()
{
    clearReaders();
}

void LevelDisplay::clearReaders()
{
    for (int i = readers.size(); --i >= 0;)
        readers.remove (i);
}

void LevelDisplay::connectReaders()
{
    // At least 1 so the modulo below is defined. With one channel both readers follow tap 0;
    // otherwise they follow taps 0 and 1.
    const auto channels = juce::jmax (1, tapSet->numChannels.load());

    for (int i = 0; i < 2; ++i)
    {
        // Both readers write the same value, so the held peak is the higher of the two channels.
        // release hands ownership to the OwnedArray.
        readers.add (makeReader (tapSet->getTap (i % channels), [this] (float v)
        {
            value = v;
            refreshText();
        }).release());
    }
}

juce::String LevelDisplay::textForLevel (float linearLevel)
{
    // A level of 0 or below, or anything under -100 dB, becomes -100, which toString prints as
    // -inf; a level of 0.5 gives -6.0.
    const auto dB = linearLevel > 0.0f ? juce::jmax (-100.0f, 20.0f * std::log10 (linearLevel)) : -100.0f;
    return juce::Decibels::toString (dB, 1, -100.0f, false, "-inf");
}

void LevelDisplay::refreshText()
{
    // The display holds the highest level until it is clicked.
    if (! (value > shownValue))
        return;

    // A NaN value fails the comparison above, so it never replaces the shown text.
    shownValue = value;
    setText (textForLevel (value), juce::sendNotification);
}

void LevelDisplay::mouseDown (const juce::MouseEvent&)
{
    // With shownValue at -1 and value at 0 the refresh passes, so a click shows -inf and starts a
    // new hold.
    shownValue = -1.0f;
    value = 0.0f;
    refreshText();
}

void LevelDisplay::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // The old readers go before new ones are made, so no reader of a replaced tap keeps writing
    // value.
    clearReaders();
    connectReaders();
}

//==============================================================================
namespace FilmStrip
{
    PeakIndicator::PeakIndicator (GainTap<float>* source)
    {
        setName ("Film Strip Peak Indicator");
        addAndMakeVisible (painter);
        setTap (source);
    }

    PeakIndicator::~PeakIndicator()
    {
        leaveRenderTree();
        // Same order as in VectorMeter: the reader stops before the members its callback uses are
        // destroyed.
        reader.reset();
    }

    void PeakIndicator::setTap (GainTap<float>* source)
    {
        reader = makeReader (source, [this] (float v) { levelStep (v); });
    }

    void PeakIndicator::setFilmStrip (juce::Image strip)
    {
        painter.setFilmStrip (std::move (strip), framesPerStrip);
        // Proportion 0, 0.5 or 1 selects the off, earlier-clip or clipping frame of the three; a
        // new strip shows the current state at once.
        painter.setProportion ((float) state.load() * 0.5f, true);
    }

    void PeakIndicator::levelStep (float x)
    {
        // Example: a level of 1.2 sets state 2 and latches; a later 0.3 gives state 1 until a
        // click clears the latch. NaN counts as below 1, and only a change of state repaints.
        const auto previous = state.load();

        if (x >= 1.0f)
        {
            state = 2;
            clipped = true;
        }
        else
        {
            state = clipped.load() ? 1 : 0;
        }

        if (state.load() != previous)
        {
            painter.setProportion ((float) state.load() * 0.5f, true);
            painter.requestRepaint (true);
        }
    }

    void PeakIndicator::mouseDown (const juce::MouseEvent&)
    {
        // The latch is cleared before the step, so the zero level lands on state 0.
        clipped = false;
        levelStep (0.0f);
    }

    void PeakIndicator::placePainter()
    {
        // Once floating, the painter is a sibling on the parent, so it takes this indicator's
        // bounds in parent coordinates.
        const auto r = floating ? getBoundsInParent() : getLocalBounds();
        painter.setBounds (r);
        passThrough.setBounds (r);
    }

    void PeakIndicator::onResized() { placePainter(); }

    // The light sits on the parent once attached: a move alone must take it along as well.
    void PeakIndicator::onMoved() { placePainter(); }

    void PeakIndicator::addToParent (juce::Component& parentToUse, OpenGLMasterRenderer* masterRenderer, bool)
    {
        if (getParentComponent() != &parentToUse)
            parentToUse.addChildComponent (this);

        registerWithMaster (masterRenderer, parent == nullptr);

        // The painter stops being this indicator's child and is attached to the parent instead,
        // with the pass-through placed beside it.
        removeChildComponent (&painter);
        painter.addToParent (parentToUse, masterRenderer, true);
        passThrough.setVisible (true);
        parentToUse.addAndMakeVisible (passThrough);

        // floating is set before placePainter so that the bounds come out in parent coordinates.
        floating = true;
        placePainter();
        painter.requestRepaint (true);
        // The indicator itself is hidden; its painter and pass-through stay visible on the parent.
        setVisible (false);

        // The pass-through takes over the indicator's click-interception flags.
        bool allowClicks = true, allowClicksOnChildren = true;
        getInterceptsMouseClicks (allowClicks, allowClicksOnChildren);
        passThrough.setInterceptsMouseClicks (allowClicks, allowClicksOnChildren);
    }
} // namespace FilmStrip
} // namespace vdn
