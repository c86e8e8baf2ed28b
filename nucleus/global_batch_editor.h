#pragma once
// What the QNwT0 window edits and runs, without the window: a QNB file as its lines (the
// macro lines, and the comments and blank lines kept as they stand), the checks of each
// line's three names, and a run of the macro lines one after the other on a launcher that
// a test replaces.
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qnw {

// One line of a QNB file: a macro line (three words) or any other text kept as it is.
struct QnbEntry {
    bool macro = false;
    std::string text;  // the line as read, without its line end (other lines)
    std::string workdir, parameterFile, macroFile;  // macro lines
};

// Which of a macro line's names exist, each as QNwT1 will look for it (the parameter and
// macro files inside the working directory unless they are absolute).
struct QnbLineCheck {
    bool workdir = false, parameterFile = false, macroFile = false;
    bool AllThere() const { return workdir && parameterFile && macroFile; }
};

class QnbDocument {
public:
    // Reads a QNB file; false when it cannot be read (the document is then unchanged).
    bool Load(const std::string& path);
    // Writes it whole to a temporary file beside it and renames it into place, with the
    // line ends it was read with (LF for a new file); false on failure (the previous
    // file is then left as it was).
    bool Save(const std::string& path) const;
    void Clear();

    // The macro lines, in file order (what the table shows and the run takes).
    int MacroCount() const;
    const QnbEntry& Macro(int i) const;
    // Empty when the line can be stored, else the lines of the refusal box.
    std::vector<std::string> CheckNames(const std::string& workdir, const std::string& parameterFile,
                                        const std::string& macroFile) const;
    // Adds a macro line after the last one (before trailing comments); false when refused.
    bool AddMacro(const std::string& workdir, const std::string& parameterFile,
                  const std::string& macroFile);
    bool EditMacro(int i, const std::string& workdir, const std::string& parameterFile,
                   const std::string& macroFile);
    void RemoveMacro(int i);
    // Swaps macro line i with the one before (delta -1) or after (+1); comments stay put.
    bool MoveMacro(int i, int delta);

    const std::vector<QnbEntry>& Entries() const { return entries_; }
    bool Modified() const { return modified_; }
    void SetSaved() { modified_ = false; }

private:
    int EntryOfMacro(int i) const;
    std::vector<QnbEntry> entries_;
    bool crlf_ = false;
    bool modified_ = false;
};

QnbLineCheck CheckQnbLine(const QnbEntry& line);
// Where QNwT1 will look for a name of the line.
std::string QnbPath(const std::string& workdir, const std::string& name);

// The state of one macro line during a run.
enum class QnbRowState { kWaiting, kRunning, kDone, kFailed };

struct QnbRowStatus {
    QnbRowState state = QnbRowState::kWaiting;
    std::chrono::steady_clock::time_point started{};
    int exitCode = 0;
    std::string text;  // "waiting", "running", "done" or the failure's meaning
};

// Runs one QNwT1 on the three words and waits for it; its exit code (-1: could not run).
using QnbLauncher = std::function<int(const std::vector<std::string>& words)>;

// A run of a document's macro lines on its own thread, one after the other; the window
// reads the rows' states as it refreshes. The global-stop marker is tested before each
// line (and ends the running QNwT1 at its next statement): the lines after it stay
// waiting.
class QnbRun {
public:
    explicit QnbRun(QnbLauncher launcher);
    ~QnbRun();  // waits for the run's thread
    QnbRun(const QnbRun&) = delete;
    QnbRun& operator=(const QnbRun&) = delete;

    // Starts the lines; false while a run goes on. Removes a stale marker first.
    bool Start(const std::vector<QnbEntry>& macroLines);
    // Writes the marker; false when it cannot be written.
    bool Stop();
    bool Running() const { return running_.load(); }
    // Waits for the end of the run (tests).
    void Wait();
    std::vector<QnbRowStatus> Rows() const;

private:
    void Body(std::vector<QnbEntry> lines);

    QnbLauncher launcher_;
    mutable std::mutex mutex_;
    std::vector<QnbRowStatus> rows_;
    std::atomic<bool> running_{false};
    std::thread thread_;
};

// The launcher of the real program: QNwT1 at that path.
QnbLauncher ProgramLauncher(const std::string& qnwt1Path);

}  // namespace qnw
