#pragma once
// Time of day and sleeping for the nucleus. Every time stamp of a log or book line and
// every wait of a task body goes through the installed clock, so tests can replace the
// wall clock with a fake one and run a task of twenty seconds at once.
#include <chrono>
#include <mutex>

namespace qnw {

struct TimeOfDay {
    int year = 2000, month = 1, day = 1;
    int hour = 0, minute = 0, second = 0, hundredths = 0;
};

class Clock {
public:
    virtual ~Clock() = default;
    virtual TimeOfDay Now() = 0;
    virtual void Sleep(std::chrono::milliseconds duration) = 0;
};

// The local wall clock and a real sleep.
class SystemClock : public Clock {
public:
    TimeOfDay Now() override;
    void Sleep(std::chrono::milliseconds duration) override;
};

// A clock that stands still until told otherwise; Sleep returns at once and moves the
// time forward by the duration asked for. Safe to share between threads.
class FakeClock : public Clock {
public:
    explicit FakeClock(TimeOfDay start = {});
    TimeOfDay Now() override;
    void Sleep(std::chrono::milliseconds duration) override;

    void Set(const TimeOfDay& time);
    void Advance(std::chrono::milliseconds duration);
    // Total time asked for through Sleep since construction.
    std::chrono::milliseconds TotalSlept() const;

private:
    void AdvanceLocked(std::chrono::milliseconds duration);
    mutable std::mutex mutex_;
    TimeOfDay now_;
    std::chrono::milliseconds slept_{0};
};

// The clock in force (a SystemClock until another is installed).
Clock& CurrentClock();
// Installs a clock; nullptr restores the system clock. The caller keeps ownership and
// must keep it alive while installed.
void SetClock(Clock* clock);

// Seconds of the day with hundredths, the unit of a task's start time.
float SecondsOfDay(const TimeOfDay& t);

}  // namespace qnw
