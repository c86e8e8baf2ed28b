#include "cubeops/superposition_fit.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <numbers>
#include <span>

#include "common/number_lines.h"
#include "common/numerics.h"
#include "cubeops/geometry_ops.h"
#include "nucleus/task_body.h"

namespace qnw {
namespace {

constexpr const char* kReadCoordinates = "Error reading the ASCII coordinates file";

// The angle between two directions, brought into (-pi, pi].
double Turn(double a) {
    constexpr double pi = std::numbers::pi;
    a = std::remainder(a, 2.0 * pi);
    return a <= -pi ? a + 2.0 * pi : a;
}

}  // namespace

std::optional<TaskErrorLines> ReadReferencePoints(const std::string& path,
                                                  ReferencePoints& points) {
    std::string text;
    {
        std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path.c_str(), "rb"),
                                                          &std::fclose);
        if (!f) return TaskErrorLines{"Error opening the ASCII coordinates file", path, kOpenHintName};
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f.get())) > 0;)
            text.append(buffer, n);
        if (std::ferror(f.get())) return TaskErrorLines{kReadCoordinates, path, ""};
    }
    // Exactly four finite numbers a line: a fifth, a missing one or a NaN would place a
    // star nobody measured. Blank lines at the end are no stars.
    const NumberLines lines = ReadNumberLines(text, 4);
    const std::size_t kept = std::min<std::size_t>(lines.records.size(), kMostReferencePoints);
    if (lines.records.size() > kMostReferencePoints)
        return TaskErrorLines{"More than 100 coordinates in the ASCII coordinates file", path, ""};
    if (lines.badLine != 0)
        return TaskErrorLines{kReadCoordinates, path, NumberLineHint(lines.badLine, 4)};
    points = ReferencePoints{};
    for (std::size_t i = 0; i < kept; ++i) {
        const std::vector<double>& r = lines.records[i];
        // The fit works in floats: a number beyond their range would be an infinite star.
        for (const double v : r)
            if (!std::isfinite(static_cast<float>(v)))
                return TaskErrorLines{kReadCoordinates, path, NumberLineHint(static_cast<int>(i) + 1, 4)};
        points.x1.push_back(static_cast<float>(r[0]));
        points.y1.push_back(static_cast<float>(r[1]));
        points.x2.push_back(static_cast<float>(r[2]));
        points.y2.push_back(static_cast<float>(r[3]));
    }
    return std::nullopt;
}

