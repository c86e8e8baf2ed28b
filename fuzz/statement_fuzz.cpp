// One statement as the menu and the macro replay hand it over: tokens, key=value pairs,
// the key table, then the whole parse in a menu slot and in the batch slot.
#include <memory>
#include <string>

#include "fuzz/fuzz_support.h"
#include "nucleus/statement_language.h"
#include "nucleus/statement_parser.h"
#include "nucleus/task_table.h"

using namespace qnw;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(fuzz::AsText(data, size));

    std::string statement = text;
    RemoveLineBreaks(statement);
    std::string token, name, value;
    float number = 0.0f;
    for (int i = 0; i < 10000; ++i) {
        if (GetToken(i, statement, token) != 0) break;
        fuzz::Require(!token.empty(), "a found token is not empty");
        if (ParseKeyValue(token, name, number, value) != 0) continue;
        const int index = FindKey(name);
        if (index >= 0) fuzz::Require(KeyName(index) == name, "a found key has its own name");
    }
    ReadStatementNumber(text);

    fuzz::ResetNucleusForCase();
    for (int slot : {0, kBatchSlot}) {
        auto run = std::make_shared<TaskRun>(slot, text);
        AttachRun(slot, run);
        const int result = ParseTaskStatement(*run);
        fuzz::Require(result >= kParseReady && result <= kParseLastResult, "a known parse result");
        for (int k = 0; k < kParamSlotCount; ++k) run->IntParam(k);
        CheckRequiredKeys(text, *run);
    }
    return 0;
}
