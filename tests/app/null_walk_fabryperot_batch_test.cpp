// The null walk's cases for the bodies of fabryperot/ (tests/app/null_walk.h).
#include "tests/app/null_walk.h"

namespace qnw::test {

std::vector<NullWalkCase> FabryPerotNullWalk() { return {}; }

}  // namespace qnw::test
