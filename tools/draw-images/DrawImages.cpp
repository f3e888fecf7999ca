// Draws every image the editor embeds and writes them as PNG files, one file per resource
// ("Upper_Knob_Teal.png" becomes the binary-data resource Upper_Knob_Teal_png).
//
//     tessaline-draw-images [output folder]
//
// Without an argument the files go to the source tree's resources/images. The pictures are plain
// vector drawings (flat fills, gentle gradients) in the band colours of the shared colour table,
// so the files stay small and regenerating them gives the same bytes.

#include <juce_graphics/juce_graphics.h>

#include "core/Constants.h"
#include "editor/EditorImageBank.h"

#include <cmath>
#include <functional>
#include <iostream>

using namespace juce;

namespace
{
    //==============================================================================================
    // Shared palette: dark grey hardware with the band colours as the only accents.

    const Colour outline { 0xff0b0c0e };
    const Colour wellColour { 0xff0e1012 };
    const Colour bezelTop { 0xff4b5158 };
    const Colour bezelBottom { 0xff16181b };
    const Colour raisedTop { 0xff3b4046 };
    const Colour raisedBottom { 0xff24272c };
    const Colour knobTrack { 0xff30343a };
    const Colour markColour { 0xfff0f2f4 };

    /** The band strip's panel in the background image. The strip's knobs are drawn opaque on this
        very colour: an opaque 100-pixel frame is small enough for the PNG compressor to match it
        against the frame above, which keeps the 128-frame strips small. */
    const Colour stripPanel { 0xff25292e };

    constexpr float pi = MathConstants<float>::pi;

    Rectangle<float> circle (Point<float> centre, float radius)
    {
        return { centre.x - radius, centre.y - radius, 2.0f * radius, 2.0f * radius };
    }

    /** The point at the given radius and angle (radians clockwise from 12 o'clock). */
    Point<float> polar (Point<float> centre, float radius, float angle)
    {
        return { centre.x + radius * std::sin (angle), centre.y - radius * std::cos (angle) };
    }

    /** A colour set's accent mixed into the dark face of a lit control, dark enough that the white
        label texts drawn over the buttons stay readable in every set. */
    Colour litFace (Colour accent)
    {
        return Colour (0xff1a1d21).interpolatedWith (accent, accent.getPerceivedBrightness() > 0.7f ? 0.2f : 0.3f);
    }

    /** The accent as an unlit control shows it: dimmed. */
    Colour dimmed (Colour accent)
    {
        return Colour (0xff1a1d21).interpolatedWith (accent, 0.4f);
    }

    void fillVertical (Graphics& g, const Path& shape, Colour top, Colour bottom)
    {
        const auto bounds = shape.getBounds();
        g.setGradientFill (ColourGradient::vertical (top, bounds.getY(), bottom, bounds.getBottom()));
        g.fillPath (shape);
    }

    void fillVertical (Graphics& g, Rectangle<float> ellipse, Colour top, Colour bottom)
    {
        Path p;
        p.addEllipse (ellipse);
        fillVertical (g, p, top, bottom);
    }

    Path roundedBox (Rectangle<float> r, float radius, bool roundLeft = true, bool roundRight = true)
    {
        Path p;
        p.addRoundedRectangle (r.getX(), r.getY(), r.getWidth(), r.getHeight(), radius, radius,
                               roundLeft, roundRight, roundLeft, roundRight);
        return p;
    }

    /** A raised control surface: gradient face, dark outline, faint highlight along its top. */
    void drawRaised (Graphics& g, const Path& shape, Colour top, Colour bottom, float highlight = 0.09f)
    {
        fillVertical (g, shape, top, bottom);

        g.saveState();
        g.reduceClipRegion (shape);
        const auto b = shape.getBounds();
        g.setGradientFill (ColourGradient::vertical (Colours::white.withAlpha (highlight), b.getY(),
                                                     Colours::transparentWhite, b.getY() + 6.0f));
        g.fillRect (b.withHeight (6.0f));
        g.restoreState();

        g.setColour (outline);
        g.strokePath (shape, PathStrokeType (1.0f));
    }

