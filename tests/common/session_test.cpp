/*
 * Checks that settings files are placed where the environment says, and that the shared parameters
 * can be changed in place.
 */
#include "common/parameter_set.h"
#include "common/session.h"
#include "tests/support/temp_dir.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace qnw {
namespace {

TEST(Session, SettingsDirectoryFollowsEnvironment) {
    test::TempDir dir;
    std::string wanted = dir.file("settings");
    ::setenv("QNW_SETTINGS_DIR", wanted.c_str(), 1);
    // The call must also leave the directory existing, as the next check expects.
    EXPECT_EQ(SettingsFile("qnw_ddT1.tmp"), wanted + "/qnw_ddT1.tmp");
    EXPECT_TRUE(std::filesystem::is_directory(wanted));
    ::unsetenv("QNW_SETTINGS_DIR");
}

TEST(Session, SharedParameterSetIsChangedUnderItsLock) {
    ParameterSet before = CurrentParameters();
    ModifyCurrentParameters([](ParameterSet& p) { p.numcom += 5; });
    EXPECT_EQ(CurrentParameters().numcom, before.numcom + 5);
    // Put the saved copy back, as later tests share these parameters.
    SetCurrentParameters(before);
    EXPECT_EQ(CurrentParameters().numcom, before.numcom);
}

}  // namespace
}  // namespace qnw
