// Opens the plug-in's editor the way a Linux VST3 host does: the host loads the bundle's library,
// makes the component and its edit controller and connects them, asks the controller for its
// view and attaches the view to an X window of its own. The host's thread serves the plug-in's
// file descriptors and timers through the run loop it offers with its frame, so the plug-in's
// interface runs on the host's thread, as under a real host.

#include <juce_audio_processors/juce_audio_processors.h>
#include <gtest/gtest.h>

#define JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY 1
#include <juce_audio_processors/format_types/juce_VST3Headers.h>

#include <support/FilteredStderr.h>
#include <support/StoredZoom.h>
#include <support/X11HostWindow.h>

#include <dlfcn.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <vector>

using namespace Steinberg;

namespace
{
    /** The library inside the bundle built with the tests (or the one TESSALINE_VST3_BUNDLE names). */
    juce::File bundleLibrary()
    {
        const juce::File bundle { juce::SystemStats::getEnvironmentVariable ("TESSALINE_VST3_BUNDLE", TESSALINE_VST3_BUNDLE) };
        const auto libraries = bundle.getChildFile ("Contents").findChildFiles (juce::File::findFiles, true, "*.so");
        return libraries.isEmpty() ? juce::File() : libraries.getFirst();
    }

    /** What the host tells the plug-in about itself. It makes no objects for the plug-in: the
        component and the controller reach each other through their direct connection. */
    class HostApplication : public Vst::IHostApplication
    {
    public:
        tresult PLUGIN_API getName (Vst::String128 name) override
        {
            const char16_t text[] = u"Tessaline tests";
            std::copy (std::begin (text), std::end (text), name);
            return kResultOk;
        }

        tresult PLUGIN_API createInstance (TUID, TUID, void** object) override
        {
            *object = nullptr;
            return kNotImplemented;
        }

        tresult PLUGIN_API queryInterface (const TUID iid, void** object) override
        {
            if (FUnknownPrivate::iidEqual (iid, Vst::IHostApplication::iid) || FUnknownPrivate::iidEqual (iid, FUnknown::iid))
            {
                *object = this;
                return kResultOk;
            }

            *object = nullptr;
            return kNoInterface;
        }

        // Lives as long as the plug-in it serves.
        uint32 PLUGIN_API addRef() override  { return 1; }
        uint32 PLUGIN_API release() override { return 1; }
    };

