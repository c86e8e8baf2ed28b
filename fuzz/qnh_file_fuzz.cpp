// A QNH coefficient file as the PYTHEAS cube reads it: whatever the reader accepts holds
// the counts its header announced, and written again it reads back the same.
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "instruments/qnh_file.h"

using namespace qnw;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes = fuzz::AsText(data, size);
    QnhFile file;
    if (!ParseQnhFile(bytes, file).empty()) return 0;
    const int ns = static_cast<int>(file.records.size());
    const int nwl = static_cast<int>(file.wavelengths.size());
    fuzz::Require(nwl >= 2 && file.degree >= 0 && file.degree <= kQnhMaxDegree, "sensible counts");
    fuzz::Require(QnhFileSize(ns, nwl, file.degree) <= size, "no record past the end");
    for (const QnhRecord& r : file.records)
        fuzz::Require(r.coefficients.size() == static_cast<std::size_t>(file.degree) + 1, "whole records");
    const std::string again = FormatQnhFile(file);
    fuzz::Require(again.size() == QnhFileSize(ns, nwl, file.degree), "the size its counts give");
    QnhFile back;
    fuzz::Require(ParseQnhFile(again, back).empty(), "its own bytes read back");
    fuzz::Require(back.records.size() == file.records.size() && back.degree == file.degree,
                  "the same counts");
    return 0;
}
