// Files written whole under temporary names: the names' shape, the sweep that removes only
// what a gone process left, and the replacement that keeps the older file on failure.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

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

    // A target without an extension: its companion's temporary keeps the number, so it is
    // a name of ours too, and two of them differ.
    const std::string bare = TemporaryNameFor("plain"), bare2 = TemporaryNameFor("plain");
    ReleaseTemporaryName(bare);
    ReleaseTemporaryName(bare2);
    EXPECT_EQ(DirectoryPart(bare), "");
    EXPECT_TRUE(ParseTemporaryName(bare, host, pid)) << bare;
    EXPECT_TRUE(ParseTemporaryName(CompanionFileName(bare, kImageKind), host, pid)) << bare;
    EXPECT_NE(CompanionFileName(bare, kImageKind), CompanionFileName(bare2, kImageKind));

    const std::string id = "0123abcd00000004" "1f";  // boot, namespace, start time
    struct Case {
        std::string name;
        bool ours;
    };
    const Case cases[] = {
        {".cube.qnwtmp.h1.12." + id + ".3.QN3", true},
        {".cube.qnwtmp.h1.12." + id + ".3.-", true},
        {".a.b.qnwtmp.h1.12." + id + ".3.%%3", true},
        {".cube.qnwbak.h1.12." + id + ".3.QN3", true},   // an older file kept by a commit
        {".cube.qnwrec.h1.12." + id + ".3.QN3", true},   // and the record of its name
        {"." + std::string(16, 's') + ".qnwtmp.h1.12." + id + ".3." + std::string(8, 'e'), true},
        {".cube.qnwtmp.h1.12.3.QN3", true},               // the shape earlier versions made
        {".cube.qnwtmp.h1.0." + id + ".3.QN3", false},    // no process
        {".cube.qnwtmp.h1.12." + id + ".0.QN3", false},
        {"cube.qnwtmp.h1.12." + id + ".3.QN3", false},    // not hidden
        {".cube.qnwtmp.h1.x12." + id + ".3.QN3", false},  // no pid
        {".cube.qnwtmp.h1.12." + id + ".QN3", false},     // no number
        {".cube.qnwtmp.h1.12.0123abcd.3.QN3", false},     // no whole identity
        {".cube.qnwtmp.h1.12." + id + ".3.QN3.bak", false},
        {".qnwtmp.h1.12." + id + ".3", false},
        {".cube.QN3", false},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseTemporaryName(c.name, host, pid), c.ours) << c.name;
}

// A leftover goes only when its owner is provably gone: another boot, or this boot, pid
// and time namespace with its pid absent or started later. A live owner's names stay, and
// so do another pid or time namespace's, another host's, the names earlier versions made (whose owner
// cannot be told), and a user's file that only looks like ours (a stem or an extension
// longer than any the program makes).
TEST(FileReplacement, SweepRemovesOnlyWhatAProvablyGoneProcessLeft) {
    test::TempDir dir;
    const std::string inUse = TemporaryNameFor(dir.file("a.QN3"));
    test::WriteAll(inUse, "being written");
    // An old-format file's companion is named from its data file's temporary.
    const std::string inUseCompanion = CompanionFileName(inUse, kImageKind);
    test::WriteAll(inUseCompanion, "being written");
    const std::string gone = OwnerTag(GonePid());
    const std::string self = OwnerTag(::getpid());
    // A child that runs now, named as if it had started before it did: the pid was reused.
    const pid_t child = ::fork();
    if (child == 0) {
        ::pause();
        ::_exit(0);
    }
    unsigned long long start = 0;
    ASSERT_TRUE(ProcessStartTicks(child, start));
    const std::string reused = OwnerTag(child, start - 1), live = OwnerTag(child);
    // The same owner part with another boot, and with another namespace of this boot.
    const std::string host = HostTag();
    const auto idOf = [&](const std::string& tag) { return tag.substr(tag.rfind('.') + 1); };
    std::string otherBoot = idOf(live), otherNs = idOf(live);
    otherBoot[0] = otherBoot[0] == 'f' ? '0' : 'f';
    otherNs[8] = otherNs[8] == 'f' ? '0' : 'f';
    const std::string livePid = std::to_string(child);
    const std::string otherBootTag = host + "." + livePid + "." + otherBoot;
    const std::string otherNsTag = host + "." + std::to_string(GonePid()) + "." + otherNs;
    const std::string otherHost = "elsewhere." + gone.substr(gone.find('.') + 1);
    const auto name = [&](const std::string& stem, const std::string& tag, const std::string& ext) {
        return dir.file("." + stem + ".qnwtmp." + tag + ".1." + ext);
    };
    const std::vector<std::string> swept = {
        name("a", gone, "QN3"),
        // this process's, under a number it has not given (the first name it gives is 1)
        dir.file(".a.qnwtmp." + self + ".99999.QN3"),
        name("a", reused, "QN3"), name("a", otherBootTag, "QN3"),
        name("PhaseOld", gone, "%%%"),  // an extensionless output's companion
        name(std::string(16, 's'), gone, std::string(8, 'e')),
    };
    // A gone owner's name read in another time namespace, where its start time means
    // another moment.
    const std::string otherTimeNs = gone + "t12345678";
    ASSERT_TRUE(IsOwnFileName(name("a", otherTimeNs, "QN3")));
    const std::vector<std::string> kept = {
        inUse, inUseCompanion, name("a", live, "QN3"), name("a", otherNsTag, "QN3"), name("a", otherHost, "QN3"),
        name("a", otherTimeNs, "QN3"),
        dir.file(".a.qnwtmp." + host + "." + std::to_string(GonePid()) + ".1.QN3"),
        name(std::string(17, 's'), gone, "QN3"), name("a", gone, std::string(9, 'e')), dir.file("a.QN3"),
    };
    for (const std::string& f : swept) test::WriteAll(f, "x");
    for (const std::string& f : kept) test::WriteAll(f, "x");
    fs::create_directory(name("a", gone, "dir"));

    EXPECT_EQ(RemoveStaleTemporaries(dir.path().string()), static_cast<int>(swept.size()));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    for (const std::string& f : swept) EXPECT_FALSE(fs::exists(f)) << f;
    for (const std::string& f : kept) EXPECT_TRUE(fs::exists(f)) << f;
    RemoveTemporary(inUse);
    EXPECT_FALSE(fs::exists(inUse));
}

