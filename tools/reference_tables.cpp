/*
 * Supplies fixed reference data: a grid of controller constants and four plain texts of
 * wavelengths. The three lamp texts share LampText, which lays out any list three to a line, while
 * the nebular text pairs labels with values from its own table. Columns are made with spaces and
 * counted in characters, so they line up only in a fixed-pitch font. Nothing is read from outside
 * and the functions can be called in any order.
 */
#include "tools/reference_tables.h"

#include <algorithm>
#include <initializer_list>

namespace qnw {
namespace {

// Characters, not bytes, so that "Néon :" lines up with "(Ne I)".
std::size_t Utf8Length(const std::string& s) {
    // Bytes of the form 10xxxxxx continue a UTF-8 character and are skipped, so the two bytes of
    // an accented letter count once. The cast keeps the mask independent of whether char is
    // signed.
    return static_cast<std::size_t>(
        std::count_if(s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// A text already at or over the width comes back uncut, without a separating blank.
std::string PadRight(std::string s, std::size_t width) {
    const std::size_t n = Utf8Length(s);
    if (n < width) s.append(width - n, ' ');
    return s;
}

// Three wavelengths a line, each followed by " Å"; the element and its spectrum stand
// before the first two lines, the others are indented to match.
std::string LampText(const char* element, const char* spectrum,
                     std::initializer_list<const char*> wavelengths) {
    std::string text;
    int i = 0;
    for (const char* w : wavelengths) {
        // i counts wavelengths, so i / 3 is the line and i % 3 the place in it. The spectrum label
        // needs a second line, that is at least four wavelengths.
        if (i % 3 == 0) {
            if (i > 0) text += "\n";
            const int line = i / 3;
            text += PadRight(line == 0 ? element : line == 1 ? spectrum : "", 8);
        }
        std::string cell = w;
        // Right-aligns the number in 11 places: "4537.754" gets three blanks, "9148.68" four. The
        // min keeps the unsigned subtraction from wrapping round if a text is longer than 11.
        cell.insert(0, 11 - std::min<std::size_t>(11, cell.size()), ' ');
        text += cell + " \xC3\x85";
        ++i;
    }
    return text;
}

}  // namespace

const QueensgateGrid& QueensgateConstants() {
    // Built on the first call and shared by all callers through a const reference. The cells are
    // texts so that trailing zeros and the "   V" mark survive. The two rows given as {} become 13
    // empty strings each, so every cell can be read.
    static const QueensgateGrid grid = {{
        {"CS100 \\ PF etalon", "YK 795", "YK 2604", "YK 500", "YK 600", "YK 1938", "SAO 260",
         "CFHT 1162", "CFHT 80", "Qbc 1060", "Qbc 735", "San Pedro Martir", ""},
        {"YK1 // Chili", "2.35   V", "2.660", "2.424", "2.528", "2.525", "2.504", "2.746",
         "2.464", "", "", "", ""},
        {"YK2 Ser SAO", "9.17", "10.385", "9.333   V", "9.852", "9.851", "9.773", "10.719",
         "9.615", "", "", "", ""},
        {"YK3 Ser OHP", "9.210   V", "10.429", "9.501", "9.908   V", "9.765", "9.842",
         "10.794", "9.683", "", "", "", ""},
        {"YK4 // BAO", "", "", "", "", "", "", "", "", "", "", "", ""},
        {"YK5-ESO-IR // Chili", "9.150   V", "10.327", "9.396", "9.798", "9.830   V", "9.720",
         "", "9.563", "", "", "", ""},
        {"CFHT //", "2.327", "2.635", "2.394", "2.497", "2.500", "2.480", "2.720", "2.440", "",
         "", "", ""},
        {"M\xC3\xA9gantic 1 //", "", "", "", "", "", "", "", "", "", "9.22", "", ""},
        {"M\xC3\xA9gantic 2 Ser", "", "", "", "", "", "", "", "", "", "", "", ""},
        {"San Pedro Martir", "", "", "", "", "", "", "", "", "", "", "", ""},
        {},
        {},
    }};
    return grid;
}

std::string NeonWavelengthsText() {
    // The order of the list is the order on the card. These 57 values fill 19 whole lines; adding
    // one starts a new line by itself.
    return LampText(
        "N\xC3\xA9on :", "(Ne I)",
        {"4537.754", "4704.395", "4708.862", "4710.067", "4712.066", "4715.346", "4788.927",
         "4827.344", "4884.917", "4957.033", "5330.777", "5341.094", "5343.284", "5400.562",
         "5764.419", "5852.488", "5881.895", "5975.534", "6029.997", "6074.338", "6143.062",
         "6163.594", "6217.281", "6266.495", "6334.428", "6382.991", "6402.246", "6598.953",
         "6929.467", "7032.413", "7173.938", "7245.166", "8300.325", "8495.359", "8634.647",
         "8654.384", "8679.490", "8681.922", "8780.622", "8783.754", "8853.877", "8865.756",
         "9148.68", "9201.76", "9300.85", "9326.52", "9425.38", "9486.680", "9534.167",
         "9665.424", "10562.43", "10844.54", "11143.09", "11177.59", "18276.59", "18282.58",
         "18385.17"});
}

std::string HeliumWavelengthsText() {
    // A hex escape runs on through every hex digit after it. Here the l ends it; a letter from a
    // to f in that place would need the literal split in two. The 13 values make five lines, the
    // last with one value.
    return LampText("H\xC3\xA9lium :", "(He I)",
                    {"3888.648", "4471.479", "5015.678", "5875.691", "5875.966", "6678.151",
                     "7065.190", "10829.088", "10830.248", "10830.337", "17002.38", "18685.96",
                     "18696.94"});
}

std::string SodiumWavelengthsText() {
    return LampText("Sodium :", "(Na I)",
                    {"4324.615", "4390.029", "4393.340", "4423.246", "4494.177", "4497.658",
                     "4541.633", "4545.186", "5688.205", "5889.950", "5895.924", "8194.824",
                     "8649.922", "9961.281", "10746.44", "10749.29", "10834.87", "11381.45",
                     "11403.78", "14767.48", "22056.44"});
}

std::string NebularWavelengthsText() {
    // Each row holds two pairs of label and wavelength; a null third entry marks a row with a
    // single pair.
    static const char* const kLines[][4] = {
        {"H alpha", "6562.78", "Ly alpha", "1215.67"},
        {"H b\xC3\xAAta", "4861.32", "H gamma", "4340.46"},
        {"H delta", "4101.73", "H epsi", "3970.07"},
        {"[NII]", "6583.37", "[NII]", "6548.06"},
        {"[NII]", "6527.4", "[NII]", "5754.57"},
        {"[OIII]", "5006.86", "[OIII]", "4958.93"},
        {"[OIII]", "4931.0", "[OIII]", "4363.19"},
        {"[OII]", "3726.04", "[OII]", "3728.80"},
        {"[OII]", "7330.19", "[OII]", "7319.92"},
        {"[SII]", "6716.4", "[SII]", "6730.8"},
        {"[OI]", "6363.82", "[OI]", "6300.31"},
        {"[OI]", "5577.35", nullptr, nullptr},
    };
    std::string text;
    for (const auto& line : kLines) {
        if (!text.empty()) text += "\n";
        // The first pair takes 9 + 14 = 23 characters, so the second starts at the same column on
        // each line. The unit is added before padding and counts as one character.
        text += PadRight(line[0], 9) + PadRight(std::string(line[1]) + " \xC3\x85", 14);
        // The null test is needed because a std::string cannot be made from a null pointer. A row
        // with one pair ends in padding, which the loop below strips.
        if (line[2]) text += PadRight(line[2], 9) + line[3] + " \xC3\x85";
        while (!text.empty() && text.back() == ' ') text.pop_back();
    }
    return text;
}

}  // namespace qnw
