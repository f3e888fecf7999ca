// A minimal VST2 host of our own, written against fst's interface header: it loads Tessaline.so, creates effects through VSTPluginMain and drives them through
// the dispatcher, the parameter calls and processReplacing.

#include "HostSupport.h"

#include <pluginterfaces/fst/aeffectx.h>
#include <support/FilteredStderr.h>
#include <support/Polling.h>
#include <support/StoredZoom.h>
#include <support/X11HostWindow.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace
{
    using PluginMain = AEffect* (*) (audioMasterCallback);

    /** Numbers of the VST 2.4 binary interface that fst's header leaves as placeholders, as hosts
        send and read them. Written out here rather than taken from the header that the plug-in's
        adapter is built with, so that the host checks what the plug-in binary really speaks. */
    namespace vst24
    {
        constexpr int ioChanged = 13;                                  // host callback
        constexpr int setBypass = 44, getTailSize = 52, keysRequired = 57; // dispatcher
        constexpr int pinIsActive = 1 << 0, pinIsStereo = 1 << 1, pinUseSpeaker = 1 << 2;
    }

    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;

    /** Every message the plug-ins sent to the host, from whichever thread they came. */
    class CallbackLog
    {
    public:
        struct Entry { AEffect* effect; int opcode, index; float opt; };

        void add (const Entry& entry)
        {
            const std::lock_guard<std::mutex> lock (mutex);
            entries.push_back (entry);
        }

        bool contains (const AEffect* effect, int opcode)
        {
            const std::lock_guard<std::mutex> lock (mutex);
            return std::any_of (entries.begin(), entries.end(), [&] (const Entry& e)
                                { return e.effect == effect && e.opcode == opcode; });
        }

    private:
        std::mutex mutex;
        std::vector<Entry> entries;
    };

    CallbackLog& callbackLog()
    {
        static CallbackLog log;
        return log;
    }

    VstIntPtr hostCallback (AEffect* effect, int opcode, int index, VstIntPtr, void* ptr, float opt)
    {
        callbackLog().add ({ effect, opcode, index, opt });

        switch (opcode)
        {
            case audioMasterVersion:        return kVstVersion;
            case audioMasterGetSampleRate:  return (VstIntPtr) sampleRate;
            case audioMasterGetBlockSize:   return blockSize;
            case audioMasterGetVendorString:
                std::strcpy (static_cast<char*> (ptr), "Tessaline tests");
                return 1;
            case audioMasterGetProductString:
                std::strcpy (static_cast<char*> (ptr), "VST2 test host");
                return 1;
            default:
                return 0;
        }
    }

    void* vst2Library()
    {
        static void* handle = hostsupport::openLibrary (TESSALINE_VST2_LIBRARY);
        return handle;
    }

    /** One effect from VSTPluginMain, opened and closed the way a host does. */
    class Effect
    {
    public:
        Effect()
        {
            auto pluginMain = hostsupport::findSymbol<PluginMain> (vst2Library(), "VSTPluginMain");

            if (pluginMain != nullptr)
                effect = pluginMain (hostCallback);

            if (effect != nullptr)
                dispatch (effOpen);
        }

        ~Effect()
        {
            if (effect == nullptr)
                return;

            if (resumed)
                dispatch (effMainsChanged, 0, 0);

            dispatch (effClose);
        }

        Effect (const Effect&) = delete;
        Effect& operator= (const Effect&) = delete;

        AEffect* get() const { return effect; }
        AEffect* operator->() const { return effect; }

        VstIntPtr dispatch (int opcode, int index = 0, VstIntPtr value = 0, void* ptr = nullptr, float opt = 0.0f)
        {
            return effect->dispatcher (effect, opcode, index, value, ptr, opt);
        }

        std::string text (int opcode, int index = 0)
        {
            char buffer[256] {};
            dispatch (opcode, index, 0, buffer);
            return buffer;
        }

        void resume()
        {
            dispatch (effSetSampleRate, 0, 0, nullptr, (float) sampleRate);
            dispatch (effSetBlockSize, 0, blockSize);
            dispatch (effMainsChanged, 0, 1);
            resumed = true;
        }

        std::vector<float> parameterValues()
        {
            std::vector<float> values;

            for (int i = 0; i < effect->numParams; ++i)
                values.push_back (effect->getParameter (effect, i));

            return values;
        }

        /** The editor's size as effEditGetRect gives it; 0 x 0 when it gives none. */
        std::pair<int, int> editorSize()
        {
            ERect* rect = nullptr;
            dispatch (effEditGetRect, 0, 0, &rect);

            if (rect == nullptr)
                return { 0, 0 };

            return { rect->right - rect->left, rect->bottom - rect->top };
        }

        std::vector<char> chunk()
        {
            void* data = nullptr;
            const auto size = dispatch (effGetChunk, 0, 0, &data);

            if (data == nullptr || size <= 0)
                return {};

            const auto* bytes = static_cast<const char*> (data);
            return { bytes, bytes + size };
        }

    private:
        AEffect* effect = nullptr;
        bool resumed = false;
    };

    // Indices in the host's parameter list.
    constexpr int band1Gain = 0, band1Frequency = 1, band6Release = 47;
    constexpr int highpassSlope = 49, lowpassCutoff = 50, inputGain = 52, outputGain = 53;
}

