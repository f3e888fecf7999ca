// The AAX-shaped deliverable: the seven ACF entry points over the shared plug-in code.
//
// The library describes one effect and creates instances through a class factory; each instance
// wraps one processor made by createPluginFilter, exactly as the framework's format adapters do.
// The structures are those of TessaAaxInterface.h. A JUCE message thread runs inside the library
// between the first ACFStartup and the last ACFShutdown, so that the processor's timers and
// asynchronous updates work as they do in the other formats.

#include "TessaAaxInterface.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace juce
{
    // The Linux message queue's dispatcher (juce_events); the framework's own plug-in message
    // thread drives its loop the same way.
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
    //==============================================================================
    /** The library's message thread: it becomes JUCE's message thread and dispatches messages
        until it is asked to stop. */
    class MessageThread final : public juce::Thread
    {
    public:
        // Starts the thread at high priority, then waits up to ten seconds for run to signal that
        // it has made itself JUCE's message thread, so callers normally find the message thread in
        // place once construction returns.
        MessageThread() : juce::Thread ("Tessaline AAX Message Thread")
        {
            startThread (juce::Thread::Priority::high);
            started.wait (10000);
        }

        ~MessageThread() override
        {
            // Raises the exit flag before stopThread (-1), which waits with no time limit; the
            // loop in run checks the flag at least once a millisecond, so the wait ends shortly
            // after.
            signalThreadShouldExit();
            stopThread (-1);
        }

        void run() override
        {
            // The thread claims the message-thread role before signalling, so the constructor
            // cannot return while another thread still holds that role.
            juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
            started.signal();

            // dispatchNextMessageOnSystemQueue (true) returns false when nothing is pending; the
            // one-millisecond sleep then keeps an idle loop from spinning a core.
            while (! threadShouldExit())
                if (! juce::dispatchNextMessageOnSystemQueue (true))
                    juce::Thread::sleep (1);
        }

    private:
        // Signalled once by run; the constructor waits on it.
        juce::WaitableEvent started;
    };

    //==============================================================================
    /** Start-up count, the framework's initialiser and the message thread. */
    struct Runtime
    {
        // Guards startCount, and is also held while instances are counted in or out, so a shutdown
        // and an instance creation or release never interleave.
        std::mutex mutex;
        // Number of ACFStartup calls not yet matched by ACFShutdown; the initialiser and message
        // thread exist exactly while it is above zero.
        int startCount = 0;
        std::unique_ptr<juce::ScopedJuceInitialiser_GUI> initialiser;
        std::unique_ptr<MessageThread> messageThread;
    };

    // Lazily creates the shared Runtime on first use; C++ guarantees the static initialisation
    // runs once even when several threads call at the same time.
    Runtime& runtime()
    {
        // Never destroyed: a host unloads the library only after ACFCanUnloadNow agreed, and at
        // process exit nothing must run on a framework that may already be gone.
        static auto* instance = new Runtime();
        return *instance;
    }

    // Written under the runtime's mutex, read anywhere.
    std::atomic<int> liveInstances { 0 };

    // Reads startCount under the mutex, for entry points that need to know only whether a startup
    // is active.
    bool isStarted()
    {
        auto& rt = runtime();
        const std::lock_guard<std::mutex> lock (rt.mutex);
        return rt.startCount > 0;
    }

    // The wrapper type is set just around createPluginFilter so the new processor reports itself
    // as AAX, then reset so processors created elsewhere are not tagged; callers hold a
    // MessageManagerLock.
    std::unique_ptr<juce::AudioProcessor> createProcessor()
    {
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_AAX);
        std::unique_ptr<juce::AudioProcessor> processor (createPluginFilter());
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
        return processor;
    }

    //==============================================================================
    const char* const effectId = JUCE_STRINGIFY (JucePlugin_AAXIdentifier);

    // numComponents is 1, so ACFRegisterComponent accepts only component index 0.
    const TessaAaxPluginDescription pluginDescription {
        JucePlugin_Manufacturer,
        JucePlugin_Name,
        JucePlugin_VersionString,
        (uint32_t) JucePlugin_VersionCode,
        1
    };

    /** The effect's description; the parameter and channel counts are read once from a
        processor, so that they cannot drift from what an instance offers. */
    const TessaAaxEffectDescription* getEffectDescription()
    {
        // The lambda runs once, on the first call, and builds a throwaway processor under the
        // message-manager lock. If input bus 1 exists with a stereo default layout,
        // numSideChainChannels becomes 2; otherwise it keeps the zero from value-initialisation.
        static TessaAaxEffectDescription description = []
        {
            TessaAaxEffectDescription d {};
            d.effectId = effectId;
            d.name = JucePlugin_Name;
            d.category = TESSA_AAX_CATEGORY_EQ;
            d.manufacturerId = (uint32_t) JucePlugin_AAXManufacturerCode;
            d.productId = (uint32_t) JucePlugin_AAXProductId;
            d.versionCode = (uint32_t) JucePlugin_VersionCode;

            const juce::MessageManagerLock lock;
            const auto processor = createProcessor();
            d.numParameters = processor->getParameters().size();
            d.numInputChannels = processor->getChannelCountOfBus (true, 0);
            d.numOutputChannels = processor->getChannelCountOfBus (false, 0);

            if (processor->getBusCount (true) > 1)
                if (auto* sideChain = processor->getBus (true, 1))
                    d.numSideChainChannels = sideChain->getDefaultLayout().size();

            return d;
        }();

        return &description;
    }

    //==============================================================================
    /** One instance: the processor and what the host's calls need around it. */
    struct Instance
    {
        // Its context points back at this Instance, so the handle pointer given to the host is
        // enough to recover the Instance through toInstance.
        TessaAaxInstance handle {};
        std::unique_ptr<juce::AudioProcessor> processor;
        // Snapshot of the processor's parameters taken at creation; each host parameter index is a
        // position in this array.
        juce::Array<juce::AudioProcessorParameter*> parameters;

        // Audio: sized in prepare, only read and written by process.
        juce::AudioBuffer<float> scratch;
        // Always empty when passed to processBlock, and cleared after each block in case the
        // processor added events.
        juce::MidiBuffer midi;
        // Chunk length used by process; it equals the number of samples per channel in scratch.
        int maximumBlockSize = 0;
        int numMainInputs = 0, numSideChainInputs = 0, numOutputs = 0;
        // Atomic because process reads it on the audio thread while prepare and release write it
        // on another thread.
        std::atomic<bool> prepared { false };

        // Blocks handed out by saveState and not yet freed.
        std::mutex savedStatesMutex;
        // Each block stays owned here until freeState finds it by its data pointer, or until the
        // Instance is deleted.
        std::vector<std::unique_ptr<juce::MemoryBlock>> savedStates;
    };

    // A null handle gives null, which every operation answers with
    // TESSA_AAX_ERROR_INVALID_ARGUMENT, or 0 for the count getters.
    Instance* toInstance (TessaAaxInstance* handle)
    {
        return handle != nullptr ? static_cast<Instance*> (handle->context) : nullptr;
    }

    // Negative or too-large indexes give null, which callers report as TESSA_AAX_ERROR_UNKNOWN_ID.
    juce::AudioProcessorParameter* getParameterForIndex (Instance& instance, int32_t index)
    {
        return juce::isPositiveAndBelow (index, instance.parameters.size()) ? instance.parameters[index]
                                                                           : nullptr;
    }

    //==============================================================================
    TessaAaxResult instanceRelease (TessaAaxInstance* handle)
    {
        auto* instance = toInstance (handle);

        if (instance == nullptr)
            return TESSA_AAX_ERROR_INVALID_ARGUMENT;

        {
            // Timers and asynchronous updates of the processor belong to the message thread.
            const juce::MessageManagerLock lock;
            // Cleared before the processor's resources go, so process no longer treats the
            // instance as prepared.
            instance->prepared = false;
            instance->processor->releaseResources();
            instance->processor.reset();
        }

        // Deleting the Instance also frees any saved-state blocks not yet freed and the handle
        // embedded in it, so the host's pointer is dead from here.
        delete instance;

        // The count drops under the runtime mutex, the same mutex ACFShutdown and ACFCanUnloadNow
        // hold when they read it.
        auto& rt = runtime();
        const std::lock_guard<std::mutex> runtimeLock (rt.mutex);
        --liveInstances;
        return TESSA_AAX_OK;
    }

    // Order matters: mark unprepared, release, apply the bus layout, recompute channel counts from
    // it, size the buffers, then prepare the processor. Any failure leaves prepared false.
    TessaAaxResult instancePrepare (TessaAaxInstance* handle, double sampleRate, int32_t maximumBlockSize,
                                    int32_t sideChainConnected)
    {
        auto* instance = toInstance (handle);

        // Rejects NaN or infinite rates, rates of zero or below, and block sizes of zero or below.
        if (instance == nullptr || ! std::isfinite (sampleRate) || sampleRate <= 0.0 || maximumBlockSize <= 0)
            return TESSA_AAX_ERROR_INVALID_ARGUMENT;

        auto& processor = *instance->processor;
        instance->prepared = false;
        processor.releaseResources();

        auto layout = processor.getBusesLayout();

        // Only a processor with a second input bus gets it enabled with its default layout or
        // disabled, according to the flag; with one input bus the flag is ignored.
        if (layout.inputBuses.size() > 1)
            layout.inputBuses.getReference (1) = sideChainConnected != 0
                                                     ? processor.getBus (true, 1)->getDefaultLayout()
                                                     : juce::AudioChannelSet::disabled();

        // On refusal the processor stays released and prepared stays false, so process keeps
        // answering TESSA_AAX_ERROR_NOT_PREPARED.
        if (! processor.setBusesLayout (layout))
            return TESSA_AAX_ERROR_FAILED;

        instance->numMainInputs = processor.getChannelCountOfBus (true, 0);
        instance->numOutputs = processor.getChannelCountOfBus (false, 0);
        // Side-chain channels are whatever inputs are left after the main bus: 4 total inputs with
        // a stereo main bus give 2; a disabled side chain gives 0.
        instance->numSideChainInputs = processor.getTotalNumInputChannels() - instance->numMainInputs;
        instance->maximumBlockSize = maximumBlockSize;

        // One scratch channel for each input or output, whichever is more: 4 inputs and 2 outputs
        // at a 512-sample maximum give 4 channels of 512 samples.
        const auto numChannels = std::max (processor.getTotalNumInputChannels(),
                                           processor.getTotalNumOutputChannels());
        instance->scratch.setSize (numChannels, maximumBlockSize);
        // Reserves MIDI storage here, before any audio callback.
        instance->midi.ensureSize (256);

        // The processor's rate and block-size details are set before prepareToPlay is called.
        processor.setRateAndBufferSizeDetails (sampleRate, maximumBlockSize);
        processor.prepareToPlay (sampleRate, maximumBlockSize);

        instance->prepared = true;
        return TESSA_AAX_OK;
    }

    TessaAaxResult instanceProcess (TessaAaxInstance* handle, const float* const* inputs,
                                    float* const* outputs, const float* const* sideChain, int32_t numSamples)
    {
        auto* instance = toInstance (handle);

        // numSamples of zero passes these checks, and the loop below then does nothing.
        if (instance == nullptr || outputs == nullptr || numSamples < 0)
            return TESSA_AAX_ERROR_INVALID_ARGUMENT;

        // Without preparation or inputs, each non-null output is silenced; the result tells the
        // two cases apart. Before any prepare, numOutputs is the count set at creation.
        if (! instance->prepared || inputs == nullptr)
        {
            for (int ch = 0; ch < instance->numOutputs; ++ch)
                if (outputs[ch] != nullptr)
                    std::fill (outputs[ch], outputs[ch] + numSamples, 0.0f);

            return instance->prepared ? TESSA_AAX_ERROR_INVALID_ARGUMENT : TESSA_AAX_ERROR_NOT_PREPARED;
        }

        auto& processor = *instance->processor;
        auto& scratch = instance->scratch;
        const auto numChannels = scratch.getNumChannels();

        // Splits long runs into chunks of at most maximumBlockSize: 1000 samples with a 512
        // maximum become 512 then 488.
        for (int offset = 0; offset < numSamples;)
        {
            const auto length = std::min (instance->maximumBlockSize, numSamples - offset);

            // Main input, then the side chain, in the order of the processor's buses.
            for (int ch = 0; ch < numChannels; ++ch)
            {
                // Channel mapping with a stereo main and stereo side chain: channels 0 and 1 come
                // from inputs, 2 and 3 from sideChain[0] and [1]. Channels beyond these, and
                // side-chain channels when sideChain is null, are cleared.
                const float* source = nullptr;

                if (ch < instance->numMainInputs)
                    source = inputs[ch];
                else if (ch < instance->numMainInputs + instance->numSideChainInputs && sideChain != nullptr)
                    source = sideChain[ch - instance->numMainInputs];

                if (source != nullptr)
                    scratch.copyFrom (ch, 0, source + offset, length);
                else
                    scratch.clear (ch, 0, length);
            }

            // Wraps the scratch channel pointers for this chunk's length without copying, so the
            // processor never sees more than maximumBlockSize samples.
            juce::AudioBuffer<float> block (scratch.getArrayOfWritePointers(), numChannels, length);

            {
                // Holds the processor's callback lock for the whole block; a suspended processor
                // yields silence instead of processing.
                const juce::ScopedLock callbackLock (processor.getCallbackLock());

                if (processor.isSuspended())
                    block.clear();
                else
                    processor.processBlock (block, instance->midi);
            }

            instance->midi.clear();

            // Outputs are written only after the whole chunk has been processed from scratch, so
            // inputs and outputs may point at the same memory.
            for (int ch = 0; ch < instance->numOutputs; ++ch)
                if (outputs[ch] != nullptr)
                    std::copy (block.getReadPointer (ch), block.getReadPointer (ch) + length, outputs[ch] + offset);

            offset += length;
        }

        return TESSA_AAX_OK;
    }

    // Answers 0 for a null handle, with no error code.
    int32_t instanceGetLatencySamples (TessaAaxInstance* handle)
    {
        auto* instance = toInstance (handle);
        return instance != nullptr ? instance->processor->getLatencySamples() : 0;
    }

    int32_t instanceGetNumParameters (TessaAaxInstance* handle)
    {
        auto* instance = toInstance (handle);
        return instance != nullptr ? instance->parameters.size() : 0;
    }

    TessaAaxResult instanceGetParameterInfo (TessaAaxInstance* handle, int32_t index, TessaAaxParameterInfo* info)
    {
        auto* instance = toInstance (handle);

        if (instance == nullptr || info == nullptr)
            return TESSA_AAX_ERROR_INVALID_ARGUMENT;

        auto* parameter = getParameterForIndex (*instance, index);

        if (parameter == nullptr)
            return TESSA_AAX_ERROR_UNKNOWN_ID;

        *info = {};
        // Uses the parameter's paramID when it has one, otherwise the decimal index, for example
        // "3".
        const auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter);
        const auto id = withId != nullptr ? withId->paramID : juce::String (index);
        // copyToUTF8 writes at most the given number of bytes, terminator included, so a longer
        // text is cut to fit the 64-byte field.
        id.copyToUTF8 (info->id, sizeof (info->id));
        parameter->getName ((int) sizeof (info->name) - 1).copyToUTF8 (info->name, sizeof (info->name));
        parameter->getLabel().copyToUTF8 (info->label, sizeof (info->label));
        info->defaultValue = parameter->getDefaultValue();
        // Continuous parameters report 0 steps whatever getNumSteps would answer.
        info->numSteps = parameter->isDiscrete() ? parameter->getNumSteps() : 0;
        return TESSA_AAX_OK;
    }

    TessaAaxResult instanceGetParameter (TessaAaxInstance* handle, int32_t index, double* value)
    {
        auto* instance = toInstance (handle);

        if (instance == nullptr || value == nullptr)
            return TESSA_AAX_ERROR_INVALID_ARGUMENT;

        auto* parameter = getParameterForIndex (*instance, index);

        if (parameter == nullptr)
            return TESSA_AAX_ERROR_UNKNOWN_ID;

        *value = parameter->getValue();
        return TESSA_AAX_OK;
    }

    // NaN is refused, while infinities are clamped like any other value: 1.7 becomes 1.0, -0.2
    // becomes 0.0.
    TessaAaxResult instanceSetParameter (TessaAaxInstance* handle, int32_t index, double value)
    {
        auto* instance = toInstance (handle);

        if (instance == nullptr || std::isnan (value))
            return TESSA_AAX_ERROR_INVALID_ARGUMENT;

        auto* parameter = getParameterForIndex (*instance, index);

        if (parameter == nullptr)
            return TESSA_AAX_ERROR_UNKNOWN_ID;

        const auto newValue = (float) juce::jlimit (0.0, 1.0, value);

        // The comparison is done in float, and the host is notified only when the stored value
        // would change.
        if (parameter->getValue() != newValue)
            parameter->setValueNotifyingHost (newValue);

        return TESSA_AAX_OK;
    }

    // capacity counts the terminator: with capacity 8 the text is limited to 7 characters, then
    // copied with room for the null byte.
    TessaAaxResult instanceGetParameterText (TessaAaxInstance* handle, int32_t index, double value,
                                             char* text, int32_t capacity)
    {
        auto* instance = toInstance (handle);

        if (instance == nullptr || text == nullptr || capacity <= 0 || std::isnan (value))
            return TESSA_AAX_ERROR_INVALID_ARGUMENT;

        auto* parameter = getParameterForIndex (*instance, index);

        if (parameter == nullptr)
            return TESSA_AAX_ERROR_UNKNOWN_ID;

        parameter->getText ((float) juce::jlimit (0.0, 1.0, value), capacity - 1)
            .copyToUTF8 (text, (size_t) capacity);
        return TESSA_AAX_OK;
    }

    // The outputs are cleared first, so every failing return leaves *data null and *size 0.
    TessaAaxResult instanceSaveState (TessaAaxInstance* handle, const void** data, int32_t* size)
    {
        auto* instance = toInstance (handle);

        if (instance == nullptr || data == nullptr || size == nullptr)
            return TESSA_AAX_ERROR_INVALID_ARGUMENT;

        *data = nullptr;
        *size = 0;

        auto block = std::make_unique<juce::MemoryBlock>();
        instance->processor->getStateInformation (*block);

        // A state larger than int32_t can express gives TESSA_AAX_ERROR_FAILED, and the block is
        // discarded on return.
        if (block->getSize() > (size_t) std::numeric_limits<int32_t>::max())
            return TESSA_AAX_ERROR_FAILED;

        *data = block->getData();
        *size = (int32_t) block->getSize();

        // Moving the unique_ptr into the vector does not move the MemoryBlock's storage, so the
        // pointer already handed out stays valid.
        const std::lock_guard<std::mutex> lock (instance->savedStatesMutex);
        instance->savedStates.push_back (std::move (block));
        return TESSA_AAX_OK;
    }

    // Finds the block by the exact pointer saveState handed out; a pointer that is unknown or
    // already freed gives TESSA_AAX_ERROR_INVALID_ARGUMENT.
    TessaAaxResult instanceFreeState (TessaAaxInstance* handle, const void* data)
    {
        auto* instance = toInstance (handle);

        if (instance == nullptr || data == nullptr)
            return TESSA_AAX_ERROR_INVALID_ARGUMENT;

        const std::lock_guard<std::mutex> lock (instance->savedStatesMutex);
        auto& blocks = instance->savedStates;
        const auto found = std::find_if (blocks.begin(), blocks.end(),
                                         [data] (const auto& block) { return block->getData() == data; });

        if (found == blocks.end())
            return TESSA_AAX_ERROR_INVALID_ARGUMENT;

        blocks.erase (found);
        return TESSA_AAX_OK;
    }

    TessaAaxResult instanceRestoreState (TessaAaxInstance* handle, const void* data, int32_t size)
    {
        auto* instance = toInstance (handle);

        if (instance == nullptr || data == nullptr || size <= 0)
            return TESSA_AAX_ERROR_INVALID_ARGUMENT;

        // The bytes go to the processor unchecked, and the call answers TESSA_AAX_OK whatever the
        // processor makes of them.
        instance->processor->setStateInformation (data, (int) size);
        return TESSA_AAX_OK;
    }

    // Initialised by position, so the order must match the fields of TessaAaxInstanceFunctions.
    const TessaAaxInstanceFunctions instanceFunctions {
        instanceRelease,
        instancePrepare,
        instanceProcess,
        instanceGetLatencySamples,
        instanceGetNumParameters,
        instanceGetParameterInfo,
        instanceGetParameter,
        instanceSetParameter,
        instanceGetParameterText,
        instanceSaveState,
        instanceFreeState,
        instanceRestoreState
    };

    //==============================================================================
    TessaAaxResult factoryCreateInstance (const TessaAaxClassFactory*, uint32_t interfaceId,
                                          TessaAaxInstance** result)
    {
        // The factory argument is not used; there is only one factory.
        if (result == nullptr)
            return TESSA_AAX_ERROR_INVALID_ARGUMENT;

        *result = nullptr;

        if (interfaceId != TESSA_AAX_INSTANCE_INTERFACE_ID)
            return TESSA_AAX_ERROR_UNKNOWN_ID;

        // Holding the runtime's mutex keeps a shutdown out until the instance is counted.
        auto& rt = runtime();
        const std::lock_guard<std::mutex> runtimeLock (rt.mutex);

        if (rt.startCount == 0)
            return TESSA_AAX_ERROR_NOT_STARTED;

        try
        {
            // A throw from allocation or processor creation lands in the catch, where the
            // unique_ptr deletes the half-built Instance and the result stays null.
            auto instance = std::make_unique<Instance>();

            {
                const juce::MessageManagerLock lock;
                instance->processor = createProcessor();
            }

            if (instance->processor == nullptr)
                throw std::runtime_error ("no processor");

            // Parameters and channel counts are captured at once, so parameter calls and an
            // unprepared process work before prepare.
            instance->parameters = instance->processor->getParameters();
            instance->numMainInputs = instance->processor->getChannelCountOfBus (true, 0);
            instance->numOutputs = instance->processor->getChannelCountOfBus (false, 0);
            instance->handle.functions = &instanceFunctions;
            // The Instance is released to the host only after every field is set, and it is
            // counted while the runtime mutex is still held.
            instance->handle.context = instance.get();
            *result = &instance.release()->handle;
            ++liveInstances;
            return TESSA_AAX_OK;
        }
        catch (...)
        {
            return TESSA_AAX_ERROR_FAILED;
        }
    }

    // The one static factory that ACFGetClassFactory hands out for the matching effect id.
    const TessaAaxClassFactory classFactory { factoryCreateInstance, effectId };
}

