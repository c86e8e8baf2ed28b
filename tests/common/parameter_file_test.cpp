/*
 * Checks the text parameter file, its spare copy and its history log: the exact bytes written, the
 * values read back, and the fallbacks when a file is damaged, missing or cannot be written. The
 * fixture gives each test an empty directory, a default set and a user interface that records
 * messages. A test typically writes or damages files, calls the reader or writer, then looks at
 * the set, the files and the recorded messages. Reading involves two files: the spare replaces an
 * unreadable parameter file and also guards the channel 1 value of a readable one.
 */
#include "common/parameter_file.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <locale.h>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/session.h"
#include "common/user_interface.h"
#include "tests/support/temp_dir.h"

namespace qnw {
namespace {

// The file has 51 lines, the identification and then one value each, followed by a label. Tests
// address lines by number (9 is p, 16 is xl1, 51 is numcom), so inserting a line here shifts them
// all. The odd-looking digits are float values in decimal: 6562.78f prints as 6562.7797852.
const char kDefaultFile[] =
    "Dummy object\n"
    "   512       lx      dimension X\n"
    "   512       ly      dimension Y\n"
    "    24       lz      dimension Z\n"
    "     1       ix0     corner X\n"
    "     1       iy0     corner Y\n"
    "     1       iz0     corner Z\n"
    "     1       modefp  1=PF,2=spectro\n"
    "   793       p       PF interference order\n"
    "6562.7797852 xlp     lmd reference p\n"
    "6598.9531250 xleta   lmd calibration line\n"
    "6598.9531250 xlbeta  lmd calibration scan\n"
    "6562.7797852 xlneb   lmd zero object\n"
    "6562.7797852 xlbneb  lmd object scan\n"
    "   0.0000000 xil     spectral length/interfringe in Angstroems\n"
    "6562.7797852 xl1     lmd channel 1\n"
    "   0.0000000 vr0     mean RV of the object in km/s\n"
    "   0.0000000 corrv   heliocentric correction to add to measures in km/s\n"
    "   1.0000000 echelle scale (\"/pix)\n"
    "  -2000.0000 xc      center rings X\n"
    "      0.0000 yc      center rings Y\n"
    "   0.0000000 ellipt  X/Y pixel ratio\n"
    "     0       mode_c  mode center/ellips of rings (0=normal; 1=enforced)\n"
    "     1       mode_e  force ellips to 1 if CCD (0=normal; 1=enforced)\n"
    "      0.0000 min_a   min angle for phase\n"
    "    360.0000 max_a   max angle for phase\n"
    "      0.0000 min_r   min radius for phase\n"
    "  99999.0000 max_r   max radius for phase\n"
    "     0       alpha hours\n"
    "     0       alpha minutes\n"
    "   0.0000000 alpha seconds\n"
    "     0       delta degrees\n"
    "     0       delta minutes\n"
    "   0.0000000 alpha seconds\n"
    "   0.0000000 reference year\n"
    "   0.0000000 time minutes\n"
    "     0       time hours\n"
    "     0       time day\n"
    "     0       time month\n"
    "     0       time year\n"
    "     0       dummy\n"
    "     0       dummy\n"
    "     0       dummy\n"
    "     0       dummy\n"
    "     0       dummy\n"
    "   0.0000000 dummy\n"
    "   0.0000000 dummy\n"
    "   0.0000000 dummy\n"
    "   0.0000000 dummy\n"
    "   0.0000000 dummy\n"
    "     0       numcom  last command number executed\n";

// Each entry begins with a line break and none ends with one, so new entries can be appended
// without looking at the end of the file.
const char kDefaultHistory[] =
    "\nParams : identification = Dummy object"
    "\nParams : lx,ly,lx= 512 512 24"
    "\nParams : ix0,iy0,iz0= 1 1 1"
    "\nParams : mode= Perot-Fabry"
    "\nParams : PF= 793 6562.779785"
    "\nParams : calibration : reference, scanned= 6598.953125 6598.953125"
    "\nParams : object : reference, scanned= 6562.779785 6562.779785"
    "\nParams : spectra : length (or interfringe), first channel= 0.000000 6562.779785"
    "\nParams : vr0, corrv, scale= 0.000000 0.000000 1.000000"
    "\nParams : xc,yc,ellips,chk_ce,chk_ell= -2000.00     0.00   0.000000  0  1";

class RecordingUi : public UserInterface {
public:
    void GeneralErrorBox(const std::string& l1, const std::string& l2, const std::string& l3) override {
        // Locked because the concurrent test reads files on several threads, and a failed read
        // reports a warning from its own thread.
        std::lock_guard<std::mutex> lock(mutex);
        boxes.push_back({l1, l2, l3});
    }
    void OneLineWarning(const std::string& text) override {
        std::lock_guard<std::mutex> lock(mutex);
        warnings.push_back(text);
    }
    bool OpenDocument(const std::string&) override { return true; }

