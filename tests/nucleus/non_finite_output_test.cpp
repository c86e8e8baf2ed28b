// Whatever a body computes, no data file it writes holds a NaN or an infinity: each such
// value lands as a null and the book counts them before "Correct end".
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "nucleus/task_body.h"
#include "tests/support/task_test_fixture.h"

namespace qnw {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

class NonFiniteOutput : public test::TaskTest {
protected:
    // The sizes 2, 2 and 3 set every buffer below: a row holds two values, an image two rows, a
    // spectrum three values and the cube 2 x 2 x 3 = 12.
    NonFiniteOutput() : TaskTest(2, 2, 3, {}) {}
};

TEST_F(NonFiniteOutput, EveryWriteTurnsNaNAndInfinitiesIntoCountedNulls) {
    const std::string image = F("i.QN2"), cube = F("c.QN3");
    RegisterTaskBody("DUMMY", [&](TaskRun& run) {
        TaskBodyRuntime body(run);
        if (body.CreateOutput(0, kDataKindImage, image)) return 1;
        if (body.CreateOutput(1, kDataKindCube, cube)) return 1;
        // kNullValue is finite and already a null, so it comes back unchanged and adds nothing to
        // the count, while the -kInf beside it is replaced and counted.
        const std::vector<float> row0{kNaN, 7.0f}, row1{kNullValue, -kInf};
        if (body.WriteRow(0, 0, row0, image, "w")) return 1;
        if (body.WriteRow(0, 1, row1, image, "w")) return 1;
        const std::vector<float> s0{1.0f, kInf, 3.0f}, s1{4.0f, 5.0f, 6.0f};
        if (body.WriteNextSpectrum(1, s0, cube, "w")) return 1;
        if (body.WriteNextSpectrum(1, s1, cube, "w")) return 1;
        // Two spectra go out in one call. 3.0e38f lies just under the largest float, about 3.4e38,
        // and must be kept as a number.
        const std::vector<float> pair{kNaN, 8.0f, 9.0f, 10.0f, 11.0f, 3.0e38f};
        if (body.WriteNextSpectra(1, pair, cube, "w")) return 1;
        return body.Finish();
    });
    ASSERT_EQ(Run("DUMMY ;"), 0) << Errors().ErrorMessage;
    EXPECT_EQ(ReadImage(image), (std::vector<float>{kNullValue, 7.0f, kNullValue, kNullValue}));
    EXPECT_EQ(ReadCube(cube), (std::vector<float>{1.0f, kNullValue, 3.0f, 4.0f, 5.0f, 6.0f,
                                                  kNullValue, 8.0f, 9.0f, 10.0f, 11.0f, 3.0e38f}));
    const std::string book = Book();
    // The count covers both files of the run: one NaN in row0, -kInf in row1, kInf in s0 and one
    // NaN in pair make 4.
    const auto counted = book.find("Non-finite values written as null: 4");
    ASSERT_NE(counted, std::string::npos) << book;
    EXPECT_LT(counted, book.find("Correct end"));
}

TEST_F(NonFiniteOutput, AFiniteRunBooksNoCount) {
    const std::string image = F("i.QN2");
    RegisterTaskBody("DUMMY", [&](TaskRun& run) {
        TaskBodyRuntime body(run);
        if (body.CreateOutput(0, kDataKindImage, image)) return 1;
        // The two values nearest to being mistaken for non-finite ones, the null marker and a huge
        // but finite float, must leave the book without any count line.
        const std::vector<float> row{kNullValue, 3.0e38f};
        for (int y = 0; y < 2; ++y)
            if (body.WriteRow(0, y, row, image, "w")) return 1;
        return body.Finish();
    });
    ASSERT_EQ(Run("DUMMY ;"), 0);
    EXPECT_EQ(Book().find("Non-finite"), std::string::npos) << Book();
}

}  // namespace
}  // namespace qnw
