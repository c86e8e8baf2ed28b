#pragma once
// H12: two scanning etalons compared for one emission line through one filter. Each
// etalon's scanned profile is simulated with noise, 20 times; the summed peak ratio says
// which etalon needs the shorter exposure, and by what factor.
#include <array>
#include <functional>
#include <string>

namespace qnw {

constexpr int kComparisonChannels = 50;
constexpr int kComparisonSamples = 20;

struct EtalonComparisonFields {
    std::string p1 = "1838", F1 = "24", p2 = "793", F2 = "12";
    std::string wavelength = "6562.78", lineWidth = "60.", snr = "5.", filterWidth = "15.";
};

struct EtalonComparison {
    bool ok = false;
    std::string errorWord;  // second line of "Illegal input field"
    bool exchanged = false;
    float p1 = 0, F1 = 0, p2 = 0, F2 = 0;  // after the exchange (entries rewritten from them)
    bool snrReplaced = false;              // S/N <= 0 became 1000
    float ratio = 0;
    bool pf2Faster = false;                // the sentence and its colour
    std::string winnerText, vr1Text, vr2Text, rangeText;
    std::array<float, kComparisonChannels> channels1{}, channels2{};  // the last sample
};

// Integers for the noise, as a C library rand() gives them; the program seeds from the
// clock, tests from a fixed value.
using RandomSource = std::function<int()>;

EtalonComparison CompareEtalons(const EtalonComparisonFields& fields, const RandomSource& random);

}  // namespace qnw
