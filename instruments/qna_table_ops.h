#pragma once
// The first half of E01 without its windows: the scan of an observation's QNT log and the
// check of its QNA files, the channel-by-cycle table the user edits (whole cycles and
// single boxes), and Compute, which writes the choice into the channel file that the
// integration task reads. The dialogs show what this model holds and decide nothing.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/error_box.h"
#include "instruments/photon_files.h"
#include "nucleus/function_dialog_model.h"

namespace qnw {

// The texts of the overview pages, as the scan leaves them.
struct QnaScanPages {
    std::string information;       // the header lines of the log
    std::string systemMessages;    // "!!!" and "###" lines, each after its acquisition line
    std::string observerComments;  // "###" lines alone
    std::string anomalies;         // files named by the log and absent, lines ignored
};

// Before any scan.
inline constexpr const char* kObserverCommentsPlaceholder =
    "NONE ! Scan the QNT log file to read the observer comments.";
inline constexpr const char* kAnomaliesPlaceholder = "None";

// The cycle typed in the cycle dialog ("%d"), when it is one of 1..ncyc.
std::optional<int> ReadCycleChoice(const std::string& text, int cycles);

enum class BoxOperation { kUnselect, kSelect, kReplace };

// The operation the box dialog offers first for a box of that code.
BoxOperation DefaultBoxOperation(int code);

struct BoxOperationFields {
    BoxOperation operation = BoxOperation::kUnselect;
    std::string editChannel, editCycle;  // the replacing box
};

// What a box operation changed: the clicked box's row and, for a replacement, the
// replacing box's row are to be redrawn.
struct BoxChange {
    std::optional<int> replacingCycle;
};

class QnaTableModel {
public:
    // Two passes over the log, as the acquisition system's logs have always been read: every
    // message comes once per pass. On success (no message) the table, the counts and the
    // pages are those of this log and its files; on failure the model keeps what it held.
    // `checkingFiles` is called once the log is read, before the QNA files are looked for.
    std::vector<GeneralErrorLines> Scan(const std::string& qntPath,
                                        const std::function<void()>& checkingFiles = {});

    bool HasTable() const { return hasTable_; }
    const BoxTable& Table() const { return table_; }
    int Channels() const { return table_.channels; }
    int Cycles() const { return table_.cycles; }
    // Cycles with every channel acquired: the last acquisition line's cycle, one less when
    // that cycle lacks a channel.
    int CompleteCycles() const { return completeCycles_; }
    const QnaScanPages& Pages() const { return pages_; }
    const std::string& QntPath() const { return qntPath_; }

    // "%d", "%d*" for a cycle with a box other than 1 after the file check, "(%d)" and
    // "(%d)*" once the cycle was unselected.
    std::string RowLabel(int cycle) const;
    std::string CellText(int cycle, int channel) const;

    // Every box of the cycle selected (mode 1) or unselected (mode -1). A box without its
    // file is absent again on a select (even after an unselect), so that Compute names it;
    // an unselect makes it -1, which Compute accepts. A cycle outside the table is left alone.
    void SetCycle(int cycle, int mode);

    // "Do it" of the box dialog on this table (see ApplyBoxOperation below).
    DialogOutcome<BoxChange> OperateOnBox(int cycle, int channel,
                                                 const BoxOperationFields& fields);

    // Compute: an absent box refuses; else the channel file receives nch, ncyc and every
    // box code.
    MaybeRefusal Compute(const std::string& channelFile) const;

    // Forgets the table (the dialog's end).
    void Release();

private:
    bool hasTable_ = false;
    BoxTable table_;
    int completeCycles_ = 0;
    std::vector<char> incomplete_, unselectedLabel_;  // per cycle
    std::vector<char> present_;  // per box: an acquisition line and its file
    QnaScanPages pages_;
    std::string qntPath_;
};

// "Do it" on box (cycle, channel): the refusal, the table left as it was; or the change.
// A replacing box that was unselected counts once, for the box it replaces. `present`,
// when given, tells per box (in box order) whether its file exists: a box without one is
// absent whatever its code says (an unselected cycle turned it into -1), so it can be
// neither selected nor replace another.
DialogOutcome<BoxChange> ApplyBoxOperation(BoxTable& table, int cycle, int channel,
                                           const BoxOperationFields& fields,
                                           const std::vector<char>* present = nullptr);

// What the acquisition-log dialog leaves for the options dialog and the task: the log (the
// statement's fin) and the channel file (ftmp). Main thread only.
struct QnaChoice {
    std::string qntPath, channelFile;
};
QnaChoice& LastQnaChoice();

}  // namespace qnw
