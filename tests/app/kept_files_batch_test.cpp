// The files a run must keep, run by QNwT1 in command-line batch mode: for every keyword of
// the operation table and every output key its statement names, that output set to the
// history file or to the old-format companion of a file under any input key of the keyword
// (optional ones too) is refused before anything is made
// (exit 3), every file of the directory keeps its bytes and its mode, no file appears, and
// the history grows by the statement's own lines only. Then the run's own files: the
// parameter file, the macro and the QNB list that are not regular files, a macro that is
// the parameter file, and what follows a macro's last ';'.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cctype>
#include <filesystem>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "common/data_file_format.h"
#include "common/file_table.h"
#include "nucleus/command_line_batch.h"
#include "nucleus/global_batch.h"
#include "nucleus/statement_files.h"
#include "nucleus/statement_language.h"
#include "tests/app/run_program.h"
#include "tests/support/data_files.h"

namespace qnw {
// A keyword's row of the operation table, as a test's parameter shows it.
void PrintTo(const OperationEntry& op, std::ostream* os) { *os << op.keyword; }
}  // namespace qnw

namespace qnw::test {
namespace {

namespace fs = std::filesystem;

constexpr int kLx = 6, kLy = 4, kLz = 3;

// An old-format cube with its companion (in.NQ3 and in.%%3), made by the library.
void WriteOldCube(const std::string& path) {
    TFileTable t;
    CubeHeader h;
    h.lx = kLx, h.ly = kLy, h.lz = kLz;
    ASSERT_EQ(KxeAssign3D(t, 0, h, "", path), 0);
    ASSERT_EQ(KxeCreateFile(t, 0, kOldFormat), 0);
    for (int y = 0; y < kLy; ++y)
        for (int x = 0; x < kLx; ++x)
            ASSERT_EQ(KxeWrite3D(t, 0, x, y, kLz, std::vector<float>{1.0f, 2.0f, float(x + y)}), 0);
    ASSERT_EQ(KxeCloseFile(t, 0), 0);
}

// Every file below the directory with its bytes and mode, but those the run writes for
// itself (the macro, its error output) and the history, which is compared apart.
std::map<std::string, std::pair<std::string, unsigned>> Snapshot(const BatchWork& work) {
    std::map<std::string, std::pair<std::string, unsigned>> files;
    const fs::path top = work.Dir();
    for (const auto& e : fs::recursive_directory_iterator(top)) {
        const std::string name = fs::relative(e.path(), top).string();
        if (name == "m.QNM" || name == "err.txt" || name == "obs.QNL") continue;
        struct stat st {};
        ::lstat(e.path().c_str(), &st);
        files[name] = {e.is_regular_file() ? ReadAll(e.path().string()) : "", static_cast<unsigned>(st.st_mode)};
    }
    return files;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.push_back(line);
    return lines;
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The lines a refused statement adds to the history: the session's banner, the batch's
// start and end, the statement's start and macro lines, its runtime error with its error
// lines, and the notice of a failed batch.
bool StatementLine(const std::string& line, const std::string& keyword) {
    for (const std::string& own :
         {std::string("New session QNwT1"), std::string("=========="), std::string("==> Starting batch file"),
          std::string("<== Batch aborted on error"), std::string("Started"), std::string("Macro: ") + keyword,
          keyword + " Runtime error", keyword + " Info: ", std::string("There was an error in this QNM execution")})
        if (Contains(line, own)) return true;
    return false;
}

std::vector<std::string> Keys(const char* list) { return StatementFileKeys(list); }

bool Listed(const std::vector<std::string>& keys, const std::string& key) {
    for (const std::string& k : keys)
        if (k == key) return true;
    return false;
}

// A statement of the keyword that names the input in.NQ3 under `inputKey` (its first input
// key when empty) and `target` under the output key; the other keys it requires get a name
// or the number 1.
std::string StatementFor(const OperationEntry& op, const StatementFiles& row, const std::string& outputKey,
                         const std::string& target, std::string inputKey = "") {
    const std::vector<std::string> inputs = Keys(row.inputs), outputs = Keys(row.outputs);
    if (inputKey.empty() && !inputs.empty()) inputKey = inputs.front();
    std::vector<std::string> keys = Keys(op.requiredKeys);
    if (!inputKey.empty() && !Listed(keys, inputKey)) keys.push_back(inputKey);
    if (!Listed(keys, outputKey)) keys.push_back(outputKey);
    std::string statement = op.keyword;
    for (const std::string& key : keys) {
        std::string value = "1";
        if (key == outputKey) {
            value = target;
        } else if (key == inputKey) {
            value = "in.NQ3";
        } else if (Listed(inputs, key)) {
            value = "in2_" + key + ".QN3";
        } else if (Listed(outputs, key)) {
            value = "o_" + key + ".out";
        }
        statement += " " + key + "=" + value;
    }
    return statement + " ;\n";
}

class KeptFiles : public ::testing::TestWithParam<OperationEntry> {};

TEST_P(KeptFiles, NoOutputKeyNamesTheHistoryOrTheCompanionOfAnyInputKey) {
    const OperationEntry& op = GetParam();
    const StatementFiles* row = FindStatementFiles(op.keyword);
    ASSERT_NE(row, nullptr) << op.keyword << " names no files in the statement file table";
    const std::vector<std::string> outputs = Keys(row->outputs);
    if (outputs.empty()) GTEST_SKIP() << op.keyword << " writes no file its statement names";

    BatchWork work(kLx, kLy, kLz);
    WriteOldCube(work.File("in.NQ3"));
    ASSERT_TRUE(fs::exists(work.File("in.%%3")));
    WriteAll(work.File("obs.QNL"), "\nthe observation's history\n");
    // A read-only companion: its mode must stay too.
    fs::permissions(work.File("in.%%3"), fs::perms::owner_write, fs::perm_options::remove);

    // Every output key against the kept files; then every input key of the row, those a
    // mode leaves unread too, against the first output key: its file's companion is the
    // statement's, before any body runs.
    std::vector<std::tuple<std::string, std::string, std::string>> runs;  // output key, target, input key
    for (const std::string& key : outputs) {
        for (const char* target : {"obs.QNL", "./obs.QNL"}) runs.emplace_back(key, target, "");
        if (!Keys(row->inputs).empty()) runs.emplace_back(key, "in.%%3", "");
    }
    for (const std::string& input : Keys(row->inputs))
        if (input != Keys(row->inputs).front()) runs.emplace_back(outputs.front(), "in.%%3", input);
    for (const auto& [key, target, input] : runs) {
        const std::string statement = StatementFor(op, *row, key, target, input);
        SCOPED_TRACE(statement);
        const auto before = Snapshot(work);
        const std::string history = ReadAll(work.File("obs.QNL"));
        EXPECT_EQ(work.RunMacro(statement), kBatchExitRuntimeError) << work.ErrorOutput();
        EXPECT_TRUE(Contains(work.ErrorOutput(), "The output file is also an input file of the task\n" + target))
            << work.ErrorOutput();
        EXPECT_EQ(Snapshot(work), before);
        const std::string after = ReadAll(work.File("obs.QNL"));
        ASSERT_EQ(after.compare(0, history.size(), history), 0) << after;
        for (const std::string& line : Lines(after.substr(history.size())))
            EXPECT_TRUE(StatementLine(line, op.keyword)) << line;
    }
}

INSTANTIATE_TEST_SUITE_P(EveryKeyword, KeptFiles, ::testing::ValuesIn(OperationTable()),
                         [](const ::testing::TestParamInfo<OperationEntry>& info) {
                             std::string name = info.param.keyword;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return "k" + name;
                         });

// An old-format output is written with its companion: one that names an input is refused
// with the data file, before either is made.
TEST(KeptFiles, AnOldFormatOutputsCompanionNeverReplacesAnInput) {
    BatchWork work(kLx, kLy, 1);
    WriteImageFile(work.File("ph.%%%"), kLx, kLy, Ramp(kLx * kLy));
    const auto before = Snapshot(work);
    EXPECT_EQ(work.RunMacro("OLDPHASE fin=ph.%%% fout=ph.NQ2 ;\n"), kBatchExitRuntimeError);
    EXPECT_TRUE(Contains(work.ErrorOutput(), "The output file is also an input file of the task\nph.%%%"))
        << work.ErrorOutput();
    EXPECT_EQ(Snapshot(work), before);
}

// ---- the run's own files ----------------------------------------------------------------

// QNwT1 or QNwT0 stopped after a minute, should it wait on a pipe: its code is then 124.
constexpr const char* kNoHang = "timeout 60";

class OwnFiles : public ::testing::Test {
protected:
    OwnFiles() : work_(kLx, kLy, kLz) {}

    int Run(const std::string& program, const std::string& arguments, std::string* out = nullptr) {
        const int code = RunProgram(program, arguments, settings_.path().string(), work_.File("out.txt"),
                                    work_.File("err.txt"), kNoHang);
        if (out) *out = ReadAll(work_.File("out.txt"));
        return code;
    }
    std::string Dir() const { return work_.Dir(); }

    BatchWork work_;
    TempDir settings_;
};

TEST_F(OwnFiles, AParameterFileOrMacroThatIsNoRegularFileIsRefusedAtOnce) {
    WriteAll(work_.File("m.QNM"), "DUMMY ;\n");
    ASSERT_EQ(::mkfifo(work_.File("pipe.QNP").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(work_.File("pipe.QNM").c_str(), 0600), 0);
    fs::create_directory(work_.File("folder.QNP"));
    fs::create_directory(work_.File("folder.QNM"));
    struct Case {
        const char* parameters;
        const char* macro;
        int code;
    };
    for (const Case& c : {Case{"pipe.QNP", "m.QNM", kBatchExitParameterFile},
                          Case{"folder.QNP", "m.QNM", kBatchExitParameterFile},
                          Case{"obs.QNP", "pipe.QNM", kBatchExitMacroFile},
                          Case{"obs.QNP", "folder.QNM", kBatchExitMacroFile},
                          Case{"obs.QNP", "obs.QNP", kBatchExitMacroFile},
                          Case{"obs.QNP", "./obs.QNP", kBatchExitMacroFile}}) {
        SCOPED_TRACE(std::string(c.parameters) + " " + c.macro);
        const std::string parameters = ReadAll(work_.File("obs.QNP"));
        EXPECT_EQ(Run("QNwT1", Dir() + " " + c.parameters + " " + c.macro), c.code)
            << ReadAll(work_.File("err.txt"));
        EXPECT_EQ(ReadAll(work_.File("obs.QNP")), parameters);
        EXPECT_FALSE(fs::exists(work_.File("obs.QNL")));  // nothing ran
    }
}

TEST_F(OwnFiles, AQnbListThatIsNoRegularFileIsRefusedAtOnce) {
    ASSERT_EQ(::mkfifo(work_.File("pipe.QNB").c_str(), 0600), 0);
    fs::create_directory(work_.File("folder.QNB"));
    for (const char* list : {"pipe.QNB", "folder.QNB"}) {
        std::string out;
        EXPECT_EQ(Run("QNwT0", work_.File(list), &out), kGlobalExitUsage) << list << out;
        EXPECT_TRUE(Contains(out, "Cannot read the QNB file")) << out;
    }
}

// QNwT0 names its list to each QNwT1 it starts: no statement of the runs writes over it.
TEST_F(OwnFiles, NoStatementOfAQnbRunWritesOverItsList) {
    WriteCubeFile(work_.File("c.QN3"), kLx, kLy, kLz, Ramp(kLx * kLy * kLz));
    const std::string list = work_.File("night.QNB");
    WriteAll(work_.File("m.QNM"), "SUM3D2D fin=c.QN3 fout=" + list + " ;\n");
    const std::string qnb = Dir() + " obs.QNP m.QNM\n";
    WriteAll(list, qnb);
    std::string out;
    EXPECT_EQ(Run("QNwT0", list, &out), kGlobalExitSomeFailed) << out;
    EXPECT_TRUE(Contains(out, "runtime error")) << out;
    EXPECT_EQ(ReadAll(list), qnb);
    EXPECT_TRUE(Contains(ReadAll(work_.File("obs.QNL")), "The output file is also an input file of the task"));
}

TEST_F(OwnFiles, WhatFollowsTheMacrosLastSemicolonIsIgnoredOrStopsTheReplay) {
    const std::string unended = "SUM3D2D fin=c.QN3 fout=s.QN2 first=1 last=2 " + std::string(40, 'x') + "END";
    struct Case {
        std::string tail;
        int code;
    };
    const Case cases[] = {
        {"\r\n\t  \r\n", kBatchExitEndOfFile},
        {std::string("\n\0\x1A", 3), kBatchExitEndOfFile},
        {"\n// the end, with no semicolon\n", kBatchExitEndOfFile},
        {"\n" + unended + "\n", kBatchExitRuntimeError},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.tail));
        fs::remove(work_.File("obs.QNL"));
        EXPECT_EQ(work_.RunMacro("DUMMY ;\n" + c.tail), c.code) << work_.ErrorOutput();
        const std::string qnl = ReadAll(work_.File("obs.QNL"));
        EXPECT_TRUE(Contains(qnl, "H01 DUMMY Ended")) << qnl;  // what came before its end ran
        EXPECT_FALSE(fs::exists(work_.File("s.QN2")));
        if (c.code == kBatchExitEndOfFile) continue;
        // The log names the statement by its first 60 characters, and runs nothing of it.
        EXPECT_TRUE(Contains(qnl, "\"" + unended.substr(0, 60) + "\"")) << qnl;
        EXPECT_FALSE(Contains(qnl, unended.substr(0, 61))) << qnl;
        EXPECT_FALSE(Contains(qnl, "Macro: SUM3D2D")) << qnl;
        EXPECT_TRUE(Contains(qnl, "<== Batch aborted on error")) << qnl;
    }
}

}  // namespace
}  // namespace qnw::test