//==============================================================================
#define TESSA_AAX_EXPORT extern "C" __attribute__ ((visibility ("default")))

// Only the first of nested startups builds the framework initialiser and then the message thread;
// later calls just raise the count. The host pointer is ignored.
TESSA_AAX_EXPORT TessaAaxResult ACFStartup (void*)
{
    auto& rt = runtime();
    const std::lock_guard<std::mutex> lock (rt.mutex);

    if (rt.startCount++ == 0)
    {
        rt.initialiser = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        rt.messageThread = std::make_unique<MessageThread>();
    }

    return TESSA_AAX_OK;
}

// Refused outside a startup or while any instance lives; only the last matching shutdown tears the
// framework down.
TESSA_AAX_EXPORT TessaAaxResult ACFShutdown (void*)
{
    auto& rt = runtime();
    const std::lock_guard<std::mutex> lock (rt.mutex);

    if (rt.startCount == 0)
        return TESSA_AAX_ERROR_NOT_STARTED;

    if (liveInstances.load() > 0)
        return TESSA_AAX_ERROR_BUSY;

    if (--rt.startCount == 0)
    {
        // The message thread is stopped first and the calling thread takes the message-thread
        // role, so the initialiser is destroyed on the thread JUCE regards as its message thread.
        rt.messageThread.reset();
        // The framework shuts down on the thread that is its message thread.
        juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
        rt.initialiser.reset();
    }

    return TESSA_AAX_OK;
}

