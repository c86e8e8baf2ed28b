// Every measurement of every body is in the table, and every one that leaves nulls out is
// walked: a null at one place changes no result that does not read that place.
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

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

// The rows that leave nulls out, as the walks know them. The table and this list must
// agree: a row the table moves from leaving nulls out to anything else fails here, as a
// row left out without its walk fails above, so that a change in the table alone is seen.
const std::set<std::string, std::less<>> kRowsThatLeaveNullsOut = {
    "MINMAX.extremes", "SMOOTHZ.mean", "SMOOTHXY.mean", "SUB_ENTITY.group", "GEOMETRY.interpolation",
    "SIGMA.meansigma", "CORRECT.interpolation", "USER_CUBE.interpolation", "PECULIAR_CORR.mix",
    "PHASE.channel_sum", "PHASE.ring_profiles", "PHASE.phase_law", "TUNE_INSTR.cross_section", "TUNE_INSTR.box",
    "SEEING.box", "MIX_SEEING.mix", "CORRECT_SEEING.kernel", "SUBSTRACT_OH.zone_sky", "SUBSTCONT.zone_profile",
    "SUBSTCONT.neighbourhood", "MONORV.line", "CORREL_OH.profile", "CORREL_OH.fit", "ROUGH_PHOTOM.zone_levels",
    "SPEC_HIGH_FLUX.linesums", "SPEC_HIGH_FLUX.columnfactors", "TIGER_POS.referenceprofile",
    "TIGER_POS.ownprofile", "TIGER_CUBE.calibprofile", "TIGER_CUBE.extraction", "TIGER_CUBE.combination",
    "TIGER_CUBE.measuredcount", "PYTHEAS_CUBE.calibblock", "PYTHEAS_CUBE.scanchannel",
    "PYTHEAS_CUBE.linechannels", "PYTHEAS_CUBE.order", "PYTHEAS_CUBE.lensblock", "PYTHEAS_CUBE.resampling",
    "PYTHEAS_CUBE.measuredcount",
};

// The rows whose function pins by a rule of its own what a place without a usable value
// does, each with the words of that rule that its row must carry.
const std::map<std::string, std::vector<std::string>, std::less<>> kPinnedRules = {
    {"SUM3D2D.sum", {"sums to 0.0"}},
    {"CONVOLZ.transform", {"that spectrum is written null"}},
    {"DECONVOLZ.transform", {"that spectrum is written null"}},
    {"2D_ENHANCE.psf", {"is no PSF", "written null and counted", "a null stays null"}},
    {"SUBSTR_CONT.level", {"nulls sort as the lowest values", "is 0"}},
    {"MOSAIC.overlap", {"with its own weight", "transparent"}},
    {"PHASE.rough_phase", {"bridged by the straight line"}},
    {"PHASE.neighbourhood", {"the phase law's value at its radius"}},
    {"LAMBDA.shift", {"above 1e-6"}},
    {"CORRRV.shift", {"above 1e-6", "copied unchanged"}},
    {"INTEGR_QNA.photons", {"0 photons"}},
    {"INTEGR_QNA.discriminator", {"0 for a frame without photons"}},
    {"INTEGR_QNA.meanweight", {"divides by 1"}},
    {"TIGER_POS.runs", {"neither opens nor closes a run"}},
    {"TIGER_POS.heights", {"counts once"}},
    {"TIGER_CUBE.spacing", {"takes no part"}},
    {"TIGER_CUBE.dispersion", {"gets no fit"}},
    {"PYTHEAS_CUBE.spot", {"takes no part"}},
    {"PYTHEAS_CUBE.referenceline", {"counts as -1"}},
};

TEST(MeasurementTable, TheRowsThatLeaveNullsOutAreTheWalksOwnAndEachPinnedRowCarriesItsRule) {
    std::set<std::string, std::less<>> leftOut, pinned;
    for (const Measurement& m : MeasurementTable()) {
        if (m.nulls == Measurement::Nulls::kLeftOut) leftOut.insert(m.id);
        if (m.nulls != Measurement::Nulls::kPinned) continue;
        pinned.insert(m.id);
        const auto rule = kPinnedRules.find(m.id);
        if (rule == kPinnedRules.end()) {
            ADD_FAILURE() << "pinned by no rule: " << m.id;
            continue;
        }
        for (const std::string& words : rule->second)
            EXPECT_NE(std::string_view(m.withoutValue).find(words), std::string_view::npos)
                << m.id << " does not say \"" << words << "\"";
    }
    for (const std::string& id : kRowsThatLeaveNullsOut) EXPECT_TRUE(leftOut.contains(id)) << "no longer leaves nulls out: " << id;
    for (const std::string& id : leftOut) EXPECT_TRUE(kRowsThatLeaveNullsOut.contains(id)) << "leaves nulls out, unlisted: " << id;
    for (const auto& [id, words] : kPinnedRules) EXPECT_TRUE(pinned.contains(id)) << "no longer pinned: " << id;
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
