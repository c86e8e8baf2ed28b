/*
 * Tests the steps that turn macro text into parameters, mostly through tables of cases.
 * ReadMacroStatement cuts a stream at semicolons, RemoveLineBreaks joins the lines, GetToken picks
 * a word by its number and ParseKeyValue splits that word at its equal sign. FindKey then gives
 * the key's index in KeyTable, whose entry names the kind of value and the slot that takes it. The
 * last tests work on a TaskRun, where required keys are checked and absent ones get their presets.
 * Output variables often start with junk, so a call that leaves them untouched fails.
 */
#include "nucleus/statement_language.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

namespace qnw {
namespace {

TEST(KeyTable, HoldsTheKeysAtTheirIndexesAndTargets) {
    const auto& table = KeyTable();
    int named = 0;
    for (int i = 0; i < kParamSlotCount; ++i) {
        // The gaps are entry 0, entries 36 and 37, and 195 to 240, 49 in all. With the 207 named
        // entries that makes a table of 256, so a new key has to take a gap and change both this
        // condition and the count.
        const bool empty = i == 0 || i == 36 || i == 37 || (i >= 195 && i <= 240);
        EXPECT_EQ(table[i].target == KeyTarget::kNone, empty) << "entry " << i;
        if (!empty) ++named;
    }
    EXPECT_EQ(named, 207);
    struct Case { const char* name; int index; KeyTarget target; int slot; };
    // Index and slot are separate numbers: fin is entry 1 but fills string slot 0, and ftmp is
    // entry 194 but fills string slot 2. Two keys may share a slot, as corrv and mode_order do
    // with number slot 150, so the slot alone can't tell which key was given.
    const Case cases[] = {
        {"fin", 1, KeyTarget::kString, 0},        {"fout", 2, KeyTarget::kString, 1},
        {"elliptCCD", 35, KeyTarget::kNumber, 25}, {"norm", 38, KeyTarget::kNumber, 28},
        {"corrv", 23, KeyTarget::kNumber, 150},   {"mode_order", 192, KeyTarget::kNumber, 150},
        {"ftmp", 194, KeyTarget::kString, 2},     {"maski_x1", 241, KeyTarget::kNumber, 241},
        {"maskf", 253, KeyTarget::kString, 8},    {"maskf_v2", 255, KeyTarget::kNumber, 255},
        {"f15", 145, KeyTarget::kString, 15},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FindKey(c.name), c.index) << c.name;
        EXPECT_EQ(table[c.index].target, c.target) << c.name;
        EXPECT_EQ(table[c.index].slot, c.slot) << c.name;
    }
    // Lookup is case sensitive, and -1 means not found. Entry 0 is empty, so a real key's index is
    // above 0.
    EXPECT_EQ(FindKey("FIN"), -1);
    EXPECT_EQ(FindKey(""), -1);
}

TEST(OperationTable, HasTheFortyFourKeywordsAndOnlyKnownRequiredKeys) {
    const auto& ops = OperationTable();
    ASSERT_EQ(ops.size(), 44u);
    for (const auto& op : ops) {
        std::istringstream names(op.requiredKeys);
        std::string name;
        int count = 0;
        while (names >> name) {
            EXPECT_GT(FindKey(name), 0) << op.keyword << " " << name;
            ++count;
        }
        // RequiredKeyList gives the indexes as text, the form CheckRequiredKeys reads. Extraction
        // into an int stops at the first word that is no number, so equal counts show that each
        // name became an index.
        std::istringstream list(RequiredKeyList(op));
        int index = 0, listed = 0;
        while (list >> index) ++listed;
        EXPECT_EQ(listed, count) << op.keyword;
        EXPECT_EQ(std::string(op.menuCode).size(), 3u);
    }
    EXPECT_STREQ(FindOperation("ARITHM2")->menuCode, "B06");
    EXPECT_EQ(FindOperation("arithm2"), nullptr);
}

TEST(GetToken, SplitsOnBlanksCommasLineEndsAndSemicolon) {
    struct Case { const char* text; int n; int result; const char* token; };
    // Neighbouring separators count as one, so token 2 of the third text is C despite the blanks
    // and line ends before A. The semicolon ends the search: in "A ; B ;" there is no token 1.
    // Result 1 means no such token, and the token then comes back empty.
    const Case cases[] = {
        {"SUM3D2D fin=a.QN3 fout=b.QN2 ;", 0, 0, "SUM3D2D"},
        {"SUM3D2D fin=a.QN3 fout=b.QN2 ;", 2, 0, "fout=b.QN2"},
        {"SUM3D2D fin=a.QN3 fout=b.QN2 ;", 3, 1, ""},
        {"SUM3D2D,fin=a.QN3,fout=b.QN2;", 2, 0, "fout=b.QN2"},
        {"SUM3D2D,fin=a.QN3,fout=b.QN2;", 3, 1, ""},
        {"  \r\n A\rB\nC ;", 2, 0, "C"},
        {";", 0, 1, ""},
        {"A ; B ;", 1, 1, ""},
        {"12 13 14", 2, 1, ""},   // runs to the end without a separator
        {"12 13 14 ", 2, 0, "14"},
        {"", 0, 1, ""},
    };
    for (const auto& c : cases) {
        std::string token = "junk";
        EXPECT_EQ(GetToken(c.n, c.text, token), c.result) << c.text << " #" << c.n;
        EXPECT_EQ(token, c.token) << c.text << " #" << c.n;
    }
}

TEST(ParseKeyValue, SplitsAtTheFirstEqualAndReadsNumbersInTheCLocale) {
    struct Case { const char* token; int result; const char* name; const char* text; float number; };
    // This reader is lenient: it takes the number at the front of the text and ignores the rest,
    // so -1.5abc gives -1.5 and x gives 0. Values beyond a float are held at its largest
    // magnitude, while nan and inf become 0. The text is kept as written, and result 1 is for a
    // token without an equal sign.
    const Case cases[] = {
        {"a=2.5E1", 0, "a", "2.5E1", 25.0f},
        {"b=x", 0, "b", "x", 0.0f},
        {"oper=3", 0, "oper", "3", 3.0f},
        {"x=-1.5abc", 0, "x", "-1.5abc", -1.5f},
        {"x=+4", 0, "x", "+4", 4.0f},
        {"x=1,5", 0, "x", "1,5", 1.0f},  // a comma is never a decimal mark
        {"f=a=b", 0, "f", "a=b", 0.0f},
        {"v=1e300", 0, "v", "1e300", 3.4028235e38f},
        {"v=-1e300", 0, "v", "-1e300", -3.4028235e38f},
        {"v=1e-400", 0, "v", "1e-400", 0.0f},
        {"v=nan", 0, "v", "nan", 0.0f},
        {"v=inf", 0, "v", "inf", 0.0f},
        {"=5", 0, "", "5", 5.0f},
        {"dummy", 1, "", "", 0.0f},
    };
    for (const auto& c : cases) {
        std::string name = "junk", text = "junk";
        float number = 99.0f;
        EXPECT_EQ(ParseKeyValue(c.token, name, number, text), c.result) << c.token;
        EXPECT_EQ(name, c.name) << c.token;
        EXPECT_EQ(text, c.text) << c.token;
        EXPECT_FLOAT_EQ(number, c.number) << c.token;
    }
}

TEST(ReadWholeStatementNumber, TakesOnlyAWholeFiniteDecimalNumber) {
    struct Case { const char* text; bool whole; float number; };
    // Here the whole text must be the number, so 1.5x and 0x10 are refused where ParseKeyValue
    // would take a leading part. Too small and too large differ: 1e-400 is accepted as 0, but 1e39
    // is refused. A refusal also leaves 0 in number, so only the returned bool tells "abc" from a
    // real zero.
    const Case cases[] = {
        {"12", true, 12.0f},       {"-0.5", true, -0.5f},   {"1e3", true, 1000.0f},
        {"2.", true, 2.0f},        {".5", true, 0.5f},      {"+4", true, 4.0f},
        {"2.5E-1", true, 0.25f},   {"1e-400", true, 0.0f},  {"1e-50", true, 0.0f},
        // A float holds up to its largest value; from halfway to the next power on, none.
        {"3.4028234e38", true, 3.4028234e38f},              {"-3.40282356e38", true, -3.4028235e38f},
        {"3.4028236e38", false, 0.0f},                      {"1e39", false, 0.0f},
        {"-1e39", false, 0.0f},    {"1e300", false, 0.0f},  {"1e400", false, 0.0f},
        {"", false, 0.0f},         {"abc", false, 0.0f},    {"nan", false, 0.0f},
        {"inf", false, 0.0f},      {"-inf", false, 0.0f},   {"infinity", false, 0.0f},
        {"1.5x", false, 0.0f},     {"1,5", false, 0.0f},    {".", false, 0.0f},
        {"-", false, 0.0f},        {"1e", false, 0.0f},     {"1e+", false, 0.0f},
        {"0x10", false, 0.0f},     {"--1", false, 0.0f},    {"1 ", false, 0.0f},
    };
    for (const auto& c : cases) {
        float number = 99.0f;
        EXPECT_EQ(ReadWholeStatementNumber(c.text, number), c.whole) << '"' << c.text << '"';
        EXPECT_FLOAT_EQ(number, c.number) << '"' << c.text << '"';
    }
}

TEST(RemoveLineBreaks, DropsCrLfAndTabs) {
    // The characters are dropped, not replaced: the one blank in the result already stood between
    // CR and LF, and B and C run together. Words on separate lines stay apart only because
    // ReadMacroStatement puts a blank at each line end first.
    std::string s = "A\r \n\tB\r\nC";
    RemoveLineBreaks(s);
    EXPECT_EQ(s, "A BC");
}

TEST(ReadMacroStatement, ReadsStatementsWhateverTheLineEnds) {
    for (const char* eol : {"\r\n", "\n"}) {
        std::istringstream in(std::string("  ") + eol + "SUM3D2D fin=a.QN3" + eol +
                              "fout=b.QN2 ;" + eol + "// note ;" + eol + "MINMAX fin=c");
        std::string buffer;
        int length = 0;
        ASSERT_EQ(ReadMacroStatement(in, buffer, length), 0) << "eol " << std::strlen(eol);
        EXPECT_EQ(length, static_cast<int>(buffer.size()));
        RemoveLineBreaks(buffer);
        std::string t0, t1, t2, t3;
        EXPECT_EQ(GetToken(0, buffer, t0), 0);
        EXPECT_EQ(GetToken(1, buffer, t1), 0);
        EXPECT_EQ(GetToken(2, buffer, t2), 0);
        EXPECT_EQ(GetToken(3, buffer, t3), 1);
        EXPECT_EQ(t0, "SUM3D2D");
        EXPECT_EQ(t1, "fin=a.QN3");
        EXPECT_EQ(t2, "fout=b.QN2");
        // A comment that has its semicolon comes back like any other statement, with the line end
        // before it dropped; telling it apart is left to the parser.
        ASSERT_EQ(ReadMacroStatement(in, buffer, length), 0);
        EXPECT_EQ(buffer, "// note ;");
        // The last statement lacks its ';': it is no end of the file, and never run.
        EXPECT_EQ(ReadMacroStatement(in, buffer, length), kMacroStatementUnended);
        EXPECT_EQ(buffer, "MINMAX fin=c");
    }
}

TEST(ReadMacroStatement, WhatFollowsTheLastSemicolonEndsTheFileOrIsAStatementWithoutItsEnd) {
    struct Case {
        std::string tail;
        int result;
        const char* kept;  // the buffer of an unended statement
    };
    // NUL and 0x1A are skipped like blanks before a statement, so "\n\x1A x" leaves x. A comment
    // without its semicolon swallows what follows, even a MINMAX on the next line, and counts as
    // the end of the file. The strings with a NUL inside need their explicit length, or they would
    // stop at it.
    const Case cases[] = {
        {"", 1, ""},
        {" \t\r\n", 1, ""},
        {std::string("\n\0\x1A", 3), 1, ""},
        {"\x1A", 1, ""},
        {"\n// a note without its end", 1, ""},
        {"\t //x\nMINMAX fin=a.QN3", 1, ""},
        {"\nMINMAX fin=a.QN3", kMacroStatementUnended, "MINMAX fin=a.QN3"},
        {std::string("\0\tDUMMY", 7), kMacroStatementUnended, "DUMMY"},
        {"\n/ not a comment", kMacroStatementUnended, "/ not a comment"},
        {"\n\x1A x", kMacroStatementUnended, "x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.tail));
        std::istringstream in("DUMMY ;" + c.tail);
        std::string buffer;
        int length = 0;
        ASSERT_EQ(ReadMacroStatement(in, buffer, length), 0);
        EXPECT_EQ(ReadMacroStatement(in, buffer, length), c.result);
        EXPECT_EQ(buffer, c.kept);
        // A second read after an unended statement finds the end of the file.
        if (c.result == kMacroStatementUnended) {
            EXPECT_EQ(ReadMacroStatement(in, buffer, length), 1);
        }
    }
}

TEST(ReadMacroStatement, ALineEndGetsOneBlankAndTabBeginsAStatement) {
    struct Case { const char* file; const char* statement; };
    // The blank follows a CR or LF, but a CR LF pair gets just one, placed between the two. Blanks
    // and line ends before the first word are dropped while a tab there is kept. In the last case
    // each of the two LFs gets its own blank.
    const Case cases[] = {
        {"\tA\rb=1;", "\tA\r b=1;"},
        {"A\r\nb=1;", "A\r \nb=1;"},
        {"A\nb=1;", "A\n b=1;"},
        {"\n\r A\n\nb=1;", "A\n \n b=1;"},
    };
    for (const auto& c : cases) {
        std::istringstream in(c.file);
        std::string buffer;
        int length = 0;
        ASSERT_EQ(ReadMacroStatement(in, buffer, length), 0) << c.statement;
        EXPECT_EQ(buffer, c.statement);
        EXPECT_EQ(length, static_cast<int>(std::strlen(c.statement)));
    }
}

TEST(ReadMacroStatement, AStatementTooLongIsRefusedAndTheNextOneStillRead) {
    // The buffer keeps the first kStatementSize - 1 characters, but reading goes on to the
    // semicolon. If it stopped at the limit, the next call would return the remaining x characters
    // as a statement.
    std::istringstream in("ARITHM fin=" + std::string(5000, 'x') + " ;\nMINMAX ;");
    std::string buffer;
    int length = 0;
    EXPECT_EQ(ReadMacroStatement(in, buffer, length), kMacroStatementTooLong);
    EXPECT_EQ(buffer.size(), kStatementSize - 1);
    ASSERT_EQ(ReadMacroStatement(in, buffer, length), 0);
    EXPECT_EQ(buffer, "MINMAX ;");
}

TEST(CheckRequiredKeys, ReportsTheLowestMissingIndexAndCountsTheLastListedKey) {
    TaskRun run(0, "");
    run.KeyPresent[1] = 1;
    // Key 1 is present and key 2 is not, so 2 is returned; 0 means nothing is missing. KeyRule is
    // set for both, since it marks what the keyword requires and not what was given.
    EXPECT_EQ(CheckRequiredKeys("1 2", run), 2);
    EXPECT_EQ(run.KeyRule[1], 1);
    EXPECT_EQ(run.KeyRule[2], 1);
    run.KeyPresent[2] = 1;
    EXPECT_EQ(CheckRequiredKeys("1 2", run), 0);
    // This run has no key present, so any index taken from a list would be reported. Key 5 goes
    // unreported because reading has already stopped at x.
    TaskRun other(1, "");
    EXPECT_EQ(CheckRequiredKeys("", other), 0);
    EXPECT_EQ(CheckRequiredKeys("999 x 5", other), 0);  // out of range ignored, stops at x
}

TEST(ResetTaskParameters, PresetsMaskSlotsFromTheRunsParameters) {
    TaskRun run(2, "");
    run.Parameters.lx = 100;
    run.Parameters.ly = 80;
    run.Parameters.lz = 32;
    // Stale values, texts and presence flags stand in for an earlier statement's, so whatever the
    // reset misses shows up below.
    run.ParamValues.fill(7.0f);
    for (auto& s : run.ParamStrings) s = "old";
    run.KeyPresent.fill(1);
    ResetTaskParameters(run);
    PresetAbsentKeys(run);
    EXPECT_EQ(run.ParamValues[0], 0.0f);
    EXPECT_EQ(run.ParamValues[241], 1.0f);
    // Upper limits follow the run's own sizes: lx = 100 goes to slot 243, ly = 80 to 244 and lz =
    // 32 to 250, while slots 241 and 249 start at 1.
    EXPECT_EQ(run.ParamValues[243], 100.0f);
    EXPECT_EQ(run.ParamValues[244], 80.0f);
    EXPECT_EQ(run.ParamValues[245], 0.0f);
    EXPECT_EQ(run.ParamValues[249], 1.0f);
    EXPECT_EQ(run.ParamValues[250], 32.0f);
    EXPECT_FLOAT_EQ(run.ParamValues[251], -3.1e38f);
    EXPECT_FLOAT_EQ(run.ParamValues[252], 3.1e38f);
    EXPECT_FLOAT_EQ(run.ParamValues[254], -3.1e38f);
    EXPECT_FLOAT_EQ(run.ParamValues[255], 3.1e38f);
    // The slots checked for 0 on the next line lie beside these, which catches a preset written
    // one place off.
    for (int i : {49, 51, 61, 77, 81, 85}) EXPECT_EQ(run.ParamValues[i], -99999.0f) << i;
    for (int i : {48, 52, 60, 78, 80, 86}) EXPECT_EQ(run.ParamValues[i], 0.0f) << i;
    for (int i = 0; i < 10; ++i) EXPECT_TRUE(run.ParamStrings[i].empty()) << i;
    // The reset clears string slots 0 to 9 only. Old text can remain in 10 to 15, so KeyPresent,
    // not an empty string, tells whether such a key was given.
    for (int i = 10; i < 16; ++i) EXPECT_EQ(run.ParamStrings[i], "old") << i;
    EXPECT_EQ(run.KeyPresent[1], 0);
}

}  // namespace
}  // namespace qnw
