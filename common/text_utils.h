#pragma once
// Small text and file utilities shared by the whole program. A blank is the byte 32 only
// (tabs are not blanks here); paths use "/" as separator and the last dot for the extension.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qnw {

// Copies `count` bytes: destination[destinationOffset + i] = source[sourceOffset + i] for
// i = 0 .. count-1, in increasing i (so an overlapping copy inside one buffer behaves as a
// forward byte loop). A count of 0 or less copies nothing and succeeds. A request that
// would read or write outside either span copies nothing and returns false.
bool CopyBytes(std::span<const char> source, std::span<char> destination,
               int32_t sourceOffset, int32_t destinationOffset, int32_t count);

// Removes the trailing blanks; a text of blanks only becomes empty, inner blanks stay.
void TrimTrailingBlanks(std::string& text);

// The lines of a text ended by LF or CR LF, without their ends; a last line without its
// line end is a line too, and a text ending with a line end has no empty last line.
std::vector<std::string> SplitTextLines(std::string_view text);

// Deletes blanks and closes the text up. A blank survives only when no non-blank character
// stands before it and its position (from 0) is below `keepBefore`: with 1 a single leading
// separator blank survives, with 0 every blank goes.
void RemoveBlanks(std::string& text, int32_t keepBefore);

// A text for display in `room` characters: unchanged when it fits, else "..." and the
// last room-3 characters (exactly `room` characters). A room below 3 keeps the last
// `room` characters of the text.
std::string AbbreviateText(std::string_view text, std::size_t room);

// Splits a path at its last "/" and its last dot:
//  - directory: what stands before the last "/" (empty without one, or when it is the
//    first character);
//  - base name: after the last "/" up to the last dot; to the end when there is no dot
//    after the last "/" or the last dot is the path's first character;
//  - extension: after that last dot, without the dot (empty in the same cases).
// "/obs/cube01.QN3" gives "/obs", "cube01", "QN3"; "/obs/" gives "/obs", "", "".
void SplitPath(std::string_view path, std::string& directory, std::string& baseName,
               std::string& extension);

// True when the file can be opened for reading (a directory is not a file here).
bool FileExists(const std::string& path);

enum class ReadLineResult {
    kLine = 0,      // a whole line, its line feed included, is in `line`
    kEndOfFile = 1, // end of file or read error before a line feed; the bytes read are kept
    kTooLong = 2,   // no line feed within maxBytes: `line` holds the first maxBytes bytes,
                    // the rest of the line (up to and including its line feed) was skipped
};

// Reads one line byte by byte from `file` into `line` (replaced), line feed included;
// a carriage return before it is kept. At most `maxBytes` bytes are stored.
ReadLineResult ReadTextLine(std::FILE* file, std::string& line, std::size_t maxBytes);

// Deletes the file when it is there. True when no file of that name is left afterwards.
bool DeleteFileIfPresent(const std::string& path);

// Sets the first n-1 bytes of the buffer to `fill` (n-1, not n: byte n-1 keeps its value);
// n of 1 or less changes nothing. Never writes beyond the span.
void FillChars(std::span<char> buffer, int32_t n, char fill);

}  // namespace qnw
