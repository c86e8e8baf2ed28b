#pragma once
// The QNH coefficient file: what the TIGER cube learnt of a detector's lens array (the
// output frame, the calibration wavelengths, and per spectrum its box, centre, first
// line, validity and dispersion polynomial), written by the TIGER cube and read by the
// PYTHEAS cube. Little-endian 32-bit floats throughout, counts stored as floats:
//   header  ns angle X0 Y0 D degree nwl L
//   nwl wavelengths, leftmost line first
//   ns records of 9 + degree values: X1 X2 Y1 Y2 XC YC P0 flag c0 .. c_degree
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qnw {

struct QnhRecord {
    float x1 = 0, x2 = 0, y1 = 0, y2 = 0, xc = 0, yc = 0;
    float p0 = 0;    // column of the first calibration line
    float flag = 0;  // -1: no measured line set
    std::vector<float> coefficients;  // degree + 1, constant first
    // X1 below 0 marks a spectrum rejected by any test, a negative flag one without lines.
    bool Usable() const { return x1 >= 0.0f && flag >= 0.0f; }
};

struct QnhFile {
    float angle = 0, x0 = 0, y0 = 0, d = 0, lens = 0;
    int degree = 0;
    std::vector<float> wavelengths;
    std::vector<QnhRecord> records;
};

constexpr int kQnhMaxDegree = 9;

// 32 + 4 nwl + 4 ns (9 + degree).
std::uint64_t QnhFileSize(int ns, int nwl, int degree);

// The file's bytes; every record must hold degree + 1 coefficients.
std::string FormatQnhFile(const QnhFile& file);

// Reads the bytes: "" on success, else what is wrong. Counts that make no sense (ns < 0,
// nwl < 2, a degree outside 0..9, values that are not whole numbers) and a file shorter
// than its header announces are refused before anything is reserved; bytes past the
// announced end are ignored.
std::string ParseQnhFile(std::string_view bytes, QnhFile& file);
// The same from a file: "" or what is wrong (a file that does not open included).
std::string ReadQnhFile(const std::string& name, QnhFile& file);

}  // namespace qnw
