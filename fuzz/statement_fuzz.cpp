// One statement as the menu and the macro replay hand it over: tokens, key=value pairs,
// the key table, then the whole parse in a menu slot and in the batch slot.
#include <cstdint>
#include <memory>
#include <string>

#include "common/decimal_number.h"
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

    // A number judged as a whole one agrees with its reading in double: a whole value is
    // that double exactly, and one beyond the int range is no smaller than its limits.
    std::int32_t whole = 0;
    std::size_t length = 0;
    bool isWhole = false;
    const DecimalRead asWhole = ReadDecimalAsWholePrefix(text, whole, length, isWhole);
    fuzz::Require(length == DecimalLength(text), "a whole reading spans the number");
    double asDouble = 0.0;
    if (length > 0 && ReadDecimal(std::string_view(text).substr(0, length), asDouble) == DecimalRead::kValue) {
        if (asWhole == DecimalRead::kValue && isWhole)
            fuzz::Require(asDouble == static_cast<double>(whole), "a whole value is its number");
        if (asWhole == DecimalRead::kBeyondRange)
            fuzz::Require(asDouble >= 2147483647.0 || asDouble <= -2147483648.0, "beyond is beyond the int range");
    }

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
