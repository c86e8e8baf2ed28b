// A macro file as the replay reads it: statement after statement, each parsed in the
// batch slot as its task thread would.
#include <memory>
#include <fstream>
#include <string>

#include "fuzz/fuzz_support.h"
#include "nucleus/statement_language.h"
#include "nucleus/statement_parser.h"
#include "nucleus/task_table.h"

using namespace qnw;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = fuzz::ScratchFile("case.QNM");
    fuzz::WriteScratchFile(path, fuzz::AsText(data, size));
    std::ifstream in(path, std::ios::binary);
    fuzz::Require(static_cast<bool>(in), "the macro file opens");
    fuzz::ResetNucleusForCase();
    std::string statement;
    int length = 0;
    for (int count = 0; count <= static_cast<int>(size); ++count) {
        const int r = ReadMacroStatement(in, statement, length);
        if (r == 1) break;
        fuzz::Require(statement.size() < kStatementSize, "a statement fits its buffer");
        if (r == kMacroStatementTooLong) {
            // The length is what the whole statement would take, beyond the buffer.
            fuzz::Require(length >= static_cast<int>(kStatementSize - 1), "a refused statement says its size");
            break;  // the replay stops there
        }
        if (r == kMacroStatementUnended) {
            // Text after the last ';' that is no blank tail and no comment: a statement
            // without its ';', never run, and the replay stops there.
            fuzz::Require(!statement.empty() && statement.find(';') == std::string::npos,
                          "an unended tail holds no ';'");
            break;
        }
        fuzz::Require(length == static_cast<int>(statement.size()), "the length is the statement's");
        fuzz::Require(r == 0 && !statement.empty() && statement.back() == ';',
                      "a statement ends with its ';'");
        auto run = std::make_shared<TaskRun>(kBatchSlot, statement);
        AttachRun(kBatchSlot, run);
        ParseTaskStatement(*run);
    }
    return 0;
}