    /** A sunken dark box: the background of value read-outs and displays. */
    void drawSunken (Graphics& g, Rectangle<float> r, float radius)
    {
        const auto shape = roundedBox (r, radius);
        fillVertical (g, shape, Colour (0xff0b0c0e), Colour (0xff16191c));

        g.saveState();
        g.reduceClipRegion (shape);
        g.setGradientFill (ColourGradient::vertical (Colours::black.withAlpha (0.6f), r.getY(),
                                                     Colours::transparentBlack, r.getY() + 5.0f));
        g.fillRect (r.withHeight (5.0f));
        g.restoreState();

        g.setColour (Colour (0xff3a3f46));
        g.strokePath (roundedBox (r.reduced (0.5f), radius), PathStrokeType (1.0f));
    }

    /** A round metal bezel with a dark well inside it, for round buttons and lights. */
    void drawBezel (Graphics& g, Point<float> centre, float radius, float wellRadius)
    {
        fillVertical (g, circle (centre, radius), bezelTop, bezelBottom);
        g.setColour (outline);
        g.drawEllipse (circle (centre, radius), 1.0f);
        g.setColour (wellColour);
        g.fillEllipse (circle (centre, wellRadius));
    }

    //==============================================================================================
    // Knobs

    constexpr float knobStartAngle = -0.75f * pi;
    constexpr float knobEndAngle = 0.75f * pi;

    /** One knob frame in a square area: a value arc in the accent colour grows clockwise from the
        7 o'clock minimum around a dark body with a pointer. At position 0 no arc is drawn. */
    void drawKnob (Graphics& g, Rectangle<float> area, Colour accent, float position)
    {
        const auto s = area.getWidth() / 100.0f;
        const auto c = area.getCentre();
        const PathStrokeType arcStroke (6.0f * s, PathStrokeType::curved, PathStrokeType::rounded);

        const auto arc = [&] (float from, float to)
        {
            Path p;
            p.addCentredArc (c.x, c.y, 43.0f * s, 43.0f * s, 0.0f, from, to, true);
            return p;
        };

        g.setColour (knobTrack);
        g.strokePath (arc (knobStartAngle, knobEndAngle), arcStroke);

        const auto angle = knobStartAngle + position * (knobEndAngle - knobStartAngle);

        if (position > 0.0f)
        {
            g.setColour (accent);
            g.strokePath (arc (knobStartAngle, angle), arcStroke);
        }

        g.setColour (Colours::black.withAlpha (0.45f));
        g.fillEllipse (circle (c.translated (0.0f, 1.5f * s), 35.0f * s));

        fillVertical (g, circle (c, 33.0f * s), bezelTop, bezelBottom);
        fillVertical (g, circle (c, 27.0f * s), Colour (0xff262a2f), Colour (0xff383d43));
        g.setColour (outline);
        g.drawEllipse (circle (c, 33.0f * s), 1.0f);

        Path pointer;
        pointer.startNewSubPath (polar (c, 11.0f * s, angle));
        pointer.lineTo (polar (c, 28.0f * s, angle));
        g.setColour (markColour);
        g.strokePath (pointer, PathStrokeType (4.0f * s, PathStrokeType::curved, PathStrokeType::rounded));
    }

    /** A 128-frame knob strip, transparent or opaque on the given background. */
    Image drawKnobStrip (int size, Colour accent, Colour background = Colours::transparentBlack)
    {
        const auto frames = EditorImageBank::knobStripFrames;
        Image strip (background.isOpaque() ? Image::RGB : Image::ARGB, size, size * frames, true);
        Graphics g (strip);
        g.fillAll (background);

        for (int frame = 0; frame < frames; ++frame)
            drawKnob (g, Rectangle<int> (0, frame * size, size, size).toFloat(), accent,
                      (float) frame / (float) (frames - 1));

        return strip;
    }

    //==============================================================================================
    // Band strip buttons

    /** The round ON / MUTE / SOLO button. Off: a dark face with a dim ring of the accent; on: a
        tinted face with a bright ring and a soft halo. */
    void drawRoundButton (Graphics& g, Rectangle<float> area, Colour accent, bool on)
    {
        const auto c = area.getCentre();

        drawBezel (g, c, 35.0f, 30.5f);

        if (on)
        {
            g.setColour (accent.withAlpha (0.3f));
            g.drawEllipse (circle (c, 29.5f), 2.0f);
            fillVertical (g, circle (c, 27.0f), litFace (accent).brighter (0.25f), litFace (accent));
            g.setColour (accent);
            g.drawEllipse (circle (c, 26.5f), 3.0f);
        }
        else
        {
            fillVertical (g, circle (c, 27.0f), raisedTop, raisedBottom);
            g.setColour (dimmed (accent));
            g.drawEllipse (circle (c, 26.5f), 2.0f);
        }

        g.setColour (Colours::white.withAlpha (0.06f));
        g.fillEllipse (c.x - 17.0f, c.y - 23.0f, 34.0f, 14.0f);
    }

