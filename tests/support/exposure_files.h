#pragma once
// Hand-made exposures for the tuning tests: FITS images and photon-event (QNA) files,
// built byte by byte here so that the tests do not trust the readers to describe the
// formats they read.
#include <cstdint>
#include <string>
#include <vector>

namespace qnw::test {

// One 80-byte card: the keyword padded to 8 characters, then "= " and the value
// right-justified to column 30 (a card without value is the keyword and blanks).
std::string FitsCard(const std::string& keyword, const std::string& value = "");
std::string FitsCard(const std::string& keyword, int value);

// The cards, blank cards up to index endIndex (which must not be below the count of
// cards), the END card there, and blanks up to the end of its 2880-byte block.
std::string FitsHeaderBytes(const std::vector<std::string>& cards, int endIndex);

// The values in file order as big-endian 16-bit or 32-bit integers or 32-bit floats.
std::string FitsDataBytes(int bitpix, const std::vector<float>& values);

// A whole image: BITPIX, NAXIS 2, NAXIS1 lx, NAXIS2 ly, END as card endIndex, the data.
std::string FitsImageBytes(int bitpix, int lx, int ly, const std::vector<float>& values,
                           int endIndex = 5);

// One event of the layout (0: x, y bytes; 1: y, x 16-bit little-endian; 2: the same and
// a 32-bit frame).
std::string QnaEvent(int layout, unsigned x, unsigned y, std::uint32_t frame = 0);
// The events of an image of counts (lx x ly, row by row): pixel (x, y) once per count.
std::string QnaEventsOf(int layout, int lx, int ly, const std::vector<float>& counts);

}  // namespace qnw::test
