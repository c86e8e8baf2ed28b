/*
 * Loads a two-dimensional FITS image as floats in two steps that share a FitsHeader.
 * ReadFitsHeader walks the cards, refuses a bit depth or shape the caller did not expect and works
 * out where the data start. ReadFitsImageData then relies on that header to seek to the data, read
 * one row at a time and convert each value to a float in the caller's buffer. Both return an empty
 * optional on success and otherwise three lines of message text, so a result that tests true means
 * failure.
 */
#include "common/fits_image.h"

#include <sys/types.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <vector>

#include "common/usable_value.h"

namespace qnw {
namespace {

constexpr const char* kHeaderError = "Error header fits";
constexpr const char* kDataError = "Error reading fits data";

// Shifts build the value from the bytes in file order, so the result does not depend on the
// machine's own byte order.
std::uint16_t BigEndian16(const unsigned char* b) {
    return static_cast<std::uint16_t>((b[0] << 8) | b[1]);
}

std::uint32_t BigEndian32(const unsigned char* b) {
    // Each byte is widened to unsigned before the shift: as a plain int, a first byte of 128 or
    // more shifted by 24 would not fit.
    return (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) |
           std::uint32_t{b[3]};
}

// Compares exactly 8 bytes, as a card has no terminating zero. The keyword must be padded with
// blanks to 8 characters, which also keeps "NAXIS   " from matching a NAXIS1 card.
bool KeywordIs(const char* card, const char* keyword8) {
    return std::memcmp(card, keyword8, 8) == 0;
}

// The END card: the keyword and blanks only.
bool IsEndCard(const char* card) {
    if (std::memcmp(card, "END", 3) != 0) return false;
    return std::all_of(card + 3, card + kFitsCardBytes, [](char c) { return c == ' '; });
}

// The integer of characters 11 to 30 read as "%d" reads it (leading blanks, a sign, the
// digits up to the first other character); 0 when no integer can be read there or it is
// beyond the int range.
int CardValue(const char* card) {
    const char* p = card + 10;
    const char* end = card + 30;
    while (p < end && std::isspace(static_cast<unsigned char>(*p))) ++p;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
    long long magnitude = 0;
    bool digits = false;
    for (; p < end && std::isdigit(static_cast<unsigned char>(*p)); ++p) {
        magnitude = magnitude * 10 + (*p - '0');
        // Checked after every digit, so the product above cannot overflow however long the number
        // is. One more than the largest int passes here because it is valid with a minus sign; the
        // last line of the function turns the positive one into 0.
        if (magnitude > 2147483648LL) return 0;
        digits = true;
    }
    if (!digits) return 0;
    const long long value = negative ? -magnitude : magnitude;
    return value > 2147483647LL ? 0 : static_cast<int>(value);
}

// The format may use one or two %d; with one, b is ignored. Text beyond 95 characters is cut off.
std::string Text(const char* format, int a, int b = 0) {
    char line[96];
    std::snprintf(line, sizeof line, format, a, b);
    return line;
}

std::optional<FitsFailure> CheckBitpix(int bitpix) {
    if (bitpix == 16 || bitpix == 32 || bitpix == -32) return std::nullopt;
    return FitsFailure{kHeaderError, "BITPIX must be -32, 16 or 32", Text("BITPIX  read: %d", bitpix)};
}

std::optional<FitsFailure> CheckNaxis(int naxis) {
    if (naxis == 2) return std::nullopt;
    return FitsFailure{kHeaderError, "Nb of dimensions NAXIS must be 2", Text("is %d", naxis)};
}

std::optional<FitsFailure> CheckNaxis1(int naxis1, int lx) {
    if (naxis1 == lx) return std::nullopt;
    return FitsFailure{kHeaderError, "X (NAXIS1) dimension different from expected",
                       Text("expected:%d  read:%d", lx, naxis1)};
}

std::optional<FitsFailure> CheckNaxis2(int naxis2, int ly) {
    if (naxis2 == ly) return std::nullopt;
    return FitsFailure{kHeaderError, "Y (NAXIS2) dimension different from expected",
                       Text("expected:%d  read:%d", ly, naxis2)};
}

}  // namespace

// The signed cast restores negative values: bytes FF FE give 65534 unsigned, then -2.
float SwapFitsInt16(const unsigned char* bytes) {
    return static_cast<float>(static_cast<std::int16_t>(BigEndian16(bytes)));
}

// A float holds 24 significant bits, so large values are rounded: 16777217 becomes 16777216.
float SwapFitsInt32(const unsigned char* bytes) {
    return static_cast<float>(static_cast<std::int32_t>(BigEndian32(bytes)));
}

// Reinterprets the bits without converting the number: bytes 3F 80 00 00 give 1.0.
float SwapFitsFloat(const unsigned char* bytes) { return std::bit_cast<float>(BigEndian32(bytes)); }

std::int64_t FitsDataOffset(std::int64_t endCardIndex) {
    // A block holds 36 cards. Index 35 is the last card of the first block: 2800 / 2880 is 0, so
    // the data begin at 2880. Index 36 opens the second block and gives 5760. The integer division
    // must come before the + 1.
    return (endCardIndex * kFitsCardBytes / kFitsBlockBytes + 1) * kFitsBlockBytes;
}

std::optional<FitsFailure> ReadFitsHeader(std::FILE* file, const std::string& name, int lx,
                                          int ly, FitsHeader& header) {
    // Clears values left from an earlier file, which could otherwise satisfy the checks after the
    // loop when a card is absent here.
    header = FitsHeader{};
    std::array<char, kFitsCardBytes> card{};
    for (std::int64_t index = 0;; ++index) {
        // Reading starts at the current position without a seek, so the file must stand at its
        // first byte: the card index, and the data offset derived from it, count from there.
        if (std::fread(card.data(), 1, card.size(), file) != card.size()) {
            return FitsFailure{kHeaderError, name,
                               std::ferror(file) ? "The header could not be read"
                                                 : "The file ends before its END card"};
        }
        const char* c = card.data();
        if (IsEndCard(c)) {
            header.endCard = index;
            header.dataOffset = FitsDataOffset(index);
            break;
        }
        std::optional<FitsFailure> failure;
        if (KeywordIs(c, "BITPIX  ")) {
            header.bitpix = CardValue(c);
            failure = CheckBitpix(header.bitpix);
        } else if (KeywordIs(c, "NAXIS   ")) {
            header.naxis = CardValue(c);
            failure = CheckNaxis(header.naxis);
        } else if (KeywordIs(c, "NAXIS1  ")) {
            header.naxis1 = CardValue(c);
            failure = CheckNaxis1(header.naxis1, lx);
        } else if (KeywordIs(c, "NAXIS2  ")) {
            header.naxis2 = CardValue(c);
            failure = CheckNaxis2(header.naxis2, ly);
        }
        // Stops at the first unacceptable card in file order, leaving header only partly filled.
        // If a keyword is repeated, each card is checked and the last value stays.
        if (failure) return failure;
    }
    // A card that never came leaves its value at 0, which no check accepts.
    if (auto failure = CheckBitpix(header.bitpix)) return failure;
    if (auto failure = CheckNaxis(header.naxis)) return failure;
    if (auto failure = CheckNaxis1(header.naxis1, lx)) return failure;
    return CheckNaxis2(header.naxis2, ly);
}

std::optional<FitsFailure> ReadFitsImageData(std::FILE* file, const std::string& name,
                                             const FitsHeader& header, std::span<float> image) {
    const int bytesPerValue = header.bitpix == 16 ? 2 : 4;
    // A negative dimension becomes 0 here; converted directly to size_t it would turn into a huge
    // size.
    const std::size_t width = static_cast<std::size_t>(std::max(header.naxis1, 0));
    const std::size_t height = static_cast<std::size_t>(std::max(header.naxis2, 0));
    // The row loop writes width values at y * width without further bounds checks, so the buffer
    // must have exactly the image's size. The bit depth is checked again because the switch below
    // treats anything other than 16 and 32 as floats.
    if (CheckBitpix(header.bitpix) || image.size() != width * height)
        return FitsFailure{kDataError, name, "The header does not describe this image"};
    const auto ends = [&] {
        return FitsFailure{kDataError, name,
                           Text("The file ends before its %d rows of %d values", header.naxis2,
                                header.naxis1)};
    };
    // The offset is absolute, so it does not matter where the header reading left the file.
    if (fseeko(file, static_cast<off_t>(header.dataOffset), SEEK_SET) != 0) return ends();
    std::vector<unsigned char> row(width * static_cast<std::size_t>(bytesPerValue));
    for (std::size_t y = 0; y < height; ++y) {
        // Cleared before each read so that an error number left by an earlier call is not reported
        // as the cause of this one.
        errno = 0;
        if (std::fread(row.data(), 1, row.size(), file) != row.size()) {
            // A disk that fails is not a short file: say what the system says.
            const int error = errno != 0 ? errno : EIO;
            if (std::ferror(file)) return FitsFailure{kDataError, name, std::strerror(error)};
            return ends();
        }
        float* out = image.data() + y * width;
        const unsigned char* in = row.data();
        switch (header.bitpix) {
            case 16:
                for (std::size_t x = 0; x < width; ++x, in += 2) out[x] = SwapFitsInt16(in);
                break;
            case 32:
                for (std::size_t x = 0; x < width; ++x, in += 4) out[x] = SwapFitsInt32(in);
                break;
            default:
                for (std::size_t x = 0; x < width; ++x, in += 4) out[x] = SwapFitsFloat(in);
                // An exposure's NaN or infinity is no value: null from here on, as in
                // every data file the program reads.
                NullNonFiniteRead(std::span<float>(out, width));
                break;
        }
    }
    return std::nullopt;
}

}  // namespace qnw
