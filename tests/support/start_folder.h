#pragma once
// A session enters its working folder, and a test's folder goes when the test ends: every
// test starts again in the folder the program was started in, so that no test runs in a
// folder that is gone (the tests of a shuffled run follow each other in any order).
#include <filesystem>
#include <system_error>

#include <gtest/gtest.h>

namespace qnw::test {

class ReturnToTheStartFolder : public ::testing::EmptyTestEventListener {
public:
    void OnTestStart(const ::testing::TestInfo&) override {
        std::error_code ec;
        std::filesystem::current_path(start_, ec);
    }

private:
    std::filesystem::path start_ = std::filesystem::current_path();
};

}  // namespace qnw::test
