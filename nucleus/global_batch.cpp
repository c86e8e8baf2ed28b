#include "nucleus/global_batch.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string_view>

#include "common/file_replacement.h"

#include "nucleus/command_line_batch.h"
#include "nucleus/macro_replay.h"

extern char** environ;

namespace qnw {

std::vector<std::string> SplitQnbWords(const std::string& line) {
    std::vector<std::string> words;
    std::string word;
    for (char c : line) {
        if (c == ' ' || c == ',' || c == '\t' || c == '\r' || c == '\n') {
            if (!word.empty()) words.push_back(word);
            word.clear();
        } else {
            word.push_back(c);
        }
    }
    if (!word.empty()) words.push_back(word);
    return words;
}

namespace {

// The QNwT1 running now, and the signal that asks QNwT0 to end (0: none). Written by the
// runner and read by the handler, so lock-free words only.
std::atomic<pid_t> g_child{0};
volatile std::sig_atomic_t g_ending_signal = 0;

void PassOnSignal(int signal) {
    const int saved = errno;
    g_ending_signal = signal;
    if (const pid_t child = g_child.load(); child > 0) ::kill(child, SIGTERM);
    errno = saved;
}

// The handlers that pass an ending signal on, for as long as the runner lives.
class EndingSignalWatch {
public:
    EndingSignalWatch() {
        g_ending_signal = 0;
        for (std::size_t i = 0; i < std::size(kSignals); ++i) {
            struct sigaction action {};
            action.sa_handler = PassOnSignal;
            sigemptyset(&action.sa_mask);
            action.sa_flags = SA_RESTART;
            installed_[i] = ::sigaction(kSignals[i], nullptr, &old_[i]) == 0 &&
                            old_[i].sa_handler != SIG_IGN &&
                            ::sigaction(kSignals[i], &action, nullptr) == 0;
        }
    }
    ~EndingSignalWatch() {
        for (std::size_t i = 0; i < std::size(kSignals); ++i)
            if (installed_[i]) ::sigaction(kSignals[i], &old_[i], nullptr);
    }
    EndingSignalWatch(const EndingSignalWatch&) = delete;
    EndingSignalWatch& operator=(const EndingSignalWatch&) = delete;

private:
    static constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
    struct sigaction old_[3] {};
    bool installed_[3] = {};
};

}  // namespace

ProgramEnd RunProgramToItsEnd(const std::string& program, const std::vector<std::string>& arguments,
                              const std::vector<std::string>& environment) {
    std::vector<std::string> args;
    args.push_back(program);
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> given = environment;
    std::vector<char*> envp;
    for (char** e = environ; e && *e; ++e) {
        const std::string_view entry(*e);
        bool replaced = false;
        for (const std::string& g : given) {
            const std::size_t eq = g.find('=');
            if (eq != std::string::npos && entry.substr(0, eq + 1) == std::string_view(g).substr(0, eq + 1))
                replaced = true;
        }
        if (!replaced) envp.push_back(*e);
    }
    for (std::string& g : given) envp.push_back(g.data());
    envp.push_back(nullptr);
    // The child never outlives this process: however it ends, even by SIGKILL, the child
    // gets SIGTERM and ends as it does on that signal, with no output written after. The
    // signal is asked for between fork and exec (it stays across exec); a parent that died
    // before it was asked for is found by the child's parent changing, and the child ends
    // at once. Between fork and exec the child makes only the calls that are safe in the
    // child of a threaded process. A program that cannot be started says so through a pipe
    // that its exec closes.
    const pid_t parent = ::getpid();
    int started[2] = {-1, -1};
    if (::pipe2(started, O_CLOEXEC) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || ::getppid() != parent) ::_exit(kExitBySignal + SIGTERM);
        // The parent's handlers are gone with exec; its blocked signals are not.
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::execve(program.c_str(), argv.data(), envp.data());
        const int error = errno;
        (void)!::write(started[1], &error, sizeof error);
        ::_exit(127);
    }
    ::close(started[1]);
    int error = 0;
    ssize_t got = 0;
    while (pid > 0 && (got = ::read(started[0], &error, sizeof error)) < 0 && errno == EINTR) {
    }
    ::close(started[0]);
    if (pid < 0) return {};
    if (got > 0) {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return {};
    }
    g_child.store(pid);
    // A signal that came before the child was known is passed on now.
    if (g_ending_signal != 0) ::kill(pid, SIGTERM);
    int status = 0;
    pid_t waited = 0;
    while ((waited = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
    }
    g_child.store(0);
    if (waited < 0) return {};
    if (WIFSIGNALED(status)) return {-1, WTERMSIG(status)};
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0};
}

int RunProgramAndWait(const std::string& program, const std::vector<std::string>& arguments) {
    const ProgramEnd end = RunProgramToItsEnd(program, arguments);
    return end.signal != 0 ? kExitBySignal + end.signal : end.exitCode;
}

std::string SignalName(int signal) {
    if (const char* abbreviation = sigabbrev_np(signal)) return std::string("SIG") + abbreviation;
    return "signal " + std::to_string(signal);
}

std::string ProgramBeside(const std::string& name) {
    char buffer[4096];
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return name;
    std::string self(buffer, static_cast<std::size_t>(n));
    const std::size_t slash = self.find_last_of('/');
    return slash == std::string::npos ? name : self.substr(0, slash + 1) + name;
}

std::string BatchListOfThisProcess() {
    const char* list = std::getenv(kBatchListVariable);
    return list ? std::string(list) : std::string();
}

