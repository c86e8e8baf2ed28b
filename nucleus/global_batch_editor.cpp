/*
 * Holds a QNB batch list as editable lines and runs its macro lines one after the other on a
 * thread of their own. Load splits the text into macro entries and entries kept verbatim, the edit
 * methods address macros by their position among macros alone, and Save writes all entries back in
 * order. Save is const and leaves modified_ as it is, so the caller marks the document with
 * SetSaved. A run works on a copy of the lines; its thread and the window share rows_ under
 * mutex_, and the stop request travels through the global-stop marker.
 */
#include "nucleus/global_batch_editor.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "common/error_box.h"
#include "nucleus/command_line_batch.h"
#include "nucleus/global_batch.h"
#include "nucleus/macro_replay.h"
#include "nucleus/system_refusal.h"

namespace qnw {
namespace {

QnbEntry MacroEntry(const std::string& workdir, const std::string& parameterFile,
                    const std::string& macroFile) {
    QnbEntry e;
    e.macro = true;
    e.workdir = workdir;
    e.parameterFile = parameterFile;
    e.macroFile = macroFile;
    return e;
}

bool IsDirectory(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsFile(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

// An absolute name, an empty name or an empty workdir gives the name back unchanged. Otherwise the
// two are joined with one slash: "/d" and "a.qnp" give "/d/a.qnp", and so does "/d/".
std::string QnbPath(const std::string& workdir, const std::string& name) {
    if (name.empty() || name.front() == '/' || workdir.empty()) return name;
    return workdir.back() == '/' ? workdir + name : workdir + "/" + name;
}

QnbLineCheck CheckQnbLine(const QnbEntry& line) {
    QnbLineCheck c;
    c.workdir = IsDirectory(line.workdir);
    c.parameterFile = IsFile(QnbPath(line.workdir, line.parameterFile));
    c.macroFile = IsFile(QnbPath(line.workdir, line.macroFile));
    return c;
}

bool QnbDocument::Load(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::vector<QnbEntry> entries;
    bool crlf = false;
    std::string text;
    while (std::getline(in, text)) {
        // One line ending in CR is enough to make Save write CRLF on every line.
        if (!text.empty() && text.back() == '\r') {
            text.pop_back();
            crlf = true;
        }
        const std::size_t first = text.find_first_not_of(" \t,");
        const std::vector<std::string> words = SplitQnbWords(text);
        if (first != std::string::npos && text[first] != '#' && words.size() == 3) {
            entries.push_back(MacroEntry(words[0], words[1], words[2]));
        } else {
            // Comments, blank lines and lines QNwT1 could not run stay as they are.
            QnbEntry e;
            e.text = text;
            entries.push_back(std::move(e));
        }
    }
    if (in.bad()) return false;
    // The members change only from here on, after the whole file was read, so a failed read leaves
    // the document as it was.
    entries_ = std::move(entries);
    crlf_ = crlf;
    modified_ = false;
    return true;
}

// Macro lines are rebuilt with single blanks, so commas or tabs that separated their words are not
// kept. The last line gets a line end even when the file read had none.
bool QnbDocument::Save(const std::string& path) const {
    const char* end = crlf_ ? "\r\n" : "\n";
    std::string text;
    for (const QnbEntry& e : entries_) {
        text += e.macro ? e.workdir + " " + e.parameterFile + " " + e.macroFile : e.text;
        text += end;
    }
    // The temporary file lies in the target's own directory because rename cannot move a file
    // across file systems.
    std::string temp = path + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) return false;
    bool ok = true;
    // write may take fewer bytes than asked, so the loop goes on from what was done.
    for (std::size_t done = 0; ok && done < text.size();) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0) ok = false;
        else done += static_cast<std::size_t>(n);
    }
    // The calls stand left of "&& ok" so that fsync and close run even after a failed write;
    // otherwise the descriptor would stay open.
    ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    // mkstemp creates the file readable and writable by its owner alone; this opens it for reading
    // by others before it takes its final name.
    if (ok) ::chmod(temp.c_str(), 0644);
    if (!ok || std::rename(temp.c_str(), path.c_str()) != 0) {
        std::remove(temp.c_str());
        return false;
    }
    return true;
}

void QnbDocument::Clear() {
    entries_.clear();
    crlf_ = false;
    modified_ = false;
}

int QnbDocument::MacroCount() const {
    int n = 0;
    for (const QnbEntry& e : entries_) n += e.macro ? 1 : 0;
    return n;
}

// Turns a position among macros into an index in entries_. With a comment, a macro, a blank line
// and a macro, macro 1 is entry 3. A negative or too large i gives -1.
int QnbDocument::EntryOfMacro(int i) const {
    int n = 0;
    for (std::size_t k = 0; k < entries_.size(); ++k) {
        if (!entries_[k].macro) continue;
        if (n++ == i) return static_cast<int>(k);
    }
    return -1;
}

// The caller keeps i within 0 .. MacroCount() - 1; the -1 of EntryOfMacro is not tested here.
const QnbEntry& QnbDocument::Macro(int i) const {
    return entries_[static_cast<std::size_t>(EntryOfMacro(i))];
}

std::vector<std::string> QnbDocument::CheckNames(const std::string& workdir,
                                                 const std::string& parameterFile,
                                                 const std::string& macroFile) const {
    for (const std::string* name : {&workdir, &parameterFile, &macroFile}) {
        if (name->empty()) return {"A global batch line needs three names",
                                   "WORKDIR PARAM.QNP MACRO.QNM", ""};
        // QNwT1 takes the line's words at its blanks: a name holding one would be cut.
        if (NameHasForbiddenBytes(*name)) return {kBlanksInNameText, *name, ""};
    }
    return {};
}

// Walks back over the trailing non-macro entries. For macro, comment, macro, blank, comment the
// walk stops at entry 2 and the new line goes in at 3.
bool QnbDocument::AddMacro(const std::string& workdir, const std::string& parameterFile,
                           const std::string& macroFile) {
    if (!CheckNames(workdir, parameterFile, macroFile).empty()) return false;
    std::size_t at = entries_.size();
    for (std::size_t k = entries_.size(); k > 0; --k) {
        if (entries_[k - 1].macro) break;
        at = k - 1;
    }
    // Without a macro the walk has reached entry 0; the line goes to the end instead, below any
    // heading comments.
    if (MacroCount() == 0) at = entries_.size();
    entries_.insert(entries_.begin() + static_cast<std::ptrdiff_t>(at),
                    MacroEntry(workdir, parameterFile, macroFile));
    modified_ = true;
    return true;
}

bool QnbDocument::EditMacro(int i, const std::string& workdir, const std::string& parameterFile,
                            const std::string& macroFile) {
    const int k = EntryOfMacro(i);
    if (k < 0 || !CheckNames(workdir, parameterFile, macroFile).empty()) return false;
    entries_[static_cast<std::size_t>(k)] = MacroEntry(workdir, parameterFile, macroFile);
    modified_ = true;
    return true;
}

void QnbDocument::RemoveMacro(int i) {
    const int k = EntryOfMacro(i);
    if (k < 0) return;
    entries_.erase(entries_.begin() + k);
    modified_ = true;
}

bool QnbDocument::MoveMacro(int i, int delta) {
    // Both positions are looked up before the swap, so lines lying between two macros keep their
    // places. Moving the first macro up or the last one down finds no partner and returns false.
    const int a = EntryOfMacro(i), b = EntryOfMacro(i + delta);
    if (a < 0 || b < 0 || (delta != -1 && delta != 1)) return false;
    std::swap(entries_[static_cast<std::size_t>(a)], entries_[static_cast<std::size_t>(b)]);
    modified_ = true;
    return true;
}

QnbRun::QnbRun(QnbLauncher launcher) : launcher_(std::move(launcher)) {}

QnbRun::~QnbRun() { Wait(); }

void QnbRun::Wait() {
    if (thread_.joinable()) thread_.join();
}

bool QnbRun::Start(const std::vector<QnbEntry>& macroLines) {
    if (running_.load()) return false;
    // A finished run leaves its thread joinable, and assigning a new std::thread over a joinable
    // one would end the program.
    Wait();
    // A marker left by an earlier stop would end this run before its first macro.
    RemoveGlobalBatchMarker();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        rows_.assign(macroLines.size(), QnbRowStatus{QnbRowState::kWaiting, {}, 0, "waiting"});
    }
    // Set before the thread starts: a short run could otherwise store false first and then be
    // marked as running for good.
    running_.store(true);
    try {
        thread_ = std::thread([this, macroLines] { Body(macroLines); });
    } catch (...) {
        // No thread (or no memory) for the list: nothing was run, and the user is told why.
        running_.store(false);
        const SystemRefusal refusal = RefusalOfCurrentException();
        ShowGeneralError(refusal.message, refusal.detail, refusal.cause);
        return false;
    }
    return true;
}

