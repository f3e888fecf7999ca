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
} // namespace vdn
