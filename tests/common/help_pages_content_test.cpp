// The help pages are shipped from the source tree's help/ folder; these tests catch a page that
// the help buttons would open but that was never written, and links that lead nowhere.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "common/help_pages.h"
#include "tests/support/source_tree.h"

namespace qnw {
namespace {

namespace fs = std::filesystem;

// Bytes come back unchanged because of binary mode. A file that cannot be opened gives an empty
// string, which the charset check below then reports.
std::string ReadText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Values of every href="..." in the page, in order.
std::vector<std::string> Links(const std::string& html) {
    std::vector<std::string> links;
    const std::string marker = "href=\"";
    for (std::size_t at = html.find(marker); at != std::string::npos;
         at = html.find(marker, at)) {
        at += marker.size();
        const std::size_t end = html.find('"', at);
        // An href with no closing quote ends the scan; the links gathered before it are still
        // returned.
        if (end == std::string::npos) break;
        links.push_back(html.substr(at, end - at));
        // The search resumes at the closing quote, so text inside a value is never taken for
        // another href.
        at = end;
    }
    return links;
}

// Both quotes are part of the search, so the id "top" is not found in id="topic".
bool HasId(const std::string& html, const std::string& id) {
    return html.find("id=\"" + id + "\"") != std::string::npos;
}

class HelpPagesContent : public ::testing::Test {
protected:
    void SetUp() override {
        help_ = test::HelpFolder();
        // A fatal failure here keeps the test body from running, so no test goes on with an empty
        // folder path.
        ASSERT_FALSE(help_.empty()) << "no help/qnwt1.htm in " << QNW_SOURCE_DIR;
    }
    fs::path help_;
};

TEST_F(HelpPagesContent, EveryPageTheHelpButtonsOpenExists) {
    // With the two loops below this makes 16 pairs: 4 listed here, groups 1 to 8 with number 0,
    // and group 2 with numbers 1 to 4.
    std::vector<std::pair<int, int>> pairs = {{0, 0}, {99, 0}, {99, 1}, {1, 1}};
    for (int group = 1; group <= 8; ++group) pairs.emplace_back(group, 0);
    for (int number = 1; number <= 4; ++number) pairs.emplace_back(2, number);
    for (const auto& [group, number] : pairs) {
        const std::string page = HelpPageName(group, number);
        ASSERT_FALSE(page.empty()) << group << "," << number;
        EXPECT_TRUE(fs::is_regular_file(help_ / page)) << page << " for " << group << ","
                                                        << number;
    }
}

TEST_F(HelpPagesContent, EveryRelativeLinkLeadsToAnExistingPageAndAnchor) {
    int pages = 0;
    // The iterator does not descend into subfolders, which fits the ban on '/' in links below.
    for (const fs::directory_entry& entry : fs::directory_iterator(help_)) {
        if (entry.path().extension() != ".htm") continue;
        ++pages;
        const std::string html = ReadText(entry.path());
        const std::string name = entry.path().filename().string();
        EXPECT_NE(html.find("<meta charset=\"utf-8\">"), std::string::npos) << name;
        EXPECT_EQ(html.find("<script"), std::string::npos) << name;
        for (const std::string& link : Links(html)) {
            // The pages stand alone: nothing outside the help folder.
            EXPECT_EQ(link.find(':'), std::string::npos) << name << ": " << link;
            EXPECT_EQ(link.find('/'), std::string::npos) << name << ": " << link;
            const std::size_t hash = link.find('#');
            // Without a '#', hash is npos and substr takes the whole link. "a.htm#b" splits into
            // "a.htm" and "b"; "#b" leaves file empty, so the target is the page itself.
            const std::string file = link.substr(0, hash);
            const std::string anchor = hash == std::string::npos ? "" : link.substr(hash + 1);
            const fs::path target = file.empty() ? entry.path() : help_ / file;
            if (!fs::is_regular_file(target)) {
                ADD_FAILURE() << name << " links to missing " << link;
                // Looking for the anchor in a missing page would only report the same broken link
                // twice.
                continue;
            }
            if (!anchor.empty()) {
                EXPECT_TRUE(HasId(ReadText(target), anchor)) << name << " links to " << link;
            }
        }
    }
    // Without this, a folder holding no .htm page would pass with nothing checked.
    EXPECT_GT(pages, 0);
}

}  // namespace
}  // namespace qnw
