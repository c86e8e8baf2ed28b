#pragma once
// Recording statements into macro files (QNM) and editing those files: the state of the
// recorder window and the file operations of the recorder and the editor, kept apart
// from the windows so they can be tested without a display.
//
// Line ends: a new macro file is written with LF line ends. A file that already uses
// CR LF (written on another system, or by hand) keeps CR LF for everything written into
// it, so a file never ends up with two conventions. The replay reads both.
#include <optional>
#include <string>

namespace qnw {

inline constexpr const char* kMacroExtensionError =
    "The macro output file must have .QNM extension";

// The line end a macro text uses: "\r\n" when its first line end is CR LF, else "\n".
std::string MacroLineEndOf(const std::string& text);
// The text with every line end (LF, CR LF or a lone CR) made `lineEnd`.
std::string WithMacroLineEnds(const std::string& text, const std::string& lineEnd);

// The whole file ("" when it is missing or unreadable).
std::string LoadMacroFile(const std::string& path);
// Appends the statement followed by an empty line, in the file's own line ends; the file
// is created when missing. False when it cannot be written (the general error box has
// been shown).
bool AppendStatementToMacro(const std::string& path, const std::string& statement);
// Writes the file anew with the statement followed by an empty line.
bool OverwriteMacroWithStatement(const std::string& path, const std::string& statement);
// Writes a whole edited text (with LF line ends, as an editor holds it) in the line
// ends the file had before, or LF for a new file. The old file is replaced only once
// the new text is written in full.
bool SaveMacroText(const std::string& path, const std::string& text);

// The recorder window's state for one showing: the statement to record and the macro
// file, chosen once and then used by every Append, Overwrite and Save of that showing.
class MacroRecorder {
public:
    // On showing: the statement waiting in the command buffer; no file yet.
    void Begin(const std::string& statement);

    // A name from the macro save dialog. A name without the QNM extension is refused
    // with the general error box (kMacroExtensionError, the name cut to 79 characters)
    // and not taken; false then.
    bool ChooseFile(const std::string& path);

    // Append or overwrite with the statement; the content is reloaded from the file.
    bool Append();
    bool Overwrite();
    // The user edited the file's text in the window.
    void Edited();
    // Save if edited: the whole edited text.
    bool SaveEdited(const std::string& text);

    const std::string& Statement() const { return statement_; }
    const std::string& File() const { return file_; }
    // The file as last loaded (what the window shows).
    const std::string& Content() const { return content_; }
    // The file name as shown in its edit (70 characters at most).
    std::string ShownFileName() const;

    bool appendEnabled = false;
    bool overwriteEnabled = false;
    bool saveEnabled = false;
    bool editLabelVisible = false;

private:
    void AfterWrite();
    std::string statement_, file_, content_;
};

}  // namespace qnw
