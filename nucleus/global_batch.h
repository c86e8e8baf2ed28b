#pragma once
// QNwT0, the global batch runner: a QNB file names one macro run per line,
// "WORKDIR PARAM.QNP MACRO.QNM" (blanks or commas between the words; blank lines and
// lines beginning with '#' are skipped). Each line runs QNwT1 in command-line batch
// mode and waits for it; a failed macro does not stop the next one; the global-stop
// marker does (checked before each line, and QNwT1 ends with its own code on it).
// `QNwT0 --stop` writes the marker.
//
// Exit codes of QNwT0: 0 every macro ran to its end; 1 at least one did not;
// 2 wrong command line or unreadable QNB file; 6 stopped by the global-stop marker;
// 128 + the signal's number when SIGTERM, SIGINT or SIGHUP ended it: the running line's
// QNwT1 is passed a SIGTERM and waited for, that line is booked as aborted and each line
// after it as not run.
#include <ostream>
#include <string>
#include <vector>

namespace qnw {

constexpr int kGlobalExitAllDone = 0;
constexpr int kGlobalExitSomeFailed = 1;
constexpr int kGlobalExitUsage = 2;
constexpr int kGlobalExitStopped = 6;

struct QnbLine {
    int lineNumber = 0;  // from 1
    std::string words;   // the three words, blank-separated, as QNwT1 takes them
    std::vector<std::string> arguments;  // the same as three arguments
};

// The environment variable in which QNwT0 names its QNB file (absolute) to each QNwT1 it
// starts, whose runs then never write over it; the command line stays three words.
inline constexpr const char* kBatchListVariable = "QNW_BATCH_LIST";
// The QNB file that started this process ("" when none did).
std::string BatchListOfThisProcess();

// Reads a QNB file. false when it cannot be read (a folder, a device or a pipe is not
// read, so nothing waits on it). A line with fewer or more than three
// words is not run: its number lands in `malformed`.
bool ReadQnbFile(const std::string& path, std::vector<QnbLine>& lines,
                 std::vector<int>& malformed);

// The words of a QNB line: blanks, tabs and commas separate them.
std::vector<std::string> SplitQnbWords(const std::string& line);
// How a program ended: its exit code, or the signal that killed it.
struct ProgramEnd {
    int exitCode = -1;  // -1: not started, or killed by a signal
    int signal = 0;     // the signal that killed it, 0 when none did
};
// Runs a program with its arguments and waits. While it runs, a SIGTERM, SIGINT or SIGHUP
// that RunGlobalBatch watches for is passed to it as a SIGTERM.
// The program's environment is this process's, with the "NAME=value" entries of
// `environment` in place of those of their names.
ProgramEnd RunProgramToItsEnd(const std::string& program, const std::vector<std::string>& arguments,
                              const std::vector<std::string>& environment = {});
// The same, as an exit code: -1 when it could not be started, kExitBySignal + the
// signal's number when a signal killed it (as a shell gives it).
constexpr int kExitBySignal = 128;
int RunProgramAndWait(const std::string& program, const std::vector<std::string>& arguments);
// "SIGTERM" and the like.
std::string SignalName(int signal);
// A program of that name in the directory of the running executable.
std::string ProgramBeside(const std::string& name);

// What one QNwT1 exit code means, for the report.
std::string BatchOutcomeText(int exitCode);
// The same for any end, a signal named.
std::string BatchOutcomeText(const ProgramEnd& end);

// Runs every line with the QNwT1 program at qnwt1Path, reporting each outcome on `out`
// ("line N: WORDS: outcome"). Removes a stale marker first. Returns QNwT0's exit code.
int RunGlobalBatch(const std::string& qnbPath, const std::string& qnwt1Path, std::ostream& out);

// QNwT0's command line: FILE.QNB, or --stop.
int GlobalBatchMain(int argc, char** argv, std::ostream& out);

}  // namespace qnw