    /** The host's frame around the view, with the run loop of the host's thread: file descriptors
        the plug-in registers are served when they become readable, its timers when they fall due. */
    class HostFrame : public IPlugFrame,
                      public Linux::IRunLoop
    {
    public:
        explicit HostFrame (testing_support::X11HostWindow& w) : window (w) {}

        ~HostFrame() { EXPECT_TRUE (handlers.empty() && timers.empty()) << "the plug-in left the run loop"; }

        tresult PLUGIN_API queryInterface (const TUID iid, void** object) override
        {
            if (FUnknownPrivate::iidEqual (iid, IPlugFrame::iid) || FUnknownPrivate::iidEqual (iid, FUnknown::iid))
                *object = static_cast<IPlugFrame*> (this);
            else if (FUnknownPrivate::iidEqual (iid, Linux::IRunLoop::iid))
                *object = static_cast<Linux::IRunLoop*> (this);
            else
            {
                *object = nullptr;
                return kNoInterface;
            }

            return kResultOk;
        }

        // The frame lives on the test's stack and outlives the view.
        uint32 PLUGIN_API addRef() override  { return 1; }
        uint32 PLUGIN_API release() override { return 1; }

        /** The plug-in asks for a new size: the host's window takes it and tells the view. */
        tresult PLUGIN_API resizeView (IPlugView* view, ViewRect* newSize) override
        {
            if (view == nullptr || newSize == nullptr)
                return kInvalidArgument;

            window.resize (newSize->getWidth(), newSize->getHeight());
            return view->onSize (newSize);
        }

        tresult PLUGIN_API registerEventHandler (Linux::IEventHandler* handler, Linux::FileDescriptor fd) override
        {
            if (handler == nullptr)
                return kInvalidArgument;

            handlers.push_back ({ handler, fd });
            return kResultTrue;
        }

        tresult PLUGIN_API unregisterEventHandler (Linux::IEventHandler* handler) override
        {
            handlers.erase (std::remove_if (handlers.begin(), handlers.end(), [handler] (const auto& h) { return h.handler == handler; }),
                            handlers.end());
            return kResultTrue;
        }

        tresult PLUGIN_API registerTimer (Linux::ITimerHandler* handler, Linux::TimerInterval milliseconds) override
        {
            if (handler == nullptr || milliseconds == 0)
                return kInvalidArgument;

            const auto interval = std::chrono::milliseconds (milliseconds);
            timers.push_back ({ handler, interval, std::chrono::steady_clock::now() + interval });
            return kResultTrue;
        }

        tresult PLUGIN_API unregisterTimer (Linux::ITimerHandler* handler) override
        {
            timers.erase (std::remove_if (timers.begin(), timers.end(), [handler] (const auto& t) { return t.handler == handler; }),
                          timers.end());
            return kResultTrue;
        }

        bool servesDescriptors() const noexcept { return ! handlers.empty(); }

        /** One turn of the host's loop: waits up to 10 ms for a registered descriptor, then calls
            the handlers of those that are readable and the timers that are due. A handler may
            change the registrations while it runs. */
        void runOnce()
        {
            std::vector<pollfd> fds;

            for (const auto& h : handlers)
                fds.push_back ({ h.fd, POLLIN, 0 });

            ::poll (fds.data(), (nfds_t) fds.size(), 10);

            for (const auto& ready : fds)
            {
                if ((ready.revents & (POLLIN | POLLHUP | POLLERR)) == 0)
                    continue;

                const auto registered = handlers; // the handler may unregister and register again

                for (const auto& h : registered)
                    if (h.fd == ready.fd && isRegistered (h))
                        h.handler->onFDIsSet (h.fd);
            }

            const auto now = std::chrono::steady_clock::now();
            const auto due = timers;

            for (const auto& t : due)
            {
                const auto found = std::find_if (timers.begin(), timers.end(), [&] (const auto& x) { return x.handler == t.handler; });

                if (t.next <= now && found != timers.end())
                {
                    found->next = now + found->interval;
                    t.handler->onTimer();
                }
            }
        }

        /** Runs the loop until the condition holds; false when it does not within 20 s. */
        bool runUntil (const std::function<bool()>& condition)
        {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (20);

            while (! condition())
            {
                if (std::chrono::steady_clock::now() > deadline)
                    return false;

                runOnce();
            }

            return true;
        }

    private:
        struct Handler
        {
            Linux::IEventHandler* handler;
            Linux::FileDescriptor fd;
        };

        struct Timer
        {
            Linux::ITimerHandler* handler;
            std::chrono::milliseconds interval;
            std::chrono::steady_clock::time_point next;
        };

        bool isRegistered (const Handler& h) const
        {
            return std::any_of (handlers.begin(), handlers.end(), [&] (const auto& x) { return x.handler == h.handler && x.fd == h.fd; });
        }

        testing_support::X11HostWindow& window;
        std::vector<Handler> handlers;
        std::vector<Timer> timers;
    };

