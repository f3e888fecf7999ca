// Shows the editor of a real processor in a window of its own on the X display (DISPLAY, e.g.
// under Xvfb) and writes what the window shows, the OpenGL layer with the framework's components
// on top, to a PNG file:
//
//     tessaline-render-editor [--zoom PERCENT] [--preset-name NAME] <output.png>
//
// The settings come from a fresh temporary home, so the editor opens as on a first start: at the
// default zoom of 100 % unless --zoom stores another one (50 to 180) first, and with the preset
// name "No Preset" unless --preset-name gives another.

#include <processor/PluginProcessor.h>
#include <core/ApplicationProperties.h>

#include <support/EditorFrames.h>
#include <support/PrivateHome.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <iostream>

namespace
{
    // Xvfb runs without a window manager and refuses some requests a plug-in window makes;
    // Xlib's default handler would end the program on the first such error.
    int ignoreXErrors (Display*, XErrorEvent*) { return 0; }

    /** What the screen shows in the window, with every window inside it; invalid when the window
        cannot be read. */
    juce::Image captureWindow (::Window window)
    {
        auto* display = ::XOpenDisplay (nullptr);

        if (display == nullptr)
            return {};

        juce::Image result;
        XWindowAttributes attributes {};

        if (::XGetWindowAttributes (display, window, &attributes) != 0)
        {
            if (auto* xImage = ::XGetImage (display, window, 0, 0, (unsigned) attributes.width, (unsigned) attributes.height,
                                            AllPlanes, ZPixmap))
            {
                // The channels, wherever the visual keeps them.
                const auto channel = [] (unsigned long pixel, unsigned long mask)
                {
                    if (mask == 0)
                        return (juce::uint8) 0;

                    auto value = pixel & mask;
                    while ((mask & 1) == 0)
                    {
                        mask >>= 1;
                        value >>= 1;
                    }
                    return (juce::uint8) (value * 255 / mask);
                };

                result = juce::Image (juce::Image::RGB, attributes.width, attributes.height, false);
                const juce::Image::BitmapData pixels (result, juce::Image::BitmapData::writeOnly);

                for (int y = 0; y < attributes.height; ++y)
                {
                    for (int x = 0; x < attributes.width; ++x)
                    {
                        const auto pixel = XGetPixel (xImage, x, y);
                        pixels.setPixelColour (x, y, juce::Colour (channel (pixel, xImage->red_mask),
                                                                   channel (pixel, xImage->green_mask),
                                                                   channel (pixel, xImage->blue_mask)));
                    }
                }

                XDestroyImage (xImage);
            }
        }

        ::XCloseDisplay (display);
        return result;
    }

    struct Options
    {
        juce::File output;
        double zoomPercent = vdn::defaultZoomPercent;
        juce::String presetName;
    };

    /** The options from the command line; false when they cannot be read. */
    bool readOptions (int argc, char** argv, Options& options)
    {
        juce::String outputName;

        for (int i = 1; i < argc; ++i)
        {
            const juce::String argument (argv[i]);

            if ((argument == "--zoom" || argument == "--preset-name") && i + 1 < argc)
            {
                const juce::String value (argv[++i]);

                if (argument == "--preset-name")
                {
                    options.presetName = value;
                    continue;
                }

                options.zoomPercent = value.getDoubleValue();

                if (! value.containsOnly ("0123456789.") || options.zoomPercent < vdn::minimumZoomPercent
                    || options.zoomPercent > vdn::maximumZoomPercent)
                    return false;
            }
            else if (outputName.isEmpty() && ! argument.startsWith ("--"))
            {
                outputName = argument;
            }
            else
            {
                return false;
            }
        }

        if (outputName.isEmpty())
            return false;

        options.output = juce::File::getCurrentWorkingDirectory().getChildFile (outputName);
        return true;
    }

    int render (const Options& options)
    {
        const auto& output = options.output;

        {
            // The zoom the editor opens at is the one stored in the user's settings.
            juce::ApplicationProperties settings;
            vdn::initApplicationProperties (settings, "Tessaline");
            if (! vdn::writeUserSetting (settings, vdn::zoomPercentKey, options.zoomPercent))
            {
                std::cerr << "could not store the zoom\n";
                return 1;
            }
        }

        TessaAudioProcessor processor;

        if (options.presetName.isNotEmpty())
            processor.stateTree.setProperty (vdn::Keys::CurrentPresetName, options.presetName, nullptr);

        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());

        if (editor == nullptr)
        {
            std::cerr << "the processor made no editor\n";
            return 1;
        }

        editor->setTopLeftPosition (0, 0);
        editor->addToDesktop (0);
        editor->setVisible (true);

        juce::Image picture;

        if (! testing_support::drawnWhole (*editor))
            std::cerr << "the editor did not finish drawing\n";
        else if (auto* peer = editor->getPeer())
            picture = captureWindow ((::Window) peer->getNativeHandle());

        processor.editorBeingDeleted (editor.get());
        editor.reset();

        if (! picture.isValid())
        {
            std::cerr << "could not read the editor's window\n";
            return 1;
        }

        output.deleteFile();
        juce::FileOutputStream stream (output);
        juce::PNGImageFormat png;

        if (! stream.openedOk() || ! png.writeImageToStream (picture, stream))
        {
            std::cerr << "could not write " << output.getFullPathName() << "\n";
            return 1;
        }

        std::cout << output.getFullPathName() << ": " << picture.getWidth() << " x " << picture.getHeight() << "\n";
        return 0;
    }
}

int main (int argc, char** argv)
{
    // Resolved before the home changes.
    Options options;

    if (! readOptions (argc, argv, options))
    {
        std::cerr << "usage: tessaline-render-editor [--zoom PERCENT] [--preset-name NAME] <output.png>\n"
                     "       PERCENT from 50 to 180\n";
        return 2;
    }

    const testing_support::PrivateHome home ("tessaline-render");

    ::XInitThreads();
    ::XSetErrorHandler (ignoreXErrors);

    const juce::ScopedJuceInitialiser_GUI juce;
    return render (options);
}
