// GEOMETRY's coordinates file: four numbers a line, at most a hundred lines. A file read
// gives four columns of one length within the limit, every coordinate a finite number,
// and the superposition fit either measures from them or says why it cannot, with a book
// line per point.
#include <cmath>
#include <string>
#include <vector>

#include "cubeops/superposition_fit.h"
#include "fuzz/fuzz_support.h"

using namespace qnw;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = fuzz::ScratchFile("stars.TXT");
    fuzz::WriteScratchFile(path, fuzz::AsText(data, size));
    ReferencePoints points;
    const std::optional<TaskErrorLines> wrong = ReadReferencePoints(path, points);
    if (wrong) {
        fuzz::Require(!wrong->ErrorMessage.empty() && wrong->ErrorFile == path, "a message naming the file");
        return 0;
    }
    const std::size_t n = points.x1.size();
    fuzz::Require(n <= static_cast<std::size_t>(kMostReferencePoints), "at most the limit");
    fuzz::Require(points.y1.size() == n && points.x2.size() == n && points.y2.size() == n,
                  "four numbers a point");
    for (const std::vector<float>* column : {&points.x1, &points.y1, &points.x2, &points.y2})
        for (const float v : *column) fuzz::Require(std::isfinite(v), "finite coordinates");
    std::vector<std::string> book;
    SuperpositionResult result;
    const std::optional<TaskErrorLines> fit = FitSuperposition(points, "super.QN2", book, result);
    fuzz::Require(book.size() >= n, "a book line per point");
    if (fit) fuzz::Require(!fit->ErrorMessage.empty(), "a reason");
    return 0;
}
