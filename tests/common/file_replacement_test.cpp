// Files written whole under temporary names: the names' shape, the sweep that removes only
// what a gone process left, and the replacement that keeps the older file on failure.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <memory>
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

    // The name keeps a few bytes of a long target's stem and extension, never cutting a
    // character in two: its length does not follow the target's.
    const std::string longest = TemporaryNameFor("/d/" + std::string(251, 'x') + ".QN3");
    ReleaseTemporaryName(longest);
    EXPECT_EQ(Base(longest).rfind("." + std::string(16, 'x') + ".qnwtmp.", 0), 0u) << longest;
    EXPECT_EQ(Base(longest).substr(Base(longest).size() - 4), ".QN3");
    const std::string accents = TemporaryNameFor("a\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9." +
                                                 std::string(40, 'E'));
    ReleaseTemporaryName(accents);
    EXPECT_EQ(accents.rfind(".a\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9.qnwtmp.", 0), 0u) << accents;
    EXPECT_EQ(accents.substr(accents.size() - 9), "." + std::string(8, 'E'));
    for (const std::string& name : {longest, accents}) EXPECT_LT(Base(name).size(), 100u) << name;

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
        {".cube.qnwbak.h1.12.3.QN3", true},   // an older file kept by a commit
        {".cube.qnwrec.h1.12.3.QN3", true},   // and the record of its name
        {".cube.qnwtmp.h1.0.3.QN3", false},    // no process
        {".cube.qnwtmp.h1.12.0.QN3", false},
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

// What a commit that a gone process did not finish left: each backup goes where its
// target's name holds a file, and takes that name back where it holds nothing (it is the
// only copy of a user's file then); one without its record goes only when another name
// holds its file. A file a live run names, or one the caller keeps, stays whatever its name.
TEST(FileReplacement, SweepPutsBackABackupWhoseNameIsFreeAndLeavesWhatARunNames) {
    test::TempDir dir;
    const std::string host = HostTag(), pid = std::to_string(GonePid());
    const auto own = [&](const char* marker, int n) {
        return dir.file(".t" + std::string(marker) + host + "." + pid + "." + std::to_string(n) + ".QN3");
    };
    // 1: the target holds the new file; 2: the target's name is free; 3, 4: no record.
    test::WriteAll(dir.file("kept.QN3"), "new");
    test::WriteAll(own(".qnwbak.", 1), "older kept");
    test::WriteAll(own(".qnwrec.", 1), "kept.QN3");
    test::WriteAll(own(".qnwbak.", 2), "older lost");
    test::WriteAll(own(".qnwrec.", 2), "lost.QN3");
    test::WriteAll(own(".qnwbak.", 3), "only copy");
    test::WriteAll(dir.file("linked.QN3"), "linked");
    fs::create_hard_link(dir.file("linked.QN3"), own(".qnwbak.", 4));
    test::WriteAll(own(".qnwrec.", 5), "x.QN3");  // a record without its backup
    const std::string named = own(".qnwtmp.", 6), read = own(".qnwtmp.", 7), macro = own(".qnwtmp.", 8);
    for (const std::string& f : {named, read, macro}) test::WriteAll(f, "a user's");

    auto shield = std::make_unique<SweepShield>();
    fs::create_symlink(read, dir.file("in.QN3"));
    shield->Cover(named);
    shield->Cover(dir.file("in.QN3"));
    const auto inMacro = [&](const std::string& base) { return base == Base(macro); };
    EXPECT_EQ(RemoveStaleTemporaries(dir.path().string(), inMacro), 4);
    EXPECT_EQ(test::ReadAll(dir.file("kept.QN3")), "new");
    EXPECT_EQ(test::ReadAll(dir.file("lost.QN3")), "older lost");
    EXPECT_EQ(test::ReadAll(dir.file("linked.QN3")), "linked");
    EXPECT_EQ(test::ReadAll(own(".qnwbak.", 3)), "only copy");
    for (int n : {1, 2, 4}) EXPECT_FALSE(fs::exists(own(".qnwbak.", n))) << n;
    for (int n : {1, 2, 5}) EXPECT_FALSE(fs::exists(own(".qnwrec.", n))) << n;
    for (const std::string& f : {named, read, macro}) EXPECT_TRUE(fs::exists(f)) << f;
    // Once the run is over, they are leftovers like any other.
    shield.reset();
    EXPECT_EQ(RemoveStaleTemporaries(dir.path().string(), inMacro), 2);
    EXPECT_TRUE(fs::exists(macro));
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
