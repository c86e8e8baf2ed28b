/*
 * Checks the startup form list and the splash values tied to it, comparing the plain
 * count-to-value mapping with what a full run of MakeStartupForms reports through its two
 * callbacks.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "nucleus/startup_forms.h"

namespace qnw {
namespace {

TEST(StartupForms, NinetyThreeDistinctFormsFromTheMainWindowToTheNotReadyNotice) {
    const std::vector<std::string>& order = StartupFormOrder();
    ASSERT_EQ(order.size(), 93u);
    EXPECT_EQ(order.front(), "TBase");
    EXPECT_EQ(order.back(), "TFctNotReady");
    EXPECT_EQ(std::set<std::string>(order.begin(), order.end()).size(), order.size());
}

TEST(StartupForms, SplashAdvancesByGroupsOfNineThenNineThenThree) {
    // A value of -1 marks a count at which the splash stays as it is. Up to 81 forms, each nine
    // add ten: 81 / 9 * 10 = 90. After that, 90 forms give 95 and 93 give 100.
    const std::pair<int, int> cases[] = {{0, 0},   {1, -1},  {8, -1},  {9, 10},  {18, 20},
                                         {80, -1}, {81, 90}, {89, -1}, {90, 95}, {91, -1},
                                         {92, -1}, {93, 100}};
    for (const auto& [made, value] : cases) EXPECT_EQ(StartupProgress(made), value) << made;

    std::vector<std::string> made;
    std::vector<std::pair<int, std::size_t>> progress;  // value, forms made by then
    // Reading made.size() inside the progress callback pins the order of the calls: {10, 9} holds
    // only if the ninth form exists before 10 is reported.
    MakeStartupForms([&](const std::string& form) { made.push_back(form); },
                     [&](int value) { progress.emplace_back(value, made.size()); });
    EXPECT_EQ(made, StartupFormOrder());
    const std::vector<std::pair<int, std::size_t>> expected = {
        {0, 0},   {10, 9},  {20, 18}, {30, 27}, {40, 36}, {50, 45},
        {60, 54}, {70, 63}, {80, 72}, {90, 81}, {95, 90}, {100, 93}};
    EXPECT_EQ(progress, expected);
}

}  // namespace
}  // namespace qnw