    /** A rectangular push button (KEY LISTEN and the three filter-shape segments). Off: raised
        grey; on: a tinted face, an accent outline and a short lit bar along its foot. */
    void drawSegmentButton (Graphics& g, Rectangle<float> area, bool roundLeft, bool roundRight,
                            Colour accent, bool on)
    {
        const auto r = area.reduced (1.0f);
        const auto shape = roundedBox (r, 7.0f, roundLeft, roundRight);

        if (! on)
        {
            drawRaised (g, shape, raisedTop, raisedBottom);
            return;
        }

        drawRaised (g, shape, litFace (accent).brighter (0.2f), litFace (accent), 0.12f);
        g.setColour (accent);
        g.strokePath (roundedBox (r.reduced (1.0f), 6.0f, roundLeft, roundRight), PathStrokeType (1.5f));

        const auto bar = Rectangle<float> (r.getWidth() * 0.3f, 3.0f)
                             .withCentre ({ r.getCentreX(), r.getBottom() - 5.0f });
        g.fillRoundedRectangle (bar, 1.5f);
    }

    /** The vertical dynamics switch: a lever in a slot, down when off, up over a lit slot when on. */
    void drawPanelSwitch (Graphics& g, Rectangle<float> area, Colour accent, bool on)
    {
        drawRaised (g, roundedBox (area.reduced (2.0f), 8.0f), Colour (0xff33373d), Colour (0xff1c1f22));

        const Rectangle<float> slot (area.getCentreX() - 5.0f, 10.0f, 10.0f, area.getHeight() - 20.0f);
        g.setColour (wellColour);
        g.fillRoundedRectangle (slot, 5.0f);

        if (on)
        {
            g.setColour (accent);
            g.fillRoundedRectangle (slot.reduced (2.0f), 3.0f);
        }

        const auto leverY = on ? 7.0f : area.getHeight() - 7.0f - 26.0f;
        const Rectangle<float> lever (area.getCentreX() - 16.0f, leverY, 32.0f, 26.0f);

        g.setColour (Colours::black.withAlpha (0.4f));
        g.fillRoundedRectangle (lever.translated (0.0f, 2.0f), 5.0f);
        drawRaised (g, roundedBox (lever, 5.0f), Colour (0xff6d737b), Colour (0xff383c42), 0.2f);

        for (int i = -1; i <= 1; ++i)
        {
            const auto y = lever.getCentreY() + 5.0f * (float) i;
            g.setColour (Colour (0xff202327));
            g.fillRect (lever.getX() + 7.0f, y - 1.0f, lever.getWidth() - 14.0f, 1.0f);
            g.setColour (Colours::white.withAlpha (0.15f));
            g.fillRect (lever.getX() + 7.0f, y, lever.getWidth() - 14.0f, 1.0f);
        }
    }

    //==============================================================================================
    // Editor-wide pieces

    /** Clip light frame: 0 never clipped (dark), 1 clipped earlier (dim red), 2 clipping now. */
    void drawIndicatorLight (Graphics& g, Rectangle<float> area, int state)
    {
        const auto c = area.getCentre();

        drawBezel (g, c, 34.0f, 28.0f);

        const Colour lens[] { Colour (0xff3a1111), Colour (0xff9a2119), Colour (0xffff4a36) };
        const auto colour = lens[state];

        g.setGradientFill (ColourGradient (colour.brighter (state == 0 ? 0.15f : 0.45f), c.translated (-7.0f, -9.0f),
                                           colour.darker (0.5f), c.translated (0.0f, 25.0f), true));
        g.fillEllipse (circle (c, 25.0f));

        if (state == 2)
        {
            g.setGradientFill (ColourGradient (colour.withAlpha (0.55f), c, colour.withAlpha (0.0f),
                                               c.translated (44.0f, 0.0f), true));
            g.fillEllipse (circle (c, 44.0f));
        }

        g.setColour (Colours::white.withAlpha (state == 0 ? 0.10f : 0.30f));
        g.fillEllipse (c.x - 13.0f, c.y - 19.0f, 16.0f, 10.0f);
    }

