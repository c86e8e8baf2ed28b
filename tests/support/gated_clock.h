#pragma once
// A fake clock whose sleeps wait until the test lets them pass, so a task stays running
// exactly as long as a test needs it, however loaded the machine is. Once opened, every
// sleep returns at once (the time still moves forward by what was asked).
#include <atomic>
#include <chrono>
#include <thread>

#include "nucleus/clock.h"

namespace qnw::test {

class GatedClock : public FakeClock {
public:
    GatedClock() : FakeClock(TimeOfDay{2024, 3, 9, 10, 0, 0, 0}) {}
    void Sleep(std::chrono::milliseconds d) override {
        for (;;) {
            if (open_.load()) break;
            int p = permits_.load();
            if (p > 0 && permits_.compare_exchange_weak(p, p - 1)) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        FakeClock::Sleep(d);
    }
    void Allow(int sleeps) { permits_ += sleeps; }
    void Open(bool open) { open_ = open; }

private:
    std::atomic<bool> open_{false};
    std::atomic<int> permits_{0};
};

}  // namespace qnw::test