std::optional<TaskErrorLines> FitSuperposition(const ReferencePoints& p, const std::string& fsuper,
                                               std::vector<std::string>& book,
                                               SuperpositionResult& result) {
    const std::size_t n = p.x1.size();
    for (std::size_t i = 0; i < n; ++i) {
        book.push_back(Format("Coordinates #%d to be modified=%f %f ; ref= %f %f",
                              static_cast<int>(i), p.x1[i], p.y1[i], p.x2[i], p.y2[i]));
    }
    if (n < 2)
        return TaskErrorLines{"A minimum of 2 coordinates is necessary to do the transformation",
                              fsuper, ""};

    // Each pair's angle is the turn from its direction in the file to modify to its
    // direction in the reference, clockwise in x-right y-up axes (the measure of
    // PolarAngle); its scale the ratio of the lengths.
    std::vector<float> angles, scales;
    for (std::size_t i = 0; i + 1 < n; ++i) {
        for (std::size_t j = i + 1; j < n; ++j) {
            const float dxm = p.x1[j] - p.x1[i], dym = p.y1[j] - p.y1[i];
            const float dxr = p.x2[j] - p.x2[i], dyr = p.y2[j] - p.y2[i];
            const double dm = std::sqrt(static_cast<double>(dxm) * dxm + static_cast<double>(dym) * dym);
            const double dr = std::sqrt(static_cast<double>(dxr) * dxr + static_cast<double>(dyr) * dyr);
            if (dm == 0.0 || dr == 0.0) {
                book.push_back(Format("reference #%d to #%d : points at the same place, not used",
                                      static_cast<int>(i + 1), static_cast<int>(j + 1)));
                continue;
            }
            float angle = PolarAngle(dxr, dyr) - PolarAngle(dxm, dym);
            NormalizeAngle(angle);
            const float scale = static_cast<float>(dr / dm);
            // The book has always shown the angle a whole turn up.
            book.push_back(Format("reference #%d to #%d : angle=%.2f  scale=%.2f",
                                  static_cast<int>(i + 1), static_cast<int>(j + 1),
                                  static_cast<double>(angle) + 6.28318,
                                  static_cast<double>(scale)));
            angles.push_back(angle);
            scales.push_back(scale);
        }
    }
    if (angles.empty())
        return TaskErrorLines{"No pair of separate points to measure the transformation", fsuper,
                              "The points of a pair must differ in both files"};

    // The mean direction on the circle, and the spread of the pairs about it.
    double sumSin = 0.0, sumCos = 0.0;
    for (float a : angles) {
        sumSin += std::sin(static_cast<double>(a));
        sumCos += std::cos(static_cast<double>(a));
    }
    double meanAngle = std::atan2(sumSin, sumCos);
    if (meanAngle < 0.0) meanAngle += 2.0 * std::numbers::pi;
    std::vector<float> offsets;
    for (float a : angles) offsets.push_back(static_cast<float>(Turn(a - meanAngle)));
    // One pair at least was measured (above): the means are of that many values.
    const MeanSigmaResult offset = MeanAndSigma(offsets).value_or(MeanSigmaResult{});
    const MeanSigmaResult scaled = MeanAndSigma(scales).value_or(MeanSigmaResult{1.0f, 0.0f, 0});
    const float angleSigma = offset.sigma, scale = scaled.mean, scaleSigma = scaled.sigma;

    // Every point to modify, turned and scaled about the first one, against its reference.
    const double c = std::cos(meanAngle), s = std::sin(meanAngle);
    std::vector<float> deltaX(n), deltaY(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double u = static_cast<double>(p.x1[i]) - p.x1[0];
        const double v = static_cast<double>(p.y1[i]) - p.y1[0];
        const double movedX = p.x1[0] + scale * (u * c + v * s);
        const double movedY = p.y1[0] + scale * (v * c - u * s);
        deltaX[i] = static_cast<float>(movedX - p.x2[i]);
        deltaY[i] = static_cast<float>(movedY - p.y2[i]);
    }
    const MeanSigmaResult dx = MeanAndSigma(deltaX).value_or(MeanSigmaResult{}),
                          dy = MeanAndSigma(deltaY).value_or(MeanSigmaResult{});
    result.deltaX = dx.mean;
    result.deltaXSigma = dx.sigma;
    result.deltaY = dy.mean;
    result.deltaYSigma = dy.sigma;
    result.angle = static_cast<float>(GeometryDegrees(meanAngle));
    result.angleSigma = static_cast<float>(GeometryDegrees(angleSigma));
    result.scale = scale;
    result.scaleSigma = scaleSigma;
    result.xc = p.x2[0];
    result.yc = p.y2[0];

    book.push_back("Mean squares :");
    book.push_back(Format("=> angle (degrees) : %8.4f ; sigma %8.4f",
                          static_cast<double>(result.angle), static_cast<double>(result.angleSigma)));
    book.push_back(Format("=> echelle         : %8.4f ; sigma %8.4f",
                          static_cast<double>(result.scale), static_cast<double>(result.scaleSigma)));
    book.push_back(Format("=> deltaX          : %8.4f ; sigma %8.4f",
                          static_cast<double>(result.deltaX), static_cast<double>(result.deltaXSigma)));
    book.push_back(Format("=> deltaY          : %8.4f ; sigma %8.4f",
                          static_cast<double>(result.deltaY), static_cast<double>(result.deltaYSigma)));
    return std::nullopt;
}

}  // namespace qnw