TEST (Vst2Host, ExportsEntryPointsAndIdentity)
{
    ASSERT_NE (vst2Library(), nullptr);
    EXPECT_NE (::dlsym (vst2Library(), "VSTPluginMain"), nullptr);
    EXPECT_NE (::dlsym (vst2Library(), "main"), nullptr);

    Effect effect;
    ASSERT_NE (effect.get(), nullptr);

    EXPECT_EQ (effect->magic, kEffectMagic);
    EXPECT_EQ (effect->uniqueID, (t_fstInt32) CCONST ('T', 's', 'l', 'n'));
    EXPECT_EQ (effect->version, 0x2000C);
    EXPECT_EQ (effect->numParams, 54);
    EXPECT_EQ (effect->numInputs, 4) << "main input and side chain, both stereo";
    EXPECT_EQ (effect->numOutputs, 2);
    EXPECT_NE (effect->processReplacing, nullptr);
    EXPECT_NE (effect->flags & effFlagsCanReplacing, 0);
    EXPECT_NE (effect->flags & effFlagsProgramChunks, 0);
    EXPECT_EQ (effect->flags & effFlagsIsSynth, 0);

    EXPECT_EQ (effect.dispatch (effGetPlugCategory), kPlugCategEffect);
    EXPECT_EQ (effect.dispatch (effGetVendorVersion), 0x2000C);
    EXPECT_EQ (effect.text (effGetVendorString), "Valdrin");
    EXPECT_EQ (effect.text (effGetProductString), "Tessaline");
    EXPECT_EQ (effect.text (effGetEffectName), "Tessaline");
}

TEST (Vst2Host, ParameterNamesAndDefaultDisplayTexts)
{
    Effect effect;
    ASSERT_NE (effect.get(), nullptr);

    struct Case { int index; const char* name; const char* display; };
    const Case cases[] {
        { band1Gain,       "Gain",          "+0.0 dB" },
        { band1Frequency,  "Frequency",     "45.00 Hz" },
        { 2,               "Q",             "0.70" },
        { 4,               "Ratio",         "1:1" },
        { band6Release,    "Release",       "200.0 ms" },
        { 48,              "HP End Cutoff", "23" },
        { highpassSlope,   "HP Slope",      "6dB/Oct" },
        { lowpassCutoff,   "LP End Cutoff", "17300" },
        { 51,              "LP Slope",      "6dB/Oct" },
        { inputGain,       "Input Gain",    "+0.0" },
        { outputGain,      "Output Gain",   "+0.0" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.index);
        EXPECT_EQ (effect.text (effGetParamName, c.index), c.name);
        EXPECT_EQ (effect.text (effGetParamDisplay, c.index), c.display);
    }

    // Every band carries the same eight parameters.
    for (int band = 0; band < 6; ++band)
        EXPECT_EQ (effect.text (effGetParamName, band * 8 + 3), "Threshold") << "band " << band + 1;
}

