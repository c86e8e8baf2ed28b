#pragma once
// Program-wide facts that every layer may read: whether this run is an unattended
// command-line batch run, and where the fixed settings files and the program's own
// files (help pages, catalogues) live.
#include <string>

namespace qnw {

// True while the program runs a macro from its command line (no one is watching:
// no modal box may wait for an answer, and no settings file is written).
bool IsCommandLineBatch();
void SetCommandLineBatch(bool batch);

// Directory of the fixed settings files ("qnw_ddT1.tmp", "qnw_qnb.tmp" ...):
// $QNW_SETTINGS_DIR, else $XDG_CONFIG_HOME/qnw, else ~/.config/qnw. Created on demand.
std::string SettingsDirectory();
// The same name, without making the directory.
std::string SettingsDirectoryName();
// Full name of one fixed settings file in that directory.
std::string SettingsFile(const std::string& name);

// Directory of the program's own files (the help folder, catalogues): $QNW_PROGRAM_DIR,
// else the directory set at start-up (the executable's), else the current directory.
std::string ProgramDirectory();
void SetProgramDirectory(const std::string& dir);

// A relative name in a statement names a file of the working directory, whoever runs
// the statement (a dialog, a replayed macro, command-line batch mode): the program's
// current directory follows the working directory. False when it cannot be entered.
bool EnterWorkingDirectory(const std::string& dir);
// The directory made absolute against the current one ("" stays "").
std::string AbsoluteDirectory(const std::string& dir);

}  // namespace qnw
