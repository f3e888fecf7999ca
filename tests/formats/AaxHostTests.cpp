// A host of our own for the AAX-shaped library: it loads the library, walks the seven ACF entry
// points, creates instances through the class factory and drives them through the instance
// functions of TessaAaxInterface.h.

#include "HostSupport.h"

#include <TessaAaxInterface.h>

#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace
{
    // The sample rate used for prepare and for the test sine. The maximum block size of 512 is why
    // several run lengths in ProcessesAudioInAnyBlockLength exceed it: runs longer than the
    // prepared block must be split.
    constexpr double sampleRate = 48000.0;
    constexpr int maximumBlockSize = 512;
    // The one id the factory accepts. Any other id, including a null one, is refused, as
    // FactoryRefusesUnknownIdsAndCreatesNothing checks.
    constexpr const char* effectId = "com.Valdrin.Tessaline";

    /** The seven entry points, looked up by name. */
    struct EntryPoints
    {
        // Each pointer stays null until acf() fills it from the library's exports.
        TessaAcfStartupFunction startup = nullptr;
        TessaAcfShutdownFunction shutdown = nullptr;
        TessaAcfGetSDKVersionFunction getSDKVersion = nullptr;
        TessaAcfRegisterPluginFunction registerPlugin = nullptr;
        TessaAcfRegisterComponentFunction registerComponent = nullptr;
        TessaAcfGetClassFactoryFunction getClassFactory = nullptr;
        TessaAcfCanUnloadNowFunction canUnloadNow = nullptr;

        // True only when none of the seven pointers is null. Tests assert this before calling any
        // of them, so a missing export fails the test instead of calling through a null pointer.
        bool complete() const
        {
            return startup != nullptr && shutdown != nullptr && getSDKVersion != nullptr
                && registerPlugin != nullptr && registerComponent != nullptr
                && getClassFactory != nullptr && canUnloadNow != nullptr;
        }
    };

    const EntryPoints& acf()
    {
        // A function-local static, so the library is opened and the symbols are looked up once, on
        // the first call. Every later call, in any test, returns the same pointers.
        static const EntryPoints entryPoints = []
        {
            void* library = hostsupport::openLibrary (TESSALINE_AAX_LIBRARY);
            EntryPoints e;
            e.startup = hostsupport::findSymbol<TessaAcfStartupFunction> (library, "ACFStartup");
            e.shutdown = hostsupport::findSymbol<TessaAcfShutdownFunction> (library, "ACFShutdown");
            e.getSDKVersion = hostsupport::findSymbol<TessaAcfGetSDKVersionFunction> (library, "ACFGetSDKVersion");
            e.registerPlugin = hostsupport::findSymbol<TessaAcfRegisterPluginFunction> (library, "ACFRegisterPlugin");
            e.registerComponent = hostsupport::findSymbol<TessaAcfRegisterComponentFunction> (library, "ACFRegisterComponent");
            e.getClassFactory = hostsupport::findSymbol<TessaAcfGetClassFactoryFunction> (library, "ACFGetClassFactory");
            e.canUnloadNow = hostsupport::findSymbol<TessaAcfCanUnloadNowFunction> (library, "ACFCanUnloadNow");
            return e;
        }();

        return entryPoints;
    }

    /** Startup for the length of a test; the shutdown must succeed. */
    class AaxTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // Checked before startup so that a missing export stops SetUp before anything is
            // called.
            ASSERT_TRUE (acf().complete());
            ASSERT_EQ (acf().startup (nullptr), TESSA_AAX_OK);
            // Set only after startup succeeds. If an assertion above fails, SetUp returns early
            // and TearDown then skips the shutdown.
            started = true;
        }

        void TearDown() override
        {
            if (started)
            {
                // Pairs the single startup from SetUp. It fails if an instance is still alive,
                // because shutdown is refused with BUSY while instances exist.
                EXPECT_EQ (acf().shutdown (nullptr), TESSA_AAX_OK);
            }

            // Runs whether or not startup happened. It passes only when every startup has been
            // shut down and every instance released, so a leaked instance or an unpaired startup
            // shows up here.
            EXPECT_EQ (acf().canUnloadNow (nullptr), TESSA_AAX_OK);
        }

        bool started = false;
    };

    // Uses EXPECT rather than ASSERT because gtest's ASSERT macros need a void-returning function.
    // Failures therefore surface as a nullptr return, and callers assert against that.
    TessaAaxInstance* createInstance()
    {
        const TessaAaxClassFactory* factory = nullptr;
        EXPECT_EQ (acf().getClassFactory (nullptr, effectId, &factory), TESSA_AAX_OK);

        if (factory == nullptr)
            return nullptr;

        TessaAaxInstance* instance = nullptr;
        EXPECT_EQ (factory->createInstance (factory, TESSA_AAX_INSTANCE_INTERFACE_ID, &instance), TESSA_AAX_OK);
        return instance;
    }

    /** An instance released at the end of its scope. */
    struct ScopedInstance
    {
        ScopedInstance() : instance (createInstance()) {}
        // Releases only a created instance. Copying is deleted below so the release happens
        // exactly once.
        ~ScopedInstance() { if (instance != nullptr) instance->functions->release (instance); }

        ScopedInstance (const ScopedInstance&) = delete;
        ScopedInstance& operator= (const ScopedInstance&) = delete;

        TessaAaxInstance* operator->() const { return instance; }
        const TessaAaxInstanceFunctions& f() const { return *instance->functions; }

        // Reads the normalised value of every index from 0 to the reported count minus one. The
        // status of each read is ignored; a slot keeps 0.0 if the call leaves it unwritten.
        std::vector<double> parameterValues() const
        {
            std::vector<double> values ((size_t) f().getNumParameters (instance));

            for (size_t i = 0; i < values.size(); ++i)
                f().getParameter (instance, (int32_t) i, &values[i]);

            return values;
        }

        // The block returned by saveState is copied before freeState hands it back to the
        // instance. A failed save or a null block gives an empty vector, which callers assert
        // against.
        std::vector<char> state() const
        {
            const void* data = nullptr;
            int32_t size = 0;

            if (f().saveState (instance, &data, &size) != TESSA_AAX_OK || data == nullptr)
                return {};

            const auto* bytes = static_cast<const char*> (data);
            std::vector<char> copy (bytes, bytes + size);
            f().freeState (instance, data);
            return copy;
        }

        TessaAaxInstance* instance;
    };

    std::string parameterText (const ScopedInstance& instance, int index, double value)
    {
        // Zero-initialised, so a call that writes nothing yields an empty string. The buffer size
        // is passed so the text stays within 64 bytes.
        char text[64] {};
        instance.f().getParameterText (instance.instance, index, value, text, (int32_t) sizeof (text));
        return text;
    }

    // Indices into the 54 host parameters. AutomatesTheHostParameters confirms them against their
    // ids.
    constexpr int band1Gain = 0, band6Release = 47, highpassSlope = 49, inputGain = 52, outputGain = 53;
}

