#pragma once
// The statement parser and the keyword dispatcher: ParseTaskStatement turns a run's
// statement into its parameter slots, RunTaskStatement calls the task body of its
// keyword. Task bodies are found in one registry that each layer fills at start-up.
#include <functional>
#include <string>

#include "nucleus/task_table.h"

namespace qnw {

// ---- task bodies --------------------------------------------------------------------

// A task body: runs in the slot's task thread with the run of its statement, reads its
// parameters from run.ParamValues / run.ParamStrings and run.Parameters, returns 0 when
// its work is done and 1 after SetTaskErrorText.
using TaskBody = std::function<int(TaskRun& run)>;

// Registers the body of one of the 44 operation keywords (replacing an earlier one).
// false for a keyword that is not in the operation table. DUMMY is registered from the
// start.
bool RegisterTaskBody(const std::string& keyword, TaskBody body);
// The body of a keyword, empty when none is registered.
TaskBody FindTaskBody(const std::string& keyword);
// Forgets every registered body but DUMMY's (tests).
void ResetTaskBodies();

// ---- command numbers and the parameter file -----------------------------------------

// Takes the next command number: increments the parameter set's counter and, except in
// command-line batch mode, writes the parameter file (mode 1) and its spare (mode 2),
// all under one lock so that two statements starting together get distinct numbers
// and the file is never written by two at once. Returns the new number.
int TakeCommandNumber();
// Gives a number back (a comment takes none): the counter goes back by one only while
// it still holds that number, so a later statement's number is never handed out twice.
void GiveBackCommandNumber(int number);

// Where the parameter file is written: (set, mode) -> 0 done. Installed by start-up;
// until then nothing is written.
using ParameterFileWriter = std::function<int(const ParameterSet& set, int mode)>;
void SetParameterFileWriter(ParameterFileWriter writer);
// Writes the set through the installed writer (0 when none is installed).
int SaveParameterFile(const ParameterSet& set, int mode);

// ---- parser and dispatcher ----------------------------------------------------------

enum ParseResult {
    kParseReady = 0,
    kParseUnknownKeyword = 1,
    kParseMissingKey = 2,
    kParseNoKeyword = 3,
    kParseValueTooLong = 4,  // a name longer than a string slot holds: never run cut
    kParseBadNumber = 5,     // a number key whose value is not wholly a finite number
    kParseStrayWord = 6,     // a word without "=" after the keyword
    kParseBadValue = 7,      // a value outside its key's domain, or a key its domain requires
    kParseFileRefused = 8,   // a file the statement names may not be read or written as it says
    kParseLastResult = kParseFileRefused,
};

// Parses the run's statement: command number, parameter file, presets, the book
// (slots 0..14) and the "Started" and "Macro:" log lines, then the pairs and the check
// against the operation table. A result other than 0 leaves the three error lines.
int ParseTaskStatement(TaskRun& run);

// Calls the body of the run's keyword: 0 for a comment; a keyword without a body fails
// with three error lines saying the function is not available.
int RunTaskStatement(TaskRun& run);

// The same on the slot's current run (1 when the slot holds none).
int ParseTaskStatement(int slot);
int RunTaskStatement(int slot);

}  // namespace qnw
