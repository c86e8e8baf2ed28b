#pragma once
// What every task measures, and what a place without a usable value does to it. A sum,
// mean, extreme, order or fit over a zone, box, line, column, lens, channel or set of rows
// is a row here, by the keyword that forms it; a keyword that measures nothing has one row
// saying so. The tests walk the table: every keyword of the file table has its rows, and
// each row that leaves nulls out has a run that puts a null at one place and finds every
// result that does not read that place as in the clean run, and a place left with no
// usable value unmeasured, never 0.
#include <span>
#include <string_view>

namespace qnw {

struct Measurement {
    enum class Nulls {
        kNone,       // the keyword measures nothing: it works value by value, or copies
        kLeftOut,    // nulls take no part; a place with no usable value is unmeasured
        kPinned,     // a rule of its own, which `withoutValue` states
    };
    const char* id;            // unique: keyword, '.', a short name of the measurement
    const char* measures;      // what is summed, averaged, sorted or fitted
    const char* over;          // over which places
    const char* withoutValue;  // what a place holding no usable value does to the result
    Nulls nulls;
};

std::span<const Measurement> MeasurementTable();
// The keyword part of a row's id.
std::string_view MeasurementKeyword(const Measurement& m);

}  // namespace qnw