TEST (AaxHost, ExportsTheSevenEntryPointsAndRefusesCallsBeforeStartup)
{
    // Runs without the fixture, so no startup has been made yet and every call below meets the
    // not-started state.
    ASSERT_TRUE (acf().complete());

    uint64_t version = 0;
    EXPECT_EQ (acf().getSDKVersion (&version), TESSA_AAX_OK);
    EXPECT_EQ (version, TESSA_AAX_INTERFACE_VERSION);
    EXPECT_EQ (acf().getSDKVersion (nullptr), TESSA_AAX_ERROR_INVALID_ARGUMENT);

    // Refusals also clear the host's out-pointers.
    static const TessaAaxPluginDescription somePlugin {};
    // Points at a real object so that the null check below can pass only if the refusal actually
    // writes the out-pointer.
    const auto* plugin = &somePlugin;
    EXPECT_EQ (acf().registerPlugin (nullptr, &plugin), TESSA_AAX_ERROR_NOT_STARTED);
    EXPECT_EQ (plugin, nullptr);

    static const TessaAaxClassFactory someFactory {};
    const auto* factory = &someFactory;
    EXPECT_EQ (acf().getClassFactory (nullptr, effectId, &factory), TESSA_AAX_ERROR_NOT_STARTED);
    EXPECT_EQ (factory, nullptr);

    // A shutdown with no matching startup is refused. Unloading is still allowed because nothing
    // is open.
    EXPECT_EQ (acf().shutdown (nullptr), TESSA_AAX_ERROR_NOT_STARTED) << "a shutdown without startup";
    EXPECT_EQ (acf().canUnloadNow (nullptr), TESSA_AAX_OK);
}

