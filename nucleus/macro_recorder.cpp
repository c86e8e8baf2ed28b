/*
 * Puts recorded statements and edited text into a macro file and keeps the recorder window's state
 * in step with what is on disk. Every write first reads the target to learn its line ends,
 * converts the new text to them, then appends to the file or replaces it whole; a failure shows
 * the error box and returns false. A showing starts with Begin, then ChooseFile sets the path that
 * the later writes use. Until then those writes return false without a box.
 */
#include "nucleus/macro_recorder.h"

#include <cstdio>
#include <fstream>
#include <sstream>

#include "common/error_box.h"
#include "common/file_replacement.h"
#include "common/text_utils.h"

namespace qnw {
namespace {

void CannotWrite(const std::string& path) {
    ShowGeneralError("Impossible to write the macro file", "", AbbreviateText(path, 79));
}

bool WriteBytes(std::FILE* f, const std::string& bytes) {
    return std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
}

// The whole text or nothing: a failed write never leaves the user's macro half written.
bool ReplaceFile(const std::string& path, const std::string& bytes) {
    return ReplaceFileWhole(path, bytes) == 0;
}

std::string Recorded(const std::string& statement, const std::string& lineEnd) {
    // A statement may run over several lines; they follow the file's convention too.
    return WithMacroLineEnds(statement, lineEnd) + lineEnd + lineEnd;
}

}  // namespace

std::string MacroLineEndOf(const std::string& text) {
    // Only the first LF decides, so text without one, such as that of a missing file, gives LF.
    // The lf > 0 test keeps text that starts with LF from being read before its beginning.
    const std::size_t lf = text.find('\n');
    if (lf != std::string::npos && lf > 0 && text[lf - 1] == '\r') return "\r\n";
    return "\n";
}

std::string WithMacroLineEnds(const std::string& text, const std::string& lineEnd) {
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r') {
            // Skipping the LF of a pair makes CR LF count as one line end: "a\r\n\rb" gets two,
            // not three.
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
            out += lineEnd;
        } else if (c == '\n') {
            out += lineEnd;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

std::string LoadMacroFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool AppendStatementToMacro(const std::string& path, const std::string& statement) {
    const std::string lineEnd = MacroLineEndOf(LoadMacroFile(path));
    std::FILE* f = std::fopen(path.c_str(), "ab");
    bool ok = f != nullptr;
    if (f) {
        ok = WriteBytes(f, Recorded(statement, lineEnd));
        // fclose comes first in the condition so the file is closed even after a failed write. Its
        // result counts because buffered bytes may fail to reach the disk only at this point.
        ok = std::fclose(f) == 0 && ok;
    }
    if (!ok) CannotWrite(path);
    return ok;
}

bool OverwriteMacroWithStatement(const std::string& path, const std::string& statement) {
    // Must come before the replacement, which discards the old text and its line ends with it.
    const std::string lineEnd = MacroLineEndOf(LoadMacroFile(path));
    const bool ok = ReplaceFile(path, Recorded(statement, lineEnd));
    if (!ok) CannotWrite(path);
    return ok;
}

bool SaveMacroText(const std::string& path, const std::string& text) {
    const std::string lineEnd = MacroLineEndOf(LoadMacroFile(path));
    const bool ok = ReplaceFile(path, WithMacroLineEnds(text, lineEnd));
    if (!ok) CannotWrite(path);
    return ok;
}

void MacroRecorder::Begin(const std::string& statement) {
    statement_ = statement;
    file_.clear();
    content_.clear();
    appendEnabled = overwriteEnabled = saveEnabled = false;
    editLabelVisible = false;
}

bool MacroRecorder::ChooseFile(const std::string& path) {
    std::string dir, base, ext;
    SplitPath(path, dir, base, ext);
    if (ext != "QNM") {
        ShowGeneralError(kMacroExtensionError, AbbreviateText(path, 79), "");
        return false;
    }
    file_ = path;
    content_ = LoadMacroFile(path);
    appendEnabled = overwriteEnabled = true;
    saveEnabled = false;
    return true;
}

// Turns all three actions off after a write, so the window does not offer to record the same
// statement twice; ChooseFile enables recording again, Edited only saving.
void MacroRecorder::AfterWrite() {
    content_ = LoadMacroFile(file_);
    appendEnabled = overwriteEnabled = saveEnabled = false;
    editLabelVisible = true;
}

bool MacroRecorder::Append() {
    // A failed write returns before AfterWrite, leaving the flags and content as they were for
    // another try.
    if (file_.empty() || !AppendStatementToMacro(file_, statement_)) return false;
    AfterWrite();
    return true;
}

bool MacroRecorder::Overwrite() {
    if (file_.empty() || !OverwriteMacroWithStatement(file_, statement_)) return false;
    AfterWrite();
    return true;
}

void MacroRecorder::Edited() {
    if (file_.empty()) return;
    saveEnabled = true;
    editLabelVisible = true;
}

bool MacroRecorder::SaveEdited(const std::string& text) {
    if (file_.empty() || !SaveMacroText(file_, text)) return false;
    // Reloaded rather than copied from the argument, since the saved line ends may differ from the
    // editor's. Append and overwrite keep their state here.
    content_ = LoadMacroFile(file_);
    saveEnabled = false;
    return true;
}

std::string MacroRecorder::ShownFileName() const { return AbbreviateText(file_, 70); }

}  // namespace qnw
