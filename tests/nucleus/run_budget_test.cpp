// What a run may take: the parameter-file values a body divides or sizes by, the memory
// its buffers claim and the disk space its files claim, each refused with its three lines
// before anything is made.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <new>
#include <vector>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string>

#include "common/fabry_perot.h"
#include "nucleus/run_budget.h"
#include "nucleus/task_body.h"
#include "nucleus/task_data_files.h"
#include "tests/nucleus/nucleus_test_env.h"
#include "tests/support/data_files.h"

namespace qnw {
namespace {

namespace fs = std::filesystem;

// Sets the room the claims are measured against for one test, and gives the machine's back.
class BudgetRoom {
public:
    BudgetRoom(double memoryBytes, double diskBytes) { SetBudgetRoomForTesting(memoryBytes, diskBytes); }
    ~BudgetRoom() { SetBudgetRoomForTesting(-1.0, -1.0); }
};

std::string Lines(const TaskErrorLines& e) {
    return e.ErrorMessage + "|" + e.ErrorFile + "|" + e.ErrorHint;
}

// The files of a directory but the run's book.
std::string DataFilesIn(const fs::path& dir) {
    std::string names;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().rfind("__", 0) != 0) names += e.path().filename().string() + " ";
    return names;
}

struct FileValuesCase {
    const char* what;
    std::function<void(ParameterSet&)> change;
    std::initializer_list<FileValue> asked;
    const char* lines;  // "" when the values pass
};

// The address space the process already holds counts against its limit. In a child that
// holds at least 256 MB of it (a reservation it never touches) and whose RLIMIT_AS leaves it
// 64 MB more, half of the limit would be room enough for a claim of 80 MB that could never
// be made: it is refused with the memory lines, and a claim of 24 MB is taken and made.
TEST(RunBudgetMemory, AnAddressSpaceLimitLeavesOnlyWhatTheProcessDoesNotHold) {
    constexpr std::uint64_t kMegabyte = 1 << 20;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::mmap(nullptr, 256 * kMegabyte, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0) ==
            MAP_FAILED)
            ::_exit(10);
        std::uint64_t pages = 0;
        std::ifstream("/proc/self/statm") >> pages;
        const std::uint64_t held = pages * static_cast<std::uint64_t>(::sysconf(_SC_PAGE_SIZE));
        struct rlimit limit {held + 64 * kMegabyte, held + 64 * kMegabyte};
        if (pages == 0 || ::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(11);
        int failures = 0;
        RunBudget big;
        const std::optional<BudgetRefusal> refusal = big.ClaimMemory("the big buffer", 80.0 * kMegabyte);
        if (!refusal || refusal->message != "Too much memory asked for the big buffer") failures |= 1;
        RunBudget small;
        if (small.ClaimMemory("the small buffer", 24.0 * kMegabyte)) failures |= 2;
        try {
            std::vector<char> buffer(24 * kMegabyte, 1);
            if (buffer.back() != 1) failures |= 4;
        } catch (const std::bad_alloc&) {
            failures |= 4;
        }
        ::_exit(failures);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the big claim was taken, 2: the small one refused, 4: not made";
}

TEST(RequireFileValues, RefusesEachAskedValueAtZeroAndNamesIt) {
    constexpr const char* kIllegal = "Illegal value in the parameter file|";
    const FileValuesCase cases[] = {
        {"good values", [](ParameterSet&) {},
         {FileValue::kLx, FileValue::kLy, FileValue::kLz, FileValue::kOrder, FileValue::kInterfringe,
          FileValue::kInterfringeKms, FileValue::kObjectWavelength, FileValue::kScanWavelength,
          FileValue::kFirstWavelength, FileValue::kLight},
         ""},
        {"a value not asked for", [](ParameterSet& s) { s.p = 0, s.lz = 0; }, {FileValue::kLx}, ""},
        {"lx 0", [](ParameterSet& s) { s.lx = 0; }, {FileValue::kLx}, "lx=0|\"lx\" must be 1 or more"},
        {"ly negative", [](ParameterSet& s) { s.ly = -4; }, {FileValue::kLx, FileValue::kLy},
         "ly=-4|\"ly\" must be 1 or more"},
        {"lz 0", [](ParameterSet& s) { s.lz = 0; }, {FileValue::kLz}, "lz=0|\"lz\" must be 1 or more"},
        {"order 0", [](ParameterSet& s) { s.p = 0; }, {FileValue::kOrder}, "p=0|\"p\" must be 1 or more"},
        {"order's wavelength 0", [](ParameterSet& s) { s.xlp = 0.0f; }, {FileValue::kOrder},
         "xlp=0|\"xlp\" must be above 0"},
        // In Fabry-Perot mode the interfringe is derived: the typed value is named.
        {"interfringe from an order of 0", [](ParameterSet& s) { s.p = 0; }, {FileValue::kInterfringe},
         "p=0|\"p\" must be 1 or more"},
        {"interfringe from a first wavelength of 0", [](ParameterSet& s) { s.xl1 = 0.0f; },
         {FileValue::kInterfringe}, "xl1=0|\"xl1\" must be above 0"},
        {"no order at the first channel", [](ParameterSet& s) { s.p = 1, s.xlp = 1000.0f; },
         {FileValue::kInterfringe},
         "p=1  xlp=1000  xl1=6562.78|They give no interference order at the first channel"},
        {"spectrograph interfringe 0", [](ParameterSet& s) { s.modefp = 2, s.xil = 0.0f; },
         {FileValue::kInterfringe}, "xil=0|\"xil\" must be a finite number other than 0"},
        {"spectrograph interfringe NaN", [](ParameterSet& s) { s.modefp = 2, s.xil = std::nanf(""); },
         {FileValue::kInterfringe}, "xil=not a number|\"xil\" must be a finite number other than 0"},
        {"spectrograph mode ignores the order", [](ParameterSet& s) { s.modefp = 2, s.p = 0, s.xil = -8.0f; },
         {FileValue::kInterfringe}, ""},
        {"object line negative", [](ParameterSet& s) { s.xlneb = -1.5f; }, {FileValue::kObjectWavelength},
         "xlneb=-1.5|\"xlneb\" must be above 0"},
        {"object scan line infinite", [](ParameterSet& s) { s.xlbneb = INFINITY; }, {FileValue::kScanWavelength},
         "xlbneb=beyond the float range|\"xlbneb\" must be above 0"},
        {"speed of light 0", [](ParameterSet& s) { s.clight = 0.0f; }, {FileValue::kLight},
         "clight=0|\"clight\" must be above 0"},
        // The first value refused is the one shown.
        {"two values wrong", [](ParameterSet& s) { s.lz = 0, s.xlneb = 0.0f; },
         {FileValue::kObjectWavelength, FileValue::kLz}, "xlneb=0|\"xlneb\" must be above 0"},
    };
    for (const FileValuesCase& c : cases) {
        SCOPED_TRACE(c.what);
        test::NucleusEnv env;
        TaskRunPtr run = env.Attach(0, "DUMMY ;");
        ParameterSet set;
        set.lx = 4, set.ly = 3, set.lz = 8;
        c.change(set);
        UpdateDerivedParameters(set);
        run->Parameters = set;
        TaskBodyRuntime body(*run);
        const std::string expected = *c.lines ? std::string(kIllegal) + c.lines : "";
        EXPECT_EQ(body.RequireFileValues(c.asked), *c.lines ? 1 : 0);
        EXPECT_EQ(*c.lines ? Lines(run->ErrorLines()) : "", expected);
    }
}

TEST(RunBudget, MemoryClaimsAddUpAndARefusedClaimTakesNothing) {
    constexpr double kMegabyte = 1024.0 * 1024.0;
    const BudgetRoom room(100 * kMegabyte, -1.0);
    RunBudget budget;
    EXPECT_FALSE(budget.ClaimMemory("the rows", 60 * kMegabyte));
    const auto refused = budget.ClaimMemory("the cube", 50 * kMegabyte);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->message, "Too much memory asked for the cube");
    EXPECT_EQ(refused->file, "110 MB asked, 100 MB at most");
    EXPECT_EQ(budget.MemoryClaimed(), 60 * kMegabyte);
    EXPECT_FALSE(budget.ClaimMemory("the spectra", 40 * kMegabyte));
    EXPECT_TRUE(budget.ClaimMemory("a size no float holds", std::nan("")));
}