TEST (Vst2Host, SetParameterMovesValueAndDisplay)
{
    Effect effect;
    ASSERT_NE (effect.get(), nullptr);

    effect->setParameter (effect.get(), band1Gain, 1.0f);
    effect->setParameter (effect.get(), highpassSlope, 1.0f);
    effect->setParameter (effect.get(), outputGain, 0.0f);

    EXPECT_FLOAT_EQ (effect->getParameter (effect.get(), band1Gain), 1.0f);
    EXPECT_EQ (effect.text (effGetParamDisplay, band1Gain), "+18.0 dB");
    EXPECT_EQ (effect.text (effGetParamDisplay, highpassSlope), "24dB/Oct");
    EXPECT_EQ (effect.text (effGetParamDisplay, outputGain), "-inf");
}

TEST (Vst2Host, ProcessReplacingPassesAudioAtDefaultSettings)
{
    Effect effect;
    ASSERT_NE (effect.get(), nullptr);
    effect.resume();

    constexpr int numBlocks = 24;
    const auto input = hostsupport::sine (1000.0, sampleRate, 0.25f, blockSize * numBlocks);
    const std::vector<float> silence ((size_t) blockSize, 0.0f);
    std::vector<float> left (input.size()), right (input.size());

    for (int block = 0; block < numBlocks; ++block)
    {
        const auto offset = (size_t) (block * blockSize);
        float* inputs[] { const_cast<float*> (input.data() + offset), const_cast<float*> (input.data() + offset),
                          const_cast<float*> (silence.data()), const_cast<float*> (silence.data()) };
        float* outputs[] { left.data() + offset, right.data() + offset };
        effect->processReplacing (effect.get(), inputs, outputs, blockSize);
    }

    ASSERT_TRUE (hostsupport::allFinite (left));
    ASSERT_TRUE (hostsupport::allFinite (right));

    // A 1 kHz tone well inside both end filters passes at its level once any look-ahead is over.
    const auto settled = (size_t) (blockSize * numBlocks / 2);
    const auto inputLevel = hostsupport::rms (input.data() + settled, input.size() - settled);
    EXPECT_NEAR (hostsupport::rms (left.data() + settled, left.size() - settled), inputLevel, inputLevel * 0.06);
    EXPECT_NEAR (hostsupport::rms (right.data() + settled, right.size() - settled), inputLevel, inputLevel * 0.06);
}

TEST (Vst2Host, ChunkRoundTripRestoresEveryParameter)
{
    Effect source;
    ASSERT_NE (source.get(), nullptr);

    const std::pair<int, float> changes[] {
        { band1Gain, 0.75f }, { band1Frequency, 0.3f }, { band6Release, 0.6f },
        { highpassSlope, 1.0f }, { lowpassCutoff, 0.5f }, { inputGain, 0.9f }, { outputGain, 0.2f } };

    for (const auto& [index, value] : changes)
        source->setParameter (source.get(), index, value);

    const auto saved = source.chunk();
    ASSERT_FALSE (saved.empty());
    EXPECT_TRUE (hostsupport::contains (saved.data(), saved.size(), "TessaState"));

    Effect restored;
    ASSERT_NE (restored.get(), nullptr);
    ASSERT_NE (restored.parameterValues(), source.parameterValues());

    restored.dispatch (effSetChunk, 0, (VstIntPtr) saved.size(), const_cast<char*> (saved.data()));

    const auto expected = source.parameterValues();
    const auto actual = restored.parameterValues();
    ASSERT_EQ (actual.size(), expected.size());

    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR (actual[i], expected[i], 1.0e-6f) << "parameter " << i;

    EXPECT_EQ (restored.chunk(), saved) << "the restored effect saves the same state";
}

namespace
{
    // What a VST 2.4 host hands the plug-in for a pin's properties: a zeroed block of 128 bytes.
    // fst declares only its first 80 (up to the eight-character short label); the adapter writes
    // a full short label's terminating null into the reserved bytes that follow.
    struct HostPinProperties
    {
        VstPinProperties pin {};
        char reserved[128 - sizeof (VstPinProperties)] {};
    };

    static_assert (sizeof (HostPinProperties) == 128);
}

