#pragma once
// The statement language: tokens, key=value pairs, the reader of statements from a
// macro file, the table of the 256 statement keys, the table of the 44 task operations,
// the presets of a run's parameter slots and the required-key check.
#include <array>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

#include "nucleus/task_table.h"

namespace qnw {

// ---- tokens -------------------------------------------------------------------------

// Removes every carriage return, line feed and tab, closing the gaps.
void RemoveLineBreaks(std::string& text);

// Token n (0-based) of a statement: blanks, commas, CR and LF separate tokens, and a
// ';' ends a token and, where a token could begin, the statement. A token that runs to
// the end of the text without a separator after it is not returned.
// 0 with the token, or 1 (token empty) when there is no such token.
int GetToken(int n, std::string_view statement, std::string& token);

// Splits "name=text". 1 when the token holds no '=' (name and text empty, number 0).
// The number is the text read as a decimal number in the C locale; text that is no
// number, or not a finite value, gives 0, and a value beyond the float range is held
// at the largest float of its sign.
int ParseKeyValue(std::string_view token, std::string& name, float& number,
                  std::string& text);

// Reads a number the way a statement value is read (see ParseKeyValue).
float ReadStatementNumber(std::string_view text);

// Result of ReadMacroStatement beside 0 (a statement) and 1 (end of the file).
constexpr int kMacroStatementTooLong = 2;

// Reads the next statement of a macro file: leading CR, LF and blanks are skipped, the
// bytes are kept up to and with the ';', and a blank follows every stored CR so that a
// line end still separates tokens once the line breaks are removed. 1 at the end of the
// file (a last statement without ';' is dropped). A statement longer than 4095 bytes is
// never run cut: its rest up to the ';' is skipped, the buffer holds its first 4095
// bytes and the result is kMacroStatementTooLong.
int ReadMacroStatement(std::istream& in, std::string& buffer, int& length);

// ---- key table ----------------------------------------------------------------------

enum class KeyTarget { kNone, kNumber, kString };

struct KeyEntry {
    const char* name = "";      // empty for an unused entry
    KeyTarget target = KeyTarget::kNone;
    int slot = 0;               // numeric slot 0..255 or string slot 0..15
};

const std::array<KeyEntry, kParamSlotCount>& KeyTable();
// Key-table index of an exact key name, or -1.
int FindKey(std::string_view name);
// Name of a key-table index ("" for an empty or out-of-range index).
std::string KeyName(int index);

// ---- operation table ----------------------------------------------------------------

struct OperationEntry {
    const char* keyword;
    const char* description;
    const char* menuCode;
    const char* requiredKeys;  // key names separated by blanks; "" none
};

// The 44 task operations, in table order.
const std::vector<OperationEntry>& OperationTable();
const OperationEntry* FindOperation(std::string_view keyword);
// Key-table indexes of an operation's required keys, separated by blanks.
std::string RequiredKeyList(const OperationEntry& op);

// Stores the keyword in the run and checks it against the table. 0 known keyword with
// its keys present (also the comment "//" and DUMMY), 1 unknown keyword, 2 a required
// key is missing (badKey = its key-table index). For "//" the command number taken for
// the statement is given back (see GiveBackCommandNumber).
int CheckOperation(TaskRun& run, const std::string& keyword, int& badKey);

// Marks every key-table index of the list (blank-separated numbers) as required and
// returns the lowest required index whose key is absent, or 0 when none is.
int CheckRequiredKeys(std::string_view list, TaskRun& run);

// Presets the run's parameter slots and flags: flags cleared, numbers 0, string slots
// 0..9 empty, the mask slots at their defaults (lx, ly, lz from the run's parameters).
void ResetTaskParameters(TaskRun& run);
// The "key not given" presets the parser adds before reading the pairs: string slot 8
// empty, numeric slots 49..51, 61..77 and 81..85 at -99999.
void PresetAbsentKeys(TaskRun& run);

}  // namespace qnw