TEST_F (AaxTest, DescribesOneEqEffect)
{
    const TessaAaxPluginDescription* plugin = nullptr;
    ASSERT_EQ (acf().registerPlugin (nullptr, &plugin), TESSA_AAX_OK);
    ASSERT_NE (plugin, nullptr);
    EXPECT_STREQ (plugin->manufacturerName, "Valdrin");
    EXPECT_STREQ (plugin->productName, "Tessaline");
    EXPECT_STREQ (plugin->versionString, "2.0.12");
    EXPECT_EQ (plugin->versionCode, 0x2000Cu);
    EXPECT_EQ (plugin->numComponents, 1u);

    const TessaAaxEffectDescription* effect = nullptr;
    ASSERT_EQ (acf().registerComponent (nullptr, 0, &effect), TESSA_AAX_OK);
    ASSERT_NE (effect, nullptr);
    EXPECT_STREQ (effect->effectId, effectId);
    EXPECT_STREQ (effect->name, "Tessaline");
    EXPECT_EQ (effect->category, (uint32_t) TESSA_AAX_CATEGORY_EQ);
    EXPECT_EQ (effect->manufacturerId, 0x566c646eu) << "'Vldn'";
    EXPECT_EQ (effect->productId, 0x54736c6eu) << "'Tsln'";
    EXPECT_EQ (effect->versionCode, 0x2000Cu);
    EXPECT_EQ (effect->numParameters, 54);
    EXPECT_EQ (effect->numInputChannels, 2);
    EXPECT_EQ (effect->numOutputChannels, 2);
    EXPECT_EQ (effect->numSideChainChannels, 2);

    // Pre-set to a valid description so the check can see it cleared. Index 1 lies past the one
    // component reported.
    const TessaAaxEffectDescription* missing = effect;
    EXPECT_EQ (acf().registerComponent (nullptr, 1, &missing), TESSA_AAX_ERROR_UNKNOWN_ID);
    EXPECT_EQ (missing, nullptr);
}

TEST_F (AaxTest, FactoryRefusesUnknownIdsAndCreatesNothing)
{
    const TessaAaxClassFactory* factory = nullptr;
    EXPECT_EQ (acf().getClassFactory (nullptr, "com.Valdrin.Other", &factory), TESSA_AAX_ERROR_UNKNOWN_ID);
    EXPECT_EQ (factory, nullptr);
    // A null id gives an invalid-argument error, not unknown-id.
    EXPECT_EQ (acf().getClassFactory (nullptr, nullptr, &factory), TESSA_AAX_ERROR_INVALID_ARGUMENT);

    ASSERT_EQ (acf().getClassFactory (nullptr, effectId, &factory), TESSA_AAX_OK);
    ASSERT_NE (factory, nullptr);
    EXPECT_STREQ (factory->effectId, effectId);

    TessaAaxInstance* instance = nullptr;
    // Any interface id other than the instance interface id is refused, and no instance is
    // created.
    EXPECT_EQ (factory->createInstance (factory, 0x12345678u, &instance), TESSA_AAX_ERROR_UNKNOWN_ID);
    EXPECT_EQ (instance, nullptr);

    // Nothing was created, so nothing holds the library: the fixture's shutdown succeeds.
}

// Not a fixture test, because it makes its own startup and shutdown calls.
TEST (AaxHost, StartupShutdownPairingAndUnloadWhileInstancesLive)
{
    ASSERT_TRUE (acf().complete());

    // The second cycle shows that the count returns to zero and the library can start again.
    for (int cycle = 0; cycle < 2; ++cycle)
    {
        SCOPED_TRACE (cycle);
        ASSERT_EQ (acf().startup (nullptr), TESSA_AAX_OK);
        // Startups nest: two startups need two shutdowns before the library may unload.
        ASSERT_EQ (acf().startup (nullptr), TESSA_AAX_OK);

        TessaAaxInstance* instance = nullptr;
        const TessaAaxClassFactory* factory = nullptr;
        ASSERT_EQ (acf().getClassFactory (nullptr, effectId, &factory), TESSA_AAX_OK);
        ASSERT_EQ (factory->createInstance (factory, TESSA_AAX_INSTANCE_INTERFACE_ID, &instance), TESSA_AAX_OK);
        ASSERT_NE (instance, nullptr);

        EXPECT_EQ (acf().canUnloadNow (nullptr), TESSA_AAX_ERROR_BUSY);
        // The refused shutdown does not use up a startup. After the release, two shutdowns still
        // succeed: the first leaves canUnloadNow at BUSY, the second makes it OK, and a third is
        // refused as not started.
        EXPECT_EQ (acf().shutdown (nullptr), TESSA_AAX_ERROR_BUSY) << "refused while an instance lives";

        EXPECT_EQ (instance->functions->release (instance), TESSA_AAX_OK);

        EXPECT_EQ (acf().shutdown (nullptr), TESSA_AAX_OK);
        EXPECT_EQ (acf().canUnloadNow (nullptr), TESSA_AAX_ERROR_BUSY) << "one startup still open";
        EXPECT_EQ (acf().shutdown (nullptr), TESSA_AAX_OK);
        EXPECT_EQ (acf().canUnloadNow (nullptr), TESSA_AAX_OK);
        EXPECT_EQ (acf().shutdown (nullptr), TESSA_AAX_ERROR_NOT_STARTED);
    }

    // After the last shutdown the factory creates nothing.
    const TessaAaxClassFactory* factory = nullptr;
    // With the startup count back at zero, the factory is refused too.
    EXPECT_EQ (acf().getClassFactory (nullptr, effectId, &factory), TESSA_AAX_ERROR_NOT_STARTED);
}