TEST (Vst2Host, PinsDescribeStereoPairs)
{
    Effect effect;
    ASSERT_NE (effect.get(), nullptr);

    // Each bus is one stereo pair: its first pin carries the stereo flag, every pin is active.
    struct Case { int opcode, index; const char* bus; bool firstOfPair; };
    const Case cases[] {
        { effGetInputProperties,  0, "Input",     true },
        { effGetInputProperties,  1, "Input",     false },
        { effGetInputProperties,  2, "Sidechain", true },
        { effGetInputProperties,  3, "Sidechain", false },
        { effGetOutputProperties, 0, "Output",    true },
        { effGetOutputProperties, 1, "Output",    false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.bus) + " pin " + std::to_string (c.index));
        HostPinProperties block;
        ASSERT_EQ (effect.dispatch (c.opcode, c.index, 0, &block), 1);
        const auto& pin = block.pin;

        EXPECT_NE (pin.flags & vst24::pinIsActive, 0);
        EXPECT_EQ ((pin.flags & vst24::pinIsStereo) != 0, c.firstOfPair);
        EXPECT_NE (pin.flags & vst24::pinUseSpeaker, 0);
        EXPECT_EQ (pin.arrangementType, kSpeakerArrStereo);
        EXPECT_EQ (std::string (pin.label).rfind (c.bus, 0), 0u) << pin.label;
    }

    HostPinProperties beyond;
    EXPECT_EQ (effect.dispatch (effGetInputProperties, 4, 0, &beyond), 0);
    EXPECT_EQ (effect.dispatch (effGetOutputProperties, 2, 0, &beyond), 0);
}

TEST (Vst2Host, LookAheadChangeReachesTheHostAsIoChanged)
{
    Effect effect;
    ASSERT_NE (effect.get(), nullptr);
    effect.resume();
    ASSERT_EQ (effect->initialDelay, 0);

    // A saved state that turns on 10 ms of look-ahead, as a host restores it with a project.
    const std::string record = R"(<TessaState><ROOT_TREE LOOK_AHEAD_SAMPLES="10"/></TessaState>)";
    effect.dispatch (effSetChunk, 0, (VstIntPtr) record.size(), const_cast<char*> (record.data()));

    // The adapter tells the host from its message thread.
    EXPECT_TRUE (testing_support::waitFor ([&] { return callbackLog().contains (effect.get(), vst24::ioChanged); }));
    EXPECT_NEAR (effect->initialDelay, 480, 1) << "10 ms at 48 kHz";
}

TEST (Vst2Host, AnswersBypassTailAndKeyboardQueries)
{
    Effect effect;
    ASSERT_NE (effect.get(), nullptr);
    effect->setParameter (effect.get(), outputGain, 0.0f); // output gain at its floor: processing is all but silent
    effect.resume();

    // The level of both output channels in the last of a few blocks (gain changes ramp in).
    const auto input = hostsupport::sine (1000.0, sampleRate, 0.25f, blockSize);
    const auto outputLevel = [&]
    {
        std::vector<float> left ((size_t) blockSize), right ((size_t) blockSize);
        const std::vector<float> silence ((size_t) blockSize, 0.0f);
        float* inputs[] { const_cast<float*> (input.data()), const_cast<float*> (input.data()),
                          const_cast<float*> (silence.data()), const_cast<float*> (silence.data()) };
        float* outputs[] { left.data(), right.data() };

        for (int block = 0; block < 8; ++block)
            effect->processReplacing (effect.get(), inputs, outputs, blockSize);

        return hostsupport::rms (left.data(), left.size()) + hostsupport::rms (right.data(), right.size());
    };
    const auto inputLevel = 2.0 * hostsupport::rms (input.data(), input.size());

    EXPECT_LT (outputLevel(), inputLevel * 1.0e-3);

    EXPECT_EQ (effect.dispatch (vst24::setBypass, 0, 1), 1);
    EXPECT_NEAR (outputLevel(), inputLevel, 1.0e-6) << "bypassed, the input passes unchanged";

    EXPECT_EQ (effect.dispatch (vst24::setBypass, 0, 0), 1);
    EXPECT_LT (outputLevel(), inputLevel * 1.0e-3);

    // No tail: the effect stops sounding with its input.
    EXPECT_EQ (effect.dispatch (vst24::getTailSize), 0);
    // The editor takes keyboard focus (text entry in its fields).
    EXPECT_EQ (effect.dispatch (vst24::keysRequired), 1);
}

