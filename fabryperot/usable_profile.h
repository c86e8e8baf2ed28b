#pragma once
// What the Fabry-Perot bodies share about a profile some of whose channels were not
// measured: its extremes over the channels that hold a value, the copy that is drawn,
// and the count of nulls a text output of it holds.
#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include "common/usable_value.h"
#include "nucleus/task_body.h"

namespace qnw {

// The least and greatest usable values; both kNullValue when none is usable. An unmeasured
// channel is no extreme of a profile, and an infinity never reaches a book line.
inline void UsableExtremes(std::span<const float> values, float& min, float& max) {
    UsableValues m;
    m.AddAll(values);
    min = m.MinResult();
    max = m.MaxResult();
}

// The profile as it is drawn: a channel without a value sits at the foot of the curve.
inline std::vector<float> DrawnProfile(std::span<const float> values, float foot) {
    std::vector<float> drawn(values.begin(), values.end());
    std::replace_if(drawn.begin(), drawn.end(), IsNullValue, foot);
    return drawn;
}

// The number of nulls among values a text output writes.
inline long long NullsAmong(std::span<const float> values) {
    return static_cast<long long>(std::count_if(values.begin(), values.end(), IsNullValue));
}

// A text output that writes some values as null says how many in the book, as the data
// outputs' count does.
inline void BookTextNulls(TaskBodyRuntime& body, const std::string& file, long long nulls) {
    if (nulls > 0) body.Book(Format("Values written as null in %s: %lld", file.c_str(), nulls));
}

}  // namespace qnw
