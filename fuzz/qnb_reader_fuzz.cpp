// A QNB file: one macro run per line, three words each.
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "nucleus/global_batch.h"

using namespace qnw;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = fuzz::ScratchFile("case.QNB");
    fuzz::WriteScratchFile(path, fuzz::AsText(data, size));
    std::vector<QnbLine> lines;
    std::vector<int> malformed;
    // This must hold for any input bytes, even none, so a malformed line may not make the whole
    // read fail.
    fuzz::Require(ReadQnbFile(path, lines, malformed), "an existing file is read");
    // Starting from 0 makes the first accepted line number at least 1; the strict comparison also
    // rules out two runs from one line.
    int previous = 0;
    for (const QnbLine& line : lines) {
        fuzz::Require(line.arguments.size() == 3, "a line runs with three arguments");
        fuzz::Require(line.lineNumber > previous, "lines come in file order");
        previous = line.lineNumber;
        for (const std::string& word : line.arguments) {
            fuzz::Require(!word.empty(), "no empty argument");
            fuzz::Require(word.find_first_of(" ,\t\r\n") == std::string::npos,
                          "an argument holds no separator");
        }
        // Indexes 0 to 2 rely on the count check above. Arguments a, b and c must give "a b c",
        // with single blanks whatever separators the file used.
        fuzz::Require(line.words == line.arguments[0] + " " + line.arguments[1] + " " +
                                        line.arguments[2],
                      "the words are the arguments");
    }
    return 0;
}
