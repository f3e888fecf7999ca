#pragma once

#include <core/ListenerUtilities.h>

#include <juce_data_structures/juce_data_structures.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>
#include <vector>

namespace vdn::Debug
{
/** One tagged debug message. */
struct Message
{
    juce::String tag, text;
};

/** A bounded ring of messages that any number of threads may post into and one thread (the
    message thread) takes out of. Posting never waits for the reader: a full ring drops the
    message. */
class MessageQueue
{
public:
    explicit MessageQueue (int capacity);

    /** Any thread. False when the ring is full and the message was dropped. */
    bool push (const juce::String& tag, const juce::String& text);

    /** The reading thread only. False when the ring is empty. */
    bool pop (Message& message);

    int getCapacity() const noexcept { return (int) slots.size(); }

private:
    std::vector<Message> slots;
    juce::AbstractFifo fifo;
    // Producers take turns at the write end; the reader never takes it.
    juce::SpinLock writeLock;
};

/** A named number a developer can move from the debug window while the plug-in runs. Code that
    reads the setting keeps a copy of value: the window's slider moves that same value. */
struct DebugControl
{
    juce::String name;
    juce::Range<double> range;
    juce::Value value;
};

/** The debug controls the window shows, in order of creation, in rows of controlsPerRow. A change
    message follows every added control. */
class DebugControlSet : public juce::ChangeBroadcaster
{
public:
    static constexpr int controlsPerRow = 4;

    /** Adds a control and returns its value (clamped initial value). Any thread. */
    juce::Value addControl (const juce::String& name, double minimum, double maximum, double initial);

    /** A copy of the controls, taken under the lock. */
    std::vector<DebugControl> getControls() const;

    int getNumControls() const;

    /** The rows a panel needs: the number of controls divided by controlsPerRow, rounded up. */
    int getNumRows() const;

    juce::CriticalSection lock;

private:
    std::vector<DebugControl> controls;
};

/** The process-wide store of tagged debug messages: each tag can be shown or hidden, the last
    historySize messages are kept so that the log can be rebuilt after a flag changes, and the
    flags are saved per plug-in in the file "vdnDebugger.config" in the maker's folder "Valdrin" of
    the user's configuration folder.

    Messages arrive through postMessage from any thread; everything else runs on the message
    thread. A 41 ms timer moves waiting messages into the history and hands the text of those whose
    tag is shown to logCallback. The store lives from the first getInstance() until
    deleteInstance() (or the last reference is released); windows keep a reference while open. */
class Data : public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<Data>;

    static constexpr int historySize = 1024;
    static constexpr int tickIntervalMs = 41;

    Data();
    /** Saves the flags, then lets go of the process-wide pointer. */
    ~Data() override;

    JUCE_DECLARE_SINGLETON (Data, false)

    /** Queues a message for the next tick. Any thread; false when the queue was full. */
    bool postMessage (const juce::String& tag, const juce::String& text);

    /** Names the plug-in's element in the settings file; flags are saved only once it is set. */
    void setPluginName (const juce::String& name);
    juce::String getPluginName() const;

    void setFlag (const juce::String& tag, bool shown);

    /** Tag and state of every flag, in tag order. */
    std::map<juce::String, bool> getFlags() const;

    /** One ticked item per flag in tag order; choosing one clears logEditor, inverts the flag,
        saves the flags and rebuilds the log. */
    void addFlagItems (juce::PopupMenu& menu, juce::TextEditor& logEditor);

    /** Hands the whole stored history, oldest first, of the tags shown to logCallback. */
    void refreshLog();

    /** Moves every waiting message into the history and hands the text of those shown (perhaps
        none) to logCallback. Called by the timer. */
    void timerTick();

    /** Writes every flag as an attribute ("1" shown, "0" hidden) of this plug-in's element in the
        settings file, keeping the other plug-ins' elements. Nothing while the plug-in has no
        name. */
    void saveFlags();

    /** The settings file: where the framework keeps the user settings of `settings`. */
    juce::File getSettingsFile() const;

    /** A valid XML name made from text (letters, digits, '_', '-', '.'; other characters become
        '_', and a name that would start with a digit, '-' or '.' gets a leading '_'). Tags and the
        plug-in name are written to the settings file through it. */
    static juce::String toXmlName (const juce::String& text);

    juce::CriticalSection lock;
    DebugControlSet controls;

    /** Appends text to the visible log. Set and called on the message thread. */
    std::function<void (const juce::String&)> logCallback;

private:
    /** The flag of a tag, added switched on when the tag is new. Called under lock. */
    bool isShownAddingNew (const juce::String& tag);

    void callLogCallback (const juce::String& text);

    juce::String pluginName;
    std::map<juce::String, bool> flags;
    MessageQueue incoming { 2 * historySize };
    std::vector<Message> history;
    int historyWritePosition = 0;
    bool historyWrapped = false;
    juce::ApplicationProperties settings;
    TimerAction tickTimer;

    JUCE_DECLARE_NON_COPYABLE (Data)
};
} // namespace vdn::Debug
