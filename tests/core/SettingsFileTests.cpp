/*
 * Checks the settings helpers. Two ApplicationProperties objects opened on the same file must each
 * write at once without wiping keys the other saved. A stored zoom outside 50..180 or not a number
 * reads as 100. The settings folder follows XDG_CONFIG_HOME only when it is absolute.
 * ScopedEnvironmentVariable lets each case set that variable and put the old value back
 * afterwards.
 */
#include <core/ApplicationProperties.h>

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
    /** Restores an environment variable when it goes out of scope. */
    struct ScopedEnvironmentVariable
    {
        // Reads the old value first (empty when unset), then overwrites the variable.
        ScopedEnvironmentVariable (const char* nameToUse, const juce::String& value)
            : name (nameToUse), old (juce::SystemStats::getEnvironmentVariable (nameToUse, {}))
        {
            ::setenv (name, value.toRawUTF8(), 1);
        }

        ~ScopedEnvironmentVariable() { ::setenv (name, old.toRawUTF8(), 1); }

        // Kept as a pointer, so it must outlive the object; callers pass string literals.
        const char* name;
        juce::String old;
    };

    /** Two settings objects on the same file, as two plug-in instances have. */
    struct TwoInstances
    {
        // The same name gives both the same file, as two plug-in instances share one.
        TwoInstances()
        {
            vdn::initApplicationProperties (first, "Tessaline");
            vdn::initApplicationProperties (second, "Tessaline");
        }

        juce::ApplicationProperties first, second;
    };
}

TEST (SettingsFile, AWriteKeepsWhatAnotherInstanceSavedMeanwhile)
{
    TwoInstances instances;

    // Both have read the file; then each writes its own key.
    ASSERT_TRUE (vdn::writeUserSetting (instances.first, "SCALE", 150.0));
    ASSERT_TRUE (vdn::writeUserSetting (instances.second, "DefPresetFP", "/tmp/a;/tmp/b"));
    // First writes again after second has written; its save must merge the file's current content
    // or DefPresetFP would be lost.
    ASSERT_TRUE (vdn::writeUserSetting (instances.first, "SCALE", 60.0));

    // Written at once, not 3000 ms later.
    juce::PropertiesFile onDisk (instances.first.getStorageParameters());
    EXPECT_EQ (onDisk.getValue ("SCALE"), juce::String ("60.0"));
    EXPECT_EQ (onDisk.getValue ("DefPresetFP"), juce::String ("/tmp/a;/tmp/b"));

    // The other instance sees the change on its next write.
    ASSERT_TRUE (vdn::writeUserSetting (instances.second, "SCALE", 70.0));
    // Second's own write reloads the file, so its in-memory copy now holds the key written through
    // it earlier.
    EXPECT_EQ (instances.second.getUserSettings()->getValue ("DefPresetFP"), juce::String ("/tmp/a;/tmp/b"));
}

TEST (SettingsFile, StoredZoomOutsideItsRangeOrNotANumberReadsAsOneHundred)
{
    juce::ApplicationProperties properties;
    vdn::initApplicationProperties (properties, "Tessaline");

    // The bounds 50 and 180 are inclusive, and numeric strings are read as numbers. "120%" is not
    // numeric, and "1e400" overflows a double, so both fall back to 100.
    const std::pair<juce::var, double> cases[] {
        { 50.0, 50.0 }, { 180.0, 180.0 }, { "75.0", 75.0 }, { 130, 130.0 },
        { 49.9, 100.0 }, { 180.5, 100.0 }, { -100.0, 100.0 }, { 0, 100.0 },
        { "", 100.0 }, { "wide", 100.0 }, { "nan", 100.0 }, { "1e400", 100.0 }, { "120%", 100.0 },
    };

    for (const auto& [stored, expected] : cases)
    {
        properties.getUserSettings()->setValue ("SCALE", stored);
        EXPECT_EQ (vdn::readZoomPercent (properties), expected) << stored.toString();
    }
}

TEST (ApplicationProperties, SettingsFolderFollowsTheConfigurationHome)
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    const auto custom = home.getChildFile ("elsewhere/config");

    struct Case { const char* name; juce::String configHome; juce::File expected; };
    const Case cases[] {
        { "absolute", custom.getFullPathName(), custom.getChildFile ("Valdrin/Tessaline") },
        { "empty", "", home.getChildFile (".config/Valdrin/Tessaline") },
        { "relative is ignored", "relative/config", home.getChildFile (".config/Valdrin/Tessaline") },
    };

    for (const auto& c : cases)
    {
        ScopedEnvironmentVariable configHome ("XDG_CONFIG_HOME", c.configHome);
        EXPECT_EQ (vdn::getSettingsFolder ("Tessaline"), c.expected) << c.name;

        juce::ApplicationProperties properties;
        // Returns the object it was given, so calls can be chained.
        EXPECT_EQ (&vdn::initApplicationProperties (properties, "Tessaline"), &properties);

        const auto& options = properties.getStorageParameters();
        EXPECT_EQ (options.filenameSuffix, juce::String (".config"));
        EXPECT_EQ (options.millisecondsBeforeSaving, 3000);
        EXPECT_EQ (options.storageFormat, juce::PropertiesFile::storeAsXML);
        EXPECT_FALSE (options.ignoreCaseOfKeyNames);
        EXPECT_EQ (properties.getUserSettings()->getFile(), c.expected.getChildFile ("Tessaline.config")) << c.name;
        // User and common settings resolve to one file in the same folder.
        EXPECT_EQ (properties.getCommonSettings (false)->getFile(), c.expected.getChildFile ("Tessaline.config")) << c.name;
    }
}