// What a commit that a gone process did not finish left, by its record: a backup goes
// where its target's name holds a file, and takes that name back where it holds nothing
// (it is the only copy of a user's file then), a symbolic link as well as a file; a
// backup without its record goes only when another name holds its file; a record goes
// only once its backup is gone. A file a live run names, or one the caller keeps, stays
// whatever its name.
TEST(FileReplacement, SweepPutsBackABackupWhoseNameIsFreeAndLeavesWhatARunNames) {
    test::TempDir dir;
    const std::string tag = OwnerTag(GonePid());
    const auto own = [&](const char* marker, int n) {
        return dir.file(".t" + std::string(marker) + tag + "." + std::to_string(n) + ".QN3");
    };
    // 1: the target holds the new file; 2: the target's name is free; 3, 4: no record;
    // 9: a symbolic link's backup whose name is free.
    test::WriteAll(dir.file("kept.QN3"), "new");
    test::WriteAll(own(".qnwbak.", 1), "older kept");
    test::WriteAll(own(".qnwrec.", 1), "kept.QN3");
    test::WriteAll(own(".qnwbak.", 2), "older lost");
    test::WriteAll(own(".qnwrec.", 2), "lost.QN3");
    test::WriteAll(own(".qnwbak.", 3), "only copy");
    test::WriteAll(dir.file("linked.QN3"), "linked");
    fs::create_hard_link(dir.file("linked.QN3"), own(".qnwbak.", 4));
    test::WriteAll(own(".qnwrec.", 5), "x.QN3");  // a record without its backup
    fs::create_symlink("linked.QN3", own(".qnwbak.", 9));
    test::WriteAll(own(".qnwrec.", 9), "link.QN3");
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
    EXPECT_EQ(fs::read_symlink(dir.file("link.QN3")), "linked.QN3");
    EXPECT_EQ(test::ReadAll(own(".qnwbak.", 3)), "only copy");
    for (int n : {1, 2, 4, 9}) EXPECT_FALSE(fs::is_symlink(own(".qnwbak.", n)) || fs::exists(own(".qnwbak.", n))) << n;
    for (int n : {1, 2, 5, 9}) EXPECT_FALSE(fs::exists(own(".qnwrec.", n))) << n;
    for (const std::string& f : {named, read, macro}) EXPECT_TRUE(fs::exists(f)) << f;
    // Once the run is over, they are leftovers like any other.
    shield.reset();
    EXPECT_EQ(RemoveStaleTemporaries(dir.path().string(), inMacro), 2);
    EXPECT_TRUE(fs::exists(macro));
}

