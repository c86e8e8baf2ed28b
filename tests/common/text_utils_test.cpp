/*
 * Pins down the edge cases of the text, path and line-reading helpers: offsets, bounds, empty
 * input and what is left in an output after a refusal. Most tests feed literal cases straight to
 * one helper, while the file tests first write their bytes into a temporary directory. The
 * line-reading tests depend on the order of their calls, since each call continues where the one
 * before stopped in the same open file.
 */
#include "common/text_utils.h"

#include <array>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace qnw {
namespace {

TEST(CopyBytes, CopiesForwardBetweenOffsets) {
    const std::string source = "abcdefgh";
    std::array<char, 8> destination{};
    destination.fill('.');
    // The numbers are source offset, destination offset and count: three bytes from source[2],
    // "cde", land at destination[1].
    EXPECT_TRUE(CopyBytes(source, destination, 2, 1, 3));
    EXPECT_EQ(std::string(destination.data(), 8), ".cde....");
    // A count of zero or less succeeds and changes nothing.
    EXPECT_TRUE(CopyBytes(source, destination, 0, 0, 0));
    EXPECT_TRUE(CopyBytes(source, destination, 0, 0, -4));
    EXPECT_EQ(std::string(destination.data(), 8), ".cde....");
}

TEST(CopyBytes, ShiftInsideOneBufferIsAByteLoop) {
    // Copying forward onto an overlapping later area repeats the first byte.
    std::array<char, 6> buffer{'a', 'b', 'c', 'd', 'e', 'f'};
    // Each step reads the byte the step before has just written, so 'a' travels from index 0 to
    // index 4 and 'f' stays. A copy that allows for overlap, like memmove, would give "aabcdf" and
    // fail here.
    EXPECT_TRUE(CopyBytes(buffer, buffer, 0, 1, 4));
    EXPECT_EQ(std::string(buffer.data(), 6), "aaaaaf");
}

TEST(CopyBytes, RefusesToLeaveEitherBuffer) {
    const std::string source = "abcd";
    std::array<char, 4> destination{'w', 'x', 'y', 'z'};
    EXPECT_FALSE(CopyBytes(source, destination, 2, 0, 3));   // past the source
    EXPECT_FALSE(CopyBytes(source, destination, 0, 2, 3));   // past the destination
    EXPECT_FALSE(CopyBytes(source, destination, -1, 0, 2));
    EXPECT_FALSE(CopyBytes(source, destination, 0, -1, 2));
    // The largest int plus 2 does not fit an int, so a bounds check that adds offset and count in
    // int would overflow.
    EXPECT_FALSE(CopyBytes(source, destination, 0x7fffffff, 0, 2));
    // A refused copy writes nothing at all, not even the part that would have fitted.
    EXPECT_EQ(std::string(destination.data(), 4), "wxyz");
}

TEST(TrimTrailingBlanks, RemovesOnlyTrailingBlanks) {
    struct Case {
        std::string in, out;
    };
    // Only the space counts as a blank here: a trailing tab stays.
    for (const Case& c : std::vector<Case>{{"abc   ", "abc"},
                                           {"   ", ""},
                                           {"a b  c ", "a b  c"},
                                           {"", ""},
                                           {"tab\t", "tab\t"}}) {
        std::string text = c.in;
        TrimTrailingBlanks(text);
        EXPECT_EQ(text, c.out) << "'" << c.in << "'";
    }
}

TEST(RemoveBlanks, KeepsOnlyLeadingBlanksBeforeThePosition) {
    struct Case {
        std::string in;
        int keepBefore;
        std::string out;
    };
    // A blank survives only if it is in the leading run and its index is below keepBefore. With 2,
    // "   a b" keeps the blanks at 0 and 1 and loses the one at 2 and the one between the letters.
    for (const Case& c : std::vector<Case>{
             {"   a b", 1, " ab"},
             {"a  b", 1, "ab"},
             {" maskv_v1=    1.5", 1, " maskv_v1=1.5"},
             {"   a b", 0, "ab"},
             {"   a b", 2, "  ab"},
             {"    ", 1, " "},
             {"", 1, ""}}) {
        std::string text = c.in;
        RemoveBlanks(text, c.keepBefore);
        EXPECT_EQ(text, c.out) << "'" << c.in << "' keep " << c.keepBefore;
    }
}

TEST(AbbreviateText, KeepsTheEndOfLongTexts) {
    const std::string name70(70, 'n');
    std::string name71 = 'A' + std::string(69, 'n') + 'Z';
    EXPECT_EQ(AbbreviateText(name70, 70), name70);
    const std::string shortened = AbbreviateText(name71, 70);
    EXPECT_EQ(shortened.size(), 70u);
    // Room 70 less three dots leaves 67 characters, so the first 71 - 67 = 4 are dropped and the
    // final 'Z' is kept.
    EXPECT_EQ(shortened, "..." + name71.substr(4));
    EXPECT_EQ(shortened.substr(3), name71.substr(71 - 67));
}

TEST(AbbreviateText, RoomBelowThreeStaysInsideTheRoom) {
    // With room for fewer than three characters the dots are left out and the text's own end is
    // returned; at exactly three the dots take all the room.
    EXPECT_EQ(AbbreviateText("abcdef", 2), "ef");
    EXPECT_EQ(AbbreviateText("abcdef", 0), "");
    EXPECT_EQ(AbbreviateText("abcdef", 3), "...");
    EXPECT_EQ(AbbreviateText("", 0), "");
}

TEST(SplitPath, SplitsAtTheLastSlashAndTheLastDot) {
    struct Case {
        std::string path, directory, base, extension;
    };
    // Only a dot after the last slash splits, so "run.2" stays whole in the directory. A dot that
    // opens the whole path belongs to the base, but one right after a slash starts an extension:
    // ".QN2" is all base, "/home/me/.QN2" has an empty base.
    for (const Case& c : std::vector<Case>{
             {"/obs/cube01.QN3", "/obs", "cube01", "QN3"},
             {"cube01.QN3", "", "cube01", "QN3"},
             {"/obs/notes", "/obs", "notes", ""},
             {"", "", "", ""},
             {"/cube.QN2", "", "cube", "QN2"},
             {".QN2", "", ".QN2", ""},
             {"/obs/", "/obs", "", ""},
             {"a.b.c", "", "a.b", "c"},
             {"/home/me/run.2/cube", "/home/me/run.2", "cube", ""},
             {"/home/me/run.2/cube.QN2", "/home/me/run.2", "cube", "QN2"},
             {"/home/me/.QN2", "/home/me", "", "QN2"},
             {"cube.", "", "cube", ""}}) {
        // Filled beforehand so that a part left untouched, rather than emptied, fails the
        // comparison.
        std::string directory = "old", base = "old", extension = "old";
        SplitPath(c.path, directory, base, extension);
        EXPECT_EQ(directory, c.directory) << c.path;
        EXPECT_EQ(base, c.base) << c.path;
        EXPECT_EQ(extension, c.extension) << c.path;
    }
}

TEST(FileAccess, ExistsAndDeleteFollowTheFile) {
    test::TempDir dir;
    const std::string path = dir.file("present.QN2");
    test::WriteAll(path, "x");
    EXPECT_TRUE(FileExists(path));
    EXPECT_FALSE(FileExists(dir.file("absent.QN2")));
    EXPECT_FALSE(FileExists(dir.path().string()));  // a directory is no file

    EXPECT_TRUE(DeleteFileIfPresent(path));
    EXPECT_FALSE(FileExists(path));
    EXPECT_TRUE(DeleteFileIfPresent(path));  // already gone
    EXPECT_FALSE(DeleteFileIfPresent(dir.path().string()));  // never removes a directory
    EXPECT_TRUE(std::filesystem::is_directory(dir.path()));
}

// unique_ptr calls its deleter only for a non-null pointer, so a failed fopen never reaches
// fclose.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

File OpenWith(const test::TempDir& dir, const std::string& bytes) {
    const std::string path = dir.file("lines.txt");
    test::WriteAll(path, bytes);
    // Binary mode, so that carriage returns reach the reader unchanged on every platform. The
    // result may be null, which the callers check first.
    return File(std::fopen(path.c_str(), "rb"));
}

TEST(ReadTextLine, StoresTheLineFeedAndKeepsCarriageReturns) {
    test::TempDir dir;
    // With its line feed this line is exactly 80 bytes: the bound counts the line feed, so it
    // still fits.
    const std::string line79(79, '7');
    File file = OpenWith(dir, "12345\n" + line79 + "\nab\r\nlast");
    ASSERT_TRUE(file);
    std::string line;
    ASSERT_EQ(ReadTextLine(file.get(), line, 80), ReadLineResult::kLine);
    EXPECT_EQ(line, "12345\n");
    ASSERT_EQ(ReadTextLine(file.get(), line, 80), ReadLineResult::kLine);
    EXPECT_EQ(line.size(), 80u);
    EXPECT_EQ(line, line79 + "\n");
    ASSERT_EQ(ReadTextLine(file.get(), line, 80), ReadLineResult::kLine);
    EXPECT_EQ(line, "ab\r\n");
    // End of file can still hand over text, so a caller that wants an unfinished last line must
    // look at it; the next call empties it.
    EXPECT_EQ(ReadTextLine(file.get(), line, 80), ReadLineResult::kEndOfFile);
    EXPECT_EQ(line, "last");  // a last line without line feed is not a line
    EXPECT_EQ(ReadTextLine(file.get(), line, 80), ReadLineResult::kEndOfFile);
    EXPECT_EQ(line, "");
}

TEST(ReadTextLine, LongLineIsCutAtTheBoundAndSkipped) {
    test::TempDir dir;
    File file = OpenWith(dir, std::string(200, 'x') + "\nnext\n");
    ASSERT_TRUE(file);
    std::string line;
    // The first 80 bytes are kept and the other 120 are read past along with the line feed, so the
    // next call starts at "next".
    EXPECT_EQ(ReadTextLine(file.get(), line, 80), ReadLineResult::kTooLong);
    EXPECT_EQ(line, std::string(80, 'x'));
    // One byte short of room for the line feed is too long as well.
    ASSERT_EQ(ReadTextLine(file.get(), line, 4), ReadLineResult::kTooLong);
    EXPECT_EQ(line, "next");
    EXPECT_EQ(ReadTextLine(file.get(), line, 80), ReadLineResult::kEndOfFile);
    EXPECT_EQ(ReadTextLine(nullptr, line, 80), ReadLineResult::kEndOfFile);
}

TEST(FillChars, WritesOneByteLessThanN) {
    std::array<char, 82> buffer{};
    buffer.fill('#');
    // Fills indices 0 to 78, so the byte at 79 keeps its '#'.
    FillChars(buffer, 80, ' ');
    EXPECT_EQ(std::string(buffer.data(), 79), std::string(79, ' '));
    EXPECT_EQ(buffer[79], '#');
    EXPECT_EQ(buffer[80], '#');

    // One less than 1 is nothing to write, and zero and negative counts do nothing either.
    FillChars(buffer, 1, 'z');
    FillChars(buffer, 0, 'z');
    FillChars(buffer, -5, 'z');
    EXPECT_EQ(buffer[0], ' ');

    std::array<char, 4> small{'a', 'b', 'c', 'd'};
    // 81 bytes are asked for and 4 exist: the fill stops at the end of the array.
    FillChars(small, 82, '\0');  // asks for more than the buffer holds
    EXPECT_EQ(small, (std::array<char, 4>{}));
}

}  // namespace
}  // namespace qnw