    std::mutex mutex;
    std::vector<std::array<std::string, 3>> boxes;
    std::vector<std::string> warnings;
};

class ParameterFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("QNW_SETTINGS_DIR", dir.file("settings").c_str(), 1);
        // The interface is registered for the whole process, so TearDown has to take it back
        // before the fixture, which owns this object, is destroyed.
        SetUserInterface(&ui);
        // Batch mode suppresses the writing that most of these tests look at, so it is switched
        // off explicitly.
        SetCommandLineBatch(false);
        SetDefaultParameters(set);
        // The set names only the parameter and history files. The spare has no name of its own: it
        // is the parameter file's name with the ending .QNQ.
        set.parameterFileName = dir.file("obs.QNP");
        set.historyFileName = dir.file("obs.QNL");
    }
    void TearDown() override {
        SetUserInterface(nullptr);
        SetCommandLineBatch(false);
        // A hook set by a test may refer to that test's local variables and must not outlive it.
        SetHistoryLabelHook(nullptr);
        ::unsetenv("QNW_SETTINGS_DIR");
    }
    std::string Qnp() const { return test::ReadAll(set.parameterFileName); }
    std::string Qnq() const { return test::ReadAll(dir.file("obs.QNQ")); }
    std::string Qnl() const { return test::ReadAll(set.historyFileName); }
    // The default file with line `n` (from 1) replaced; an empty text removes the line.
    static std::string DefaultWithLine(int n, const std::string& text) {
        std::string file = kDefaultFile, out;
        std::size_t pos = 0;
        for (int line = 1; pos < file.size(); ++line) {
            // The line break belongs to the line. The text must end with one: otherwise find
            // returns npos, adding 1 wraps to 0, and the loop starts again from the top without
            // end.
            std::size_t end = file.find('\n', pos) + 1;
            if (line != n) out += file.substr(pos, end - pos);
            else if (!text.empty()) out += text + "\n";
            pos = end;
        }
        return out;
    }

    static std::string FirstLines(int count) {
        std::string file = kDefaultFile;
        std::size_t end = 0;
        // Counts beyond the 51 lines wrap in the same way, and the result would start over from
        // the top of the file.
        for (int i = 0; i < count; ++i) end = file.find('\n', end) + 1;
        return file.substr(0, end);
    }

    test::TempDir dir;
    RecordingUi ui;
    ParameterSet set;
};

TEST_F(ParameterFileTest, DefaultParameterAndSpareFilesAreByteExact) {
    set.ident = "Dummy object   ";  // trailing blanks are not written
    ASSERT_EQ(WriteParameterFile(set, kWriteParametersOnly), 0);
    ASSERT_EQ(WriteParameterFile(set, kWriteSpareOnly), 0);
    EXPECT_EQ(Qnp(), kDefaultFile);
    EXPECT_EQ(Qnq(), kDefaultFile);
    EXPECT_FALSE(std::filesystem::exists(set.historyFileName));
    // Nothing but the three files is left in the directory (no temporary file).
    int entries = 0;
    // The settings folder lies in the same directory and is not counted, which leaves obs.QNP and
    // obs.QNQ. A forgotten temporary file would make it three.
    for (auto& e : std::filesystem::directory_iterator(dir.path()))
        entries += e.path().filename() == "settings" ? 0 : 1;
    EXPECT_EQ(entries, 2);
}