TEST_F (AaxTest, ProcessesAudioInAnyBlockLength)
{
    ScopedInstance instance;
    ASSERT_NE (instance.instance, nullptr);
    const auto& f = instance.f();

    std::vector<float> left (256, 1.0f), right (256, 1.0f);
    float* outputs[] { left.data(), right.data() };
    const float* inputs[] { left.data(), right.data() };
    // Process before prepare is refused. The outputs alias the inputs, which were filled with 1.0,
    // so the zero RMS below shows the refusal writes silence.
    EXPECT_EQ (f.process (instance.instance, inputs, outputs, nullptr, 256), TESSA_AAX_ERROR_NOT_PREPARED);
    EXPECT_EQ (hostsupport::rms (left.data(), left.size()), 0.0) << "unprepared output is silent";

    // A zero sample rate, and on the next line a zero block size, are each refused.
    EXPECT_EQ (f.prepare (instance.instance, 0.0, maximumBlockSize, 0), TESSA_AAX_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ (f.prepare (instance.instance, sampleRate, 0, 0), TESSA_AAX_ERROR_INVALID_ARGUMENT);
    ASSERT_EQ (f.prepare (instance.instance, sampleRate, maximumBlockSize, 1), TESSA_AAX_OK);
    EXPECT_GE (f.getLatencySamples (instance.instance), 0);

    // Runs longer than the prepared block are split; the host's buffers are processed in place.
    const int lengths[] { 700, 1, 511, 512, 1300, 37, 4096, 3000 };
    // The run lengths add up to 10157 samples.
    int total = 0;
    for (auto length : lengths)
        total += length;

    const auto input = hostsupport::sine (1000.0, sampleRate, 0.25f, total);
    const std::vector<float> sideChain ((size_t) total, 0.0f);
    left = input;
    right = input;

    // The body uses lengths[i] before the increment in the loop header moves past it. The loop
    // stops when the offset reaches the sum of all lengths, so i never runs off the array.
    for (int offset = 0, i = 0; offset < total; offset += lengths[i++])
    {
        float* io[] { left.data() + offset, right.data() + offset };
        const float* sideChainChannels[] { sideChain.data() + offset, sideChain.data() + offset };
        // The same pointers are passed as input and output, so each run is processed in place. The
        // side chain is silent.
        ASSERT_EQ (f.process (instance.instance, io, io, sideChainChannels, lengths[i]), TESSA_AAX_OK);
    }

    ASSERT_TRUE (hostsupport::allFinite (left));
    ASSERT_TRUE (hostsupport::allFinite (right));

    // Only the second half, from sample 5078, is compared. With default parameters the output
    // level must stay within 6% of the input's.
    const auto settled = (size_t) total / 2;
    const auto inputLevel = hostsupport::rms (input.data() + settled, input.size() - settled);
    EXPECT_NEAR (hostsupport::rms (left.data() + settled, left.size() - settled), inputLevel, inputLevel * 0.06);
    EXPECT_NEAR (hostsupport::rms (right.data() + settled, right.size() - settled), inputLevel, inputLevel * 0.06);
}

TEST_F (AaxTest, AutomatesTheHostParameters)
{
    ScopedInstance instance;
    ASSERT_NE (instance.instance, nullptr);
    const auto& f = instance.f();
    ASSERT_EQ (f.getNumParameters (instance.instance), 54);

    struct Case { int index; const char* id; const char* name; };
    // Covers the first and last bands, the end filter and both gains, so the ordering of the whole
    // list is exercised.
    const Case cases[] {
        { band1Gain, "1_gain", "Gain" },
        { 2, "1_Q", "Q" },
        { band6Release, "6_release", "Release" },
        { highpassSlope, "highpass_end_slope", "HP Slope" },
        { inputGain, "inputGain", "Input Gain" },
        { outputGain, "outputGain", "Output Gain" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.index);
        TessaAaxParameterInfo info {};
        ASSERT_EQ (f.getParameterInfo (instance.instance, c.index, &info), TESSA_AAX_OK);
        EXPECT_STREQ (info.id, c.id);
        EXPECT_STREQ (info.name, c.name);

        double value = -1.0;
        ASSERT_EQ (f.getParameter (instance.instance, c.index, &value), TESSA_AAX_OK);
        // A fresh instance reports each parameter at its own default.
        EXPECT_NEAR (value, info.defaultValue, 1.0e-6);
    }

    // Automation moves the value (clamped to 0..1) and the texts follow the parameter's own.
    EXPECT_EQ (f.setParameter (instance.instance, band1Gain, 1.5), TESSA_AAX_OK);
    // The 1.5 set above is clamped to 1.0. The text then reads "+18.0 dB", the top of band 1's
    // gain range.
    double value = 0.0;
    f.getParameter (instance.instance, band1Gain, &value);
    EXPECT_DOUBLE_EQ (value, 1.0);
    EXPECT_EQ (parameterText (instance, band1Gain, value), "+18.0 dB");
    EXPECT_EQ (parameterText (instance, highpassSlope, 1.0), "24dB/Oct");
    EXPECT_EQ (parameterText (instance, outputGain, 0.0), "-inf");

    // Refusals leave everything as it was.
    const int badIndices[] { -1, 54 };
    // Both indices lie just outside 0..53, and all three calls refuse them.
    for (auto index : badIndices)
    {
        TessaAaxParameterInfo info {};
        EXPECT_EQ (f.getParameterInfo (instance.instance, index, &info), TESSA_AAX_ERROR_UNKNOWN_ID);
        EXPECT_EQ (f.setParameter (instance.instance, index, 0.5), TESSA_AAX_ERROR_UNKNOWN_ID);
        EXPECT_EQ (f.getParameter (instance.instance, index, &value), TESSA_AAX_ERROR_UNKNOWN_ID);
    }
    // A NaN is refused and the value read back stays at 1.0.
    EXPECT_EQ (f.setParameter (instance.instance, band1Gain, std::nan ("")), TESSA_AAX_ERROR_INVALID_ARGUMENT);
    f.getParameter (instance.instance, band1Gain, &value);
    EXPECT_DOUBLE_EQ (value, 1.0);
}

TEST_F (AaxTest, StateRoundTripRestoresEveryParameter)
{
    ScopedInstance source;
    ASSERT_NE (source.instance, nullptr);

    // Seven parameters across bands, end filters and gains are moved away from their defaults.
    const std::pair<int, double> changes[] {
        { band1Gain, 0.75 }, { 1, 0.3 }, { band6Release, 0.6 }, { highpassSlope, 1.0 },
        { 50, 0.5 }, { inputGain, 0.9 }, { outputGain, 0.2 } };

    for (const auto& [index, value] : changes)
        ASSERT_EQ (source.f().setParameter (source.instance, index, value), TESSA_AAX_OK);

    const auto saved = source.state();
    ASSERT_FALSE (saved.empty());
    EXPECT_TRUE (hostsupport::contains (saved.data(), saved.size(), "TessaState"))
        << "the same state record as the other formats";

    ScopedInstance restored;
    ASSERT_NE (restored.instance, nullptr);
    // Asserted first so that the round trip can only pass if the restore actually changed the new
    // instance.
    ASSERT_NE (restored.parameterValues(), source.parameterValues());
    ASSERT_EQ (restored.f().restoreState (restored.instance, saved.data(), (int32_t) saved.size()), TESSA_AAX_OK);

    const auto expected = source.parameterValues();
    const auto actual = restored.parameterValues();
    ASSERT_EQ (actual.size(), expected.size());

    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR (actual[i], expected[i], 1.0e-6) << "parameter " << i;

    // Saving the restored instance gives byte-identical state.
    EXPECT_EQ (restored.state(), saved) << "the restored instance saves the same state";

    // Blocks are freed once; an unknown block is refused.
    const void* data = nullptr;
    int32_t size = 0;
    ASSERT_EQ (source.f().saveState (source.instance, &data, &size), TESSA_AAX_OK);
    EXPECT_EQ (source.f().freeState (source.instance, data), TESSA_AAX_OK);
    // Freeing the same block a second time is refused.
    EXPECT_EQ (source.f().freeState (source.instance, data), TESSA_AAX_ERROR_INVALID_ARGUMENT);
    // A null block with a nonzero size is refused.
    EXPECT_EQ (source.f().restoreState (source.instance, nullptr, 10), TESSA_AAX_ERROR_INVALID_ARGUMENT);
}