TEST(RunBudget, TheMachineGivesRoomToSmallClaimsAndNoneToImpossibleOnes) {
    RunBudget budget;
    EXPECT_FALSE(budget.ClaimMemory("a row", 4096.0));
    EXPECT_TRUE(budget.ClaimMemory("a cube of 2^60 values", std::ldexp(4.0, 60)));
    test::TempDir dir;
    EXPECT_FALSE(budget.ClaimDisk(dir.file("small.QN3"), 4096.0));
    EXPECT_TRUE(budget.ClaimDisk(dir.file("huge.QN3"), std::ldexp(4.0, 60)));
}

// A name claimed again holds only its last file: its claim takes the new size in place of
// the one before, whatever the spelling of the name, and a refused new size leaves the
// earlier one standing.
TEST(RunBudget, ANameClaimedAgainCountsOnceAtItsLastSize) {
    const BudgetRoom room(-1.0, 1000.0);
    test::TempDir dir;
    RunBudget budget;
    const std::string bitmap = dir.file("c.BMP");
    for (int pass = 0; pass < 5; ++pass) EXPECT_FALSE(budget.ClaimDisk(bitmap, 600.0)) << pass;
    EXPECT_FALSE(budget.ClaimDisk(dir.path().string() + "/./c.BMP", 700.0));
    EXPECT_TRUE(budget.ClaimDisk(dir.file("t.TXT"), 301.0));
    EXPECT_FALSE(budget.ClaimDisk(dir.file("t.TXT"), 300.0));
    EXPECT_TRUE(budget.ClaimDisk(bitmap, 701.0));
    EXPECT_FALSE(budget.ClaimDisk(bitmap, 100.0));
    EXPECT_FALSE(budget.ClaimDisk(dir.file("t.TXT"), 900.0));
    EXPECT_TRUE(budget.ClaimDisk(dir.file("u.TXT"), 1.0));
}

