/*
 * Simulates a spectral line seen through two etalons and estimates which needs the shorter
 * exposure. CompareEtalons reads the fields, orders the pair and derives a line width for each;
 * then, for each sample, it fills both channel arrays with random noise, adds a Gaussian and takes
 * the highest channel. The mean ratio of the peaks decides the verdict. The arrays are refilled
 * for each sample, so the result carries the last one.
 */
#include "tools/etalon_comparison.h"

#include <cmath>
#include <cstdio>

#include "common/numerics.h"
#include "nucleus/function_dialog_model.h"

namespace qnw {
namespace {

std::string Printf1(const char* format, double v) {
    char b[96];
    std::snprintf(b, sizeof b, format, v);
    return b;
}

}  // namespace

EtalonComparison CompareEtalons(const EtalonComparisonFields& f, const RandomSource& random) {
    EtalonComparison out;
    float p1 = 0, F1 = 0, p2 = 0, F2 = 0, lambda = 0, width = 0, snr = 0, filter = 0;
    // Orders, finesses, the wavelength and the filter width of 0 or less would divide by
    // zero (or never end the filter's scan): refused as unreadable fields are.
    const struct {
        const std::string* text;
        float* value;
        const char* word;
        bool positive;
    } fields[] = {{&f.p1, &p1, "PF order #1", true},
                  {&f.F1, &F1, "PF finesse #1", true},
                  {&f.p2, &p2, "PF order #2", true},
                  {&f.F2, &F2, "PF finesse #2", true},
                  {&f.wavelength, &lambda, "Filter wavelength", true},
                  {&f.lineWidth, &width, "Line width", false},
                  {&f.snr, &snr, "S/N", false},
                  {&f.filterWidth, &filter, "Filter width", true}};
    for (const auto& field : fields) {
        // S/N has no range check here: 0 or less is replaced by 1000 further down. The first bad
        // field returns at once, before ok is set.
        if (!ReadFloatField(*field.text, *field.value) || (field.positive && !(*field.value > 0.0f)) ||
            (!field.positive && field.value == &width && width < 0.0f)) {
            out.errorWord = field.word;
            return out;
        }
    }
    if (p1 < p2) {
        std::swap(p1, p2);
        std::swap(F1, F2);
        out.exchanged = true;
    }
    // Stored before the orders are rescaled, so the result holds the entered values, after any
    // exchange.
    out.p1 = p1, out.F1 = F1, out.p2 = p2, out.F2 = F2;
    p1 = p1 * lambda / 6562.78f;
    p2 = p2 * lambda / 6562.78f;
    if (snr <= 0.0f) {
        snr = 1000.0f;
        out.snrReplaced = true;
    }
    const float noise = 1.0f / snr;
    const float wLine = lambda * width / 300000.0f;
    const int n = kComparisonChannels;
    const float orders[2] = {p1, p2}, finesses[2] = {F1, F2};
    float c[2];
    for (int e = 0; e < 2; ++e) {
        const float a = lambda / orders[e] / finesses[e];
        // The widths combine in quadrature only when the line is broader than a: a = 0.3 with
        // wLine 0.4 gives 0.5, but with wLine 0.2 stays 0.3.
        c[e] = wLine > a ? std::sqrt(a * a + wLine * wLine) : a;
    }
    const float range = std::max(lambda / p1, lambda / p2);
    const float step = 0.001f * filter;
    float sum = 0.0f;
    // x = 0 falls on channel n / 2, and n channels span range. The noise pass wraps an index
    // outside 0 to n - 1; the Gaussian pass drops it.
    auto channelOf = [&](float x) {
        return static_cast<int>(static_cast<float>(n) * 0.5f + static_cast<float>(n) * x / range);
    };
    for (int s = 0; s < kComparisonSamples; ++s) {
        float peaks[2] = {0, 0};
        for (int e = 0; e < 2; ++e) {
            std::array<float, kComparisonChannels>& ch = e == 0 ? out.channels1 : out.channels2;
            ch.fill(0.0f);
            const float amplitude = c[0] / c[e];
            for (float x = -filter / 2.0f - step; x <= filter / 2.0f; x += step) {
                int k = channelOf(x);
                k %= n;
                if (k < 0) k += n;
                int r = random() % 100 - 50;
                float sign = 1.0f;
                // The sign is set aside because the square root needs a non-negative argument: S/N
                // 100 and r = -25 add -2 * sqrt(0.01 * 0.01 * 25) = -0.1.
                if (r < 0) sign = -1.0f, r = -r;
                ch[static_cast<std::size_t>(k)] += 2.0f * sign * std::sqrt(0.01f * noise * static_cast<float>(r));
            }
            const float g = c[e] * p1 / orders[e];
            // Dividing by the profile's centre value makes the height of the added Gaussian equal
            // to amplitude.
            const double g0 = GaussProfile(0.0f, 0.0f, g);
            for (float x = -filter / 2.0f - step; x <= filter / 2.0f; x += step) {
                const int k = channelOf(x);
                if (k >= 0 && k < n && g0 > 0.0)
                    ch[static_cast<std::size_t>(k)] +=
                        static_cast<float>(amplitude * GaussProfile(x, 0.0f, g) / g0);
            }
            float m = ch[0];
            for (float v : ch) m = std::max(m, v);
            peaks[e] = m;
        }
        // A first peak of 0 adds nothing but still counts in the division by kComparisonSamples.
        sum += peaks[0] != 0.0f ? peaks[1] / peaks[0] : 0.0f;
    }
    out.rangeText = Printf1("Delta X graph = %.3f Angstroems", static_cast<double>(range));
    out.ratio = sum / static_cast<float>(kComparisonSamples);
    out.pf2Faster = out.ratio > 1.0f;
    // A ratio of 1.25 gives PF #2 0.80 of the PF #1 time; 0.5 gives PF #1 0.50 of the PF #2 time.
    // Exactly 1 takes the second text.
    out.winnerText = out.pf2Faster
                         ? Printf1("exposure time for PF #2 = %.2f the PF #1 one", 1.0 / static_cast<double>(out.ratio))
                         : Printf1("exposure time for PF #1 = %.2f the PF #2 one", static_cast<double>(out.ratio));
    out.vr1Text = Printf1("%.1f km/s", static_cast<double>(300000.0f / p1 / F1 * 0.5f));
    out.vr2Text = Printf1("%.1f km/s", static_cast<double>(300000.0f / p2 / F2 * 0.5f));
    out.ok = true;
    return out;
}

}  // namespace qnw
