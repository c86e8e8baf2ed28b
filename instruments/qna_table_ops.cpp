/*
 * Turns an acquisition log into a channel-by-cycle table of box codes, lets whole cycles or single
 * boxes be edited, and writes the codes out for the integration. Scan gathers the table and pages
 * in locals and moves them into the members at its end, so a failed scan leaves the earlier table
 * in place. It also fills present_, which tells the boxes whose file was found; the edits consult
 * it because an unselected box's code no longer says whether there is a file. Compute changes
 * nothing and refuses as long as one box is absent.
 */
#include "instruments/qna_table_ops.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace qnw {
namespace {

constexpr const char* kErrorInLog = "Error in QNT reference file";

// The error_code overload returns false instead of throwing, so a path that cannot be examined
// counts as absent.
bool FileExists(const std::string& path) {
    std::error_code error;
    return std::filesystem::exists(path, error);
}

// The note as the system-messages page shows it: the channel and cycle acquired last.
std::string NoteLine(const QntNote& note) {
    // The fixed text takes 31 characters and each int at most 11, so the line fits whatever
    // numbers the log holds.
    char head[64];
    std::snprintf(head, sizeof head, "After completing chn %3.3d  cy %3.3d --> ", note.channel,
                  note.cycle);
    return head + note.line;
}

// The name puts the cycle before the channel, each on at least two digits: cycle 3, channel 12
// prints as 0312.QNA after the prefix.
std::string AnomalyLine(const std::string& prefix, int cycle, int channel) {
    char text[128];
    std::snprintf(text, sizeof text, "%s%2.2d%2.2d.QNA    [channel=%d , cycle)%d]\n",
                  prefix.c_str(), cycle, channel, channel, cycle);
    return text;
}

std::string IgnoredLine(const std::string& prefix, int cycle, int channel) {
    char text[160];
    std::snprintf(text, sizeof text,
                  "%s%2.2d%2.2d.QNA    [channel=%d , cycle=%d]  ignored : no such box in the "
                  "table\n",
                  prefix.c_str(), cycle, channel, channel, cycle);
    return text;
}

// One pass over the log: the log read, or the message of this pass.
std::optional<GeneralErrorLines> ReadPass(const std::string& path, QntLog& log) {
    // Existence is tested before opening so that a missing file and one that cannot be opened give
    // different messages.
    if (!FileExists(path)) return GeneralErrorLines{"QNT log file doesn't exist !", path, ""};
    const PhotonFile file(std::fopen(path.c_str(), "rb"));
    if (!file) return GeneralErrorLines{"Impossible to open the QNT log file !", path, ""};
    if (auto wrong = ReadQntLogForScan(file.get(), path, log)) return wrong;
    // The table has a column per channel: without a channel count there is none to fill.
    if (!log.channels) return GeneralErrorLines{kErrorInLog, "Line \"Number of channels\" is absent...", ""};
    // Dereferencing is allowed here only because the absent count was refused just above. Scan
    // sizes the table and its flags from this number, so zero or a negative count must not get
    // through.
    if (*log.channels < 1)
        return GeneralErrorLines{kErrorInLog, "Line \"Number of channels\" is wrong...", ""};
    return std::nullopt;
}

}  // namespace

