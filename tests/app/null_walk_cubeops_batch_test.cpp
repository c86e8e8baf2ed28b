// The null walk's cases for the bodies of cubeops/ (tests/app/null_walk.h).
#include "tests/app/null_walk.h"

namespace qnw::test {

std::vector<NullWalkCase> CubeOperationNullWalk() { return {}; }

}  // namespace qnw::test
