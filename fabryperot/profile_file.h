#pragma once
// QN1 profile files: one mean spectrum, one line per channel ("%d %10.4G", the channel
// from 1 and the value to four significant digits). They carry a profile that the user
// inspected and redrew in the profile editor from the dialog to the task body, so a
// file written for one lz always reads back for that lz.
#include <span>
#include <string>
#include <vector>

namespace qnw {

// The file's text for the profile.
std::string ProfileFileText(std::span<const float> profile);
// Writes the profile; false when the file cannot be created or written, and then an
// older file of that name stays as it was.
bool WriteProfileFile(const std::string& path, std::span<const float> profile);

// Reads the first lz values (pairs of a channel number, never checked, and a value,
// separated by any white space; whatever follows them is ignored). False when the file
// does not open or ends, or holds text, before lz values: `taken` then says how many
// were read; `why`, when given, then holds the system's reason for a read that failed
// ("" otherwise).
bool ReadProfileFile(const std::string& path, int lz, std::vector<float>& profile, int& taken,
                     std::string* why = nullptr);

}  // namespace qnw
