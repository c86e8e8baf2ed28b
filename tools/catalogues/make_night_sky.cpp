// Makes the night-sky spectrum the filter curves draw: the lines of a text table
// ("wavelength intensity comment", '#' comments) as Gaussians of 1 A full width at half
// maximum, sampled every 0.5 A from 5500 to 7000 A and written as records of two
// little-endian float32 (wavelength, intensity).
//   qnw_make_night_sky TABLE OUTPUT
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr double kFrom = 5500.0, kTo = 7000.0, kStep = 0.5, kFwhm = 1.0;

void PutFloat(std::string& out, float value) {
    std::uint32_t word = 0;
    std::memcpy(&word, &value, sizeof word);
    for (int b = 0; b < 4; ++b) out.push_back(static_cast<char>((word >> (8 * b)) & 0xff));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s TABLE OUTPUT\n", argv[0]);
        return 2;
    }
    std::ifstream table(argv[1]);
    if (!table) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    struct Line {
        double wavelength, intensity;
    };
    std::vector<Line> lines;
    for (std::string text; std::getline(table, text);) {
        if (text.empty() || text[0] == '#') continue;
        std::istringstream in(text);
        Line line{};
        if (!(in >> line.wavelength >> line.intensity)) {
            std::fprintf(stderr, "bad line in %s: %s\n", argv[1], text.c_str());
            return 1;
        }
        lines.push_back(line);
    }
    const double sigma = kFwhm / (2.0 * std::sqrt(2.0 * std::log(2.0)));
    std::string bytes;
    const int samples = static_cast<int>(std::lround((kTo - kFrom) / kStep)) + 1;
    for (int i = 0; i < samples; ++i) {
        const double w = kFrom + kStep * i;
        double v = 0.0;
        for (const Line& l : lines) v += l.intensity * std::exp(-0.5 * std::pow((w - l.wavelength) / sigma, 2));
        PutFloat(bytes, static_cast<float>(w));
        PutFloat(bytes, static_cast<float>(v));
    }
    std::ofstream out(argv[2], std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return out ? 0 : 1;
}