bool ReadQnbFile(const std::string& path, std::vector<QnbLine>& lines, std::vector<int>& malformed) {
    std::string bytes;
    if (ReadFileWhole(path, bytes) != 0) return false;
    std::istringstream in(bytes);
    std::string text;
    int number = 0;
    while (std::getline(in, text)) {
        ++number;
        std::size_t first = text.find_first_not_of(" \t\r,");
        if (first == std::string::npos || text[first] == '#') continue;
        std::vector<std::string> words = SplitQnbWords(text);
        // Words past the third would be dropped without a word: such a line is not the
        // run its writer meant, and is reported like a short one.
        if (words.size() != 3) {
            malformed.push_back(number);
            continue;
        }
        QnbLine line;
        line.lineNumber = number;
        line.words = words[0] + " " + words[1] + " " + words[2];
        line.arguments = words;
        lines.push_back(std::move(line));
    }
    return true;
}

std::string BatchOutcomeText(int exitCode) {
    switch (exitCode) {
        case kBatchExitEndOfFile: return "done";
        case kBatchExitUsage: return "refused: the line does not hold three words";
        case kBatchExitRuntimeError: return "runtime error (see the QNL history file)";
        case kBatchExitParameterFile: return "parameter file unreadable";
        case kBatchExitMacroFile: return "macro file unreadable";
        case kBatchExitGlobalStop: return "global stop requested";
        case kBatchExitUserAbort: return "aborted by the user";
        case kBatchExitHistoryFile: return "history file (QNL) could not be written";
        case -1: return "QNwT1 could not be run or did not end normally";
        default:
            if (exitCode > kExitBySignal && exitCode <= kExitBySignal + 64)
                return "QNwT1 was killed by " + SignalName(exitCode - kExitBySignal);
            break;
    }
    return "ended with exit code " + std::to_string(exitCode);
}

std::string BatchOutcomeText(const ProgramEnd& end) {
    if (end.signal != 0) return "QNwT1 was killed by " + SignalName(end.signal);
    return BatchOutcomeText(end.exitCode);
}

int RunGlobalBatch(const std::string& qnbPath, const std::string& qnwt1Path, std::ostream& out) {
    std::vector<QnbLine> lines;
    std::vector<int> malformed;
    if (!ReadQnbFile(qnbPath, lines, malformed)) {
        out << "Cannot read the QNB file " << qnbPath << "\n";
        return kGlobalExitUsage;
    }
    // Every QNwT1 run keeps the list: no output of its statements takes its name.
    std::error_code ec;
    const std::filesystem::path list = std::filesystem::absolute(qnbPath, ec);
    const std::vector<std::string> environment = {
        std::string(kBatchListVariable) + "=" +
        (ec ? std::filesystem::path(qnbPath) : list).lexically_normal().string()};
    // A marker left by an earlier stop would end this run before its first macro.
    if (!RemoveGlobalBatchMarker()) {
        out << "Cannot remove the old stop marker " << GlobalBatchMarkerPath() << "\n";
    }
    bool all_done = malformed.empty();
    for (int number : malformed) {
        out << "line " << number << ": skipped, it does not hold WORKDIR PARAM.QNP MACRO.QNM\n";
    }
    const EndingSignalWatch watch;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const QnbLine& line = lines[i];
        if (GlobalBatchAbortRequested()) {
            out << "Global stop requested: line " << line.lineNumber << " and those after it are not run\n";
            return kGlobalExitStopped;
        }
        if (g_ending_signal == 0) {
            out << "line " << line.lineNumber << ": " << line.words << ": running\n" << std::flush;
            const ProgramEnd end = RunProgramToItsEnd(qnwt1Path, line.arguments, environment);
            out << "line " << line.lineNumber << ": " << line.words << ": ";
            if (g_ending_signal != 0) out << "aborted by " << SignalName(g_ending_signal) << " (";
            out << BatchOutcomeText(end) << (g_ending_signal != 0 ? ")" : "") << "\n" << std::flush;
            if (g_ending_signal != 0) continue;
            if (end.signal == 0 && end.exitCode == kBatchExitGlobalStop) return kGlobalExitStopped;
            if (end.signal != 0 || end.exitCode != kBatchExitEndOfFile) all_done = false;
            continue;
        }
        out << "line " << line.lineNumber << ": " << line.words << ": not run\n" << std::flush;
    }
    if (g_ending_signal != 0) return kExitBySignal + static_cast<int>(g_ending_signal);
    return all_done ? kGlobalExitAllDone : kGlobalExitSomeFailed;
}

int GlobalBatchMain(int argc, char** argv, std::ostream& out) {
    if (argc == 2 && std::string(argv[1]) == "--stop") {
        if (!WriteGlobalBatchMarker()) {
            out << "Cannot write the stop marker " << GlobalBatchMarkerPath() << "\n";
            return kGlobalExitUsage;
        }
        out << "Global stop requested: " << GlobalBatchMarkerPath() << "\n";
        return kGlobalExitAllDone;
    }
    if (argc != 2) {
        out << "Usage: QNwT0 FILE.QNB   (runs each line \"WORKDIR PARAM.QNP MACRO.QNM\")\n"
               "       QNwT0 --stop     (stops the running QNB files before their next statement)\n";
        return kGlobalExitUsage;
    }
    return RunGlobalBatch(argv[1], ProgramBeside("QNwT1"), out);
}

}  // namespace qnw
