/* The plain C interface of the AAX-shaped Tessaline library.

   The library exports the seven ACF entry points with C linkage. They describe one effect and
   hand out a class factory that creates processor instances. The structures here are this
   project's own: they carry what a host needs to prepare, process, automate and save/restore an
   instance, and stand in for the glue of a real plug-in SDK, which this build does not have.

   Life cycle, as the library enforces it:
   - ACFStartup and ACFShutdown pair up and may nest; everything except ACFGetSDKVersion and
     ACFCanUnloadNow answers TESSA_AAX_ERROR_NOT_STARTED outside a startup.
   - ACFShutdown is refused with TESSA_AAX_ERROR_BUSY while instances live.
   - ACFCanUnloadNow answers TESSA_AAX_OK only when no instance lives and every startup has been
     matched by a shutdown, TESSA_AAX_ERROR_BUSY otherwise.
   - A request for an unknown effect, component or interface answers TESSA_AAX_ERROR_UNKNOWN_ID and
     creates nothing.
*/
#ifndef TESSA_AAX_INTERFACE_H
#define TESSA_AAX_INTERFACE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t TessaAaxResult;

enum
{
    TESSA_AAX_OK = 0,
    TESSA_AAX_ERROR_NOT_STARTED = -1,      /* called outside ACFStartup ... ACFShutdown */
    TESSA_AAX_ERROR_UNKNOWN_ID = -2,       /* no such effect, component, interface or parameter */
    TESSA_AAX_ERROR_INVALID_ARGUMENT = -3, /* null pointer, bad size or sample rate */
    TESSA_AAX_ERROR_BUSY = -4,             /* instances still live (or still started) */
    TESSA_AAX_ERROR_NOT_PREPARED = -5,     /* process before prepare */
    TESSA_AAX_ERROR_FAILED = -6            /* the instance could not do what was asked */
};

/* Version of this interface, answered by ACFGetSDKVersion. */
#define TESSA_AAX_INTERFACE_VERSION 0x00010000u

/* The one interface a class factory creates. */
#define TESSA_AAX_INSTANCE_INTERFACE_ID 0x54734931u /* 'TsI1' */

/* Plug-in categories (a bit set). */
enum
{
    TESSA_AAX_CATEGORY_EQ = 0x00000001
};

/* What ACFRegisterPlugin reports about the library as a whole. */
typedef struct TessaAaxPluginDescription
{
    const char* manufacturerName;
    const char* productName;
    const char* versionString;
    uint32_t versionCode;   /* 0xMMmmbb */
    uint32_t numComponents; /* effects described through ACFRegisterComponent */
} TessaAaxPluginDescription;

/* What ACFRegisterComponent reports about one effect. */
typedef struct TessaAaxEffectDescription
{
    const char* effectId; /* reverse-domain form, the key for ACFGetClassFactory */
    const char* name;
    uint32_t category;        /* TESSA_AAX_CATEGORY_* bits */
    uint32_t manufacturerId;  /* four characters, big-endian */
    uint32_t productId;       /* four characters, big-endian */
    uint32_t versionCode;
    int32_t numParameters;
    int32_t numInputChannels;     /* main input */
    int32_t numOutputChannels;    /* main output */
    int32_t numSideChainChannels; /* optional side-chain input */
} TessaAaxEffectDescription;

/* One host parameter, as getParameterInfo fills it in. Strings are null-terminated UTF-8. */
typedef struct TessaAaxParameterInfo
{
    char id[64];
    char name[64];
    char label[16];
    double defaultValue; /* normalised, 0 to 1 */
    int32_t numSteps;    /* discrete steps, or 0 for a continuous parameter */
} TessaAaxParameterInfo;

typedef struct TessaAaxInstance TessaAaxInstance;

/* Operations of an instance. Audio is 32-bit float, non-interleaved.
   Threads: process runs on the host's audio thread; setParameter/getParameter on any thread;
   the other operations on one non-audio thread at a time. */
