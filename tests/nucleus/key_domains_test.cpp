// The domain table drives these tests: every row of every keyword is tried at its bounds and
// just past them through the statement check (and, for bounds that follow the input, the
// request step's check), every real key with a value no float holds, every required key left
// out, every stated default; and every help page of a keyword must list what the table says.
#include "nucleus/key_domains.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <set>
#include <sstream>

#include "common/help_pages.h"
#include "common/parameter_file.h"
#include "common/parameter_set.h"
#include "nucleus/statement_language.h"
#include "nucleus/statement_parser.h"
#include "tests/nucleus/nucleus_test_env.h"
#include "tests/support/source_tree.h"
#include "tests/support/temp_dir.h"

namespace qnw {
namespace {

namespace fs = std::filesystem;

// The sizes every data file of the test environment's parameter set has.
constexpr InputExtents kSizes{512, 512, 24};

std::string Text(double v) {
    std::ostringstream out;
    out.precision(9);
    out << v;
    return out.str();
}

// A value inside a row's domain, away from its bounds where it can be.
double InsideValue(const KeyDomain& d) {
    const std::vector<double> set = DomainSet(d);
    if (!set.empty()) return set.front();
    const DomainLimits l = ResolveLimits(d, kSizes);
    double v = std::isfinite(l.low) ? l.low + (l.lowOpen ? 1.0 : 0.0) : std::isfinite(l.high) ? l.high : 1.0;
    if (d.odd && std::fmod(v, 2.0) == 0.0) v += 1.0;
    if (d.nonZero && v == 0.0) v = 1.0;
    return v;
}

// The first value of a row's condition ("nbpass=2|3" gives nbpass, 2).
std::pair<std::string, double> Condition(const KeyDomain& d) {
    const std::string when = d.when;
    const std::size_t eq = when.find('=');
    return {when.substr(0, eq), std::strtod(when.c_str() + eq + 1, nullptr)};
}

// Keys of a statement of the keyword that runs past the statement check: every required
// key, the rows' own keys inside their domains (for the condition that holds), and the
// given values on top.
class StatementMaker {
public:
    explicit StatementMaker(std::string keyword) : keyword_(std::move(keyword)) {}

    std::map<std::string, std::string> Keys(const std::map<std::string, double>& fixed) const {
        std::map<std::string, double> numbers = fixed;
        const auto valueOf = [&numbers](std::string_view key) -> std::optional<double> {
            const auto it = numbers.find(std::string(key));
            return it == numbers.end() ? std::nullopt : std::optional<double>(it->second);
        };
        // Two passes: a row's condition may name a key that the first pass settles.
        for (int pass = 0; pass < 2; ++pass) {
            for (const KeyDomain* d : KeyDomainsOf(keyword_)) {
                if (fixed.count(d->key) || !ConditionHolds(*d, valueOf)) continue;
                const auto it = numbers.find(d->key);
                if (it == numbers.end() || !InDomain(*d, it->second, kSizes)) numbers[d->key] = InsideValue(*d);
            }
        }
        std::map<std::string, std::string> keys;
        std::string_view rest(FindOperation(keyword_)->requiredKeys);
        while (!rest.empty()) {
            const std::size_t end = rest.find(' ');
            const std::string key(rest.substr(0, end));
            rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
            if (!key.empty()) keys[key] = "k" + key + ".QN3";
        }
        for (const auto& [key, value] : numbers) keys[key] = Text(value);
        return keys;
    }

    std::string Statement(const std::map<std::string, std::string>& keys) const {
        std::string s = keyword_;
        for (const auto& [key, text] : keys) s += " " + key + "=" + text;
        return s + " ;";
    }

private:
    std::string keyword_;
};

bool IsNumberKey(std::string_view key) {
    const int index = FindKey(key);
    return index > 0 && KeyTable()[static_cast<std::size_t>(index)].target == KeyTarget::kNumber;
}

class KeyDomainsTest : public ::testing::Test {
protected:
    // Parses the statement; for a statement the parser takes, the request step's check
    // follows, as a body makes it before any output.
    int Check(const std::string& statement, TaskErrorLines& lines) {
        auto run = env_.Attach(0, statement);
        int result = ParseTaskStatement(*run);
        if (result == kParseReady && CheckInputDomains(*run, kSizes) != 0) result = kParseBadValue;
        lines = run->ErrorLines();
        return result;
    }