// Needs no startup; it only writes the interface version.
TESSA_AAX_EXPORT TessaAaxResult ACFGetSDKVersion (uint64_t* version)
{
    if (version == nullptr)
        return TESSA_AAX_ERROR_INVALID_ARGUMENT;

    *version = TESSA_AAX_INTERFACE_VERSION;
    return TESSA_AAX_OK;
}

// *description is cleared first, so every error leaves it null.
TESSA_AAX_EXPORT TessaAaxResult ACFRegisterPlugin (void*, const TessaAaxPluginDescription** description)
{
    if (description == nullptr)
        return TESSA_AAX_ERROR_INVALID_ARGUMENT;

    *description = nullptr;

    if (! isStarted())
        return TESSA_AAX_ERROR_NOT_STARTED;

    *description = &pluginDescription;
    return TESSA_AAX_OK;
}

TESSA_AAX_EXPORT TessaAaxResult ACFRegisterComponent (void*, uint32_t componentIndex,
                                                     const TessaAaxEffectDescription** description)
{
    if (description == nullptr)
        return TESSA_AAX_ERROR_INVALID_ARGUMENT;

    *description = nullptr;

    // The runtime mutex stays held across getEffectDescription, whose first call builds a
    // processor, so a shutdown cannot run in the middle of it.
    auto& rt = runtime();
    const std::lock_guard<std::mutex> lock (rt.mutex);

    if (rt.startCount == 0)
        return TESSA_AAX_ERROR_NOT_STARTED;

    if (componentIndex >= pluginDescription.numComponents)
        return TESSA_AAX_ERROR_UNKNOWN_ID;

    *description = getEffectDescription();
    return TESSA_AAX_OK;
}

// The effect id must match exactly, byte for byte; any other id gives TESSA_AAX_ERROR_UNKNOWN_ID
// with *factory null.
TESSA_AAX_EXPORT TessaAaxResult ACFGetClassFactory (void*, const char* requestedEffectId,
                                                   const TessaAaxClassFactory** factory)
{
    if (factory == nullptr || requestedEffectId == nullptr)
        return TESSA_AAX_ERROR_INVALID_ARGUMENT;

    *factory = nullptr;

    if (! isStarted())
        return TESSA_AAX_ERROR_NOT_STARTED;

    if (std::strcmp (requestedEffectId, effectId) != 0)
        return TESSA_AAX_ERROR_UNKNOWN_ID;

    *factory = &classFactory;
    return TESSA_AAX_OK;
}

// Both counts are read under one lock, so OK means that at that moment no startup is active and no
// instance lives.
TESSA_AAX_EXPORT TessaAaxResult ACFCanUnloadNow (void*)
{
    auto& rt = runtime();
    const std::lock_guard<std::mutex> lock (rt.mutex);
    return (rt.startCount == 0 && liveInstances.load() == 0) ? TESSA_AAX_OK : TESSA_AAX_ERROR_BUSY;
}