TEST_F(ParameterFileTest, HistoryLinesAreByteExactAndAppended) {
    std::string label;
    SetHistoryLabelHook([&](const std::string& text) { label = text; });
    ASSERT_EQ(WriteParameterFile(set, kWriteParametersAndHistory), 0);
    EXPECT_EQ(Qnp(), kDefaultFile);
    EXPECT_EQ(Qnl(), kDefaultHistory);
    EXPECT_EQ(label, "Global history file is " + set.historyFileName);

    // This mode adds its single line after what is already there; the earlier entries must survive
    // unchanged.
    ASSERT_EQ(WriteParameterFile(set, kWriteRingCentreHistory), 0);
    EXPECT_EQ(Qnl(), std::string(kDefaultHistory) +
                         "\nModification params : xc,yc,ellips,enforce,chk_ell= -2000.00     0.00"
                         "   0.000000 0 1");
}

// Only modes 1 and 2 have a text. For another value the whole line is left out, which is why the
// last case searches for the bare "mode=".
TEST_F(ParameterFileTest, ModeLineFollowsModefp) {
    struct Case {
        int modefp;
        const char* line;
    } cases[] = {{1, "\nParams : mode= Perot-Fabry"}, {2, "\nParams : mode= spectro"}, {3, nullptr}};
    for (const Case& c : cases) {
        set.modefp = c.modefp;
        std::string history = FormatParameterHistory(set);
        if (c.line) EXPECT_NE(history.find(c.line), std::string::npos) << c.modefp;
        else EXPECT_EQ(history.find("mode="), std::string::npos);
    }
}

TEST_F(ParameterFileTest, ReadBackGivesEqualValues) {
    // Nearly all fields get values unlike the defaults and unlike each other, so a lost or swapped
    // line shows. The ring centre, angles and radii are written with only four decimals, so the
    // values chosen for them are exact at that precision; 0.12345 would not come back unchanged.
    ParameterSet written = set;
    written.ident = "NGC 7331 Halpha";
    written.lx = 1024, written.ly = 256, written.lz = 48, written.ix0 = -3, written.iy0 = 7;
    written.iz0 = 2, written.modefp = 2, written.p = 1234, written.xlp = 6583.4512f;
    written.xleta = 6598.953f, written.xlbeta = 6600.25f, written.xlneb = 6562.8125f;
    written.xlbneb = 6571.5f, written.xil = 5.3219f, written.xl1 = 6559.0625f, written.vr0 = 816.5f;
    written.corrv = -12.25f, written.echelle = 0.6875f, written.xc = 255.5f, written.yc = 249.25f;
    written.ellipt = 1.0125f, written.mode_c = 1, written.mode_e = 0, written.min_a = 12.5f;
    written.max_a = 270.0f, written.min_r = 3.0f, written.max_r = 480.0f, written.alphaHours = 22;
    written.alphaMinutes = 37, written.alphaSeconds = 4.125f, written.deltaDegrees = -34;
    written.deltaMinutes = 25, written.deltaSeconds = 10.5f, written.referenceYear = 2000.0f;
    written.timeMinutes = 17.5f, written.timeHours = 23, written.timeDay = 14, written.timeMonth = 9;
    written.timeYear = 2021, written.intSpare = 0, written.floatSpare = 0.0f, written.numcom = 417;
    ASSERT_EQ(WriteParameterFile(written, kWriteParametersOnly), 0);
    // The spare carries the same channel 1 value, so the guard has a value to compare with and
    // must find no difference.
    ASSERT_EQ(WriteParameterFile(written, kWriteSpareOnly), 0);

    ParameterSet read;
    read.parameterFileName = written.parameterFileName;
    ASSERT_EQ(ReadParameterFile(read), 0);
    // After a full read errorLine holds the number of the last line, 51. A nonzero value is
    // therefore no sign of failure; the return value is.
    EXPECT_EQ(read.errorLine, 51);
    EXPECT_TRUE(ui.warnings.empty());
    EXPECT_TRUE(ui.boxes.empty());
    // Re-formatting compares every field; the floats are also compared as float32.
    EXPECT_EQ(FormatParameterFile(read), FormatParameterFile(written));
    // Equal text proves only that the printed digits agree; comparing the fields directly also
    // catches differences too small to be printed.
    for (auto field : {&ParameterSet::xlp, &ParameterSet::xleta, &ParameterSet::xlbeta,
                       &ParameterSet::xlneb, &ParameterSet::xlbneb, &ParameterSet::xil,
                       &ParameterSet::xl1, &ParameterSet::vr0, &ParameterSet::corrv,
                       &ParameterSet::echelle, &ParameterSet::xc, &ParameterSet::yc,
                       &ParameterSet::ellipt, &ParameterSet::min_a, &ParameterSet::max_a,
                       &ParameterSet::min_r, &ParameterSet::max_r, &ParameterSet::alphaSeconds,
                       &ParameterSet::deltaSeconds, &ParameterSet::referenceYear,
                       &ParameterSet::timeMinutes})
        EXPECT_EQ(read.*field, written.*field);
}

