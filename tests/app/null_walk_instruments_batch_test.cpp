// The null walk's cases for the bodies of instruments/ (tests/app/null_walk.h).
#include "tests/app/null_walk.h"

namespace qnw::test {

std::vector<NullWalkCase> InstrumentNullWalk() { return {}; }

}  // namespace qnw::test
