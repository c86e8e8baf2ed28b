// The null walk's cases for the bodies of tools/ (tests/app/null_walk.h).
#include "tests/app/null_walk.h"

namespace qnw::test {

std::vector<NullWalkCase> ToolNullWalk() { return {}; }

}  // namespace qnw::test
