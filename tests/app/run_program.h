#pragma once
// Runs one of the programs built beside the tests, as a user's shell would.
#include <sys/wait.h>

#include <cstdlib>
#include <string>

namespace qnw::test {

// Runs program (QNwT1, QNwT0) from the build tree's bin folder with its own settings
// directory and the fast clock (QNW_FAST_CLOCK=1: the DUMMY task's one-second sleeps return
// at once), its standard output and error sent to the files given. Its exit code, or -1
// when it did not exit by itself.
inline int RunProgram(const std::string& program, const std::string& arguments,
                      const std::string& settingsDir, const std::string& outPath,
                      const std::string& errPath) {
    const std::string command = "QNW_SETTINGS_DIR='" + settingsDir +
                                "' QNW_FAST_CLOCK=1 QT_QPA_PLATFORM=offscreen '" +
                                std::string(QNW_TEST_BIN_DIR) + "/" + program + "' " + arguments +
                                " >'" + outPath + "' 2>'" + errPath + "'";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace qnw::test
