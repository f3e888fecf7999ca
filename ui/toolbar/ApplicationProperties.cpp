#include "ApplicationProperties.h"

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
} // namespace vdn
