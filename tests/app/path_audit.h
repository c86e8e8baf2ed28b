#pragma once
// The audit of the paths a run of QNwT1 touches. The recording preload library lists every
// path the program opens, creates, renames, links or removes; the runtime lists every name
// its runs declare (QNW_DECLARED_FILES). Inside the working folder, a path touched and
// never declared is a fault of the body that touched it, and so is a declared name that
// neither the statement nor a rule of derived names explains: the runtime may not declare
// whatever it opens. Outside the folder, where the system's files, fonts and plugins are
// read, only a write is held to the few folders the program may write in.
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/data_file_format.h"
#include "common/file_replacement.h"
#include "common/parameter_file.h"
#include "tests/app/run_program.h"
#include "tests/support/temp_dir.h"

namespace qnw::test {

struct PathAuditResult {
    int exitCode = -1;
    std::string undeclared;     // touched in the folder, declared by no run
    std::string unexplained;    // declared, derived from no name of the statement
    std::string namedMissing;   // read because another names it, and not declared an input
    std::string outside;        // written outside the folder where the program keeps nothing
    std::string unstated;       // named by a key of the statement, not taken as the statement's
};

inline std::string AuditPath(const std::string& path) {
    std::error_code ec;
    const std::filesystem::path p = std::filesystem::weakly_canonical(path, ec);
    return (ec ? std::filesystem::path(path) : p).lexically_normal().string();
}

// Runs the statement under the recording library. `named`: the folder's files the run reads
// because another names them. The declarations and the touches go to one record, in the
// order they happen: a path touched before its declaration counts as undeclared.
inline PathAuditResult AuditRun(const BatchWork& work, const std::string& statement,
                                const std::vector<std::string>& named = {}) {
    namespace fs = std::filesystem;
    TempDir records;
    const std::string recordFile = records.file("record");
    PathAuditResult r;
    r.exitCode = work.RunMacro(statement, std::string("LD_PRELOAD='") + QNW_RECORDED_PATHS +
                                              "' QNW_TOUCHED_FILES='" + recordFile +
                                              "' QNW_DECLARED_FILES='" + recordFile + "'");
    const std::string record = ReadAll(recordFile);
    // A declaration is "how<TAB>path"; a touch "call<TAB>path<TAB>errno".
    const auto isTouch = [](const std::string& line) {
        const std::size_t tab = line.find('\t');
        return tab != std::string::npos && line.find('\t', tab + 1) != std::string::npos;
    };
    const std::string folder = AuditPath(work.Dir()) + "/";
    const auto inFolder = [&](const std::string& p) { return p.rfind(folder, 0) == 0; };
    const auto base = [](const std::string& p) { return fs::path(p).filename().string(); };

    // What the runs declared, and as what.
    std::set<std::string> inputs, derived, stated;
    std::vector<std::pair<std::string, std::string>> declarations;
    {
        std::istringstream lines(record);
        for (std::string line; std::getline(lines, line);) {
            const std::size_t tab = line.find('\t');
            if (tab == std::string::npos || isTouch(line)) continue;
            const std::string how = line.substr(0, tab), path = AuditPath(line.substr(tab + 1));
            if (how == "input") inputs.insert(path);
            if (how == "derived") derived.insert(path);
            if (how == "statement") stated.insert(path);
            declarations.emplace_back(how, path);
        }
    }

    // The session's own files: the parameter file and its spare, the macro, the history and
    // the books ("__" names), with the temporaries they are replaced through.
    const std::set<std::string> session = {"obs.QNP", "obs.QNQ", "m.QNM", "obs.QNL", "err.txt"};
    const auto sessionFile = [&](const std::string& p) {
        const std::string name = fs::relative(p, folder).string();
        if (session.contains(name) || name.rfind("__", 0) == 0) return true;
        for (const std::string& kept : session) {
            const std::string stem = kept.substr(0, kept.find('.'));
            if (name.rfind("." + stem + ".qnwtmp.", 0) == 0) return true;
        }
        return false;
    };

    // The names the statement gives, with their companions, and the files the caller says
    // another names; then the names a task gives its own files by the rules users are told
    // (a new parameter file's spare, CORREL_OH's bitmaps), which the runtime must have
    // derived itself, before the body ran, rather than met as the body wrote them.
    // Every file a key of the statement names is one the statement's own step takes (the
    // keyword's row of file keys), before the task begins, whether its mode reads it or not.
    std::set<std::string> given, ruled;
    {
        std::istringstream words(statement);
        for (std::string word; words >> word;) {
            const std::size_t eq = word.find('=');
            if (eq == std::string::npos || word.compare(eq + 1, work.Dir().size(), work.Dir()) != 0) continue;
            const std::string value = AuditPath(word.substr(eq + 1));
            given.insert(value);
            if (!stated.contains(value)) r.unstated += " " + word.substr(0, eq);
            if (word.rfind("fadp=", 0) == 0) ruled.insert(AuditPath(SpareFileName(value)));
        }
        for (const std::string& n : named) given.insert(AuditPath(work.File(n)));
    }
    std::set<std::string> explained = given;
    for (const std::string& g : given)
        for (int kind : {kImageKind, kCubeKind}) {
            explained.insert(AuditPath(CompanionFileName(g, kind)));
            explained.insert(AuditPath(FirstDotCompanionFileName(g, kind)));
        }
    const bool bitmaps = statement.find(" control_bmp=1") != std::string::npos;
    const auto isRuled = [&](const std::string& p) {
        const std::string b = base(p);
        return ruled.contains(p) || (bitmaps && fs::path(p).parent_path().string() + "/" == folder &&
                                     b.size() == 12 && b.rfind("COH_", 0) == 0 && b.substr(8) == ".BMP");
    };
    const auto explains = [&](const std::string& how, const std::string& p) {
        if (isRuled(p)) return derived.contains(p);
        if (explained.contains(p) || sessionFile(p)) return true;
        const std::string b = base(p);
        std::string host;
        long pid = 0;
        // A temporary or scratch file the runtime names beside an output, with its companions.
        if ((how == "temporary" || how == "scratch") && b.find(".qnwtmp.") != std::string::npos) return true;
        return ParseTemporaryName(b, host, pid);
    };
    for (const auto& [how, path] : declarations)
        if (inFolder(path) && !explains(how, path)) r.unexplained += " " + how + ":" + path.substr(folder.size());

    // Outside the folder the program reads what it likes (fonts, plugins, the system's
    // files), and writes only in its settings, the toolkit's runtime and cache folders and
    // the devices.
    const std::set<std::string> writing = {"open-w", "fopen-w", "creat", "mkstemp", "rename-from", "rename-to",
                                           "link", "symlink", "unlink", "remove", "rmdir", "mkdir", "truncate"};
    std::vector<std::string> writable = {AuditPath(work.SettingsDir()) + "/", AuditPath(records.path().string()) + "/",
                                         "/dev/", "/var/cache/", "/tmp/runtime-"};
    for (const char* variable : {"XDG_RUNTIME_DIR", "XDG_CACHE_HOME"})
        if (const char* dir = std::getenv(variable); dir && *dir) writable.push_back(AuditPath(dir));
    if (const char* home = std::getenv("HOME"); home && *home) writable.push_back(AuditPath(home) + "/.cache/");
    const auto writableOutside = [&](const std::string& p) {
        for (const std::string& w : writable)
            if (p.rfind(w, 0) == 0) return true;
        return false;
    };

    // What the program touched: a path that reaches no file (ENOENT) was not touched.
    std::set<std::string> reported, declaredSoFar;
    std::istringstream lines(record);
    for (std::string line; std::getline(lines, line);) {
        if (!isTouch(line)) {
            // A name the statement gave is checked there, not declared for the body to touch.
            if (const std::size_t tab = line.find('\t');
                tab != std::string::npos && line.compare(0, tab, "statement") != 0)
                declaredSoFar.insert(AuditPath(line.substr(tab + 1)));
            continue;
        }
        const std::size_t t1 = line.find('\t'), t2 = line.rfind('\t');
        if (std::stoi(line.substr(t2 + 1)) == ENOENT) continue;
        const std::string path = AuditPath(line.substr(t1 + 1, t2 - t1 - 1));
        const std::string call = line.substr(0, t1);
        if (!inFolder(path)) {
            if (writing.contains(call) && !writableOutside(path) && reported.insert(path).second)
                r.outside += " " + call + ":" + path;
            continue;
        }
        if (declaredSoFar.contains(path) || sessionFile(path)) continue;
        // The folders themselves, which the runtime looks through for stale temporaries.
        if (call != "mkdir" && call != "rmdir" && fs::is_directory(path)) continue;
        if (reported.insert(path).second) r.undeclared += " " + call + ":" + path.substr(folder.size());
    }

    for (const std::string& n : named)
        if (!inputs.contains(AuditPath(work.File(n)))) r.namedMissing += " " + n;
    return r;
}

}  // namespace qnw::test