std::vector<GeneralErrorLines> QnaTableModel::Scan(const std::string& qntPath,
                                                   const std::function<void()>& checkingFiles) {
    std::vector<GeneralErrorLines> messages;
    QntLog log;
    // Both passes run even when the first one fails, so a missing log puts the same message in the
    // list twice. One message is enough to abandon the scan below.
    for (int pass = 0; pass < 2; ++pass) {
        if (auto message = ReadPass(qntPath, log)) messages.push_back(*message);
    }
    if (!messages.empty()) return messages;

    const int nch = *log.channels;
    const std::string& prefix = log.prefix;
    QnaScanPages pages;
    for (const std::string& line : log.headerLines) pages.information += line;
    for (const QntNote& note : log.notes) {
        pages.systemMessages += NoteLine(note);
        if (note.observerComment) pages.observerComments += NoteLine(note);
    }

    // A line whose box lies outside the table names no file the table can hold.
    int cycles = 0;
    // The highest cycle among the accepted lines sets the table's height. With 4 channels, a line
    // for channel 2 of cycle 3 gives three cycles, while one for channel 5 of cycle 9 is only
    // reported and does not stretch the table to nine.
    for (const QntAcquisition& a : log.acquisitions) {
        if (a.channel >= 1 && a.channel <= nch && a.cycle >= 1) cycles = std::max(cycles, a.cycle);
        else pages.anomalies += IgnoredLine(prefix, a.cycle, a.channel);
    }
    BoxTable table(nch, cycles);
    std::vector<char> acquired(static_cast<std::size_t>(nch) + 1, 0);
    int previousCycle = 0;
    // The flags restart when the cycle number changes, so after the loop they describe the last
    // cycle met. With 3 channels and a log ending on channels 1 and 2 of cycle 5, channel 3 stays
    // at 0 and four cycles count as complete.
    for (const QntAcquisition& a : log.acquisitions) {
        if (!table.Contains(a.cycle, a.channel)) continue;
        if (a.cycle != previousCycle) std::fill(acquired.begin(), acquired.end(), 0);
        previousCycle = a.cycle;
        acquired[static_cast<std::size_t>(a.channel)] = 1;
        table.At(a.cycle, a.channel) = kBoxSelected;
    }
    // Slot 0 belongs to no channel and stays 0; including it would make the last cycle look short
    // each time.
    const bool lastCycleShort =
        std::any_of(acquired.begin() + 1, acquired.end(), [](char f) { return f == 0; });
    // With no accepted line the previous cycle is 0 and the flags are empty, so the maximum keeps
    // the count from going to -1.
    completeCycles_ = std::max(0, previousCycle - (lastCycleShort ? 1 : 0));

    if (checkingFiles) checkingFiles();
    const std::string directory = QntLogDirectory(qntPath);
    for (int k = 1; k <= cycles; ++k) {
        for (int c = 1; c <= nch; ++c) {
            int& code = table.At(k, c);
            if (code > 0 && !FileExists(QnaFilePath(directory, prefix, k, c))) {
                code = kBoxAbsent;
                pages.anomalies += AnomalyLine(prefix, k, c);
            }
        }
    }
    // Takes the order of table.codes, which SetCycle and ApplyBoxOperation index as (cycle - 1) *
    // channels + channel - 1. It must be filled after the file check above, which lowers the code
    // of a box whose file is missing.
    present_.assign(table.codes.size(), 0);
    for (std::size_t i = 0; i < table.codes.size(); ++i) present_[i] = table.codes[i] > 0;
    incomplete_.assign(static_cast<std::size_t>(cycles) + 1, 0);
    unselectedLabel_.assign(static_cast<std::size_t>(cycles) + 1, 0);
    for (int k = 1; k <= cycles; ++k)
        for (int c = 1; c <= nch; ++c)
            if (table.At(k, c) != kBoxSelected) incomplete_[static_cast<std::size_t>(k)] = 1;

    table_ = std::move(table);
    pages_ = std::move(pages);
    qntPath_ = qntPath;
    hasTable_ = true;
    return messages;
}

// The star comes from the scan and stays through later box edits; the parentheses follow the last
// SetCycle on that row. Cycle 3, incomplete and then unselected, reads "(3)*".
std::string QnaTableModel::RowLabel(int cycle) const {
    if (cycle < 1 || cycle > Cycles()) return "";
    const auto k = static_cast<std::size_t>(cycle);
    std::string label = std::to_string(cycle);
    if (unselectedLabel_[k]) label = "(" + label + ")";
    if (incomplete_[k]) label += "*";
    return label;
}

std::string QnaTableModel::CellText(int cycle, int channel) const {
    if (!table_.Contains(cycle, channel)) return "";
    return BoxCellText(table_.At(cycle, channel), channel);
}

// Overwrites the codes of the whole row, counts and marks left there by earlier replacements
// included. Modes other than 1 and -1 do nothing.
void QnaTableModel::SetCycle(int cycle, int mode) {
    if (!hasTable_ || cycle < 1 || cycle > Cycles() || (mode != 1 && mode != -1)) return;
    for (int c = 1; c <= Channels(); ++c) {
        const bool present = present_[static_cast<std::size_t>((cycle - 1) * Channels() + c - 1)];
        int& code = table_.At(cycle, c);
        code = mode == -1 ? kBoxUnselected : present ? kBoxSelected : kBoxAbsent;
    }
    unselectedLabel_[static_cast<std::size_t>(cycle)] = mode == -1;
}

