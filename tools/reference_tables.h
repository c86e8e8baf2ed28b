#pragma once
// The fixed reference cards of the H09 and H10 tools: the controller constants of the
// scanning etalons, and the laboratory wavelengths of the calibration lamps and of the
// nebular lines.
#include <array>
#include <string>

namespace qnw {

constexpr int kQueensgateColumns = 13;
constexpr int kQueensgateRows = 12;

// The grid's cells, [row][column]: row 0 the etalons, column 0 the controllers; a value
// ending in "   V" was checked at the telescope. Rows 10, 11 and column 12 are empty.
using QueensgateGrid = std::array<std::array<std::string, kQueensgateColumns>, kQueensgateRows>;
const QueensgateGrid& QueensgateConstants();

// The four memos of H10, one text each, lines joined by "\n": neon, helium, sodium, and
// the nebular lines.
std::string NeonWavelengthsText();
std::string HeliumWavelengthsText();
std::string SodiumWavelengthsText();
std::string NebularWavelengthsText();

}  // namespace qnw
