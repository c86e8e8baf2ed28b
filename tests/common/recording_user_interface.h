/*
 * Makes itself the program's user interface for as long as it lives, and stores each error box,
 * warning and document request instead of showing it. The calls append under a mutex and the
 * getters return copies taken under the same mutex, so a test may read the lists while other
 * threads still report.
 */
#pragma once
// A user interface that records what the core asked of it, for headless tests.
#include <mutex>
#include <string>
#include <vector>

#include "common/user_interface.h"

namespace qnw::test {

class RecordingUserInterface : public UserInterface {
public:
    struct Box {
        std::string line1, line2, line3;
    };

    RecordingUserInterface() { SetUserInterface(this); }
    // Sets null, not the interface that was there before, so instances must not overlap.
    ~RecordingUserInterface() override { SetUserInterface(nullptr); }

    void GeneralErrorBox(const std::string& line1, const std::string& line2,
                         const std::string& line3) override {
        std::lock_guard<std::mutex> lock(mutex_);
        boxes_.push_back({line1, line2, line3});
    }
    void OneLineWarning(const std::string& text) override {
        std::lock_guard<std::mutex> lock(mutex_);
        warnings_.push_back(text);
    }
    bool OpenDocument(const std::string& path) override {
        std::lock_guard<std::mutex> lock(mutex_);
        documents_.push_back(path);
        // The path is recorded whatever the answer; this only decides what the caller is told.
        return open_result_;
    }

    void set_open_result(bool result) { open_result_ = result; }
    std::vector<Box> boxes() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return boxes_;
    }
    std::vector<std::string> warnings() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return warnings_;
    }
    std::vector<std::string> documents() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return documents_;
    }

private:
    // Mutable because the const getters lock it too.
    mutable std::mutex mutex_;
    std::vector<Box> boxes_;
    std::vector<std::string> warnings_;
    std::vector<std::string> documents_;
    bool open_result_ = true;
};

}  // namespace qnw::test
