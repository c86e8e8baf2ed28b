#pragma once
// Runs one of the programs built beside the tests, as a user's shell would.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>

#include "common/file_replacement.h"
#include "common/parameter_file.h"
#include "common/parameter_set.h"
#include "tests/support/temp_dir.h"

namespace qnw::test {

// The shell command that runs program (QNwT1, QNwT0) from the build tree's bin folder with
// its own settings directory and the fast clock (QNW_FAST_CLOCK=1: the DUMMY task's
// one-second sleeps return at once), the environment's further "NAME=value" words, and
// its standard output and error sent to the files given.
inline std::string ProgramCommand(const std::string& program, const std::string& arguments,
                                  const std::string& settingsDir, const std::string& outPath,
                                  const std::string& errPath, const std::string& environment) {
    return "QNW_SETTINGS_DIR='" + settingsDir + "' QNW_FAST_CLOCK=1 QT_QPA_PLATFORM=offscreen " +
           environment + " '" + std::string(QNW_TEST_BIN_DIR) + "/" + program + "' " + arguments +
           " >'" + outPath + "' 2>'" + errPath + "'";
}

// Runs the program and waits: its exit code, or -1 when it did not exit by itself.
inline int RunProgram(const std::string& program, const std::string& arguments,
                      const std::string& settingsDir, const std::string& outPath,
                      const std::string& errPath, const std::string& environment = "") {
    const std::string command =
        ProgramCommand(program, arguments, settingsDir, outPath, errPath, environment);
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A working directory for one macro run by QNwT1 in command-line batch mode: obs.QNP of
// the given dimensions, and a settings directory of its own.
class BatchWork {
public:
    BatchWork(int lx, int ly, int lz) {
        ParameterSet set;
        set.lx = lx;
        set.ly = ly;
        set.lz = lz;
        WriteAll(work_.file("obs.QNP"), FormatParameterFile(set));
    }
    std::string File(const std::string& name) const { return work_.file(name); }
    // obs.QNP of a scanned line over lx x ly x lz (order 609 at 6562.78 A, the first
    // channel at 6554 A), in place of the plain one; the set it holds.
    ParameterSet WriteScannedLineParameters(int lx, int ly, int lz) const {
        ParameterSet set;
        set.lx = lx, set.ly = ly, set.lz = lz;
        set.p = 609;
        set.xl1 = 6554.0f;
        set.xlp = set.xlneb = set.xlbneb = set.xlbeta = 6562.78f;
        WriteAll(File("obs.QNP"), FormatParameterFile(set));
        return set;
    }
    // The working directory with its closing slash, to build the macro's file names on.
    std::string Dir() const { return work_.path().string() + "/"; }
    // Writes the macro m.QNM and runs it, with the environment's further "NAME=value"
    // words; the program's exit code.
    int RunMacro(const std::string& macro, const std::string& environment = "") const {
        WriteAll(File("m.QNM"), macro);
        return RunProgram("QNwT1", work_.path().string() + " obs.QNP m.QNM",
                          settings_.path().string(), "/dev/null", File("err.txt"), environment);
    }
    // The same without waiting: the pid of the program itself (its shell replaced by it),
    // started under the given limits (setrlimit's resource and its soft and hard limit).
    struct Limit {
        int resource;
        rlim_t value;
    };
    pid_t StartMacro(const std::string& macro, const std::string& environment,
                     std::initializer_list<Limit> limits = {}) const {
        WriteAll(File("m.QNM"), macro);
        const std::string command =
            "exec env " + ProgramCommand("QNwT1", work_.path().string() + " obs.QNP m.QNM",
                                         settings_.path().string(), "/dev/null",
                                         File("err.txt"), environment);
        const pid_t pid = ::fork();
        if (pid == 0) {
            for (const Limit& l : limits) {
                const struct rlimit r {l.value, l.value};
                if (::setrlimit(l.resource, &r) != 0) ::_exit(126);
            }
            ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        return pid;
    }
    // The program's own settings directory.
    std::string SettingsDir() const { return settings_.path().string(); }
    // What the program wrote on its standard error.
    std::string ErrorOutput() const { return ReadAll(File("err.txt")); }

private:
    TempDir work_, settings_;
};

// The paths below the working folder that carry the names of the program's own files (a
// temporary, a backup, a record), separated by blanks: "" once every run cleaned up.
inline std::string OwnFileNamesIn(const BatchWork& work) {
    std::string names;
    for (const auto& e : std::filesystem::recursive_directory_iterator(work.Dir())) {
        std::string host;
        long pid = 0;
        if (ParseTemporaryName(e.path().filename().string(), host, pid)) names += " " + e.path().string();
    }
    return names;
}

}  // namespace qnw::test