TEST_F(ParameterFileTest, IdentificationIsCutTo70AndLineEndsMayBeCrLf) {
    std::string crlf;
    std::string file = DefaultWithLine(1, std::string(80, 'x'));
    // Every line end becomes a carriage return and line feed, so the number lines are tested with
    // the extra character as well as the identification.
    for (char c : file) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    test::WriteAll(set.parameterFileName, crlf);
    set.ident = "before";
    ASSERT_EQ(ReadParameterFile(set), 0);
    EXPECT_EQ(set.ident, std::string(70, 'x'));
    // The last line being read correctly shows that the overlong first line was consumed whole and
    // did not shift those after it.
    EXPECT_EQ(set.numcom, 0);
    EXPECT_EQ(set.xl1, 6562.78f);
}

TEST_F(ParameterFileTest, FiftyLineFileFallsBackOnTheSpare) {
    ParameterSet spare = set;
    spare.numcom = 99;
    spare.xl1 = 6560.5f;
    ASSERT_EQ(WriteParameterFile(spare, kWriteSpareOnly), 0);
    // Dropping only the last line is enough to make the file unreadable as a whole; it is not
    // accepted with 50 good lines.
    test::WriteAll(set.parameterFileName, DefaultWithLine(51, ""));
    ASSERT_EQ(ReadParameterFile(set), 0);
    ASSERT_EQ(ui.warnings.size(), 1u);
    EXPECT_EQ(ui.warnings[0], "QNL parameter file is unreadible, we shall try spare file .QNQ");
    // 99 and 6560.5 exist only in the spare, so the set was taken from there. The guard stays
    // silent although the two files differ in channel 1, because the value used is already the
    // spare's.
    EXPECT_EQ(set.numcom, 99);
    EXPECT_EQ(set.xl1, 6560.5f);
    EXPECT_TRUE(ui.boxes.empty());
}

TEST_F(ParameterFileTest, FailedReadChangesOnlyTheErrorLine) {
    struct Case {
        const char* what;
        std::string qnp, qnq;
        bool spare;
        int error_line;
    } cases[] = {
        {"no spare", DefaultWithLine(9, "abc"), "", false, 0},
        {"bad spare", DefaultWithLine(9, "abc"), DefaultWithLine(20, "  xc"), true, 20},
        {"short spare", "", FirstLines(6), true, 7},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(dir.file("obs.QNQ"));
        test::WriteAll(set.parameterFileName, c.qnp);
        if (c.spare) test::WriteAll(dir.file("obs.QNQ"), c.qnq);
        ParameterSet before = set;
        // Values that occur in neither file, so a partly copied set would be noticed.
        before.lx = 77;
        before.numcom = 5;
        ParameterSet target = before;
        EXPECT_EQ(ReadParameterFile(target), 1) << c.what;
        EXPECT_EQ(target.errorLine, c.error_line) << c.what;
        target.errorLine = before.errorLine;
        EXPECT_EQ(FormatParameterFile(target), FormatParameterFile(before)) << c.what;
        EXPECT_EQ(target.ident, before.ident);
    }
    // One warning for each case: it announces the attempt on the spare, even when that file turns
    // out not to exist.
    EXPECT_EQ(ui.warnings.size(), 3u);
}

