#pragma once
// Hand-made data files for tests: the bytes of small QN2/QN3 files in either byte order,
// built here word by word so that tests do not trust the library to describe its own format.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace qnw::test {

// The 32 words of a trailer's variables block, as host values.
struct TrailerWords {
    std::array<std::uint32_t, 32> words{};
    void SetInt(int k, std::int32_t v) { words[k] = static_cast<std::uint32_t>(v); }
    void SetFloat(int k, float v);
    void SetLabel(const std::string& eight);  // words 1 and 2
};

// Trailer words as the program writes them for an image / a cube of these dimensions.
TrailerWords ImageTrailer(int lx, int ly);
TrailerWords CubeTrailer(int lx, int ly, int lz);

// Little-endian bytes of a value, or big-endian ones for the other byte order.
std::string WordBytes(std::uint32_t word, bool otherOrder = false);
std::string FloatBytes(float value, bool otherOrder = false);

// The whole file: values, the 128-byte block, the 128-byte comment (zero padded).
std::string DataFileBytes(const std::vector<float>& values, const TrailerWords& trailer,
                          const std::string& comment = "", bool otherOrder = false);

void WriteImageFile(const std::string& path, int lx, int ly, const std::vector<float>& values,
                    bool otherOrder = false, const std::string& comment = "");
void WriteCubeFile(const std::string& path, int lx, int ly, int lz,
                   const std::vector<float>& values, bool otherOrder = false,
                   const std::string& comment = "");

// Values 0, 1, 2 ... n-1 (pixel by pixel in file order), handy to see where a value came from.
std::vector<float> Ramp(std::size_t n, float start = 0.0f);

}  // namespace qnw::test
