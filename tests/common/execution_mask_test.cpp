/*
 * Checks the mask from its dialog settings to the decision on a single pixel. MaskSettings are
 * shown in and read back from text edits, then written as statement keys; on the task side,
 * numeric slots become TaskMaskValues, from which TTaskMask is prepared and then asked pixel by
 * pixel. Settings, keys and slots count from 1, while IsPixelMaskedOut takes indices from 0 and
 * returns 1 for a pixel to leave out. PrepareTaskMask has to come before the pixel queries, and
 * image failures are kept in the mask object instead of being shown in a box.
 */
#include "common/execution_mask.h"

#include <array>
#include <clocale>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/file_table.h"
#include "tests/common/recording_user_interface.h"
#include "tests/support/data_files.h"
#include "tests/support/temp_dir.h"

namespace qnw {
namespace {

constexpr int32_t kLx = 512, kLy = 512, kLz = 24;

MaskSettings DefaultSettings(int32_t lx = kLx, int32_t ly = kLy, int32_t lz = kLz) {
    MaskSettings s;
    ResetMaskSettings(s, lx, ly, lz);
    return s;
}

// The slots as the parser leaves them when no mask key was given.
std::array<float, 256> PresetSlots(int32_t lx, int32_t ly, int32_t lz) {
    // The braces zero the whole array, so slots not set below, such as 245 to 248, read as 0.
    // NullsPerMode relies on this preset giving mode 0, that is, no mask at all.
    std::array<float, 256> v{};
    v[241] = 1;
    v[242] = 1;
    v[243] = static_cast<float>(lx);
    v[244] = static_cast<float>(ly);
    v[249] = 1;
    v[250] = static_cast<float>(lz);
    v[251] = kNullValue;
    v[252] = kNoUpperLimit;
    v[254] = kNullValue;
    v[255] = kNoUpperLimit;
    return v;
}

TaskMaskValues DefaultTaskValues(int32_t lx = kLx, int32_t ly = kLy, int32_t lz = kLz) {
    return TaskMaskValuesFromSlots(PresetSlots(lx, ly, lz), "");
}

// Keys are written by group: changing one member brings out its whole group, so innerX1 and
// innerY1 alone also yield maski_x2 and maski_y2. Each key starts with a space, so the result can
// be appended to a statement as it is. Values carry seven significant digits, which turns
// 1234.5678 into 1234.568.
TEST(BuildMaskKeys, WritesOnlyTheKeysThatDifferFromTheirDefaults) {
    struct Case {
        const char* what;
        void (*change)(MaskSettings&);
        std::string keys;
    };
    const Case cases[] = {
        {"defaults", [](MaskSettings&) {}, ""},
        {"inner box and lower value",
         [](MaskSettings& s) {
             s.innerX1 = 2;
             s.innerY1 = 3;
             s.v1 = -5;
         },
         " maski_x1=2 maski_x2=512 maski_y1=3 maski_y2=512 maskv_v1=-5 maskv_v2=3.1E+38"},
        {"excluded box only when ticked",
         [](MaskSettings& s) {
             s.excludedX1 = 10;
             s.excludedX2 = 20;
         },
         ""},
        {"excluded box ticked",
         [](MaskSettings& s) {
             s.exclude = true;
             s.excludedX1 = 10;
             s.excludedX2 = 20;
             s.excludedY1 = 5;
             s.excludedY2 = 6;
         },
         " maske_x1=10 maske_x2=20 maske_y1=5 maske_y2=6"},
        {"wrapping channels",
         [](MaskSettings& s) {
             // A first channel above the last is a valid wrapping range and must be written in
             // this order, not swapped.
             s.k1 = 19;
             s.k2 = 6;
         },
         " maskc_k1=19 maskc_k2=6"},
        {"upper value and fraction",
         [](MaskSettings& s) { s.v2 = 1234.5678f; },
         " maskv_v1=-3.1E+38 maskv_v2=1234.568"},
        {"nulls included alone still writes the value keys",
         [](MaskSettings& s) { s.v1 = kNullsIncluded; },
         " maskv_v1=-3.2E+38 maskv_v2=3.1E+38"},
        {"mask image",
         [](MaskSettings& s) {
             s.useImage = true;
             s.imageName = "/obs/mask.QN2";
             s.imageV1 = 0.5f;
         },
         " maskf=/obs/mask.QN2 maskf_v1=0.5 maskf_v2=3.1E+38"},
    };
    for (const Case& c : cases) {
        MaskSettings s = DefaultSettings();
        c.change(s);
        // The dimensions must match those given to ResetMaskSettings, because the upper defaults
        // (512, 512, 24) depend on them.
        EXPECT_EQ(BuildMaskKeys(s, kLx, kLy, kLz), c.keys) << c.what;
    }
}

TEST(BuildMaskKeys, UsesAPointWhateverTheLocale) {
    // A failed setlocale returns null and changes nothing, so the second name is tried only when
    // the first is not installed.
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8") && !std::setlocale(LC_NUMERIC, "fr_FR.UTF-8"))
        GTEST_SKIP() << "no decimal-comma locale installed";
    MaskSettings s = DefaultSettings();
    s.v1 = 0.25f;
    const std::string keys = BuildMaskKeys(s, kLx, kLy, kLz);
    // The locale belongs to the whole process, so it is put back before the check and before other
    // tests run.
    std::setlocale(LC_NUMERIC, "C");
    EXPECT_EQ(keys, " maskv_v1=0.25 maskv_v2=3.1E+38");
}

TEST(MaskEdits, FillWritesTheGroupsAsked) {
    MaskSettings s = DefaultSettings();
    s.innerX1 = 7;
    s.excludedX1 = 3;
    s.exclude = true;
    s.v1 = -5;
    s.imageName = "/" + std::string(150, 'd') + "/mask.QN2";
    MaskEdits e;
    e.stayOpen = true;
    // Set beforehand, like stayOpen, to show that filling clears old marks even when only group 1
    // is asked for.
    e.red[kEEx1] = true;
    FillMaskEdits(s, 1, e);
    EXPECT_EQ(e.text[kEEx1], "3");
    EXPECT_FALSE(e.red[kEEx1]);
    EXPECT_TRUE(e.excludedEnabled);
    EXPECT_EQ(e.text[kEIx1], "");  // not in group 1
    EXPECT_FALSE(e.stayOpen);

    FillMaskEdits(s, 0, e);
    EXPECT_EQ(e.text[kEIx1], "7");
    EXPECT_EQ(e.text[kEIval1], "             -5");  // "%15.7G"
    EXPECT_EQ(e.text[kEIval2], "        3.1E+38");
    // The name has 160 characters; the edit shows 100 of them at most, the leading dots included.
    EXPECT_EQ(e.text[kEF2D].size(), 100u);
    EXPECT_EQ(e.text[kEF2D].substr(0, 3), "...");
    EXPECT_FALSE(e.imageEnabled);
}

// Each case spoils one edit of an otherwise valid set, so the count must be 1 and only that edit
// may turn red. The excluded box and the image range are checked too, although exclude and
// useImage are off in the default settings.
TEST(MaskEdits, ValidateMarksEachBrokenRuleAndCountsIt) {
    struct Case {
        MaskEditId edit;
        std::string text;
    };
    const Case cases[] = {
        {kEIx1, "0"},      {kEIx2, "513"},   {kEIy1, "abc"},   {kEIx2, "1"},  // x2 < x1 (2)
        {kEIy2, ""},       {kEEx2, "0"},     {kEEy2, "600"},   {kEIk1, "25"},
        {kEIk2, "0"},      {kEIval2, "-10"}, {kEIfileval2, "-4E38"},
    };
    for (const Case& c : cases) {
        MaskSettings s = DefaultSettings();
        s.innerX1 = 2;
        MaskEdits e;
        FillMaskEdits(s, 0, e);
        // Gives the "-10" case a lower value to fall below; against the default lower limit, -10
        // would be a valid upper value.
        e.text[kEIval1] = "-5";
        e.text[c.edit] = c.text;
        EXPECT_EQ(ValidateMaskEdits(e, s, kLx, kLy, kLz), 1) << c.edit << " " << c.text;
        for (int i = 0; i < kMaskEditCount; ++i)
            EXPECT_EQ(e.red[i], i == c.edit) << c.edit << " " << c.text << " edit " << i;
    }
}

// The three errors are x2 below x1, an unreadable y1 and an unusable image name. Since readable
// numbers are stored even when they break a rule, a nonzero result does not mean that the settings
// are unchanged: here they end up with the pair 20 and 10. Callers must look at the count before
// using them.
TEST(MaskEdits, ValidateStoresWhatItReadsAndHandlesTheBoxes) {
    MaskSettings s = DefaultSettings();
    MaskEdits e;
    FillMaskEdits(s, 0, e);
    e.text[kEIx1] = "20";
    e.text[kEIx2] = "10";  // below x1: stored anyway, marked red
    e.text[kEIy1] = "xyz";  // no value: the old one stays
    e.text[kEIval1] = " -2.5";
    e.text[kEIval2] = "1e3";
    e.includeNulls = true;
    s.useImage = true;
    // The text "(null)" counts as no name: the edit then shows "invalid" and the stored name is
    // emptied.
    s.imageName = "(null)";
    EXPECT_EQ(ValidateMaskEdits(e, s, kLx, kLy, kLz), 3);
    EXPECT_EQ(s.innerX1, 20);
    EXPECT_EQ(s.innerX2, 10);
    EXPECT_EQ(s.innerY1, 1);
    EXPECT_TRUE(e.red[kEIx2] && e.red[kEIy1] && e.red[kEF2D]);
    EXPECT_EQ(e.text[kEF2D], "invalid");
    EXPECT_EQ(s.imageName, "");
    EXPECT_EQ(s.v1, kNullsIncluded);  // the box wins over the edit
    EXPECT_EQ(s.v2, 1000.0f);
}

// The edit holds only a shortened form of this name, so validation must not copy its text back
// into the settings, or the path would be lost.
TEST(MaskEdits, ValidateKeepsALongImageNameWhole) {
    MaskSettings s = DefaultSettings();
    s.useImage = true;
    s.imageName = "/" + std::string(150, 'd') + "/mask.QN2";
    const std::string name = s.imageName;
    MaskEdits e;
    FillMaskEdits(s, 0, e);
    EXPECT_EQ(ValidateMaskEdits(e, s, kLx, kLy, kLz), 0);
    EXPECT_EQ(s.imageName, name);
}

TEST(MaskEdits, ResetRestoresTheDefaultsForTheDimensions) {
    MaskSettings s;
    // Starts from altered members, so that the reset has to overwrite them and not merely rely on
    // initial values.
    s.exclude = s.useImage = true;
    s.imageName = "x.QN2";
    s.k1 = 5;
    ResetMaskSettings(s, 100, 80, 12);
    EXPECT_EQ(s.innerX2, 100);
    EXPECT_EQ(s.innerY2, 80);
    EXPECT_EQ(s.k2, 12);
    EXPECT_EQ(s.k1, 1);
    EXPECT_EQ(s.excludedX1, 1);
    EXPECT_FALSE(s.exclude || s.useImage);
    EXPECT_EQ(s.imageName, "");
    EXPECT_EQ(BuildMaskKeys(s, 100, 80, 12), "");
}

TEST(TaskMask, SlotConversionRoundsAndCopies) {
    auto slots = PresetSlots(kLx, kLy, kLz);
    // Slots are floats and are rounded to the nearest integer: 9.6 gives 10, where truncation
    // would give 9. The 2.5 below gives 2, where rounding halves up would give 3.
    slots[241] = 9.6f;
    slots[249] = 2.5f;  // a half goes toward zero
    slots[251] = -5.0f;
    slots[255] = 7.0f;
    const TaskMaskValues v = TaskMaskValuesFromSlots(slots, "/m.QN2");
    EXPECT_EQ(v.innerX1, 10);
    EXPECT_EQ(v.k1, 2);
    EXPECT_EQ(v.k2, kLz);
    EXPECT_EQ(v.v1, -5.0f);
    EXPECT_EQ(v.imageV2, 7.0f);
    EXPECT_EQ(v.imageName, "/m.QN2");
}

// With k1 <= k2 the channels between them are kept, both ends included. With k1 > k2 the range
// wraps: 19..6 keeps channels up to 6 and from 19 on, which is exactly what 7..18 leaves out.
TEST(TaskMask, ChannelRangesIncludingTheWrappingOne) {
    struct Case {
        int32_t k1, k2;
        std::vector<int32_t> kept;  // channels counted from 1
    };
    const Case cases[] = {
        {19, 6, {1, 2, 3, 4, 5, 6, 19, 20, 21, 22, 23, 24}},
        {7, 18, {7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18}},
        {5, 5, {5}},
    };
    for (const Case& c : cases) {
        TaskMaskValues v = DefaultTaskValues();
        v.k1 = c.k1;
        v.k2 = c.k2;
        TTaskMask mask;
        ASSERT_EQ(mask.PrepareTaskMask(v, kLx, kLy, kLz), 0);
        EXPECT_EQ(mask.ModeValue(), TTaskMask::kComputed);
        std::vector<int32_t> kept;
        // k counts from 1 as in the keys, so the query gets k - 1.
        for (int32_t k = 1; k <= kLz; ++k)
            if (mask.IsPixelMaskedOut(1.0f, 0, 0, k - 1) == 0) kept.push_back(k);
        EXPECT_EQ(kept, c.kept) << c.k1 << ".." << c.k2;
        EXPECT_EQ(mask.IsPixelMaskedOut(1.0f, 0, 0, -1), 0) << "an image has no channel";
    }
}

// A pixel is kept when it lies in the inner box, borders included, and not in the excluded box,
// whose borders belong to the masked part. So X = 12 and X = 14 are masked at Y = 33 and 34, while
// X = 11 and X = 15 at Y = 33 are kept.
TEST(TaskMask, InnerBordersAreKeptExcludedBordersAreMasked) {
    TaskMaskValues v = DefaultTaskValues();
    v.innerX1 = 10;
    v.innerX2 = 20;
    v.innerY1 = 30;
    v.innerY2 = 40;
    v.excludedX1 = 12;
    v.excludedX2 = 14;
    v.excludedY1 = 32;
    v.excludedY2 = 34;
    TTaskMask mask;
    ASSERT_EQ(mask.PrepareTaskMask(v, kLx, kLy, kLz), 0);
    struct Case {
        int32_t X, Y, maskedOut;  // 1-based
    };
    const Case cases[] = {
        {10, 30, 0}, {20, 40, 0}, {9, 35, 1},  {21, 35, 1}, {15, 29, 1}, {15, 41, 1},
        {12, 33, 1}, {14, 34, 1}, {11, 33, 0}, {15, 33, 0}, {13, 31, 0}, {13, 35, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(mask.IsPixelMaskedOut(1.0f, c.X - 1, c.Y - 1, -1), c.maskedOut)
            << c.X << "," << c.Y;
}

// Without any restriction the mode is 0 and nulls pass. Once a restriction sets mode 1, nulls are
// masked even though the default lower value equals kNullValue; only v1 = kNullsIncluded lets them
// through. That setting alone does not switch the mask on.
TEST(TaskMask, NullsPerMode) {
    struct Case {
        const char* what;
        void (*change)(TaskMaskValues&);
        int32_t mode;
        int32_t nullMasked, valueMasked;  // for kNullValue and for 50
    };
    const Case cases[] = {
        {"no key: mode 0, everything processed", [](TaskMaskValues&) {}, 0, 0, 0},
        {"only nulls included: still mode 0", [](TaskMaskValues& v) { v.v1 = kNullsIncluded; },
         0, 0, 0},
        {"only maski_x1=10: nulls masked", [](TaskMaskValues& v) { v.innerX1 = 10; }, 1, 1, 0},
        {"range with nulls included",
         [](TaskMaskValues& v) {
             v.innerX1 = 10;
             v.v1 = kNullsIncluded;
             v.v2 = 100;
         },
         1, 0, 0},
        {"range without nulls",
         [](TaskMaskValues& v) {
             v.v1 = 60;
             v.v2 = 100;
         },
         1, 1, 1},
        {"range bounds included",
         [](TaskMaskValues& v) {
             v.v1 = 50;
             v.v2 = 50;
         },
         1, 1, 0},
    };
    for (const Case& c : cases) {
        TaskMaskValues v = DefaultTaskValues();
        c.change(v);
        TTaskMask mask;
        ASSERT_EQ(mask.PrepareTaskMask(v, kLx, kLy, kLz), 0);
        EXPECT_EQ(mask.ModeValue(), c.mode) << c.what;
        // Pixel (99, 99) is X = 100, Y = 100, inside the box of the maski_x1=10 cases, so only the
        // value decides.
        EXPECT_EQ(mask.IsPixelMaskedOut(kNullValue, 99, 99, 3), c.nullMasked) << c.what;
        EXPECT_EQ(mask.IsPixelMaskedOut(50.0f, 99, 99, 3), c.valueMasked) << c.what;
    }
}

// A small mask image: value x + 10 y at pixel (x, y).
class TaskMaskImage : public ::testing::Test {
protected:
    static constexpr int32_t lx = 6, ly = 4, lz = 3;
    void SetUp() override {
        std::vector<float> values;
        // Rows are written one after another with x running fastest, so values go from 0 to 35 and
        // pixel (2, 1) holds 12.
        for (int y = 0; y < ly; ++y)
            for (int x = 0; x < lx; ++x) values.push_back(static_cast<float>(x + 10 * y));
        test::WriteImageFile(path, lx, ly, values);
    }
    TaskMaskValues WithImage(const std::string& name, float lo, float hi) {
        TaskMaskValues v = DefaultTaskValues(lx, ly, lz);
        v.imageName = name;
        v.imageV1 = lo;
        v.imageV2 = hi;
        return v;
    }
    // Must stay declared before path, whose initializer calls dir.file(); members are initialized
    // in declaration order.
    test::TempDir dir;
    std::string path = dir.file("mask.QN2");
    test::RecordingUserInterface ui;
};

TEST_F(TaskMaskImage, KeepsPixelsWhoseImageValueIsInRange) {
    TTaskMask mask;
    ASSERT_EQ(mask.PrepareTaskMask(WithImage(path, 12, 31), lx, ly, lz), 0);
    EXPECT_EQ(mask.ModeValue(), TTaskMask::kComputedAndImage);
    std::string seen;
    for (int y = 0; y < ly; ++y) {
        for (int x = 0; x < lx; ++x) seen += mask.IsPixelMaskedOut(0.0f, x, y, 0) ? '.' : '#';
        seen += '/';
    }
    // A dot is a masked pixel and # a kept one, with / ending a row. For the range 12 to 31, row 0
    // (0..5) is masked, row 1 (10..15) keeps 12 to 15, row 2 is kept whole and row 3 keeps 30 and
    // 31.
    EXPECT_EQ(seen, "....../..####/######/##..../");
    EXPECT_FALSE(mask.Failed());
    mask.CloseTaskMask();
    // Closing leaves the mode as it was.
    EXPECT_EQ(mask.ModeValue(), TTaskMask::kComputedAndImage);
    EXPECT_TRUE(ui.boxes().empty());
}

// Each mask must own its image state. Pixel (3, 0) is 3 in the first image and 100 in the second,
// each inside its own range, and queries alternate so that a shared row or file would give wrong
// answers.
TEST_F(TaskMaskImage, TwoTasksKeepTheirOwnImages) {
    const std::string other = dir.file("other.QN2");
    test::WriteImageFile(other, lx, ly, std::vector<float>(lx * ly, 100.0f));
    TTaskMask first, second;
    ASSERT_EQ(first.PrepareTaskMask(WithImage(path, 0, 5), lx, ly, lz), 0);
    ASSERT_EQ(second.PrepareTaskMask(WithImage(other, 50, 150), lx, ly, lz), 0);
    EXPECT_EQ(first.IsPixelMaskedOut(0, 3, 0, 0), 0);
    EXPECT_EQ(second.IsPixelMaskedOut(0, 3, 0, 0), 0);
    EXPECT_EQ(first.IsPixelMaskedOut(0, 3, 1, 0), 1);
    second.CloseTaskMask();  // must not touch the first task's image
    EXPECT_EQ(first.IsPixelMaskedOut(0, 2, 0, 0), 0);
    // Row 2 was not asked for before the second mask closed; its value 22 lies outside 0 to 5.
    EXPECT_EQ(first.IsPixelMaskedOut(0, 2, 2, 0), 1);
    EXPECT_FALSE(first.Failed());
}

// A missing file and one with 5 columns instead of 6 fail alike: PrepareTaskMask returns 1, the
// error names the image in its hint, and the mask then rejects pixels.
TEST_F(TaskMaskImage, AnImageThatCannotBeOpenedFailsTheTaskOnce) {
    const std::string missing = dir.file("missing.QN2");
    const std::string small = dir.file("small.QN2");
    test::WriteImageFile(small, lx - 1, ly, std::vector<float>((lx - 1) * ly, 1.0f));
    for (const std::string& name : {missing, small}) {
        TTaskMask mask;
        EXPECT_EQ(mask.PrepareTaskMask(WithImage(name, 0, 100), lx, ly, lz), 1) << name;
        EXPECT_TRUE(mask.Failed());
        EXPECT_EQ(mask.Error().message, "Impossible to open the mask file");
        EXPECT_FALSE(mask.Error().file.empty());
        EXPECT_EQ(mask.Error().hint, name);
        EXPECT_EQ(mask.IsPixelMaskedOut(0, 0, 0, 0), 1);
    }
    TTaskMask mask;
    mask.PrepareTaskMask(WithImage(small, 0, 100), lx, ly, lz);
    EXPECT_EQ(mask.Error().file, KxeErrorText(kKxeDimensionsDisagree));
    EXPECT_TRUE(ui.boxes().empty());
}

TEST_F(TaskMaskImage, ARowThatCannotBeReadFailsOnceWithoutBoxes) {
    // Large enough that the rows are not all held in memory when the image opens.
    constexpr int32_t big = 512;
    const std::string name = dir.file("big.QN2");
    test::WriteImageFile(name, big, big, std::vector<float>(big * big, 1.0f));
    // The default image range admits the value 1.0, so a masked pixel below can only come from the
    // failed read.
    TaskMaskValues v = DefaultTaskValues(big, big, lz);
    v.imageName = name;
    TTaskMask mask;
    // Opening has to succeed before the file is cut, or the failure would come from
    // PrepareTaskMask. The cut leaves 4 of the 512 rows, 8192 bytes with 4-byte floats.
    ASSERT_EQ(mask.PrepareTaskMask(v, big, big, lz), 0);
    // The file loses all but its first rows under the running task.
    std::filesystem::resize_file(name, sizeof(float) * big * 4);
    EXPECT_EQ(mask.IsPixelMaskedOut(0, 0, 0, 0), 0);
    // Nine queries hit unreadable rows, yet the error must stay that of the first, row 300, and
    // not move on to 302. The row number is reported counting from 0.
    for (int y = 300; y < 303; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(mask.IsPixelMaskedOut(0, x, y, 0), 1);
    ASSERT_TRUE(mask.Failed());
    EXPECT_EQ(mask.Error().message, "Error reading the mask file");
    EXPECT_EQ(mask.Error().file, "Line 300");
    EXPECT_EQ(mask.Error().hint, "");
    // The same pixel was kept before the failure; a read error changes the answer for the whole
    // mask, not just for the lost rows.
    EXPECT_EQ(mask.IsPixelMaskedOut(0, 0, 0, 0), 1) << "a failed mask keeps nothing";
    EXPECT_TRUE(ui.boxes().empty());
}

TEST_F(TaskMaskImage, PixelsOutsideTheImageNeverReachTheRowBuffer) {
    // The range takes in all values of the image, so it cannot be what masks a pixel here.
    TaskMaskValues v = WithImage(path, -1000, 1000);
    v.innerX2 = 50;  // a statement may give bounds beyond the image
    TTaskMask mask;
    ASSERT_EQ(mask.PrepareTaskMask(v, lx, ly, lz), 0);
    // x = 6 is X = 7, which the inner box up to 50 would let through, so the mask must also
    // compare x with the image width of 6. The last real column, x = 5, is still kept.
    EXPECT_EQ(mask.IsPixelMaskedOut(0, lx, 0, 0), 1);
    EXPECT_EQ(mask.IsPixelMaskedOut(0, lx - 1, 0, 0), 0);
}

}  // namespace
}  // namespace qnw
