// Main of the format hosts: like the plug-in hosts it stands in for, it knows nothing of JUCE.
// HOME and the XDG folders point at a fresh temporary folder, so that the plug-ins' settings
// files never touch the user's real ones.

#include <gtest/gtest.h>
#include <support/PrivateHome.h>

int main (int argc, char** argv)
{
    const testing_support::PrivateHome home ("tessaline-formats");
    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
