#pragma once
// The walk over the measurement table (nucleus/measurement_table.h): for each row whose
// nulls are left out, a run that puts a null at one place of each input and finds every
// result that does not read that place as in the clean run, and a place left with nothing
// unmeasured, never 0. Each folder of bodies gives its cases; null_walk_batch_test.cpp
// runs them all and checks that no row is without one.
#include <functional>
#include <vector>

namespace qnw::test {

struct NullWalkCase {
    const char* id;              // the id of the table row it walks
    std::function<void()> walk;  // runs the program and states what must hold
};

std::vector<NullWalkCase> CubeOperationNullWalk();
std::vector<NullWalkCase> FabryPerotNullWalk();
std::vector<NullWalkCase> InstrumentNullWalk();
std::vector<NullWalkCase> ToolNullWalk();

}  // namespace qnw::test
