// Statement values a user writes by hand, run as a user runs them: QNwT1 in command-line
// batch mode on one small working directory. Every refused statement stops the macro with
// its three error lines and leaves no output behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "nucleus/command_line_batch.h"
#include "tests/app/run_program.h"
#include "tests/support/data_files.h"
#include "tests/support/temp_dir.h"

namespace qnw::test {
namespace {

struct RefusalCase {
    const char* keyword;    // what the case is about
    std::string statement;  // one statement of the macro
    const char* line;       // a line of the three error lines
};

// Runs each case as a macro of its own and checks that it stopped on the expected line
// and that the output it names was never made.
void ExpectRefused(const BatchWork& work, const std::vector<RefusalCase>& cases,
                   const char* output = "o.QN2") {
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.statement);
        std::filesystem::remove(work.File(output));
        EXPECT_EQ(work.RunMacro(c.statement + "\n"), kBatchExitRuntimeError) << c.keyword;
        const std::string err = work.ErrorOutput();
        EXPECT_NE(err.find(c.line), std::string::npos) << c.keyword << ": " << err;
        EXPECT_FALSE(std::filesystem::exists(work.File(output))) << c.keyword;
    }
}

// Every number key reads only a whole finite number, a word without "=" stops the
// statement, and keys a body cannot run without are required.
TEST(StatementValuesBatch, TheParserRefusesWhatNoNumberOrPairIs) {
    BatchWork work(2, 2, 2);
    WriteImageFile(work.File("i.QN2"), 2, 2, {1, 2, 3, 4});
    WriteImageFile(work.File("j.QN2"), 2, 2, {5, 6, 7, 8});
    WriteCubeFile(work.File("c.QN3"), 2, 2, 2, Ramp(8));
    const std::string shift = "GEOMETRY oper=0 fin=i.QN2 fout=o.QN2 shiftY=0 shiftZ=0 subst=-1 ";
    const std::vector<RefusalCase> cases = {
        {"GEOMETRY", shift + "shiftX=abc ;", "The value of \"shiftX\" is not a finite number"},
        {"GEOMETRY", shift + "shiftX=nan ;", "The value of \"shiftX\" is not a finite number"},
        {"GEOMETRY", shift + "shiftX=inf ;", "The value of \"shiftX\" is not a finite number"},
        {"GEOMETRY", shift + "shiftX=-inf ;", "The value of \"shiftX\" is not a finite number"},
        {"2D_ENHANCE",
         "2D_ENHANCE fin=i.QN2 fout=o.QN2 x1=1 y1=1 x2=2 y2=2 x0=1 y0=1 sigma=nan ;",
         "The value of \"sigma\" is not a finite number"},
        {"MOSAIC", "MOSAIC fin1=i.QN2 fin2=j.QN2 fout=o.QN2 mode=0 x0=1 y0=1 lx=2 ly=2 a=inf ;",
         "The value of \"a\" is not a finite number"},
        {"ARITHM", "ARITHM fin=i.QN2 fout=o.QN2 oper=0 a= b=0 ;",
         "The value of \"a\" is not a finite number"},
        {"ARITHM", "ARITHM fin=i.QN2 fout=o.QN2 oper=0 a=1.5x b=0 ;",
         "The value of \"a\" is not a finite number"},
        {"ARITHM", "ARITHM fin=i.QN2 fout=o.QN2 oper=0 a=1 b=0 maskv_v1=nan ;",
         "The value of \"maskv_v1\" is not a finite number"},
        // A blank inside a name: the rest of the name would be dropped, and every key after it.
        {"PHOTOM_CHNL", "PHOTOM_CHNL fin=c.QN3 fphotom=p.QNX fout=my o.QN2 ;",
         "The word \"o.QN2\" after \"fout\" has no \"=\""},
        {"ARITHM", "ARITHM fin=i.QN2 fout=o.QN2 oper=0 a=1 then b=0 ;",
         "The word \"then\" after \"a\" has no \"=\""},
        // Without oper the copy would pick its fields by a silent 0.
        {"COPYPAR", "COPYPAR fin=i.QN2 fout=j.QN2 ;", "parameter \"oper\" is missing"},
    };
    ExpectRefused(work, cases);
    EXPECT_FALSE(std::filesystem::exists(work.File("my")));
    EXPECT_EQ(ReadAll(work.File("j.QN2")), [&] {
        TempDir fresh;
        WriteImageFile(fresh.file("j.QN2"), 2, 2, {5, 6, 7, 8});
        return ReadAll(fresh.file("j.QN2"));
    }());

    // The forms a number is written in still run.
    ASSERT_EQ(work.RunMacro("ARITHM fin=i.QN2 fout=o.QN2 oper=0 a=2. b=-0.5 ;\n"
                            "ARITHM fin=o.QN2 fout=p.QN2 oper=0 a=1e0 b=+.5 ;\n"),
              kBatchExitEndOfFile)
        << work.ErrorOutput();
    EXPECT_TRUE(std::filesystem::exists(work.File("p.QN2")));
}

}  // namespace
}  // namespace qnw::test
