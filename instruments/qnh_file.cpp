/*
 * Converts a set of lens-array spectra between structures and a flat run of 32-bit floats. Both
 * directions go through two byte helpers, so the result does not depend on the host's byte order.
 * The writer and the parser must keep the same field order, and QnhFileSize must follow a change
 * to either, because the parser's single length check rests on it.
 */
#include "instruments/qnh_file.h"

#include "instruments/lens_array_routines.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <iterator>

namespace qnw {
namespace {

// Lowest byte first: 1.0f, whose bits are 3f800000, goes out as 00 00 80 3f.
void PutFloat(std::string& out, float v) {
    std::uint32_t u = std::bit_cast<std::uint32_t>(v);
    for (int k = 0; k < 4; ++k) {
        out.push_back(static_cast<char>(u & 0xffu));
        u >>= 8;
    }
}

// Does no bounds check: the caller must know that four bytes follow the offset.
float GetFloat(std::string_view bytes, std::size_t at) {
    std::uint32_t u = 0;
    for (int k = 3; k >= 0; --k)
        u = (u << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(k)]);
    return std::bit_cast<float>(u);
}

// A count stored as a float: a whole number within the range, or false.
bool WholeCount(float v, double lo, double hi, int& out) {
    // The bounds are doubles on purpose: as a float, 2147483647 rounds up to 2147483648, which
    // would pass and overflow the cast.
    if (!std::isfinite(v) || v != std::floor(v) || v < lo || v > hi) return false;
    out = static_cast<int>(v);
    return true;
}

}  // namespace

// Each count is widened before it is multiplied, so large header counts cannot wrap to a small
// size. For 2 spectra, 3 wavelengths and degree 1: 32 + 12 + 80 = 124 bytes.
std::uint64_t QnhFileSize(int ns, int nwl, int degree) {
    return 32u + 4u * static_cast<std::uint64_t>(nwl) +
           4u * static_cast<std::uint64_t>(ns) * static_cast<std::uint64_t>(9 + degree);
}

std::string FormatQnhFile(const QnhFile& f) {
    std::string out;
    out.reserve(QnhFileSize(static_cast<int>(f.records.size()),
                            static_cast<int>(f.wavelengths.size()), f.degree));
    for (float v : {static_cast<float>(f.records.size()), f.angle, f.x0, f.y0, f.d,
                    static_cast<float>(f.degree), static_cast<float>(f.wavelengths.size()), f.lens})
        PutFloat(out, v);
    for (float w : f.wavelengths) PutFloat(out, w);
    const std::size_t nc = static_cast<std::size_t>(f.degree) + 1;
    for (const QnhRecord& r : f.records) {
        for (float v : {r.x1, r.x2, r.y1, r.y2, r.xc, r.yc, r.p0, r.flag}) PutFloat(out, v);
        // A record short of coefficients is padded with zeros and extra ones are dropped, so
        // records keep the length the header implies.
        for (std::size_t k = 0; k < nc; ++k)
            PutFloat(out, k < r.coefficients.size() ? r.coefficients[k] : 0.0f);
    }
    return out;
}

std::string ParseQnhFile(std::string_view bytes, QnhFile& f) {
    // Cleared first, so that a refusal leaves an empty structure and not the previous file's
    // values.
    f = QnhFile{};
    if (bytes.size() < 32) return "The file is shorter than its header (32 bytes)";
    int ns = 0, nwl = 0, degree = 0;
    // Absurd counts are refused before anything is reserved.
    if (!WholeCount(GetFloat(bytes, 0), 0, 2147483647.0, ns))
        return "Invalid number of spectra in the header";
    if (!WholeCount(GetFloat(bytes, 24), 2, 2147483647.0, nwl))
        return "Invalid number of calibration wavelengths in the header";
    if (!WholeCount(GetFloat(bytes, 20), 0, kQnhMaxDegree, degree))
        return "Invalid polynomial degree in the header";
    // Covers the reads that follow, none of which checks its offset.
    if (QnhFileSize(ns, nwl, degree) > bytes.size())
        return "The file is shorter than its header announces";
    f.angle = GetFloat(bytes, 4);
    f.x0 = GetFloat(bytes, 8);
    f.y0 = GetFloat(bytes, 12);
    f.d = GetFloat(bytes, 16);
    f.degree = degree;
    f.lens = GetFloat(bytes, 28);
    std::size_t at = 32;
    f.wavelengths.resize(static_cast<std::size_t>(nwl));
    for (float& w : f.wavelengths) {
        w = GetFloat(bytes, at);
        at += 4;
    }
    f.records.resize(static_cast<std::size_t>(ns));
    for (QnhRecord& r : f.records) {
        float* fields[] = {&r.x1, &r.x2, &r.y1, &r.y2, &r.xc, &r.yc, &r.p0, &r.flag};
        for (float* v : fields) {
            *v = GetFloat(bytes, at);
            at += 4;
        }
        r.coefficients.resize(static_cast<std::size_t>(degree) + 1);
        for (float& c : r.coefficients) {
            c = GetFloat(bytes, at);
            at += 4;
        }
    }
    return "";
}

std::string ReadQnhFile(const std::string& name, QnhFile& f) {
    std::string bytes, why;
    if (!ReadWholeFile(name, bytes, &why)) return why.empty() ? "The file cannot be opened" : why;
    return ParseQnhFile(bytes, f);
}

}  // namespace qnw