// Every file the run creates on one disk counts against that disk's free space: outputs,
// scratch cubes and the working copy of a file changed in place. A refused file is never
// made, and its lines stay the run's whatever the body adds.
TEST(RunBudget, TheRunsFilesOnOneDiskAddUpBeforeAnyIsCreated) {
    test::NucleusEnv env;
    TaskRunPtr run = env.Attach(0, "DUMMY ;");
    run->Parameters.lx = 16, run->Parameters.ly = 16, run->Parameters.lz = 8;
    const double cube = DataFileBytes(kDataKindCube, 16, 16, 8);
    const double image = DataFileBytes(kDataKindImage, 16, 16, 8);
    EXPECT_EQ(cube, 16.0 * 16 * 8 * 4 + (image - 16.0 * 16 * 4));
    // The old format keeps two bytes a value.
    EXPECT_EQ(DataFileBytes(kDataKindCube, 16, 16, 8, true), 16.0 * 16 * 8 * 2 + (image - 16.0 * 16 * 4));
    const BudgetRoom room(-1.0, cube + image + 100.0);
    const std::string dir = env.dir_.path().string() + "/";
    std::string shown, text;
    ASSERT_EQ(CreateDataFile(*run, 1, kDataKindCube, dir + "a.QN3", shown, text), 0);
    ASSERT_EQ(CreateScratchDataFile(*run, 2, kDataKindImage, dir + "s.QN2", shown, text), 0);
    EXPECT_NE(CreateDataFile(*run, 3, kDataKindImage, dir + "b.QN2", shown, text), 0);
    // Neither b.QN2 nor a temporary of it (".b.<marker>..."): the other names hold hex
    // owner ids, so a bare "b." could be anywhere in them.
    for (const auto& e : fs::directory_iterator(env.dir_.path())) {
        const std::string name = e.path().filename().string();
        EXPECT_NE(name.rfind("b.", 0), 0u) << name;
        EXPECT_NE(name.rfind(".b.", 0), 0u) << name;
    }
    EXPECT_EQ(Lines(run->ErrorLines()).substr(0, 42), "Not enough disk space for the output file|");
    TaskBodyRuntime body(*run);
    EXPECT_EQ(body.Fail("Error creating the output data file", dir + "b.QN2", kCreateHint), 1);
    EXPECT_EQ(run->ErrorLines().ErrorMessage, "Not enough disk space for the output file");
    DiscardRunOutputs(*run);
    EXPECT_EQ(DataFilesIn(env.dir_.path()), "");

    // A file changed in place is worked on in a copy of its size.
    test::WriteCubeFile(dir + "in.QN3", 16, 16, 8, std::vector<float>(16 * 16 * 8, 1.0f));
    TaskRunPtr inPlace = env.Attach(1, "DUMMY ;");
    inPlace->Parameters = run->Parameters;
    const BudgetRoom little(-1.0, cube / 2);
    int kind = 0;
    EXPECT_NE(OpenDataFileForUpdate(*inPlace, 1, dir + "in.QN3", kind, shown, text), 0);
    EXPECT_EQ(inPlace->ErrorLines().ErrorMessage, "Not enough disk space for the output file");
    DiscardRunOutputs(*inPlace);
    EXPECT_EQ(DataFilesIn(env.dir_.path()), "in.QN3 ");
}

}  // namespace
}  // namespace qnw
