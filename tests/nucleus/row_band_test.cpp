// The band of rows about the current one: what it hands out at every row of a walk down
// an image or a cube, that it reads each input row once, and that a failed read stops
// the body with the run's error lines.
#include <gtest/gtest.h>

#include <vector>

#include "common/file_table.h"
#include "nucleus/row_band.h"
#include "nucleus/task_body.h"
#include "nucleus/task_data_files.h"
#include "tests/nucleus/nucleus_test_env.h"
#include "tests/support/data_files.h"

namespace qnw {
namespace {

class RowBandTest : public ::testing::Test {
protected:
    void Start(int lx, int ly, int lz) {
        ModifyCurrentParameters([&](ParameterSet& s) {
            s.lx = lx;
            s.ly = ly;
            s.lz = lz;
        });
        run_ = env_.Attach(0, "DUMMY ;");
        run_->Parameters = CurrentParameters();
        body_.emplace(*run_);
    }
    // Value of channel k of pixel (x, y) in the ramp files below.
    float At(int x, int y, int k, int lx, int lz) const {
        return static_cast<float>((y * lx + x) * lz + k);
    }

    test::NucleusEnv env_;
    TaskRunPtr run_;
    std::optional<TaskBodyRuntime> body_;
};

TEST_F(RowBandTest, WalkHandsOutTheRowsAboutEachRowAndReadsEachRowOnce) {
    struct Case {
        int lx, ly, lz, radius, kind;
    };
    const Case cases[] = {
        {3, 5, 2, 1, kDataKindCube},
        {2, 4, 3, 0, kDataKindCube},
        {2, 3, 2, 7, kDataKindCube},  // a band taller than the image
        {4, 6, 1, 2, kDataKindImage},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.lx << "x" << c.ly << "x" << c.lz << " r=" << c.radius);
        Start(c.lx, c.ly, c.lz);
        const std::string path = env_.dir_.file(c.kind == kDataKindCube ? "in.QN3" : "in.QN2");
        const int depth = c.kind == kDataKindCube ? c.lz : 1;
        const std::size_t n = static_cast<std::size_t>(c.lx * c.ly * depth);
        if (c.kind == kDataKindCube)
            test::WriteCubeFile(path, c.lx, c.ly, c.lz, test::Ramp(n));
        else
            test::WriteImageFile(path, c.lx, c.ly, test::Ramp(n));
        int kind = 0;
        ASSERT_EQ(body_->OpenInput(0, path, kind, kOpenHintName), 0);
        RowBand band(*body_, 0, kind, c.radius, path, "Error reading");
        EXPECT_EQ(band.Depth(), depth);
        for (int y = 0; y < c.ly; ++y) {
            ASSERT_EQ(band.MoveTo(y), 0);
            for (int row = y - c.radius - 2; row <= y + c.radius + 2; ++row) {
                const bool present = row >= 0 && row < c.ly && row >= y - c.radius && row <= y + c.radius;
                ASSERT_EQ(band.Row(row).size(), present ? static_cast<std::size_t>(c.lx * depth) : 0u)
                    << "row " << row << " at " << y;
                EXPECT_TRUE(band.Spectrum(row, -1).empty());
                EXPECT_TRUE(band.Spectrum(row, c.lx).empty());
                if (!present) continue;
                for (int x = 0; x < c.lx; ++x) {
                    const std::span<const float> s = band.Spectrum(row, x);
                    ASSERT_EQ(s.size(), static_cast<std::size_t>(depth));
                    for (int k = 0; k < depth; ++k) ASSERT_EQ(s[k], At(x, row, k, c.lx, depth));
                }
            }
        }
        if (c.kind == kDataKindCube) {
            // Every spectrum was read once: the file's sequential reads are at its end.
            std::vector<float> more(static_cast<std::size_t>(c.lz));
            EXPECT_NE(KxeRead3DBlitz(run_->FileTable, 0, more), 0);
        }
        ASSERT_EQ(KxeCloseAll(run_->FileTable), 0);
    }
}

TEST_F(RowBandTest, FailedReadStopsTheBodyWithTheRunsErrorLines) {
    Start(2, 4, 3);
    const std::string path = env_.dir_.file("in.QN3");
    test::WriteCubeFile(path, 2, 4, 3, test::Ramp(24));
    int kind = 0;
    ASSERT_EQ(body_->OpenInput(0, path, kind, kOpenHintName), 0);
    RowBand band(*body_, 0, kind, 1, path, "Error reading the cube");
    ASSERT_EQ(band.MoveTo(0), 0);
    ASSERT_EQ(KxeCloseAll(run_->FileTable), 0);  // as an abort leaves the run's files
    EXPECT_EQ(band.MoveTo(1), 1);
    EXPECT_EQ(run_->ErrorLines().ErrorMessage, "Error reading the cube");
    EXPECT_EQ(run_->ErrorLines().ErrorFile, path);
    EXPECT_TRUE(band.Row(2).empty());  // the row that could not be read is not handed out
    EXPECT_EQ(band.Row(1)[0], 6.0f);
}

}  // namespace
}  // namespace qnw
