/*
 * Text is trimmed, shortened, copied and split here, and small jobs on files are done through
 * POSIX calls and C streams. The functions share no state and do not call one another; results
 * come back as return values or in the caller's string or buffer. Failure is told by the return
 * value alone, and no message is shown.
 */
#include "common/text_utils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace qnw {

bool CopyBytes(std::span<const char> source, std::span<char> destination,
               int32_t sourceOffset, int32_t destinationOffset, int32_t count) {
    if (count <= 0) return true;
    // The signs are tested before the casts, since a negative offset cast to size_t would become a
    // huge one.
    if (sourceOffset < 0 || destinationOffset < 0) return false;
    const auto n = static_cast<std::size_t>(count);
    const auto from = static_cast<std::size_t>(sourceOffset);
    const auto to = static_cast<std::size_t>(destinationOffset);
    // The offset is tested first so that the subtraction cannot wrap, and the count is compared
    // with what remains, so no sum can overflow. With 10 bytes and offset 8, 2 bytes remain and a
    // count of 3 is refused.
    if (from > source.size() || n > source.size() - from) return false;
    if (to > destination.size() || n > destination.size() - to) return false;
    // A plain forward loop on purpose: callers shifting text inside one buffer rely on it.
    for (std::size_t i = 0; i < n; ++i) destination[to + i] = source[from + i];
    return true;
}

void TrimTrailingBlanks(std::string& text) {
    std::size_t end = text.size();
    while (end > 0 && text[end - 1] == ' ') --end;
    text.resize(end);
}

void RemoveBlanks(std::string& text, int32_t keepBefore) {
    std::string kept;
    kept.reserve(text.size());
    bool seenNonBlank = false;
    // With keepBefore 1, "  a b" becomes " ab": the blank at 0 is kept, the one at 1 is past the
    // limit, and the one after "a" fails on seenNonBlank.
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != ' ') {
            seenNonBlank = true;
            kept.push_back(c);
        } else if (!seenNonBlank && keepBefore > 0 && i < static_cast<std::size_t>(keepBefore)) {
            kept.push_back(c);
        }
    }
    text = std::move(kept);
}

std::string AbbreviateText(std::string_view text, std::size_t room) {
    if (text.size() <= room) return std::string(text);
    if (room < 3) return std::string(text.substr(text.size() - room));
    // The dots count in the room: for "abcdefgh" and room 5 the cut is at 8 - 2 = 6, which gives
    // "...gh".
    return "..." + std::string(text.substr(text.size() - (room - 3)));
}

void SplitPath(std::string_view path, std::string& directory, std::string& baseName,
               std::string& extension) {
    directory.clear();
    baseName.clear();
    extension.clear();
    if (path.empty()) return;

    const std::size_t slash = path.rfind('/');
    const std::size_t nameStart = slash == std::string_view::npos ? 0 : slash + 1;
    if (slash != std::string_view::npos) directory = path.substr(0, slash);

    // A dot inside a directory name is no extension separator: look only in the last part.
    std::size_t dot = path.rfind('.');
    // Position 0 is tested separately because nameStart is 0 too without a slash, so ".profile"
    // stays a whole base name. A dot right after a slash does count: "/d/.x" gives an empty base
    // name and the extension "x".
    if (dot != std::string_view::npos && (dot == 0 || dot < nameStart)) dot = std::string_view::npos;
    if (dot == std::string_view::npos) {
        baseName = path.substr(nameStart);
    } else {
        baseName = path.substr(nameStart, dot - nameStart);
        extension = path.substr(dot + 1);
    }
}

bool FileExists(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info {};
    // A directory can be opened read-only too, so the open alone does not tell it from a file.
    const bool regular = ::fstat(fd, &info) == 0 && !S_ISDIR(info.st_mode);
    ::close(fd);
    return regular;
}

ReadLineResult ReadTextLine(std::FILE* file, std::string& line, std::size_t maxBytes) {
    line.clear();
    if (file == nullptr) return ReadLineResult::kEndOfFile;
    bool tooLong = false;
    for (;;) {
        const int c = std::fgetc(file);
        if (c == EOF) return ReadLineResult::kEndOfFile;
        // Past the limit the bytes are read and dropped, so that the next call starts at the next
        // line. The line feed takes a place as well: with maxBytes 3, "ab" and its line feed fit,
        // "abc" and its line feed are too long.
        if (line.size() < maxBytes) {
            line.push_back(static_cast<char>(c));
        } else {
            tooLong = true;
        }
        if (c == '\n') return tooLong ? ReadLineResult::kTooLong : ReadLineResult::kLine;
    }
}

bool DeleteFileIfPresent(const std::string& path) {
    if (::unlink(path.c_str()) == 0) return true;
    return errno == ENOENT;
}

void FillChars(std::span<char> buffer, int32_t n, char fill) {
    if (n <= 1) return;
    std::size_t count = static_cast<std::size_t>(n) - 1;
    if (count > buffer.size()) count = buffer.size();
    for (std::size_t i = 0; i < count; ++i) buffer[i] = fill;
}

std::vector<std::string> SplitTextLines(std::string_view text) {
    std::vector<std::string> lines;
    for (std::size_t from = 0; from < text.size();) {
        std::size_t end = text.find('\n', from);
        if (end == std::string_view::npos) end = text.size();
        std::string line(text.substr(from, end - from));
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        // Without a further line feed, end is the text's size and this step passes it, which ends
        // the loop.
        from = end + 1;
    }
    return lines;
}

}  // namespace qnw
