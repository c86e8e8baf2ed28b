/*
 * Gives the program one replaceable source of time. CurrentClock reads an atomic pointer and falls
 * back to a shared SystemClock when it is null. FakeClock guards its time and its sleep total with
 * one mutex, and both Sleep and Advance move the time through AdvanceLocked.
 */
#include "nucleus/clock.h"

#include <atomic>
#include <ctime>
#include <thread>

namespace qnw {
namespace {
std::atomic<Clock*> g_clock{nullptr};

// Built on first use and kept until the program ends, so the fallback reference stays valid for
// callers.
SystemClock& DefaultClock() {
    static SystemClock clock;
    return clock;
}

bool IsLeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int y, int m) {
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return (m == 2 && IsLeapYear(y)) ? 29 : kDays[(m - 1) % 12];
}
}  // namespace

// The calendar fields and the hundredths come from a single reading; a second one could already
// fall in the next second. Milliseconds are cut, not rounded: 987 gives 98.
TimeOfDay SystemClock::Now() {
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t seconds = system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&seconds, &local);
    const auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    TimeOfDay t;
    t.year = local.tm_year + 1900;
    t.month = local.tm_mon + 1;
    t.day = local.tm_mday;
    t.hour = local.tm_hour;
    t.minute = local.tm_min;
    t.second = local.tm_sec;
    t.hundredths = static_cast<int>(ms / 10);
    return t;
}

void SystemClock::Sleep(std::chrono::milliseconds duration) {
    std::this_thread::sleep_for(duration);
}

FakeClock::FakeClock(TimeOfDay start) : now_(start) {}

TimeOfDay FakeClock::Now() {
    std::lock_guard<std::mutex> lock(mutex_);
    return now_;
}

void FakeClock::Sleep(std::chrono::milliseconds duration) {
    std::lock_guard<std::mutex> lock(mutex_);
    slept_ += duration;
    AdvanceLocked(duration);
}

void FakeClock::Set(const TimeOfDay& time) {
    std::lock_guard<std::mutex> lock(mutex_);
    now_ = time;
}

void FakeClock::Advance(std::chrono::milliseconds duration) {
    std::lock_guard<std::mutex> lock(mutex_);
    AdvanceLocked(duration);
}

std::chrono::milliseconds FakeClock::TotalSlept() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return slept_;
}

// The caller must hold mutex_, which is not recursive. Carries run from hundredths up to the year:
// 100 ms after 23:59:59.95 on 28 February 2000 makes 105 hundredths, so 00:00:00.05 on the 29th.
// Zero or negative durations leave the time alone.
void FakeClock::AdvanceLocked(std::chrono::milliseconds duration) {
    if (duration.count() <= 0) return;
    long long hundredths = now_.hundredths + duration.count() / 10;
    long long seconds = now_.second + hundredths / 100;
    now_.hundredths = static_cast<int>(hundredths % 100);
    long long minutes = now_.minute + seconds / 60;
    now_.second = static_cast<int>(seconds % 60);
    long long hours = now_.hour + minutes / 60;
    now_.minute = static_cast<int>(minutes % 60);
    long long days = hours / 24;
    now_.hour = static_cast<int>(hours % 24);
    for (; days > 0; --days) {
        if (++now_.day > DaysInMonth(now_.year, now_.month)) {
            now_.day = 1;
            if (++now_.month > 12) {
                now_.month = 1;
                ++now_.year;
            }
        }
    }
}

Clock& CurrentClock() {
    Clock* clock = g_clock.load();
    return clock ? *clock : DefaultClock();
}

void SetClock(Clock* clock) { g_clock.store(clock); }

float SecondsOfDay(const TimeOfDay& t) {
    return static_cast<float>(t.hour * 3600 + t.minute * 60 + t.second) +
           static_cast<float>(t.hundredths) * 0.01f;
}

}  // namespace qnw