// Stops at the first absent box, going through the channels of a cycle before the next cycle.
// Unselected and replaced boxes pass and are written with their codes.
MaybeRefusal QnaTableModel::Compute(const std::string& channelFile) const {
    if (!hasTable_ || Cycles() < 1)
        return DialogRefusal{"No QNA file to integrate !", "The QNT log file names no acquisition",
                             ""};
    for (int k = 1; k <= Cycles(); ++k) {
        for (int c = 1; c <= Channels(); ++c) {
            const int code = table_.At(k, c);
            if (code != kBoxAbsent) continue;
            char line[128];
            std::snprintf(line, sizeof line, "Look to the box channel=%d cycle=%d     [flag=%d]", c,
                          k, code);
            return DialogRefusal{"Empty box !", line, ""};
        }
    }
    if (channelFile.empty())
        return DialogRefusal{"Impossible to create the channel file !",
                             "Look to the working directory", ""};
    if (!WriteChannelFile(channelFile, table_))
        return DialogRefusal{"Impossible to write the channel file !", channelFile, ""};
    return std::nullopt;
}

void QnaTableModel::Release() { *this = QnaTableModel{}; }

std::optional<int> ReadCycleChoice(const std::string& text, int cycles) {
    int cycle = 0;
    if (!ReadIntField(text, cycle) || cycle < 1 || cycle > cycles) return std::nullopt;
    return cycle;
}

// Offers an operation that can change the box: an absent one has no file to select, so another
// must stand in for it. A box in use, whatever its count, is offered for unselection.
BoxOperation DefaultBoxOperation(int code) {
    if (code == kBoxAbsent) return BoxOperation::kReplace;
    if (code == kBoxUnselected || code == kBoxReplaced) return BoxOperation::kSelect;
    return BoxOperation::kUnselect;
}

// Each refusal returns before the first write, which is what leaves the table untouched. After a
// replacement the clicked box carries kBoxReplaced and the other box's code is its count: a
// selected box, code 1, goes to 2, then to 3 if it replaces a second one.
DialogOutcome<BoxChange> ApplyBoxOperation(BoxTable& table, int cycle, int channel,
                                           const BoxOperationFields& fields,
                                           const std::vector<char>* present) {
    if (!table.Contains(cycle, channel))
        return DialogRefusal{"This channel doesn't exist : it cannot be selected !", "", ""};
    // The index test lets a list shorter than the table pass: a box beyond its end is judged by
    // its code alone.
    const auto absent = [&](int k, int c) {
        const auto index = static_cast<std::size_t>(k - 1) * static_cast<std::size_t>(table.channels) +
                           static_cast<std::size_t>(c - 1);
        return table.At(k, c) == kBoxAbsent || (present && index < present->size() && !(*present)[index]);
    };
    int& code = table.At(cycle, channel);
    switch (fields.operation) {
        case BoxOperation::kSelect:
            if (absent(cycle, channel))
                return DialogRefusal{"This channel doesn't exist : it cannot be selected !", "", ""};
            code = kBoxSelected;
            return BoxChange{};
        case BoxOperation::kUnselect:
            code = kBoxUnselected;
            return BoxChange{};
        case BoxOperation::kReplace: break;
    }
    int byChannel = 0, byCycle = 0;
    if (!ReadIntField(fields.editChannel, byChannel))
        return DialogRefusal{"Channel input field is not correct", "", ""};
    if (!ReadIntField(fields.editCycle, byCycle))
        return DialogRefusal{"Cycle input field is not correct", "", ""};
    // A box outside the table, or the box itself, holds no file to count in its place.
    if (!table.Contains(byCycle, byChannel) || (byCycle == cycle && byChannel == channel))
        return DialogRefusal{"The channel supposed to replace doesn't exist !", "", ""};
    int& replacing = table.At(byCycle, byChannel);
    // Tested before absence so that a box already replaced gets its own message even when its file
    // is missing too.
    if (replacing == kBoxReplaced)
        return DialogRefusal{"The replacing channel has been replaced itself !", "", ""};
    if (absent(byCycle, byChannel))
        return DialogRefusal{"The channel supposed to replace doesn't exist !", "", ""};
    code = kBoxReplaced;
    replacing = replacing == kBoxUnselected ? 1 : replacing + 1;
    return BoxChange{byCycle};
}

DialogOutcome<BoxChange> QnaTableModel::OperateOnBox(int cycle, int channel,
                                                     const BoxOperationFields& fields) {
    return ApplyBoxOperation(table_, cycle, channel, fields, &present_);
}

QnaChoice& LastQnaChoice() {
    static QnaChoice choice;
    return choice;
}

}  // namespace qnw