    /** The gain fader's thumb: a grooved cap with a bright centre line marking the value. */
    void drawFaderThumb (Graphics& g, Rectangle<float> area)
    {
        const auto body = area.reduced (2.0f, 1.0f);
        drawRaised (g, roundedBox (body, 4.0f), Colour (0xff676d75), Colour (0xff2b2f34), 0.2f);

        const auto cy = body.getCentreY();

        for (const auto offset : { -20.0f, -14.0f, -8.0f, 8.0f, 14.0f, 20.0f })
        {
            g.setColour (Colour (0xff1b1d20));
            g.fillRect (body.getX() + 4.0f, cy + offset - 1.0f, body.getWidth() - 8.0f, 1.0f);
            g.setColour (Colours::white.withAlpha (0.14f));
            g.fillRect (body.getX() + 4.0f, cy + offset, body.getWidth() - 8.0f, 1.0f);
        }

        g.setColour (markColour);
        g.fillRect (body.getX() + 1.0f, cy - 1.0f, body.getWidth() - 2.0f, 2.0f);
    }

    /** A toolbar button face; the hover face is lighter with a brighter rim. */
    void drawToolbarButton (Graphics& g, Rectangle<float> area, bool hover)
    {
        const auto shape = roundedBox (area.reduced (2.0f), 8.0f);
        drawRaised (g, shape, hover ? Colour (0xff50565e) : raisedTop, hover ? Colour (0xff2f3338) : raisedBottom,
                    hover ? 0.16f : 0.09f);

        if (hover)
        {
            g.setColour (Colour (0xff7c848d));
            g.strokePath (roundedBox (area.reduced (3.0f), 7.0f), PathStrokeType (1.0f));
        }
    }

    /** The round zoom button: a magnifier on a raised disc. */
    void drawZoomButton (Graphics& g, Rectangle<float> area, bool hover)
    {
        const auto c = area.getCentre();
        Path disc;
        disc.addEllipse (circle (c, 20.5f));
        drawRaised (g, disc, hover ? Colour (0xff50565e) : raisedTop, hover ? Colour (0xff2f3338) : raisedBottom,
                    hover ? 0.16f : 0.09f);

        const auto lensCentre = c.translated (-2.5f, -2.5f);
        g.setColour (hover ? Colours::white : Colour (0xffc9ced4));
        g.drawEllipse (circle (lensCentre, 7.5f), 2.5f);

        Path handle;
        handle.startNewSubPath (polar (lensCentre, 8.5f, 0.75f * pi));
        handle.lineTo (polar (lensCentre, 16.0f, 0.75f * pi));
        g.strokePath (handle, PathStrokeType (3.5f, PathStrokeType::curved, PathStrokeType::rounded));
    }

    /** The product mark: six bars in the band colours rising like a response, beside the name. */
    void drawLogo (Graphics& g, Rectangle<float> area, const Font& font)
    {
        const auto s = area.getHeight() / 58.0f;
        const float heights[] { 0.45f, 0.7f, 0.95f, 0.6f, 0.8f, 0.5f };
        const auto base = area.getY() + 50.0f * s;

        for (int i = 0; i < 6; ++i)
        {
            const auto h = heights[i] * 42.0f * s;
            g.setColour (bandColours[(size_t) i]);
            g.fillRoundedRectangle (area.getX() + (4.0f + 8.0f * (float) i) * s, base - h, 5.0f * s, h, 2.0f * s);
        }

        g.setColour (markColour);
        g.setFont (font.withHeight (50.0f * s).withExtraKerningFactor (0.06f));
        g.drawText ("TESSALINE", area.withTrimmedLeft (60.0f * s).withTrimmedTop (2.0f * s),
                    Justification::centredLeft, false);
    }

    /** The band-select handle: a dark disc with a ring of the accent and a mark; the selected form
        adds a white outer ring. */
    void drawDot (Graphics& g, Rectangle<float> area, Colour accent, const std::function<void (Graphics&, Point<float>)>& mark,
                  bool selected)
    {
        const auto c = area.getCentre();

        if (selected)
        {
            g.setColour (Colours::white);
            g.drawEllipse (circle (c, 18.5f), 2.0f);
        }

        g.setColour (Colour (0xf21a1c1f));
        g.fillEllipse (circle (c, 14.5f));
        g.setColour (accent);
        g.drawEllipse (circle (c, 14.0f), 3.0f);
        g.setColour (markColour);
        mark (g, c);
    }

