#include "nucleus/global_batch.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iostream>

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

int RunProgramAndWait(const std::string& program, const std::vector<std::string>& arguments) {
    std::vector<std::string> args;
    args.push_back(program);
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string ProgramBeside(const std::string& name) {
    char buffer[4096];
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return name;
    std::string self(buffer, static_cast<std::size_t>(n));
    const std::size_t slash = self.find_last_of('/');
    return slash == std::string::npos ? name : self.substr(0, slash + 1) + name;
}

bool ReadQnbFile(const std::string& path, std::vector<QnbLine>& lines, std::vector<int>& malformed) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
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
        default: return "ended with exit code " + std::to_string(exitCode);
    }
}

int RunGlobalBatch(const std::string& qnbPath, const std::string& qnwt1Path, std::ostream& out) {
    std::vector<QnbLine> lines;
    std::vector<int> malformed;
    if (!ReadQnbFile(qnbPath, lines, malformed)) {
        out << "Cannot read the QNB file " << qnbPath << "\n";
        return kGlobalExitUsage;
    }
    // A marker left by an earlier stop would end this run before its first macro.
    if (!RemoveGlobalBatchMarker()) {
        out << "Cannot remove the old stop marker " << GlobalBatchMarkerPath() << "\n";
    }
    bool all_done = malformed.empty();
    for (int number : malformed) {
        out << "line " << number << ": skipped, it does not hold WORKDIR PARAM.QNP MACRO.QNM\n";
    }
    for (const QnbLine& line : lines) {
        if (GlobalBatchAbortRequested()) {
            out << "Global stop requested: line " << line.lineNumber << " and those after it are not run\n";
            return kGlobalExitStopped;
        }
        out << "line " << line.lineNumber << ": " << line.words << ": running\n" << std::flush;
        const int code = RunProgramAndWait(qnwt1Path, line.arguments);
        out << "line " << line.lineNumber << ": " << line.words << ": " << BatchOutcomeText(code)
            << "\n" << std::flush;
        if (code == kBatchExitGlobalStop) return kGlobalExitStopped;
        if (code != kBatchExitEndOfFile) all_done = false;
    }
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