TEST (Vst2Host, OpensItsEditorInAWindowOfTheHostAndClosesIt)
{
    auto owned = std::make_unique<Effect>();
    auto& effect = *owned;
    ASSERT_NE (effect.get(), nullptr);
    ASSERT_NE (effect->flags & effFlagsHasEditor, 0);
    effect.resume();

    const auto [width, height] = effect.editorSize();
    EXPECT_GT (width, 0);
    EXPECT_GT (height, 0);

    testing_support::X11HostWindow window (1600, 1000);
    ASSERT_TRUE (window.isOpen()) << "no X display";

    // The 1367 x 700 design at the default zoom.
    const std::pair<int, int> defaultSize { 1026, 525 };

    // The host's thread drives the editor: it opens it in its own window, then idles it until the
    // editor's window sits in the host's at the default size, which the effect gives too, with
    // the editor drawn in it and the host's window beside it.
    ASSERT_EQ (effect.dispatch (effEditOpen, 0, 0, reinterpret_cast<void*> (window.handle())), 1);

    const auto shownWhole = [&]
    {
        effect.dispatch (effEditIdle);
        const auto children = window.children();
        const auto [w, h] = effect.editorSize();

        return children.size() == 1 && children[0].viewable && std::make_pair (w, h) == defaultSize
            && children[0].width == w && children[0].height == h
            && window.colourAt (w / 2, h / 2) != testing_support::X11HostWindow::background
            && window.colourAt (w - 1, h - 1) != testing_support::X11HostWindow::background
            && window.colourAt (w + 10, h + 10) == testing_support::X11HostWindow::background; // beside it, the host's window
    };
    EXPECT_TRUE (testing_support::waitFor (shownWhole));

    effect.dispatch (effEditClose);
    EXPECT_TRUE (testing_support::waitFor ([&] { return window.children().empty(); }))
        << "the editor's window leaves the host's when it closes";

    // A second opening in the same window works like the first.
    ASSERT_EQ (effect.dispatch (effEditOpen, 0, 0, reinterpret_cast<void*> (window.handle())), 1);
    EXPECT_TRUE (testing_support::waitFor (shownWhole));
    effect.dispatch (effEditClose);
    EXPECT_TRUE (testing_support::waitFor ([&] { return window.children().empty(); }));

    // The last instance unloads the plug-in's framework.
    testing_support::withStderrLinesDropped (testing_support::imageCacheTimerAtUnload, [&] { owned.reset(); });
}

TEST (Vst2Host, TellsTheStoredZoomsSizeBeforeTheEditorOpensAndShowsItAtThatSize)
{
    // A user who chose 120 %: the 1367 x 700 design at 0.95, rounded up.
    const testing_support::StoredZoom zoom (120);
    ASSERT_TRUE (zoom.written);
    const std::pair<int, int> zoomedSize { 1299, 665 };

    auto owned = std::make_unique<Effect>();
    auto& effect = *owned;
    ASSERT_NE (effect.get(), nullptr);
    effect.resume();

    // A host sizes its window from the first answer, before it opens the editor.
    EXPECT_EQ (effect.editorSize(), zoomedSize);

    testing_support::X11HostWindow window (1600, 1000);
    ASSERT_TRUE (window.isOpen()) << "no X display";
    ASSERT_EQ (effect.dispatch (effEditOpen, 0, 0, reinterpret_cast<void*> (window.handle())), 1);

    EXPECT_TRUE (testing_support::waitFor ([&]
    {
        effect.dispatch (effEditIdle);
        const auto children = window.children();
        return children.size() == 1 && children[0].viewable && effect.editorSize() == zoomedSize
            && std::make_pair (children[0].width, children[0].height) == zoomedSize;
    }));

    effect.dispatch (effEditClose);
    EXPECT_TRUE (testing_support::waitFor ([&] { return window.children().empty(); }));

    testing_support::withStderrLinesDropped (testing_support::imageCacheTimerAtUnload, [&] { owned.reset(); });
}