TEST_F(ParameterFileTest, GuardRestoresChannelOneAndRewritesTheFile) {
    ASSERT_EQ(WriteParameterFile(set, kWriteSpareOnly), 0);
    test::WriteAll(set.parameterFileName,
                   DefaultWithLine(16, "6563.0000000 xl1     lmd channel 1"));
    ParameterSet read = set;
    // Zero matches neither file, so the restored value can only have come from the spare.
    read.xl1 = 0.0f;
    ASSERT_EQ(ReadParameterFile(read), 0);
    EXPECT_EQ(read.xl1, 6562.78f);
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0][0],
              "For safety reasons, you are not allowed to modify manually the first channel value");
    EXPECT_EQ(ui.boxes[0][1],
              "within the QNP file. You must use function #C01. Previous value has been restored !");
    EXPECT_EQ(ui.boxes[0][2],
              "Modified and illegal value was : 6563.000    Previous and restored value is : 6562.780");
    // The correction is also written to disk; otherwise the next reading would raise the same box
    // again.
    EXPECT_EQ(Qnp(), kDefaultFile);
}

TEST_F(ParameterFileTest, MissingOrShortSpareDisablesTheGuard) {
    test::WriteAll(set.parameterFileName, DefaultWithLine(16, "6563.0000000 xl1"));
    ASSERT_EQ(ReadParameterFile(set), 0);
    EXPECT_EQ(set.xl1, 6563.0f);
    test::WriteAll(dir.file("obs.QNQ"), DefaultWithLine(16, "x"));
    ASSERT_EQ(ReadParameterFile(set), 0);
    EXPECT_EQ(set.xl1, 6563.0f);
    EXPECT_TRUE(ui.boxes.empty());
    EXPECT_TRUE(ui.warnings.empty());
}