    test::NucleusEnv env_;
};

TEST(KeyDomainTable, EveryRowNamesAKeywordANumericKeyAndConditionsItCanRead) {
    std::set<std::string> keywords;
    for (const OperationEntry& op : OperationTable()) keywords.insert(op.keyword);
    for (const KeyDomain& d : KeyDomains()) {
        SCOPED_TRACE(std::string(d.keyword) + " " + d.key);
        EXPECT_TRUE(keywords.count(d.keyword));
        EXPECT_TRUE(IsNumberKey(d.key));
        EXPECT_TRUE(*d.set == '\0' || !DomainSet(d).empty());
        if (*d.when) {
            EXPECT_NE(FindKeyDomain(d.keyword, Condition(d).first), nullptr) << d.when;
        }
        if (d.requiredWhen) {
            EXPECT_NE(*d.when, '\0');
        }
        // Two rows of one key are told apart by their conditions.
        int same = 0;
        for (const KeyDomain* e : KeyDomainsOf(d.keyword))
            same += std::string_view(e->key) == d.key && std::string_view(e->when) == d.when;
        EXPECT_EQ(same, 1);
    }
    // Every numeric key an operation always requires has its row.
    for (const OperationEntry& op : OperationTable()) {
        std::string_view rest(op.requiredKeys);
        while (!rest.empty()) {
            const std::size_t end = rest.find(' ');
            const std::string_view key = rest.substr(0, end);
            rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
            if (IsNumberKey(key)) {
                EXPECT_NE(FindKeyDomain(op.keyword, key), nullptr) << op.keyword << " " << key;
            }
        }
    }
}

// An interference order is at least 1 once truncated; the orders PYTHEAS_CUBE searches, 5%
// about p_pf, stay within the int range, and a statement can give its bound; SIGMA takes
// any number of passes.
TEST(KeyDomainTable, OrdersAndPassesHaveTheBoundsTheirBodiesNeed) {
    for (const char* keyword : {"PHASE", "PYTHEAS_CUBE"}) {
        const KeyDomain& d = *FindKeyDomain(keyword, "p_pf");
        EXPECT_TRUE(InDomain(d, 1.9, {})) << keyword;
        EXPECT_FALSE(InDomain(d, 0.9, {})) << keyword;
        EXPECT_FALSE(InDomain(d, -1, {})) << keyword;
    }
    // No order beyond the int range: refused, never held at its limit.
    EXPECT_TRUE(InDomain(*FindKeyDomain("PHASE", "p_pf"), 2147483647.0, {}));
    EXPECT_FALSE(InDomain(*FindKeyDomain("PHASE", "p_pf"), 2147483648.0, {}));
    const KeyDomain& pytheas = *FindKeyDomain("PYTHEAS_CUBE", "p_pf");
    const double high = ResolveLimits(pytheas, {}).high;
    EXPECT_TRUE(InDomain(pytheas, 150000, {}));
    // The largest order whose 105% stays below the largest int, every digit of it.
    EXPECT_EQ(high, 2045222520.0);
    EXPECT_LT(std::floor(high * 1.05), double(std::numeric_limits<int>::max()));
    EXPECT_GE(std::floor((high + 1) * 1.05), double(std::numeric_limits<int>::max()));
    EXPECT_FALSE(InDomain(pytheas, 2147483648.0, {}));
    const KeyDomain& iter = *FindKeyDomain("SIGMA", "iter");
    EXPECT_TRUE(InDomain(iter, 1001, {}));
    EXPECT_TRUE(InDomain(iter, 2147483647.0, {}));
    EXPECT_FALSE(InDomain(iter, 2147483648.0, {}));
    EXPECT_FALSE(InDomain(iter, -1, {}));
}

TEST(KeyDomainTable, LookupTakesTheRowWhoseConditionHolds) {
    const auto oper = [](double v) {
        return [v](std::string_view key) { return key == "oper" ? std::optional<double>(v) : std::nullopt; };
    };
    EXPECT_EQ(ResolveLimits(*FindKeyDomain("CORRECT", "from1", oper(0)), kSizes).high, 512);
    EXPECT_EQ(FindKeyDomain("CORRECT", "from1", oper(2.9))->high.base, BoundBase::kLz);  // oper runs as 2
    EXPECT_EQ(ResolveLimits(*FindKeyDomain("CORRECT", "to3", oper(2)), {12, 10, 24}).high, 24);
    EXPECT_EQ(FindKeyDomain("CORRECT", "lambda1"), nullptr);
    EXPECT_EQ(FindKeyDomain("NO_SUCH", "oper"), nullptr);
    const DomainLimits pcMono = ResolveLimits(*FindKeyDomain("MONORV", "pc_mono"), {});
    EXPECT_EQ(pcMono.low, 0);
    EXPECT_EQ(pcMono.high, 199);
    // A bound that follows an unknown size is no bound.
    EXPECT_TRUE(std::isinf(ResolveLimits(*FindKeyDomain("CORRRV", "xc"), {}).high));
    EXPECT_TRUE(AlwaysRequired("CORRRV", "xc"));
    EXPECT_FALSE(AlwaysRequired("SUBSTRACT_OH", "fact2"));
    EXPECT_TRUE(FindKeyDomain("SUBSTRACT_OH", "fact2")->requiredWhen);
    EXPECT_EQ(DescribeDomain(*FindKeyDomain("MONORV", "mode_cont")), "whole, 1, 2 or 3");
    EXPECT_EQ(DescribeDomainRule(*FindKeyDomain("MONORV", "mode_cont")), "default 2");
    EXPECT_EQ(DescribeDomainRule(*FindKeyDomain("SUBSTRACT_OH", "fact2")), "when nbpass is 2 or 3, required");
    EXPECT_EQ(DescribeDomain(*FindKeyDomain("SUM3D2D", "last")), "whole, 1 to lz");
    EXPECT_EQ(DescribeDomain(*FindKeyDomain("USER_CUBE", "lambda1")), "real, above 0");
    // A whole key is taken as its body takes it, then compared.
    const KeyDomain& oper2 = *FindKeyDomain("SIGMA", "oper");
    EXPECT_TRUE(InDomain(oper2, 2.9, {}));
    EXPECT_TRUE(InDomain(oper2, -0.5, {}));
    EXPECT_FALSE(InDomain(oper2, 3.0, {}));
    EXPECT_FALSE(InDomain(*FindKeyDomain("FILL_DUMMY", "value"), std::nan(""), {}));
}

// Every row with a range or a set: its bounds are taken, the values just past them refused
// with three lines that name the key (or the body's own lines).
TEST_F(KeyDomainsTest, EveryBoundIsTakenAndEveryValueJustPastItRefused) {
    int tried = 0;
    for (const KeyDomain& d : KeyDomains()) {
        const StatementMaker maker(d.keyword);
        std::map<std::string, double> fixed;
        if (*d.when) fixed[Condition(d).first] = Condition(d).second;
        std::vector<double> inside, outside;
        const std::vector<double> set = DomainSet(d);
        const DomainLimits l = ResolveLimits(d, kSizes);
        const bool whole = d.kind != ValueKind::kReal;
        // A statement's numbers are floats: past 2^24 the next whole value it can give is the
        // next float.
        const auto below = [&](double v) {
            return whole ? std::min(v - 1, double(std::nextafter(float(v), -1e30f))) : std::nextafter(float(v), -1e30f);
        };
        const auto above = [&](double v) {
            return whole ? std::max(v + 1, double(std::nextafter(float(v), 1e30f))) : std::nextafter(float(v), 1e30f);
        };
        if (!set.empty()) {
            inside = set;
            outside = {set.front() - 1, set.back() + 1};
        } else {
            if (std::isfinite(l.low)) {
                (l.lowOpen ? outside : inside).push_back(l.low);
                (l.lowOpen ? inside : outside).push_back(l.lowOpen ? above(l.low) : below(l.low));
            }
            if (std::isfinite(l.high)) {
                (l.highOpen ? outside : inside).push_back(l.high);
                (l.highOpen ? inside : outside).push_back(l.highOpen ? below(l.high) : above(l.high));
            }
            if (d.odd) outside.push_back(InsideValue(d) + 1);
            if (d.nonZero) outside.push_back(0);
        }
        if (d.odd) {
            for (double& v : inside)
                if (std::fmod(v, 2.0) == 0.0) v += 1;
        }
        for (const double v : inside) {
            fixed[d.key] = v;
            const std::string statement = maker.Statement(maker.Keys(fixed));
            TaskErrorLines lines;
            EXPECT_EQ(Check(statement, lines), kParseReady) << statement << "\n" << lines.ErrorMessage;
        }
        for (const double v : outside) {
            fixed[d.key] = v;
            const std::string statement = maker.Statement(maker.Keys(fixed));
            TaskErrorLines lines;
            EXPECT_EQ(Check(statement, lines), kParseBadValue) << statement;
            if (d.message) {
                EXPECT_EQ(lines.ErrorMessage, d.message) << statement;
            } else {
                EXPECT_EQ(lines.ErrorMessage, "Illegal value of the parameter \"" + std::string(d.key) + "\"")
                    << statement;
                EXPECT_EQ(lines.ErrorFile.rfind(std::string(d.key) + "=", 0), 0u) << statement;
                EXPECT_NE(lines.ErrorHint.find(d.key), std::string::npos) << statement;
            }
            ++tried;
        }
    }
    EXPECT_GT(tried, 100);
}

// A value no float holds is no number for any real key; a tiny one reads as 0.
TEST_F(KeyDomainsTest, EveryRealKeyRefusesAValueNoFloatHolds) {
    for (const KeyDomain& d : KeyDomains()) {
        if (d.kind != ValueKind::kReal) continue;
        const StatementMaker maker(d.keyword);
        std::map<std::string, double> fixed;
        if (*d.when) fixed[Condition(d).first] = Condition(d).second;
        std::map<std::string, std::string> keys = maker.Keys(fixed);
        for (const char* huge : {"1e39", "-1e39"}) {
            keys[d.key] = huge;
            TaskErrorLines lines;
            const std::string statement = maker.Statement(keys);
            EXPECT_EQ(Check(statement, lines), kParseBadNumber) << statement;
            EXPECT_EQ(lines.ErrorMessage, "The value of \"" + std::string(d.key) + "\" is not a finite number")
                << statement;
        }
        keys[d.key] = "1e-50";
        auto run = env_.Attach(0, maker.Statement(keys));
        ParseTaskStatement(*run);
        EXPECT_EQ(run->ParamValues[static_cast<std::size_t>(KeyTable()[FindKey(d.key)].slot)], 0.0f) << d.keyword;
    }
}

// A factor, weight or level a body measures with is refused as a null, in any spelling: a
// null would take part as a number.
TEST_F(KeyDomainsTest, EveryFactorOrLevelRefusesANull) {
    int rows = 0;
    for (const KeyDomain& d : KeyDomains()) {
        if (!d.notNull) continue;
        ++rows;
        const StatementMaker maker(d.keyword);
        std::map<std::string, double> fixed;
        if (*d.when) fixed[Condition(d).first] = Condition(d).second;
        std::map<std::string, std::string> keys = maker.Keys(fixed);
        for (const char* null : {"-3.1E+38", "-3.3E+38", "-3e38"}) {
            keys[d.key] = null;
            TaskErrorLines lines;
            const std::string statement = maker.Statement(keys);
            EXPECT_EQ(Check(statement, lines), kParseBadValue) << statement;
            EXPECT_EQ(lines.ErrorMessage, "Illegal value of the parameter \"" + std::string(d.key) + "\"") << statement;
            EXPECT_NE(lines.ErrorHint.find("not null"), std::string::npos) << lines.ErrorHint;
        }
        keys[d.key] = "-2.9e38";
        TaskErrorLines lines;
        EXPECT_EQ(Check(maker.Statement(keys), lines), kParseReady) << d.keyword << " " << lines.ErrorMessage;
    }
    EXPECT_GT(rows, 0);
}

// Every whole key is read by its value and judged before it is made an int: hostile
// spellings of every row of the table, each read as the value it spells or refused, the
// refusal's second line showing the statement's own spelling (never an int limit, "inf" or
// "nan").
TEST_F(KeyDomainsTest, EveryWholeKeyIsReadByItsValueAndNeverHeldAtTheIntLimits) {
    const std::string thousandDigits = "1" + std::string(999, '0');
    const std::string tinyFraction = "0." + std::string(998, '0') + "1";
    // Spellings read as the value of another: the statement runs (or is refused) alike.
    struct SameAs {
        std::string spelling, whole, rounded;
    };
    const SameAs sameAs[] = {{"400e-2", "4", "4"},
                             {"0.4e1", "4", "4"},
                             {"1e1", "10", "10"},
                             {"+7.9", "7", "8"},
                             {"-2.5", "-2", "-2"},
                             {tinyFraction, "0", "0"}};
    // Spellings beyond the int range: refused by the domain check.
    const char* const beyond[] = {"3e9", "-3e9", "1e30", "2147483648", "-2147483649", "2.2e9"};
    // Spellings that are no finite number of a statement.
    const std::string noNumber[] = {"1e39", "-1e39", "nan", "inf", thousandDigits};
    int rows = 0;
    for (const KeyDomain& d : KeyDomains()) {
        if (d.kind == ValueKind::kReal) continue;
        ++rows;
        SCOPED_TRACE(std::string(d.keyword) + " " + d.key);
        const StatementMaker maker(d.keyword);
        std::map<std::string, double> fixed;
        if (*d.when) fixed[Condition(d).first] = Condition(d).second;
        std::map<std::string, std::string> keys = maker.Keys(fixed);
        const auto check = [&](const std::string& text, TaskErrorLines& lines, int& taken) {
            keys[d.key] = text;
            auto run = env_.Attach(0, maker.Statement(keys));
            int result = ParseTaskStatement(*run);
            if (result == kParseReady && CheckInputDomains(*run, kSizes) != 0) result = kParseBadValue;
            lines = run->ErrorLines();
            taken = run->IntParam(KeyTable()[static_cast<std::size_t>(FindKey(d.key))].slot);
            return result;
        };
        for (const SameAs& same : sameAs) {
            const std::string& spelling = same.spelling;
            const std::string& plain = d.kind == ValueKind::kWhole ? same.whole : same.rounded;
            TaskErrorLines a, b;
            int takenA = 0, takenB = 0;
            const int resultA = check(spelling, a, takenA), resultB = check(plain, b, takenB);
            EXPECT_EQ(resultA, resultB) << spelling;
            EXPECT_EQ(a.ErrorMessage + "|" + a.ErrorFile + "|" + a.ErrorHint,
                      b.ErrorMessage + "|" + b.ErrorFile + "|" + b.ErrorHint) << spelling;
            if (resultA == kParseReady && d.kind == ValueKind::kWhole) {
                EXPECT_EQ(takenA, takenB) << spelling;
            }
        }
        for (const char* spelling : beyond) {
            TaskErrorLines lines;
            int taken = 0;
            EXPECT_EQ(check(spelling, lines, taken), kParseBadValue) << spelling;
            if (d.message) {
                EXPECT_EQ(lines.ErrorMessage, d.message) << spelling;
            }
            if (!d.shown) {
                EXPECT_EQ(lines.ErrorFile, std::string(d.key) + "=" + spelling);
            }
            // A range open on one side says where the int range closes it.
            const bool open = d.low.base == BoundBase::kNone || d.high.base == BoundBase::kNone;
            if (!d.hint && !*d.set && open) {
                EXPECT_NE(lines.ErrorHint.find("2147483647"), std::string::npos) << lines.ErrorHint;
            }
        }
        for (const std::string& spelling : noNumber) {
            TaskErrorLines lines;
            int taken = 0;
            EXPECT_EQ(check(spelling, lines, taken), kParseBadNumber) << spelling;
            const std::string shown = spelling.size() <= 24 ? spelling : spelling.substr(0, 21) + "...";
            EXPECT_EQ(lines.ErrorFile, d.keyword);
            EXPECT_EQ(lines.ErrorHint, std::string(d.key) + "=" + shown + " : give a number such as 12 or -0.5");
        }
    }
    EXPECT_GT(rows, 50);

    // The mask's whole keys, which every keyword reads.
    const StatementMaker maker("SUM3D2D");
    for (int index = kFirstMaskKeyEntry; index < kFirstMaskKeyEntry + 10; ++index) {
        const std::string key = KeyName(index);
        SCOPED_TRACE(key);
        std::map<std::string, std::string> keys = maker.Keys({});
        for (const char* spelling : beyond) {
            keys[key] = spelling;
            TaskErrorLines lines;
            EXPECT_EQ(Check(maker.Statement(keys), lines), kParseBadValue) << spelling;
            EXPECT_EQ(lines.ErrorFile, key + "=" + spelling);
        }
        keys[key] = "400e-2";
        auto run = env_.Attach(0, maker.Statement(keys));
        ASSERT_EQ(ParseTaskStatement(*run), kParseReady);
        EXPECT_EQ(run->ParamNumber(KeyTable()[static_cast<std::size_t>(index)].slot), 4.0);
    }
}

// Every key an operation always requires, and every key a row requires once its condition
// holds, left out: refused with three lines naming it.
TEST_F(KeyDomainsTest, EveryRequiredKeyLeftOutIsNamed) {
    for (const OperationEntry& op : OperationTable()) {
        const StatementMaker maker(op.keyword);
        std::vector<std::pair<std::map<std::string, double>, std::string>> omissions;
        std::string_view rest(op.requiredKeys);
        while (!rest.empty()) {
            const std::size_t end = rest.find(' ');
            const std::string key(rest.substr(0, end));
            rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
            if (!key.empty()) omissions.push_back({{}, key});
        }
        for (const KeyDomain* d : KeyDomainsOf(op.keyword))
            if (d->requiredWhen) omissions.push_back({{{Condition(*d).first, Condition(*d).second}}, d->key});
        for (const auto& [fixed, key] : omissions) {
            std::map<std::string, std::string> keys = maker.Keys(fixed);
            keys.erase(key);
            const std::string statement = maker.Statement(keys);
            TaskErrorLines lines;
            const int result = Check(statement, lines);
            EXPECT_TRUE(result == kParseMissingKey || result == kParseBadValue) << statement;
            EXPECT_EQ(lines.ErrorMessage, "Syntax macro error task 1") << statement;
            EXPECT_EQ(lines.ErrorFile, op.keyword) << statement;
            EXPECT_EQ(lines.ErrorHint, "parameter \"" + key + "\" is missing") << statement;
        }
    }
}

// A key with a stated default left out runs as the statement that gives it. Where the slot
// keeps the "not given" marker its body reads as that default, the batch test of the
// keyword compares the two runs' outputs.
TEST_F(KeyDomainsTest, EveryStatedDefaultLeftOutReadsAsGiven) {
    const std::set<std::string> comparedByRuns = {"SUM3D2D"};
    for (const KeyDomain& d : KeyDomains()) {
        if (d.defaultValue.base == BoundBase::kNone) continue;
        const StatementMaker maker(d.keyword);
        std::map<std::string, std::string> keys = maker.Keys({});
        keys[d.key] = Text(*ResolveBound(d.defaultValue, kSizes));
        auto given = env_.Attach(0, maker.Statement(keys));
        ASSERT_EQ(ParseTaskStatement(*given), kParseReady) << maker.Statement(keys);
        keys.erase(d.key);
        auto left = env_.Attach(1, maker.Statement(keys));
        ASSERT_EQ(ParseTaskStatement(*left), kParseReady) << maker.Statement(keys);
        const std::size_t slot = static_cast<std::size_t>(KeyTable()[FindKey(d.key)].slot);
        if (left->ParamValues[slot] == kKeyNotGiven) {
            EXPECT_TRUE(comparedByRuns.count(d.keyword)) << d.keyword << " " << d.key;
            continue;
        }
        EXPECT_EQ(left->ParamValues, given->ParamValues) << d.keyword << " " << d.key;
    }
}

// The parameter file's fields are rows of the table as well. Whatever the keyword, a
// parameter set whose field breaks a row that always holds (a real that is NaN or an
// infinity, a size below 1) stops the statement with three lines naming the field, before
// its body runs; a where-used row (an order of 0) is left to the bodies that read it.
TEST_F(KeyDomainsTest, EveryKeywordRefusesAParameterFieldOutsideItsRow) {
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    const ParameterSet good = CurrentParameters();
    std::set<std::string> fields;
    for (const OperationEntry& op : OperationTable()) {
        const StatementMaker maker(op.keyword);
        const std::string statement = maker.Statement(maker.Keys({}));
        for (const KeyDomain& d : ParameterFieldDomains()) {
            EXPECT_STREQ(d.keyword, kParameterFileRows);
            if (d.whereUsed) continue;
            fields.insert(d.key);
            const std::vector<double> bad =
                d.kind == ValueKind::kReal ? std::vector<double>{nan, -inf} : std::vector<double>{0};
            for (const double v : bad) {
                ParameterSet set = good;
                ASSERT_TRUE(SetParameterFieldValue(set, d.key, v)) << d.key;
                SetCurrentParameters(set);
                TaskErrorLines lines;
                EXPECT_EQ(Check(statement, lines), kParseBadValue) << statement << " " << d.key << "=" << v;
                EXPECT_EQ(lines.ErrorMessage, "Illegal value in the parameter file");
                EXPECT_EQ(lines.ErrorFile.rfind(std::string(d.key) + "=", 0), 0u) << lines.ErrorFile;
                EXPECT_NE(lines.ErrorHint.find("\"" + std::string(d.key) + "\""), std::string::npos) << lines.ErrorHint;
            }
        }
        ParameterSet noOrder = good;
        noOrder.p = 0;
        SetCurrentParameters(noOrder);
        TaskErrorLines lines;
        EXPECT_EQ(Check(statement, lines), kParseReady) << statement << "\n" << lines.ErrorMessage;
    }
    SetCurrentParameters(good);
    // Every real the file stores, and the three dimensions.
    for (const char* field : {"lx", "ly", "lz", "xlp", "xlneb", "xil", "xl1", "vr0", "corrv", "echelle", "dummy"})
        EXPECT_TRUE(fields.contains(field)) << field;
    EXPECT_FALSE(fields.contains("p"));
}

// Every real the parameter file stores has its row: a NaN or an infinity in any of them, and
// in it alone, is refused with the lines naming that field, whatever list the rows keep.
// A parameter file read from its lines: a real beyond the float range or spelled "nan" is
// refused by the run in words, a whole line by its value.
TEST(ParameterFieldRows, ALineIsJudgedByItsValueAndShownInWords) {
    test::TempDir dir;
    ParameterSet base;
    base.parameterFileName = dir.file("obs.QNP");
    const std::string text = FormatParameterFile(base);
    const auto withLine = [&](const std::string& label, const std::string& value) {
        const std::size_t at = text.find(label);
        const std::size_t start = text.rfind('\n', at) + 1;
        test::WriteAll(base.parameterFileName, text.substr(0, start) + value + " " + text.substr(at));
        ParameterSet read = base;
        EXPECT_EQ(ReadParameterFile(read), 0) << label << value;
        return read;
    };
    const struct {
        const char* label;
        const char* value;
        const char* shown;
    } refused[] = {
        {"corrv", "1e39", "corrv=beyond the float range"},
        {"corrv", "-1e39", "corrv=beyond the float range"},
        {"xlneb", "nan", "xlneb=not a number"},
        {"echelle", "inf", "echelle=beyond the float range"},
    };
    for (const auto& c : refused) {
        const std::optional<DomainRefusal> r = CheckParameterFields(withLine(c.label, c.value));
        ASSERT_TRUE(r) << c.label;
        EXPECT_EQ(r->message, "Illegal value in the parameter file");
        EXPECT_EQ(r->shown, c.shown);
    }
    const ParameterSet sizes = withLine("lx ", "400e-2");
    EXPECT_EQ(sizes.lx, 4);
    EXPECT_FALSE(CheckParameterFields(sizes));
    EXPECT_EQ(withLine("ly ", "0.4e1").ly, 4);
    EXPECT_EQ(withLine("lz ", "1e1").lz, 10);
}

TEST(ParameterFieldRows, EveryRealTheFileStoresIsHeldFinite) {
    const std::vector<float ParameterSet::*> stored = StoredRealFields();
    ASSERT_GE(stored.size(), 20u);
    for (std::size_t i = 0; i < stored.size(); ++i) {
        float ParameterSet::*field = stored[i];
        for (const float bad : {std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::infinity()}) {
            ParameterSet set;
            set.*field = bad;
            const std::optional<DomainRefusal> r = CheckParameterFields(set);
            ASSERT_TRUE(r) << "the stored real number " << i + 1 << " has no row";
            EXPECT_EQ(r->message, "Illegal value in the parameter file");
            // The field the lines name is the one that holds the value.
            const std::string name = r->shown.substr(0, r->shown.find('='));
            const std::optional<double> named = ParameterFieldValue(set, name);
            ASSERT_TRUE(named) << r->shown;
            EXPECT_FALSE(std::isfinite(*named)) << r->shown;
            set.*field = 1.0f;
            EXPECT_FALSE(CheckParameterFields(set)) << r->shown;
        }
    }
}

// A body that divides by a field holds it to its where-used row: the order at least 1, the
// wavelengths above 0, the interfringe other than 0; the lines name the field.
TEST(ParameterFieldRows, WhereUsedRowsNameTheFieldAndWhatItTakes) {
    ParameterSet set;
    set.xil = 8.22f;
    set.xikms = 377.9f;
    const struct {
        const char* field;
        double value;
        const char* shown;
        const char* hint;
    } cases[] = {
        {"p", 0, "p=0", "\"p\" must be 1 or more"},
        {"p", 0.5, "p=0", "\"p\" must be 1 or more"},
        {"xlneb", -1, "xlneb=-1", "\"xlneb\" must be above 0"},
        {"xlneb", std::numeric_limits<double>::quiet_NaN(), "xlneb=not a number", "\"xlneb\" must be above 0"},
        {"xil", 0, "xil=0", "\"xil\" must be a finite number other than 0"},
        {"clight", std::numeric_limits<double>::infinity(), "clight=beyond the float range", "\"clight\" must be above 0"},
    };
    for (const auto& c : cases) {
        ParameterSet s = set;
        ASSERT_TRUE(SetParameterFieldValue(s, c.field, c.value));
        const std::optional<DomainRefusal> r = RefuseParameterField(s, c.field);
        ASSERT_TRUE(r) << c.field;
        EXPECT_EQ(r->message, "Illegal value in the parameter file");
        EXPECT_EQ(r->shown, c.shown);
        EXPECT_EQ(r->hint, c.hint);
        EXPECT_FALSE(RefuseParameterField(set, c.field)) << c.field;
    }
    EXPECT_FALSE(CheckParameterFields(set));
    set.p = 0;  // no row that always holds reads the order
    EXPECT_FALSE(CheckParameterFields(set));
    EXPECT_FALSE(SetParameterFieldValue(set, "no such field", 1));
}

// Each keyword's help page lists its keys' domains as the table prints them. With
// QNW_WRITE_KEY_DOMAINS=1 in the environment the pages are rewritten from the table.
TEST(KeyDomainHelp, EveryKeywordsPageListsItsDomains) {
    const fs::path help = test::HelpFolder();
    ASSERT_FALSE(help.empty());
    const char* write = std::getenv("QNW_WRITE_KEY_DOMAINS");
    for (const OperationEntry& op : OperationTable()) {
        const std::string code = op.menuCode;
        if (std::string_view(op.keyword) == "DUMMY") continue;  // a function of no statement keys
        const std::string page = HelpPageName(code[0] - 'A' + 1, std::atoi(code.c_str() + 1));
        ASSERT_FALSE(page.empty()) << op.keyword;
        const fs::path path = help / page;
        std::ifstream in(path, std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::string block = KeyDomainsHtml(op.keyword);
        if (write && std::string(write) == "1") {
            const std::string open = "<!-- key domains: " + std::string(op.keyword) + " -->";
            const std::size_t begin = text.find(open);
            if (begin != std::string::npos) {
                const std::string close = "<!-- /key domains -->\n";
                text.replace(begin, text.find(close, begin) + close.size() - begin, block);
            } else {
                text.insert(text.rfind("</body>"), block);
            }
            std::ofstream(path, std::ios::binary) << text;
        }
        EXPECT_NE(text.find(block), std::string::npos) << page << " does not list the keys of " << op.keyword;
    }
}

}  // namespace
}  // namespace qnw
