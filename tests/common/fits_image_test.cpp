// The FITS subset, byte by byte: where the data begin, the three sample types, every
// header refusal, and files cut short.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/fits_image.h"
#include "common/usable_value.h"
#include "tests/support/exposure_files.h"
#include "tests/support/temp_dir.h"

namespace qnw {
namespace {

using test::FitsCard;
using test::FitsDataBytes;
using test::FitsHeaderBytes;
using test::FitsImageBytes;

struct Closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

class FitsImage : public ::testing::Test {
protected:
    // Reads the bytes as a 3 x 2 image: the failure, if any; the image in `image`.
    std::optional<FitsFailure> Read(const std::string& bytes, int lx = 3, int ly = 2) {
        test::WriteAll(path_, bytes);
        std::unique_ptr<std::FILE, Closer> file(std::fopen(path_.c_str(), "rb"));
        EXPECT_TRUE(file);
        image.assign(std::size_t(lx) * std::size_t(ly), -1.0f);
        std::optional<FitsFailure> failure = ReadFitsHeader(file.get(), path_, lx, ly, header);
        if (!failure) failure = ReadFitsImageData(file.get(), path_, header, image);
        return failure;
    }
    test::TempDir dir_;
    const std::string path_ = dir_.file("x.FITS");

public:
    FitsHeader header;
    std::vector<float> image;
};

TEST_F(FitsImage, DataBeginAtTheBlockAfterTheEndCard) {
    const std::vector<float> values = {1, 2, 3, 4, 5, 6};
    // The END card as card 36 (index 35) closes the first block; as card 37 it opens the
    // second, and the data follow that one.
    EXPECT_EQ(FitsDataOffset(35), 2880);
    EXPECT_EQ(FitsDataOffset(36), 5760);
    for (int endIndex : {5, 35, 36}) {
        SCOPED_TRACE(endIndex);
        ASSERT_EQ(Read(FitsImageBytes(16, 3, 2, values, endIndex)), std::nullopt);
        EXPECT_EQ(header.endCard, endIndex);
        EXPECT_EQ(header.dataOffset, endIndex < 36 ? 2880 : 5760);
        EXPECT_EQ(image, values);
    }
}

TEST_F(FitsImage, EachSampleTypeIsReadBigEndianWithoutScaling) {
    struct Case {
        int bitpix;
        std::vector<float> values;
    };
    const Case cases[] = {
        {16, {0, 1, -1, 32767, -32768, 258}},
        {32, {0, 1, -1, 2147483520.0f, -2147483648.0f, 16909060}},
        {-32, {0.5f, -1.25f, 3.0e38f, -7.0e-3f, 1.0f, 123456.75f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bitpix);
        // BSCALE and BZERO are not applied.
        const std::string bytes =
            FitsHeaderBytes({FitsCard("BITPIX", c.bitpix), FitsCard("NAXIS", 2),
                             FitsCard("NAXIS1", 3), FitsCard("NAXIS2", 2), FitsCard("BSCALE", 2),
                             FitsCard("BZERO", 32768)},
                            6) +
            FitsDataBytes(c.bitpix, c.values);
        ASSERT_EQ(Read(bytes), std::nullopt);
        EXPECT_EQ(image, c.values);
    }
    // The byte order by hand: 0x0102 and 0x01020304, and 1.0f as 3F 80 00 00.
    const unsigned char i16[] = {0x01, 0x02}, i32[] = {0x01, 0x02, 0x03, 0x04},
                        f32[] = {0x3F, 0x80, 0x00, 0x00}, neg[] = {0xFF, 0xFE};
    EXPECT_EQ(SwapFitsInt16(i16), 258.0f);
    EXPECT_EQ(SwapFitsInt16(neg), -2.0f);
    EXPECT_EQ(SwapFitsInt32(i32), 16909060.0f);
    EXPECT_EQ(SwapFitsFloat(f32), 1.0f);
}

TEST_F(FitsImage, NonFiniteFloatSamplesReadAsNull) {
    const float inf = INFINITY;
    const std::string bytes =
        FitsImageBytes(-32, 3, 2, {NAN, 1.5f, -inf, inf, -2.0f, 0.0f});
    ASSERT_EQ(Read(bytes), std::nullopt);
    EXPECT_EQ(image, (std::vector<float>{kNullValue, 1.5f, kNullValue, kNullValue, -2.0f, 0.0f}));
}

TEST_F(FitsImage, HeaderRefusalsCarryTheirLines) {
    const std::string e = "Error header fits";
    const std::vector<float> six(6, 1.0f);
    struct Case {
        const char* what;
        std::string bytes;
        FitsFailure failure;
    };
    const Case cases[] = {
        {"three axes", FitsHeaderBytes({FitsCard("BITPIX", 16), FitsCard("NAXIS", 3)}, 5),
         {e, "Nb of dimensions NAXIS must be 2", "is 3"}},
        {"other width", FitsImageBytes(16, 4, 2, six),
         {e, "X (NAXIS1) dimension different from expected", "expected:3  read:4"}},
        {"other height", FitsImageBytes(16, 3, 5, six),
         {e, "Y (NAXIS2) dimension different from expected", "expected:2  read:5"}},
        {"8-bit samples", FitsImageBytes(8, 3, 2, six),
         {e, "BITPIX must be -32, 16 or 32", "BITPIX  read: 8"}},
        {"-64 samples", FitsImageBytes(-64, 3, 2, six),
         {e, "BITPIX must be -32, 16 or 32", "BITPIX  read: -64"}},
        {"no BITPIX card",
         FitsHeaderBytes({FitsCard("NAXIS", 2), FitsCard("NAXIS1", 3), FitsCard("NAXIS2", 2)}, 3),
         {e, "BITPIX must be -32, 16 or 32", "BITPIX  read: 0"}},
        {"no NAXIS2 card",
         FitsHeaderBytes({FitsCard("BITPIX", 16), FitsCard("NAXIS", 2), FitsCard("NAXIS1", 3)}, 3),
         {e, "Y (NAXIS2) dimension different from expected", "expected:2  read:0"}},
        // The BITPIX card is judged as soon as it is read: nothing after it matters.
        {"BITPIX judged at once", FitsCard("BITPIX", 12),
         {e, "BITPIX must be -32, 16 or 32", "BITPIX  read: 12"}},
        {"no END card", FitsCard("BITPIX", 16) + FitsCard("NAXIS", 2),
         {e, path_, "The file ends before its END card"}},
        {"half a card", FitsCard("BITPIX", 16).substr(0, 50), {e, path_, "The file ends before its END card"}},
        {"empty file", "", {e, path_, "The file ends before its END card"}},
    };
    for (const Case& c : cases) EXPECT_EQ(Read(c.bytes), c.failure) << c.what;
}

TEST_F(FitsImage, OnlyEndAndBlanksEndTheHeader) {
    // An ENDTIME card before the dimensions must not end the header: the data stay where
    // the real END card puts them.
    const std::vector<float> values = {9, 8, 7, 6, 5, 4};
    const std::string bytes =
        FitsHeaderBytes({FitsCard("BITPIX", -32), FitsCard("ENDTIME", "'12:00:00'"),
                         FitsCard("END_DATE"), FitsCard("NAXIS", 2), FitsCard("NAXIS1", 3),
                         FitsCard("NAXIS2", 2)},
                        40) +
        FitsDataBytes(-32, values);
    ASSERT_EQ(Read(bytes), std::nullopt);
    EXPECT_EQ(header.endCard, 40);
    EXPECT_EQ(image, values);
    // A keyword compared on its eight characters: NAXIS10 is not NAXIS1.
    const std::string other =
        FitsHeaderBytes({FitsCard("BITPIX", 16), FitsCard("NAXIS", 2), FitsCard("NAXIS10", 99),
                         FitsCard("NAXIS1", 3), FitsCard("NAXIS2", 2)},
                        5) +
        FitsDataBytes(16, values);
    EXPECT_EQ(Read(other), std::nullopt);
}

TEST_F(FitsImage, DataCutShortFailNamingTheFile) {
    const std::vector<float> values = {1, 2, 3, 4, 5, 6};
    const std::string whole = FitsImageBytes(32, 3, 2, values);
    const FitsFailure cut{"Error reading fits data", path_,
                          "The file ends before its 2 rows of 3 values"};
    for (std::size_t drop : {std::size_t(1), std::size_t(12), std::size_t(24)})
        EXPECT_EQ(Read(whole.substr(0, whole.size() - drop)), cut) << drop;
    // A header block cut before its end leaves no data at all.
    EXPECT_EQ(Read(whole.substr(0, 2000)), cut);
}

TEST_F(FitsImage, UnreadableValuesReadAsZero) {
    // The value is read as "%d" from characters 11 to 30; a text there reads as nothing.
    const std::string bytes =
        FitsHeaderBytes({FitsCard("BITPIX", "'sixteen'"), FitsCard("NAXIS", 2)}, 2);
    EXPECT_EQ(Read(bytes), (FitsFailure{"Error header fits", "BITPIX must be -32, 16 or 32",
                                        "BITPIX  read: 0"}));
    const std::string huge = FitsHeaderBytes({FitsCard("NAXIS", "99999999999")}, 1);
    EXPECT_EQ(Read(huge),
              (FitsFailure{"Error header fits", "Nb of dimensions NAXIS must be 2", "is 0"}));
}

}  // namespace
}  // namespace qnw