// A real line that spells no finite number is read, and its field keeps a value that is
// not finite (the run that takes the set names it); the reading neither stops nor turns to
// the spare, and a value past the float range is no largest float. A spare whose channel-1
// line is no finite number guards nothing.
TEST_F(ParameterFileTest, NonFiniteRealsAreReadAsNoFiniteNumber) {
    // Each case names the line, its new text and the field that receives it, with the kind of
    // value expected: NaN, or an infinity of the given sign.
    const struct {
        int line;
        const char* text;
        float ParameterSet::*field;
        bool nan;
        bool negative;
    } cases[] = {
        {13, "nan xlneb", &ParameterSet::xlneb, true, false},
        {17, "inf vr0", &ParameterSet::vr0, false, false},
        {18, "-Infinity corrv", &ParameterSet::corrv, false, true},
        {16, "1e39 xl1", &ParameterSet::xl1, false, false},
        {16, "-NAN xl1", &ParameterSet::xl1, true, false},
        {50, "-1e40 dummy", &ParameterSet::floatSpare, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        test::WriteAll(set.parameterFileName, DefaultWithLine(c.line, c.text));
        std::remove(dir.file("obs.QNQ").c_str());
        ParameterSet read = set;
        ASSERT_EQ(ReadParameterFile(read), 0);
        const float v = read.*(c.field);
        EXPECT_FALSE(std::isfinite(v));
        EXPECT_EQ(std::isnan(v), c.nan);
        // The sign is checked for infinities only, as every comparison with NaN is false.
        if (!c.nan) {
            EXPECT_EQ(v < 0, c.negative);
        }
        EXPECT_EQ(read.xlp, 6562.78f);  // the lines after it are read as well
        EXPECT_EQ(read.numcom, 0);
    }
    EXPECT_TRUE(ui.warnings.empty());
    test::WriteAll(set.parameterFileName, kDefaultFile);
    // NaN is unequal to every number, so a plain comparison would always see a manual change and
    // restore NaN over a good value.
    test::WriteAll(dir.file("obs.QNQ"), DefaultWithLine(16, "nan xl1"));
    ParameterSet read = set;
    ASSERT_EQ(ReadParameterFile(read), 0);
    EXPECT_EQ(read.xl1, 6562.78f);
    EXPECT_TRUE(ui.boxes.empty());
}

TEST_F(ParameterFileTest, BatchModeWritesNothing) {
    SetCommandLineBatch(true);
    // Suppressed writing still reports success in each of these modes, so callers need no special
    // path for batch runs.
    for (int mode = 0; mode <= 3; ++mode) EXPECT_EQ(WriteParameterFile(set, mode), 0);
    EXPECT_EQ(SaveParameterDirectory(set.parameterFileName), 0);
    EXPECT_FALSE(std::filesystem::exists(set.parameterFileName));
    EXPECT_FALSE(std::filesystem::exists(dir.file("obs.QNQ")));
    EXPECT_FALSE(std::filesystem::exists(set.historyFileName));
    EXPECT_FALSE(std::filesystem::exists(SettingsFile("qnw_ddT1.tmp")));
}

TEST_F(ParameterFileTest, FailedWritesKeepThePreviousFile) {
    ASSERT_EQ(WriteParameterFile(set, kWriteParametersOnly), 0);
    ParameterSet changed = set;
    changed.numcom = 12;

    // The history cannot be appended: the box with its real cause, result 1, and the
    // parameter file unchanged.
    changed.historyFileName = dir.file("missing/obs.QNL");
    // The optional last argument receives the errno value of the failure, here ENOENT for the
    // missing folder.
    int cause = 0;
    EXPECT_EQ(WriteParameterFile(changed, kWriteParametersAndHistory, &cause), 1);
    EXPECT_EQ(cause, ENOENT);
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0][0], "Error writing the history file .QNL");
    EXPECT_EQ(ui.boxes[0][1], "The working folder does not exist any more");
    EXPECT_EQ(ui.boxes[0][2], "");
    EXPECT_EQ(Qnp(), kDefaultFile);
    // Opening a folder for writing fails with EISDIR. For this cause the box shows the system's
    // own text, where the missing folder had a wording of its own.
    changed.historyFileName = dir.path().string();  // a folder where the history should be
    EXPECT_EQ(WriteParameterFile(changed, kWriteRingCentreHistory), 1);
    ASSERT_EQ(ui.boxes.size(), 2u);
    EXPECT_EQ(ui.boxes[1][1], std::strerror(EISDIR));
    EXPECT_EQ(SessionFileWriteCause(0), "Is the disk full ? or the file busy ?");  // no cause known

    // A parameter file that cannot be created: result 1 without a message.
    changed.parameterFileName = dir.file("missing/obs.QNP");
    EXPECT_EQ(WriteParameterFile(changed, kWriteParametersOnly), 1);
    EXPECT_EQ(WriteParameterFile(changed, kWriteSpareOnly), 1);
    // Still the two boxes from the history failures: for these files the return value is the only
    // sign.
    EXPECT_EQ(ui.boxes.size(), 2u);
    EXPECT_EQ(WriteParameterFile(changed, 7), 1);
}

