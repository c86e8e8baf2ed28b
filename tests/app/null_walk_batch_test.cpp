// Every measurement of every body is in the table, and every one that leaves nulls out is
// walked: a null at one place changes no result that does not read that place.
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <set>
#include <string>

#include "nucleus/measurement_table.h"
#include "nucleus/statement_files.h"
#include "tests/app/null_walk.h"

namespace qnw::test {
namespace {

std::vector<NullWalkCase> AllCases() {
    std::vector<NullWalkCase> all;
    for (auto&& part : {CubeOperationNullWalk(), FabryPerotNullWalk(), InstrumentNullWalk(), ToolNullWalk()})
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

TEST(MeasurementTable, EveryKeywordOfTheFileTableHasItsRowsAndEveryRowItsKeyword) {
    std::set<std::string> ids;
    std::set<std::string, std::less<>> keywords;
    for (const Measurement& m : MeasurementTable()) {
        EXPECT_TRUE(ids.insert(m.id).second) << "twice: " << m.id;
        EXPECT_NE(FindStatementFiles(MeasurementKeyword(m)), nullptr) << "no such keyword: " << m.id;
        keywords.insert(std::string(MeasurementKeyword(m)));
        if (m.nulls != Measurement::Nulls::kNone) {
            EXPECT_STRNE(m.measures, "") << m.id;
            EXPECT_STRNE(m.over, "") << m.id;
            EXPECT_STRNE(m.withoutValue, "") << m.id;
        }
    }
    for (const StatementFiles& row : StatementFileTable())
        EXPECT_TRUE(keywords.count(row.keyword)) << "no measurement row: " << row.keyword;
}

TEST(MeasurementTable, EveryRowThatLeavesNullsOutIsWalked) {
    std::map<std::string, int> walked;
    for (const NullWalkCase& c : AllCases()) ++walked[c.id];
    for (const auto& [id, n] : walked) {
        bool known = false;
        for (const Measurement& m : MeasurementTable()) known = known || id == m.id;
        EXPECT_TRUE(known) << "a walk of no row: " << id;
    }
    for (const Measurement& m : MeasurementTable()) {
        const bool needsWalk = m.nulls == Measurement::Nulls::kLeftOut;
        EXPECT_TRUE(!needsWalk || walked.count(m.id)) << "not walked: " << m.id;
    }
}

class NullWalk : public ::testing::TestWithParam<NullWalkCase> {};

TEST_P(NullWalk, ANullAtOnePlaceChangesOnlyWhatReadsThatPlace) { GetParam().walk(); }

std::string CaseName(const ::testing::TestParamInfo<NullWalkCase>& info) {
    std::string name;
    for (const char* p = info.param.id; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name + "_" + std::to_string(info.index);
}

INSTANTIATE_TEST_SUITE_P(EveryMeasurement, NullWalk, ::testing::ValuesIn(AllCases()), CaseName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(NullWalk);

}  // namespace
}  // namespace qnw::test
