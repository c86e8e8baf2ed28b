// H08's filter list: the reader on hand-written lists, the writer's bytes, and the round
// trip through the previous call list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/filter_list.h"

namespace qnw {
namespace {

// The position of the marker counts, not just its letters: the x characters must start after 65
// blanks. A case below puts them after 64 and the list is refused.
const std::string kMarkerLine = std::string(65, ' ') + "xxxxxx\n";

InterferenceFilter H1() {
    return {"H1", 0, 6600.0f, 30.0f, 70.0f, 0.0f, 20.0f, 0.2f, 10.0f, 24.92f, 5.0f, "50x50", "Halpha"};
}

TEST(FilterListWriter, WritesTheMarkerTheCommentAndOneLineAFilter) {
    EXPECT_EQ(FormatFilterLine(H1()),
              "  H1    6600.00  30.00  70.0  0.0 20.0   0.20 10.00 24.92  5.00  50x50       Halpha         ");
    // An inactive filter gets an X in the first column. Its empty remark is still padded with
    // blanks, so its line stays as long as the others.
    InterferenceFilter off = H1();
    off.inactive = 1;
    off.identification = "O3";
    off.remarks = "";
    EXPECT_EQ(FormatFilterList({H1(), off}),
              kMarkerLine + "C\n" + FormatFilterLine(H1()) + "\n" +
                  "X O3    6600.00  30.00  70.0  0.0 20.0   0.20 10.00 24.92  5.00  50x50                      \n");
    // An empty list still gets the marker and the comment line. The reader accepts that pair as a
    // list of zero filters, whereas a marker with nothing after it is refused.
    EXPECT_EQ(FormatFilterList({}), kMarkerLine + "C\n");
}

TEST(FilterListWriter, PadFieldBlanksFromTheFirstLineEndThenPadsOrCuts) {
    struct Case {
        std::string text;
        std::size_t width;
        std::string padded;
    } cases[] = {{"ab", 5, "ab   "}, {"abcdefg", 4, "abcd"}, {"ab\ncd", 6, "ab    "},
                 {"a\rb", 3, "a  "}, {"", 2, "  "}};
    // PadField edits its argument in place, so each case is taken by value. For "ab\ncd" and width
    // 6 the text is cut to "ab" and four blanks follow; what stood after the line end is lost.
    for (Case c : cases) {
        PadField(c.text, c.width);
        EXPECT_EQ(c.text, c.padded);
    }
}

TEST(FilterListReader, ReadsHandWrittenLists) {
    // Free lines may precede the marker, and the line right after the marker is skipped, so the
    // first filter is on the fifth line.
    const std::string header = "Filters of the test\nsecond free line\n" + kMarkerLine + "C this line is skipped\n";
    // The rows cover a comment between filters, a CR LF line end, a line that stops after the
    // thickness and a last line without a line feed. None of these ends the list, so four filters
    // come out.
    const std::string list =
        header +
        "  H1    6600.00  30.00  70.0  0.0 20.0   0.20 10.00 24.92  5.00  50x50       Halpha         \n"
        "C a comment between two filters\n"
        "X N2    6583.00  15.00  65.0  0.0 20.0   0.20 10.00 24.87  4.00  50x50       NII big remark\r\n"
        "  OIII5 5007.00  40.00  80.0  1.0 21.0  -1.80 10.00 18.92  5.00\n"
        "  S2    6724.00  25.00  75.0  0.0 20.0   0.20 10.00 25.40  5.00  2in         SII";
    const FilterListRead read = ParseFilterList(list);
    ASSERT_TRUE(read.read);
    EXPECT_EQ(read.notice, "");
    ASSERT_EQ(read.filters.size(), 4u);
    // The whole structure is compared, so the blanks that pad the columns must be gone from the
    // texts.
    EXPECT_EQ(read.filters[0], H1());
    const InterferenceFilter& n2 = read.filters[1];
    EXPECT_EQ(n2.identification, "N2");
    EXPECT_EQ(n2.inactive, 1);
    EXPECT_FLOAT_EQ(n2.lambda0, 6583.0f);
    EXPECT_EQ(n2.remarks, "NII");  // a remark of three words: its first
    const InterferenceFilter& o3 = read.filters[2];
    EXPECT_EQ(o3.identification, "OIII");  // five characters: the first four
    EXPECT_FLOAT_EQ(o3.lambda0, 5007.0f);
    EXPECT_FLOAT_EQ(o3.deltaTemp, -1.8f);
    EXPECT_FLOAT_EQ(o3.thickness, 5.0f);
    EXPECT_EQ(o3.dimension, "");  // the line ends after the thickness
    EXPECT_EQ(o3.remarks, "");
    EXPECT_EQ(read.filters[3].remarks, "SII");  // a last line without its line feed
}

TEST(FilterListReader, HeaderAndLineRules) {
    // The read flag tells a file without a usable header from a list that merely stops early. With
    // an unreadable number in H2, the filter before it is kept, the good line after it is not
    // reached, and the flag stays true.
    struct Case {
        const char* what;
        std::string text;
        bool read;
        std::size_t count;
    } cases[] = {
        {"no marker", "free line\nanother\n", false, 0},
        {"nothing after the marker", "free\n" + kMarkerLine, false, 0},
        {"marker then C: an empty list", kMarkerLine + "C\n", true, 0},
        {"the marker on the first line, its next line skipped whatever it holds",
         kMarkerLine + FormatFilterLine(H1()) + "\n" + FormatFilterLine(H1()) + "\n", true, 1},
        {"xxxxx one column early is no marker", std::string(64, ' ') + "xxxxx\nC\n", false, 0},
        {"an unreadable number ends the list", kMarkerLine + "C\n" + FormatFilterLine(H1()) +
             "\n  H2    6600.00  abc\n" + FormatFilterLine(H1()) + "\n", true, 1},
        {"a line without identification ends the list",
         kMarkerLine + "C\n" + FormatFilterLine(H1()) + "\n\n" + FormatFilterLine(H1()) + "\n", true, 1},
    };
    for (const Case& c : cases) {
        const FilterListRead r = ParseFilterList(c.text);
        EXPECT_EQ(r.read, c.read) << c.what;
        EXPECT_EQ(r.filters.size(), c.count) << c.what;
    }
}

TEST(FilterListReader, StopsAtTheCapacityAndAtAnOverlongLineWithANotice) {
    std::string text = kMarkerLine + "C\n";
    for (int i = 0; i < kFilterCapacity + 3; ++i) text += FormatFilterLine(H1()) + "\n";
    FilterListRead r = ParseFilterList(text);
    EXPECT_EQ(r.filters.size(), static_cast<std::size_t>(kFilterCapacity));
    EXPECT_EQ(r.notice, "Only the first 512 filters are kept (line 515 and after ignored)");

    // Trailing blanks count toward the length. The assertion makes sure that ten of them really
    // pass the limit, should the line format get shorter.
    const std::string longLine = FormatFilterLine(H1()) + std::string(10, ' ');
    ASSERT_GT(longLine.size(), kFilterLineLimit);
    r = ParseFilterList(kMarkerLine + "C\n" + FormatFilterLine(H1()) + "\n" + longLine + "\n" +
                        FormatFilterLine(H1()) + "\n");
    // The overlong line is the fourth, after the marker, the comment and one filter. The valid
    // line behind it is not read.
    EXPECT_EQ(r.filters.size(), 1u);
    EXPECT_EQ(r.notice, "Line 4 is longer than 99 characters: the list ends before it");
}

TEST(FilterListReader, WhatIsWrittenReadsBackTheSame) {
    InterferenceFilter longRemark = H1();
    longRemark.identification = "S2";
    longRemark.inactive = 1;
    // The remark has no blanks because the reader keeps only the first word. The numbers survive
    // for a similar reason: they have no more decimals than the writer prints, and finer values
    // would come back rounded.
    longRemark.remarks = "nineteen_characters";
    longRemark.dimension = "100x100mm";
    const std::vector<InterferenceFilter> filters = {H1(), longRemark};
    const FilterListRead r = ParseFilterList(FormatFilterList(filters));
    ASSERT_TRUE(r.read);
    EXPECT_EQ(r.filters, filters);
}

}  // namespace
}  // namespace qnw
