#pragma once
// QN1 profile files: one mean spectrum, one line per channel ("%d %10.4G", the channel
// from 1 and the value to four significant digits). They carry a profile that the user
// inspected and redrew in the profile editor from the dialog to the task body, so a
// file written for one lz always reads back for that lz.
#include <span>
#include <string>
#include <vector>

namespace qnw {

class TaskBodyRuntime;

// The file's text for the profile.
std::string ProfileFileText(std::span<const float> profile);
// Writes the profile; false when the file cannot be created or written, and then an
// older file of that name stays as it was.
bool WriteProfileFile(const std::string& path, std::span<const float> profile);

// Reads the first lz values, one line a channel: a channel number (never checked) and a
// value, finite numbers both, separated by blanks or a comma; the rest of a line and the
// lines after the lz-th are not read. False when the file does not open, or a line before
// the lz-th lacks its numbers, or the file ends first: `taken` then says how many values
// were read, `badLine` (when given) the line (from 1) the reading stopped on, and `why`
// (when given) the system's reason for a read that failed ("" otherwise).
bool ReadProfileFile(const std::string& path, int lz, std::vector<float>& profile, int& taken,
                     std::string* why = nullptr, int* badLine = nullptr);

// A task's profile input, read as ReadProfileFile does: 0, or 1 after failing the run with
// "Error reading the input profile QN1 file", then the line the reading stopped on (or,
// when the system refused the read, the name and its reason).
[[nodiscard]] int ReadTaskProfile(TaskBodyRuntime& body, const std::string& path, int lz,
                                  std::vector<float>& profile);

}  // namespace qnw
