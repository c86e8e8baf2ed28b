/*
 * Holds the state behind a profile graph that is edited with the mouse. Show copies the working
 * profile as the initial one and draws; Draw turns the edits into a channel range and two scales,
 * from which Curve builds the steps and Move converts the mouse position back to a channel and a
 * value. An edit runs Move, Press, Move, Release; Release changes the working profile alone, so
 * Draw must follow for the curve to show it.
 */
#include "fabryperot/profile_editor_model.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "common/parameter_set.h"
#include "common/usable_value.h"
#include "nucleus/function_dialog_model.h"

namespace qnw {
namespace {

int Trunc(float v) { return static_cast<int>(v); }

// An edit reads its value whole, as every dialog field does.
bool ReadFloat(const std::string& text, float& value) { return ReadFloatField(text, value); }

}  // namespace

std::string ProfileReadout(float value) {
    char text[64];
    // Four significant digits: 12345.6 becomes 1.235E+04.
    std::snprintf(text, sizeof text, "%10.4G", static_cast<double>(value));
    return text;
}

std::string DetailProfileModel::PixelsLabel() const {
    char text[96];
    std::snprintf(text, sizeof text, "Nb zones: %d          Nb pixels: %d", zones, pixels);
    return text;
}

void DetailProfileModel::Show() {
    k1_ = 0;
    editK1 = '1';
    k2_ = Lz();
    editK2 = std::to_string(Lz());
    fullScale = true;
    remark.clear();
    nearCurve_ = dragging_ = false;
    // Copied before drawing, since Draw builds a curve from each profile.
    initial_ = working;
    std::string ignored;
    (void)Draw(ignored);
}

void DetailProfileModel::Reload() {
    // A working profile whose size has changed since Show is left alone. The curves stay as they
    // were until the next Draw.
    if (initial_.size() == working.size()) working = initial_;
}

bool DetailProfileModel::Draw(std::string& refusal) {
    initialCurve_.clear();
    workingCurve_.clear();
    int k1 = 0, k2 = 0;
    // The edits count channels from 1: with 32 channels, 1 to 32 is accepted and becomes 0 to 31.
    // A refusal leaves the previous range and scales in place.
    if (!ReadIntField(editK1, k1) || !ReadIntField(editK2, k2) || k1 - 1 < 0 || k2 < k1 ||
        k2 - 1 >= Lz()) {
        refusal = "Illegal graph channel limit...";
        return false;
    }
    k1 -= 1;
    k2 -= 1;
    float mini = 3.1e38f, maxi = -3.1e38f;
    if (fullScale) {
        // The limits come from the whole working profile, not just the channels shown. They go
        // back into the edits rounded, and those rounded texts are what counts once full scale is
        // off.
        for (float v : working) {
            if (!IsUsableValue(v)) continue;
            mini = std::min(mini, v);
            maxi = std::max(maxi, v);
        }
        editMini = ProfileReadout(mini);
        editMaxi = ProfileReadout(maxi);
    } else {
        if (!ReadFloat(editMini, mini)) {
            refusal = "Illegal graph minimum value...";
            return false;
        }
        if (!ReadFloat(editMaxi, maxi)) {
            refusal = "Illegal graph maximum value...";
            return false;
        }
    }
    const int n = k2 - k1 + 1;
    k1_ = k1;
    k2_ = k2;
    xScale_ = static_cast<float>(n) / kProfileGraphWidth;
    yScale_ = (maxi - mini) / kProfileGraphHeight / 0.9f;
    mini_ = mini;
    maxi_ = maxi;
    initialCurve_ = Curve(initial_);
    workingCurve_ = Curve(working);
    return true;
}

std::vector<GraphSegment> DetailProfileModel::Curve(const std::vector<float>& values) const {
    std::vector<GraphSegment> segments;
    int previousXb = 0, previousY = 0;
    for (int k = k1_; k <= k2_ && k < static_cast<int>(values.size()); ++k) {
        // xScale_ is channels per pixel: 105 channels give 0.25, so the third step runs from 8 to
        // 12. Each step's xb equals the next one's xa, which leaves no gap.
        const int xa = xScale_ == 0.0f ? 0 : Trunc(static_cast<float>(k - k1_) / xScale_);
        const int xb = xScale_ == 0.0f ? 0 : Trunc(static_cast<float>(k - k1_ + 1) / xScale_);
        const float above = yScale_ == 0.0f ? 0.0f : (values[static_cast<std::size_t>(k)] - mini_) / yScale_;
        const int y = Trunc(kProfileGraphHeight - above - 1.0f);
        // The vertical join to the step before; the first channel shown has none.
        if (k > k1_) segments.push_back({previousXb, previousY, previousXb, y});
        segments.push_back({xa, y, xb, y});
        previousXb = xb;
        previousY = y;
    }
    return segments;
}

void DetailProfileModel::Move(int x, int y) {
    if (working.empty() || initial_.size() != working.size()) return;
    // A mouse beyond the last step (or a stale range) still names a channel shown.
    underMouse_ = std::clamp(Trunc(static_cast<float>(x) * xScale_) + k1_, k1_, std::min(k2_, Lz() - 1));
    // During a drag the channel stays the one pressed, even when the mouse slides over its
    // neighbours.
    const int c = dragging_ ? modified_ : underMouse_;
    chnl = std::to_string(c + 1);
    vo = ProfileReadout(initial_[static_cast<std::size_t>(c)]);
    vm = ProfileReadout(working[static_cast<std::size_t>(c)]);
    if (dragging_) {
        cursor_ = ProfileCursor::kDragging;
        mouseValue_ = static_cast<float>(kProfileGraphHeight - 1 - y) * yScale_ + mini_;
        char text[96];
        std::snprintf(text, sizeof text, "Modifiying channel #%d...", modified_ + 1);
        remark = text;
        vm = ProfileReadout(mouseValue_);
        return;
    }
    const float initialValue = initial_[static_cast<std::size_t>(underMouse_)];
    // Nearness is measured to the initial curve, not the working one. A zero scale puts yo at
    // 1278, too far from the graph's 280 lines to count as near.
    const float yo = kProfileGraphHeight - (yScale_ == 0.0f ? -999.0f : (initialValue - mini_) / yScale_) - 1.0f;
    if (std::fabs(yo - static_cast<float>(y)) >= 10.0f) {
        cursor_ = ProfileCursor::kCross;
        remark.clear();
        nearCurve_ = false;
    } else {
        cursor_ = ProfileCursor::kNearCurve;
        char text[128];
        std::snprintf(text, sizeof text, "Click mouse to modify profile at channel #%d  value=%10.4G",
                      underMouse_ + 1, static_cast<double>(initialValue));
        remark = text;
        nearCurve_ = true;
    }
    // A press and release with no move between them therefore writes this value, normally the
    // initial one, into the channel.
    mouseValue_ = yScale_ == 0.0f ? mini_ : initialValue;
}

void DetailProfileModel::Press() {
    // A repeated press during a drag keeps the first channel.
    if (!dragging_) modified_ = underMouse_;
    dragging_ = true;
}

void DetailProfileModel::Release() {
    dragging_ = false;
    if (modified_ >= 0 && modified_ < Lz()) working[static_cast<std::size_t>(modified_)] = mouseValue_;
}

}  // namespace qnw
