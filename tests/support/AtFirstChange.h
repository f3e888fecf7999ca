#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <functional>
#include <utility>

namespace testing_support
{
/** A tree listener that runs its action once, at the first property change it hears (inside the
    write that made it, on the writing thread). */
struct AtFirstChange : juce::ValueTree::Listener
{
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override
    {
        if (auto call = std::exchange (action, nullptr))
            call();
    }

    std::function<void()> action;
};
} // namespace testing_support
