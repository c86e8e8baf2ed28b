// Files written whole under temporary names: the names' shape, the sweep that removes only
// what a gone process left, and the replacement that keeps the older file on failure.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "common/data_file_format.h"
#include "common/file_replacement.h"
#include "tests/support/temp_dir.h"

namespace qnw {
namespace {

namespace fs = std::filesystem;

std::string Base(const std::string& path) { return fs::path(path).filename().string(); }

// The pid of a process that has ended.
long GonePid() {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return static_cast<long>(child);
}

TEST(FileReplacement, TemporaryNamesAreHiddenBesideTheTargetAndKeepTheExtensionLast) {
    const std::string t = TemporaryNameFor("/data/obs/cube.QN3");
    ReleaseTemporaryName(t);
    EXPECT_EQ(DirectoryPart(t), "/data/obs/");
    const std::string base = Base(t);
    EXPECT_EQ(base.rfind(".cube.qnwtmp.", 0), 0u) << base;
    EXPECT_EQ(base.substr(base.size() - 4), ".QN3");
    std::string host;
    long pid = 0;
    ASSERT_TRUE(ParseTemporaryName(base, host, pid));
    EXPECT_EQ(pid, static_cast<long>(::getpid()));
    EXPECT_FALSE(host.empty());
    // Two names for one target differ, and an old-format companion of each is its own.
    const std::string u = TemporaryNameFor("/data/obs/cube.QN3");
    ReleaseTemporaryName(u);
    EXPECT_NE(t, u);
    EXPECT_NE(CompanionFileName(t, kCubeKind), CompanionFileName(u, kCubeKind));
    EXPECT_TRUE(ParseTemporaryName(Base(CompanionFileName(t, kCubeKind)), host, pid));

    const std::string bare = TemporaryNameFor("plain");
    ReleaseTemporaryName(bare);
    EXPECT_EQ(DirectoryPart(bare), "");
    EXPECT_TRUE(ParseTemporaryName(bare, host, pid)) << bare;

    struct Case {
        const char* name;
        bool ours;
    };
    const Case cases[] = {
        {".cube.qnwtmp.h1.12.3.QN3", true},
        {".cube.qnwtmp.h1.12.3", true},
        {".a.b.qnwtmp.h1.12.3.%%3", true},
        {"cube.qnwtmp.h1.12.3.QN3", false},    // not hidden
        {".cube.qnwtmp.h1.x12.3.QN3", false},  // no pid
        {".cube.qnwtmp.h1.12.QN3", false},     // no number
        {".cube.qnwtmp.h1.12.3.QN3.bak", false},
        {".qnwtmp.h1.12.3", false},
        {".cube.QN3", false},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseTemporaryName(c.name, host, pid), c.ours) << c.name;
}

TEST(FileReplacement, SweepRemovesOnlyWhatAGoneProcessOfThisHostLeft) {
    test::TempDir dir;
    const std::string inUse = TemporaryNameFor(dir.file("a.QN3"));
    test::WriteAll(inUse, "being written");
    // An old-format file's companion is named from its data file's temporary.
    const std::string inUseCompanion = inUse.substr(0, inUse.rfind('.')) + ".%%%";
    test::WriteAll(inUseCompanion, "being written");
    std::string host;
    long self = 0;
    ASSERT_TRUE(ParseTemporaryName(Base(inUse), host, self));
    const std::string prefix = dir.path().string() + "/.a.qnwtmp.";
    const std::string gone = prefix + host + "." + std::to_string(GonePid()) + ".1.QN3";
    const std::string earlierSelf = prefix + host + "." + std::to_string(self) + ".999999.QN3";
    const std::string live = prefix + host + "." + std::to_string(::getppid()) + ".1.QN3";
    const std::string otherHost = prefix + "elsewhere." + std::to_string(GonePid()) + ".1.QN3";
    const std::string user = dir.file("a.QN3");
    for (const std::string& f : {gone, earlierSelf, live, otherHost, user}) test::WriteAll(f, "x");
    fs::create_directory(prefix + host + "." + std::to_string(GonePid()) + ".2");

    EXPECT_EQ(RemoveStaleTemporaries(dir.path().string()), 2);
    EXPECT_FALSE(fs::exists(gone));
    EXPECT_FALSE(fs::exists(earlierSelf));
    for (const std::string& f : {inUse, inUseCompanion, live, otherHost, user})
        EXPECT_TRUE(fs::exists(f)) << f;
    RemoveTemporary(inUse);
    EXPECT_FALSE(fs::exists(inUse));
}

TEST(FileReplacement, ReplacementIsWholeOrLeavesTheOlderFile) {
    test::TempDir dir;
    const std::string target = dir.file("m.QNM");
    test::WriteAll(target, "older");
    ::chmod(target.c_str(), 0640);
    ASSERT_EQ(ReplaceFileWhole(target, "newer text"), 0);
    EXPECT_EQ(test::ReadAll(target), "newer text");
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    {
        PendingFile pending(target);
        ASSERT_EQ(pending.Write("never committed"), 0);
        EXPECT_EQ(test::ReadAll(target), "newer text");
    }
    EXPECT_NE(ReplaceFileWhole(dir.file("no/such/dir.txt"), "x"), 0);
    // Neither the abandoned write nor the failed one left anything.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
    EXPECT_EQ(test::ReadAll(target), "newer text");
}

TEST(FileReplacement, WholeReadsTakeRegularFilesOnlyAndNeverWait) {
    test::TempDir dir;
    test::WriteAll(dir.file("a.txt"), std::string("two\0lines\n", 10));
    std::string bytes = "stale";
    ASSERT_EQ(ReadFileWhole(dir.file("a.txt"), bytes), 0);
    EXPECT_EQ(bytes, std::string("two\0lines\n", 10));
    ASSERT_EQ(::mkfifo(dir.file("pipe").c_str(), 0644), 0);
    fs::create_directories(dir.file("folder"));
    for (const std::string& name : {dir.file("pipe"), dir.file("folder"), std::string("/dev/zero")}) {
        bytes = "stale";
        EXPECT_EQ(ReadFileWhole(name, bytes), EINVAL) << name;
        EXPECT_EQ(bytes, "") << name;
    }
    EXPECT_EQ(ReadFileWhole(dir.file("missing"), bytes), ENOENT);
}

TEST(FileReplacement, CopyKeepsBytesAndPermissions) {
    test::TempDir dir;
    std::string bytes(3 << 20, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 4096);
    test::WriteAll(dir.file("in.QN3"), bytes);
    ::chmod(dir.file("in.QN3").c_str(), 0604);
    ASSERT_EQ(CopyFileBytes(dir.file("in.QN3"), dir.file("copy.QN3")), 0);
    EXPECT_EQ(test::ReadAll(dir.file("copy.QN3")), bytes);
    struct stat st {};
    ASSERT_EQ(::stat(dir.file("copy.QN3").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0604u);
    // An existing file is never overwritten, and a missing source leaves nothing.
    EXPECT_NE(CopyFileBytes(dir.file("in.QN3"), dir.file("copy.QN3")), 0);
    EXPECT_NE(CopyFileBytes(dir.file("none.QN3"), dir.file("other.QN3")), 0);
    EXPECT_FALSE(fs::exists(dir.file("other.QN3")));
}

}  // namespace
}  // namespace qnw