// Every shape of record a gone run may have left. One that is empty or torn (its run was
// killed while writing it, before any rename) goes, unless a backup of its number is
// there. Records of the earlier shape keep their sweep: a commit that ran to its end
// loses its backup; a failed commit's backup beside the new file stays. A symbolic link
// left under a temporary's name goes like a file; under a backup's name without its
// record it stays (it may be the only copy of a user's link).
TEST(FileReplacement, SweepReadsEveryShapeOfRecordAGoneRunLeft) {
    test::TempDir dir;
    const std::string tag = OwnerTag(GonePid());
    const auto own = [&](const char* marker, int n, const char* ext = "QN3") {
        return dir.file(".t" + std::string(marker) + tag + "." + std::to_string(n) + "." + ext);
    };
    const auto earlier = [&](char state, const std::string& target, const std::string& backup) {
        struct stat st {};
        EXPECT_EQ(::stat(dir.file(target).c_str(), &st), 0);
        return std::string("QNWREC2\0", 8) + state + '\0' + target + '\0' + Base(backup) + '\0' +
               std::to_string(st.st_dev) + '\0' + std::to_string(st.st_ino) + '\0';
    };
    test::WriteAll(own(".qnwrec.", 1), "");                                   // empty
    test::WriteAll(own(".qnwrec.", 2), std::string("QNWREC3\0n\0", 10));      // torn
    test::WriteAll(own(".qnwrec.", 3), "");                                   // empty, its backup there
    test::WriteAll(own(".qnwbak.", 3), "only copy 3");
    test::WriteAll(dir.file("done.QN3"), "new done");
    test::WriteAll(own(".qnwbak.", 4), "older done");
    test::WriteAll(own(".qnwrec.", 4), earlier('c', "done.QN3", own(".qnwbak.", 4)));
    test::WriteAll(dir.file("failed.QN3"), "new failed");
    test::WriteAll(own(".qnwbak.", 5), "older failed");
    test::WriteAll(own(".qnwrec.", 5), earlier('f', "failed.QN3", own(".qnwbak.", 5)));
    test::WriteAll(dir.file("user.QN3"), "a user's");
    fs::create_symlink("user.QN3", own(".qnwtmp.", 6));
    fs::create_symlink("user.QN3", own(".qnwbak.", 7));

    RemoveStaleTemporaries(dir.path().string());
    for (int n : {1, 2, 4}) EXPECT_FALSE(fs::exists(own(".qnwrec.", n))) << n;
    EXPECT_EQ(test::ReadAll(own(".qnwbak.", 3)), "only copy 3");
    EXPECT_TRUE(fs::exists(own(".qnwrec.", 3)));
    EXPECT_FALSE(fs::exists(own(".qnwbak.", 4)));
    EXPECT_EQ(test::ReadAll(dir.file("done.QN3")), "new done");
    EXPECT_EQ(test::ReadAll(own(".qnwbak.", 5)), "older failed");
    EXPECT_TRUE(fs::exists(own(".qnwrec.", 5)));
    EXPECT_FALSE(fs::is_symlink(own(".qnwtmp.", 6)));
    EXPECT_TRUE(fs::is_symlink(own(".qnwbak.", 7)));
    EXPECT_EQ(test::ReadAll(dir.file("user.QN3")), "a user's");
}

// The commit of one output's names, seen from its undo and from the sweep after a kill.
class CommitGroupTest : public ::testing::Test {
protected:
    // An output "o.NQ2" with its companion "o.%%%", both replacing older files.
    CommitGroup Pair() {
        CommitGroup g;
        for (const char* target : {"o.NQ2", "o.%%%"}) {
            const std::string from = TemporaryNameFor(dir.file("o.NQ2"));
            const std::string name = std::string(target) == "o.NQ2" ? from : CompanionFileName(from, kImageKind);
            test::WriteAll(dir.file(target), std::string("older ") + target);
            test::WriteAll(name, std::string("new ") + target);
            g.names.push_back(CommitName{name, dir.file(target), {}, 0, 0, true, false});
        }
        PlanCommitGroup(g);
        EXPECT_EQ(RecordCommitGroup(g), 0);
        return g;
    }
    // Every name of ours in the folder.
    std::string Ours() const {
        std::string names, host;
        long pid = 0;
        for (const auto& e : fs::directory_iterator(dir.path()))
            if (ParseTemporaryName(e.path().filename().string(), host, pid)) names += " " + e.path().filename().string();
        return names;
    }
    test::TempDir dir;
};

// The undo changes a name only while it holds this commit's file: a name another process
// replaced since keeps that process's file, and the note says so.
TEST_F(CommitGroupTest, TheUndoLeavesANameAnotherProcessReplaced) {
    CommitGroup g = Pair();
    ASSERT_EQ(CommitGroupName(g, 0), 0);
    ASSERT_EQ(CommitGroupName(g, 1), 0);
    test::WriteAll(dir.file("other"), "another process's");
    fs::rename(dir.file("other"), dir.file("o.NQ2"));
    std::vector<UndoNote> notes;
    UndoCommitGroup(g, notes);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].how, UndoNote::How::kTakenByAnother);
    EXPECT_EQ(notes[0].target, dir.file("o.NQ2"));
    EXPECT_EQ(test::ReadAll(dir.file("o.NQ2")), "another process's");
    EXPECT_EQ(test::ReadAll(dir.file("o.%%%")), "older o.%%%");
    EXPECT_EQ(Ours(), "");
}

