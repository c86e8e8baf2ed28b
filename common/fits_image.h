#pragma once
// FITS primary images, in the small subset the workbench reads: a header of 80-byte
// cards of which only BITPIX, NAXIS, NAXIS1 and NAXIS2 matter (their integer value in
// characters 11 to 30), closed by the END card; then, from the first 2880-byte block after
// the END card's block, the rows of the image in file order as big-endian 16-bit or 32-bit
// integers or 32-bit IEEE floats. No scaling keyword is applied.
//
// The failures carry the three lines of the error window that users of the tuning
// function know ("Error header fits" ...).
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>

namespace qnw {

inline constexpr int kFitsCardBytes = 80;
inline constexpr int kFitsBlockBytes = 2880;

// One big-endian value of the data area, as a float.
float SwapFitsInt16(const unsigned char* bytes);
float SwapFitsInt32(const unsigned char* bytes);
float SwapFitsFloat(const unsigned char* bytes);

struct FitsHeader {
    int bitpix = 0;  // 0 until a BITPIX card is read
    int naxis = 0;
    int naxis1 = 0;
    int naxis2 = 0;
    std::int64_t endCard = -1;    // index of the END card, counted from 0
    std::int64_t dataOffset = 0;  // byte where the data begin
};

struct FitsFailure {
    std::string line1, line2, line3;
    bool operator==(const FitsFailure&) const = default;
};

// Where the data of a header whose END card has this index begin.
std::int64_t FitsDataOffset(std::int64_t endCardIndex);

// Reads the cards of the open file from its start up to the END card (the keyword END
// followed by blanks only, so that ENDTIME or END_DATE do not end it) and checks them for
// an image of lx x ly: BITPIX as soon as its card is read and again at the end (also when
// no BITPIX card came), NAXIS 2, NAXIS1 lx and NAXIS2 ly. A file that ends before its END
// card fails naming the file. Nothing when the header is good.
std::optional<FitsFailure> ReadFitsHeader(std::FILE* file, const std::string& name, int lx,
                                          int ly, FitsHeader& header);

// Reads the naxis2 rows of naxis1 values of a checked header into `image` (row 0 first,
// naxis1 x naxis2 floats). A file that ends before its last row fails naming the file, and
// the image must then not be used.
std::optional<FitsFailure> ReadFitsImageData(std::FILE* file, const std::string& name,
                                             const FitsHeader& header, std::span<float> image);

}  // namespace qnw
