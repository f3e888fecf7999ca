#include "ApplicationProperties.h"

#include <core/Constants.h>

namespace vdn
{
juce::File getSettingsFolder (const juce::String& applicationName)
{
    const auto configHome = juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {});

    // The base-directory convention ignores relative paths.
    const auto base = juce::File::isAbsolutePath (configHome)
                          ? juce::File (configHome)
                          : juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".config");

    return base.getChildFile ("Valdrin").getChildFile (applicationName);
}

juce::ApplicationProperties& initApplicationProperties (juce::ApplicationProperties& properties,
                                                        const juce::String& applicationName)
{
    properties.closeFiles();

    juce::PropertiesFile::Options options;
    options.applicationName = applicationName;
    options.filenameSuffix = ".config";
    // An absolute folder: the framework then uses it as it is for the per-user file and for the
    // common file alike, instead of its own places under the home folder and /var.
    options.folderName = getSettingsFolder (applicationName).getFullPathName();
    options.osxLibrarySubFolder = "Application Support";
    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = false;
    options.doNotSave = false;
    options.millisecondsBeforeSaving = 3000;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.processLock = nullptr;

    properties.setStorageParameters (options);
    return properties;
}

bool writeUserSetting (juce::ApplicationProperties& properties, const juce::String& key, const juce::var& value)
{
    auto* settings = properties.getUserSettings();
    if (settings == nullptr)
        return false;

    // Another instance (or another plug-in format of this product) may have saved since this
    // object last read the file. Saving at once leaves nothing pending in this object, so a
    // later write never carries an older copy of someone else's key back to disk.
    settings->reload();
    settings->setValue (key, value);
    return settings->saveIfNeeded();
}

juce::String readAcceptedStateTags (juce::ApplicationProperties& properties)
{
    auto* settings = properties.getCommonSettings (true);
    return settings != nullptr ? settings->getValue (Keys::SaveDataAppTag.toString(), {}) : juce::String();
}

double readZoomPercent (juce::ApplicationProperties& properties)
{
    auto* settings = properties.getUserSettings();
    if (settings == nullptr)
        return defaultZoomPercent;

    const auto text = settings->getValue (zoomPercentKey).trim();
    const bool isNumber = text.isNotEmpty() && text.containsAnyOf ("0123456789")
                       && text.containsOnly ("0123456789+-.eE");
    const auto percent = isNumber ? text.getDoubleValue() : defaultZoomPercent;

    // A hand-edited or damaged file must not open the editor at an unusable size.
    return (percent >= minimumZoomPercent && percent <= maximumZoomPercent) ? percent : defaultZoomPercent;
}
} // namespace vdn
