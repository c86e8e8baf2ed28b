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
#include <string_view>
#include <vector>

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

// The run's one check of its file names (nucleus/run_file_names.h), made for every
// input before it is read and every output before it is made: an output never takes
// the name of a file the run reads, the working parameter file, its spare or the
// running macro, and what exists without being a regular file is neither read nor
// replaced. 0, or 1 with the run's three error lines, which the caller's own lines for
// the failure do not replace.
int DeclareRunInput(TaskRun& run, const std::string& name);
int DeclareRunOutput(TaskRun& run, const std::string& name);
// A data file the run reads: declared with the companion it is read with when it is an
// old-format file (the two are one file for the check).
int DeclareRunDataInput(TaskRun& run, const std::string& name);
// A file a key of the statement names as an input, with its companions if it is an
// old-format data file: declared as DeclareRunNamedInput declares (not refused for what it
// is on the disk, which its reader checks if the statement's mode reads it).
int DeclareStatementInput(TaskRun& run, const std::string& name);
// The check DeclareRunOutput makes, without recording the name as an output.
int CheckRunOutput(TaskRun& run, const std::string& name);
// A file the run reads because another names it (the event files of a log, selected or
// not; a profile or a table a key names, whether its weight reads it or not): an input
// for the check of the outputs' names. It is not opened, need not exist, and is never
// refused for what it is on the disk: its reader, if any, declares it again.
int DeclareRunNamedInput(TaskRun& run, const std::string& name);
// The names a task gives its own files, derived from its statement: the spare of a new
// parameter file (fadp), CORREL_OH's bitmaps. Declared as outputs with the statement's
// own before the body runs, and the body takes its names from here.
std::vector<std::string> DerivedOutputNames(const TaskRun& run);
// CORREL_OH's control bitmap of channel k (0: the sky profile), in the working directory.
std::string CorrelationBitmapName(const std::string& workingDirectory, int channel);
// The outputs the statement names under its keys (nucleus/statement_files.h) and the names derived from them,
// checked before the body runs: two of them that name one file are refused the same way,
// and the derived names are declared as outputs.
int CheckStatementOutputs(TaskRun& run);

// Identifies and opens fileName as internal file n, assigned from the parameter set; a
// file whose dimensions differ gives 47 and stays open until the files are closed.
int OpenDataFile(TFileTable& table, const ParameterSet& set, int n, const std::string& fileName,
                 int& kind, std::string& outName, std::string& errorText);
// The run's form declares the input first (DeclareRunInput): an output of the run is
// never opened as an input of it.
int OpenDataFile(TaskRun& run, int n, const std::string& fileName, int& kind,
                 std::string& outName, std::string& errorText);

// Creates a current-format (CreateDataFile) or old-format output file of the kind as
// internal file n of the run's table, under a temporary name until the run's correct end
// (CommitRunOutputs). CreateDataFile shows "CreFil" in the run's row and writes the
// "-> creating file" and "<- file created..." book lines around the attempt.
int CreateDataFile(TaskRun& run, int n, int kind, const std::string& fileName,
                   std::string& outName, std::string& errorText);
int CreateOldFormatDataFile(TaskRun& run, int n, int kind, const std::string& fileName,
                            std::string& outName, std::string& errorText);
// A current-format data file the run only works in: made under a temporary name beside
// fileName, which it never takes (a file of that name is never touched), and removed at
// the run's end, however it ends. fileName is the name the run's messages show.
int CreateScratchDataFile(TaskRun& run, int n, int kind, const std::string& fileName,
                          std::string& outName, std::string& errorText);

// Opens a data file that the task changes in place: the task works on a copy beside the
// file (beside a link's target), which replaces the file at the run's correct end, so a
// failed or aborted task leaves it as it was. Results as OpenDataFile's; 41 with the
// system's reason when the copy cannot be made.
int OpenDataFileForUpdate(TaskRun& run, int n, const std::string& fileName, int& kind,
                          std::string& outName, std::string& errorText);

// Closes every open data file of the run's table. Returns 0, or the code of the first
// close that failed (data held for the file never reached it), with that file's name and
// the error line that says why (the code's text and the system's cause).
// From another thread while the run's own thread owns the table (an abort), it asks that
// thread to close them at its next access and returns 0.
int CloseRunFiles(TaskRun& run, std::string* failedName = nullptr,
                  std::string* failedText = nullptr);

// Outputs are written under temporary names (CreateDataFile and the services below) and
// take their names here, at the run's correct end: every file of the run is closed
// (flushed), then every output is renamed into place. 0; or 1 with the run's error lines
// set ("Error closing the data files" and the KXE text, or "Error renaming the output
// file" and the system's reason); 1 without them for an aborted run.
int CommitRunOutputs(TaskRun& run);
// Closes the run's files and removes every output that did not take its name, and every
// scratch file. After it the run creates no output any more. Every end of a run calls it.
void DiscardRunOutputs(TaskRun& run);

// A text or bitmap output written whole under a temporary name; it takes its name with
// the run's data files. 0, or 1 with the system's reason in errorText.
int WriteRunOutputFile(TaskRun& run, const std::string& fileName, std::string_view bytes,
                       std::string& errorText);
// The parameter file and its spare that describe an output of another directory, written
// as outputs of the run: they take their names with its data files, so a run that fails
// leaves an older pair and the cube it describes as they were. 0, or 1 with the system's
// reason in errorText.
int WriteRunParameterFile(TaskRun& run, const ParameterSet& set, std::string& errorText);
// A scratch file's name for the run beside `name` (unique to the run, removed on every
// exit path, never renamed).
std::string RunScratchFile(TaskRun& run, const std::string& name);

}  // namespace qnw
