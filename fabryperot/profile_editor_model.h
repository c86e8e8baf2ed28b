#pragma once
// The profile editor's logic, apart from its window: the channel range and Y range read
// from its edits, the two step curves in graph pixels, and the mouse rules by which the
// user redraws the working profile channel by channel. The graph is 420 x 280 pixels,
// y counted downward from the top line.
#include <string>
#include <vector>

namespace qnw {

constexpr int kProfileGraphWidth = 420;
constexpr int kProfileGraphHeight = 280;

struct GraphSegment {
    int x1, y1, x2, y2;
    bool operator==(const GraphSegment&) const = default;
};

enum class ProfileCursor { kCross, kNearCurve, kDragging };

class DetailProfileModel {
public:
    // What the caller hands over before showing: the working profile (lz values) and
    // the counts shown above the graph.
    std::vector<float> working;
    int zones = 0, pixels = 0;
    int referenceFlag = 0;  // the C04 caller's own note: its profile is weighted

    // The edits, as texts.
    std::string editK1, editK2, editMini, editMaxi;
    bool fullScale = true;

    // FormShow: channel range 1..lz, full Y scale, the initial profile a copy of the
    // working one, then a drawing.
    void Show();
    // Redraws from the edits. False with the error box's first line (the graph then
    // stays cleared) when a limit is refused.
    bool Draw(std::string& refusal);
    // "Reload original profile": the initial profile back into the working one.
    void Reload();

    // The mouse on the graph (image pixels). A release sets the channel pressed to the
    // value at the mouse; the window then redraws.
    void Move(int x, int y);
    void Press();
    void Release();

    // What is drawn (after a successful Draw): black initial, red working curves.
    const std::vector<GraphSegment>& InitialCurve() const { return initialCurve_; }
    const std::vector<GraphSegment>& WorkingCurve() const { return workingCurve_; }
    const std::vector<float>& Initial() const { return initial_; }

    // Read-outs and remarks after a move.
    std::string chnl, vo, vm, remark;
    std::string PixelsLabel() const;
    ProfileCursor Cursor() const { return cursor_; }

    int FirstChannel() const { return k1_; }
    int LastChannel() const { return k2_; }
    float XScale() const { return xScale_; }
    float YScale() const { return yScale_; }
    float Minimum() const { return mini_; }
    float Maximum() const { return maxi_; }
    bool Dragging() const { return dragging_; }

private:
    std::vector<GraphSegment> Curve(const std::vector<float>& values) const;
    int Lz() const { return static_cast<int>(working.size()); }

    std::vector<float> initial_;
    std::vector<GraphSegment> initialCurve_, workingCurve_;
    int k1_ = 0, k2_ = 0;
    float xScale_ = 0.0f, yScale_ = 0.0f, mini_ = 0.0f, maxi_ = 0.0f;
    bool nearCurve_ = false, dragging_ = false;
    float mouseValue_ = 0.0f;
    int modified_ = 0, underMouse_ = 0;
    ProfileCursor cursor_ = ProfileCursor::kCross;
};

// A value as the read-outs show it ("%10.4G").
std::string ProfileReadout(float value);

}  // namespace qnw
