/*
 * Builds FITS images and photon-event records as byte strings. Cards are joined into a header
 * padded to whole blocks, and the pixel data follow it directly; events are made one at a time and
 * strung together from an image of counts. FITS numbers go highest byte first, event fields lowest
 * byte first.
 */
#include "tests/support/exposure_files.h"

#include <bit>
#include <cstdio>

namespace qnw::test {

std::string FitsCard(const std::string& keyword, const std::string& value) {
    std::string card = keyword;
    card.resize(8, ' ');
    if (!value.empty()) {
        card += "= ";
        // "64" gets 18 blanks before it and so ends at column 30 (8 + 2 + 20). A value over 20
        // characters gets none and runs past that column.
        card += std::string(value.size() < 20 ? 20 - value.size() : 0, ' ') + value;
    }
    card.resize(80, ' ');
    return card;
}

std::string FitsCard(const std::string& keyword, int value) {
    return FitsCard(keyword, std::to_string(value));
}

std::string FitsHeaderBytes(const std::vector<std::string>& cards, int endIndex) {
    std::string bytes;
    for (const std::string& card : cards) bytes += card;
    while (bytes.size() < static_cast<std::size_t>(endIndex) * 80) bytes += std::string(80, ' ');
    bytes += FitsCard("END");
    // Rounds up to whole blocks: five cards and END make 480 bytes, which become 2880, while an
    // exact multiple stays as it is.
    bytes.resize((bytes.size() + 2879) / 2880 * 2880, ' ');
    return bytes;
}

std::string FitsDataBytes(int bitpix, const std::vector<float>& values) {
    std::string bytes;
    for (float v : values) {
        std::uint32_t word;
        int count = 4;
        if (bitpix == 16) {
            // Going through the signed type keeps negative values in two's complement, so -1 gives
            // FF FF. Fractions are dropped, and the value must fit in 16 bits.
            word = static_cast<std::uint16_t>(static_cast<std::int16_t>(v));
            count = 2;
        } else if (bitpix == 32) {
            word = static_cast<std::uint32_t>(static_cast<std::int32_t>(v));
        } else {
            word = std::bit_cast<std::uint32_t>(v);
        }
        for (int b = count - 1; b >= 0; --b) bytes += static_cast<char>((word >> (8 * b)) & 0xFF);
    }
    return bytes;
}

std::string FitsImageBytes(int bitpix, int lx, int ly, const std::vector<float>& values,
                           int endIndex) {
    return FitsHeaderBytes({FitsCard("SIMPLE", "T"), FitsCard("BITPIX", bitpix),
                            FitsCard("NAXIS", 2), FitsCard("NAXIS1", lx), FitsCard("NAXIS2", ly)},
                           endIndex) +
           FitsDataBytes(bitpix, values);
}

std::string QnaEvent(int layout, unsigned x, unsigned y, std::uint32_t frame) {
    auto byte = [](unsigned v, int b) { return static_cast<char>((v >> (8 * b)) & 0xFF); };
    // Only the low byte of each coordinate is kept, so this layout can tell apart 0 to 255. The
    // other layouts put y first: x = 3, y = 258 gives 02 01 03 00.
    if (layout == 0) return {byte(x, 0), byte(y, 0)};
    std::string event = {byte(y, 0), byte(y, 1), byte(x, 0), byte(x, 1)};
    if (layout == 2)
        for (int b = 0; b < 4; ++b) event += byte(frame, b);
    return event;
}

std::string QnaEventsOf(int layout, int lx, int ly, const std::vector<float>& counts) {
    std::string bytes;
    // Numbers the events across the whole image, not per pixel, though only layout 2 writes it. A
    // count of 2.7 gives two events; zero or less gives none.
    std::uint32_t frame = 0;
    for (int y = 0; y < ly; ++y)
        for (int x = 0; x < lx; ++x)
            for (int n = 0; n < static_cast<int>(counts[static_cast<std::size_t>(y * lx + x)]); ++n)
                bytes += QnaEvent(layout, static_cast<unsigned>(x), static_cast<unsigned>(y), frame++);
    return bytes;
}

}  // namespace qnw::test
