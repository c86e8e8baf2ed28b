// The files a statement names, declared before its body runs.
#include "nucleus/statement_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <set>
#include <string>

#include "nucleus/statement_language.h"
#include "nucleus/statement_parser.h"
#include "tests/nucleus/nucleus_test_env.h"

namespace qnw {
namespace {

// A new keyword, or a file key a keyword comes to require, fails here until its row
// says which of its keys name files it reads and which files it writes.
TEST(StatementFiles, EveryKeywordHasOneRowOfStringKeysThatListsItsRequiredNames) {
    std::set<std::string> keywords;
    for (const StatementFiles& row : StatementFileTable()) {
        EXPECT_TRUE(keywords.insert(row.keyword).second) << row.keyword << " twice";
        EXPECT_NE(FindOperation(row.keyword), nullptr) << row.keyword;
        std::set<std::string> keys;
        for (const char* list : {row.inputs, row.outputs}) {
            for (const std::string& key : StatementFileKeys(list)) {
                EXPECT_TRUE(keys.insert(key).second) << row.keyword << " " << key << " twice";
                const int index = FindKey(key);
                ASSERT_GE(index, 0) << row.keyword << " " << key;
                EXPECT_EQ(KeyTable()[static_cast<std::size_t>(index)].target, KeyTarget::kString) << key;
            }
        }
        const std::vector<std::string> outputs = StatementFileKeys(row.outputs);
        if (*row.mainOutput != '\0') {
            EXPECT_NE(std::find(outputs.begin(), outputs.end(), row.mainOutput), outputs.end())
                << row.keyword << "'s main output " << row.mainOutput << " is none of its outputs";
        }
    }
    for (const OperationEntry& op : OperationTable()) {
        const StatementFiles* row = FindStatementFiles(op.keyword);
        ASSERT_NE(row, nullptr) << op.keyword;
        std::set<std::string> listed;
        for (const char* list : {row->inputs, row->outputs})
            for (const std::string& key : StatementFileKeys(list)) listed.insert(key);
        for (const std::string& key : StatementFileKeys(op.requiredKeys)) {
            const int index = FindKey(key);
            if (index < 0 || KeyTable()[static_cast<std::size_t>(index)].target != KeyTarget::kString) continue;
            EXPECT_TRUE(listed.contains(key)) << op.keyword << " requires " << key;
        }
    }
}

class DeclaredStatementFiles : public ::testing::Test {
protected:
    // The statement parsed into a run of slot 2: its refusal's first and second lines, or
    // "" when its files are declared.
    std::string Refusal(const std::string& statement) {
        TaskRunPtr run = env_.Attach(2, statement);
        const int result = ParseTaskStatement(*run);
        if (result == kParseReady) return "";
        EXPECT_EQ(result, kParseFileRefused) << statement;
        return run->ErrorLines().ErrorMessage + " / " + run->ErrorLines().ErrorFile;
    }
    std::string File(const std::string& name) const { return env_.dir_.file(name); }

    test::NucleusEnv env_;
};

// A file the statement names is read whenever the body's mode asks for it: an output never
// takes its name, whether the mode reads it or not.
TEST_F(DeclaredStatementFiles, NamesTheStatementReadsAreNoOutputsInAnyMode) {
    ASSERT_EQ(::mkfifo(File("k.pipe").c_str(), 0600), 0);
    const std::string is_input = "The output file is also an input file of the task / ";
    struct Case {
        std::string statement, refusal;
    };
    const Case cases[] = {
        {"CONVOLZ fin=" + File("c.QN3") + " fout=" + File("k.txt") + " mode=0 user=" + File("k.txt") + " ;",
         is_input + File("k.txt")},
        {"MIX_SEEING f1=" + File("s.QNS") + " fact1=1 f2=" + File("t.QNS") + " fseeing=" + File("t.QNS") +
             " fbmp=" + File("m.BMP") + " ;",
         is_input + File("t.QNS")},
        // A pipe is refused by its reader, in the modes that read it.
        {"SMOOTHZ fin=" + File("c.QN3") + " fout=" + File("o.QN3") + " user=" + File("k.pipe") + " ;", ""},
        {"SUM3D2D fin=" + File("c.QN3") + " fout=" + File("obs.QNL") + " ;", is_input + File("obs.QNL")},
        {"SUM3D2D fin=" + File("c.QN3") + " fout=" + File("s.QN2") + " ;", ""},
        // A mask image is an input; a key that shares its slot is not one by that alone.
        {"SUM3D2D fin=" + File("c.QN3") + " fout=" + File("m.QN2") + " maskf=" + File("m.QN2") + " ;",
         is_input + File("m.QN2")},
    };
    for (const Case& c : cases) EXPECT_EQ(Refusal(c.statement), c.refusal) << c.statement;
}

}  // namespace
}  // namespace qnw
