#pragma once
// The names of the files a run reads and of those it writes. Every input and every
// output of a run is declared here before it is read or made, and one check keeps them
// apart: an output never takes the name of a file its run reads, whatever the spelling
// ("./a", "dir/../a", a symbolic or a hard link), nor a name the run must keep (the
// working parameter file, its spare, the running macro), and nothing that exists without
// being a regular file (a folder, a device, a pipe) is read or replaced, so no run hangs
// on a pipe or puts a file in place of a device.
#include <sys/types.h>

#include <mutex>
#include <string>
#include <vector>

#include "common/file_replacement.h"

namespace qnw {

// What a name stands for on the disk.
struct FileIdentity {
    bool exists = false;
    bool regular = false;
    dev_t device = 0;
    ino_t inode = 0;
    std::string path;  // absolute, with its folders' links resolved and "." and ".." gone
};

FileIdentity IdentifyFileName(const std::string& name);
// Two names of one file: the same device and inode where both exist, else the same path.
bool SameFile(const FileIdentity& a, const FileIdentity& b);
bool SameFile(const std::string& a, const std::string& b);

// True for a name (as given, or as its links resolve) of a shape the program keeps for its
// own files: a temporary or a backup of file_replacement.h, a batch run's session file.
bool IsProgramFileName(const std::string& name);

class RunFileNames {
public:
    enum class Refusal {
        kNone,
        kInputNotRegular,   // the input exists and is not a regular file
        kOutputNotRegular,  // the output exists and is not a regular file
        kOutputIsInput,     // the output names an input of the run, or a reserved name
        kTwoOutputs,        // two outputs of the statement have one name
    };

    // Records an input of the run. Refused when it exists and is not a regular file, or
    // when it names an output of the run (`other`: that output).
    Refusal AddInput(const std::string& name, std::string& other);
    // Records a file the run reads because another names it (the event files a log lists,
    // a profile or a table a key names, read or not): an input for the check, though it is
    // not opened here, need not exist, and whatever it is on the disk is the concern of the
    // reader that opens it. Refused only when it names an output of the run.
    Refusal AddNamedInput(const std::string& name, std::string& other);
    // Records an output. Refused when it exists and is not a regular file, or names an
    // input or a reserved name (`other`: that name), or has the shape of a name the
    // program keeps for its own files (a temporary, a backup, a batch run's session file:
    // a later sweep would take it for a leftover). The same output declared again (a
    // table written anew) is no refusal: two outputs of a statement are told apart by
    // their keys, in CheckStatementOutputs.
    Refusal AddOutput(const std::string& name, std::string& other);
    // The refusal AddOutput would give, without recording the output: for a name the
    // statement gives, checked before the body decides how it writes it.
    Refusal CheckOutput(const std::string& name, std::string& other) const;
    // A name no output may take, though no body reads it as an input.
    void Reserve(const std::string& name);
    // True once: the caller then reserves the run's names.
    bool FirstReservation();
    // Outputs of the statement under their keys: the first two that name one file.
    Refusal CheckStatementOutputs(const std::vector<std::string>& names, std::string& first,
                                  std::string& second) const;
    // Sweeps the folder that holds the file of that name of what gone processes left, once a
    // run: a backup whose name went empty in a killed commit takes its name back before the
    // run reads the folder, and a killed run's temporaries go before the run's disk claim
    // there is measured. Every name the run declares has its folder swept here.
    void SweepFolderOf(const std::string& name) const;

private:
    // The name covered from every sweep of this process, then its folder swept.
    void CoverAndSweep(const std::string& name);
    Refusal AddInputEntry(const std::string& name, const FileIdentity& id, std::string& other);

    struct Entry {
        std::string name;
        FileIdentity id;
    };
    static const Entry* Find(const std::vector<Entry>& entries, const FileIdentity& id);
    // Why an output of that identity may not be made (kNone when it may); under mutex_.
    Refusal RefuseOutput(const FileIdentity& id, std::string& other) const;

    mutable std::mutex mutex_;
    std::vector<Entry> inputs_, outputs_, reserved_;
    mutable std::mutex sweep_mutex_;
    mutable std::vector<std::string> swept_;  // the folders swept, resolved
    bool reservations_made_ = false;
    SweepShield shield_;  // no sweep removes a file the run names while it runs
};

// Where the environment's QNW_DECLARED_FILES names a file, every name declared to a run is
// appended to it, one "how<TAB>absolute path" a line (how: input, output, reserved,
// derived, temporary, scratch; statement for a name the statement's file keys gave, taken
// before its task began): the record an audit of the paths the program touches is checked
// against. Without it, nothing is done.
void RecordDeclaredFile(const char* how, const std::string& name);

}  // namespace qnw
