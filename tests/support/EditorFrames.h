#pragma once

// Waiting for an editor's drawing: its frames come from the OpenGL render thread when it composes
// through OpenGL, so the message loop runs until the render thread shows that they happened.

#include <ui/infra/Editor.h>
#include <support/MessageLoop.h>

#include <atomic>
#include <memory>

namespace testing_support
{
    /** Runs the message loop until the render thread has begun a frame for the editor after this
        call (it runs posted jobs at the start of a frame). */
    inline bool frameStarts (vdn::Editor& editor, int timeoutMilliseconds = 10000)
    {
        auto started = std::make_shared<std::atomic<bool>> (false);
        editor.windowContext.executeOnGLThread ([started] (juce::OpenGLContext&) { *started = true; });

        return runMessageLoopUntil ([&]
        {
            editor.windowContext.context.triggerRepaint();
            return started->load();
        }, timeoutMilliseconds);
    }

    /** Runs the message loop until a frame of the editor has begun after this call when it
        composes through OpenGL, or until it shows on screen otherwise. */
    inline bool nextFrameStarts (juce::AudioProcessorEditor& editor)
    {
        if (auto* composed = dynamic_cast<vdn::Editor*> (&editor))
            return frameStarts (*composed);

        return runMessageLoopUntil ([&] { return editor.isShowing(); }, 10000);
    }

    /** Runs the message loop until the editor shows what the user sees: on screen and, when it
        composes through OpenGL, its cover lifted and a whole frame drawn after that. */
    inline bool drawnWhole (juce::AudioProcessorEditor& editor)
    {
        if (! runMessageLoopUntil ([&] { return editor.isShowing(); }, 10000))
            return false;

        auto* composed = dynamic_cast<vdn::Editor*> (&editor);

        if (composed == nullptr)
            return true;

        return runMessageLoopUntil ([&] { return ! composed->blackPane->isVisible()
                                                && ! composed->windowContext.clearOnly.load(); }, 10000)
            && frameStarts (*composed) && frameStarts (*composed);
    }
}
