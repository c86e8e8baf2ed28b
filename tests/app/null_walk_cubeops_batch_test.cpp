// The null walk's cases for the bodies of cubeops/ (tests/app/null_walk.h). Each case runs
// QNwT1 in batch mode on tiny files, clean and then with a null at one place of its input,
// and knows which results read which place: a result that does not read the place is as in
// the clean run, to the bit; one that does is measured from what is left, or unmeasured
// (null), never 0.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "common/parameter_set.h"
#include "nucleus/command_line_batch.h"
#include "tests/app/null_walk.h"
#include "tests/app/run_program.h"
#include "tests/support/data_files.h"

namespace qnw::test {
namespace {

// A place of a file: pixel (x, y), channel k (0 for an image).
struct Place {
    int x, y, k;
};

struct Walk {
    int lx, ly, lz;
    bool cube;                      // the input is a cube (else an image)
    std::string statement;          // "@" stands for the working directory; the input is in.QN2/3
    std::string output;             // the output data file; empty: the results are in the book
    int olx = 0, oly = 0, olz = 0;  // the output's size (0: the input's)
    std::vector<Place> nulls;       // each walked on its own
    // Whether result `out` (a place of the output, or a book result's number in x) reads
    // input place `in`.
    std::function<bool(const Place& out, const Place& in)> reads;
    bool scannedLine = false;       // the parameter file of a scanned line (wavelengths)
};

// Values with no two alike, away from 0, so that a 0 or a copy shows.
float Value(const Place& p) { return 100.0f + 7.0f * p.x + 13.0f * p.y + 1.5f * p.k + 0.25f * ((p.x * 3 + p.k) % 5); }

std::string Keyed(const std::string& statement, const std::string& dir) {
    std::string s;
    for (char c : statement) s += c == '@' ? dir : std::string(1, c);
    return s;
}

std::vector<float> ValuesOf(const std::string& path, std::size_t count) {
    const std::string bytes = ReadAll(path);
    if (bytes.size() < count * sizeof(float)) return {};
    std::vector<float> values(count);
    std::memcpy(values.data(), bytes.data(), count * sizeof(float));
    return values;
}

// MINMAX's results as its last book lines give them: minimum, maximum (0, 1), where each
// lies (2-4, 5-7), and the count of nulls (8).
std::vector<float> MinMaxResults(const std::string& book) {
    std::vector<float> r(9, -1.0f);
    const auto mini = book.rfind("Mini:"), maxi = book.rfind("Maxi:"), nulls = book.rfind("Nb of NULL");
    if (mini == std::string::npos || maxi == std::string::npos || nulls == std::string::npos) return {};
    int i = 0, j = 0, k = 0;
    long n = 0;
    if (std::sscanf(book.c_str() + mini, "Mini: %f (i=%d j=%d k=%d)", &r[0], &i, &j, &k) != 4) return {};
    r[2] = float(i), r[3] = float(j), r[4] = float(k);
    if (std::sscanf(book.c_str() + maxi, "Maxi: %f (i=%d j=%d k=%d)", &r[1], &i, &j, &k) != 4) return {};
    r[5] = float(i), r[6] = float(j), r[7] = float(k);
    if (std::sscanf(book.c_str() + nulls, "Nb of NULL (<-3.0E38) pixels= %ld", &n) != 1) return {};
    r[8] = float(n);
    return r;
}

// Runs the walk: the clean run, then one run per null place.
void RunWalk(const Walk& w) {
    BatchWork work(w.lx, w.ly, w.lz);
    if (w.scannedLine) work.WriteScannedLineParameters(w.lx, w.ly, w.lz);
    std::filesystem::create_directories(work.File("sub"));
    const int olx = w.olx ? w.olx : w.lx, oly = w.oly ? w.oly : w.ly, olz = w.olz ? w.olz : (w.cube ? w.lz : 1);
    const int depth = w.cube ? w.lz : 1;
    const auto index = [](const Place& p, int lx, int lz) { return std::size_t((p.y * lx + p.x) * lz + p.k); };
    const auto run = [&](const Place* nulled) {
        std::vector<float> in(std::size_t(w.lx * w.ly * depth));
        for (int y = 0; y < w.ly; ++y)
            for (int x = 0; x < w.lx; ++x)
                for (int k = 0; k < depth; ++k) in[index({x, y, k}, w.lx, depth)] = Value({x, y, k});
        if (nulled) in[index(*nulled, w.lx, depth)] = kNullValue;
        if (w.cube) WriteCubeFile(work.File("in.QN3"), w.lx, w.ly, w.lz, in);
        else WriteImageFile(work.File("in.QN2"), w.lx, w.ly, in);
        EXPECT_EQ(work.RunMacro(Keyed(w.statement, work.Dir()) + "\n"), kBatchExitEndOfFile) << work.ErrorOutput();
        if (w.output.empty()) return MinMaxResults(ReadAll(work.File("obs.QNL")));
        return ValuesOf(work.File(w.output), std::size_t(olx * oly * olz));
    };
    const std::vector<float> clean = run(nullptr);
    ASSERT_FALSE(clean.empty()) << w.statement;
    for (float v : clean) ASSERT_NE(v, kNullValue) << "the clean run measures every place";
    for (const Place& p : w.nulls) {
        const std::vector<float> got = run(&p);
        ASSERT_EQ(got.size(), clean.size()) << w.statement;
        for (std::size_t i = 0; i < got.size(); ++i) {
            const Place out = w.output.empty()
                                  ? Place{int(i), 0, 0}
                                  : Place{int(i / std::size_t(olz)) % olx, int(i / std::size_t(olz * olx)), int(i % std::size_t(olz))};
            const std::string where = " result " + std::to_string(i) + ", null at (" + std::to_string(p.x) + "," +
                                      std::to_string(p.y) + "," + std::to_string(p.k) + ")";
            if (!w.reads(out, p)) {
                EXPECT_EQ(got[i], clean[i]) << w.statement << where;
            } else {
                EXPECT_TRUE(got[i] == kNullValue || got[i] != 0.0f) << w.statement << where;
                EXPECT_TRUE(got[i] == kNullValue || std::isfinite(got[i])) << w.statement << where;
            }
        }
    }
}

Walk Make(int lx, int ly, int lz, bool cube, std::string statement, std::string output, int olx = 0, int oly = 0,
          int olz = 0) {
    Walk w;
    w.lx = lx, w.ly = ly, w.lz = lz, w.cube = cube;
    w.statement = std::move(statement), w.output = std::move(output);
    w.olx = olx, w.oly = oly, w.olz = olz;
    return w;
}

bool Near(int a, int b, int by) { return std::abs(a - b) <= by; }
bool SamePixel(const Place& a, const Place& b) { return a.x == b.x && a.y == b.y; }

std::vector<NullWalkCase> Cases() {
    std::vector<NullWalkCase> cases;
    const auto add = [&](const char* id, Walk w) { cases.push_back({id, [w] { RunWalk(w); }}); };

    // The extremes read only the place that holds them; the count of nulls reads every place.
    {
        Walk w = Make(4, 3, 2, true, "MINMAX fin=@in.QN3 ;", "");
        const Place low{0, 0, 0}, high{3, 2, 1};
        w.nulls = {{1, 1, 0}, low, high};
        w.reads = [low, high](const Place& out, const Place& in) {
            const auto at = [](const Place& a, const Place& b) { return a.x == b.x && a.y == b.y && a.k == b.k; };
            if (out.x == 8) return true;
            return out.x == 0 || (out.x >= 2 && out.x <= 4) ? at(in, low) : at(in, high);
        };
        add("MINMAX.extremes", w);
    }
    // A channel's mean reads the channels of its square, cyclically.
    {
        Walk w = Make(2, 2, 6, true, "SMOOTHZ fin=@in.QN3 fout=@o.QN3 square=3 ;", "o.QN3");
        w.nulls = {{1, 0, 2}, {0, 1, 5}};
        w.reads = [](const Place& out, const Place& in) {
            return SamePixel(out, in) && (std::abs(out.k - in.k) <= 1 || std::abs(out.k - in.k) == 5);
        };
        add("SMOOTHZ.mean", w);
    }
    // A pixel's mean reads the pixels of its square.
    {
        Walk w = Make(5, 4, 1, false, "SMOOTHXY fin=@in.QN2 fout=@o.QN2 square=3 ;", "o.QN2");
        w.nulls = {{2, 1, 0}, {0, 3, 0}};
        w.reads = [](const Place& out, const Place& in) { return Near(out.x, in.x, 1) && Near(out.y, in.y, 1); };
        add("SMOOTHXY.mean", w);
    }
    // A binned value reads its group of 2 x 2 pixels.
    {
        Walk w = Make(6, 4, 1, false,
               "SUB_ENTITY fin=@in.QN2 fout=@sub/o.QN2 fadp=@sub/o.QNP nbdim=2 x1=1 x2=6 stepx=2 modex=1 "
               "y1=1 y2=4 stepy=2 modey=1 ;",
               "sub/o.QN2", 3, 2, 1);
        w.nulls = {{3, 2, 0}, {0, 0, 0}};
        w.reads = [](const Place& out, const Place& in) { return in.x / 2 == out.x && in.y / 2 == out.y; };
        add("SUB_ENTITY.group", w);
    }
    // Half a pixel along x: each value reads its row's two pixels about the source point.
    {
        Walk w = Make(5, 3, 1, false,
               "GEOMETRY oper=0 fin=@in.QN2 fout=@o.QN2 shiftX=0.5 shiftY=0.000000 shiftZ=0.000000 subst=-1 ;",
               "o.QN2");
        w.nulls = {{2, 1, 0}, {4, 0, 0}};
        w.reads = [](const Place& out, const Place& in) { return out.y == in.y && Near(out.x, in.x, 1); };
        add("GEOMETRY.interpolation", w);
    }
    // A spectrum's mean and sigma read all its channels, and nothing of another pixel.
    {
        Walk w = Make(2, 2, 10, true, "SIGMA fin=@in.QN3 fout=@o.QN3 oper=2 deriv=0 sigma=1 iter=2 ;", "o.QN3");
        w.nulls = {{1, 1, 4}, {0, 0, 0}};
        w.reads = [](const Place& out, const Place& in) { return SamePixel(out, in); };
        add("SIGMA.meansigma", w);
    }
    // Row 2 is made from rows 1 and 3; every other row is its own.
    {
        Walk w = Make(4, 4, 1, false, "CORRECT fin=@in.QN2 fout=@o.QN2 oper=0 from1=2 to1=2 ;", "o.QN2");
        w.nulls = {{1, 0, 0}, {2, 1, 0}, {3, 3, 0}};
        w.reads = [](const Place& out, const Place& in) {
            return out.x == in.x && (out.y == 1 ? Near(in.y, 1, 1) : out.y == in.y);
        };
        add("CORRECT.interpolation", w);
    }
    // A new channel reads two channels of its own pixel's spectrum.
    {
        Walk w = Make(2, 2, 8, true,
               "USER_CUBE fin=@in.QN3 fout=@sub/o.QN3 fadp=@sub/o.QNP nb_channels=6 lambda1=6555.00 "
               "delta_lambda=0.70 ;",
               "sub/o.QN3", 2, 2, 6);
        w.scannedLine = true;
        w.nulls = {{0, 1, 3}, {1, 0, 7}};
        w.reads = [](const Place& out, const Place& in) { return SamePixel(out, in); };
        add("USER_CUBE.interpolation", w);
    }
    // A repaired channel reads channels of its own pixel's spectrum.
    {
        Walk w = Make(2, 2, 8, true, "PECULIAR_CORR fin=@in.QN3 fout=@o.QN3 oper=1 ;", "o.QN3");
        w.nulls = {{1, 1, 5}, {0, 0, 1}};
        w.reads = [](const Place& out, const Place& in) { return SamePixel(out, in); };
        add("PECULIAR_CORR.mix", w);
    }
    return cases;
}

}  // namespace

std::vector<NullWalkCase> CubeOperationNullWalk() { return Cases(); }

}  // namespace qnw::test