    /** The plug-in's library, its component and edit controller, made and connected as a host
        makes them, and taken down in the reverse order. */
    class LoadedPlugin
    {
    public:
        LoadedPlugin()
        {
            const auto path = bundleLibrary();
            library = ::dlopen (path.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);

            if (library == nullptr)
            {
                ADD_FAILURE() << "dlopen " << path.getFullPathName() << ": " << ::dlerror();
                return;
            }

            const auto moduleEntry = reinterpret_cast<bool (*) (void*)> (::dlsym (library, "ModuleEntry"));
            const auto getFactory = reinterpret_cast<IPluginFactory* (*)()> (::dlsym (library, "GetPluginFactory"));

            if (moduleEntry == nullptr || getFactory == nullptr || ! moduleEntry (library))
            {
                ADD_FAILURE() << "the library's entry points failed";
                return;
            }

            entered = true;
            factory = getFactory();

            if (factory == nullptr)
                return;

            for (int32 i = 0; i < factory->countClasses(); ++i)
            {
                PClassInfo info;

                if (factory->getClassInfo (i, &info) == kResultOk && std::strcmp (info.category, kVstAudioEffectClass) == 0)
                    factory->createInstance (info.cid, Vst::IComponent::iid, reinterpret_cast<void**> (&component));
            }

            if (component == nullptr || component->initialize (&hostApplication) != kResultOk)
                return;

            TUID controllerClass {};

            if (component->getControllerClassId (controllerClass) != kResultOk
                || factory->createInstance (controllerClass, Vst::IEditController::iid, reinterpret_cast<void**> (&controller)) != kResultOk
                || controller == nullptr
                || controller->initialize (&hostApplication) != kResultOk)
                return;

            component->queryInterface (Vst::IConnectionPoint::iid, reinterpret_cast<void**> (&componentPoint));
            controller->queryInterface (Vst::IConnectionPoint::iid, reinterpret_cast<void**> (&controllerPoint));

            if (componentPoint != nullptr && controllerPoint != nullptr)
            {
                componentPoint->connect (controllerPoint);
                controllerPoint->connect (componentPoint);
            }
        }

        ~LoadedPlugin()
        {
            if (componentPoint != nullptr && controllerPoint != nullptr)
            {
                componentPoint->disconnect (controllerPoint);
                controllerPoint->disconnect (componentPoint);
            }

            for (FUnknown* object : std::initializer_list<FUnknown*> { componentPoint, controllerPoint })
                if (object != nullptr)
                    object->release();

            if (controller != nullptr)
            {
                controller->terminate();
                controller->release();
            }

            if (component != nullptr)
            {
                component->terminate();
                component->release();
            }

            if (factory != nullptr)
                factory->release();

            // The library itself stays loaded, as a host keeps a plug-in it has used.
            if (entered)
                if (const auto moduleExit = reinterpret_cast<bool (*)()> (::dlsym (library, "ModuleExit")))
                    moduleExit();
        }

        LoadedPlugin (const LoadedPlugin&) = delete;
        LoadedPlugin& operator= (const LoadedPlugin&) = delete;

        HostApplication hostApplication;
        void* library = nullptr;
        bool entered = false;
        IPluginFactory* factory = nullptr;
        Vst::IComponent* component = nullptr;
        Vst::IEditController* controller = nullptr;
        Vst::IConnectionPoint* componentPoint = nullptr;
        Vst::IConnectionPoint* controllerPoint = nullptr;
    };

    struct Size
    {
        int width = 0, height = 0;
        bool operator== (const Size& other) const { return width == other.width && height == other.height; }
    };

    Size sizeOf (IPlugView& view)
    {
        ViewRect rect;
        return view.getSize (&rect) == kResultTrue ? Size { rect.getWidth(), rect.getHeight() } : Size {};
    }
}