    //==============================================================================================

    class Painter
    {
    public:
        explicit Painter (File folder) : outputFolder (std::move (folder)) {}

        bool loadFont (const String& fileName, Font& font)
        {
            auto* data = fontData.add (new MemoryBlock());

            if (! File (TESSALINE_FONTS_DIR).getChildFile (fileName).loadFileAsData (*data))
                return false;

            font = Font (Typeface::createSystemTypefaceFor (data->getData(), data->getSize()));
            return true;
        }

        /** Writes one image; the file name is the resource name with ".png" in place of "_png". */
        void save (const String& resourceName, const Image& image)
        {
            const auto file = outputFolder.getChildFile (resourceName.dropLastCharacters (4) + ".png");
            file.deleteFile();

            FileOutputStream out (file);
            PNGImageFormat png;

            if (! out.openedOk() || ! png.writeImageToStream (image, out))
            {
                std::cerr << "cannot write " << file.getFullPathName() << std::endl;
                failed = true;
            }

            ++written;
        }

        void draw (const String& resourceName, int width, int height, const std::function<void (Graphics&, Rectangle<float>)>& paint)
        {
            Image image (Image::ARGB, width, height, true);
            {
                Graphics g (image);
                paint (g, image.getBounds().toFloat());
            }
            save (resourceName, image);
        }

        File outputFolder;
        OwnedArray<MemoryBlock> fontData;
        int written = 0;
        bool failed = false;
    };

    void drawColourSets (Painter& p)
    {
        for (size_t i = 0; i < (size_t) EditorImageBank::numColourSets; ++i)
        {
            const String word (EditorImageBank::colourWords[i]);
            const auto accent = bandColours[i];

            p.save ("Upper_Knob_" + word + "_png", drawKnobStrip (100, accent, stripPanel));
            p.save ("Lower_Knob_" + word + "_png", drawKnobStrip (68, accent));

            p.draw ("Panel_Switch_On_" + word + "_png", 50, 88, [&] (Graphics& g, auto r) { drawPanelSwitch (g, r, accent, true); });
            p.draw ("Key_Listen_" + word + "_Hover_png", 90, 40, [&] (Graphics& g, auto r) { drawSegmentButton (g, r, true, true, accent, true); });

            for (const auto on : { false, true })
                p.draw ("Button_" + word + (on ? "_On_png" : "_Off_png"), 75, 75,
                        [&] (Graphics& g, auto r) { drawRoundButton (g, r, accent, on); });

            p.draw ("Triple_Left_" + word + "_btn_png", 81, 45, [&] (Graphics& g, auto r) { drawSegmentButton (g, r, true, false, accent, true); });
            p.draw ("Triple_Center_" + word + "_btn_png", 71, 45, [&] (Graphics& g, auto r) { drawSegmentButton (g, r, false, false, accent, true); });
            p.draw ("Triple_Right_" + word + "_btn_png", 84, 45, [&] (Graphics& g, auto r) { drawSegmentButton (g, r, false, true, accent, true); });
        }

        // Off images that every colour set shares.
        const auto grey = Colour (0xff808080);
        p.draw ("Panel_Switch_Off_png", 50, 88, [&] (Graphics& g, auto r) { drawPanelSwitch (g, r, grey, false); });
        p.draw ("Key_Listen_png", 90, 40, [&] (Graphics& g, auto r) { drawSegmentButton (g, r, true, true, grey, false); });
        p.draw ("Triple_Left_btn_png", 81, 45, [&] (Graphics& g, auto r) { drawSegmentButton (g, r, true, false, grey, false); });
        p.draw ("Triple_Center_btn_png", 71, 45, [&] (Graphics& g, auto r) { drawSegmentButton (g, r, false, false, grey, false); });
        p.draw ("Triple_Right_btn_png", 84, 45, [&] (Graphics& g, auto r) { drawSegmentButton (g, r, false, true, grey, false); });
    }