// Six writers replace the same file while each also reads it back. A reader may get another
// thread's version, but it must be one complete version.
TEST_F(ParameterFileTest, ConcurrentWritersNeverTearTheFile) {
    // Every writer's set keeps numcom and lx tied, so a torn file shows as a mismatch.
    std::atomic<bool> torn{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&, t] {
            ParameterSet mine = set;
            for (int i = 0; i < 40; ++i) {
                // Dividing by 1000 gives the writer back. For example, numcom 3007 must come with
                // lx 3008 and an identification of 3 * 10 + 1 = 31 characters. The longest is 51,
                // below the cut at 70.
                mine.numcom = t * 1000 + i;
                mine.lx = mine.numcom + 1;
                mine.ident = std::string(static_cast<std::size_t>(t * 10 + 1), 'a' + t);
                // Failures are gathered in an atomic flag and asserted once after the threads have
                // joined.
                if (WriteParameterFile(mine, kWriteParametersOnly) != 0) torn = true;
                ParameterSet read;
                read.parameterFileName = set.parameterFileName;
                if (ReadParameterFile(read) != 0 || read.lx != read.numcom + 1 ||
                    read.ident.size() != static_cast<std::size_t>(read.numcom / 1000 * 10 + 1))
                    torn = true;
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_FALSE(torn);
    // No spare exists here, so a reader that found the file missing or half written would have
    // left a warning.
    EXPECT_TRUE(ui.warnings.empty());
}

TEST_F(ParameterFileTest, SharedSetIsReadAndWrittenAsAWhole) {
    // The shared set belongs to the whole process, so it is kept here and put back at the end for
    // other tests.
    ParameterSet saved = CurrentParameters();
    ParameterSet shared = set;
    shared.ident = "shared  ";
    shared.numcom = 31;
    SetCurrentParameters(shared);
    ASSERT_EQ(WriteParameterFile(kWriteParametersOnly), 0);
    // Writing trims the trailing blanks in the shared set as well as in the file, so both stay
    // equal.
    EXPECT_EQ(CurrentParameters().ident, "shared");
    EXPECT_EQ(Qnp().substr(0, 7), "shared\n");

    // The set is changed after writing, so 31 and 512 below can only come from the file.
    ModifyCurrentParameters([](ParameterSet& s) { s.numcom = 0; s.lx = 5; });
    ASSERT_EQ(ReadParameterFile(), 0);
    EXPECT_EQ(CurrentParameters().numcom, 31);
    EXPECT_EQ(CurrentParameters().lx, 512);

    test::WriteAll(set.parameterFileName, DefaultWithLine(3, "zz"));
    ModifyCurrentParameters([](ParameterSet& s) { s.lx = 5; });
    EXPECT_EQ(ReadParameterFile(), 1);
    EXPECT_EQ(CurrentParameters().lx, 5);
    EXPECT_EQ(CurrentParameters().errorLine, 0);
    SetCurrentParameters(saved);
}

TEST_F(ParameterFileTest, NumbersIgnoreTheProcessLocale) {
    // A locale with a decimal comma would turn 6562.78 into 6562,78 in ordinary formatted output
    // and stop the parsing at the point. Either of two will do, and the test is skipped if neither
    // is installed.
    locale_t comma = newlocale(LC_NUMERIC_MASK, "de_DE.UTF-8", static_cast<locale_t>(nullptr));
    if (!comma) comma = newlocale(LC_NUMERIC_MASK, "fr_FR.UTF-8", static_cast<locale_t>(nullptr));
    if (!comma) GTEST_SKIP() << "no locale with a decimal comma installed";
    locale_t previous = uselocale(comma);
    ASSERT_EQ(WriteParameterFile(set, kWriteParametersOnly), 0);
    ParameterSet read;
    read.parameterFileName = set.parameterFileName;
    int result = ReadParameterFile(read);
    // The thread must leave the locale before it is freed, as freeing one that is still in use is
    // undefined.
    uselocale(previous);
    freelocale(comma);
    EXPECT_EQ(Qnp(), kDefaultFile);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(read.xl1, 6562.78f);
}

TEST_F(ParameterFileTest, FileNamesAndParameterDirectory) {
    EXPECT_EQ(SpareFileName("/obs/m31.QNP"), "/obs/m31.QNQ");
    EXPECT_EQ(HistoryFileName("/obs/m31.QNP"), "/obs/m31.QNL");
    // An empty name stays empty and does not become a bare ending.
    EXPECT_EQ(SpareFileName(""), "");
    // The name is shortened to 97 characters after three dots, 100 in all.
    EXPECT_EQ(HistoryFileLabelText(std::string(120, 'n')),
              "Global history file is ..." + std::string(97, 'n'));

    // Asked before the first save: with no settings file the answer is empty text, not an error.
    EXPECT_EQ(LoadParameterDirectory(), "");
    // Only the folder part is stored, without a final slash or line break. The folder need not
    // exist, and the blank in its name must survive the round trip.
    ASSERT_EQ(SaveParameterDirectory("/data/night 2/m31.QNP"), 0);
    EXPECT_EQ(test::ReadAll(SettingsFile("qnw_ddT1.tmp")), "/data/night 2");
    EXPECT_EQ(LoadParameterDirectory(), "/data/night 2");
}

}  // namespace
}  // namespace qnw
