/*
 * Collects debug messages from any thread and shows them in a log, filtered by per-tag flags that
 * are saved to a settings file. Producers post into MessageQueue, a fixed-size fifo whose writers
 * share a spin lock while its single reader takes none. The Data singleton's timer drains the
 * queue on each tick, keeps every message in a ring of historySize entries and passes the shown
 * ones to logCallback. Flags live in a map guarded by lock; toggling one from the pop-up menu
 * saves all flags under an XML element named after the plug-in and rebuilds the log from the ring.
 */
#include "DebugData.h"

#include <cmath>

namespace vdn::Debug
{
namespace
{
    // Used both as the properties application name and as the root tag of the settings XML.
    const juce::String applicationName { "vdnDebugger" };

    /** The user's configuration folder: $XDG_CONFIG_HOME when it is an absolute path, else
        ~/.config (the same base as the plug-in's own settings). */
    juce::File userConfigurationFolder()
    {
        const auto fromEnvironment = juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {});

        if (juce::File::isAbsolutePath (fromEnvironment))
            return juce::File (fromEnvironment);

        return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".config");
    }

    bool isXmlNameStart (juce::juce_wchar c)
    {
        return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    }

    bool isXmlNameBody (juce::juce_wchar c)
    {
        return isXmlNameStart (c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
    }
}

//==============================================================================
MessageQueue::MessageQueue (int capacity)
    // The fifo keeps one slot free to tell full from empty.
    : slots ((size_t) capacity + 1), fifo (capacity + 1)
{
}

// Writers serialize on writeLock, so several threads may push; a full fifo yields an empty block
// and the message is dropped with false.
bool MessageQueue::push (const juce::String& tag, const juce::String& text)
{
    const juce::SpinLock::ScopedLockType producers (writeLock);
    const auto scope = fifo.write (1);

    if (scope.blockSize1 == 0)
        return false;

    auto& slot = slots[(size_t) scope.startIndex1];
    slot.tag = tag;
    slot.text = text;
    return true;
}

// Single reader, no lock: the slot's content is moved out and the slot is left for a later push to
// overwrite.
bool MessageQueue::pop (Message& message)
{
    const auto scope = fifo.read (1);

    if (scope.blockSize1 == 0)
        return false;

    message = std::move (slots[(size_t) scope.startIndex1]);
    return true;
}

//==============================================================================
juce::Value DebugControlSet::addControl (const juce::String& name, double minimum, double maximum, double initial)
{
    // Bounds given in either order are sorted and the start value is clamped into them, so
    // addControl ("x", 1, 0, 5) keeps range 0 to 1 and value 1.
    DebugControl control { name, { std::min (minimum, maximum), std::max (minimum, maximum) }, {} };
    control.value = control.range.clipValue (initial);

    {
        const juce::ScopedLock sl (lock);
        controls.push_back (control);
    }

    // Listeners are told after the lock is released; the returned juce::Value shares its source
    // with the stored copy, so a change through either is seen by both.
    sendChangeMessage();
    return control.value;
}

std::vector<DebugControl> DebugControlSet::getControls() const
{
    const juce::ScopedLock sl (lock);
    return controls;
}

int DebugControlSet::getNumControls() const
{
    const juce::ScopedLock sl (lock);
    return (int) controls.size();
}

int DebugControlSet::getNumRows() const
{
    // Rounds up: with 4 controls per row, 5 controls need (5 + 3) / 4 = 2 rows.
    return (getNumControls() + controlsPerRow - 1) / controlsPerRow;
}

//==============================================================================
JUCE_IMPLEMENT_SINGLETON (Data)

Data::Data()
    : history ((size_t) historySize)
{
    juce::PropertiesFile::Options options;
    options.applicationName = applicationName;
    options.filenameSuffix = "config";
    // An absolute folder: the framework then uses it as it is, for the per-user and the common
    // file alike, instead of its own places under the home folder and /var.
    options.folderName = userConfigurationFolder().getChildFile ("Valdrin").getFullPathName();
    options.osxLibrarySubFolder = "Application Support";
    options.commonToAllUsers = true;
    options.millisecondsBeforeSaving = 3000;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    settings.setStorageParameters (options);

    tickTimer.action = [this] { timerTick(); };
    tickTimer.start (tickIntervalMs);
}

Data::~Data()
{
    // The timer stops before the final save so no tick runs while the object goes; the save does
    // nothing if no plug-in name was set.
    tickTimer.stopTimer();
    saveFlags();
    clearSingletonInstance();
}

bool Data::postMessage (const juce::String& tag, const juce::String& text)
{
    return incoming.push (tag, text);
}

void Data::setPluginName (const juce::String& name)
{
    const juce::ScopedLock sl (lock);
    pluginName = name;
}