typedef struct TessaAaxInstanceFunctions
{
    /* Destroys the instance; the pointer is invalid afterwards. */
    TessaAaxResult (*release) (TessaAaxInstance*);

    /* Sets sample rate and largest block; sideChainConnected (0 or 1) says whether process will
       receive side-chain channels. Allocates what processing needs. */
    TessaAaxResult (*prepare) (TessaAaxInstance*, double sampleRate, int32_t maximumBlockSize,
                               int32_t sideChainConnected);

    /* Processes numSamples frames (any count; longer runs are split internally). inputs and
       outputs hold numInputChannels / numOutputChannels pointers and may alias; sideChain holds
       numSideChainChannels pointers, or is null (silence). Allocates nothing. */
    TessaAaxResult (*process) (TessaAaxInstance*, const float* const* inputs, float* const* outputs,
                               const float* const* sideChain, int32_t numSamples);

    /* Processing latency in samples (valid after prepare). */
    int32_t (*getLatencySamples) (TessaAaxInstance*);

    int32_t (*getNumParameters) (TessaAaxInstance*);
    TessaAaxResult (*getParameterInfo) (TessaAaxInstance*, int32_t index, TessaAaxParameterInfo* info);
    TessaAaxResult (*getParameter) (TessaAaxInstance*, int32_t index, double* normalisedValue);
    /* Automation: the value is clamped to 0 to 1. */
    TessaAaxResult (*setParameter) (TessaAaxInstance*, int32_t index, double normalisedValue);
    /* The display text of the parameter at the given normalised value. */
    TessaAaxResult (*getParameterText) (TessaAaxInstance*, int32_t index, double normalisedValue,
                                        char* text, int32_t capacity);

    /* Saves the complete state into a block owned by the instance; *data stays valid until
       freeState or release. */
    TessaAaxResult (*saveState) (TessaAaxInstance*, const void** data, int32_t* size);
    TessaAaxResult (*freeState) (TessaAaxInstance*, const void* data);
    /* Restores a state written by saveState (of this or any other format of the plug-in). */
    TessaAaxResult (*restoreState) (TessaAaxInstance*, const void* data, int32_t size);
} TessaAaxInstanceFunctions;

struct TessaAaxInstance
{
    const TessaAaxInstanceFunctions* functions;
    void* context; /* owned by the library */
};

typedef struct TessaAaxClassFactory TessaAaxClassFactory;

struct TessaAaxClassFactory
{
    /* Creates an instance offering the given interface (TESSA_AAX_INSTANCE_INTERFACE_ID).
       Unknown interface: TESSA_AAX_ERROR_UNKNOWN_ID, *instance set to null. */
    TessaAaxResult (*createInstance) (const TessaAaxClassFactory*, uint32_t interfaceId,
                                      TessaAaxInstance** instance);
    const char* effectId;
};

/* The exported entry points. host is the host's own context pointer; it may be null and is
   not dereferenced. */
TessaAaxResult ACFStartup (void* host);
TessaAaxResult ACFShutdown (void* host);
TessaAaxResult ACFGetSDKVersion (uint64_t* version);
TessaAaxResult ACFRegisterPlugin (void* host, const TessaAaxPluginDescription** description);
TessaAaxResult ACFRegisterComponent (void* host, uint32_t componentIndex,
                                     const TessaAaxEffectDescription** description);
TessaAaxResult ACFGetClassFactory (void* host, const char* effectId,
                                   const TessaAaxClassFactory** factory);
TessaAaxResult ACFCanUnloadNow (void* host);

/* Signatures for a host that looks the entry points up by name. */
typedef TessaAaxResult (*TessaAcfStartupFunction) (void*);
typedef TessaAaxResult (*TessaAcfShutdownFunction) (void*);
typedef TessaAaxResult (*TessaAcfGetSDKVersionFunction) (uint64_t*);
typedef TessaAaxResult (*TessaAcfRegisterPluginFunction) (void*, const TessaAaxPluginDescription**);
typedef TessaAaxResult (*TessaAcfRegisterComponentFunction) (void*, uint32_t,
                                                            const TessaAaxEffectDescription**);
typedef TessaAaxResult (*TessaAcfGetClassFactoryFunction) (void*, const char*,
                                                          const TessaAaxClassFactory**);
typedef TessaAaxResult (*TessaAcfCanUnloadNowFunction) (void*);

#ifdef __cplusplus
}
#endif

#endif
