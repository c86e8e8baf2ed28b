#pragma once
// The data-file services of task bodies: they tie the data-file library to the run's
// own file table and to the run's snapshot of the parameter set, whose lx, ly (and lz)
// every data file of the working directory must have. Each service passes the run's
// checkpoint, so a suspended task stops at its next file access, and an aborted one
// (its table closed by the abort) fails there.
//
// The table forms serve the main-thread dialogs (the shared table, the current
// parameter set).
#include <string>

#include "common/parameter_set.h"
#include "nucleus/task_table.h"

namespace qnw {

class TFileTable;

constexpr int kDataKindImage = 2;
constexpr int kDataKindCube = 3;
constexpr int kIdentifyCannotOpen = 41;
constexpr int kIdentifyNoLength = 292;

// 0 recognised (kind 2/3, format 0 current / 1 old); 1 "File type not recognized...";
// -1 a cube stored channel after channel ("File not ordrer spectra/spectra"); 41 the file
// cannot be opened; 292 it is empty or cannot be closed.
int IdentifyDataFile(TFileTable& table, const std::string& fileName, std::string& outName,
                     std::string& message, int& kind, int& format);
int IdentifyDataFile(TaskRun& run, const std::string& fileName, std::string& outName,
                     std::string& message, int& kind, int& format);

// Identifies and opens fileName as internal file n, assigned from the parameter set; a
// file whose dimensions differ gives 47 and stays open until the files are closed.
int OpenDataFile(TFileTable& table, const ParameterSet& set, int n, const std::string& fileName,
                 int& kind, std::string& outName, std::string& errorText);
int OpenDataFile(TaskRun& run, int n, const std::string& fileName, int& kind,
                 std::string& outName, std::string& errorText);

// Creates a current-format (CreateDataFile) or old-format output file of the kind as
// internal file n of the run's table. CreateDataFile shows "CreFil" in the run's row and
// writes the "-> creating file" and "<- file created..." book lines around the attempt.
int CreateDataFile(TaskRun& run, int n, int kind, const std::string& fileName,
                   std::string& outName, std::string& errorText);
int CreateOldFormatDataFile(TaskRun& run, int n, int kind, const std::string& fileName,
                            std::string& outName, std::string& errorText);

// Closes every open data file of the run's table. Returns 0, or the code of the first
// close that failed (data held for the file never reached it), with that file's name.
int CloseRunFiles(TaskRun& run, std::string* failedName = nullptr);

}  // namespace qnw
