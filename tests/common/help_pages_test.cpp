/*
 * Checks how a group and number pair becomes an HTML help page name, and how that page is then
 * opened. The table test asks HelpPageName directly. The fixture tests call OpenHelpPage and judge
 * it by what the recording interface holds afterwards, documents opened or boxes shown. Both the
 * expected paths and the error texts depend on two environment variables, so the fixture pins them
 * before each test and puts them back after it.
 */
#include "common/help_pages.h"

#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "tests/common/recording_user_interface.h"

namespace qnw {
namespace {

TEST(HelpPageName, FollowsTheMenuTable) {
    struct Case {
        int group, number;
        const char* page;  // "" when the pair has no page
    };
    // A number of 0 leaves out the digits, two digits take the place of the underscore (2,10 gives
    // qnwt1b10), and group 8 from 12 on also loses the 1 after qnwt.
    const Case cases[] = {
        {0, 0, "qnwt1.htm"},      {1, 0, "qnwt1_a.htm"},     {4, 0, "qnwt1_d.htm"},
        {8, 0, "qnwt1_h.htm"},    {99, 0, "qnwt1_ma.htm"},   {99, 1, "qnwt1_ba.htm"},
        {1, 1, "qnwt1_a1.htm"},   {1, 3, "qnwt1_a3.htm"},    {2, 6, "qnwt1_b6.htm"},
        {2, 9, "qnwt1_b9.htm"},   {2, 10, "qnwt1b10.htm"},   {2, 19, "qnwt1b19.htm"},
        {3, 4, "qnwt1_c4.htm"},   {3, 13, "qnwt1c13.htm"},   {5, 2, "qnwt1_e2.htm"},
        {6, 1, "qnwt1_f1.htm"},   {7, 1, "qnwt1_g1.htm"},    {8, 2, "qnwt1_h2.htm"},
        {8, 10, "qnwt1h10.htm"},  {8, 11, "qnwt1h11.htm"},   {8, 12, "qnwth12.htm"},
        {8, 13, "qnwth13.htm"},   {8, 111, "qnwth111.htm"},  {8, 112, "qnwth112.htm"}, {8, 113, "qnwth113.htm"},
        // Pairs without a page.
        {0, 1, ""},  {1, 4, ""},  {2, 20, ""}, {3, 14, ""},  {4, 1, ""},   {5, 3, ""},
        {7, 2, ""},  {8, 1, ""},  {8, 14, ""}, {9, 0, ""},   {-1, 0, ""},
        {99, 2, ""}, {2, -1, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HelpPageName(c.group, c.number), c.page) << c.group << "," << c.number;
}

// Runs with a known program directory and $BROWSER, restoring both.
class OpenHelpPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Saving has to come before the overrides, or TearDown would restore the test's own
        // values.
        Save("QNW_PROGRAM_DIR", program_dir_);
        Save("BROWSER", browser_);
        setenv("QNW_PROGRAM_DIR", "/opt/qnw", 1);
        unsetenv("BROWSER");
    }
    void TearDown() override {
        Restore("QNW_PROGRAM_DIR", program_dir_);
        Restore("BROWSER", browser_);
    }
    // An unset variable leaves the optional empty, which is not the same as one set to empty text;
    // Restore relies on the difference.
    static void Save(const char* name, std::optional<std::string>& into) {
        if (const char* v = std::getenv(name)) into = v;
    }
    static void Restore(const char* name, const std::optional<std::string>& value) {
        if (value) setenv(name, value->c_str(), 1);
        else unsetenv(name);
    }

    test::RecordingUserInterface ui;
    std::optional<std::string> program_dir_, browser_;
};

TEST_F(OpenHelpPageTest, OpensThePageInTheHelpFolder) {
    OpenHelpPage(2, 6);
    OpenHelpPage(8, 12);
    ASSERT_EQ(ui.documents().size(), 2u);
    EXPECT_EQ(ui.documents()[0], "/opt/qnw/help/qnwt1_b6.htm");
    EXPECT_EQ(ui.documents()[1], "/opt/qnw/help/qnwth12.htm");
    EXPECT_TRUE(ui.boxes().empty());
}

TEST_F(OpenHelpPageTest, PairWithoutPageDoesNothing) {
    // With opening made to fail, an attempt would show up as an error box.
    ui.set_open_result(false);
    OpenHelpPage(4, 1);
    OpenHelpPage(8, 1);
    EXPECT_TRUE(ui.documents().empty());
    EXPECT_TRUE(ui.boxes().empty());
}

TEST_F(OpenHelpPageTest, FailureToOpenNamesTheViewerAndThePageAskedFor) {
    ui.set_open_result(false);
    OpenHelpPage(99, 1);
    // While BROWSER is unset the box prints the literal $BROWSER; once set, its value stands there
    // instead.
    setenv("BROWSER", "/usr/bin/nobrowser", 1);
    OpenHelpPage(0, 0);
    ASSERT_EQ(ui.boxes().size(), 2u);
    EXPECT_EQ(ui.boxes()[0].line1, "Impossible to get the HELP");
    EXPECT_EQ(ui.boxes()[0].line2, "No $BROWSER HTML browser !");
    EXPECT_EQ(ui.boxes()[0].line3, "Use you favorite browser on /opt/qnw/help/qnwt1_ba.htm");
    EXPECT_EQ(ui.boxes()[1].line2, "No /usr/bin/nobrowser HTML browser !");
    EXPECT_EQ(ui.boxes()[1].line3, "Use you favorite browser on /opt/qnw/help/qnwt1.htm");
}

}  // namespace
}  // namespace qnw
