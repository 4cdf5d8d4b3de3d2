#include "platform/CrashReport.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    // A crash that happens only now and then on a loaded machine is found
    // from the one log it leaves: where it happened.
    platform::InstallCrashReport();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
