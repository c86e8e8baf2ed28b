#pragma once
// The observation's parameter file (QNP), its spare copy (QNQ) that guards the
// wavelength of channel 1, and the parameter lines of the history file (QNL).
//
// Every operation comes in two forms: one on an explicit parameter set (a task that
// prepares a parameter file for another directory must not touch the shared set that
// sixteen task threads read) and one on the shared current set.
#include <functional>
#include <string>
#include <vector>

#include "common/parameter_set.h"

namespace qnw {

// What WriteParameterFile writes.
enum ParameterWriteMode : int {
    kWriteParametersAndHistory = 0,  // QNP file and the parameter lines of the history
    kWriteParametersOnly = 1,        // QNP file
    kWriteSpareOnly = 2,             // QNQ spare file
    kWriteRingCentreHistory = 3,     // the one history line of a ring-centre change
};

// name.QNP -> name.QNQ (the last character becomes Q); empty stays empty.
std::string SpareFileName(const std::string& qnp);
// name.QNP -> name.QNL (the last three characters become QNL); shorter names get QNL.
std::string HistoryFileName(const std::string& qnp);

// The 51 lines of a QNP/QNQ file for this set, byte for byte (trailing blanks of the
// identification removed).
std::string FormatParameterFile(const ParameterSet& set);
// The history text of mode 0 (each line begins with a line feed, none at the end).
std::string FormatParameterHistory(const ParameterSet& set);
// The history line of mode 3.
std::string FormatRingCentreHistory(const ParameterSet& set);

// The real fields the file stores (lines of a float value), each once, in file order: what
// a check of the file's values walks.
std::vector<float ParameterSet::*> StoredRealFields();

// Writes the files of `mode` named by set.parameterFileName (QNP, and its spare for
// mode 2) and set.historyFileName (QNL). 0 success, 1 failure. A replaced file is
// written whole to a temporary file and renamed into place, so a failure leaves the
// previous file intact; writers are serialised. In mode 0 a history failure leaves the
// QNP file as it was. Nothing is written in command-line batch mode (result 0).
// `cause`, when given, gets the errno of a failure (0 on success).
int WriteParameterFile(const ParameterSet& set, int mode, int* cause = nullptr);
// The same on the shared current set (its identification loses its trailing blanks).
int WriteParameterFile(int mode);

// Reads set.parameterFileName, falling back on its spare; 0 success, 1 neither could be
// read. On failure only set.errorLine and set.errorReason change: the line that failed, 0
// when the spare could not be opened; what the line holds wrong ("lx=4.5 is not a whole
// number"; the parameter file's own when the spare could not be opened), empty when the
// file ended there or could not be read. After a read, the value of channel 1 is checked against the
// spare: a hand-edited xl1 is restored and the QNP file rewritten.
int ReadParameterFile(ParameterSet& set);
// The same into the shared current set (committed only on success, errorLine always).
int ReadParameterFile();

// The last parameter directory, kept in the settings file "qnw_ddT1.tmp": the directory
// of `parameterFileName` is stored (not in command-line batch mode); Load returns the
// stored directory, empty when there is none. Save returns 0 on success, 1 on failure.
int SaveParameterDirectory(const std::string& parameterFileName);
std::string LoadParameterDirectory();

// The second line of the box that reports a failed write of a session's file (the
// history, the parameter file): the system's own cause, the working folder's absence
// said so, and the general hint when no cause is known (0).
std::string SessionFileWriteCause(int error);
// The general error box "Error writing the history file .QNL" with that cause.
void ShowHistoryWriteError(int error);

// "Global history file is %s" with the history file name cut to 100 characters.
std::string HistoryFileLabelText(const std::string& historyFileName);
// Sends that text to the history label of the task manager, through the hook the
// window layer installs (nothing happens while none is installed).
void ShowHistoryFileName(const std::string& historyFileName);
void SetHistoryLabelHook(std::function<void(const std::string& text)> hook);

}  // namespace qnw
