// The finesse on generated calibration cubes: the aligned sum, its crossings, the null,
// one-row and wrapped-phase cases, and the dialog's checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "common/file_table.h"
#include "common/parameter_set.h"
#include "fabryperot/finesse.h"
#include "tests/support/data_files.h"
#include "tests/support/dialog_outcome.h"
#include "tests/support/fabry_perot_generator.h"
#include "tests/support/temp_dir.h"

namespace qnw {
namespace {

constexpr int kLx = 12, kLy = 10, kLz = 24;

class Finesse : public ::testing::Test {
protected:
    Finesse() {
        set_.lx = kLx;
        set_.ly = kLy;
        set_.lz = kLz;
        set_.workingDirectory = dir_.path().string();
    }
    // A calibration line of FWHM 4 channels at each pixel's phase.
    void WriteCalibration(const std::function<float(int, int)>& phase) {
        std::vector<float> cube, map;
        for (int y = 0; y < kLy; ++y)
            for (int x = 0; x < kLx; ++x) {
                std::vector<float> s(kLz, 10.0f);
                test::AddPeriodicGaussian(s, phase(x, y), 1000.0f, 4.0f / 2.354820045f);
                cube.insert(cube.end(), s.begin(), s.end());
                map.push_back(phase(x, y));
            }
        test::WriteCubeFile(dir_.file("cal.QN3"), kLx, kLy, kLz, cube);
        test::WriteImageFile(dir_.file("phase.QN2"), kLx, kLy, map);
    }
    FinesseResult Compute(FinesseZone zone, std::vector<int>* percents = nullptr) {
        FinesseResult r;
        DialogRefusal error;
        EXPECT_TRUE(ComputeFinesse(set_, zone, dir_.file("cal.QN3"), dir_.file("phase.QN2"),
                                   [percents](int p) {
                                       if (percents) percents->push_back(p);
                                   },
                                   r, error))
            << error.line1;
        EXPECT_FALSE(KxeIsOpen(SharedFileTable(), 1));
        EXPECT_FALSE(KxeIsOpen(SharedFileTable(), 2));
        return r;
    }
    test::TempDir dir_;
    ParameterSet set_;
};

TEST_F(Finesse, LinesOfFourChannelsGiveSix) {
    // Whole-channel phases: the width is measured on the samples themselves.
    WriteCalibration([](int x, int y) { return static_cast<float>((x + 3 * y) % kLz); });
    FinesseResult r = Compute({1, 1, kLx, kLy});
    EXPECT_EQ(r.pixels, kLx * kLy);
    EXPECT_NEAR(r.finesse, 6.0f, 0.05f);
    EXPECT_EQ(r.peak, 0);

    // Half-channel phases: the linear interpolation that moves each spectrum averages two
    // samples half a channel from the line's centre, which widens it a little.
    WriteCalibration([](int x, int y) { return static_cast<float>((x + 3 * y) % kLz) + 0.5f; });
    r = Compute({1, 1, kLx, kLy});
    EXPECT_NEAR(r.finesse, 5.84f, 0.05f);

    // Phases far outside the cycle, negative, or lz + 0.5: the same as their place in it.
    WriteCalibration([](int x, int) { return x % 3 == 0 ? kLz + 0.5f : x % 3 == 1 ? -kLz * 1000.0f + 0.5f : 0.5f; });
    const FinesseResult wrapped = Compute({1, 1, kLx, kLy});
    EXPECT_NEAR(wrapped.finesse, r.finesse, 1e-3f);
}

TEST_F(Finesse, NullPhasesOneRowAndCrossingsApart) {
    WriteCalibration([](int x, int) { return x == 4 ? kNullValue : static_cast<float>(x); });
    // One pixel with a null phase: nothing summed, no width and no finesse, refused.
    FinesseResult r;
    DialogRefusal error;
    EXPECT_FALSE(ComputeFinesse(set_, {5, 3, 5, 3}, dir_.file("cal.QN3"), dir_.file("phase.QN2"), {}, r, error));
    EXPECT_EQ(error, (DialogRefusal{"Nothing found: no pixel of the zone has a phase", dir_.file("phase.QN2"),
                                    "Choose a zone of the rings"}));
    EXPECT_FALSE(KxeIsOpen(SharedFileTable(), 1));
    // One row: the progress stays at 0.
    std::vector<int> percents;
    r = Compute({1, 4, kLx, 4}, &percents);
    EXPECT_EQ(r.pixels, kLx - 1);
    EXPECT_EQ(percents, std::vector<int>{0});
    percents.clear();
    (void)Compute({1, 1, 2, 5}, &percents);
    EXPECT_EQ(percents, (std::vector<int>{0, 25, 50, 75, 100}));

    // A null value of a spectrum is left out of the sum, which is brought to every pixel:
    // its channel is worth the others' mean, not less. With a half-channel phase the null
    // spoils the two aligned channels it falls between, and they too are brought whole.
    std::vector<float> cube(kLx * kLy * kLz, 10.0f), map(kLx * kLy, 0.0f);
    cube[5] = kNullValue;                  // pixel (1, 1), channel 5, phase 0
    cube[kLz + 5] = kNullValue;            // pixel (2, 1), channel 5
    map[1] = 0.5f;                         // read between channels 4 and 5, 5 and 6
    test::WriteCubeFile(dir_.file("cal.QN3"), kLx, kLy, kLz, cube);
    test::WriteImageFile(dir_.file("phase.QN2"), kLx, kLy, map);
    r = Compute({1, 1, 3, 1});
    EXPECT_EQ(r.pixels, 3);
    EXPECT_EQ(r.profile, std::vector<float>(kLz, 30.0f));
    // A channel no pixel of the zone holds a value in: no line, refused.
    for (int x = 0; x < 3; ++x) cube[static_cast<std::size_t>(x * kLz + 7)] = kNullValue;
    map[1] = 0.0f;
    test::WriteCubeFile(dir_.file("cal.QN3"), kLx, kLy, kLz, cube);
    test::WriteImageFile(dir_.file("phase.QN2"), kLx, kLy, map);
    EXPECT_FALSE(ComputeFinesse(set_, {1, 1, 3, 1}, dir_.file("cal.QN3"), dir_.file("phase.QN2"), {}, r, error));
    EXPECT_EQ(error, (DialogRefusal{"Nothing found: channel 8 holds no value in the zone", dir_.file("cal.QN3"),
                                    "Choose a zone whose spectra hold values"}));

    // A triangle: the crossings come from the three channels about the first channel
    // below the half level on each side.
    r.profile.assign(kLz, 0.0f);
    const float tri[] = {2, 4, 6, 8, 6, 4, 2};
    for (int i = 0; i < 7; ++i) r.profile[static_cast<std::size_t>(i + 10)] = tri[i];
    MeasureFinesse(r);
    EXPECT_NEAR(r.left, 11.0f, 1e-4f);
    EXPECT_NEAR(r.right, 15.0f, 1e-4f);
    EXPECT_NEAR(r.finesse, 6.0f, 1e-3f);
    // The peak near the seam: the left crossing lies before channel 0, the width is whole.
    std::rotate(r.profile.begin(), r.profile.begin() + 12, r.profile.end());
    MeasureFinesse(r);
    EXPECT_NEAR(r.left, -1.0f, 1e-4f);
    EXPECT_NEAR(r.fwhm, 4.0f, 1e-4f);
}

TEST_F(Finesse, FailuresCloseTheFiles) {
    WriteCalibration([](int, int) { return 0.0f; });
    FinesseResult r;
    DialogRefusal error;
    EXPECT_FALSE(ComputeFinesse(set_, {1, 1, 2, 2}, dir_.file("cal.QN3"), dir_.file("none.QN2"), {}, r, error));
    EXPECT_EQ(error, (DialogRefusal{"Error opening the 2D input phase file", dir_.file("none.QN2"), ""}));
    EXPECT_FALSE(KxeIsOpen(SharedFileTable(), 1));
    EXPECT_FALSE(ComputeFinesse(set_, {1, 1, 2, 2}, dir_.file("phase.QN2"), dir_.file("phase.QN2"), {}, r, error));
    EXPECT_EQ(error, (DialogRefusal{"Error opening the 3D input data file", dir_.file("phase.QN2"), ""}));
}

TEST(FinesseModel, DefaultsAndChecksInOrder) {
    ParameterSet set;
    set.lx = 100;
    set.ly = 60;
    set.workingDirectory = "/obs";
    const FinesseFields defaults = FinesseDefaults(set);
    EXPECT_EQ(defaults.phase, "/obs/Phas_prb.QN2");
    EXPECT_EQ(defaults.editX1, "37");
    EXPECT_EQ(defaults.editY1, "22");
    EXPECT_EQ(defaults.editX2, "62");
    EXPECT_EQ(defaults.editY2, "37");
    struct Case {
        std::function<void(FinesseFields&)> change;
        DialogRefusal refusal;
    } cases[] = {
        {[](FinesseFields& f) { f.editY2 = 'a'; }, {"Zone coordinate illegal", "Y2", ""}},
        {[](FinesseFields& f) {
             f.editY1 = 'a';
             f.editX2 = "";
         },
         {"Zone coordinate illegal", "X2", ""}},
        {[](FinesseFields& f) { f.editX2 = "101"; }, {"Zone coordinate out of range", "X2", ""}},
        {[](FinesseFields& f) { f.editY1 = '0'; }, {"Zone coordinate out of range", "Y1", ""}},
        {[](FinesseFields& f) { f.editX1 = "70"; }, {"Zone coordinate X1 > X2", "", ""}},
        {[](FinesseFields& f) { f.editY1 = "40"; }, {"Zone coordinate Y1 > Y2", "", ""}},
        {[](FinesseFields& f) { f.cube.clear(); }, {"One of the input files is empty", "", ""}},
        {[](FinesseFields& f) { f.phase = "/obs/my phase.QN2"; },
         {"SPACES are not allowed in file or directory names !", "/obs/my phase.QN2", ""}},
    };
    for (const Case& c : cases) {
        FinesseFields f = defaults;
        f.cube = "/obs/cal.QN3";
        c.change(f);
        EXPECT_EQ(test::RefusalOf(CheckFinesse(f, set.lx, set.ly)), c.refusal) << c.refusal.line1;
    }
}

}  // namespace
}  // namespace qnw
