// A FITS image as the tuning task reads it, for an lx x ly image given by the first two
// bytes (the rest is the file). A header accepted describes that image, its data start on
// a block after the END card, and the data read exactly when the file holds every row.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/fits_image.h"
#include "common/parameter_set.h"
#include "fuzz/fuzz_support.h"

using namespace qnw;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const int lx = data[0], ly = data[1];
    const std::string path = fuzz::ScratchFile("tune.fits");
    fuzz::WriteScratchFile(path, fuzz::AsText(data + 2, size - 2));
    const std::int64_t fileSize = static_cast<std::int64_t>(size - 2);

    std::FILE* file = std::fopen(path.c_str(), "rb");
    fuzz::Require(file != nullptr, "the file opens");
    FitsHeader header;
    std::optional<FitsFailure> failure = ReadFitsHeader(file, "tune.fits", lx, ly, header);
    if (failure) {
        std::fclose(file);
        fuzz::Require(failure->line1 == "Error header fits" && !failure->line2.empty() &&
                          !failure->line3.empty(),
                      "three lines for a bad header");
        return 0;
    }
    fuzz::Require(header.bitpix == 16 || header.bitpix == 32 || header.bitpix == -32, "a BITPIX");
    fuzz::Require(header.naxis == 2 && header.naxis1 == lx && header.naxis2 == ly, "the image asked for");
    fuzz::Require(header.endCard >= 0 && (header.endCard + 1) * kFitsCardBytes <= fileSize,
                  "an END card of the file");
    fuzz::Require(header.dataOffset % kFitsBlockBytes == 0 &&
                      header.dataOffset >= (header.endCard + 1) * kFitsCardBytes,
                  "data on a block after the header");

    std::vector<float> image(static_cast<std::size_t>(lx) * static_cast<std::size_t>(ly), 1.0f);
    failure = ReadFitsImageData(file, "tune.fits", header, image);
    std::fclose(file);
    const int bytes = header.bitpix == 16 ? 2 : 4;
    // An image without a value has no row to miss.
    const bool whole = image.empty() ||
        header.dataOffset + static_cast<std::int64_t>(image.size()) * bytes <= fileSize;
    fuzz::Require(failure.has_value() != whole, "the data read when, and only when, all there");
    if (failure) {
        fuzz::Require(failure->line1 == "Error reading fits data" && !failure->line3.empty(),
                      "three lines for short data");
        return 0;
    }
    if (image.empty()) return 0;
    const unsigned char* first = data + 2 + header.dataOffset;
    const float expected = header.bitpix == 16   ? SwapFitsInt16(first)
                           : header.bitpix == 32 ? SwapFitsInt32(first)
                                                 : SwapFitsFloat(first);
    // A NaN, an infinity or a null of another spelling (below the null threshold) is no
    // value: it reads as the one null.
    const float held = std::isfinite(expected) && expected >= kNullThreshold ? expected : kNullValue;
    fuzz::Require(std::memcmp(&held, &image[0], sizeof held) == 0,
                  "the first value as the file holds it, the one null where it is none");
    return 0;
}
