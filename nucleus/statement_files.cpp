/*
 * Ties each statement keyword to the keys that name its files, and uses that table to declare a
 * run's files. A lookup by keyword gives the row, its key lists are split at blanks, and each key
 * is turned into the file name held in the run's string slots. DeclareStatementFiles takes the
 * inputs first, then the outputs, and stops at the first refusal; MainOutputName answers from the
 * same row. The names come from the run, so its parameters must be filled in before either is
 * called.
 */
#include "nucleus/statement_files.h"

#include <array>

#include "nucleus/run_file_names.h"
#include "nucleus/statement_language.h"
#include "nucleus/task_data_files.h"

namespace qnw {
namespace {

// Each row gives the keyword, the input keys, the output keys and the main output key. The two
// lists are separated by blanks, while the last field is looked up whole and so can hold one key
// at most. It is empty where no output counts as the main one, even if the row writes files, as
// for INSERT2D3D.
constexpr std::array kStatementFiles = {
    StatementFiles{"DUMMY", "", "", ""},
    StatementFiles{"SUM3D2D", "fin", "fout", "fout"},
    StatementFiles{"EXTRACT3D2D", "fin", "fout", "fout"},
    StatementFiles{"INSERT2D3D", "fin", "fout", ""},
    StatementFiles{"MINMAX", "fin", "", ""},
    StatementFiles{"ARITHM", "fin", "fout", "fout"},
    StatementFiles{"SMOOTHXY", "fin user", "fout", "fout"},
    StatementFiles{"SMOOTHZ", "fin user", "fout", "fout"},
    StatementFiles{"PHASE", "fin", "ph_bru ph_prb cal_rv cal_sum", "ph_prb"},
    StatementFiles{"INTEGR_QNA", "fin ftmp", "fout", "fout"},
    StatementFiles{"LAMBDA", "fin ph_prb", "fout", "fout"},
    StatementFiles{"MONORV", "fin", "fmono fcont frv fwidths", "frv"},
    StatementFiles{"OLDPHASE", "fin", "fout", "fout"},
    StatementFiles{"ARITHM2", "fin1 fin2", "fout", "fout"},
    StatementFiles{"ARITHM3", "fin1 fin2", "fout", "fout"},
    StatementFiles{"GEOMETRY", "fin fsuper", "fout", "fout"},
    StatementFiles{"SUBSTRACT_OH", "fin fzones fref fprof", "fout fbmp ftxt", "fout"},
    StatementFiles{"SIGMA", "fin", "fout", "fout"},
    StatementFiles{"CORRECT", "fin", "fout", "fout"},
    StatementFiles{"CORREL_OH", "fin ph_prb fzones fref", "fphotom", ""},
    StatementFiles{"PHOTOM_CHNL", "fin fphotom", "fout", "fout"},
    StatementFiles{"SEEING", "fin", "fseeing fbmp", ""},
    StatementFiles{"MIX_SEEING", "f1 f2 f3 f4 f5 f6 f7 f8", "fseeing fbmp", ""},
    StatementFiles{"CORRECT_SEEING", "fin fseeing ph_prb", "fout", "fout"},
    StatementFiles{"FILL_DUMMY", "", "fout", "fout"},
    StatementFiles{"SUBSTR_CONT", "fin", "fout", "fout"},
    StatementFiles{"SUB_ENTITY", "fin", "fout fadp", "fout"},
    StatementFiles{"USER_CUBE", "fin", "fout fadp", "fout"},
    StatementFiles{"TUNE_INSTR", "f1 f2 f3 f4 f5 f6 f7 f8 f9 f10 f11 f12 f13 f14 f15", "", ""},
    StatementFiles{"PECULIAR_CORR", "fin", "fout", "fout"},
    StatementFiles{"2D_ENHANCE", "fin", "fout", "fout"},
    StatementFiles{"ROUGH_PHOTOM", "fin fzones fref", "fphotom fbmp", ""},
    StatementFiles{"MOSAIC", "fin1 fin2", "fout", "fout"},
    StatementFiles{"SUBSTCONT", "fin fzones fprof", "fout fbmp ftxt", "fout"},
    StatementFiles{"TIGER_POS", "fcont", "fpos fverif fverif2 felimin", ""},
    StatementFiles{"TIGER_CUBE", "fcalib fpos fwl fin", "fout fadp fverif fverif2 fpytheas", "fout"},
    StatementFiles{"PYTHEAS_CUBE", "fcalib fin fpytheas", "fout fadp fverif fverif2", "fout"},
    StatementFiles{"SPEC_HIGH_FLUX", "fin fref", "fout", "fout"},
    StatementFiles{"COPYPAR", "fin", "fout", ""},
    StatementFiles{"CORRRV", "fin fref", "fout", "fout"},
    StatementFiles{"CONVOLZ", "fin fref user", "fout", "fout"},
    StatementFiles{"DECONVOLZ", "fin fref user", "fout", "fout"},
    StatementFiles{"CONVOLXY", "fin", "fout", "fout"},
    StatementFiles{"DECONVOLXY", "fin", "fout", "fout"},
};

// The name a key holds: read from its slot, as the body reads it, whichever of the keys
// that share the slot the statement wrote.
std::string NameOfKey(const TaskRun& run, const std::string& key) {
    // An unknown key, or one whose value is not a string, gives "", so a misspelt key in the table
    // shows up as an empty name and not as an error.
    const int index = FindKey(key);
    if (index < 0) return {};
    const KeyEntry& entry = KeyTable()[static_cast<std::size_t>(index)];
    if (entry.target != KeyTarget::kString) return {};
    return run.ParamStrings[static_cast<std::size_t>(entry.slot)];
}

}  // namespace

std::span<const StatementFiles> StatementFileTable() { return kStatementFiles; }

// The match is exact, so SUBSTR_CONT and SUBSTCONT find different rows. The pointer leads into the
// constant table: the caller doesn't own it, and it stays valid.
const StatementFiles* FindStatementFiles(std::string_view keyword) {
    for (const StatementFiles& row : kStatementFiles)
        if (keyword == row.keyword) return &row;
    return nullptr;
}

std::vector<std::string> StatementFileKeys(const char* list) {
    std::vector<std::string> keys;
    std::string key;
    for (const char* c = list; ; ++c) {
        // The closing null counts as a separator too, so the last key is stored before the loop
        // ends: "fin user" gives "fin" at the blank and "user" at the null. Doubled blanks and an
        // empty list add no empty key.
        if (*c == ' ' || *c == '\0') {
            if (!key.empty()) keys.push_back(key);
            key.clear();
            if (*c == '\0') break;
        } else {
            key.push_back(*c);
        }
    }
    return keys;
}

// For PHASE this is the name held by ph_prb, though ph_bru comes first among its outputs. A
// keyword without a row and a row without a main output both give "".
std::string MainOutputName(const TaskRun& run) {
    const StatementFiles* row = FindStatementFiles(run.Keyword());
    if (!row || *row->mainOutput == '\0') return {};
    return NameOfKey(run, row->mainOutput);
}

// Gives 0 when every name was accepted, and also when the keyword has no row; 1 at the first
// refusal, with the names taken before it left declared.
int DeclareStatementFiles(TaskRun& run) {
    const StatementFiles* row = FindStatementFiles(run.Keyword());
    if (!row) return 0;
    std::vector<std::string> inputs;
    for (const std::string& key : StatementFileKeys(row->inputs)) inputs.push_back(NameOfKey(run, key));
    // The mask image, read by every body that prepares the statement's mask (its slot is
    // another key's too: only a statement that gives the key names a mask image).
    const int maskKey = FindKey("maskf");
    if (maskKey >= 0 && run.KeyPresent[static_cast<std::size_t>(maskKey)] != 0)
        inputs.push_back(NameOfKey(run, "maskf"));
    // Each name taken here is noted as the statement's own in the audit's record: a file
    // key the row leaves out is then declared late by its body, or never, and shows.
    for (const std::string& name : inputs) {
        // "NONE" is the statement's word for a file key given no file.
        if (name.empty() || name == "NONE") continue;
        // Recorded only once accepted, so a refused name never enters the record as the
        // statement's own.
        if (DeclareStatementInput(run, name) != 0) return 1;
        RecordDeclaredFile("statement", name);
    }
    // Reached only when all inputs were accepted. Unlike the inputs, an empty name or "NONE" isn't
    // skipped here but goes to CheckRunOutput as it is.
    for (const std::string& key : StatementFileKeys(row->outputs)) {
        const std::string name = NameOfKey(run, key);
        if (CheckRunOutput(run, name) != 0) return 1;
        RecordDeclaredFile("statement", name);
    }
    return 0;
}

}  // namespace qnw