    void drawBandDots (Painter& p, const Font& digitFont)
    {
        for (int handle = 0; handle < 8; ++handle)
        {
            const auto accent = bandColours[(size_t) handle];
            const auto name = handle < 6 ? String (handle + 1) : String (handle == 6 ? "right" : "left");

            // The high-pass handle points right, the low-pass handle left; bands show their number.
            const auto mark = [handle, &digitFont] (Graphics& g, Point<float> c)
            {
                if (handle < 6)
                {
                    g.setFont (digitFont.withHeight (19.0f));
                    g.drawText (String (handle + 1), circle (c.translated (0.0f, 0.5f), 10.0f), Justification::centred, false);
                    return;
                }

                const auto direction = handle == 6 ? 1.0f : -1.0f;
                Path chevron;
                chevron.startNewSubPath (c.x - 3.0f * direction, c.y - 6.0f);
                chevron.lineTo (c.x + 3.5f * direction, c.y);
                chevron.lineTo (c.x - 3.0f * direction, c.y + 6.0f);
                g.strokePath (chevron, PathStrokeType (3.0f, PathStrokeType::curved, PathStrokeType::rounded));
            };

            p.draw ("Dot_" + name + "_btn_png", 42, 42, [&] (Graphics& g, auto r) { drawDot (g, r, accent, mark, false); });
            p.draw ("Dot_" + name + "_active_btn_png", 42, 42, [&] (Graphics& g, auto r) { drawDot (g, r, accent, mark, true); });

            Image grey (Image::ARGB, 42, 42, true);
            {
                Graphics g (grey);
                drawDot (g, grey.getBounds().toFloat(), accent, mark, false);
            }
            grey.multiplyAllAlphas (0.5f);
            p.save ("Dot_" + name + "_grey_btn_png", grey);
        }
    }

    void drawBackground (Graphics& g, Rectangle<float> area)
    {
        g.setGradientFill (ColourGradient::vertical (Colour (0xff25292e), 0.0f, Colour (0xff15171a), area.getBottom()));
        g.fillRect (area);

        // Toolbar band along the top.
        g.setColour (Colours::black.withAlpha (0.25f));
        g.fillRect (0.0f, 0.0f, area.getWidth(), 66.0f);
        g.setColour (outline);
        g.fillRect (0.0f, 66.0f, area.getWidth(), 1.0f);

        // Wells of the two gain controls at the outer edges.
        for (const auto x : { 13.0f, 1306.0f })
            drawSunken (g, { x - 3.0f, 8.0f, 58.0f, 684.0f }, 8.0f);

        // The spectrum area (the grid paints it black; this frames it) and the band strip's panel.
        g.setColour (Colours::black);
        g.fillRect (75.0f, 67.0f, 871.0f, 633.0f);

        // Flat, so that the opaque knob frames sit on it without a seam.
        const auto strip = Rectangle<float> (946.0f, 67.0f, 346.0f, 633.0f).reduced (3.0f, 0.0f).withTrimmedBottom (3.0f);
        g.setColour (stripPanel);
        g.fillRoundedRectangle (strip, 8.0f);
        g.setColour (outline);
        g.drawRoundedRectangle (strip.reduced (0.5f), 8.0f, 1.0f);

        // A groove between the strip's dynamics section and its equaliser section, in the gap
        // under the RMS and detector-source row.
        const auto grooveY = strip.getY() + 355.0f;
        g.setColour (outline);
        g.fillRect (strip.getX() + 12.0f, grooveY, strip.getWidth() - 24.0f, 1.0f);
        g.setColour (Colours::white.withAlpha (0.07f));
        g.fillRect (strip.getX() + 12.0f, grooveY + 1.0f, strip.getWidth() - 24.0f, 1.0f);
    }

