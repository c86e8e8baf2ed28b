// Every cube operation that forms a mean, a level or a ratio, on values near the float
// range: the exact result rounded once where it fits a float, a null counted in the book
// where it does not, and never the largest float standing in for an overflow.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "cubeops/continuum_ops.h"
#include "cubeops/correct_ops.h"
#include "cubeops/geometry_ops.h"
#include "cubeops/peculiar_corr_ops.h"
#include "cubeops/sigma_ops.h"
#include "cubeops/smoothing_ops.h"
#include "cubeops/sub_entity_ops.h"
#include "nucleus/task_log.h"
#include "tests/support/task_test_fixture.h"

namespace qnw {
namespace {

constexpr float N = kNullValue;
constexpr float H = 3e38f;  // near the top of the range

class NearFloatRange : public test::TaskTest {
protected:
    NearFloatRange()
        : TaskTest(4, 1, 1, {{"SMOOTHZ", RunSmoothZ},
                             {"SMOOTHXY", RunSmoothXY},
                             {"SUB_ENTITY", RunSubEntity},
                             {"GEOMETRY", RunGeometry},
                             {"SIGMA", RunSigma},
                             {"SUBSTR_CONT", RunSubstrCont},
                             {"CORRECT", RunCorrect},
                             {"PECULIAR_CORR", RunPeculiarCorr}}) {}
};

TEST_F(NearFloatRange, MeansLevelsAndRatiosKeepWhatFitsAndCountWhatDoesNot) {
    struct Case {
        const char* what;
        int lx, ly, lz;
        bool cube;
        std::vector<float> in;
        std::string keys;  // after "KEYWORD fin=.. fout=..", "@" the working directory
        std::vector<float> out;
        int counted;  // values the book counts as written null
    };
    const float L = -2.9e38f;  // near the bottom, above the null threshold
    // Means and levels as a double sum gives them, rounded once.
    const float third = static_cast<float>((2.0 * H + L) / 3.0);
    const float level = static_cast<float>((static_cast<double>(H) + 3.0 * L) / 4.0);
    const Case cases[] = {
        {"SMOOTHZ square", 1, 1, 4, true, {H, H, H, L}, "SMOOTHZ square=3", {third, H, third, third}, 0},
        {"SMOOTHXY square", 3, 1, 1, false, {H, H, H}, "SMOOTHXY square=3", {H, H, H}, 0},
        {"SMOOTHXY sharpen beyond", 7, 1, 1, false, {0, 0, 0, H, 0, 0, 0}, "SMOOTHXY other=6", {}, -1},
        {"SUB_ENTITY binning", 4, 1, 1, false, {H, H, L, L},
         "SUB_ENTITY fadp=@sub/o.QNP nbdim=2 x1=1 x2=4 stepx=2 modex=1 y1=1 y2=1 stepy=1 modey=0", {H, L}, 0},
        {"GEOMETRY half a pixel", 4, 1, 1, false, {H, H, H, H},
         "GEOMETRY oper=0 shiftX=0.5 shiftY=0.000000 shiftZ=0.000000 subst=1", {}, 0},
        {"SIGMA neighbours' mean", 1, 1, 12, true, {H, H, H, H, H, 0, H, H, H, H, H, H},
         "SIGMA oper=1 deriv=0 sigma=3 iter=1", std::vector<float>(12, H), 0},
        // The level fits; the first channel less it does not: a counted null.
        {"SUBSTR_CONT mean level", 1, 1, 4, true, {H, L, L, L}, "SUBSTR_CONT oper=2 mode_emiss=0",
         {N, L - level, L - level, L - level}, 1},
        {"CORRECT channel between", 1, 1, 3, true, {H, 0, H}, "CORRECT oper=2 from1=2 to1=2", {H, H, H}, 0},
        {"CORRECT line between", 1, 3, 1, false, {H, 0, H}, "CORRECT oper=0 from1=2 to1=2", {H, H, H}, 0},
        {"PECULIAR_CORR mix", 1, 1, 4, true, {H, H, H, H}, "PECULIAR_CORR oper=0", {H, H, H, H}, 0},
    };
    std::filesystem::create_directories(F("sub"));
    for (const Case& c : cases) {
        SetSize(c.lx, c.ly, c.lz);
        const std::string in = F(c.cube ? "in.QN3" : "in.QN2");
        const bool sub = std::string(c.keys).rfind("SUB_ENTITY", 0) == 0;
        const std::string out = F(std::string(sub ? "sub/" : "") + (c.cube ? "o.QN3" : "o.QN2"));
        if (c.cube) WriteCube(in, c.in);
        else WriteImage(in, c.in);
        std::string keys;
        for (char ch : c.keys) keys += ch == '@' ? F("") : std::string(1, ch);
        const std::string keyword = keys.substr(0, keys.find(' '));
        const std::string statement = keyword + " fin=" + in + " fout=" + out + keys.substr(keyword.size()) + " ;";
        ASSERT_EQ(Run(statement), 0) << c.what << ": " << Errors().ErrorMessage;
        ParameterSet binned;  // the sub-image: every other column
        binned.lx = c.lx / 2, binned.ly = c.ly, binned.lz = c.lz;
        const std::vector<float> got =
            sub ? ReadValues(out, binned) : ReadValues(out, c.cube ? kDataKindCube : kDataKindImage);
        int nulls = 0;
        for (float v : got) {
            EXPECT_NE(std::fabs(v), FLT_MAX) << c.what;
            nulls += v == N;
        }
        if (!c.out.empty()) {
            EXPECT_EQ(got, c.out) << c.what;
        }
        if (c.counted < 0) {
            EXPECT_GT(nulls, 0) << c.what;
        }
        const int counted = c.counted < 0 ? nulls : c.counted;
        const std::string line = "Non-finite values written as null: " + std::to_string(counted) + "\n";
        if (counted > 0) {
            EXPECT_NE(Book().find(line), std::string::npos) << c.what << "\n" << Book();
        } else {
            EXPECT_EQ(Book().find("Non-finite values written as null"), std::string::npos) << c.what << "\n" << Book();
        }
        if (std::string(c.what).rfind("GEOMETRY", 0) == 0) {
            for (float v : got) EXPECT_TRUE(v == H || v == 1.0f) << c.what << " " << v;
        }
    }
}

}  // namespace
}  // namespace qnw
