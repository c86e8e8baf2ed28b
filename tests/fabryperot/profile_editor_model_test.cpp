// The profile editor's drawing coordinates and mouse rules, without its window.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fabryperot/profile_editor_model.h"

namespace qnw {
namespace {

DetailProfileModel Shown(std::vector<float> profile) {
    DetailProfileModel m;
    m.working = std::move(profile);
    m.zones = 2;
    m.pixels = 115;
    m.Show();
    return m;
}

std::vector<float> Ramp(int lz) {
    std::vector<float> v;
    for (int k = 0; k < lz; ++k) v.push_back(static_cast<float>(k * 10));
    return v;
}

TEST(DetailProfileModel, FullRangeSteps) {
    DetailProfileModel m = Shown(Ramp(21));
    EXPECT_EQ(m.PixelsLabel(), "Nb zones: 2          Nb pixels: 115");
    EXPECT_FLOAT_EQ(m.XScale(), 21.0f / 420.0f);
    EXPECT_FLOAT_EQ(m.YScale(), 200.0f / 280.0f / 0.9f);
    EXPECT_EQ(m.editMini, "         0");
    EXPECT_EQ(m.editMaxi, "       200");
    const std::vector<GraphSegment>& c = m.WorkingCurve();
    ASSERT_EQ(c.size(), 2u * 21 - 1);
    EXPECT_EQ(c.front(), (GraphSegment{0, 279, 20, 279}));
    // The top of the range lies a tenth below the top line; the last step ends at 420.
    EXPECT_EQ(c.back().x2, 420);
    EXPECT_EQ(c.back().y1, static_cast<int>(280.0f - 200.0f / m.YScale() - 1.0f));
    EXPECT_EQ(c[1], (GraphSegment{20, 279, 20, c[2].y1}));  // the riser to the second step
}

TEST(DetailProfileModel, FlatProfileLiesOnTheBottomLineAndIsNeverNear) {
    DetailProfileModel m = Shown(std::vector<float>(8, 5.0f));
    EXPECT_EQ(m.YScale(), 0.0f);
    for (const GraphSegment& s : m.WorkingCurve()) {
        EXPECT_EQ(s.y1, 279);
        EXPECT_EQ(s.y2, 279);
    }
    m.Move(10, 279);
    EXPECT_EQ(m.Cursor(), ProfileCursor::kCross);
    EXPECT_EQ(m.remark, "");
}

TEST(DetailProfileModel, RefusedLimits) {
    DetailProfileModel m = Shown(Ramp(12));
    std::string refusal;
    struct Case {
        const char *k1, *k2, *mini;
        const char* message;
    } cases[] = {
        {"5", "3", "", "Illegal graph channel limit..."},
        {"0", "3", "", "Illegal graph channel limit..."},
        {"1", "13", "", "Illegal graph channel limit..."},
        {"x", "3", "", "Illegal graph channel limit..."},
        {"1", "12", "abc", "Illegal graph minimum value..."},
    };
    for (const Case& c : cases) {
        m.editK1 = c.k1;
        m.editK2 = c.k2;
        m.fullScale = std::string(c.mini).empty();
        m.editMini = c.mini;
        EXPECT_FALSE(m.Draw(refusal)) << c.k1 << " " << c.k2;
        EXPECT_EQ(refusal, c.message);
        EXPECT_TRUE(m.WorkingCurve().empty());
    }
    // A Y range typed by the user.
    m.editK1 = '1';
    m.editK2 = "12";
    m.fullScale = false;
    m.editMini = "-100";
    m.editMaxi = "152";
    ASSERT_TRUE(m.Draw(refusal));
    EXPECT_FLOAT_EQ(m.Minimum(), -100.0f);
    EXPECT_FLOAT_EQ(m.YScale(), 252.0f / 280.0f / 0.9f);
}

TEST(DetailProfileModel, MouseRules) {
    DetailProfileModel m = Shown(Ramp(20));
    m.editK1 = '5';
    m.editK2 = "10";
    std::string refusal;
    ASSERT_TRUE(m.Draw(refusal));
    // Drag channel 5 (from 1) up: the release stores the value at the mouse.
    m.Move(0, 100);
    EXPECT_EQ(m.chnl, "5");
    EXPECT_EQ(m.vo, "        40");
    m.Press();
    m.Move(200, 50);
    EXPECT_EQ(m.Cursor(), ProfileCursor::kDragging);
    EXPECT_EQ(m.chnl, "5");  // the channel pressed, wherever the mouse went
    EXPECT_EQ(m.remark, "Modifiying channel #5...");
    m.Release();
    const float dragged = static_cast<float>(279 - 50) * m.YScale() + m.Minimum();
    EXPECT_FLOAT_EQ(m.working[4], dragged);
    ASSERT_TRUE(m.Draw(refusal));
    // Near the initial curve the cursor changes and the remark names the channel.
    const int yo = static_cast<int>(280.0f - (40.0f - m.Minimum()) / m.YScale() - 1.0f);
    m.Move(0, yo + 3);
    EXPECT_EQ(m.Cursor(), ProfileCursor::kNearCurve);
    EXPECT_EQ(m.remark, "Click mouse to modify profile at channel #5  value=        40");
    m.Move(0, yo + 11);
    EXPECT_EQ(m.Cursor(), ProfileCursor::kCross);
    // A press and release at X = 0 without moving sets channel 5 back to its initial value.
    m.Press();
    m.Release();
    EXPECT_FLOAT_EQ(m.working[4], 40.0f);
    // Reload puts every corrected channel back.
    m.working[7] = -5.0f;
    m.Reload();
    EXPECT_EQ(m.working, Ramp(20));
}

}  // namespace
}  // namespace qnw
