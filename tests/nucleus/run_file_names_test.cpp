// The one check of a run's file names: every spelling of an input is refused as an
// output, what is no regular file is neither read nor replaced, and the refusal's lines
// stay the run's lines whatever the body adds.
#include "nucleus/run_file_names.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "common/file_replacement.h"
#include "nucleus/task_body.h"
#include "nucleus/task_data_files.h"
#include "tests/nucleus/nucleus_test_env.h"

namespace qnw {
namespace {

namespace fs = std::filesystem;
using Refusal = RunFileNames::Refusal;

TEST(RunFileNames, EverySpellingOfAnInputIsRefusedAsAnOutput) {
    test::TempDir dir;
    const std::string in = dir.file("in.QN2");
    test::WriteAll(in, "data");
    fs::create_directories(dir.file("sub"));
    fs::create_symlink(in, dir.file("link.QN2"));
    fs::create_hard_link(in, dir.file("hard.QN2"));
    RunFileNames names;
    std::string other;
    ASSERT_EQ(names.AddInput(in, other), Refusal::kNone);
    for (const std::string& out : {in, dir.path().string() + "/./in.QN2", dir.file("sub/../in.QN2"),
                                   dir.file("link.QN2"), dir.file("hard.QN2")}) {
        other.clear();
        EXPECT_EQ(names.AddOutput(out, other), Refusal::kOutputIsInput) << out;
        EXPECT_EQ(other, in) << out;
    }
    // Another name is an output; written anew it stays one, and it is no input then.
    EXPECT_EQ(names.AddOutput(dir.file("out.QN2"), other), Refusal::kNone);
    EXPECT_EQ(names.AddOutput(dir.file("sub/../out.QN2"), other), Refusal::kNone);
    other.clear();
    EXPECT_EQ(names.AddInput(dir.file("out.QN2"), other), Refusal::kOutputIsInput);
    EXPECT_EQ(other, dir.file("out.QN2"));
    // Names the run keeps without reading them.
    names.Reserve(dir.file("obs.QNP"));
    EXPECT_EQ(names.AddOutput(dir.file("sub/../obs.QNP"), other), Refusal::kOutputIsInput);
    // Two outputs of a statement: one file by two spellings, even before it exists.
    std::string first, second;
    EXPECT_EQ(names.CheckStatementOutputs({dir.file("a.BMP"), "", dir.file("sub/../a.BMP")}, first, second),
              Refusal::kTwoOutputs);
    EXPECT_EQ(first, dir.file("a.BMP"));
    EXPECT_EQ(names.CheckStatementOutputs({dir.file("a.BMP"), dir.file("b.BMP")}, first, second),
              Refusal::kNone);
}

// A name of the shapes the program gives its own files would be taken by a later sweep
// for a leftover: no output takes one, whoever's host or process it names, and an input
// of that shape is read as any other.
TEST(RunFileNames, NoOutputTakesANameOfTheProgramsOwnShapes) {
    test::TempDir dir;
    const std::string host = HostTag();
    test::WriteAll(dir.file("in.QN3"), "data");
    test::WriteAll(dir.file(".x.qnwbak.h.7.1.QN3"), "kept by a commit");
    fs::create_symlink(dir.file(".x.qnwbak.h.7.1.QN3"), dir.file("link.QN3"));
    RunFileNames names;
    std::string other;
    for (const std::string& out :
         {dir.file(".obj.qnwtmp." + host + ".123.1.QN3"), dir.file(".o.qnwbak.elsewhere.9.4"),
          dir.file(".o.qnwrec." + host + ".9.4.QN2"), dir.file("__info00_batch." + host + ".4242.tmp"),
          dir.file("__log_batch.h.1.tmp"), dir.file("link.QN3")}) {
        EXPECT_EQ(names.AddOutput(out, other), Refusal::kOutputIsInput) << out;
        EXPECT_EQ(names.CheckOutput(out, other), Refusal::kOutputIsInput) << out;
    }
    for (const std::string& out : {dir.file("obj.qnwtmp.h.1.1.QN3"), dir.file("__info00.tmp"),
                                   dir.file(".obj.QN3"), dir.file("__info00_batch.tmp")})
        EXPECT_EQ(names.AddOutput(out, other), Refusal::kNone) << out;
    EXPECT_EQ(names.AddInput(dir.file(".obj.qnwtmp." + host + ".123.1.QN3"), other), Refusal::kNone);
}

TEST(RunFileNames, AFileAnotherNamesIsAnInputWhateverItIsOnTheDisk) {
    test::TempDir dir;
    ASSERT_EQ(::mkfifo(dir.file("pipe.QNA").c_str(), 0644), 0);
    RunFileNames names;
    std::string other;
    // Absent, or a pipe no one opens: neither is refused, and no output takes either name.
    for (const std::string& named : {dir.file("absent.QNA"), dir.file("pipe.QNA")}) {
        EXPECT_EQ(names.AddNamedInput(named, other), Refusal::kNone) << named;
        other.clear();
        EXPECT_NE(names.AddOutput(dir.file("sub/../") + fs::path(named).filename().string(), other), Refusal::kNone)
            << named;
    }
    EXPECT_EQ(names.AddOutput(dir.file("out.QN3"), other), Refusal::kNone);
    other.clear();
    EXPECT_EQ(names.AddNamedInput(dir.file("out.QN3"), other), Refusal::kOutputIsInput);
    EXPECT_EQ(other, dir.file("out.QN3"));
}

TEST(RunFileNames, WhatIsNoRegularFileIsNeitherReadNorReplaced) {
    test::TempDir dir;
    ASSERT_EQ(::mkfifo(dir.file("pipe").c_str(), 0644), 0);
    fs::create_directories(dir.file("folder"));
    RunFileNames names;
    std::string other;
    for (const std::string& name : {dir.file("pipe"), dir.file("folder"), std::string("/dev/zero")}) {
        EXPECT_EQ(names.AddInput(name, other), Refusal::kInputNotRegular) << name;
        EXPECT_EQ(names.AddOutput(name, other), Refusal::kOutputNotRegular) << name;
    }
    EXPECT_EQ(names.AddOutput("/dev/full", other), Refusal::kOutputNotRegular);
}

// The refusal names its cause even when the body, as bodies do, fails the open with its
// own lines afterwards.
TEST(RunFileNames, TheRefusalLinesStayTheRunsLines) {
    test::NucleusEnv env;
    TaskRunPtr run = env.Attach(3, "DUMMY;");
    run->Parameters = CurrentParameters();
    const std::string in = env.dir_.file("in.QN2"), out = env.dir_.file("out.QN2");
    test::WriteAll(in, "data");
    ASSERT_EQ(DeclareRunInput(*run, in), 0);
    TaskBodyRuntime body(*run);
    EXPECT_EQ(body.CreateOutput(1, kDataKindImage, env.dir_.path().string() + "/./in.QN2"), 1);
    const TaskErrorLines lines = run->ErrorLines();
    EXPECT_EQ(lines.ErrorMessage, "The output file is also an input file of the task");
    EXPECT_EQ(lines.ErrorFile, env.dir_.path().string() + "/./in.QN2");
    EXPECT_EQ(lines.ErrorHint, in);
    EXPECT_EQ(test::ReadAll(in), "data");
    EXPECT_FALSE(fs::exists(out));
}

}  // namespace
}  // namespace qnw