bool QnbRun::Stop() { return WriteGlobalBatchMarker(); }

std::vector<QnbRowStatus> QnbRun::Rows() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return rows_;
}

void QnbRun::Body(std::vector<QnbEntry> lines) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (GlobalBatchAbortRequested()) break;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            rows_[i].state = QnbRowState::kRunning;
            rows_[i].started = std::chrono::steady_clock::now();
            rows_[i].text = "running";
        }
        const QnbEntry& e = lines[i];
        // The launcher runs without the lock, so Rows() can answer while a macro is at work.
        const int code = launcher_({e.workdir, e.parameterFile, e.macroFile});
        std::lock_guard<std::mutex> lock(mutex_);
        rows_[i].exitCode = code;
        rows_[i].state = code == kBatchExitEndOfFile ? QnbRowState::kDone : QnbRowState::kFailed;
        rows_[i].text = BatchOutcomeText(code);
        // The stopped line itself is booked as failed; the rows after it stay waiting.
        if (code == kBatchExitGlobalStop) break;
    }
    running_.store(false);
}

QnbLauncher ProgramLauncher(const std::string& qnwt1Path) {
    return [qnwt1Path](const std::vector<std::string>& words) {
        return RunProgramAndWait(qnwt1Path, words);
    };
}

}  // namespace qnw
