/*
 * Builds small image and cube files in memory and writes them to disk. The two writers take a
 * trailer filled for their dimensions, DataFileBytes joins the values, the trailer and the
 * comment, and WriteAll stores the result. Words stay host values until WordBytes, which alone
 * decides the byte order. The caller must pass as many values as the dimensions call for.
 */
#include "tests/support/data_files.h"

#include "tests/support/temp_dir.h"

#include <bit>

namespace qnw::test {

// Stores the bit pattern, not a converted number: 1.0f becomes 0x3F800000.
void TrailerWords::SetFloat(int k, float v) { words[k] = std::bit_cast<std::uint32_t>(v); }

// Pads or cuts the text to 8 characters and packs them lowest byte first, so "ABCD" gives
// 0x44434241 in word 1. In the other byte order each group of four therefore comes out reversed.
void TrailerWords::SetLabel(const std::string& eight) {
    std::string l = eight;
    l.resize(8, ' ');
    for (int i = 0; i < 2; ++i) {
        std::uint32_t w = 0;
        for (int b = 0; b < 4; ++b)
            w |= static_cast<std::uint32_t>(static_cast<unsigned char>(l[4 * i + b])) << (8 * b);
        words[1 + i] = w;
    }
}

TrailerWords ImageTrailer(int lx, int ly) {
    TrailerWords t;
    t.SetInt(0, 2);
    t.SetLabel("        ");
    t.SetInt(3, lx);
    t.SetInt(4, ly);
    t.SetInt(5, 1);
    t.SetFloat(6, 1.0f);
    t.SetFloat(9, 1.0f);
    t.SetInt(10, 0);
    t.SetFloat(11, 0.0f);
    t.SetFloat(12, 1.0f);
    t.SetInt(13, 1000000);
    t.SetInt(14, 0);
    return t;
}

// From word 10 on the meaning differs from an image's: here it is a float, there an integer. Words
// not set stay zero.
TrailerWords CubeTrailer(int lx, int ly, int lz) {
    TrailerWords t;
    t.SetInt(0, 3);
    t.SetLabel("        ");
    t.SetInt(3, lx);
    t.SetInt(4, ly);
    t.SetInt(5, lz);
    t.SetFloat(6, 1.0f);
    t.SetFloat(9, 1.0f);
    t.SetFloat(10, 6562.78f);  // xl1
    t.SetFloat(11, 8.22f);     // xil
    t.SetFloat(12, 0.0f);      // vr0
    t.SetFloat(13, 0.0f);      // corrv
    t.SetFloat(14, 793.0f);    // p
    t.SetFloat(15, 6562.78f);  // xlp
    t.SetFloat(16, 6562.78f);  // xlneb
    t.SetFloat(17, 0.0f);
    t.SetFloat(18, 283.0f);
    return t;
}

std::string WordBytes(std::uint32_t word, bool otherOrder) {
    std::string b(4, '\0');
    for (int i = 0; i < 4; ++i) {
        // For 0x3F800000 the usual order gives 00 00 80 3F and the other gives 3F 80 00 00.
        const int shift = otherOrder ? 8 * (3 - i) : 8 * i;
        b[i] = static_cast<char>((word >> shift) & 0xFF);
    }
    return b;
}

std::string FloatBytes(float value, bool otherOrder) {
    return WordBytes(std::bit_cast<std::uint32_t>(value), otherOrder);
}

std::string DataFileBytes(const std::vector<float>& values, const TrailerWords& trailer,
                          const std::string& comment, bool otherOrder) {
    std::string bytes;
    for (float v : values) bytes += FloatBytes(v, otherOrder);
    for (std::uint32_t w : trailer.words) bytes += WordBytes(w, otherOrder);
    std::string c = comment;
    // Pads with zeros or cuts, so a file is always 4 bytes per value plus 256: 272 for a 2 x 2
    // image.
    c.resize(128, '\0');
    return bytes + c;
}

void WriteImageFile(const std::string& path, int lx, int ly, const std::vector<float>& values,
                    bool otherOrder, const std::string& comment) {
    WriteAll(path, DataFileBytes(values, ImageTrailer(lx, ly), comment, otherOrder));
}

void WriteCubeFile(const std::string& path, int lx, int ly, int lz,
                   const std::vector<float>& values, bool otherOrder, const std::string& comment) {
    WriteAll(path, DataFileBytes(values, CubeTrailer(lx, ly, lz), comment, otherOrder));
}

// Steps of one stay exact in a float up to 16777216; beyond that neighbouring values can coincide.
std::vector<float> Ramp(std::size_t n, float start) {
    std::vector<float> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = start + static_cast<float>(i);
    return v;
}

}  // namespace qnw::test
