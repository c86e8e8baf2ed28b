// A null channel never leaks into its neighbours: every task that interpolates or averages
// channels, run by QNwT1 in command-line batch mode on a cube whose values lie between 100
// and 200 but for one channel of nulls, writes values that are null or lie within 100..200
// (no number mixed from the null), and writes some values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/parameter_file.h"
#include "common/parameter_set.h"
#include "fabryperot/seeing_ops.h"
#include "nucleus/command_line_batch.h"
#include "tests/app/run_program.h"
#include "tests/support/data_files.h"

namespace qnw::test {
namespace {

constexpr int kLx = 12, kLy = 10, kLz = 16, kNullChannel = 5;
constexpr float kLow = 100.0f, kHigh = 200.0f;

struct Row {
    const char* keyword;
    std::string statement;  // "@" stands for the working directory
    std::string output;     // the cube to look at
    int lz = kLz;           // its channels
};

void PrintTo(const Row& row, std::ostream* os) { *os << row.keyword; }

// The values of a data file the program wrote: they come first, in the host's order, before
// the trailer.
std::vector<float> ReadValues(const std::string& path, std::size_t count) {
    const std::string bytes = ReadAll(path);
    if (bytes.size() < count * sizeof(float)) return {};
    std::vector<float> values(count);
    std::memcpy(values.data(), bytes.data(), count * sizeof(float));
    return values;
}

std::string Keyed(const std::string& statement, const std::string& dir) {
    std::string s;
    for (char c : statement) s += c == '@' ? dir : std::string(1, c);
    return s;
}

std::vector<Row> Rows() {
    return {
        {"SMOOTHZ", "SMOOTHZ fin=@in.QN3 fout=@o.QN3 gauss=2.5 ;", "o.QN3"},
        {"SMOOTHXY", "SMOOTHXY fin=@in.QN3 fout=@o.QN3 square=3 ;", "o.QN3"},
        {"CORRRV", "CORRRV fref=@rv.QN2 fin=@in.QN3 fout=@o.QN3 xc=6 yc=5 ;", "o.QN3"},
        {"LAMBDA", "LAMBDA fin=@in.QN3 ph_prb=@ph.QN2 fout=@o.QN3 ;", "o.QN3"},
        {"GEOMETRY",
         "GEOMETRY oper=0 fin=@in.QN3 fout=@o.QN3 shiftX=0.000000 shiftY=0.000000 shiftZ=0.37 subst=-1 ;", "o.QN3"},
        {"USER_CUBE",
         "USER_CUBE fin=@in.QN3 fout=@sub/o.QN3 fadp=@sub/o.QNP nb_channels=23 lambda1=6554.30 delta_lambda=0.35 ;",
         "sub/o.QN3", 23},
        {"CORRECT", "CORRECT fin=@in.QN3 fout=@o.QN3 oper=2 from1=7 to1=9 ;", "o.QN3"},
        {"CORRECT_SEEING",
         "CORRECT_SEEING fin=@in.QN3 fout=@o.QN3 fseeing=@s.QNS ph_prb=@ph.QN2 oper=0 seeing_max=5 interp=1 ;",
         "o.QN3"},
        {"SUB_ENTITY",
         "SUB_ENTITY fin=@in.QN3 fout=@sub/o.QN3 fadp=@sub/o.QNP nbdim=3 x1=1 x2=12 stepx=1 modex=0 y1=1 y2=10 "
         "stepy=1 modey=0 z1=1 z2=15 stepz=3 modez=1 ;",
         "sub/o.QN3", 5},
    };
}

class NullChannel : public ::testing::TestWithParam<Row> {};

TEST_P(NullChannel, NoWrittenValueIsMixedFromTheNull) {
    const Row& row = GetParam();
    BatchWork work(kLx, kLy, kLz);
    work.WriteScannedLineParameters(kLx, kLy, kLz);
    std::vector<float> cube;
    for (int y = 0; y < kLy; ++y)
        for (int x = 0; x < kLx; ++x)
            for (int k = 0; k < kLz; ++k)
                cube.push_back(k == kNullChannel ? kNullValue
                                                 : 150.0f + 45.0f * std::sin(0.7f * k + 0.3f * x - 0.2f * y));
    WriteCubeFile(work.File("in.QN3"), kLx, kLy, kLz, cube);
    std::vector<float> phase(kLx * kLy), rv(kLx * kLy);
    for (int i = 0; i < kLx * kLy; ++i) {
        phase[static_cast<std::size_t>(i)] = 0.37f * static_cast<float>(i % kLx);
        rv[static_cast<std::size_t>(i)] = 3.0f * static_cast<float>(i % kLx) - 10.0f;
    }
    WriteImageFile(work.File("ph.QN2"), kLx, kLy, phase);
    WriteImageFile(work.File("rv.QN2"), kLx, kLy, rv);
    std::string qns;
    for (int k = 0; k < kLz; ++k) qns += QnsLine(0.3f * static_cast<float>(k % 3), -0.4f, 2.0f + 0.1f * k, k + 1);
    WriteAll(work.File("s.QNS"), qns + kQnsCaption);
    std::filesystem::create_directories(work.File("sub"));

    ASSERT_EQ(work.RunMacro(Keyed(row.statement, work.Dir()) + "\n"), kBatchExitEndOfFile) << work.ErrorOutput();
    const std::vector<float> out = ReadValues(work.File(row.output), std::size_t(kLx * kLy * row.lz));
    ASSERT_FALSE(out.empty());
    std::size_t values = 0;
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (out[i] == kNullValue) continue;
        ++values;
        ASSERT_GE(out[i], kLow) << "value " << i;
        ASSERT_LE(out[i], kHigh) << "value " << i;
    }
    EXPECT_GT(values, out.size() / 2);
}

INSTANTIATE_TEST_SUITE_P(EveryTaskThatMixesChannels, NullChannel, ::testing::ValuesIn(Rows()),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.keyword); });

}  // namespace
}  // namespace qnw::test
