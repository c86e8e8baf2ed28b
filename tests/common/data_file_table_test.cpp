#include "common/file_table.h"
#include "common/parameter_set.h"
#include "tests/support/data_files.h"
#include "tests/support/temp_dir.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <span>
#include <functional>
#include <bit>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <csignal>
#include <random>
#include <thread>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <limits>

namespace qnw {
namespace {

using test::DataFileBytes;
using test::ReadAll;
using test::TempDir;
using test::WriteAll;

ImageHeader Image(int lx, int ly) {
    ImageHeader h;
    h.lx = lx;
    h.ly = ly;
    h.imageWord10 = 0;
    h.imageWord11 = 0.0f;
    h.imageWord12 = 1.0f;
    h.imageWord13 = 1000000;
    h.imageWord14 = 0;
    return h;
}

CubeHeader Cube(int lx, int ly, int lz) {
    CubeHeader h;
    h.lx = lx;
    h.ly = ly;
    h.lz = lz;
    return h;
}

int OpenImage(TFileTable& t, int n, const std::string& path, int lx, int ly, int format = 0) {
    EXPECT_EQ(KxeAssign2D(t, n, Image(lx, ly), "", path), 0);
    return KxeOpenFile(t, n, format);
}

int OpenCube(TFileTable& t, int n, const std::string& path, int lx, int ly, int lz, int format = 0) {
    EXPECT_EQ(KxeAssign3D(t, n, Cube(lx, ly, lz), "", path), 0);
    return KxeOpenFile(t, n, format);
}

std::vector<float> ReadRow(TFileTable& t, int n, int y, int lx) {
    std::vector<float> row(lx, -1.0f);
    EXPECT_EQ(KxeRead2D(t, n, y, lx, row), 0);
    return row;
}

TEST(FileTable, HandWrittenImageReadsRowsWithClamping) {
    TempDir dir;
    const std::string path = dir.file("img.QN2");
    test::WriteImageFile(path, 3, 2, {1, 2, 3, 4, 5, 6}, false, "a comment");
    ASSERT_EQ(ReadAll(path).size(), 280u);
    TFileTable t;
    OpenedDimensions dims;
    ASSERT_EQ(KxeAssign2D(t, 0, Image(3, 2), "", path), 0);
    ASSERT_EQ(KxeOpenFile(t, 0, kCurrentFormat, &dims), 0);
    EXPECT_EQ(dims.lx, 3);
    EXPECT_EQ(dims.ly, 2);
    EXPECT_EQ(dims.lz, 1);
    EXPECT_EQ(dims.comment, "a comment");
    EXPECT_EQ(ReadRow(t, 0, 1, 3), (std::vector<float>{4, 5, 6}));
    EXPECT_EQ(ReadRow(t, 0, -3, 3), (std::vector<float>{1, 2, 3}));
    EXPECT_EQ(ReadRow(t, 0, 2 + 5, 3), (std::vector<float>{4, 5, 6}));
    TFileEntry e;
    ASSERT_TRUE(KxeGetEntry(t, 0, e));
    EXPECT_EQ(e.imageWord13, 1000000);
    EXPECT_EQ(e.dataBytes, 24);
    EXPECT_FALSE(e.swapped);
    EXPECT_EQ(KxeCloseFile(t, 0), 0);
}

TEST(FileTable, CreatedImageIsByteExact) {
    TempDir dir;
    const std::string path = dir.file("new.QN2");
    TFileTable t;
    ImageHeader h = Image(3, 2);
    h.echelle = 0.5f;
    h.ix0 = 7;
    h.iy0 = -2;
    ASSERT_EQ(KxeAssign2D(t, 1, h, "made here", path), 0);
    ASSERT_EQ(KxeCreateFile(t, 1, kCurrentFormat), 0);
    // The trailer is on disk at once, behind a data area that reads as zeros.
    test::TrailerWords words = test::ImageTrailer(3, 2);
    words.SetFloat(6, 0.5f);
    words.SetInt(7, 7);
    words.SetInt(8, -2);
    EXPECT_EQ(ReadAll(path), DataFileBytes({0, 0, 0, 0, 0, 0}, words, "made here"));
    const std::vector<float> row1{-1.5f, kNullValue, 3.0f};
    EXPECT_EQ(KxeWrite2D(t, 1, 1, 3, row1), 0);
    EXPECT_EQ(KxeWrite2D(t, 1, -9, 3, std::vector<float>{7, 8, 9}), 0);  // clamped to row 0
    ASSERT_EQ(KxeCloseFile(t, 1), 0);
    const std::string bytes = ReadAll(path);
    ASSERT_EQ(bytes.size(), 280u);
    EXPECT_EQ(bytes.substr(24, 4), std::string("\x02\0\0\0", 4));
    EXPECT_EQ(bytes, DataFileBytes({7, 8, 9, -1.5f, kNullValue, 3.0f}, words, "made here"));
}

TEST(FileTable, CreatedTenByTenImageStandsAtItsStart) {
    TempDir dir;
    const std::string path = dir.file("ten.QN2");
    TFileTable t;
    ASSERT_EQ(KxeAssign2D(t, 0, Image(10, 10), "", path), 0);
    ASSERT_EQ(KxeCreateFile(t, 0, kCurrentFormat), 0);
    std::vector<float> row(10, 1.0f);
    ASSERT_EQ(KxeWrite2D(t, 0, 0, 10, row), 0);
    ASSERT_EQ(KxeCloseFile(t, 0), 0);
    const std::string bytes = ReadAll(path);
    ASSERT_EQ(bytes.size(), 656u);
    EXPECT_EQ(bytes.substr(0, 4), test::FloatBytes(1.0f));
    EXPECT_EQ(bytes.substr(400, 4), test::WordBytes(2));
}

// A new file moves its bytes through a smaller window than a file opened for reading:
// what it was given reads back the same, in transfers of any size, either side of it.
TEST(FileTable, ANewCubeReadsBackWhatWasWrittenThroughItsSmallerWindow) {
    constexpr int lx = 300, ly = 3, lz = 300;  // a row of spectra is more than the window
    TempDir dir;
    TFileTable t;
    ASSERT_EQ(KxeAssign3D(t, 0, Cube(lx, ly, lz), "", dir.file("new.QN3")), 0);
    ASSERT_EQ(KxeCreateFile(t, 0, kCurrentFormat), 0);
    const std::vector<float> values = test::Ramp(static_cast<std::size_t>(lx) * ly * lz, 0.5f);
    const auto spectrum = [&](int i) { return std::span<const float>(values).subspan(static_cast<std::size_t>(i) * lz, lz); };
    for (int i = 0; i < lx * ly; ++i) ASSERT_EQ(KxeWrite3DBlitz(t, 0, spectrum(i)), 0);
    std::vector<float> s(lz), scratch(static_cast<std::size_t>(lx) * lz);
    for (const int count : {200, lx - 1}) {  // within the window, then beyond it
        SCOPED_TRACE(count);
        ASSERT_EQ(KxeRead3D(t, 0, 0, 1, lz, s), 0);
        EXPECT_TRUE(std::ranges::equal(s, spectrum(lx)));
        std::span<const float> view;
        ASSERT_EQ(KxeView3DBlitzSpectra(t, 0, count, scratch, view), 0);
        EXPECT_TRUE(std::ranges::equal(
            view, std::span<const float>(values).subspan(static_cast<std::size_t>(lx + 1) * lz,
                                                         static_cast<std::size_t>(count) * lz)));
    }
    ASSERT_EQ(KxeCloseAll(t), 0);
}

TEST(FileTable, OtherByteOrderCubeIsSwappedOnEveryPath) {
    TempDir dir;
    const std::string path = dir.file("swapped.QN3");
    const int lx = 2, ly = 2, lz = 3;
    test::WriteCubeFile(path, lx, ly, lz, test::Ramp(12, 1.0f), true, "note");
    ASSERT_EQ(ReadAll(path).substr(48, 4), std::string("\0\0\0\3", 4));
    TFileTable t;
    ASSERT_EQ(OpenCube(t, 0, path, lx, ly, lz), 0);
    TFileEntry e;
    KxeGetEntry(t, 0, e);
    EXPECT_TRUE(e.swapped);
    EXPECT_FLOAT_EQ(e.p, 793.0f);
    EXPECT_FLOAT_EQ(e.cubeWord18, 283.0f);
    std::vector<float> s(lz);
    ASSERT_EQ(KxeRead3DBlitz(t, 0, s), 0);
    EXPECT_EQ(s, (std::vector<float>{1, 2, 3}));
    ASSERT_EQ(KxeRead3D(t, 0, 1, 1, lz, s), 0);
    EXPECT_EQ(s, (std::vector<float>{10, 11, 12}));
    // Writes go out in the file's own order; the caller's buffer stays as it was.
    const std::vector<float> out{-1.0f, 0.5f, 100.0f};
    ASSERT_EQ(KxeWrite3D(t, 0, 1, 0, lz, out), 0);
    EXPECT_EQ(out, (std::vector<float>{-1.0f, 0.5f, 100.0f}));
    ASSERT_EQ(KxeRead3D(t, 0, 0, 1, lz, s), 0);  // position now at pixel (1, 1)
    ASSERT_EQ(KxeWrite3DBlitz(t, 0, std::vector<float>{7, 8, 9}), 0);
    ASSERT_EQ(KxeCloseFile(t, 0), 0);
    std::vector<float> expected{1, 2, 3, -1.0f, 0.5f, 100.0f, 7, 8, 9, 7, 8, 9};
    EXPECT_EQ(ReadAll(path), DataFileBytes(expected, test::CubeTrailer(lx, ly, lz), "note", true));
}

TEST(FileTable, SwappedImageRowsAndLabelComeOutInOurOrder) {
    TempDir dir;
    const std::string path = dir.file("swapped.QN2");
    test::TrailerWords w = test::ImageTrailer(2, 1);
    w.SetLabel("ABCDEFGH");
    WriteAll(path, DataFileBytes({1.5f, -2.0f}, w, "", true));
    TFileTable t;
    ASSERT_EQ(OpenImage(t, 3, path, 2, 1), 0);
    EXPECT_EQ(ReadRow(t, 3, 0, 2), (std::vector<float>{1.5f, -2.0f}));
    TFileEntry e;
    KxeGetEntry(t, 3, e);
    EXPECT_STREQ(e.label.data(), "ABCDEFGH");
}

// A hostile parameter file gives any int32 size: what no file offset holds is refused at
// creation, in both formats, and the largest origin still makes its companion record.
TEST(FileTable, SizesWhoseBytesOverflowAreRefusedAtCreation) {
    TempDir dir;
    TFileTable t;
    constexpr int kMost = std::numeric_limits<int>::max();
    const struct {
        int lx, ly, lz, format;
    } cases[] = {{kMost, kMost, kMost, kCurrentFormat}, {kMost, kMost, 1, kCurrentFormat},
                 {kMost, kMost, kMost, kOldFormat}};
    int n = 0;
    for (const auto& c : cases) {
        const std::string name = dir.file("big" + std::to_string(n) + ".QN3");
        CubeHeader h;
        h.lx = c.lx, h.ly = c.ly, h.lz = c.lz;
        ASSERT_EQ(KxeAssign3D(t, n, h, "", name), 0);
        EXPECT_NE(KxeCreateFile(t, n, c.format), 0) << n;
        ++n;
    }
    KxeCloseAll(t);
    const auto records = ImageCompanionRecords(2, 1, 0.0f, 1.0f, kMost, kMost, {});
    EXPECT_NE(records[2].find("  1  1  0  1 2147483648 2147483648      0  -9999"), std::string::npos)
        << records[2];
}

TEST(FileTable, DimensionCodesThatAreRefused) {
    TempDir dir;
    TFileTable t;
    // A first word that is 0 in both orders matches neither.
    test::TrailerWords zero = test::CubeTrailer(1, 1, 2);
    zero.SetInt(0, 0);
    WriteAll(dir.file("zero.QN3"), DataFileBytes({1, 2}, zero));
    EXPECT_EQ(OpenCube(t, 0, dir.file("zero.QN3"), 1, 1, 2), 153);
    // An image opened as a cube, a cube as an image.
    test::WriteImageFile(dir.file("img.QN2"), 2, 1, {1, 2});
    EXPECT_EQ(OpenCube(t, 1, dir.file("img.QN2"), 2, 1, 1), 153);
    test::WriteCubeFile(dir.file("cube.QN3"), 1, 1, 2, {1, 2});
    EXPECT_EQ(OpenImage(t, 2, dir.file("cube.QN3"), 1, 1), 153);
    // Channel after channel: recognised, never read or written.
    test::TrailerWords planes = test::CubeTrailer(1, 1, 2);
    planes.SetInt(0, -3);
    WriteAll(dir.file("planes.QN3"), DataFileBytes({1, 2}, planes));
    ASSERT_EQ(OpenCube(t, 3, dir.file("planes.QN3"), 1, 1, 2), 0);
    std::vector<float> s(2);
    EXPECT_EQ(KxeRead3D(t, 3, 0, 0, 2, s), 103);
    EXPECT_EQ(KxeWrite3D(t, 3, 0, 0, 2, s), 113);
    EXPECT_EQ(KxeRead3DBlitz(t, 3, s), 121);
    TFileEntry e;
    KxeGetEntry(t, 3, e);
    EXPECT_EQ(e.channelFlag, 1);
    EXPECT_EQ(KxeCloseAll(t), 0);
}

TEST(FileTable, OtherDimensionsThanAssignedGive47WithTheFileOpen) {
    TempDir dir;
    const std::string path = dir.file("small.QN2");
    test::WriteImageFile(path, 100, 100, std::vector<float>(100 * 100, 2.0f));
    TFileTable t;
    OpenedDimensions dims;
    ASSERT_EQ(KxeAssign2D(t, 4, Image(512, 512), "", path), 0);
    EXPECT_EQ(KxeOpenFile(t, 4, kCurrentFormat, &dims), kKxeDimensionsDisagree);
    EXPECT_EQ(dims.lx, 100);
    EXPECT_EQ(dims.ly, 100);
    EXPECT_EQ(dims.lz, 1);
    EXPECT_TRUE(KxeIsOpen(t, 4));
    EXPECT_EQ(ReadRow(t, 4, 99, 100)[99], 2.0f);
}

TEST(FileTable, DamagedFilesAreRefusedAtOpen) {
    TempDir dir;
    TFileTable t;
    // Trailer says 3 x 2 but only four values precede it: rows would read the trailer.
    WriteAll(dir.file("short.QN2"), DataFileBytes({1, 2, 3, 4}, test::ImageTrailer(3, 2)));
    EXPECT_EQ(OpenImage(t, 0, dir.file("short.QN2"), 3, 2), kKxeLengthDisagrees);
    // Dimensions whose byte count overflows 32 bits must not wrap onto the length.
    WriteAll(dir.file("huge.QN3"), DataFileBytes({1}, test::CubeTrailer(65536, 65536, 1)));
    EXPECT_EQ(OpenCube(t, 1, dir.file("huge.QN3"), 1, 1, 1), kKxeLengthDisagrees);
    WriteAll(dir.file("tiny.QN2"), std::string(100, '\0'));
    EXPECT_EQ(OpenImage(t, 2, dir.file("tiny.QN2"), 1, 1), 151);
    WriteAll(dir.file("empty.QN2"), "");
    EXPECT_EQ(OpenImage(t, 3, dir.file("empty.QN2"), 1, 1), 42);
    EXPECT_EQ(OpenImage(t, 4, dir.file("missing.QN2"), 1, 1), 41);
    EXPECT_EQ(OpenImage(t, 5, dir.path().string(), 1, 1), 41);  // a directory
    EXPECT_EQ(KxeOpenFile(t, 10, 0), 40);
}

TEST(FileTable, TransferCountsAreChecked) {
    TempDir dir;
    test::WriteCubeFile(dir.file("c.QN3"), 2, 2, 3, test::Ramp(12));
    test::WriteImageFile(dir.file("i.QN2"), 3, 2, test::Ramp(6));
    const std::string imageBefore = ReadAll(dir.file("i.QN2"));
    TFileTable t;
    ASSERT_EQ(OpenCube(t, 0, dir.file("c.QN3"), 2, 2, 3), 0);
    ASSERT_EQ(OpenImage(t, 1, dir.file("i.QN2"), 3, 2), 0);
    std::vector<float> big(100, 9.0f), two(2);
    EXPECT_EQ(KxeRead3D(t, 0, 0, 0, 4, big), 102);  // more than lz
    EXPECT_EQ(KxeRead3D(t, 0, 0, 0, 3, two), 102);  // more than the buffer
    EXPECT_EQ(KxeWrite3D(t, 0, 1, 1, 4, big), 112);
    EXPECT_EQ(KxeWrite2D(t, 1, 1, 4, big), 82);  // would run into the trailer
    EXPECT_EQ(KxeRead2D(t, 1, 0, -1, big), 92);
    EXPECT_EQ(KxeRead2D(t, 1, 5, 3, big, false), 91);  // no clamping asked
    EXPECT_EQ(KxeRead2D(t, 10, 0, 3, big), 90);
    EXPECT_EQ(KxeWrite2D(t, -1, 0, 3, big), 80);
    EXPECT_EQ(KxeRead3D(t, 10, 0, 0, 3, big), 100);
    EXPECT_EQ(KxeWrite3D(t, 10, 0, 0, 3, big), 110);
    // Pixel (-1, ly) is clamped to (0, ly - 1).
    std::vector<float> s(3);
    ASSERT_EQ(KxeRead3D(t, 0, -1, 2, 3, s), 0);
    EXPECT_EQ(s, (std::vector<float>{6, 7, 8}));
    ASSERT_EQ(KxeCloseAll(t), 0);
    EXPECT_EQ(ReadAll(dir.file("i.QN2")), imageBefore);
}

TEST(FileTable, SequentialSpectraFollowFileOrderAndStopAtTheTrailer) {
    TempDir dir;
    const int lx = 3, ly = 2, lz = 2;
    test::WriteCubeFile(dir.file("c.QN3"), lx, ly, lz, test::Ramp(12));
    TFileTable t;
    ASSERT_EQ(OpenCube(t, 0, dir.file("c.QN3"), lx, ly, lz), 0);
    std::vector<float> s(lz);
    ASSERT_EQ(KxeRead3D(t, 0, 1, 0, lz, s), 0);  // then the sequence goes on at (2, 0)
    ASSERT_EQ(KxeRead3DBlitz(t, 0, s), 0);
    EXPECT_EQ(s, (std::vector<float>{4, 5}));
    for (int i = 0; i < 3; ++i) ASSERT_EQ(KxeRead3DBlitz(t, 0, s), 0);
    EXPECT_EQ(s, (std::vector<float>{10, 11}));
    EXPECT_EQ(KxeRead3DBlitz(t, 0, s), 121);  // would read the trailer
    EXPECT_EQ(KxeWrite3DBlitz(t, 0, s), 131);
    std::vector<float> one(1);
    EXPECT_EQ(KxeRead3DBlitz(t, 0, one), 121);  // buffer shorter than lz
    EXPECT_EQ(KxeRead3DBlitz(t, 7, s), 121);      // nothing open there
}

TEST(FileTable, CreatedFileStartsCleanWhateverTheEntryReadBefore) {
    TempDir dir;
    const std::string old = dir.file("old.QN3");
    test::TrailerWords w = test::CubeTrailer(1, 1, 2);
    w.SetLabel("OLDLABEL");
    w.SetFloat(17, 5.0f);
    w.SetFloat(18, 6.0f);
    for (int k = 19; k < 32; ++k) w.SetInt(k, 0x5A5A5A5A);
    WriteAll(old, DataFileBytes({1, 2}, w, "", true));
    TFileTable t;
    ASSERT_EQ(OpenCube(t, 0, old, 1, 1, 2), 0);
    ASSERT_EQ(KxeCloseFile(t, 0), 0);
    const std::string made = dir.file("made.QN3");
    ASSERT_EQ(KxeAssign3D(t, 0, Cube(1, 1, 2), "", made), 0);
    ASSERT_EQ(KxeCreateFile(t, 0, kCurrentFormat), 0);
    ASSERT_EQ(KxeWrite3DBlitz(t, 0, std::vector<float>{3, 4}), 0);  // not refused as swapped
    ASSERT_EQ(KxeCloseFile(t, 0), 0);
    // Our order, blank label, untouched words zero; cube words 17 and 18 go with the entry.
    test::TrailerWords expected = test::CubeTrailer(1, 1, 2);
    expected.SetFloat(17, 5.0f);
    expected.SetFloat(18, 6.0f);
    EXPECT_EQ(ReadAll(made), DataFileBytes({3, 4}, expected));
}

TEST(FileTable, OpeningLeavesPermissionsAlone) {
    TempDir dir;
    const std::string path = dir.file("ro.QN2");
    test::WriteImageFile(path, 2, 1, {1, 2});
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    TFileTable t;
    ASSERT_EQ(OpenImage(t, 0, path, 2, 1), 0);
    EXPECT_EQ(ReadRow(t, 0, 0, 2), (std::vector<float>{1, 2}));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0444u);
}

// A file its user may not write is opened for reading only, and what is written into it
// fails. Root may write any file, so the check runs in a child process that gives up
// root first: it holds whatever the tests run as.
TEST(FileTable, AFileItsUserMayNotWriteFailsTheWritesIntoIt) {
    TempDir dir;
    const std::string path = dir.file("ro.QN2");
    test::WriteImageFile(path, 2, 1, {1, 2});
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);  // for the user the child becomes
    EXPECT_EXIT(
        {
            if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) std::_Exit(10);
            TFileTable t;
            if (OpenImage(t, 0, path, 2, 1) != 0) std::_Exit(11);
            std::vector<float> row(2);
            if (KxeRead2D(t, 0, 0, 2, row) != 0 || row != std::vector<float>{1, 2}) std::_Exit(12);
            // The row is held, or refused at once; either way the close says it never
            // reached the file.
            const int written = KxeWrite2D(t, 0, 0, 2, std::vector<float>{5, 6});
            if (written != 0 && written != 82) std::_Exit(13);
            if (KxeCloseFile(t, 0) != kKxeCloseFailed) std::_Exit(14);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(ReadAll(path).substr(0, 8), test::FloatBytes(1) + test::FloatBytes(2));
}

TEST(FileTable, DescriptorZeroIsAnOpenFileLikeAnyOther) {
    TempDir dir;
    const std::string path = dir.file("zero.QN2");
    test::WriteImageFile(path, 2, 1, {4, 5});
    const int savedStdin = ::dup(0);
    ASSERT_GE(savedStdin, 0);
    ::close(0);  // the next descriptor handed out is 0
    TFileTable t;
    const int opened = OpenImage(t, 0, path, 2, 1);
    const bool isOpen = KxeIsOpen(t, 0);
    std::vector<float> row(2);
    const int read = KxeRead2D(t, 0, 0, 2, row);
    const int closed = KxeCloseFile(t, 0);
    ::dup2(savedStdin, 0);
    ::close(savedStdin);
    EXPECT_EQ(opened, 0);
    EXPECT_TRUE(isOpen);
    EXPECT_EQ(read, 0);
    EXPECT_EQ(row, (std::vector<float>{4, 5}));
    EXPECT_EQ(closed, 0);
}

TEST(FileTable, CloseCanDeleteAndAClosedEntryIsQuiet) {
    TempDir dir;
    const std::string path = dir.file("gone.QN2");
    TFileTable t;
    ASSERT_EQ(KxeAssign2D(t, 2, Image(2, 2), "", path), 0);
    ASSERT_EQ(KxeCreateFile(t, 2, kCurrentFormat), 0);
    EXPECT_EQ(KxeCloseFile(t, 2, true), 0);
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(KxeCloseFile(t, 2), 0);
    EXPECT_EQ(KxeCloseFile(t, 10), 60);
    std::vector<float> row(2);
    EXPECT_EQ(KxeRead2D(t, 2, 0, 2, row), 92);
}

TEST(FileTable, FailedFlushAtCloseIsReported) {
    // A file size limit stands in for a full disk: the data held in the window cannot be
    // written when the file is closed, and the close must say so.
    TempDir dir;
    TFileTable t;
    ASSERT_EQ(KxeAssign3D(t, 0, Cube(4, 4, 8), "", dir.file("full.NQ3")), 0);
    ASSERT_EQ(KxeCreateFile(t, 0, kOldFormat), 0);
    std::vector<float> s(8, 1.0f);
    for (int i = 0; i < 16; ++i) ASSERT_EQ(KxeWrite3DBlitz(t, 0, s), 0);
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    auto* previous = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    small.rlim_cur = 64;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const int r = KxeCloseFile(t, 0);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    EXPECT_EQ(r, kKxeCloseFailed);
    EXPECT_EQ(KxeErrorText(t, r), "KXE62 Close file : cannot close file (File too large)");
    EXPECT_FALSE(KxeIsOpen(t, 0));
}

// The text of a failed operation carries the system's reason when a system call gave one,
// and only then: a later failure of another kind never shows an earlier reason.
TEST(FileTable, AFailureNamesTheSystemsCauseOfItsOwnOperation) {
    TempDir dir;
    TFileTable t;
    ASSERT_EQ(KxeAssign2D(t, 1, Image(2, 2), "", dir.file("no/such/folder.QN2")), 0);
    ASSERT_EQ(KxeCreateFile(t, 1, kCurrentFormat), 52);
    EXPECT_EQ(KxeErrorText(t, 52), "KXE52 Create file : cannot create file (No such file or directory)");
    EXPECT_EQ(KxeLastSystemError(t), ENOENT);

    // Once more than the buffer's megabyte went, the writes reach the file and fail past
    // the limit; the lost write stays the reason of every later write and of the close.
    constexpr int kLz = 128;
    ASSERT_EQ(KxeAssign3D(t, 0, Cube(64, 64, kLz), "", dir.file("big.QN3")), 0);
    ASSERT_EQ(KxeCreateFile(t, 0, kCurrentFormat), 0);
    const std::vector<float> row(64 * kLz, 2.0f);
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    auto* previous = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    small.rlim_cur = 40000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    int written = 0;
    for (int y = 0; y < 64 && written == 0; ++y) written = KxeWrite3DBlitzSpectra(t, 0, 64, row);
    const std::string writeText = KxeErrorText(t, written);
    const int again = KxeWrite3DBlitz(t, 0, std::span<const float>(row).first(kLz));
    const std::string againText = KxeErrorText(t, again);
    const int closed = KxeCloseFile(t, 0);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    EXPECT_EQ(writeText, "KXE131 Write 3D : cannot write data (File too large)");
    EXPECT_EQ(againText, "KXE131 Write 3D : cannot write data (File too large)");
    EXPECT_EQ(closed, kKxeCloseFailed);
    EXPECT_EQ(KxeErrorText(t, closed), "KXE62 Close file : cannot close file (File too large)");

    // No system call failed: the code's text alone.
    std::vector<float> values(2);
    EXPECT_EQ(KxeRead2D(t, 0, 0, 2, values), 92);
    EXPECT_EQ(KxeErrorText(t, 92), "KXE92 Read 2D : cannot read data");
    EXPECT_EQ(KxeLastSystemError(t), 0);
    // A code the table did not just return is shown as it stands.
    EXPECT_EQ(KxeErrorText(t, 62), "KXE62 Close file : cannot close file");
}

TEST(FileTable, RandomPositionedAccessMatchesAModel) {
    // Reads and writes by pixel, in any order and mixed with sequential calls, must see
    // and leave exactly what a plain array would.
    TempDir dir;
    const int lx = 97, ly = 61, lz = 13;
    std::vector<float> model = test::Ramp(static_cast<std::size_t>(lx) * ly * lz);
    test::WriteCubeFile(dir.file("c.QN3"), lx, ly, lz, model);
    TFileTable t;
    ASSERT_EQ(OpenCube(t, 5, dir.file("c.QN3"), lx, ly, lz), 0);
    std::mt19937 rng(7);
    std::vector<float> s(lz);
    std::int64_t sequential = -1;  // pixel of the next sequential call, when known
    for (int step = 0; step < 20000; ++step) {
        const int x = static_cast<int>(rng() % lx), y = static_cast<int>(rng() % ly);
        const unsigned what = rng() % 5;
        std::int64_t pixel = static_cast<std::int64_t>(y) * lx + x;
        if (what >= 3 && sequential >= 0 && sequential < static_cast<std::int64_t>(lx) * ly) {
            pixel = sequential;
            if (what == 3) {
                ASSERT_EQ(KxeRead3DBlitz(t, 5, s), 0);
                for (int k = 0; k < lz; ++k) ASSERT_EQ(s[k], model[pixel * lz + k]);
            } else {
                for (int k = 0; k < lz; ++k) s[k] = model[pixel * lz + k] = static_cast<float>(rng() % 1000);
                ASSERT_EQ(KxeWrite3DBlitz(t, 5, s), 0);
            }
        } else if (what % 2 == 0) {
            ASSERT_EQ(KxeRead3D(t, 5, x, y, lz, s), 0);
            for (int k = 0; k < lz; ++k) ASSERT_EQ(s[k], model[pixel * lz + k]) << step;
        } else {
            for (int k = 0; k < lz; ++k) s[k] = model[pixel * lz + k] = static_cast<float>(rng() % 1000);
            ASSERT_EQ(KxeWrite3D(t, 5, x, y, lz, s), 0);
        }
        sequential = pixel + 1;
    }
    ASSERT_EQ(KxeCloseFile(t, 5), 0);
    EXPECT_EQ(ReadAll(dir.file("c.QN3")), DataFileBytes(model, test::CubeTrailer(lx, ly, lz)));
}

TEST(FileTable, LargeCubesUse64BitOffsets) {
    TempDir dir;
    struct Case {
        int lx, ly, lz;
    };
    // 1024 x 1024 x 64, and one whose data area passes 2 GiB; both stay sparse on disk.
    for (const Case c : {Case{1024, 1024, 64}, Case{2048, 2048, 160}}) {
        SCOPED_TRACE(c.lz);
        const std::string path = dir.file("big.QN3");
        TFileTable t;
        ASSERT_EQ(KxeAssign3D(t, 0, Cube(c.lx, c.ly, c.lz), "", path), 0);
        ASSERT_EQ(KxeCreateFile(t, 0, kCurrentFormat), 0);
        std::vector<float> s = test::Ramp(c.lz, 1.0f);
        ASSERT_EQ(KxeWrite3D(t, 0, c.lx - 1, c.ly - 1, c.lz, s), 0);
        ASSERT_EQ(KxeCloseFile(t, 0), 0);
        const std::int64_t data = static_cast<std::int64_t>(c.lx) * c.ly * c.lz * 4;
        EXPECT_EQ(static_cast<std::int64_t>(std::filesystem::file_size(path)), data + 256);
        // The last spectrum sits right before the trailer.
        const int fd = ::open(path.c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        float last = 0;
        ASSERT_EQ(::pread(fd, &last, 4, static_cast<off_t>(data - 4)), 4);
        ::close(fd);
        EXPECT_EQ(last, static_cast<float>(c.lz));
        ASSERT_EQ(OpenCube(t, 1, path, c.lx, c.ly, c.lz), 0);
        std::vector<float> back(c.lz);
        ASSERT_EQ(KxeRead3D(t, 1, c.lx + 10, c.ly, c.lz, back), 0);
        EXPECT_EQ(back, s);
        ASSERT_EQ(KxeCloseFile(t, 1, true), 0);
    }
}

TEST(FileTable, AbortClosingFromAnotherThreadMakesTheReaderFail) {
    TempDir dir;
    const int lx = 64, ly = 64, lz = 16;
    test::WriteCubeFile(dir.file("c.QN3"), lx, ly, lz, std::vector<float>(lx * ly * lz, 1.0f));
    TFileTable t;
    ASSERT_EQ(OpenCube(t, 0, dir.file("c.QN3"), lx, ly, lz), 0);
    std::atomic<int> reads{0};
    std::atomic<int> failure{0};
    std::thread body([&] {
        std::vector<float> s(lz);
        for (int pass = 0; pass < 1000 && failure == 0; ++pass) {
            for (int y = 0; y < ly && failure == 0; ++y)
                for (int x = 0; x < lx; ++x) {
                    const int r = KxeRead3D(t, 0, x, y, lz, s);
                    if (r != 0) {
                        failure = r;
                        break;
                    }
                    ++reads;
                }
        }
    });
    while (reads < 100) std::this_thread::yield();
    EXPECT_EQ(KxeCloseAll(t), 0);
    body.join();
    EXPECT_EQ(failure, 102);
}

// The sequential transfers take a shorter path once a file is under way; a close from
// another thread must still stop them cleanly, whichever call it falls between.
TEST(FileTable, AbortClosingFromAnotherThreadStopsSequentialTransfers) {
    struct Case {
        bool writing;
        int sequentialCode;
        int positionedCode;
    };
    for (const Case c : {Case{false, 121, 102}, Case{true, 131, 112}}) {
        SCOPED_TRACE(c.writing ? "writing" : "reading");
        TempDir dir;
        const int lx = 32, ly = 32, lz = 8;
        TFileTable t;
        if (c.writing) {
            ASSERT_EQ(KxeAssign3D(t, 0, Cube(lx, ly, lz), "", dir.file("c.QN3")), 0);
            ASSERT_EQ(KxeCreateFile(t, 0, kCurrentFormat), 0);
        } else {
            test::WriteCubeFile(dir.file("c.QN3"), lx, ly, lz, test::Ramp(lx * ly * lz));
            ASSERT_EQ(OpenCube(t, 0, dir.file("c.QN3"), lx, ly, lz), 0);
        }
        std::atomic<int> calls{0};
        int sequential = 0, positioned = 0;
        std::thread body([&] {
            std::vector<float> s(lz, 1.0f);
            for (;;) {
                sequential = c.writing ? KxeWrite3DBlitz(t, 0, s) : KxeRead3DBlitz(t, 0, s);
                if (sequential != 0) {
                    // The end of the cube, or the close: going back to the first pixel tells.
                    positioned = c.writing ? KxeWrite3D(t, 0, 0, 0, lz, s)
                                           : KxeRead3D(t, 0, 0, 0, lz, s);
                    if (positioned != 0) return;
                }
                ++calls;
            }
        });
        while (calls < 3 * lx * ly) std::this_thread::yield();
        EXPECT_EQ(KxeCloseAll(t), 0);
        body.join();
        EXPECT_EQ(sequential, c.sequentialCode);
        EXPECT_EQ(positioned, c.positionedCode);
        EXPECT_FALSE(KxeIsOpen(t, 0));
    }
}

TEST(FileTable, ProbesThroughNumberNine) {
    TempDir dir;
    test::WriteImageFile(dir.file("i.QN2"), 3, 2, test::Ramp(6), false, "image note");
    test::WriteCubeFile(dir.file("c.QN3"), 2, 2, 4, test::Ramp(16));
    TFileTable t;
    ImageHeader ih;
    std::string comment;
    ASSERT_EQ(KxeGet2DParameters(t, 0, dir.file("i.QN2"), ih, &comment), 0);
    EXPECT_EQ(ih.lx, 3);
    EXPECT_EQ(ih.ly, 2);
    EXPECT_EQ(ih.imageWord13, 1000000);
    EXPECT_EQ(comment, "image note");
    EXPECT_FALSE(KxeIsOpen(t, kProbeFileNumber));
    EXPECT_EQ(KxeGet2DParameters(t, 0, dir.file("c.QN3"), ih), 153);
    EXPECT_EQ(KxeGet2DParameters(t, 1, dir.file("i.QN2"), ih), 233);  // no companion
    CubeHeader ch;
    ch.xil = 4.5f;
    ASSERT_EQ(KxeGet3DParameters(t, 0, dir.file("c.QN3"), ch), 0);
    EXPECT_EQ(ch.lz, 4);
    EXPECT_FLOAT_EQ(ch.cubeWord17, 0.0f);
    EXPECT_EQ(ch.xil, 4.5f);  // not given back
    EXPECT_FALSE(KxeIsOpen(t, kProbeFileNumber));
    // Number 9 busy: refused, and left as it was.
    ASSERT_EQ(OpenImage(t, kProbeFileNumber, dir.file("i.QN2"), 3, 2), 0);
    EXPECT_EQ(KxeGet2DParameters(t, 0, dir.file("c.QN3"), ih), 241);
    EXPECT_EQ(KxeGet3DParameters(t, 0, dir.file("c.QN3"), ch), 251);
    EXPECT_TRUE(KxeIsOpen(t, kProbeFileNumber));
    EXPECT_EQ(ReadRow(t, kProbeFileNumber, 1, 3), (std::vector<float>{3, 4, 5}));
}

TEST(FileTable, OldFormatImageWritesItsCompanionAndConvertsValues) {
    TempDir dir;
    const std::string path = dir.file("obs.1/run.NQ2");
    std::filesystem::create_directory(dir.file("obs.1"));
    TFileTable t;
    ImageHeader h = Image(3, 2);
    h.imageWord11 = 2.5f;
    h.imageWord12 = -1.5f;
    h.ix0 = 4;
    ASSERT_EQ(KxeAssign2D(t, 0, h, "hello", path), 0);
    ASSERT_EQ(KxeCreateFile(t, 0, kOldFormat), 0);
    EXPECT_EQ(ReadAll(path), "");
    ASSERT_EQ(KxeWrite2D(t, 0, 0, 3, std::vector<float>{40000.0f, 2.5f, -2.5f}), 0);
    ASSERT_EQ(KxeWrite2D(t, 0, 1, 3, std::vector<float>{kNullValue, -32000.0f, 7.0f}), 0);
    ASSERT_EQ(KxeCloseFile(t, 0), 0);
    EXPECT_EQ(ReadAll(path), std::string("\xFF\x7F\x02\x00\xFE\xFF\x00\x80\x00\x83\x07\x00", 12));
    auto record = [](const std::string& text) {
        std::string r = text + '\0';
        r.resize(79, ' ');
        return r + "\n";
    };
    EXPECT_EQ(ReadAll(dir.file("obs.1/run.%%%")),
              record("           3           2") + "hello" + std::string(74, '\0') + "\n" +
                  record("      2     -1  1  1  0  1      5      1      0  -9999   0  32767") +
                  record(" 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0"));
    EXPECT_FALSE(std::filesystem::exists(dir.file("obs.%%%")));

    OpenedDimensions dims;
    ASSERT_EQ(KxeAssign2D(t, 1, Image(3, 2), "", path), 0);
    ASSERT_EQ(KxeOpenFile(t, 1, kOldFormat, &dims), 0);
    EXPECT_EQ(dims.comment, "hello");
    EXPECT_EQ(ReadRow(t, 1, 0, 3), (std::vector<float>{32767, 2, -2}));
    EXPECT_EQ(ReadRow(t, 1, 1, 3), (std::vector<float>{kNullValue, kNullValue, 7}));
    TFileEntry e;
    KxeGetEntry(t, 1, e);
    EXPECT_EQ(e.imageWord11, 2.0f);
    EXPECT_EQ(e.imageWord12, -1.0f);
    EXPECT_EQ(e.ix0, 4);
    EXPECT_EQ(e.iy0, 0);
}

TEST(FileTable, OldFormatCubeRoundTrip) {
    TempDir dir;
    const std::string path = dir.file("run");  // no dot: companion is "run.%%3"
    TFileTable t;
    CubeHeader h = Cube(2, 1, 3);
    h.p = 1000.0f;
    h.xlp = 6000.0f;
    h.xl1 = 6000.0f;
    h.corrv = -12.5f;
    ASSERT_EQ(KxeAssign3D(t, 0, h, "cube note", path), 0);
    ASSERT_EQ(KxeCreateFile(t, 0, kOldFormat), 0);
    ASSERT_EQ(KxeWrite3DBlitz(t, 0, std::vector<float>{1.9f, -1.9f, 70000.0f}), 0);
    ASSERT_EQ(KxeWrite3D(t, 0, 1, 0, 3, std::vector<float>{-32000.0f, kNullValue, 2.5f}), 0);
    ASSERT_EQ(KxeCloseFile(t, 0), 0);
    EXPECT_EQ(ReadAll(path), std::string("\x01\x00\xFF\xFF\xFF\x7F\x00\x83\x00\x80\x02\x00", 12));
    EXPECT_EQ(ReadAll(path + ".%%3"),
              "     3     1     1     2     1     1     3\r\n"
              "   299.704987     0.000000    99.901665     2.000000  6000.000000     6.000000\r\n" +
                  std::string("cube note") + std::string(69, '\0') + "\r\n" + "Cxxx" +
                  std::string(26, ' ') + "\r\n" + "     -12.500000\r\n");

    CubeHeader assigned = Cube(2, 1, 3);
    assigned.p = 555.0f;  // not kept by the old format: stays as assigned
    ASSERT_EQ(KxeAssign3D(t, 1, assigned, "", path), 0);
    ASSERT_EQ(KxeOpenFile(t, 1, kOldFormat), 0);
    TFileEntry e;
    KxeGetEntry(t, 1, e);
    EXPECT_EQ(e.xl1, 6000.0f);
    EXPECT_EQ(e.corrv, -12.5f);
    EXPECT_EQ(e.p, 555.0f);
    EXPECT_EQ(e.CommentText(), "cube note");
    std::vector<float> s(3);
    ASSERT_EQ(KxeRead3D(t, 1, 1, 0, 3, s), 0);
    EXPECT_EQ(s, (std::vector<float>{-32000.0f, -32768.0f, 2.0f}));
    ASSERT_EQ(KxeRead3D(t, 1, 0, 0, 3, s), 0);
    EXPECT_EQ(s, (std::vector<float>{1.0f, -1.0f, 32767.0f}));
}

TEST(FileTable, DamagedCompanionLinesGiveTheirCodes) {
    TempDir dir;
    const std::string cubeRecords[5] = {
        "     3     1     1     2     1     1     3\r\n",
        "   299.704987     0.000000    99.901665     2.000000  6000.000000     6.000000\r\n",
        "note\r\n", "Cxxx\r\n", "     -12.500000\r\n"};
    for (int keep = 0; keep < 5; ++keep) {
        std::string companion;
        for (int i = 0; i < keep; ++i) companion += cubeRecords[i];
        WriteAll(dir.file("c.NQ3"), std::string(12, '\0'));
        WriteAll(dir.file("c.%%3"), companion);
        TFileTable t;
        EXPECT_EQ(OpenCube(t, 0, dir.file("c.NQ3"), 2, 1, 3, kOldFormat), 175 + keep);
    }
    // An image companion needs its first record only.
    WriteAll(dir.file("i.NQ2"), std::string(4, '\0'));
    WriteAll(dir.file("i.%%%"), "");
    TFileTable t;
    EXPECT_EQ(OpenImage(t, 0, dir.file("i.NQ2"), 2, 1, kOldFormat), 171);
    WriteAll(dir.file("i.%%%"), "2 1\n");
    EXPECT_EQ(OpenImage(t, 1, dir.file("i.NQ2"), 2, 1, kOldFormat), 0);
    TFileEntry e;
    KxeGetEntry(t, 1, e);
    EXPECT_EQ(e.CommentText(), " ");
    EXPECT_EQ(OpenImage(t, 2, dir.file("none.NQ2"), 2, 1, kOldFormat), 41);
    WriteAll(dir.file("none.NQ2"), std::string(4, '\0'));
    EXPECT_EQ(OpenImage(t, 2, dir.file("none.NQ2"), 2, 1, kOldFormat), 233);
}

TEST(FileTable, ErrorTexts) {
    const std::pair<int, const char*> cases[] = {
        {20, "KXE20 Assign 2D : illegal internal file table number"},
        {30, "KXE30 Assign 3D : illegal internal file table number"},
        {40, "KXE40 Open file : illegal internal file table number"},
        {41, "KXE41 Open file : cannot open file"},
        {42, "KXE42 Open file : cannot get file length"},
        {43, "KXE43 Open file : cannot first close file"},
        {44, "KXE44 Open file : cannot reopen file"},
        {47, "KXE47 Open file : XYZ dimensions disagree with original ones"},
        {50, "KXE50 Create file : illegal internal file table number"},
        {51, "KXE51 Create file : cannot delete previous existing file"},
        {52, "KXE52 Create file : cannot create file"},
        {60, "KXE60 Close file : illegal internal file table number"},
        {61, "KXE61 Close file : cannot delete file as requested"},
        {62, "KXE62 Close file : cannot close file"},
        {80, "KXE80 Write 2D : illegal internal file table number"},
        {81, "KXE81 Write 2D : cannot position the file pointer"},
        {82, "KXE82 Write 2D : cannot write data"},
        {90, "KXE90 Read 2D : illegal internal file table number"},
        {91, "KXE91 Read 2D : cannot position the file pointer"},
        {92, "KXE92 Read 2D : cannot read data"},
        {99, "KXE99 Rewind : cannot position the file pointer"},
        {100, "KXE100 Read 3D : illegal internal file table number"},
        {101, "KXE101 Read 3D : cannot position the file pointer"},
        {102, "KXE102 Read 3D : cannot read data"},
        {103, "KXE103 Read 3D : file is not ordered by spectra (Z*X*Y)"},
        {110, "KXE110 Write 3D : illegal internal file table number"},
        {111, "KXE111 Write 3D : cannot position the file pointer"},
        {112, "KXE112 Write 3D : cannot write data"},
        {113, "KXE113 Write 3D : file is not ordered by spectra (Z*X*Y)"},
        {121, "KXE121 Read 3D : cannot read data"},
        {122, "KXE122 Read 3D : blitz mode impossible outside QUIRN PC formats"},
        {131, "KXE131 Write 3D : cannot write data"},
        {132, "KXE132 Write 3D : blitz mode impossible outside QUIRN PC formats"},
        {151, "KXE151 Read parameters : cannot position the file pointer"},
        {152, "KXE152 Read parameters : cannot read variables"},
        {153, "KXE153 Read parameters : dimensions incoherent with assign"},
        {154, "KXE154 Read parameters : dimensions incoherent with file length"},
        {161, "KXE161 Read parameters : cannot position the file pointer"},
        {162, "KXE162 Read parameters : cannot read comment"},
        {170, "KXE170 Read parameters : cannot close parameter file"},
        {171, "KXE171 Read parameters : line 1 of the %%% file corrupted"},
        {175, "KXE175 Read parameters : line 1 of the %%3 file corrupted"},
        {176, "KXE175 Read parameters : line 2 of the %%3 file corrupted"},
        {179, "KXE175 Read parameters : line 5 of the %%3 file corrupted"},
        {191, "KXE191 Write parameters : cannot position the file pointer"},
        {192, "KXE192 Write parameters : cannot write variables"},
        {201, "KXE201 Write parameters : cannot position the file pointer"},
        {202, "KXE202 Write parameters : cannot write comment"},
        {211, "KXE211 Write parameters : cannot write %%% old QUIRN parameter file"},
        {214, "KXE211 Write parameters : cannot write %%% old QUIRN parameter file"},
        {215, "KXE215 Write parameters : cannot write %%3 old QUIRN parameter file"},
        {219, "KXE215 Write parameters : cannot write %%3 old QUIRN parameter file"},
        {232, "KXE232 Write parameters : cannot create old QUIRN parameter file %%%/%%3"},
        {233, "KXE233 Parameters : cannot open old QUIRN parameter file %%%/%%3"},
        {241, "KXE241 Get 2D parameters : last internal file number not free"},
        {242, "KXE242 Get 2D parameters : not a 2D file"},
        {251, "KXE251 Get 3D parameters : last internal file number not free"},
        {252, "KXE252 Get 3D parameters : not a 3D file"},
        {260, "KXE260 Read parameters : illegal internal file table number"},
        {270, "KXE270 Write parameters : illegal internal file table number"},
        {292, "KXE292 Get file type : cannot get file length"},
        {9999, "KXE error 9999"},
        {0, "KXE error 0"},
        {172, "KXE error 172"},
    };
    for (const auto& [code, text] : cases) EXPECT_EQ(KxeErrorText(code), text) << code;
}

TEST(FileTable, ProgramTablesAreDistinctAndResetEntriesHaveTheirDefaults) {
    EXPECT_NE(&FileTableForSlot(0), &FileTableForSlot(16));
    EXPECT_NE(&FileTableForSlot(16), &SharedFileTable());
    EXPECT_THROW(FileTableForSlot(17), std::out_of_range);
    TFileTable t;
    TFileEntry e;
    ASSERT_TRUE(KxeGetEntry(t, 9, e));
    EXPECT_FALSE(e.open);
    EXPECT_STREQ(e.label.data(), "        ");
    EXPECT_EQ(e.p, 793.0f);
    EXPECT_EQ(e.xil, 8.22f);
    EXPECT_EQ(e.cubeWord18, 283.0f);
    EXPECT_EQ(e.imageWord14, 1);
    EXPECT_FALSE(KxeGetEntry(t, 10, e));
    EXPECT_EQ(KxeAssign2D(t, 10, Image(1, 1), "", "x"), 20);
    EXPECT_EQ(KxeAssign3D(t, -1, Cube(1, 1, 1), "", "x"), 30);
    EXPECT_EQ(KxeCreateFile(t, 10, 0), 50);
    EXPECT_EQ(KxeLastError(t), 50);
}

// ---- sequential readers beyond one spectrum a call, and tables owned by one thread ----

// Every spectrum of the cube by KxeRead3DBlitz, the reference the other paths must match.
std::vector<float> BySingleSpectra(const std::string& path, int lx, int ly, int lz, int format) {
    TFileTable t;
    EXPECT_EQ(OpenCube(t, 0, path, lx, ly, lz, format), 0);
    std::vector<float> all, s(static_cast<std::size_t>(lz));
    for (int i = 0; i < lx * ly; ++i) {
        EXPECT_EQ(KxeRead3DBlitz(t, 0, s), 0);
        all.insert(all.end(), s.begin(), s.end());
    }
    return all;
}

// The cube's values made to survive the old format's 16-bit words too.
std::vector<float> Values(int lx, int ly, int lz) {
    std::vector<float> v = test::Ramp(static_cast<std::size_t>(lx * ly * lz));
    for (std::size_t i = 0; i < v.size(); i += 7) v[i] = -v[i];
    return v;
}

TEST(FileTableRuns, ViewsAndRowsOfSpectraGiveWhatSingleSpectraGive) {
    struct Case {
        const char* what;
        int lx, ly, lz;
        bool otherOrder;
        int format;
    };
    // 300 x 64 x 16 spans several blocks, so views meet the block's end mid-spectrum.
    const Case cases[] = {
        {"our order", 300, 64, 15, false, kCurrentFormat},
        {"other byte order", 7, 5, 3, true, kCurrentFormat},
        {"one channel", 9, 4, 1, false, kCurrentFormat},
        {"old format", 6, 5, 4, false, kOldFormat},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string path = dir.file("c.QN3");
        if (c.format == kOldFormat) {
            TFileTable w;
            ASSERT_EQ(KxeAssign3D(w, 0, Cube(c.lx, c.ly, c.lz), "", path), 0);
            ASSERT_EQ(KxeCreateFile(w, 0, kOldFormat), 0);
            ASSERT_EQ(KxeWrite3DBlitzSpectra(w, 0, c.lx * c.ly, Values(c.lx, c.ly, c.lz)), 0);
            ASSERT_EQ(KxeCloseAll(w), 0);
        } else {
            test::WriteCubeFile(path, c.lx, c.ly, c.lz, Values(c.lx, c.ly, c.lz), c.otherOrder);
        }
        const std::vector<float> want = BySingleSpectra(path, c.lx, c.ly, c.lz, c.format);
        ASSERT_EQ(want.size(), static_cast<std::size_t>(c.lx * c.ly * c.lz));

        TFileTable t;
        ASSERT_EQ(OpenCube(t, 0, path, c.lx, c.ly, c.lz, c.format), 0);
        std::vector<float> viewed, scratch(static_cast<std::size_t>(c.lz));
        for (int i = 0; i < c.lx * c.ly; ++i) {
            std::span<const float> view;
            ASSERT_EQ(KxeView3DBlitz(t, 0, scratch, view), 0) << i;
            ASSERT_EQ(view.size(), static_cast<std::size_t>(c.lz));
            viewed.insert(viewed.end(), view.begin(), view.end());
        }
        EXPECT_EQ(viewed, want);
        std::span<const float> past;
        EXPECT_EQ(KxeView3DBlitz(t, 0, scratch, past), 121);  // the trailer is no spectrum

        // Rows of spectra, the first row one short: the fast path starts mid-row.
        ASSERT_EQ(KxeRead3D(t, 0, 0, 0, c.lz, scratch), 0);
        std::vector<float> rows(scratch.begin(), scratch.end()), row(static_cast<std::size_t>(c.lx * c.lz));
        ASSERT_EQ(KxeRead3DBlitzSpectra(t, 0, c.lx - 1, row), 0);
        rows.insert(rows.end(), row.begin(), row.end() - c.lz);
        for (int y = 1; y < c.ly; ++y) {
            ASSERT_EQ(KxeRead3DBlitzSpectra(t, 0, c.lx, row), 0) << y;
            rows.insert(rows.end(), row.begin(), row.end());
        }
        EXPECT_EQ(rows, want);
        EXPECT_EQ(KxeRead3DBlitzSpectra(t, 0, 1, row), 121);
        ASSERT_EQ(KxeCloseAll(t), 0);
    }
}

// Values in which every fifth one is a NaN or an infinity of some kind, and what every read
// must give for them: the null value there, the other values as they stand.
struct Spoiled {
    std::vector<float> stored, read;
};

Spoiled SpoiledValues(std::size_t n) {
    const float bad[] = {std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                         std::numeric_limits<float>::quiet_NaN(), std::bit_cast<float>(0x7f800001u),
                         std::bit_cast<float>(0xffc00000u)};
    Spoiled s{test::Ramp(n, 1.0f), {}};
    s.read = s.stored;
    for (std::size_t i = 3, j = 0; i < n; i += 5, ++j) {
        s.stored[i] = bad[j % std::size(bad)];
        s.read[i] = kNullValue;
    }
    return s;
}

std::vector<std::uint32_t> Bits(std::span<const float> values) {
    std::vector<std::uint32_t> bits;
    for (float v : values) bits.push_back(std::bit_cast<std::uint32_t>(v));
    return bits;
}

// Nothing past the reader meets a NaN or an infinity: every way of reading a cube or an
// image, in either byte order, within one block and across blocks, gives a null in place.
TEST(FileTableRuns, EveryReadMakesNaNAndInfinityNull) {
    const struct {
        const char* what;
        int lx, ly, lz;
        bool otherOrder;
    } cases[] = {{"our order", 300, 64, 15, false}, {"other byte order", 7, 5, 3, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::size_t lz = static_cast<std::size_t>(c.lz), row = static_cast<std::size_t>(c.lx) * lz;
        const Spoiled cube = SpoiledValues(row * static_cast<std::size_t>(c.ly));
        test::WriteCubeFile(dir.file("c.QN3"), c.lx, c.ly, c.lz, cube.stored, c.otherOrder);
        const auto read = [&](const std::function<void(TFileTable&, std::vector<float>&)>& each) {
            TFileTable t;
            EXPECT_EQ(OpenCube(t, 0, dir.file("c.QN3"), c.lx, c.ly, c.lz), 0);
            std::vector<float> all;
            each(t, all);
            EXPECT_EQ(KxeCloseAll(t), 0);
            return Bits(all);
        };
        const std::vector<std::uint32_t> want = Bits(cube.read);
        std::vector<float> s(lz), r(row);
        EXPECT_EQ(read([&](TFileTable& t, std::vector<float>& all) {
                      for (int y = 0; y < c.ly; ++y)
                          for (int x = 0; x < c.lx; ++x) {
                              ASSERT_EQ(KxeRead3D(t, 0, x, y, c.lz, s), 0);
                              all.insert(all.end(), s.begin(), s.end());
                          }
                  }),
                  want);
        EXPECT_EQ(read([&](TFileTable& t, std::vector<float>& all) {
                      for (int i = 0; i < c.lx * c.ly; ++i) {
                          std::span<const float> view;
                          ASSERT_EQ(i % 2 ? KxeView3DBlitz(t, 0, s, view) : KxeRead3DBlitz(t, 0, s), 0);
                          if (i % 2 == 0) view = s;
                          all.insert(all.end(), view.begin(), view.end());
                      }
                  }),
                  want);
        EXPECT_EQ(read([&](TFileTable& t, std::vector<float>& all) {
                      for (int y = 0; y < c.ly; ++y) {
                          std::span<const float> view;
                          ASSERT_EQ(y % 2 ? KxeView3DBlitzSpectra(t, 0, c.lx, r, view)
                                          : KxeRead3DBlitzSpectra(t, 0, c.lx, r),
                                    0);
                          if (y % 2 == 0) view = r;
                          ASSERT_EQ(view.size(), row);
                          all.insert(all.end(), view.begin(), view.end());
                      }
                  }),
                  want);

        const Spoiled image = SpoiledValues(row);
        test::WriteImageFile(dir.file("i.QN2"), c.lx * c.lz, 1, image.stored, c.otherOrder);
        TFileTable t;
        ASSERT_EQ(OpenImage(t, 0, dir.file("i.QN2"), c.lx * c.lz, 1), 0);
        std::span<const float> view;
        ASSERT_EQ(KxeView2D(t, 0, 0, c.lx * c.lz, r, view), 0);
        EXPECT_EQ(Bits(view), Bits(image.read));
        std::vector<float> direct(row);
        ASSERT_EQ(KxeRead2D(t, 0, 0, c.lx * c.lz, direct), 0);
        EXPECT_EQ(Bits(direct), Bits(image.read));
        ASSERT_EQ(KxeCloseAll(t), 0);
    }
}

// The gate looks a clean window over once for all the reads it serves: a bad value deep
// in a block, past values already handed out, is still nulled, and so is one written
// into a block that was found clean.
TEST(FileTableRuns, AWindowFoundCleanStillNullsWhatChangesOrLiesBeyond) {
    constexpr int lx = 300, ly = 64, lz = 15;  // more than one block
    TempDir dir;
    std::vector<float> stored = test::Ramp(static_cast<std::size_t>(lx) * ly * lz, 1.0f);
    std::vector<float> want = stored;
    for (std::size_t i : {std::size_t{200003}, std::size_t{280001}, stored.size() - 1}) {
        stored[i] = i % 2 ? std::numeric_limits<float>::quiet_NaN() : -std::numeric_limits<float>::infinity();
        want[i] = kNullValue;
    }
    test::WriteCubeFile(dir.file("c.QN3"), lx, ly, lz, stored, false);
    std::vector<float> s(lz);
    for (int way = 0; way < 3; ++way) {
        SCOPED_TRACE(way);
        TFileTable t;
        ASSERT_EQ(OpenCube(t, 0, dir.file("c.QN3"), lx, ly, lz), 0);
        std::vector<float> all;
        for (int y = 0; y < ly; ++y)
            for (int x = 0; x < lx; ++x) {
                std::span<const float> view = s;
                const int code = way == 0   ? KxeView3DBlitz(t, 0, s, view)
                                 : way == 1 ? KxeRead3DBlitz(t, 0, s)
                                            : KxeRead3D(t, 0, x, y, lz, s);
                ASSERT_EQ(code, 0);
                all.insert(all.end(), view.begin(), view.end());
            }
        EXPECT_EQ(Bits(all), Bits(want));
        ASSERT_EQ(KxeCloseAll(t), 0);
    }
    // A NaN written into a block looked over since the last write comes back null, for
    // the first write into the block and for one that extends it.
    TFileTable t;
    ASSERT_EQ(OpenCube(t, 0, dir.file("c.QN3"), lx, ly, lz), 0);
    std::vector<float> spoiled(lz, 7.0f);
    for (int x = 1; x <= 2; ++x) {
        for (int k = 5; k <= 7; ++k) ASSERT_EQ(KxeRead3D(t, 0, k, 0, lz, s), 0);
        spoiled[4] = x == 1 ? 7.0f : std::numeric_limits<float>::quiet_NaN();
        ASSERT_EQ(KxeWrite3D(t, 0, x, 0, lz, spoiled), 0);
    }
    for (int k = 5; k <= 7; ++k) ASSERT_EQ(KxeRead3D(t, 0, k, 0, lz, s), 0);
    ASSERT_EQ(KxeRead3D(t, 0, 2, 0, lz, s), 0);
    spoiled[4] = kNullValue;
    EXPECT_EQ(Bits(s), Bits(spoiled));
    ASSERT_EQ(KxeCloseAll(t), 0);
}

TEST(FileTableRuns, RowViewsGiveWhatRowReadsGive) {
    struct Case {
        const char* what;
        int lx, ly;
        bool otherOrder;
        int format;
    };
    // 300 x 1000 spans more than one block, so a row meets the block's end.
    const Case cases[] = {
        {"our order", 300, 1000, false, kCurrentFormat},
        {"other byte order", 7, 5, true, kCurrentFormat},
        {"old format", 6, 5, false, kOldFormat},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string path = dir.file("i.QN2");
        const std::vector<float> values = Values(c.lx, c.ly, 1);
        if (c.format == kOldFormat) {
            TFileTable w;
            ASSERT_EQ(KxeAssign2D(w, 0, Image(c.lx, c.ly), "", path), 0);
            ASSERT_EQ(KxeCreateFile(w, 0, kOldFormat), 0);
            for (int y = 0; y < c.ly; ++y)
                ASSERT_EQ(KxeWrite2D(w, 0, y, c.lx, std::span<const float>(values).subspan(
                                                         static_cast<std::size_t>(y * c.lx), static_cast<std::size_t>(c.lx))),
                          0);
            ASSERT_EQ(KxeCloseAll(w), 0);
        } else {
            test::WriteImageFile(path, c.lx, c.ly, values, c.otherOrder);
        }
        TFileTable t;
        ASSERT_EQ(OpenImage(t, 0, path, c.lx, c.ly, c.format), 0);
        std::vector<float> scratch(static_cast<std::size_t>(c.lx));
        // Rows in order, then back to the first, then clamped rows beyond both ends.
        std::vector<int> rows;
        for (int y = 0; y < c.ly; ++y) rows.push_back(y);
        rows.insert(rows.end(), {0, c.ly - 1, -3, c.ly + 2});
        for (int y : rows) {
            std::span<const float> view;
            ASSERT_EQ(KxeView2D(t, 0, y, c.lx, scratch, view), 0) << y;
            EXPECT_EQ(std::vector<float>(view.begin(), view.end()),
                      ReadRow(t, 0, std::clamp(y, 0, c.ly - 1), c.lx))
                << y;
        }
        // A part of a row; what the scratch could not hold, or the row itself, is refused.
        std::span<const float> view;
        ASSERT_EQ(KxeView2D(t, 0, 1, 2, scratch, view), 0);
        const std::vector<float> second = ReadRow(t, 0, 1, c.lx);
        EXPECT_EQ(std::vector<float>(view.begin(), view.end()),
                  std::vector<float>(second.begin(), second.begin() + 2));
        std::vector<float> wide(static_cast<std::size_t>(c.lx + 1));
        EXPECT_EQ(KxeView2D(t, 0, 0, c.lx + 1, wide, view), 92);
        EXPECT_EQ(KxeView2D(t, 0, 0, c.lx, std::span<float>(scratch).first(1), view), 92);
        EXPECT_EQ(KxeView2D(t, 0, c.ly, c.lx, scratch, view, false), 91);
        EXPECT_EQ(KxeView2D(t, 10, 0, c.lx, scratch, view), 90);
        ASSERT_EQ(KxeCloseAll(t), 0);
        EXPECT_EQ(KxeView2D(t, 0, 0, c.lx, scratch, view), 92);
    }
}

TEST(FileTableRuns, RowsOfSpectraWriteTheBytesSingleSpectraWrite) {
    TempDir dir;
    const int lx = 5, ly = 3, lz = 4;
    const std::vector<float> v = Values(lx, ly, lz);
    for (const char* name : {"singles.QN3", "rows.QN3"}) {
        TFileTable t;
        ASSERT_EQ(KxeAssign3D(t, 0, Cube(lx, ly, lz), "", dir.file(name)), 0);
        ASSERT_EQ(KxeCreateFile(t, 0, kCurrentFormat), 0);
        for (int y = 0; y < ly; ++y) {
            const std::span<const float> row = std::span<const float>(v).subspan(static_cast<std::size_t>(y * lx * lz),
                                                                               static_cast<std::size_t>(lx * lz));
            if (std::string(name) == "rows.QN3") {
                ASSERT_EQ(KxeWrite3DBlitzSpectra(t, 0, lx, row), 0);
            } else {
                for (int x = 0; x < lx; ++x)
                    ASSERT_EQ(KxeWrite3DBlitz(t, 0, row.subspan(static_cast<std::size_t>(x * lz), lz)), 0);
            }
        }
        // Past the data area: refused, the trailer untouched.
        EXPECT_EQ(KxeWrite3DBlitzSpectra(t, 0, 1, v), 131);
        ASSERT_EQ(KxeCloseAll(t), 0);
    }
    EXPECT_EQ(test::ReadAll(dir.file("rows.QN3")), test::ReadAll(dir.file("singles.QN3")));
}

TEST(FileTableRuns, RowsOfSpectraRefuseWhatTheyCannotHold) {
    TempDir dir;
    test::WriteCubeFile(dir.file("c.QN3"), 4, 2, 3, Values(4, 2, 3));
    TFileTable t;
    ASSERT_EQ(OpenCube(t, 0, dir.file("c.QN3"), 4, 2, 3), 0);
    std::vector<float> small(5), scratch(2);
    EXPECT_EQ(KxeRead3DBlitzSpectra(t, 0, 2, small), 121);  // 6 values do not fit in 5
    EXPECT_EQ(KxeRead3DBlitzSpectra(t, 0, -1, small), 121);
    EXPECT_EQ(KxeRead3DBlitzSpectra(t, kFileTableEntries, 1, small), 121);
    EXPECT_EQ(KxeRead3DBlitzSpectra(t, 3, 1, small), 121);  // nothing open there
    std::span<const float> view;
    EXPECT_EQ(KxeView3DBlitz(t, 0, scratch, view), 121);  // the first goes through scratch
    EXPECT_EQ(KxeView3DBlitz(t, -1, small, view), 121);
}

// The owner's side of the hand-over between threads, one step at a time.
class Steps {
public:
    void Reach(int step) {
        std::lock_guard<std::mutex> lock(mutex_);
        step_ = step;
        cv_.notify_all();
    }
    void Await(int step) {
        std::unique_lock<std::mutex> lock(mutex_);
        cv_.wait(lock, [&] { return step_ >= step; });
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    int step_ = 0;
};

TEST(FileTableRuns, OwnedTableClosesAtItsOwnersNextAccessNeverUnderIt) {
    TempDir dir;
    const int lx = 4, ly = 3, lz = 5;
    const std::vector<float> v = Values(lx, ly, lz);
    test::WriteCubeFile(dir.file("c.QN3"), lx, ly, lz, v);
    TFileTable t;
    KxeReserveTable(t);
    Steps steps;
    std::vector<float> held;
    int afterRequest = -1;
    bool openAfterRequest = true;
    std::thread owner([&] {
        KxeClaimTable(t);
        EXPECT_EQ(OpenCube(t, 0, dir.file("c.QN3"), lx, ly, lz), 0);
        std::vector<float> scratch(lz);
        std::span<const float> view;
        EXPECT_EQ(KxeView3DBlitz(t, 0, scratch, view), 0);
        EXPECT_EQ(KxeView3DBlitz(t, 0, scratch, view), 0);  // a view into the block
        steps.Reach(1);
        steps.Await(2);
        // The other thread asked: the block the view lies in is still there.
        held.assign(view.begin(), view.end());
        afterRequest = KxeRead3DBlitz(t, 0, scratch);
        openAfterRequest = KxeIsOpen(t, 0);
        KxeReleaseTable(t);
    });
    steps.Await(1);
    // Another thread: its closes only ask, its other calls are refused untouched.
    std::vector<float> s(lz);
    EXPECT_EQ(KxeRead3DBlitz(t, 0, s), 121);
    EXPECT_FALSE(KxeIsOpen(t, 0));
    EXPECT_EQ(KxeCloseAll(t), 0);
    EXPECT_TRUE(KxeRequestClose(t));
    steps.Reach(2);
    owner.join();
    EXPECT_EQ(held, std::vector<float>(v.begin() + lz, v.begin() + 2 * lz));
    EXPECT_EQ(afterRequest, 121);  // as on a file closed by an abort
    EXPECT_FALSE(openAfterRequest);
    // Released: any thread uses the table again, under its lock.
    EXPECT_FALSE(KxeRequestClose(t));
    EXPECT_EQ(OpenCube(t, 0, dir.file("c.QN3"), lx, ly, lz), 0);
    EXPECT_EQ(KxeRead3DBlitz(t, 0, s), 0);
    EXPECT_EQ(s, std::vector<float>(v.begin(), v.begin() + lz));
    EXPECT_EQ(KxeCloseAll(t), 0);
}

TEST(FileTableRuns, ReleaseClosesWhatTheOwnerLeftOpen) {
    TempDir dir;
    test::WriteCubeFile(dir.file("c.QN3"), 2, 2, 2, Values(2, 2, 2));
    TFileTable t;
    KxeReserveTable(t);
    std::thread owner([&] {
        KxeClaimTable(t);
        EXPECT_EQ(OpenCube(t, 4, dir.file("c.QN3"), 2, 2, 2), 0);
        EXPECT_TRUE(KxeIsOpen(t, 4));
        EXPECT_FALSE(KxeRequestClose(t));  // the owner closes its files itself
        KxeReleaseTable(t);
    });
    owner.join();
    EXPECT_FALSE(KxeIsOpen(t, 4));
}

}  // namespace
}  // namespace qnw
