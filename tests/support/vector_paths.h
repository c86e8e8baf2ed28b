#pragma once
// Runs a suite once per build of the vectorised loops this processor can run, narrowest
// first, so that a machine with the widest build still tests the narrower ones its users'
// machines choose:
//
//   class SpectrumSum : public test::EveryVectorPath {};
//   TEST_P(SpectrumSum, ...) { ... }
//   QNW_FOR_EVERY_VECTOR_PATH(SpectrumSum);
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/cpu_features.h"

namespace qnw::test {

inline std::vector<VectorPath> RunnableVectorPaths() {
    std::vector<VectorPath> paths;
    for (int p = 0; p <= static_cast<int>(WidestVectorPath()); ++p) paths.push_back(static_cast<VectorPath>(p));
    return paths;
}

// Holds the limit for one test, and puts the one before it back.
class ScopedVectorPath {
public:
    explicit ScopedVectorPath(VectorPath path) : saved_(VectorPathLimit()) { SetVectorPathLimit(path); }
    ~ScopedVectorPath() { SetVectorPathLimit(saved_); }
    ScopedVectorPath(const ScopedVectorPath&) = delete;
    ScopedVectorPath& operator=(const ScopedVectorPath&) = delete;

private:
    VectorPath saved_;
};

class EveryVectorPath : public ::testing::TestWithParam<VectorPath> {
protected:
    void SetUp() override { SetVectorPathLimit(GetParam()); }
    void TearDown() override { SetVectorPathLimit(saved_); }

private:
    VectorPath saved_ = VectorPathLimit();
};

struct VectorPathParamName {
    std::string operator()(const ::testing::TestParamInfo<VectorPath>& info) const {
        return VectorPathName(info.param);
    }
};

}  // namespace qnw::test

#define QNW_FOR_EVERY_VECTOR_PATH(Suite)                                                   \
    INSTANTIATE_TEST_SUITE_P(Path, Suite, ::testing::ValuesIn(::qnw::test::RunnableVectorPaths()), \
                             ::qnw::test::VectorPathParamName())