TEST (HostedVst3, EditorViewOpensInAnX11WindowOfTheHostAndCloses)
{
    testing_support::X11HostWindow window (1600, 1000);
    ASSERT_TRUE (window.isOpen()) << "no X display";

    auto loaded = std::make_unique<LoadedPlugin>();
    auto& plugin = *loaded;
    ASSERT_NE (plugin.controller, nullptr);
    ASSERT_NE (plugin.controllerPoint, nullptr);

    // The 1367 x 700 design at the default zoom.
    const Size defaultSize { 1026, 525 };

    HostFrame frame (window);

    // Twice in a row, as a user closes the editor and opens it again.
    for (int opening = 0; opening < 2; ++opening)
    {
        SCOPED_TRACE (opening);

        auto* view = plugin.controller->createView (Vst::ViewType::kEditor);
        ASSERT_NE (view, nullptr);
        EXPECT_EQ (view->isPlatformTypeSupported (kPlatformTypeX11EmbedWindowID), kResultTrue);
        EXPECT_EQ (view->canResize(), kResultFalse) << "the window has the editor's own size";
        EXPECT_EQ (view->setFrame (&frame), kResultTrue);

        const auto requested = sizeOf (*view);
        EXPECT_GT (requested.width, 0);
        EXPECT_GT (requested.height, 0);

        ASSERT_EQ (view->attached (reinterpret_cast<void*> (window.handle()), kPlatformTypeX11EmbedWindowID), kResultTrue);
        EXPECT_TRUE (frame.servesDescriptors()) << "the plug-in's interface runs on the host's loop";

        // The editor's window sits in the host's at the default size, which the view gives too,
        // with the editor drawn in it and the host's window beside it.
        const auto shownWhole = [&]
        {
            const auto children = window.children();
            const auto size = sizeOf (*view);

            return children.size() == 1 && children[0].viewable && size == defaultSize
                && Size { children[0].width, children[0].height } == size
                && window.colourAt (size.width / 2, size.height / 2) != testing_support::X11HostWindow::background
                && window.colourAt (size.width - 1, size.height - 1) != testing_support::X11HostWindow::background
                && window.colourAt (size.width + 10, size.height + 10) == testing_support::X11HostWindow::background;
        };
        EXPECT_TRUE (frame.runUntil (shownWhole));

        EXPECT_EQ (view->removed(), kResultTrue);
        EXPECT_TRUE (frame.runUntil ([&] { return window.children().empty(); }))
            << "the editor's window leaves the host's when the view is removed";
        view->setFrame (nullptr);
        view->release();
    }

    // The last instance unloads the plug-in's framework.
    testing_support::withStderrLinesDropped (testing_support::imageCacheTimerAtUnload, [&] { loaded.reset(); });
}

TEST (HostedVst3, ViewTellsTheStoredZoomsSizeBeforeItIsAttachedAndShowsItAtThatSize)
{
    // A user who chose 120 %: the 1367 x 700 design at 0.95, rounded up.
    const testing_support::StoredZoom zoom (120);
    ASSERT_TRUE (zoom.written);
    const Size zoomedSize { 1299, 665 };

    testing_support::X11HostWindow window (1600, 1000);
    ASSERT_TRUE (window.isOpen()) << "no X display";

    auto loaded = std::make_unique<LoadedPlugin>();
    auto& plugin = *loaded;
    ASSERT_NE (plugin.controller, nullptr);

    HostFrame frame (window);
    auto* view = plugin.controller->createView (Vst::ViewType::kEditor);
    ASSERT_NE (view, nullptr);
    EXPECT_EQ (view->setFrame (&frame), kResultTrue);

    // A host sizes its window from the first answer, before it attaches the view.
    EXPECT_EQ (sizeOf (*view), zoomedSize);

    ASSERT_EQ (view->attached (reinterpret_cast<void*> (window.handle()), kPlatformTypeX11EmbedWindowID), kResultTrue);
    EXPECT_TRUE (frame.runUntil ([&]
    {
        const auto children = window.children();
        return children.size() == 1 && children[0].viewable && sizeOf (*view) == zoomedSize
            && Size { children[0].width, children[0].height } == zoomedSize;
    }));

    EXPECT_EQ (view->removed(), kResultTrue);
    EXPECT_TRUE (frame.runUntil ([&] { return window.children().empty(); }));
    view->setFrame (nullptr);
    view->release();

    testing_support::withStderrLinesDropped (testing_support::imageCacheTimerAtUnload, [&] { loaded.reset(); });
}
