/*
 * Draws a noisy background, lays lens streaks on a tilted lattice, and keeps a record of what it
 * drew. MakeLensArrayImage first lists the streaks that fit, then alters a few of them, and draws
 * last, so the pixels and im.streaks agree. LensArrayPositions and LensArrayExtractionKeys turn
 * that record into the expected positions text and the matching key string.
 */
#include "tests/support/lens_array_images.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <utility>

namespace qnw::test {
namespace {

// Deterministic small variations, so that no two pixels are exactly alike.
float Ripple(int x, int y) {
    // The sum stays within -1 and 1, so the background lies between 2 and 8, and the faintest
    // streak row stays at 160 or more (200 * 0.8), on either side of the threshold of 50.
    return static_cast<float>(std::sin(0.7 * x + 1.3 * y) * 0.5 + std::cos(0.37 * x * y) * 0.5);
}

void DrawStreak(LensArrayImage& im, const LensStreak& s) {
    for (int y = s.y1; y <= s.y2; ++y) {
        const int d = y - s.peakRow;
        // From the row above the peak downwards the levels are 500, 1000, 400 and 200. The ripple
        // changes them by at most a fifth, so the peak row (at least 800) stays above its
        // neighbours (at most 600).
        const float level = d == 0 ? 1000.0f : d == -1 ? 500.0f : d == 1 ? 400.0f : 200.0f;
        for (int x = s.x1; x < s.xEnd; ++x)
            im.values[static_cast<std::size_t>(y * im.lx + x)] = level * (1.0f + 0.2f * Ripple(x, y));
    }
}

}  // namespace

LensArrayImage MakeLensArrayImage() {
    LensArrayImage im;
    im.lx = 256;
    im.ly = 192;
    im.dxh = 24.0f, im.dyh = 0.5f, im.dxv = 8.0f, im.dyv = 6.0f;
    const float xc0 = 120.0f, yc0 = 96.25f;  // node (0, 0), 0-based
    im.xc = xc0 + 1.0f;
    im.yc = yc0 + 1.0f;
    im.threshold = 50.0f;
    im.values.resize(static_cast<std::size_t>(im.lx * im.ly));
    for (int y = 0; y < im.ly; ++y)
        for (int x = 0; x < im.lx; ++x)
            im.values[static_cast<std::size_t>(y * im.lx + x)] = 5.0f + 3.0f * Ripple(x, y);

    struct Node {
        int i, j;
        LensStreak streak;
    };
    std::vector<Node> nodes;
    for (int j = -20; j <= 20; ++j)
        for (int i = -20; i <= 20; ++i) {
            const float X = xc0 + static_cast<float>(i) * im.dxh + static_cast<float>(j) * im.dxv;
            const float Y = yc0 + static_cast<float>(i) * im.dyh + static_cast<float>(j) * im.dyv;
            const int x = static_cast<int>(std::lround(X)), peak = static_cast<int>(std::lround(Y));
            LensStreak s;
            s.x1 = x - 8;
            s.xEnd = x + 8;
            s.peakRow = peak;
            s.y1 = peak - 1;
            // One lens in four along a lattice row gets a fourth row, and the phase of that
            // pattern shifts by two lenses from one j to the next.
            s.y2 = (i + 2 * j) % 4 == 0 ? peak + 2 : peak + 1;
            // Whole streaks only, two pixels clear of every edge (room for the off-lattice
            // shift on the right).
            if (s.x1 < 2 || s.xEnd + 14 > im.lx - 2 || s.y1 < 3 || peak + 2 > im.ly - 4) continue;
            nodes.push_back({i, j, s});
        }
    // The returned pointer points into nodes, which must not grow from here on.
    auto find = [&nodes](int i, int j) -> Node* {
        for (Node& n : nodes)
            if (n.i == i && n.j == j) return &n;
        return nullptr;
    };
    // Three lenses cut short and three moved off the lattice, spread over the image.
    std::set<std::pair<int, int>> dark;
    int shorts = 0, moved = 0;
    // Starting at 7 and stepping by 29 scatters the altered lenses. The first three that qualify
    // are moved, the next three shortened.
    for (std::size_t k = 7; k < nodes.size() && (shorts < 3 || moved < 3); k += 29) {
        Node& n = nodes[k];
        if (n.streak.kind != LensStreak::kLens || dark.count({n.i, n.j})) continue;
        // Only streaks of three rows are altered; those of four rows keep their place and length.
        if (n.streak.y2 - n.streak.y1 != 2) continue;
        if (moved < 3) {
            Node* right = find(n.i + 1, n.j);
            // A right-hand neighbour that is itself altered must not go dark, or a streak already
            // counted would vanish.
            if (!right || right->streak.kind != LensStreak::kLens) continue;
            // The neighbour starts 24 columns on. A streak moved by 12 ends 4 columns past that
            // start, so the two would run together if both were drawn.
            dark.insert({n.i + 1, n.j});
            n.streak.kind = LensStreak::kOffLattice;
            n.streak.x1 += 12;
            n.streak.xEnd += 12;
            ++moved;
        } else {
            n.streak.kind = LensStreak::kTooShort;
            // Taking 5 columns off each end of 16 leaves 6 about the same centre, so the streak
            // fails on length and not on position.
            n.streak.x1 += 5;
            n.streak.xEnd = n.streak.x1 + 6;
            ++shorts;
        }
    }
    for (const Node& n : nodes) {
        if (dark.count({n.i, n.j})) continue;
        DrawStreak(im, n.streak);
        im.streaks.push_back(n.streak);
    }
    return im;
}

std::string LensArrayPositions(const LensArrayImage& im) {
    std::vector<LensStreak> lenses;
    for (const LensStreak& s : im.streaks)
        if (s.kind == LensStreak::kLens) lenses.push_back(s);
    // The streaks were recorded in lattice order, and rows tilt with i, so sorting is needed to
    // get the file order.
    std::sort(lenses.begin(), lenses.end(), [](const LensStreak& a, const LensStreak& b) {
        return a.y1 != b.y1 ? a.y1 < b.y1 : a.x1 < b.x1;
    });
    std::string text;
    char line[64];
    for (const LensStreak& s : lenses) {
        // The peak row goes in without + 1 because its 0-based number equals the 1-based number of
        // the row above it. With x1 = 112, xEnd = 128 and peakRow = 96 the line is "113 96 129
        // 99".
        std::snprintf(line, sizeof line, "%d %d %d %d\n", s.x1 + 1, s.peakRow, s.xEnd + 1,
                      s.peakRow + 3);
        text += line;
    }
    return text;
}

std::string LensArrayExtractionKeys(const LensArrayImage& im) {
    char keys[256];
    // The arguments must follow the order of the format, where yc comes before xc.
    std::snprintf(keys, sizeof keys,
                  " threshold=%g length=20 width=5 lmini=10 wmini=1 yc=%.3f xc=%.3f dxh=%.3f "
                  "dyh=%.3f dxv=%.3f dyv=%.3f mode=0 geo=1",
                  static_cast<double>(im.threshold), static_cast<double>(im.yc),
                  static_cast<double>(im.xc), static_cast<double>(im.dxh),
                  static_cast<double>(im.dyh), static_cast<double>(im.dxv),
                  static_cast<double>(im.dyv));
    return keys;
}

}  // namespace qnw::test