juce::String Data::getPluginName() const
{
    const juce::ScopedLock sl (lock);
    return pluginName;
}

void Data::setFlag (const juce::String& tag, bool shown)
{
    const juce::ScopedLock sl (lock);
    flags[tag] = shown;
}

std::map<juce::String, bool> Data::getFlags() const
{
    const juce::ScopedLock sl (lock);
    return flags;
}

// Caller holds lock. A tag seen for the first time is inserted as shown, so new tags appear in the
// log and in the menu without setup.
bool Data::isShownAddingNew (const juce::String& tag)
{
    return flags.emplace (tag, true).first->second;
}

void Data::callLogCallback (const juce::String& text)
{
    if (logCallback)
        logCallback (text);
}

void Data::addFlagItems (juce::PopupMenu& menu, juce::TextEditor& logEditor)
{
    // The menu may outlive the editor; the SafePointer then reads null and clearing is skipped.
    juce::Component::SafePointer<juce::TextEditor> editor (&logEditor);

    // The menu is filled from a copy, without holding lock; each action captures its tag by value
    // because it runs later.
    for (const auto& [tag, shown] : getFlags())
    {
        juce::PopupMenu::Item item (tag);
        item.setTicked (shown);
        item.setEnabled (true);
        item.setAction ([this, editor, tag = tag]
        {
            if (editor != nullptr)
                editor->clear();

            {
                const juce::ScopedLock sl (lock);
                auto& flag = flags[tag];
                flag = ! flag;
            }

            saveFlags();
            refreshLog();
        });
        menu.addItem (std::move (item));
    }
}

void Data::refreshLog()
{
    juce::String text;

    {
        const juce::ScopedLock sl (lock);
        // Once the ring has wrapped, the oldest entry sits at the write position: with historySize
        // 4 and position 1, entries 1, 2, 3, 0 are read in that order.
        const auto start = historyWrapped ? historyWritePosition : 0;
        const auto count = historyWrapped ? historySize : historyWritePosition;

        for (int i = 0; i < count; ++i)
        {
            const auto& message = history[(size_t) ((start + i) % historySize)];

            if (isShownAddingNew (message.tag))
                text << message.text << "\n";
        }
    }

    callLogCallback (text);
}

void Data::timerTick()
{
    juce::String output;
    Message message;

    while (incoming.pop (message))
    {
        const juce::ScopedLock sl (lock);

        if (isShownAddingNew (message.tag))
            output << message.text << "\n";

        // Every message is kept whether or not its tag is shown, overwriting the oldest once full,
        // so turning a flag on later brings its past messages back through refreshLog.
        history[(size_t) historyWritePosition] = std::move (message);

        if (++historyWritePosition == historySize)
        {
            historyWritePosition = 0;
            historyWrapped = true;
        }
    }

    // Runs on every tick, with an empty string when nothing was shown.
    callLogCallback (output);
}

juce::File Data::getSettingsFile() const
{
    auto options = settings.getStorageParameters();
    options.commonToAllUsers = false; // the framework's user settings
    return options.getDefaultFile();
}

juce::String Data::toXmlName (const juce::String& text)
{
    juce::String name;

    for (auto c : text)
        name += isXmlNameBody (c) ? juce::String::charToString (c) : juce::String ("_");

    // Anything outside ASCII letters, digits, '_', '-' and '.' became '_', and a name starting
    // with a digit, '-' or '.' gets a leading '_': "3 band" becomes "_3_band". Empty text stays
    // empty.
    if (name.isNotEmpty() && ! isXmlNameStart (name[0]))
        name = "_" + name;

    return name;
}

void Data::saveFlags()
{
    juce::String elementName;
    std::map<juce::String, bool> flagsToSave;

    {
        const juce::ScopedLock sl (lock);

        // Without a plug-in name there is no element to write under, so nothing is saved.
        if (pluginName.isEmpty())
            return;

        elementName = toXmlName (pluginName);
        flagsToSave = flags;
    }

    const auto file = getSettingsFile();
    // The existing file is read first so other plug-ins' elements survive; a missing or unreadable
    // file starts a new root named applicationName.
    auto root = juce::parseXML (file);

    if (root == nullptr)
        root = std::make_unique<juce::XmlElement> (applicationName);

    auto* element = root->getChildByName (elementName);

    if (element != nullptr)
        element->removeAllAttributes();
    else
        element = root->createNewChildElement (elementName);

    for (const auto& [tag, shown] : flagsToSave)
        if (tag.isNotEmpty())
            element->setAttribute (toXmlName (tag), shown ? "1" : "0");

    // The folder may not exist yet on the first save.
    file.getParentDirectory().createDirectory();
    root->writeTo (file);
}
} // namespace vdn::Debug