    void drawSingleImages (Painter& p, const Font& logoFont)
    {
        p.draw ("TLN_Interface_Background_png", 1367, 700, drawBackground);
        p.draw ("VDN_TLN_Logo_png", 313, 58, [&] (Graphics& g, auto r) { drawLogo (g, r, logoFont); });
        p.draw ("Patch_Notes_Logo_png", 374, 112, [&] (Graphics& g, auto r)
        {
            drawLogo (g, r.withSizeKeepingCentre (r.getWidth(), 69.0f), logoFont);
        });
        p.draw ("TLN_Slider_Cropped_png", 32, 62, drawFaderThumb);

        p.draw ("Indicator_light_png", 100, 300, [] (Graphics& g, auto r)
        {
            for (int state = 0; state < 3; ++state)
                drawIndicatorLight (g, r.withHeight (100.0f).withY (100.0f * (float) state), state);
        });

        for (const auto hover : { false, true })
        {
            const String suffix (hover ? "_Hover_png" : "_png");
            p.draw ("Topbar_Round" + suffix, 45, 45, [&] (Graphics& g, auto r) { drawZoomButton (g, r, hover); });
            p.draw ("Topbar_Button_Wide" + suffix, 155, 55, [&] (Graphics& g, auto r) { drawToolbarButton (g, r, hover); });
            p.draw ("Topbar_Button" + suffix, 140, 55, [&] (Graphics& g, auto r) { drawToolbarButton (g, r, hover); });
        }

        // The limiter's screen is opaque; its glass only brightens the top edge (alpha <= 128).
        p.draw ("small_window_display_png", 85, 39, [] (Graphics& g, auto r)
        {
            g.fillAll (Colour (0xff1b1e22));
            drawSunken (g, r.reduced (2.0f), 5.0f);
        });
        p.draw ("small_window_glass_png", 85, 39, [] (Graphics& g, auto r)
        {
            const auto pane = roundedBox (r.reduced (3.0f), 4.0f);
            g.setGradientFill (ColourGradient::vertical (Colours::white.withAlpha (0.2f), r.getY() + 3.0f,
                                                         Colours::transparentWhite, r.getY() + 0.55f * r.getHeight()));
            g.fillPath (pane);
            g.setColour (Colours::white.withAlpha (0.12f));
            g.strokePath (pane, PathStrokeType (1.0f));
        });

        p.draw ("Channel_Select_Box_png", 52, 52, [] (Graphics& g, auto r)
        {
            drawRaised (g, roundedBox (r.reduced (1.0f), 7.0f), raisedTop, Colour (0xff1c1f23));
            drawSunken (g, r.reduced (5.0f), 5.0f);
        });

        // Plain read-out boxes (no text: the value boxes draw their own).
        p.draw ("Value_Box_png", 80, 30, [] (Graphics& g, auto r) { drawSunken (g, r.reduced (1.0f), 5.0f); });
        p.draw ("RMS_Box_png", 85, 40, [] (Graphics& g, auto r) { drawSunken (g, r.reduced (1.0f), 6.0f); });
        p.draw ("Detector_Value_Box_png", 105, 40, [] (Graphics& g, auto r) { drawSunken (g, r.reduced (1.0f), 6.0f); });

        // The spectrum window: a bevelled frame around a nearly clear pane, so that the grid and
        // the spectra behind it show through.
        p.draw ("Large_spectrum_window_png", 872, 633, [] (Graphics& g, auto r)
        {
            const auto pane = r.reduced (8.0f);
            Path frame = roundedBox (r.reduced (0.5f), 10.0f);
            frame.addRoundedRectangle (pane, 5.0f);
            frame.setUsingNonZeroWinding (false);
            fillVertical (g, frame, Colour (0xe0434950), Colour (0xe0181a1d));
            g.setColour (outline);
            g.strokePath (roundedBox (r.reduced (0.5f), 10.0f), PathStrokeType (1.0f));

            g.setColour (Colours::black.withAlpha (0.07f));
            g.fillRoundedRectangle (pane, 5.0f);
            g.setGradientFill (ColourGradient::vertical (Colours::white.withAlpha (0.06f), pane.getY(),
                                                         Colours::transparentWhite, pane.getY() + 0.35f * pane.getHeight()));
            g.fillRoundedRectangle (pane, 5.0f);

            g.setColour (Colours::black.withAlpha (0.7f));
            g.drawRoundedRectangle (pane, 5.0f, 1.5f);
        });
    }
}

int main (int argc, char* argv[])
{
    ScopedJuceInitialiser_GUI juce;

    Painter painter (argc > 1 ? File::getCurrentWorkingDirectory().getChildFile (argv[1]) : File (TESSALINE_IMAGES_DIR));

    if (! painter.outputFolder.createDirectory())
    {
        std::cerr << "cannot create " << painter.outputFolder.getFullPathName() << std::endl;
        return 1;
    }

    Font logoFont, digitFont;

    if (! painter.loadFont ("RobotoCondensed-Bold.ttf", logoFont) || ! painter.loadFont ("PTSans-Bold.ttf", digitFont))
    {
        std::cerr << "cannot read the fonts in " << TESSALINE_FONTS_DIR << std::endl;
        return 1;
    }

    drawColourSets (painter);
    drawBandDots (painter, digitFont);
    drawSingleImages (painter, logoFont);

    std::cout << painter.written << " images in " << painter.outputFolder.getFullPathName() << std::endl;
    return painter.failed ? 1 : 0;
}