// A pair killed before its commit point (between its two renames, or after both) is put
// back whole old by the next sweep; one killed once its record says committed is whole new.
TEST_F(CommitGroupTest, ThePairIsWholeOldOrWholeNewAfterAKill) {
    struct Case {
        const char* what;
        std::size_t renamed;
        bool marked;
        const char* data;
        const char* companion;
    };
    for (const Case& c : {Case{"between", 1, false, "older o.NQ2", "older o.%%%"},
                          Case{"after both", 2, false, "older o.NQ2", "older o.%%%"},
                          Case{"committed", 2, true, "new o.NQ2", "new o.%%%"},
                          Case{"before", 0, false, "older o.NQ2", "older o.%%%"}}) {
        SCOPED_TRACE(c.what);
        CommitGroup g = Pair();
        for (std::size_t i = 0; i < c.renamed; ++i) ASSERT_EQ(CommitGroupName(g, i), 0);
        std::vector<CommitGroup*> run{&g};
        if (c.marked) {
            ASSERT_EQ(MarkCommitted(run), 0);
        }
        // The process is gone: its names are no longer in use.
        for (const CommitName& n : g.names) ReleaseTemporaryName(n.from);
        ReleaseTemporaryName(g.record);
        RemoveStaleTemporaries(dir.path().string());
        EXPECT_EQ(test::ReadAll(dir.file("o.NQ2")), c.data);
        EXPECT_EQ(test::ReadAll(dir.file("o.%%%")), c.companion);
        EXPECT_EQ(Ours(), "");
    }
}

// A run whose outputs lie in two folders, killed once both took their names: before its
// first record (in folder a) says committed, after it but before the other's mark, and
// after both marks. Whichever folder is swept first, the outputs are whole old or whole
// new (a record that says "not committed" asks the primary, or finds it gone once its
// folder rolled back).
TEST(FileReplacement, ARunInTwoFoldersIsWholeOldOrWholeNewWhicheverFolderIsSweptFirst) {
    struct Case {
        const char* what;
        int marks;  // 0: none, 1: the primary's only, 2: both
        const char* outputs;
    };
    const Case cases[] = {{"no mark", 0, "old"}, {"the primary's mark", 1, "new"}, {"both marks", 2, "new"}};
    for (const Case& c : cases) {
        for (const bool otherFirst : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (otherFirst ? ", folder b swept first" : ", folder a swept first"));
            test::TempDir dir;
            fs::create_directory(dir.file("a"));
            fs::create_directory(dir.file("b"));
            std::vector<CommitGroup> groups(2);
            for (std::size_t k = 0; k < 2; ++k) {
                const std::string target = dir.file(k == 0 ? "a/o.QN3" : "b/o.QNP");
                test::WriteAll(target, "older");
                const std::string from = TemporaryNameFor(target);
                test::WriteAll(from, "new");
                groups[k].names.push_back(CommitName{from, target, {}, 0, 0, true, false});
                PlanCommitGroup(groups[k], true);
            }
            std::vector<CommitGroup*> run{&groups[0], &groups[1]};
            ASSERT_EQ(RecordCommitGroups(run), 0);
            for (CommitGroup& g : groups) ASSERT_EQ(CommitGroupName(g, 0), 0);
            std::vector<CommitGroup*> marked(run.begin(), run.begin() + c.marks);
            if (c.marks > 0) {
                ASSERT_EQ(MarkCommitted(marked), 0);
            }
            // The process is gone: its names are no longer in use.
            for (CommitGroup& g : groups) {
                ReleaseTemporaryName(g.names[0].from);
                ReleaseTemporaryName(g.record);
            }
            for (const char* folder : otherFirst ? std::vector<const char*>{"b", "a"} : std::vector<const char*>{"a", "b"})
                RemoveStaleTemporaries(dir.file(folder));
            const std::string held = test::ReadAll(dir.file("a/o.QN3")) + " " + test::ReadAll(dir.file("b/o.QNP"));
            EXPECT_EQ(held, c.outputs == std::string("old") ? "older older" : "new new");
            std::string ours, host;
            long pid = 0;
            for (const auto& e : fs::recursive_directory_iterator(dir.path()))
                if (ParseTemporaryName(e.path().filename().string(), host, pid)) ours += " " + e.path().string();
            EXPECT_EQ(ours, "");
        }
    }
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
