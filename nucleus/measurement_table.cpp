#include "nucleus/measurement_table.h"

#include <array>

namespace qnw {
namespace {

using N = Measurement::Nulls;

// Grouped by the folder that holds each body. Keep one group's rows together.
constexpr Measurement kMeasurements[] = {
    // ---- nucleus and data services
    {"DUMMY.none", "nothing", "", "", N::kNone},

    // ---- cube and image operations (cubeops)

    // ---- end of cube and image operations

    // ---- Fabry-Perot (fabryperot)

    // ---- end of Fabry-Perot

    // ---- instruments (lens arrays, photon counting)

    // ---- end of instruments

    // ---- tools

    // ---- end of tools
};

}  // namespace

std::span<const Measurement> MeasurementTable() { return kMeasurements; }

std::string_view MeasurementKeyword(const Measurement& m) {
    const std::string_view id = m.id;
    return id.substr(0, id.find('.'));
}

}  // namespace qnw
