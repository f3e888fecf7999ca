#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace vdn
{
/** The folder that holds the plug-in's settings files: the maker's folder "Valdrin" with a
    sub-folder named after the application, inside the user's configuration folder
    ($XDG_CONFIG_HOME, or ~/.config when that is unset, empty or not an absolute path). */
juce::File getSettingsFolder (const juce::String& applicationName);

/** Configures a settings object in place for the given application and returns it.

    Both settings files (the per-user one and the common one) are XML files named
    <applicationName>.config in getSettingsFolder(); a change is written 3000 ms after it was made,
    or when the settings object is destroyed. Files that are already open are closed first
    (writing any pending change), so the object can be set up again. */
juce::ApplicationProperties& initApplicationProperties (juce::ApplicationProperties& properties,
                                                        const juce::String& applicationName);

/** Per-user key of the preset folder list (folders separated by ";", see PresetFolders.h). */
inline const juce::String presetFoldersKey { "DefPresetFP" };
/** Per-user key of the zoom percentage chosen last. */
inline const juce::String zoomPercentKey { "SCALE" };

/** Zoom percentages a stored "SCALE" may hold, and the one read in place of anything else. */
constexpr double minimumZoomPercent = 50.0, maximumZoomPercent = 180.0, defaultZoomPercent = 100.0;

/** Writes one per-user setting and saves the file at once. The file is read again first, so
    that a change another plug-in instance saved in the meantime is kept rather than written over
    with this instance's older copy. Returns false when there is no settings file or it could
    not be saved. Message thread. */
bool writeUserSetting (juce::ApplicationProperties& properties, const juce::String& key, const juce::var& value);

/** The comma-separated list of accepted state tags ("SaveDataAppTag") from the common settings,
    or from the per-user settings when the common file cannot be saved; empty when there is none. */
juce::String readAcceptedStateTags (juce::ApplicationProperties& properties);

/** The stored zoom percentage: "SCALE" when it is a number from 50 to 180, otherwise 100. */
double readZoomPercent (juce::ApplicationProperties& properties);
} // namespace vdn
